// Random drops and moves over the shipped examples, as the canvas makes them: each
// result still parses with every element written once, and the compile check either
// accepts it or refuses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "editor-preview/editing.h"
#include "editor-preview/editing/text_edit.h"
#include "loaded_design.h"
#include "lsp/preview/design/drop_location.h"
#include "lsp/preview/design/drop_search.h"
#include "lsp/preview/design/edited_text.h"
#include "lsp/preview/state/element_syntax.h"

namespace tarno_lsp::preview::drop_location {
namespace {

using testing::any_version;
namespace fs = std::filesystem;
using i_tarno_editor_preview::ComponentInformation;
using i_tarno_editor_preview::ElementRcNode;

std::vector<fs::path> example_files() {
  std::vector<fs::path> files;
  // A missing directory gives an empty list, which the test turns into a skip; the iterator would
  // throw on it.
  if (!fs::is_directory(TARNO_EXAMPLES_DIR)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(TARNO_EXAMPLES_DIR))
    if (entry.is_regular_file() && entry.path().extension() == ".tarno") files.push_back(entry.path());
  // Directory order is unspecified. Sorting keeps the fixed random sequence paired with the same
  // files on each run over the same tree.
  std::sort(files.begin(), files.end());
  return files;
}

std::string read(const fs::path& path) {
  // Binary mode keeps line endings as they are, so offsets into the text match the bytes on disk.
  // A file that cannot be opened reads as empty text.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The type names of every element written in `text`, sorted: a move keeps this list.
std::vector<std::string> element_names_of(const std::string& text) {
  auto cache = testing::load_design(text, "main.tarno", true);
  const auto* document = cache->get_document(testing::url_of("main.tarno"));
  // The marker stands in for a list of names, so an edit that breaks parsing shows up as a
  // difference from the names taken before it.
  if (document == nullptr || !document->node) return {"unparsed"};
  std::vector<std::string> out;
  // An explicit stack replaces recursion. The order of the visit does not matter, since the names
  // are sorted at the end, and repeats are kept: two Texts give two entries.
  std::vector<i_tarno_compiler::SyntaxNode> stack = {*document->node};
  while (!stack.empty()) {
    const i_tarno_compiler::SyntaxNode node = stack.back();
    stack.pop_back();
    if (node.kind() == i_tarno_compiler::SyntaxKind::Element) out.push_back(written_type_name(node));
    for (const auto& child : node.children()) stack.push_back(child);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every element written in the compiled design's own file, found by the start of its
// syntax, over all its components.
std::vector<ElementRcNode> written_elements_in(const tarno_interpreter::BuildResult& result,
                                               const i_tarno_compiler::SourcePath& path) {
  std::vector<ElementRcNode> out;
  for (const auto& [name, definition] : result.components)
    for (const auto& component : *definition.source_components()) {
      // front() below needs at least one entry.
      if (component->root_element->debug.empty()) continue;
      auto root = component->root_element->debug.front().node;
      // Components whose root was written in another file are left out, because offsets are only
      // meaningful within the file at `path`.
      if (root.source_file()->path() != path) continue;
      while (root.parent()) root = *root.parent();
      std::vector<i_tarno_compiler::SyntaxNode> stack = {root};
      while (!stack.empty()) {
        // The node is copied before pop_back, which would leave a reference to it dangling.
        const i_tarno_compiler::SyntaxNode node = stack.back();
        stack.pop_back();
        if (node.kind() == i_tarno_compiler::SyntaxKind::Element)
          if (auto found = ElementRcNode::find_in_or_below(component->root_element, path, node.text_range().start))
            if (std::find(out.begin(), out.end(), *found) == out.end()) out.push_back(*found);
        for (const auto& child : node.children()) stack.push_back(child);
      }
    }
  return out;
}

TEST(ExampleMovesTest, RandomDropsAndMovesOverTheExamplesCompileOrAreRefused) {
  const std::vector<fs::path> files = example_files();
  if (files.empty()) GTEST_SKIP() << "no examples under " << TARNO_EXAMPLES_DIR;
  ComponentInformation rectangle;
  rectangle.name = "Rectangle";
  rectangle.is_builtin = true;
  // The seed is fixed and the draws use plain remainders, not a standard distribution, whose
  // results may differ between libraries. A failure can therefore be repeated.
  std::mt19937 random(60);
  int edited = 0;
  int compiled = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string text = read(file);
    const auto path = i_tarno_compiler::SourcePath::file(file);
    tarno_interpreter::BuildResult result = tarno_interpreter::build_from_source(text, path, {});
    const std::vector<ElementRcNode> elements = written_elements_in(result, path);
    // Files of types and globals have nothing to place.
    if (elements.size() < 2) continue;
    const std::string url = "file://" + file.string();
    auto cache = std::make_shared<i_tarno_editor_preview::DocumentCache>(i_tarno_editor_preview::CacheConfiguration{});
    i_tarno_compiler::BuildDiagnostics diagnostics;
    cache->load_url(url, 1, text, diagnostics);
    const std::vector<std::string> before = element_names_of(text);

    // The edited text is never loaded back into the cache here, so rounds do not build on each
    // other and `before` stays the right comparison for all of them.
    for (int round = 0; round < 40; ++round) {
      // Element and target are drawn independently and may be the same or nested in each other.
      // All four draws of a round come before the first skip, so a refused round does not shift
      // the later ones.
      const ElementRcNode& element = elements[random() % elements.size()];
      const ElementRcNode& target = elements[random() % elements.size()];
      const std::size_t children = target.children().size();
      // With three children the index is 0 to 3: 0 to 2 insert before that child, and 3 means
      // after the last, passed on as kAtTheEnd.
      const std::size_t index = random() % (children + 1);
      const bool drop = random() % 3 == 0;
      auto point = index == children ? insert_position_at_end(target, any_version())
                                     : insert_position_before_child(target, index, any_version());
      if (!point) continue;
      const DropInformation info{*point, target, index == children ? kAtTheEnd : index, std::nullopt};
      auto edit = drop ? create_drop_element_workspace_edit(*cache, rectangle, info)
                       : create_move_element_workspace_edit(*cache, info, element, {}, [] { return std::nullopt; });
      // No edit means the drop or move was refused, which is a valid outcome and is not counted.
      if (!edit) continue;
      auto applied = i_tarno_editor_preview::editing::apply_workspace_edit(
          i_tarno_editor_preview::editing::document_source(*cache), edit->first);
      ASSERT_TRUE(applied);
      // Element and target come from the same file, so a single text may change.
      ASSERT_EQ(applied->texts.size(), 1u);
      const std::string& after_text = applied->texts.front().contents;
      SCOPED_TRACE(after_text);
      ++edited;
      // Every element is still there exactly once; a drop adds one Rectangle, a move may
      // leave the empty-layout placeholder (a Rectangle) behind.
      std::vector<std::string> after = element_names_of(after_text);
      auto extra = std::find(after.begin(), after.end(), "Rectangle");
      // One Rectangle is forgiven only when the list grew by exactly one. For example, Text,
      // Window may become Rectangle, Text, Window; erasing the Rectangle leaves the rest sorted
      // and equal. A lost element or a doubled Text still differs.
      if (after.size() == before.size() + 1 && extra != after.end()) after.erase(extra);
      EXPECT_EQ(after, before);
      // The engine sends only what compiles; the check always comes to a verdict.
      const EditedTextCompiles verdict = edited_text_compiles(*cache, applied->texts);
      EXPECT_NE(verdict, EditedTextCompiles::NothingToCheck);
      // A refusal by the compiler is allowed, so successes are only counted.
      if (verdict == EditedTextCompiles::Compiles) ++compiled;
    }
  }
  // These bounds stop the test from passing when nearly every round was skipped or no result
  // compiled.
  EXPECT_GT(edited, 20);
  EXPECT_GT(compiled, 0);
}

}  // namespace
}  // namespace tarno_lsp::preview::drop_location
