// What the evaluator asks of the live instances: the instances of a repeated element and
// their layout answers, the row a repeated instance writes its model data to, the items and
// the window of an instance's tree, and the popups, timers and fonts some builtins reach.
//
// The evaluator knows instances only as `SubComponentInstance`s; the item trees, repeaters,
// windows and popups around them belong to the instance layer, which installs its answers
// once with `set_live_instances`. Until then (and in the evaluator's own tests, which may
// install fakes) every question has the answer of a design that is not shown yet: no
// repeated instances, no items, no window, and builtins that reach them do nothing.
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "compiler/expression_tree/builtin_function.h"
#include "compiler/llr/expression.h"
#include "core/item_tree/item_rc.h"
#include "core/items/enums.h"
#include "core/items/flickable/flickable.h"
#include "core/layout/layout_info.h"
#include "interpreter/instance.h"
#include "interpreter/value.h"

namespace i_tarno_core::window {
class WindowAdapter;
}

namespace tarno_interpreter::eval {

class EvalContext;

class LiveInstances {
 public:
  virtual ~LiveInstances() = default;

  // The current instances of `owner`'s repeated element `repeater`, by their root
  // sub-component instances in row order; none or one for a conditional. Registers the
  // running binding as a dependent of the element's instances, so that it is evaluated
  // again when rows come or go.
  virtual std::vector<std::shared_ptr<SubComponentInstance>> repeated_instances(SubComponentInstance& owner,
                                                                               std::size_t repeater) {
    (void)owner, (void)repeater;
    return {};
  }

  // A repeated instance's layout answers: for the orientation (and, in a grid row, for
  // one child of the row), at a cross width (vertical), and their flexbox forms.
  virtual i_tarno_core::layout::LayoutItemInfo layout_item_info(SubComponentInstance& instance,
                                                                i_tarno_core::items::Orientation orientation,
                                                                std::optional<std::size_t> child) {
    (void)instance, (void)orientation, (void)child;
    return {};
  }
  virtual i_tarno_core::layout::LayoutItemInfo layout_item_info_at_cross_width(SubComponentInstance& instance,
                                                                               float width) {
    (void)width;
    return layout_item_info(instance, i_tarno_core::items::Orientation::vertical, std::nullopt);
  }
  virtual i_tarno_core::layout::LayoutItemInfo flexbox_layout_item_info(SubComponentInstance& instance,
                                                                        i_tarno_core::items::Orientation orientation) {
    return layout_item_info(instance, orientation, std::nullopt);
  }
  virtual i_tarno_core::layout::LayoutItemInfo flexbox_layout_item_info_at_cross_width(SubComponentInstance& instance,
                                                                                       float width) {
    (void)width;
    return flexbox_layout_item_info(instance, i_tarno_core::items::Orientation::vertical);
  }

  // Writes `value` to `row` of the model of `owner`'s repeated element `repeater`; a
  // conditional, or a repeater without model, drops it.
  virtual void model_set_row_data(SubComponentInstance& owner, std::size_t repeater, std::size_t row, Value value) {
    (void)owner, (void)repeater, (void)row, (void)value;
  }

  // The live item an element reference names from `instance`; none while the instance has
  // no item tree or the element is not instantiated.
  virtual std::optional<i_tarno_core::item_tree::ItemRc> resolve_item(
      SubComponentInstance& instance, const i_tarno_compiler::llr::MemberReference& element) {
    (void)instance, (void)element;
    return std::nullopt;
  }

  // The window of the tree the context evaluates in (inside a global: of the document's
  // root instance), made when the tree has none yet; none without a tree or a platform.
  virtual std::shared_ptr<i_tarno_core::window::WindowAdapter> window_adapter(const EvalContext& context) {
    (void)context;
    return nullptr;
  }
  // The default font size of the nearest window item at or above the tree's root that sets
  // one, outwards through popups, else the platform's; none when neither is known.
  virtual std::optional<float> window_default_font_size(const EvalContext& context) {
    (void)context;
    return std::nullopt;
  }
  // The item's own layout information along `orientation` at the cross-axis `constraint`
  // (-1: none); none when its tree has no window.
  virtual std::optional<i_tarno_core::layout::LayoutInfo> implicit_layout_info(
      const i_tarno_core::item_tree::ItemRc& item, i_tarno_core::items::Orientation orientation, float constraint) {
    (void)item, (void)orientation, (void)constraint;
    return std::nullopt;
  }

  // The popup, menu, menu-bar and tray-icon builtins, handed over whole; void when there is
  // nothing to show them in.
  virtual Value popup_builtin(EvalContext& context, i_tarno_compiler::BuiltinFunctionKind kind,
                              std::span<const i_tarno_compiler::llr::Expression> arguments) {
    (void)context, (void)kind, (void)arguments;
    return Value();
  }
  // Restarts `owner`'s timer `timer`; an index past its timers does nothing.
  virtual void restart_timer(SubComponentInstance& owner, std::size_t timer) { (void)owner, (void)timer; }
  // Makes the font file at `path` available to the document's texts.
  virtual void register_font_by_path(const EvalContext& context, std::string_view path) {
    (void)context, (void)path;
  }
  // Scrolls the list view of `owner`'s repeater `repeater` so that `row` shows; false when
  // the element is a conditional.
  virtual bool listview_ensure_row_visible(SubComponentInstance& owner, std::size_t repeater, std::int32_t row,
                                           i_tarno_core::items::ScrollBehavior behavior,
                                           const i_tarno_core::item_tree::ItemRc& list_view) {
    (void)owner, (void)repeater, (void)row, (void)behavior, (void)list_view;
    return true;
  }
};

// The installed answers, or those of no live instances. The instance layer installs its
// own once; the evaluator's tests install fakes and put the earlier ones back.
LiveInstances& live_instances();
// Returns the answers installed before; null installs those of no live instances.
LiveInstances* set_live_instances(LiveInstances* instances);

}  // namespace tarno_interpreter::eval
