// A panel of the editing UI alone in a window of the test platform, whose text
// is measured on a fixed grid (10 by 20 pixels a character): a small
// harness source that places it and re-exports `Api`, the texts and buttons it
// shows (found the way assistive technology finds them), and the pointer and
// keys of its window.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/context/tarno_context.h"
#include "core/item_tree/item_rc.h"
#include "core/menus/menu.h"
#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"
#include "core/tests/test_text_metrics.h"
#include "core/window/popup.h"
#include "core/window/window.h"
#include "core/window/window_event.h"
#include "lsp/preview/ui/api.h"
#include "lsp/preview/ui/tests/pointer.h"
#include "lsp/preview/ui/ui_sources.h"

namespace tarno_lsp::preview::ui::testing {

// One accessible item on screen: its role ("text", "button", ...), its label and
// its rectangle in the window.
struct Shown {
  i_tarno_core::items::AccessibleRole role;
  std::string label;
  i_tarno_core::LogicalRect rect;
  bool enabled = true;
  std::optional<i_tarno_core::item_tree::ItemRc> item;
};

inline std::optional<std::string> accessible_text(const i_tarno_core::item_tree::ItemRc& item,
                                                  i_tarno_core::items::AccessibleTextProperty property) {
  i_tarno_core::string::SharedString text;
  const auto& tree = item.item_tree();
  if (!tree.vtable()->accessible_string_property(tree.borrow(), item.index(), property, text)) return std::nullopt;
  return std::string(text.as_str());
}

// Every item with a role below `root`, in tree order; rectangles in the root's
// coordinates moved by `offset`.
inline std::vector<Shown> shown_items_of(const i_tarno_core::item_tree::ItemTreeRc& root,
                                         i_tarno_core::LogicalPosition offset = {}) {
  using i_tarno_core::item_tree::ItemRc;
  using i_tarno_core::items::AccessibleRole;
  using i_tarno_core::items::AccessibleTextProperty;
  std::vector<Shown> out;
  std::vector<ItemRc> stack{ItemRc(root, 0)};
  while (!stack.empty()) {
    ItemRc item = stack.back();
    stack.pop_back();
    if (auto sibling = item.next_sibling()) stack.push_back(*sibling);
    if (auto child = item.first_child()) stack.push_back(*child);
    const auto& tree = item.item_tree();
    AccessibleRole role = tree.vtable()->accessible_role(tree.borrow(), item.index());
    if (role == AccessibleRole::none) continue;
    std::optional<std::string> label = accessible_text(item, AccessibleTextProperty::label);
    if (!label) label = std::string();
    auto origin = item.map_to_window({0, 0});
    auto geometry = item.geometry();
    std::optional<std::string> enabled = accessible_text(item, AccessibleTextProperty::enabled);
    out.push_back({role, *label, {origin.x + offset.x, origin.y + offset.y, geometry.width, geometry.height},
                   !enabled || *enabled != "false", item});
  }
  return out;
}

// Every item with a role in the window, in tree order, popups excluded.
inline std::vector<Shown> shown_items(const tarno_interpreter::ComponentInstance& instance) {
  return shown_items_of(instance.item_tree());
}

inline std::vector<std::string> shown_texts(const tarno_interpreter::ComponentInstance& instance) {
  std::vector<std::string> out;
  for (const Shown& item : shown_items(instance))
    if (item.role == i_tarno_core::items::AccessibleRole::text && !item.label.empty()) out.push_back(item.label);
  return out;
}

// Measures text on the grid and keeps the last popup menu it was asked to
// show natively, when it shows them.
class HarnessWindowAdapter : public i_tarno_core::testing::MonospaceWindowAdapter {
 public:
  static std::shared_ptr<HarnessWindowAdapter> make() {
    std::shared_ptr<HarnessWindowAdapter> adapter(new HarnessWindowAdapter);
    adapter->attach_window(adapter);
    return adapter;
  }
  bool show_native_popup_menu(i_tarno_core::MenuRc menu, i_tarno_core::LogicalPosition position) override {
    if (native_popup_menus) last_popup_menu = menu;
    return MonospaceWindowAdapter::show_native_popup_menu(std::move(menu), position);
  }
  i_tarno_core::MenuRc last_popup_menu;
};

// Each character pressed and released in turn.
inline void type_in(HarnessWindowAdapter& adapter, std::string_view text) {
  using i_tarno_core::window::WindowEvent;
  for (char c : text) {
    std::string key(1, c);
    adapter.window().dispatch_event({WindowEvent::KeyPressed{key}});
    adapter.window().dispatch_event({WindowEvent::KeyReleased{key}});
  }
}

// The first item of `role` labelled `label` in the window.
inline std::optional<Shown> find_shown(const tarno_interpreter::ComponentInstance& instance,
                                       i_tarno_core::items::AccessibleRole role, std::string_view label) {
  for (Shown& item : shown_items(instance))
    if (item.role == role && item.label == label) return item;
  return std::nullopt;
}

// Presses the button labelled `label` the way assistive technology does, by
// its default action; false when there is none.
inline bool press_shown(const tarno_interpreter::ComponentInstance& instance, std::string_view label) {
  auto button = find_shown(instance, i_tarno_core::items::AccessibleRole::button, label);
  if (!button) return false;
  const auto& tree = button->item->item_tree();
  tree.vtable()->accessibility_action(tree.borrow(), button->item->index(), {});
  return true;
}

class Harness {
 public:
  // `source` imports what it shows from the editing UI's files, exports `Api`
  // and its one component.
  Harness(const std::string& source, float width, float height) {
    state_ = i_tarno_core::testing::TestPlatform::install();
    adapter_ = HarnessWindowAdapter::make();
    tarno_interpreter::BuildResult result =
        tarno_interpreter::build_from_source(source, ui_path("harness.tarno"), ui_configuration());
    for (const auto& diagnostic : result.diagnostics)
      if (diagnostic.level == i_tarno_compiler::DiagnosticLevel::Error) ADD_FAILURE() << diagnostic.to_string();
    if (result.components.size() != 1) {
      ADD_FAILURE() << "the harness does not build";
      std::abort();
    }
    instance_ = result.components.begin()->second.create(adapter_);
    (void)instance_->window_adapter();
    dispatch(i_tarno_core::window::WindowEvent::Resized{{width, height}});
    advance();
  }

  Api api() const { return Api(*instance_); }
  const tarno_interpreter::ComponentInstance& instance() const { return *instance_; }
  std::shared_ptr<HarnessWindowAdapter>& adapter() { return adapter_; }

  tarno_interpreter::Value get(std::string_view name) const {
    auto value = instance_->get_property(name);
    if (!value) ADD_FAILURE() << "no property " << name;
    return value ? *value : tarno_interpreter::Value();
  }
  std::string text(std::string_view name) const {
    auto value = get(name);
    const auto* text = value.get_if<i_tarno_core::string::SharedString>();
    return text != nullptr ? std::string(text->as_str()) : std::string("<not a string>");
  }
  double number(std::string_view name) const { return get(name).number_or(-12345); }
  void call(std::string_view name, std::vector<tarno_interpreter::Value> arguments = {}) const {
    auto result = instance_->invoke(name, arguments);
    if (!result) ADD_FAILURE() << "cannot call " << name;
    advance();
  }

  void advance(int milliseconds = 0) const {
    state_->now += std::chrono::milliseconds(milliseconds);
    i_tarno_core::context::current_context()->update_timers_and_animations();
    adapter_->inner().ensure_tree_instantiated();
  }
  void dispatch(decltype(i_tarno_core::window::WindowEvent::kind) kind) const {
    adapter_->window().dispatch_event({std::move(kind)});
  }
  Pointer<const Harness>& pointer() const { return pointer_; }
  void click(i_tarno_core::LogicalPosition at) const { pointer_.click(at); }
  void double_click(i_tarno_core::LogicalPosition at) const {
    click(at);
    click(at);
  }
  // Each character pressed and released in turn.
  void type(std::string_view text) const {
    type_in(*adapter_, text);
    advance();
  }

  std::vector<std::string> texts() const { return shown_texts(*instance_); }
  // The items of the popups open in the window, in window coordinates.
  std::vector<Shown> popup_items() const {
    std::vector<Shown> out;
    for (const auto& popup : adapter_->window().inner().active_popups()) {
      const auto* at = std::get_if<i_tarno_core::LogicalPosition>(&popup->location);
      std::vector<Shown> items = shown_items_of(popup->component, at != nullptr ? *at : i_tarno_core::LogicalPosition{});
      out.insert(out.end(), items.begin(), items.end());
    }
    return out;
  }
  std::size_t popup_count() const { return adapter_->window().inner().active_popups().size(); }
  bool shows(std::string_view text) const {
    for (const std::string& shown : texts())
      if (shown == text) return true;
    return false;
  }
  // The first item of `role` labelled `label`.
  std::optional<Shown> find(i_tarno_core::items::AccessibleRole role, std::string_view label) const {
    return find_shown(*instance_, role, label);
  }
  std::optional<Shown> find_role(i_tarno_core::items::AccessibleRole role) const {
    for (Shown& item : shown_items(*instance_))
      if (item.role == role) return item;
    return std::nullopt;
  }
  // Presses the button labelled `label` by its default action; false when
  // there is none.
  bool press(std::string_view label) const {
    if (!press_shown(*instance_, label)) return false;
    advance();
    return true;
  }
  static i_tarno_core::LogicalPosition centre(const i_tarno_core::LogicalRect& rect) {
    return {rect.x + rect.width / 2, rect.y + rect.height / 2};
  }

 private:
  std::shared_ptr<i_tarno_core::testing::TestPlatformState> state_;
  std::shared_ptr<HarnessWindowAdapter> adapter_;
  std::optional<tarno_interpreter::ComponentInstance> instance_;
  mutable Pointer<const Harness> pointer_{*this};
};

// A component alone in a window of the test platform, whose clock the test
// moves; the window's size is the test's to dispatch.
struct PlatformWindow {
  std::shared_ptr<i_tarno_core::testing::TestPlatformState> state = i_tarno_core::testing::TestPlatform::install();
  std::shared_ptr<i_tarno_core::testing::TestWindowAdapter> adapter = i_tarno_core::testing::TestWindowAdapter::make();
  tarno_interpreter::ComponentInstance instance;

  Pointer<PlatformWindow> pointer{*this};

  explicit PlatformWindow(const tarno_interpreter::ComponentDefinition& definition)
      : instance(definition.create(adapter)) {}

  void advance(int milliseconds = 0) {
    state->now += std::chrono::milliseconds(milliseconds);
    i_tarno_core::context::current_context()->update_timers_and_animations();
    adapter->inner().ensure_tree_instantiated();
  }
  void dispatch(decltype(i_tarno_core::window::WindowEvent::kind) kind) {
    adapter->window().dispatch_event({std::move(kind)});
  }
  // One key pressed and released.
  void key(const std::string& key) {
    dispatch(i_tarno_core::window::WindowEvent::KeyPressed{key});
    dispatch(i_tarno_core::window::WindowEvent::KeyReleased{key});
    advance();
  }
};

// The engine's colour conversions as the editors of colours and brushes need
// them: "#rgb", "#rgba", "#rrggbb" and "#rrggbbaa" are colours, nothing else is.
inline std::optional<Color> parse_hex(const std::string& text) {
  if (text.size() < 2 || text[0] != '#') return std::nullopt;
  std::string digits = text.substr(1);
  if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
  if (digits.size() == 3 || digits.size() == 4) {
    std::string longer;
    for (char c : digits) longer += std::string(2, c);
    digits = longer;
  }
  if (digits.size() == 6) digits += "ff";
  if (digits.size() != 8) return std::nullopt;
  auto byte = [&](int i) { return static_cast<std::uint8_t>(std::stoi(digits.substr(i * 2, 2), nullptr, 16)); };
  return Color{byte(0), byte(1), byte(2), byte(3)};
}

inline void answer_colors(const Api& api) {
  api.on_string_is_color([](std::string text) { return parse_hex(text).has_value(); });
  api.on_string_to_color([](std::string text) { return parse_hex(text).value_or(Color{}); });
  api.on_color_to_data([](Color c) {
    char hex[7];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x", c.red, c.green, c.blue);
    char alpha[3] = "";
    if (c.alpha < 255) std::snprintf(alpha, sizeof alpha, "%02x", c.alpha);
    std::string text = "#" + std::string(hex) + alpha;
    using tarno_interpreter::Value;
    return tarno_interpreter::Struct{{"hex", Value::string(hex)},        {"text", Value::string(text)},
                                     {"short-hex", Value::string(text)}, {"alpha", Value::number(c.alpha)},
                                     {"blue", Value::number(c.blue)},    {"green", Value::number(c.green)},
                                     {"red", Value::number(c.red)}};
  });
}

// Only the test targets that carry the case files know where they lie.
#ifdef TARNO_PREVIEW_UI_CASES
inline std::string read_case(const std::string& name) {
  std::ifstream in(std::string(TARNO_PREVIEW_UI_CASES) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The component `name` of the case file `file`, built beside the editing UI's
// sources so that its imports are theirs; an error or a warning fails the test.
// Built once for the whole program.
inline const tarno_interpreter::ComponentDefinition& case_definition(const std::string& file, const std::string& name) {
  static auto* definitions = new std::map<std::string, tarno_interpreter::ComponentDefinition>();
  if (auto found = definitions->find(file + "/" + name); found != definitions->end()) return found->second;
  auto result = tarno_interpreter::build_from_source(read_case(file), ui_path(file), ui_configuration());
  std::string words;
  for (const auto& diagnostic : result.diagnostics)
    if (diagnostic.level == i_tarno_compiler::DiagnosticLevel::Error ||
        diagnostic.level == i_tarno_compiler::DiagnosticLevel::Warning)
      words += diagnostic.to_string() + "\n";
  if (result.has_errors() || !words.empty() || !result.components.contains(name)) {
    ADD_FAILURE() << words << "no component " << name << " in " << file;
    std::abort();
  }
  return definitions->emplace(file + "/" + name, result.components.at(name)).first->second;
}
#endif

}  // namespace tarno_lsp::preview::ui::testing
