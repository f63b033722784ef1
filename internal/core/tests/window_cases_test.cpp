// Scenarios under cases/window/: a small item tree and a sequence of window events in each
// .window file, and what the items heard (with the window's answer to every event) in the
// .txt file beside it. TARNO_UPDATE_EXPECT=1 rewrites the expected files (read the diff
// before committing it).
//
// Items, one a line, children of one parent one after another:
//   item <name> <recorder|window|clip|transform|drag|drop> <parent> <x> <y> <width> <height> [options]
//     parent: - for the root, an item's name, or <repeater>[<row>] for the root of an instance
//   options: answer=accepted|ignored|grab  grab-until-release
//            filter=forward|only|intercept|track_exit|watch_grab  keys  capture  clips
//            delay-presses=<ms>  intercepts-moves
//            (clip items) visibility-clip  clipped  (transform items) scale=<f>
//            (drag items) allow=<letters of c m l>  text=<payload>
//   repeater <name> <parent> <instances>
//   popup <name> <parent> <x> <y> <width> <height> <focus|no-focus|menu> <click|outside|never>
//     a popup tree whose root WindowItem is <name>; its items name it as their parent
//   `renderer transforms`: the renderer draws children transforms.
// Events: press|release <x> <y> [left|right]  move <x> <y>  wheel <x> <y> <dx> <dy>  exit
//         key|repeat|keyup <text, with \t \e \u{hex}>  active <0|1>  scale <f>  resize <w> <h>
//         close  clock <ms>  focus <name>  geometry <name> <x> <y> <width> <height>  open <popup>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/utf8.h"
#include "core/items/clip.h"
#include "core/items/input_items/input_items.h"
#include "core/items/simple_items.h"
#include "core/items/window_item.h"
#include "core/testing/test_items_tree.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/window/window.h"
#include "helpers/testing/expected_file.h"
#include "test_recorder_item.h"

namespace i_tarno_core::testing {
namespace {

namespace fs = std::filesystem;

using tarno_testing::read_file;

// Event lines are split at white space, so a tab or a space in a key text has to be written as an
// escape. A backslash before any other character yields that character, so a doubled one gives a
// single backslash.
std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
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
      // Leaves i on the closing brace, which the loop's own increment then steps over.
      i = close;
    } else {
      out += next;
    }
  }
  return out;
}

// Uses the enumerator's value as an index without a range check, so it must be given a declared
// action.
std::string_view action_name(items::DragAction action) {
  return items::EnumTraits<items::DragAction>::variants[static_cast<std::size_t>(action)];
}

// One scenario: its tree, its window and the log its items write.
class Scenario {
 public:
  // Works in two phases. Lines that describe the scene take effect as they are read, while events
  // are collected and run once the window is shown, so an item line below an event still belongs
  // to the starting tree. A parent must be declared above its children, because names are looked
  // up at once.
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
      else if (line.rfind("repeater ", 0) == 0)
        add_repeater(line);
      else if (line.rfind("popup ", 0) == 0)
        add_popup(line);
      else if (line == "renderer transforms")
        adapter_->fake_renderer().transformations = true;
      else
        events.push_back(line);
    }
    // Waits until all lines are read, since an instance gets its items from lines that follow its
    // repeater's. The instances are attached before the trees are initialised.
    for (auto& [name, repeater] : repeaters_) ItemsTree::of(repeater.host).set_instances(repeater.node, repeater.instances);
    // Appended after the repeater instances and popups, so these are initialised before the
    // window's own tree.
    sub_trees_.push_back(tree_);
    for (const item_tree::ItemTreeRc& tree : sub_trees_) {
      // The adapter goes in before init_items(), and every tree needs it, including popups that
      // are not open yet.
      ItemsTree::of(tree).set_window_adapter(adapter_);
      ItemsTree::of(tree).init_items(tree);
    }
    window().set_component(tree_);
    // A failure becomes a line of the log, so it shows up as a difference from the expected file.
    if (!window().show()) log_.push_back("show failed");
    for (const std::string& event : events) run(event);
  }
  // Closes popups and hides the window while the members still exist. Handlers and popup callbacks
  // write to log_ through this, so it has to outlive them; what they add here comes after output()
  // has been read.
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

  // An item of some tree of the scenario: the window's, an instance's or a popup's.
  struct Placed {
    item_tree::ItemTreeRc tree;
    // An index counts only within its own tree, so it has to travel with the tree it belongs to.
    std::uint32_t index = 0;
  };
  struct Repeater {
    item_tree::ItemTreeRc host;
    // The index of the repeater's node in the host tree. The instances attach there, in the order
    // of their rows.
    std::uint32_t node = 0;
    std::vector<item_tree::ItemTreeRc> instances;
  };
  struct Popup {
    // The item the popup belongs to. It decides the tree that the popup's own tree is made under
    // and is named again as the parent when the popup opens.
    Placed parent;
    LogicalPosition at;
    window::PopupKind kind = window::PopupKind::focus;
    window::PopupClosePolicy policy = window::PopupClosePolicy::close_on_click;
  };

  // "-", an item's name, or "<repeater>[<row>]": the tree to add to and the parent index.
  Placed parent_of(const std::string& parent) {
    // The root has no parent. Index 0 is passed for it, the place the root itself takes in the
    // still empty tree.
    if (parent == "-") return {tree_, 0};
    if (const std::size_t open = parent.find('['); open != std::string::npos) {
      Repeater& repeater = repeaters_.at(parent.substr(0, open));
      // For "list[2]" the text passed on is "2]", and stoul stops at the bracket, giving row 2.
      // Index 0 is the place of the instance's root. A row beyond the declared count throws.
      return {repeater.instances.at(std::stoul(parent.substr(open + 1))), 0};
    }
    // Throws for a name that has not been declared yet, which ends the scenario instead of
    // attaching the item somewhere else.
    return items_.at(parent);
  }

  void add_repeater(const std::string& line) {
    std::istringstream in(line);
    std::string word, name, parent;
    std::size_t count = 0;
    in >> word >> name >> parent >> count;
    const Placed at = parent_of(parent);
    // The node has to exist in the host first, because each instance is made with its index.
    Repeater repeater{at.tree, ItemsTree::of(at.tree).add_dynamic(at.index), {}};
    for (std::size_t row = 0; row < count; ++row) {
      // The handle is kept twice: in the repeater, for lookup by row and for attaching, and in
      // sub_trees_, so that the instance gets its adapter and is initialised.
      repeater.instances.push_back(ItemsTree::make_sub_tree(at.tree, repeater.node, row));
      sub_trees_.push_back(repeater.instances.back());
    }
    repeaters_[name] = std::move(repeater);
  }

  void add_popup(const std::string& line) {
    std::istringstream in(line);
    std::string word, name, parent, kind, policy;
    Popup popup;
    LogicalSize size;
    in >> word >> name >> parent >> popup.at.x >> popup.at.y >> size.width >> size.height >> kind >> policy;
    // Looks the name up directly, so unlike an item's parent it cannot be "-" or a repeater's row.
    popup.parent = items_.at(parent);
    // Any word but "menu" and "no-focus" means a popup that takes focus, and below any word but
    // "outside" and "never" means closing on a click.
    popup.kind = kind == "menu" ? window::PopupKind::menu
                 : kind == "no-focus" ? window::PopupKind::no_focus
                                      : window::PopupKind::focus;
    popup.policy = policy == "outside" ? window::PopupClosePolicy::close_on_click_outside
                   : policy == "never" ? window::PopupClosePolicy::no_auto_close
                                       : window::PopupClosePolicy::close_on_click;
    item_tree::ItemTreeRc tree = ItemsTree::make_sub_tree(popup.parent.tree, popup.parent.index);
    ItemsTree& items = ItemsTree::of(tree);
    // The root sits at 0,0 of its own tree. The position from the script is kept in popup.at and
    // handed to the window when the popup opens.
    items.add<items::WindowItem>(0, {0, 0, size.width, size.height});
    // The window item has width and height properties of its own besides the geometry passed to
    // add(), so the size is set in both places.
    items.item<items::WindowItem>(0).width.set(LogicalLength{size.width});
    items.item<items::WindowItem>(0).height.set(LogicalLength{size.height});
    // Registers the root under the popup's name, which is how later item lines can name the popup
    // as their parent.
    items_[name] = {tree, 0};
    popups_[name] = popup;
    sub_trees_.push_back(tree);
  }

  void add_item(const std::string& line) {
    std::istringstream in(line);
    std::string word, name, kind, parent;
    LogicalRect g;
    in >> word >> name >> kind >> parent >> g.x >> g.y >> g.width >> g.height;
    const Placed at = parent_of(parent);
    ItemsTree& items = ItemsTree::of(at.tree);
    const std::uint32_t parent_index = at.index;
    std::uint32_t index = 0;
    if (kind == "drag") {
      index = items.add<items::DragArea>(parent_index, g);
      items::DragArea& area = items.item<items::DragArea>(index);
      area.enabled.set(true);
      // Runs long after this function has returned, so it copies the name and reaches the log
      // through this.
      area.drag_finished.set_handler([this, name](items::DragAction action) {
        log_.push_back(fmt::format("{} drag finished {}", name, action_name(action)));
      });
    } else if (kind == "drop") {
      index = items.add<items::DropArea>(parent_index, g);
      items::DropArea& area = items.item<items::DropArea>(index);
      area.enabled.set(true);
      // Returning the proposed action accepts whatever the drag offers. The log line shows which
      // action that was.
      area.can_drop.set_handler([this, name](input::DropEvent event) {
        log_.push_back(fmt::format("{} can drop {},{} {}", name, event.position.x, event.position.y,
                                   action_name(event.proposed_action)));
        return event.proposed_action;
      });
      area.dropped.set_handler([this, name](input::DropEvent event) {
        // The pointer is null when the data holds no plain text, and the log then shows an empty
        // pair of quotes.
        const string::SharedString* text = event.data.plain_text();
        log_.push_back(fmt::format("{} dropped \"{}\" {}", name, text ? text->as_str() : "",
                                   action_name(event.proposed_action)));
        return event.proposed_action;
      });
    } else if (kind == "window") {
      index = items.add<items::WindowItem>(parent_index, g);
    } else if (kind == "clip") {
      index = items.add<items::Clip>(parent_index, g);
    } else if (kind == "transform") {
      index = items.add<items::Transform>(parent_index, g);
      // A neutral scale on both axes, which a scale= option can replace below.
      items.item<items::Transform>(index).transform_scale_x.set(1);
      items.item<items::Transform>(index).transform_scale_y.set(1);
    } else {
      // Every kind not named above becomes a Recorder, so a misspelt kind is not reported.
      index = items.add<Recorder>(parent_index, g);
      Recorder& r = items.item<Recorder>(index);
      r.name = name;
      // The recorders write straight into this scenario's log, so their lines mix in true order
      // with the handlers' lines and the window's answers.
      r.log = &log_;
    }
    // A name used twice points to the later item, while the earlier one stays in its tree.
    items_[name] = {at.tree, index};
    std::string option;
    while (in >> option) apply_option(items, index, kind, option);
  }

  // Drag, drop, clip and transform items return early, each with its own set of options or none,
  // before the recorder options below are reached. An option that matches nothing is ignored
  // without a message.
  void apply_option(ItemsTree& items, std::uint32_t index, const std::string& kind, const std::string& option) {
    if (kind == "drag") {
      items::DragArea& area = items.item<items::DragArea>(index);
      if (option.rfind("allow=", 0) == 0) {
        // The search starts at 6, the length of "allow=", so the letters of the word itself do not
        // count: otherwise its l would always allow links. "allow=cm" allows copy and move and
        // sets link to false.
        area.allow_copy.set(option.find('c', 6) != std::string::npos);
        area.allow_move.set(option.find('m', 6) != std::string::npos);
        area.allow_link.set(option.find('l', 6) != std::string::npos);
      }
      // The payload begins after the five characters of "text=". Options are split at white space,
      // so it cannot contain a space.
      if (option.rfind("text=", 0) == 0) area.data.set(input::DataTransfer::from_plain_text(string::SharedString(option.substr(5))));
      return;
    }
    if (kind == "drop") return;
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
    // Maps the whole option, not only the part after the equals sign. An option found in neither
    // map leaves the recorder's answer and filter as they were.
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
    // 14 is the length of "delay-presses=", and the rest is read as a number of milliseconds.
    if (option.rfind("delay-presses=", 0) == 0) r.delay_presses_ms = std::stoull(option.substr(14));
  }

  // Logs the line first, so that whatever the items write while it runs appears below it. Most
  // verbs build an event for the common dispatch at the end; clock, geometry, focus and open act
  // on the scene directly and leave the event empty.
  void run(const std::string& line) {
    log_.push_back("> " + line);
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    using E = window::WindowEvent;
    // Reads the next word, so it may be called only after the coordinates. With no word left b
    // stays empty, which means the left button, as does any word but "right".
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
      // The time is absolute: "clock 500" sets it to 500 ms however late it was before.
      platform_->now = std::chrono::milliseconds(ms);
      // Moving the clock does not run anything by itself. This call gives timers and animations
      // the new time.
      context::current_context()->update_timers_and_animations();
    } else if (verb == "geometry") {
      std::string name;
      LogicalRect g;
      in >> name >> g.x >> g.y >> g.width >> g.height;
      const Placed& item = items_.at(name);
      // Changes the geometry after the window is shown, so a script can move an item away from
      // under a resting pointer.
      ItemsTree::of(item.tree).geometry(item.index).set(g);
    } else if (verb == "focus") {
      std::string name;
      in >> name;
      const Placed& item = items_.at(name);
      window().set_focus_item(item_tree::ItemRc(item.tree, item.index), true, items::FocusReason::programmatic);
    } else if (verb == "open") {
      std::string name;
      in >> name;
      const Popup& popup = popups_.at(name);
      // The position is copied into the callback because the request can outlive this call. The
      // last callback logs each opening and closing under the popup's name.
      const std::uint32_t id = window().show_popup(window::PopupRequest{
          items_.at(name).tree, [at = popup.at] { return at; }, popup.policy,
          item_tree::ItemRc(popup.parent.tree, popup.parent.index), popup.kind, [this, name](bool open) {
            log_.push_back(name + (open ? " open" : " closed"));
          }});
      log_.push_back(fmt::format("= popup {}", id));
    } else {
      log_.push_back("unknown event");
    }
    // Verbs that acted directly end here without an answer line, because there was no event for
    // the window to answer.
    if (!event) return;
    // Three outcomes: an error, or a flag that is true when the event was ignored and false when
    // it was handled. The items have already logged by now, so the answer closes the block of
    // lines for this event.
    auto result = adapter_->window().dispatch_event_with_result(*event);
    if (!result)
      log_.push_back("= error " + result.error().to_string());
    else
      log_.push_back(*result ? "= ignored" : "= handled");
    if (verb == "resize") {
      // Puts the logical size of the window item beside the physical size last passed to the
      // renderer, which shows the effect of the scale factor. -1 stands for a window without a
      // window item.
      const items::WindowItem* root = window().window_item();
      const item_rendering::PhysicalSize physical = adapter_->fake_renderer().resizes.back();
      log_.push_back(fmt::format("window item {}x{}, renderer {}x{}", root ? root->width.get().value : -1.0f,
                                 root ? root->height.get().value : -1.0f, physical.width, physical.height));
    }
    // The answer to the event does not tell whether the window closed, so its state is logged as
    // well.
    if (verb == "close") log_.push_back(window().is_shown() ? "still shown" : "hidden");
  }

  std::shared_ptr<TestPlatformState> platform_;
  std::shared_ptr<TestWindowAdapter> adapter_;
  item_tree::ItemTreeRc tree_;
  std::map<std::string, Placed> items_;
  std::map<std::string, Repeater> repeaters_;
  std::map<std::string, Popup> popups_;
  // The window's tree last.
  std::vector<item_tree::ItemTreeRc> sub_trees_;
  std::vector<std::string> log_;
};

TEST(WindowCases, EachScenarioRunsAsRecorded) {
  const fs::path root = fs::path(TARNO_TEST_CASES_DIR) / "window";
  int count = 0;
  // The order of the files is unspecified. Each scenario builds its own platform, window and
  // trees, so it does not matter.
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.path().extension() != ".window") continue;
    ++count;
    SCOPED_TRACE(entry.path().string());
    const std::string script = read_file(entry.path());
    std::string actual;
    // The scenario is created and destroyed on its own thread, and only the text leaves it. The
    // text is taken before the destructor closes popups, so lines from the clean-up do not reach
    // the expected file.
    on_fresh_thread([&] { actual = Scenario(script).output(); });
    // replace_extension() changes the path in place, hence the copy. For a.window the expected
    // file is a.txt in the same directory.
    tarno_testing::expect_file(fs::path(entry.path()).replace_extension(".txt"), actual);
  }
  // With a wrong or empty directory the loop would check nothing and the test would pass.
  EXPECT_GT(count, 0) << "no cases found under " << root;
}

}  // namespace
}  // namespace i_tarno_core::testing
