/*
 * Checks the list of elements stacked under a point: filtering it by kind and text, turning a
 * frame into the editing UI's value and back, and computing the position and short file name a
 * frame shows. The filter tests compare the ids left in a view, since their order also shows that
 * the stack order is kept. The position and file name tests fill bare frames and let the code
 * under test write the results into them.
 */
#include "lsp/preview/design/selection_stack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarno_lsp::preview {
namespace {

using i_tarno_core::model::ModelRc;
using i_tarno_core::model::VecModel;

// The two flags are neighbouring bools, interactive first and layout second, so a swapped pair
// compiles unnoticed. Path, offset and geometry keep their defaults.
SelectionStackFrame frame(std::string id, std::string type_name, std::string filename, bool interactive = false,
                          bool layout = false) {
  SelectionStackFrame f;
  f.id = std::move(id);
  f.type_name = std::move(type_name);
  f.filename = std::move(filename);
  f.is_interactive = interactive;
  f.is_layout = layout;
  return f;
}

// The rows here are frames already, so the mapping passed on returns its argument. The call is
// qualified because this helper hides the function of the same name from ordinary lookup.
ModelRc<SelectionStackFrame> filter_sort_selection_stack(ModelRc<SelectionStackFrame> frames, std::string_view text,
                                                         SelectionStackFilter filter) {
  return preview::filter_sort_selection_stack(std::move(frames), text, filter,
                                              [](const SelectionStackFrame& frame) { return frame; });
}

// The ids of the rows of `model`, space separated.
std::string ids(const ModelRc<SelectionStackFrame>& model) {
  std::string out;
  for (std::size_t i = 0; i < model.row_count(); ++i) out += (out.empty() ? "" : " ") + model.row_data(i)->id;
  return out;
}

TEST(SelectionStackFilterTest, EachFilterKeepsItsKindsInStackOrder) {
  auto stack = VecModel<SelectionStackFrame>::make({
      frame("touch", "TouchArea", "a.tarno", true, false),
      frame("box", "VerticalLayout", "a.tarno", false, true),
      frame("plain", "Rectangle", "a.tarno"),
      frame("both", "Odd", "a.tarno", true, true),
  });
  struct Case {
    SelectionStackFilter filter;
    const char* kept;
  };
  // A frame passes when at least one of its kinds is asked for, so "both" appears under layouts as
  // well as under interactive. "Others" means neither flag is set, which leaves only "plain".
  const Case cases[] = {
      {SelectionStackFilter::nothing, ""},
      {SelectionStackFilter::layouts, "box both"},
      {SelectionStackFilter::interactive, "touch both"},
      {SelectionStackFilter::others, "plain"},
      {SelectionStackFilter::layouts_and_interactive, "touch box both"},
      {SelectionStackFilter::layouts_and_others, "box plain both"},
      {SelectionStackFilter::interactive_and_others, "touch plain both"},
      {SelectionStackFilter::all, "touch box plain both"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.filter));
    EXPECT_EQ(ids(filter_sort_selection_stack(stack, "", c.filter)), c.kept);
    // Whatever the text, nothing passes `Nothing`.
    if (c.filter == SelectionStackFilter::nothing) {
      EXPECT_EQ(filter_sort_selection_stack(stack, "touch", c.filter).row_count(), 0u);
    }
  }
  // A view that would keep every row is the stack itself.
  EXPECT_EQ(filter_sort_selection_stack(stack, "", SelectionStackFilter::all), stack);
  // Every row still matches, as each file name contains "a", yet the result is a new model: with a
  // text given, the stack itself is not handed back.
  EXPECT_NE(filter_sort_selection_stack(stack, "a", SelectionStackFilter::all), stack);
}

TEST(SelectionStackFilterTest, LowerCaseTextMatchesInAnyCaseOtherTextOnlyExactly) {
  struct Case {
    SelectionStackFrame frame;
    const char* text;
    bool matches;
  };
  // One capital in the text makes the match exact: "Touch" finds "TouchArea", "TOUCH" does not.
  // Ids are compared exactly even for lower-case text, so "button1" misses "Button1". The text is
  // matched as one piece within a single field, so "rect a" does not join a type and a file name.
  // Folding here reaches beyond ASCII: "äpf" finds "ÄPFEL".
  const Case cases[] = {
      {frame("", "TouchArea", "a.tarno"), "toucha", true},
      {frame("", "TouchArea", "a.tarno"), "Touch", true},
      {frame("", "TouchArea", "a.tarno"), "TOUCH", false},
      {frame("Button1", "Rectangle", "a.tarno"), "button1", false},
      {frame("button1", "Rectangle", "a.tarno"), "button1", true},
      {frame("", "Rectangle", "Main.tarno"), "main", true},
      {frame("ok", "Rectangle", "a.tarno"), "rect a", false},
      {frame("ÄPFEL", "Text", "a.tarno"), "äpf", true},
      {frame("x", "Text", "a.tarno"), "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(matches_text(c.frame, c.text), c.matches);
  }
}

TEST(SelectionStackFilterTest, AViewFollowsItsStack) {
  auto rows = std::make_shared<VecModel<SelectionStackFrame>>(std::vector{frame("a", "Text", "x.tarno")});
  ModelRc<SelectionStackFrame> stack(rows);
  // The view is made while the stack has one row. Rows pushed later must pass through the same
  // filter: "b" is interactive and stays out, "c" is neither kind and appears.
  auto view = filter_sort_selection_stack(stack, "", SelectionStackFilter::others);
  rows->push(frame("b", "TouchArea", "x.tarno", true));
  rows->push(frame("c", "Image", "x.tarno"));
  EXPECT_EQ(ids(view), "a c");
}

TEST(SelectionStackFrameTest, FramesRoundTripThroughTheEditingUisRecord) {
  SelectionStackFrame f = frame("id", "Text", "main.tarno", true, false);
  f.element_path = "/w/main.tarno";
  f.element_offset = 7;
  // A fraction, so a conversion that went through whole numbers would fail the comparison.
  f.x = 12.5f;
  f.is_selected = true;
  EXPECT_EQ(frame_from_value(to_value(f)), f);
}

TEST(SelectionStackFrameTest, PositionsAreTheOffsetInsideTheRootInPercentOfItsSize) {
  SelectionStackFrame f;
  // The root does not start at the window's origin: the element's place inside it counts.
  place_frame(f, InstanceGeometry{60, 40, 50, 20, 0}, InstanceGeometry{10, 20, 200, 100, 0});
  // Horizontally (60 - 10) / 200 gives 25 percent and vertically (40 - 20) / 100 gives 20. The
  // sizes are 50 / 200 and 20 / 100.
  EXPECT_FLOAT_EQ(f.x, 25);
  EXPECT_FLOAT_EQ(f.y, 20);
  EXPECT_FLOAT_EQ(f.width, 25);
  EXPECT_FLOAT_EQ(f.height, 20);
}

TEST(SelectionStackFrameTest, FileNamesLoseTheDirectoryAllFramesShare) {
  struct Case {
    std::vector<std::string> paths;
    std::vector<std::string> names;
  };
  // The shared part ends at a whole directory name: "/w/app/main.tarno" and "/w/apple.tarno" share
  // "/w/", not "/w/app". Identical paths still keep their file name, and backslashes separate
  // directories too.
  const Case cases[] = {
      {{"/w/app/main.tarno", "/w/app/parts/button.tarno", "/w/app/main.tarno"},
       {"main.tarno", "parts/button.tarno", "main.tarno"}},
      {{"/w/app/main.tarno", "/w/app/main.tarno"}, {"main.tarno", "main.tarno"}},
      {{"/w/app/main.tarno", "/w/apple.tarno"}, {"app/main.tarno", "apple.tarno"}},
      {{"C:\\w\\main.tarno", "C:\\w\\b.tarno"}, {"main.tarno", "b.tarno"}},
      // Library paths are written apart and share nothing with the others.
      {{"/@lib/x.tarno", "/w/a/main.tarno", "/w/a/b.tarno"}, {"@\"lib/x.tarno\"", "main.tarno", "b.tarno"}},
      {{"main.tarno", "other.tarno"}, {"main.tarno", "other.tarno"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.front());
    std::vector<SelectionStackFrame> frames;
    for (const std::string& path : c.paths) {
      frames.emplace_back();
      frames.back().element_path = path;
    }
    // Takes all frames at once, because how much of one path can go depends on the others.
    shorten_file_names(frames);
    std::vector<std::string> names;
    for (const auto& f : frames) names.push_back(f.filename);
    EXPECT_EQ(names, c.names);
    // Only the displayed name is shortened; the full path must survive, as it still identifies the
    // element's file.
    EXPECT_EQ(frames.front().element_path, c.paths.front());
  }
}

}  // namespace
}  // namespace tarno_lsp::preview
