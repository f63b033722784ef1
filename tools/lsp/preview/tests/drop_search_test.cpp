#include "lsp/preview/design/drop_search.h"
#include "lsp/preview/state/element_syntax.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>

#include "compiler/syntax/parser/parser.h"
#include "editor-preview/editing.h"
#include "editor-preview/editing/text_edit.h"
#include "loaded_design.h"

namespace tarno_lsp::preview::drop_location {
namespace {

using i_tarno_editor_preview::ComponentInformation;
using i_tarno_editor_preview::ElementRcNode;
using tarno_testing::Annotations;
using testing::any_version;

const std::string kDropUri = testing::url_of("main.tarno");

std::vector<DropZone> all_zones(std::vector<ChildExtent> extents, float start, float end) {
  DropZoneIterator zones(std::move(extents), start, end);
  std::vector<DropZone> out;
  while (auto zone = zones.next()) out.push_back(*zone);
  return out;
}

TEST(DropZoneTest, ZonesReachFromMiddleToMiddleAndAMovedChildKeepsItsPlace) {
  EXPECT_EQ(all_zones({}, 0, 100), (std::vector<DropZone>{{kAtTheEnd, 0, 100, 50, 51}}));
  const std::vector<ChildExtent> three = {{0, false, 0, 100}, {1, false, 120, 200}, {2, false, 200, 300}};
  EXPECT_EQ(all_zones(three, 0, 300), (std::vector<DropZone>{{0, 0, 50, 0, 1},
                                                             {1, 50, 160, 110, 111},
                                                             {2, 160, 250, 200, 201},
                                                             {kAtTheEnd, 250, 300, 299, 300}}));
  std::vector<ChildExtent> moved = three;
  moved[1].selected = true;
  EXPECT_EQ(all_zones(moved, 0, 300),
            (std::vector<DropZone>{{0, 0, 50, 0, 1}, {1, 50, 250, 120, 200}, {kAtTheEnd, 250, 300, 299, 300}}));
  moved = three;
  moved[2].selected = true;
  EXPECT_EQ(all_zones(moved, 0, 300).back(), (DropZone{2, 160, 300, 200, 300}));
}

// A compiled design whose elements sit at the rectangles the test gives them, keyed by
// the point names of the markup.
struct Canvas {
  testing::CompiledDesign design;
  std::map<std::string, InstanceGeometry> rects;
  // Innermost first, as the canvas's picking gives them.
  std::vector<std::string> depth_order;
  // Elements that are not written in the design's own tree, by point name.
  std::map<std::string, ElementRcNode> elsewhere;
  // The further rows of a repeated element, after the one in `rects`.
  std::multimap<std::string, InstanceGeometry> more_rows;

  explicit Canvas(const std::string& marked) : design(marked) {}
  ElementRcNode node(const std::string& name) const {
    auto found = elsewhere.find(name);
    return found != elsewhere.end() ? found->second : design.element_at(name);
  }
  DropSearchInput input() const {
    DropSearchInput input;
    input.elements_covering = [this](Point p) {
      std::vector<std::pair<ElementRcNode, InstanceGeometry>> nodes;
      const auto covers = [&](const InstanceGeometry& g) {
        return g.x <= p.x && p.x < g.x + g.width && g.y <= p.y && p.y < g.y + g.height;
      };
      for (const std::string& name : depth_order) {
        const InstanceGeometry& g = rects.at(name);
        if (covers(g)) nodes.emplace_back(node(name), g);
        const auto [first, last] = more_rows.equal_range(name);
        for (auto row = first; row != last; ++row)
          if (covers(row->second)) nodes.emplace_back(node(name), row->second);
      }
      return nodes;
    };
    input.geometries = [this](const ElementRcNode& node) {
      std::vector<InstanceGeometry> out;
      for (const auto& [name, g] : rects) {
        if (design.marks.point(name) != node.path_and_offset().second) continue;
        out.push_back(g);
        const auto [first, last] = more_rows.equal_range(name);
        for (auto row = first; row != last; ++row) out.push_back(row->second);
      }
      return out;
    };
    input.versions = any_version();
    return input;
  }
};

// "target:index mark" of a search result; "none" without one.
std::string drop_text(const std::optional<DropInformation>& info, const Canvas& canvas) {
  if (!info) return "none";
  std::string target = "?";
  for (const auto& [name, g] : canvas.rects)
    if (canvas.design.marks.point(name) == info->target_element_node.path_and_offset().second) target = name;
  std::string out = target + ":" + (info->child_index == kAtTheEnd ? "end" : std::to_string(info->child_index));
  if (info->drop_mark) {
    const auto& m = *info->drop_mark;
    out += " " + std::to_string(int(m.x1)) + "," + std::to_string(int(m.y1)) + "-" + std::to_string(int(m.x2)) + "," +
           std::to_string(int(m.y2));
  }
  return out;
}

Canvas column() {
  Canvas canvas(
      "export component Main inherits $root^Window {\n"
      "    $layout^VerticalLayout {\n"
      "        $a^Rectangle {}\n"
      "        $b^Rectangle {}\n"
      "        $c^Rectangle {}\n"
      "    }\n"
      "}\n");
  canvas.rects = {{"root", {0, 0, 400, 400}},
                  {"layout", {0, 0, 100, 300}},
                  {"a", {0, 0, 100, 100}},
                  {"b", {0, 100, 100, 100}},
                  {"c", {0, 200, 100, 100}}};
  canvas.depth_order = {"a", "b", "c", "layout", "root"};
  return canvas;
}

TEST(DropSearchTest, TheInnerAreaTakesTheDropAndTheMarginsPassItToTheLayout) {
  Canvas canvas = column();
  const auto root = canvas.design.element_at("layout").element_handle();
  struct Case {
    Point at;
    const char* expected;
  };
  const Case cases[] = {
      {{50, 20}, "a:end"},                     // inside a plain element: its end, no mark
      {{50, 4}, "layout:0 0,0-100,1"},         // its top margin: before it, mark at the top edge
      {{50, 96}, "layout:1 0,100-100,101"},    // its bottom margin: in the gap after it
      {{50, 296}, "layout:end 0,299-100,300"}, // past the last middle: the last pixel row
      {{300, 300}, "root:end"},
      {{500, 500}, "none"},                    // nothing under the pointer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(drop_text(find_drop_location(canvas.input(), root, c.at, "Button"), canvas), c.expected);
  }
  // The preview of a component never takes the component itself.
  EXPECT_EQ(drop_text(find_drop_location(canvas.input(), root, {50, 20}, "Button"), canvas), "a:end");
  EXPECT_EQ(drop_text(find_drop_location(canvas.input(), root, {50, 20}, "Main"), canvas), "none");
}

TEST(DropSearchTest, AMovedElementKeepsItsPlaceAndNeverGoesIntoItself) {
  Canvas canvas = column();
  const ElementRcNode b = canvas.design.element_at("b");
  // Anywhere from the middle of a to the middle of c is b's own place, marked over b.
  EXPECT_EQ(drop_text(find_move_location(canvas.input(), {4, 150}, b, "Rectangle"), canvas), "layout:1 0,100-100,200");
  EXPECT_EQ(drop_text(find_move_location(canvas.input(), {4, 160}, b, "Rectangle"), canvas), "layout:1 0,100-100,200");
  // Over b's inner area the target is not b (the moved element) but its parent.
  EXPECT_EQ(drop_text(find_move_location(canvas.input(), {50, 150}, b, "Rectangle"), canvas), "layout:1 0,100-100,200");
  // The layout itself, moved, never targets its own children: its parent takes it.
  const ElementRcNode layout = canvas.design.element_at("layout");
  EXPECT_EQ(drop_text(find_move_location(canvas.input(), {50, 20}, layout, "VerticalLayout"), canvas), "root:end");
  EXPECT_TRUE(is_within_element(canvas.design.element_at("a"), layout));
  EXPECT_FALSE(is_within_element(layout, canvas.design.element_at("a")));
}

// The rows of a `for` stand in the text as one child: between two of them the drop goes
// after the whole `for` (or before it, above the middle of its rows), and the mark shows
// that place, never one between the rows.
TEST(DropSearchTest, ADropAmongTheRowsOfARepeatedChildGoesBeforeOrAfterAllOfThem) {
  Canvas canvas(
      "export component Main inherits $root^Window {\n"
      "    $layout^VerticalLayout {\n"
      "        $a^Rectangle {}\n"
      "        for i in 3: $rows^Rectangle {}\n"
      "        $b^Rectangle {}\n"
      "    }\n"
      "}\n");
  canvas.rects = {{"root", {0, 0, 400, 600}},
                  {"layout", {0, 0, 100, 500}},
                  {"a", {0, 0, 100, 100}},
                  {"rows", {0, 100, 100, 100}},
                  {"b", {0, 400, 100, 100}}};
  canvas.more_rows = {{"rows", {0, 200, 100, 100}}, {"rows", {0, 300, 100, 100}}};
  canvas.depth_order = {"a", "rows", "b", "layout", "root"};
  const auto root = canvas.design.element_at("layout").element_handle();
  struct Case {
    Point at;
    const char* expected;
  };
  const Case cases[] = {
      {{50, 104}, "layout:1 0,100-100,101"},   // the first row's top margin: before the `for`
      {{50, 204}, "layout:1 0,100-100,101"},   // between rows, above the middle of them all
      {{50, 296}, "layout:2 0,400-100,401"},   // between the second and the third: after the `for`
      {{50, 396}, "layout:2 0,400-100,401"},
      {{50, 250}, "rows:end"},                 // inside a row: into that row's element
      {{50, 496}, "layout:end 0,499-100,500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(drop_text(find_drop_location(canvas.input(), root, c.at, "Button"), canvas), c.expected);
  }
  // Moved, the `for` keeps its place from the middle of the element before it to the
  // middle of the one after it, the mark over all its rows.
  const ElementRcNode rows = canvas.design.element_at("rows");
  EXPECT_EQ(drop_text(find_move_location(canvas.input(), {50, 296}, rows, "Rectangle"), canvas),
            "layout:1 0,100-100,400");
}

TEST(DropSearchTest, MarginsAreAQuarterOfTheSizeUpToEightPixels) {
  Canvas canvas(
      "export component Main inherits Window {\n"
      "    $row^HorizontalLayout {\n"
      "        $narrow^Rectangle {}\n"
      "        $wide^Rectangle {}\n"
      "    }\n"
      "}\n");
  canvas.rects = {{"row", {0, 0, 120, 100}}, {"narrow", {0, 0, 20, 100}}, {"wide", {20, 0, 100, 100}}};
  canvas.depth_order = {"narrow", "wide", "row"};
  const auto root = canvas.design.element_at("row").element_handle();
  EXPECT_EQ(drop_text(find_drop_location(canvas.input(), root, {5, 50}, "Text"), canvas), "narrow:end");
  EXPECT_EQ(drop_text(find_drop_location(canvas.input(), root, {4, 50}, "Text"), canvas), "row:0 0,0-1,100");
  EXPECT_EQ(drop_text(find_drop_location(canvas.input(), root, {28, 50}, "Text"), canvas), "wide:end");
  EXPECT_EQ(drop_text(find_drop_location(canvas.input(), root, {27, 50}, "Text"), canvas), "row:1 20,0-21,100");
}

// The elements an instance shows are the text of its component: a drop over them goes to
// the instance, also when the component is written in the previewed file.
TEST(DropSearchTest, TheInsideOfAnInstanceIsNoTargetWhereverItsComponentIsWritten) {
  Canvas canvas(
      "component Card inherits $card_root^Rectangle {\n"
      "    $inner^Rectangle {}\n"
      "}\n"
      "export component Main inherits $root^Window {\n"
      "    $card^Card {}\n"
      "}\n");
  canvas.rects = {{"root", {0, 0, 400, 400}},
                  {"card", {0, 0, 200, 200}},
                  {"card_root", {0, 0, 200, 200}},
                  {"inner", {0, 0, 100, 100}}};
  canvas.depth_order = {"inner", "card_root", "card", "root"};
  // The instance's own tree holds what its component writes.
  const auto& card = canvas.design.element_at("card").element_handle()->base_type.as_component();
  ASSERT_TRUE(card);
  for (const char* name : {"card_root", "inner"}) {
    auto found = ElementRcNode::find_in_or_below(card->root_element, testing::CompiledDesign::path(),
                                                 static_cast<std::uint32_t>(canvas.design.marks.point(name)));
    ASSERT_TRUE(found) << name;
    canvas.elsewhere.emplace(name, *found);
  }
  const auto root = canvas.design.element_at("root").element_handle();
  EXPECT_EQ(drop_text(find_drop_location(canvas.input(), root, {50, 50}, "Text"), canvas), "card:end");
  EXPECT_EQ(drop_text(find_drop_location(canvas.input(), root, {150, 150}, "Text"), canvas), "card:end");
  EXPECT_EQ(drop_text(find_drop_location(canvas.input(), root, {300, 300}, "Text"), canvas), "root:end");
}

// Every element written in the compiled design, found by the start of its syntax.
std::vector<ElementRcNode> written_elements(const testing::CompiledDesign& design) {
  std::vector<ElementRcNode> out;
  std::vector<i_tarno_compiler::SyntaxNode> stack;
  for (const auto& [name, definition] : design.result.components)
    for (const auto& component : *definition.source_components())
      if (!component->root_element->debug.empty()) {
        auto root = component->root_element->debug.front().node;
        while (root.parent()) root = *root.parent();
        stack = {root};
        while (!stack.empty()) {
          auto node = stack.back();
          stack.pop_back();
          if (node.kind() == i_tarno_compiler::SyntaxKind::Element)
            if (auto found = ElementRcNode::find_in_or_below(component->root_element, design.path(),
                                                             node.text_range().start))
              if (std::find(out.begin(), out.end(), *found) == out.end()) out.push_back(*found);
          for (const auto& child : node.children()) stack.push_back(child);
        }
        return out;
      }
  return out;
}

// Drops and moves as edits of the source text: the elements of the compiled design (its
// layouts lowered, as the preview has them), the texts of a cache that holds the same
// source, as the preview's does.
class PlacementEditTest : public ::testing::Test {
 protected:
  void load(const std::string& marked) {
    compiled_ = std::make_unique<testing::CompiledDesign>(marked);
    cache_ = testing::load_design(compiled_->marks.code());
  }
  ElementRcNode at(std::string_view point) const { return compiled_->element_at(point); }
  DropInformation into(const ElementRcNode& node, std::size_t child_index) const {
    auto point = child_index == kAtTheEnd ? insert_position_at_end(node, any_version())
                                          : insert_position_before_child(node, child_index, any_version());
    if (!point) std::abort();
    return DropInformation{*point, node, child_index, std::nullopt};
  }
  DropInformation into(std::string_view target, std::size_t child_index) const { return into(at(target), child_index); }
  std::string applied(const std::optional<std::pair<i_tarno_common::protocol::WorkspaceEdit, DropData>>& edit) const {
    if (!edit) return "no edit";
    auto texts = i_tarno_editor_preview::editing::apply_workspace_edit(
        i_tarno_editor_preview::editing::document_source(*cache_), edit->first);
    if (!texts || texts->texts.size() != 1) return "does not apply";
    return texts->texts.front().contents;
  }
  std::string move(const ElementRcNode& element, const ElementRcNode& target, std::size_t child_index) const {
    return applied(create_move_element_workspace_edit(*cache_, into(target, child_index), element, {},
                                                      [] { return std::nullopt; }));
  }
  std::string move(std::string_view element, std::string_view target, std::size_t child_index) const {
    return move(at(element), at(target), child_index);
  }

  std::unique_ptr<testing::CompiledDesign> compiled_;
  std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache_;
};

// The only child moved out of an element leaves the placeholder in its place, layout or
// not, on the child's own line.
TEST_F(PlacementEditTest, MovesCarryTheTextAndLeaveAPlaceholderBehind) {
  load(
      "export component A {\n"
      "    $left^Rectangle {\n"
      "        $only^Rectangle {\n"
      "            x: 4px;\n"
      "            y: 5px;\n"
      "            // kept\n"
      "            width: 3px;\n"
      "        }\n"
      "    }\n"
      "    $right^HorizontalLayout {\n"
      "        $first^Text {}\n"
      "        $second^Image {}\n"
      "    }\n"
      "}\n");
  EXPECT_EQ(move("only", "right", 1),
            "export component A {\n"
            "    Rectangle {\n"
            "        Rectangle { min-width: 16px; min-height: 16px; /* @lsp:ignore-node */ }\n"
            "    }\n"
            "    HorizontalLayout {\n"
            "        Text {}\n"
            "        Rectangle {\n"
            "            // kept\n"
            "            width: 3px;\n"
            "        }\n"
            "        Image {}\n"
            "    }\n"
            "}\n");
  // Reordering among siblings; onto its own place nothing.
  EXPECT_EQ(move("second", "right", 0),
            "export component A {\n"
            "    Rectangle {\n"
            "        Rectangle {\n"
            "            x: 4px;\n"
            "            y: 5px;\n"
            "            // kept\n"
            "            width: 3px;\n"
            "        }\n"
            "    }\n"
            "    HorizontalLayout {\n"
            "        Image {}\n"
            "        Text {}\n"
            "    }\n"
            "}\n");
  EXPECT_EQ(move("second", "right", 1), "no edit");
  EXPECT_EQ(move("second", "right", kAtTheEnd), "no edit");
  // Into itself, or into what is written inside it: refused.
  EXPECT_EQ(move("right", "first", kAtTheEnd), "no edit");
  EXPECT_EQ(move("right", "right", 0), "no edit");
}

// The only child of a layout moved elsewhere leaves the placeholder that keeps the layout
// droppable, on the child's own line and at its indentation, whichever way the child was
// written.
TEST_F(PlacementEditTest, AnEmptiedLayoutKeepsItsPlaceholderOnTheChildsLine) {
  load(
      "export component A {\n"
      "    $column^VerticalLayout {\n"
      "        $single^Image { width: 3px; }\n"
      "    }\n"
      "    $row^HorizontalLayout { $inline^Text {} }\n"
      "    $plain^Rectangle {}\n"
      "}\n");
  EXPECT_EQ(move("single", "plain", kAtTheEnd),
            "export component A {\n"
            "    VerticalLayout {\n"
            "        Rectangle { min-width: 16px; min-height: 16px; /* @lsp:ignore-node */ }\n"
            "    }\n"
            "    HorizontalLayout { Text {} }\n"
            "    Rectangle {\n"
            "        Image { width: 3px; }\n"
            "    }\n"
            "}\n");
  EXPECT_EQ(move("inline", "plain", kAtTheEnd),
            "export component A {\n"
            "    VerticalLayout {\n"
            "        Image { width: 3px; }\n"
            "    }\n"
            "    HorizontalLayout { Rectangle { min-width: 16px; min-height: 16px; /* @lsp:ignore-node */ } }\n"
            "    Rectangle {\n"
            "        Text {}\n"
            "    }\n"
            "}\n");
}

TEST_F(PlacementEditTest, TheCompileCheckCountsEveryEditedFile) {
  load("export component A { Rectangle {} }\n");
  EXPECT_EQ(edited_text_compiles(*cache_, {}), EditedTextCompiles::NothingToCheck);
  const std::string other = testing::url_of("other.tarno");
  // An error in the first of two texts is not hidden by a good second one.
  EXPECT_EQ(edited_text_compiles(*cache_, {{other, "component B { Nope {} }"}, {kDropUri, "export component A {}"}}),
            EditedTextCompiles::HasErrors);
  EXPECT_EQ(edited_text_compiles(*cache_, {{kDropUri, "export component A { property <int> unused: 1; }"}}),
            EditedTextCompiles::Compiles);
  // The real cache keeps its text.
  EXPECT_EQ(cache_->get_document(kDropUri)->node->text(), "export component A { Rectangle {} }\n");
}

// An edit is checked as the texts it makes; one that cannot be applied never passes.
TEST_F(PlacementEditTest, AnEditIsCheckedAsTheTextsItMakes) {
  load("export component A { Rectangle {} }\n");
  struct Case {
    std::string uri;
    std::uint32_t start;
    std::uint32_t end;
    std::string new_text;
    EditedTextCompiles verdict;
  };
  const Case cases[] = {
      {kDropUri, 21, 30, "Nope", EditedTextCompiles::HasErrors},
      {kDropUri, 20, 20, " property <int> unused: 1;", EditedTextCompiles::Compiles},
      {kDropUri, 30, 21, "Text", EditedTextCompiles::HasErrors},
      {kDropUri, 21, 30, "Rectangle", EditedTextCompiles::NothingToCheck},
      {testing::url_of("elsewhere.tarno"), 0, 0, "x", EditedTextCompiles::NothingToCheck},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.new_text);
    i_tarno_common::protocol::WorkspaceEdit edit;
    edit.changes.emplace().push_back({c.uri, {{{{0, c.start}, {0, c.end}}, c.new_text}}});
    EXPECT_EQ(edit_compiles(*cache_, edit), c.verdict);
  }
  EXPECT_EQ(cache_->get_document(kDropUri)->node->text(), "export component A { Rectangle {} }\n");
}

TEST_F(PlacementEditTest, AnAnsweredDropIsAskedOnceForTheLastTenPlaces) {
  load("export component A {\n    $box^VerticalLayout {\n        Rectangle {}\n    }\n}\n");
  ComponentInformation button;
  button.name = "Rectangle";
  button.is_builtin = true;
  clear_drop_verdicts();
  const auto first = checked_drop_edit(*cache_, button, into("box", kAtTheEnd));
  ASSERT_TRUE(first);
  // Asked again (the drop after its hover), the kept edit comes back without a compile.
  const std::size_t compiles = edited_text_compile_count();
  const auto again = checked_drop_edit(*cache_, button, into("box", kAtTheEnd));
  EXPECT_EQ(edited_text_compile_count(), compiles);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->first, first->first);
  EXPECT_EQ(again->second.selection_offset, first->second.selection_offset);
  ComponentInformation broken;
  broken.name = "NoSuchThing";
  broken.is_builtin = true;
  EXPECT_FALSE(checked_drop_edit(*cache_, broken, into("box", kAtTheEnd)).has_value());
}

// Every element of a parsed text, as "type@depth" in source order.
std::vector<std::string> element_tree_of(const std::string& text) {
  auto cache = testing::load_design(text, "main.tarno", true);
  std::vector<std::string> out;
  const auto* document = cache->get_document(kDropUri);
  if (document == nullptr || !document->node) return {"unparsed"};
  std::vector<std::pair<i_tarno_compiler::SyntaxNode, int>> stack = {{*document->node, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (node.kind() == i_tarno_compiler::SyntaxKind::Element) out.push_back(written_type_name(node));
    std::vector<i_tarno_compiler::SyntaxNode> children;
    for (const auto& child : node.children()) children.push_back(child);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, depth + 1);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(PlacementEditTest, RandomMovesNeverCorruptTheText) {
  const std::string base =
      "export component A inherits Window {\n"
      "    VerticalLayout {\n"
      "        HorizontalLayout {\n"
      "            Text { text: \"a\"; }\n"
      "            t2 := Text { text: \"b\"; }\n"
      "        }\n"
      "        for i in 2: Rectangle { Image {} }\n"
      "        if true: TouchArea {}\n"
      "    }\n"
      "    Rectangle { width: 4px; x: 2px; Path {} }\n"
      "}\n";
  std::mt19937 random(60);
  int moved = 0;
  load(base);
  const std::vector<ElementRcNode> elements = written_elements(*compiled_);
  ASSERT_GT(elements.size(), 6u);
  const std::vector<std::string> before = element_tree_of(base);
  for (int round = 0; round < 300; ++round) {
    const ElementRcNode& element = elements[random() % elements.size()];
    const ElementRcNode& target = elements[random() % elements.size()];
    const std::size_t children = target.children().size();
    const std::size_t index = random() % (children + 1);
    if (index < children && !insert_position_before_child(target, index, any_version())) continue;
    const std::string result = move(element, target, index == children ? kAtTheEnd : index);
    if (result == "no edit") continue;
    SCOPED_TRACE(result);
    SCOPED_TRACE("move " + std::to_string(element.path_and_offset().second) + " into " +
                 std::to_string(target.path_and_offset().second) + " before " + std::to_string(index));
    ASSERT_NE(result, "does not apply");
    ++moved;
    // Every element is still there exactly once (a placeholder may have been added).
    std::vector<std::string> after = element_tree_of(result);
    auto placeholder = std::find(after.begin(), after.end(), "Rectangle");
    if (after.size() == before.size() + 1 && placeholder != after.end()) after.erase(placeholder);
    EXPECT_EQ(after, before);
  }
  EXPECT_GT(moved, 20);
}

}  // namespace
}  // namespace tarno_lsp::preview::drop_location
