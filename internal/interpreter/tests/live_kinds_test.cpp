// The expression kinds and builtins that reach images, cursors, paths, repeated rows,
// items and windows, on the answers of no live instances and on a fake of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/debug_log.h"
#include "core/graphics/path_data.h"
#include "core/items/simple_items.h"
#include "core/items/text/text_items.h"
#include "core/styled_text/styled_text.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "interpreter/eval_resources.h"
#include "interpreter/live_instances.h"
#include "interpreter/operators.h"
#include "interpreter/runtime_builtins.h"
#include "interpreter/tests/lowered_units.h"
#include "interpreter/tests/value_printer.h"

namespace tarno_interpreter::eval {
namespace {

using namespace tarno_interpreter::testing;
using i_tarno_compiler::TypeKind;
using K = i_tarno_compiler::BuiltinFunctionKind;
namespace graphics = i_tarno_core::graphics;
using Reference = i_tarno_compiler::ImageReference;

// A 2×2 PNG.
constexpr std::string_view kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAAXNSR0IArs4c6QAAABpJREFUCJlj/s/A8N8zxYiRgZGRkfH/////ADPNBuELo7d6AAAAAElFTkSuQmCC";

std::string decode_base64(std::string_view text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    buffer = (buffer << 6) | static_cast<unsigned>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // The bits of earlier bytes are not cleared from buffer, so the mask cuts them off. They
      // move up with every shift and finally fall out of the unsigned value, which is well
      // defined.
      bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return bytes;
}

// Runs on a platform of the tests, whose log the test reads.
template <class F>
void on_logging_platform(F test) {
  // The assertion returns from this lambda alone, so without a platform the body of the test does
  // not run and the failure is still recorded. The vector is local to the lambda, and the body
  // gets it by reference so that it can clear it between steps.
  i_tarno_core::testing::on_fresh_thread([&] {
    ASSERT_TRUE(i_tarno_core::testing::TestPlatform::install(false));
    std::vector<std::string> logged;
    i_tarno_core::context::current_context()->set_log_message_handler(
        [&](const i_tarno_core::debug_log::LogMessage& message) { logged.push_back(message.text); });
    test(logged);
  });
}

// A failed evaluation is a test failure with its message, and the caller goes on with a default
// Value. Expecting a result here also checks that odd operands, such as a missing file or a wrong
// type, are no evaluation errors. A test that wants an error has to call evaluate itself. The
// context is new for each call, so nothing kept in it passes from one expression to the next.
Value run(const std::shared_ptr<SubComponentInstance>& instance, const X& expression) {
  EvalContext context(instance, {});
  auto result = evaluate(expression, context);
  EXPECT_TRUE(result) << (result ? "" : result.error().message);
  return result ? *result : Value();
}

// Without nine_slice the reference stands for the plain image; with it, the four numbers make the
// loaded image a nine-slice one.
X image_reference(Reference::Value reference, std::optional<std::array<std::uint16_t, 4>> nine_slice = std::nullopt) {
  return X::ImageReference{Reference{std::move(reference)}, nine_slice};
}

TEST(LiveKinds, ImagesFromFilesAndDataUris) {
  on_logging_platform([](std::vector<std::string>& logged) {
    // The process id keeps test processes that run at the same time from sharing, and removing,
    // one another's directory.
    const auto directory = std::filesystem::temp_directory_path() / ("interpreter-images-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    const auto file = directory / "dot.png";
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before the first load below. Binary mode keeps the bytes from being
    // translated as text.
    std::ofstream(file, std::ios::binary) << decode_base64(kPngBase64);
    auto instance = UnitBuilder().instantiate();
    namespace sp = i_tarno_compiler;

    const Value loaded = run(instance, image_reference(Reference::Source{sp::SourcePath::file(file)}));
    // A fatal check, because the next line dereferences the pointer.
    ASSERT_NE(loaded.get_if<graphics::Image>(), nullptr);
    EXPECT_EQ(loaded.get_if<graphics::Image>()->size().width, 2u);
    const Value from_uri = run(instance, image_reference(Reference::DataUri{"data:image/png;base64," + std::string(kPngBase64)}));
    EXPECT_EQ(from_uri.get_if<graphics::Image>()->size().height, 2u);
    // The same file as above, now with slices: the difference in the result comes from the
    // nine_slice argument alone.
    const Value sliced = run(instance, image_reference(Reference::Source{sp::SourcePath::file(file)},
                                                       std::array<std::uint16_t, 4>{1, 1, 1, 1}));
    EXPECT_NE(sliced.get_if<graphics::Image>()->inner().as_nine_slice(), nullptr);
    EXPECT_TRUE(logged.empty());

    // What cannot be loaded is the empty image, logged.
    for (const Reference::Value& missing :
         {Reference::Value(Reference::Source{sp::SourcePath::file(directory / "none.png")}),
          Reference::Value(Reference::DataUri{"data:image/png;base64,AAAA"}),
          Reference::Value(Reference::Source{sp::SourcePath::builtin("no-such-style/none.png")})}) {
      // Drops the messages of the previous round, so that a load that logs nothing cannot pass on
      // an older message.
      logged.clear();
      const Value empty = run(instance, image_reference(missing));
      EXPECT_TRUE(empty.get_if<graphics::Image>()->is_empty());
      ASSERT_FALSE(logged.empty());
      EXPECT_TRUE(logged.back().starts_with("Could not load image ")) << logged.back();
    }
    // A reference to nothing also gives the empty image, here without a look at the log.
    EXPECT_TRUE(run(instance, image_reference(Reference::None{})).get_if<graphics::Image>()->is_empty());
    std::filesystem::remove_all(directory);
  });
}

// Each call makes a record of its own, so two values made here never share one, even with equal
// names. What the evaluator can go by is the name of the enumeration, the names of its values and
// the index, which must lie within values.
X enumeration_value(std::string enumeration, std::vector<std::string> values, std::size_t index) {
  auto record = std::make_shared<i_tarno_compiler::Enumeration>();
  record->name = std::move(enumeration);
  record->values = std::move(values);
  return X::EnumerationValue{i_tarno_compiler::EnumerationValue{index, record}};
}

TEST(LiveKinds, MouseCursors) {
  using Inner = llr::MouseCursorInner;
  auto instance = UnitBuilder().instantiate();
  // "pointer" has index 0 in this one-value record, yet the cursor expected is number 3: the value
  // is looked up by its name, and the index in the record is not passed through.
  const X pointer = X::MouseCursor{Inner{Inner::BuiltIn{enumeration_value("BuiltInMouseCursor", {"pointer"}, 0)}}};
  EXPECT_EQ(run(instance, pointer), Value(i_tarno_core::items::MouseCursorInner::of_name(3)));
  // The value name is the same but the enumeration is another one, so the name is not looked up
  // and the result is cursor 0.
  const X other = X::MouseCursor{Inner{Inner::BuiltIn{enumeration_value("ImageFit", {"pointer"}, 0)}}};
  EXPECT_EQ(run(instance, other), Value(i_tarno_core::items::MouseCursorInner::of_name(0)));
  // Each operand is at an edge: a string where an image belongs gives an empty image, 1e12 is
  // clamped to the largest 32-bit integer, 2147483647, and -2.7 is cut towards zero to -2, where
  // rounding down would give -3.
  const X custom = X::MouseCursor{Inner{Inner::CustomMouseCursor{text("no image"), number(1e12), number(-2.7)}}};
  const Value cursor = run(instance, custom);
  const auto* inner = cursor.get_if<i_tarno_core::items::MouseCursorInner>();
  ASSERT_NE(inner, nullptr);
  EXPECT_TRUE(inner->custom.is_empty());
  EXPECT_EQ(inner->hotspot_x, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(inner->hotspot_y, -2);
}

// The kind in the record's name is what tells a move from a line or an arc, as the fields alone
// could not: a move and a line both have x and y. Fields may be left out.
X path_element(i_tarno_compiler::BuiltinStruct kind, llr::StructFields fields) {
  auto record = std::make_shared<i_tarno_compiler::Struct>();
  record->name.value = kind;
  return X::Struct{record, std::move(fields)};
}

TEST(LiveKinds, PathDataFromElementsEventsAndCommands) {
  auto instance = UnitBuilder().instantiate();
  const i_tarno_compiler::Type path_data = type_of(TypeKind::PathData);
  using B = i_tarno_compiler::BuiltinStruct;
  // Five entries go in and four elements come out, in the same order. The elements' own records
  // decide what is built, as the array's declared type is Void.
  const X elements = X::Array{type_of(TypeKind::Void),
                              {path_element(B::PathMoveTo, {{"x", number(1)}, {"y", number(2)}}),
                               path_element(B::PathLineTo, {{"x", number(10)}}),  // no y: 0
                               number(3),                                         // no element: skipped
                               path_element(B::PathArcTo, {{"radius_x", number(4)}, {"large_arc", boolean(true)}}),
                               path_element(B::PathClose, {})},
                              llr::ArrayOutput::Slice};
  const Value from_elements = run(instance, X::Cast{elements, path_data});
  // Fields that were not given are zero or false. In the arc, radius_x is the third member and
  // large_arc the sixth, so 4 and true stand there among the defaults.
  const std::vector<graphics::PathElement> expected = {
      graphics::PathMoveTo{1, 2}, graphics::PathLineTo{10, 0}, graphics::PathArcTo{0, 0, 4, 0, 0, true, false},
      graphics::PathClose{}};
  EXPECT_EQ(from_elements, Value(graphics::PathData::from_elements(
                               SharedVector<graphics::PathElement>::from(std::span<const graphics::PathElement>(expected)))));

  // The record has no kind, unlike those of path_element: a point is recognized by its fields.
  auto point = [](double x, double y) {
    return X::Struct{std::make_shared<i_tarno_compiler::Struct>(), {{"x", number(x)}, {"y", number(y)}}};
  };
  const std::vector<std::string> events = {"begin", "line", "quadratic", "cubic", "end-open", "end-closed"};
  // The struct form of a path, events beside points. Indexes 0 and 5 of the names are "begin" and
  // "end-closed"; the string among the events and the number among the points are passed over,
  // which leaves two events and two points.
  const X prepared = X::Struct{
      std::make_shared<i_tarno_compiler::Struct>(),
      {{"events", X::Array{type_of(TypeKind::Void),
                           {enumeration_value("PathEvent", events, 0), text("skipped"),
                            enumeration_value("PathEvent", events, 5)},
                           llr::ArrayOutput::Vector}},
       {"points", X::Array{type_of(TypeKind::Void), {point(1, 2), number(0), point(3, 4)}, llr::ArrayOutput::Vector}}}};
  EXPECT_EQ(run(instance, X::Cast{prepared, path_data}),
            Value(graphics::PathData::from_events({graphics::PathEvent::begin, graphics::PathEvent::end_closed},
                                                  {{1, 2}, {3, 4}})));
  // A string is taken over as commands, not parsed into elements, so the expected value is built
  // from the same text.
  EXPECT_EQ(run(instance, X::Cast{text("M 0 0 L 1 1"), path_data}),
            Value(graphics::PathData::from_commands(i_tarno_core::string::SharedString("M 0 0 L 1 1"))));
  // A value that is no form of a path casts to empty path data, and the evaluation still succeeds.
  EXPECT_EQ(run(instance, X::Cast{number(1), path_data}), Value(graphics::PathData()));
}

// Repeated rows, items, windows and timers as the test sets them up.
class FakeLive final : public LiveInstances {
 public:
  // Registers the fake for its lifetime and keeps what was registered before, which the destructor
  // puts back. Objects that do this must therefore end in the reverse order of their creation, as
  // locals of one scope do. earlier_ is the last member, so the recording fields are already built
  // when the fake becomes reachable.
  FakeLive() : earlier_(set_live_instances(this)) {}
  ~FakeLive() override { set_live_instances(earlier_); }

  void model_set_row_data(SubComponentInstance& owner, std::size_t repeater, std::size_t row, Value value) override {
    writes.push_back({&owner, repeater, row, std::move(value)});
  }
  // Finds no item for any reference, which sends the item builtins down their path for a missing
  // element. The count shows that they did ask.
  std::optional<i_tarno_core::item_tree::ItemRc> resolve_item(SubComponentInstance&,
                                                              const i_tarno_compiler::llr::MemberReference&) override {
    ++resolved;
    return std::nullopt;
  }
  // Notes how many argument expressions came and evaluates none of them. The string returned is a
  // marker: seeing it as the result of the call proves that the answer is passed on unchanged.
  Value popup_builtin(EvalContext&, K kind, std::span<const i_tarno_compiler::llr::Expression> arguments) override {
    popups.emplace_back(kind, arguments.size());
    return Value::string("shown");
  }
  void restart_timer(SubComponentInstance& owner, std::size_t timer) override { restarted.emplace_back(&owner, timer); }
  void register_font_by_path(const EvalContext&, std::string_view path) override { fonts.emplace_back(path); }

  struct Write {
    // Held for comparing addresses; the test keeps the instance alive.
    SubComponentInstance* owner;
    std::size_t repeater, row;
    Value value;
  };
  std::vector<Write> writes;
  int resolved = 0;
  std::vector<std::pair<K, std::size_t>> popups;
  std::vector<std::pair<SubComponentInstance*, std::size_t>> restarted;
  std::vector<std::string> fonts;

 private:
  LiveInstances* earlier_;
};

TEST(LiveKinds, ModelDataGoesToTheRowOfTheRepeatedInstance) {
  FakeLive live;
  UnitBuilder row_unit;
  row_unit.property("model_data", type_of(TypeKind::Int32));
  // The second property declared, so index is 1. The row number is read from this property of the
  // repeated instance.
  const std::size_t index = row_unit.property("model_index", type_of(TypeKind::Int32));
  auto owner = UnitBuilder().instantiate();
  auto row = row_unit.instantiate();
  row->parent = owner;
  // This marks row as a repeated instance, made by repeater 2 of its parent. Neither owner nor
  // inner gets such a number.
  row->repeater_in_parent = 2;
  // A fraction on purpose: the row written below is 4, so the index is truncated, where rounding
  // would give 5.
  row->property(index).set(Value::number(4.8));
  // One level down from the row: a nested instance of it.
  auto inner = row_unit.instantiate();
  inner->parent = row;

  // Level 1 climbs from inner to row. The write is then addressed to row's parent with row's
  // repeater number and model index, so it arrives as owner, 2, 4.
  run(inner, X::ModelDataAssignment{1, number(7)});
  ASSERT_EQ(live.writes.size(), 1u);
  EXPECT_EQ(live.writes[0].owner, owner.get());
  EXPECT_EQ(live.writes[0].repeater, 2u);
  EXPECT_EQ(live.writes[0].row, 4u);
  EXPECT_EQ(live.writes[0].value, Value::number(7));
  // No repeated instance there: nothing is written.
  run(owner, X::ModelDataAssignment{0, number(8)});
  // Two parents stand above inner, row and owner, so level 5 runs past the end of the chain. That
  // is no error, just no write.
  run(inner, X::ModelDataAssignment{5, number(9)});
  EXPECT_EQ(live.writes.size(), 1u);
}

// Names an item by its index, the form of reference that TreeOfItems takes apart again.
X element(std::size_t item) {
  return X::PropertyReference{i_tarno_compiler::llr::MemberReference::local(
      llr::LocalMemberIndex{llr::LocalMemberIndex::Native{llr::ItemInstanceIdx(item), "", {}}})};
}
// A bare kind converts to a BuiltinFunction; a builtin that needs more, such as the orientation of
// ImplicitLayoutInfo, is passed as a whole one.
X function_call(i_tarno_compiler::BuiltinFunction function, std::vector<X> arguments) {
  return X::BuiltinFunctionCall{function, std::move(arguments), std::nullopt};
}

TEST(LiveKinds, BuiltinsWithoutItemsOrWindows) {
  on_logging_platform([](std::vector<std::string>&) {
    FakeLive live;
    auto instance = UnitBuilder().instantiate();
    // Elements that are not there do nothing and give the defaults.
    EXPECT_EQ(run(instance, function_call(K::SetFocusItem, {element(0)})), Value());
    EXPECT_EQ(run(instance, function_call(K::TextInputSelectAll, {element(0)})), Value());
    EXPECT_EQ(run(instance, function_call(K::HasSelection, {element(0)})), Value::boolean(false));
    // One lookup for each of the three calls above, so the defaults come from a failed lookup and
    // not from skipping it.
    EXPECT_EQ(live.resolved, 3);
    const i_tarno_compiler::BuiltinFunction implicit{K::ImplicitLayoutInfo, i_tarno_compiler::Orientation::Vertical};
    // The call returns a generic value, which is turned back into a LayoutInfo to compare it with
    // a default one.
    EXPECT_EQ(layout_info_from_value(run(instance, function_call(implicit, {element(1), number(20)}))),
              i_tarno_core::layout::LayoutInfo{});
    // Without a window the window's answers are its defaults.
    EXPECT_EQ(run(instance, function_call(K::GetWindowScaleFactor, {})), Value::number(1));
    EXPECT_EQ(run(instance, function_call(K::GetWindowDefaultFontSize, {})), Value::number(12));
    EXPECT_EQ(run(instance, function_call(K::TextInputFocused, {})), Value::boolean(false));
    EXPECT_EQ(run(instance, function_call(K::SupportsNativeMenuBar, {})), Value::boolean(false));
    EXPECT_EQ(run(instance, function_call(K::SetTextInputFocused, {boolean(true)})), Value());
    EXPECT_EQ(run(instance, function_call(K::ColorScheme, {})), Value::enumeration("ColorScheme", "unknown"));

    // Popups, timers and fonts are the live instances' own.
    EXPECT_EQ(run(instance, function_call(K::ShowPopupWindow, {number(0), number(1)})), Value::string("shown"));
    EXPECT_EQ(live.popups, (std::vector<std::pair<K, std::size_t>>{{K::ShowPopupWindow, 2}}));
    // Timers are passed by reference, and the index in it, 3, is what restart_timer receives. A
    // plain number 3 is not taken for a timer.
    const X timer =
        X::PropertyReference{i_tarno_compiler::llr::MemberReference::local(llr::LocalMemberIndex{llr::TimerIdx(3)})};
    run(instance, function_call(K::RestartTimer, {timer}));
    run(instance, function_call(K::RestartTimer, {number(3)}));  // no timer: nothing
    EXPECT_EQ(live.restarted, (std::vector<std::pair<SubComponentInstance*, std::size_t>>{{instance.get(), 3}}));
    run(instance, function_call(K::RegisterCustomFontByPath, {text("/fonts/a.ttf")}));
    // A path that is not a string is ignored, so the list below has one entry.
    run(instance, function_call(K::RegisterCustomFontByPath, {number(1)}));
    EXPECT_EQ(live.fonts, (std::vector<std::string>{"/fonts/a.ttf"}));

    // A list view's row needs its element: one that is not there is a broken program.
    const X repeater = X::PropertyReference{
        i_tarno_compiler::llr::MemberReference::local(llr::LocalMemberIndex{llr::RepeatedElementIdx(0)})};
    // evaluate is called directly because an error is expected here, which run would report as a
    // failure.
    EvalContext context(instance, {});
    auto scrolled =
        evaluate(function_call(K::ListViewEnsureRowVisible, {repeater, element(0), number(1), number(0)}), context);
    ASSERT_FALSE(scrolled);
    EXPECT_TRUE(scrolled.error().message.starts_with("internal error: invalid arguments to ListViewEnsureRowVisible"));
  });
}

// Element references resolve to the items of one tree: item index n is node n.
class TreeOfItems final : public LiveInstances {
 public:
  // tree_ is declared before earlier_, so the tree is in place before this object is registered
  // and can be asked for items.
  explicit TreeOfItems(i_tarno_core::item_tree::ItemTreeRc tree) : tree_(std::move(tree)), earlier_(set_live_instances(this)) {}
  ~TreeOfItems() override { set_live_instances(earlier_); }
  std::optional<i_tarno_core::item_tree::ItemRc> resolve_item(
      SubComponentInstance&, const i_tarno_compiler::llr::MemberReference& element) override {
    // std::get throws for other kinds of reference, so this fake serves expressions whose
    // references come from element(). The index is not compared with the size of the tree either;
    // tests must name nodes they have added.
    const auto& relative = std::get<i_tarno_compiler::llr::MemberReference::Relative>(element.value);
    const auto& native = std::get<llr::LocalMemberIndex::Native>(relative.local_reference.reference.value);
    return i_tarno_core::item_tree::ItemRc(tree_, static_cast<std::uint32_t>(native.item_index.value));
  }

 private:
  i_tarno_core::item_tree::ItemTreeRc tree_;
  LiveInstances* earlier_;
};

TEST(LiveKinds, ItemBuiltinsActOnTheirClassOnly) {
  on_logging_platform([](std::vector<std::string>&) {
    using i_tarno_core::testing::ItemsTree;
    auto tree = ItemsTree::make();
    ItemsTree& items = ItemsTree::of(tree);
    // Nodes are numbered in the order they are added: 0 is the Empty item, 1 the styled text, 2
    // the simple text. The calls to element() below rely on these numbers.
    items.add<i_tarno_core::items::Empty>(0, {0, 0, 100, 100});
    items.add<i_tarno_core::items::StyledTextItem>(0, {10, 20, 50, 10});
    items.add<i_tarno_core::items::SimpleText>(0, {0, 0, 50, 10});
    items.init_items(tree);
    // Gives StyledTextSelectAll five characters to select.
    items.item<i_tarno_core::items::StyledTextItem>(1).text.set(i_tarno_core::styled_text::string_to_styled_text("hello"));
    TreeOfItems live(tree);
    auto instance = UnitBuilder().instantiate();

    EXPECT_EQ(run(instance, function_call(K::StyledTextHasSelection, {element(1)})), Value::boolean(false));
    run(instance, function_call(K::StyledTextSelectAll, {element(1)}));
    EXPECT_EQ(run(instance, function_call(K::StyledTextHasSelection, {element(1)})), Value::boolean(true));
    run(instance, function_call(K::StyledTextClearSelection, {element(1)}));
    EXPECT_EQ(run(instance, function_call(K::StyledTextHasSelection, {element(1)})), Value::boolean(false));
    // The offsets differ, so they span a range and count as a selection.
    run(instance, function_call(K::StyledTextSetSelectionOffsets, {element(1), number(1), number(3)}));
    EXPECT_EQ(run(instance, function_call(K::StyledTextHasSelection, {element(1)})), Value::boolean(true));
    // The text lies at 10, 20 and the Empty item at 0, 0, so nothing is added to the item's own
    // position.
    EXPECT_EQ(run(instance, function_call(K::ItemAbsolutePosition, {element(1)})),
              Value(Struct{{"x", Value::number(10)}, {"y", Value::number(20)}}));
    // An item of another class than the builtin's: none, which the call answers with the
    // default of its type.
    EXPECT_EQ(call_item_builtin_function(K::SetSelectionOffsets, nullptr, {tree, 2}, {Value::number(0), Value::number(1)}),
              std::nullopt);
    // The same mismatch through the evaluator: no result from the item call becomes false, the
    // default of a boolean builtin.
    EXPECT_EQ(run(instance, function_call(K::StyledTextHasSelection, {element(2)})), Value::boolean(false));
  });
}

TEST(LiveKinds, MarkdownWithStyledArguments) {
  on_logging_platform([](std::vector<std::string>&) {
    auto instance = UnitBuilder().instantiate();
    // The text has one mark for an argument, which the styled "world" fills. The number is no
    // styled text and leaves no trace in the result.
    const X arguments = X::Array{type_of(TypeKind::Void),
                                 {function_call(K::StringToStyledText, {text("world")}), number(1)},
                                 llr::ArrayOutput::Model};
    // The lowering marks each place of an argument with U+E541.
    const Value parsed = run(instance, function_call(K::ParseMarkdown, {text("hello \uE541"), arguments}));
    const auto* styled = parsed.get_if<i_tarno_core::styled_text::StyledText>();
    ASSERT_NE(styled, nullptr);
    EXPECT_EQ(i_tarno_core::styled_text::get_raw_text(*styled), "hello world");
  });
}

}  // namespace
}  // namespace tarno_interpreter::eval
