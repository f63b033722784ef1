// Scenarios under cases/window/: a small item tree and a sequence of window events in each
// .window file, and what the items heard (with the window's answer to every event) in the
// .txt file beside it. TARNO_UPDATE_EXPECT=1 rewrites the expected files (read the diff
// before committing it).
//
// Items, one a line, children of one parent one after another:
//   item <name> <recorder|window|clip|transform> <parent name or -> <x> <y> <width> <height> [options]
//   options: answer=accepted|ignored|grab  grab-until-release
//            filter=forward|only|intercept|track_exit|watch_grab  keys  capture  clips
//            delay-presses=<ms>  intercepts-moves
//            (clip items) visibility-clip  clipped  (transform items) scale=<f>
//   `renderer transforms`: the renderer draws children transforms.
// Events: press|release <x> <y> [left|right]  move <x> <y>  wheel <x> <y> <dx> <dy>  exit
//         key|repeat|keyup <text, with \t \e \u{hex}>  active <0|1>  scale <f>  resize <w> <h>
//         close  clock <ms>  focus <name>  geometry <name> <x> <y> <width> <height>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/utf8.h"
#include "core/items/clip.h"
#include "core/items/simple_items.h"
#include "core/items/window_item.h"
#include "core/window/window.h"
#include "helpers/testing/expected_file.h"
#include "test_items_tree.h"
#include "test_platform.h"
#include "test_recorder_item.h"
#include "test_window_adapter.h"

namespace i_tarno_core::testing {
namespace {

namespace fs = std::filesystem;

using tarno_testing::read_file;

std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    if (next == 't') {
      out += '\t';
    } else if (next == 'e') {
      out += '\x1b';
    } else if (next == 'u' && i + 1 < text.size() && text[i + 1] == '{') {
      const std::size_t close = text.find('}', i);
      i_tarno_common::append_utf8(out, static_cast<char32_t>(std::stoul(text.substr(i + 2, close - i - 2), nullptr, 16)));
      i = close;
    } else {
      out += next;
    }
  }
  return out;
}

// One scenario: its tree, its window and the log its items write.
class Scenario {
 public:
  explicit Scenario(const std::string& script) {
    platform_ = TestPlatform::install(false);
    adapter_ = TestWindowAdapter::make();
    tree_ = ItemsTree::make();
    std::istringstream lines(script);
    std::string line;
    std::vector<std::string> events;
    while (std::getline(lines, line)) {
      if (line.empty() || line[0] == '#') continue;
      if (line.rfind("item ", 0) == 0)
        add_item(line);
      else if (line == "renderer transforms")
        adapter_->fake_renderer().transformations = true;
      else
        events.push_back(line);
    }
    ItemsTree& items = ItemsTree::of(tree_);
    items.set_window_adapter(adapter_);
    items.init_items(tree_);
    window().set_component(tree_);
    if (!window().show()) log_.push_back("show failed");
    for (const std::string& event : events) run(event);
  }
  ~Scenario() {
    window().close_all_popups();
    (void)window().hide();
  }

  std::string output() const {
    std::string out;
    for (const std::string& line : log_) out += line + "\n";
    return out;
  }

 private:
  window::WindowInner& window() { return adapter_->inner(); }

  void add_item(const std::string& line) {
    std::istringstream in(line);
    std::string word, name, kind, parent;
    LogicalRect g;
    in >> word >> name >> kind >> parent >> g.x >> g.y >> g.width >> g.height;
    ItemsTree& items = ItemsTree::of(tree_);
    const std::uint32_t parent_index = parent == "-" ? 0 : indices_.at(parent);
    std::uint32_t index = 0;
    if (kind == "window") {
      index = items.add<items::WindowItem>(parent_index, g);
    } else if (kind == "clip") {
      index = items.add<items::Clip>(parent_index, g);
    } else if (kind == "transform") {
      index = items.add<items::Transform>(parent_index, g);
      items.item<items::Transform>(index).transform_scale_x.set(1);
      items.item<items::Transform>(index).transform_scale_y.set(1);
    } else {
      index = items.add<Recorder>(parent_index, g);
      Recorder& r = items.item<Recorder>(index);
      r.name = name;
      r.log = &log_;
    }
    indices_[name] = index;
    std::string option;
    while (in >> option) apply_option(index, kind, option);
  }

  void apply_option(std::uint32_t index, const std::string& kind, const std::string& option) {
    ItemsTree& items = ItemsTree::of(tree_);
    if (kind == "clip") {
      if (option == "visibility-clip") items.item<items::Clip>(index).is_visibility_clip.set(true);
      if (option == "clipped") items.item<items::Clip>(index).clip.set(true);
      return;
    }
    if (kind == "transform") {
      if (option.rfind("scale=", 0) == 0) {
        const float scale = std::stof(option.substr(6));
        items.item<items::Transform>(index).transform_scale_x.set(scale);
        items.item<items::Transform>(index).transform_scale_y.set(scale);
      }
      return;
    }
    Recorder& r = items.item<Recorder>(index);
    using F = items::InputEventFilterResultKind;
    using A = items::MouseEventResult;
    const std::map<std::string, A> answers{{"answer=accepted", A::accepted}, {"answer=ignored", A::ignored},
                                           {"answer=grab", A::grab_pointer}};
    const std::map<std::string, F> filters{{"filter=forward", F::forward_to_children},
                                           {"filter=only", F::forward_to_children_only},
                                           {"filter=intercept", F::intercept_event},
                                           {"filter=track_exit", F::forward_and_track_exit},
                                           {"filter=watch_grab", F::forward_and_watch_grab}};
    if (auto a = answers.find(option); a != answers.end()) r.answer = a->second;
    if (auto f = filters.find(option); f != filters.end()) r.filter = f->second;
    if (option == "keys") r.accepts_keys = true;
    if (option == "grab-until-release") r.release_ends_grab = true;
    if (option == "capture") r.accepts_captured_keys = true;
    if (option == "clips") r.clips = true;
    if (option == "intercepts-moves") r.intercepts_moves = true;
    if (option.rfind("delay-presses=", 0) == 0) r.delay_presses_ms = std::stoull(option.substr(14));
  }

  void run(const std::string& line) {
    log_.push_back("> " + line);
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    using E = window::WindowEvent;
    auto button = [&in] {
      std::string b;
      in >> b;
      return b == "right" ? items::PointerEventButton::right : items::PointerEventButton::left;
    };
    LogicalPosition p;
    std::optional<window::WindowEvent> event;
    if (verb == "press") {
      in >> p.x >> p.y;
      event = E{E::PointerPressed{p, button()}};
    } else if (verb == "release") {
      in >> p.x >> p.y;
      event = E{E::PointerReleased{p, button()}};
    } else if (verb == "move") {
      in >> p.x >> p.y;
      event = E{E::PointerMoved{p}};
    } else if (verb == "wheel") {
      float dx = 0, dy = 0;
      in >> p.x >> p.y >> dx >> dy;
      event = E{E::PointerScrolled{p, dx, dy}};
    } else if (verb == "exit") {
      event = E{E::PointerExited{}};
    } else if (verb == "key" || verb == "repeat" || verb == "keyup") {
      std::string text;
      in >> text;
      const string::SharedString key(unescape(text));
      if (verb == "key") event = E{E::KeyPressed{key}};
      if (verb == "repeat") event = E{E::KeyRepeated{key}};
      if (verb == "keyup") event = E{E::KeyReleased{key}};
    } else if (verb == "active") {
      int active = 0;
      in >> active;
      event = E{E::WindowActiveChanged{active != 0}};
    } else if (verb == "scale") {
      float factor = 1;
      in >> factor;
      event = E{E::ScaleFactorChanged{factor}};
    } else if (verb == "resize") {
      // Read as words: the stream refuses "nan".
      std::string width, height;
      in >> width >> height;
      event = E{E::Resized{LogicalSize{std::stof(width), std::stof(height)}}};
    } else if (verb == "close") {
      event = E{E::CloseRequested{}};
    } else if (verb == "clock") {
      int ms = 0;
      in >> ms;
      platform_->now = std::chrono::milliseconds(ms);
      context::current_context()->update_timers_and_animations();
    } else if (verb == "geometry") {
      std::string name;
      LogicalRect g;
      in >> name >> g.x >> g.y >> g.width >> g.height;
      ItemsTree::of(tree_).geometry(indices_.at(name)).set(g);
    } else if (verb == "focus") {
      std::string name;
      in >> name;
      window().set_focus_item(item_tree::ItemRc(tree_, indices_.at(name)), true, items::FocusReason::programmatic);
    } else {
      log_.push_back("unknown event");
    }
    if (!event) return;
    auto result = adapter_->window().dispatch_event_with_result(*event);
    if (!result)
      log_.push_back("= error " + result.error().to_string());
    else
      log_.push_back(*result ? "= ignored" : "= handled");
    if (verb == "resize") {
      const items::WindowItem* root = window().window_item();
      const item_rendering::PhysicalSize physical = adapter_->fake_renderer().resizes.back();
      log_.push_back(fmt::format("window item {}x{}, renderer {}x{}", root ? root->width.get().value : -1.0f,
                                 root ? root->height.get().value : -1.0f, physical.width, physical.height));
    }
    if (verb == "close") log_.push_back(window().is_shown() ? "still shown" : "hidden");
  }

  std::shared_ptr<TestPlatformState> platform_;
  std::shared_ptr<TestWindowAdapter> adapter_;
  item_tree::ItemTreeRc tree_;
  std::map<std::string, std::uint32_t> indices_;
  std::vector<std::string> log_;
};

TEST(WindowCases, EachScenarioRunsAsRecorded) {
  const fs::path root = fs::path(TARNO_TEST_CASES_DIR) / "window";
  int count = 0;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path().extension() != ".window") continue;
    ++count;
    SCOPED_TRACE(entry.path().string());
    const std::string script = read_file(entry.path());
    std::string actual;
    on_fresh_thread([&] { actual = Scenario(script).output(); });
    tarno_testing::expect_file(fs::path(entry.path()).replace_extension(".txt"), actual);
  }
  EXPECT_GT(count, 0) << "no cases found under " << root;
}

}  // namespace
}  // namespace i_tarno_core::testing
