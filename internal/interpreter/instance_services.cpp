// The live instances' answers to the evaluator: the rows of repeated elements and their
// layout data, writes into a repeater's model, the window of a tree, the items' own
// layout information and timer restarts. Installed once, by the first instance built.
#include <cmath>
#include <cstdint>
#include <optional>
#include <variant>

#include "common/internal_error.h"
#include "core/debug_log.h"
#include "core/items/item_vtable.h"
#include "core/items/window_item.h"
#include "core/model/repeater/list_view_scroll.h"
#include "core/textlayout/sharedrichtext/font_context.h"
#include "core/window/window.h"
#include "core/window/window_adapter.h"
#include "interpreter/bindings.h"
#include "interpreter/eval.h"
#include "interpreter/eval_layout.h"
#include "interpreter/instance_tree.h"
#include "interpreter/live_instances.h"
#include "interpreter/popup.h"

namespace tarno_interpreter {

namespace llr = i_tarno_compiler::llr;
namespace layout = i_tarno_core::layout;
using i_tarno_core::items::Orientation;

namespace {

// Picks which of the owner's two kinds of slot to ask: with model data it is `repeater()`, without
// it `conditional()`. The index goes through `at()`, which throws when it is out of range, so
// callers compare it with the size of `repeated` first.
bool is_repeater(const SubComponentInstance& owner, std::size_t repeater) {
  return lowered(owner).repeated.at(repeater).data_prop.has_value();
}

// The step from a tree handle to the sub-component the evaluator works with. A null answer means
// there is no interpreted instance behind the handle; callers leave such a row out or answer with
// a default.
std::shared_ptr<SubComponentInstance> root_of(const i_tarno_core::item_tree::ItemTreeRc& tree) {
  Instance* instance = Instance::downcast(tree);
  return instance == nullptr ? nullptr : instance->root_sub_component;
}

// Holds no state of its own: each answer is worked out from the instance or context passed in.
// Instances arrive as plain references, so the private helpers first recover a shared handle
// through `shared()` before they evaluate anything.
class InstanceServices final : public eval::LiveInstances {
 public:
  std::vector<std::shared_ptr<SubComponentInstance>> repeated_instances(SubComponentInstance& owner,
                                                                       std::size_t repeater) override {
    std::vector<std::shared_ptr<SubComponentInstance>> rows;
    // The order matters: the unit is checked before `lowered()` is asked, and the index before
    // `is_repeater()`, whose `at()` would throw. An unknown element is answered as one without
    // rows.
    if (!owner.compilation_unit || repeater >= lowered(owner).repeated.size()) return rows;
    if (!is_repeater(owner, repeater)) {
      // The range is read and thrown away on purpose: the read makes the asking binding run again
      // when the branch appears or disappears, even if there is no instance to return now.
      i_tarno_core::model::ConditionalInner& conditional = owner.conditional(repeater);
      (void)conditional.range();
      if (std::shared_ptr<SubComponentInstance> root = root_of(conditional.instance())) rows.push_back(std::move(root));
      return rows;
    }
    i_tarno_core::model::Repeater<Value>& element = owner.repeater(repeater);
    const i_tarno_core::item_tree::SubtreeRange range = element.range();
    rows.reserve(range.end - range.start);
    // Rows are numbered as in the model, so the loop starts at `range.start` and not at 0. With a
    // range of 40 to 52 it asks for rows 40 to 51. A row without a live instance is skipped, so a
    // position in the result is not a reliable row number.
    for (std::size_t row = range.start; row < range.end; ++row) {
      i_tarno_core::item_tree::ItemTreeWeak found;
      element.instance_at(row, found);
      if (std::shared_ptr<SubComponentInstance> root = root_of(found.upgrade())) rows.push_back(std::move(root));
    }
    return rows;
  }

  layout::LayoutItemInfo layout_item_info(SubComponentInstance& instance, Orientation orientation,
                                          std::optional<std::size_t> child) override {
    const llr::SubComponent& declared = lowered(instance);
    // A child index counts only for a repeated grid row that declares templates for its cells. In
    // every other case the index is ignored and the instance answers for itself as a whole.
    if (child && declared.row_child_templates && declared.is_repeated_row)
      return row_child_layout_item_info(instance, declared, orientation, *child);
    layout::LayoutItemInfo info;
    info.constraint = eval_layout::layout_info_or_default(
        evaluate(orientation == Orientation::horizontal ? declared.layout_info_h : declared.layout_info_v, instance));
    place_in_order(instance, orientation, info);
    return info;
  }

  layout::LayoutItemInfo layout_item_info_at_cross_width(SubComponentInstance& instance, float width) override {
    const llr::SubComponent& declared = lowered(instance);
    // An instance with its own flexbox answer is not measured at the width here; it gives its
    // plain vertical answer, and the width is applied in `flexbox_layout_item_info_at_cross_width`
    // instead. The same plain answer serves an instance that declares no expression for a given
    // width.
    if (!declared.layout_info_at_cross_width || declared.flexbox_layout_item_info)
      return layout_item_info(instance, Orientation::vertical, std::nullopt);
    layout::LayoutItemInfo info;
    info.constraint =
        eval_layout::layout_info_or_default(evaluate_with_width(*declared.layout_info_at_cross_width, instance, width));
    place_in_order(instance, Orientation::vertical, info);
    return info;
  }

  layout::LayoutItemInfo flexbox_layout_item_info(SubComponentInstance& instance, Orientation orientation) override {
    const llr::SubComponent& declared = lowered(instance);
    if (!declared.flexbox_layout_item_info) return layout_item_info(instance, orientation, std::nullopt);
    // The ordinary answer is the starting point. Its constraint stays unless the vertical override
    // below replaces it, and its alignment and order stay only when the flexbox expression does
    // not give a structure.
    const layout::LayoutItemInfo own = layout_item_info(instance, orientation, std::nullopt);
    layout::LayoutItemInfo info = own;
    const Value item = evaluate(*declared.flexbox_layout_item_info, instance);
    if (const Struct* fields = item.get_if<Struct>()) {
      // The flexbox answer carries its own alignment and order, both 0 when absent.
      info.cross_axis_self_alignment = layout::CrossAxisAlignment::auto_;
      info.layout_order = 0;
      // Alignment and order sit one level down, in the `props` record. If the record or one of its
      // fields is missing, the values reset just above remain, not those of the ordinary answer.
      if (const Value* props = fields->get_field("props"); props != nullptr) {
        if (const Struct* record = props->get_if<Struct>()) {
          if (const Value* alignment = record->get_field("cross-axis-self-alignment"))
            info.cross_axis_self_alignment = eval_layout::to_cross_axis_alignment(*alignment);
          info.layout_order = order_of(record->get_field("layout-order"));
        }
      }
    }
    // Comes after the record is read because it touches nothing but the constraint. A horizontal
    // request keeps the constraint of the ordinary answer.
    if (orientation == Orientation::vertical && declared.flexbox_layout_item_info_v)
      info.constraint = eval_layout::layout_info_or_default(evaluate(*declared.flexbox_layout_item_info_v, instance));
    return info;
  }

  layout::LayoutItemInfo flexbox_layout_item_info_at_cross_width(SubComponentInstance& instance,
                                                                 float width) override {
    // Built in two steps so that the later one wins: alignment, order and a vertical constraint
    // come from the flexbox answer, then the constraint measured at `width` replaces the one
    // already there.
    layout::LayoutItemInfo info = flexbox_layout_item_info(instance, Orientation::vertical);
    const llr::SubComponent& declared = lowered(instance);
    if (declared.layout_info_at_cross_width)
      info.constraint = eval_layout::layout_info_or_default(
          evaluate_with_width(*declared.layout_info_at_cross_width, instance, width));
    return info;
  }

  void model_set_row_data(SubComponentInstance& owner, std::size_t repeater, std::size_t row, Value value) override {
    // A conditional has no model, so a write addressed to one is ignored in the same way as a
    // write to an unknown element.
    if (!owner.compilation_unit || repeater >= lowered(owner).repeated.size() || !is_repeater(owner, repeater)) return;
    const ModelValue model = owner.repeater(repeater).model();
    // Rows past the model's end are dropped, never handed to a model that may not check.
    if (model.is_empty() || row >= model.row_count()) return;
    model.set_row_data(row, std::move(value));
  }

  std::optional<i_tarno_core::item_tree::ItemRc> resolve_item(SubComponentInstance& instance,
                                                              const llr::MemberReference& element) override {
    // Only a relative reference that ends in a native item can name an item. Any other reference,
    // for instance one that ends in a property, gives no result and no error.
    const auto* relative = std::get_if<llr::MemberReference::Relative>(&element.value);
    if (relative == nullptr) return std::nullopt;
    const auto* native = std::get_if<llr::LocalMemberIndex::Native>(&relative->local_reference.reference.value);
    std::shared_ptr<SubComponentInstance> start = shared(instance);
    if (native == nullptr || !start) return std::nullopt;
    // The reference is followed from the asking instance: outwards by `parent_level`, and along
    // the sub-component path. The item index is then relative to the sub-component reached, not to
    // the one that asked.
    std::shared_ptr<SubComponentInstance> target =
        eval::try_walk_to(start, relative->parent_level, relative->local_reference.sub_component_path);
    if (!target) return std::nullopt;
    return item_rc_of(*target, native->item_index.value);
  }

  std::shared_ptr<i_tarno_core::window::WindowAdapter> window_adapter(const eval::EvalContext& context) override {
    // An expression evaluated without a current instance has only the globals to go by, so the
    // window is then that of the root instance they point to. If the adapter cannot be had on that
    // path the answer is null, and the error is not reported here.
    if (context.current_instance) return window_adapter_of(*context.current_instance);
    std::shared_ptr<GlobalStorage> storage = context.globals.lock();
    if (!storage) return nullptr;
    Instance* root = Instance::downcast(storage->root_instance.upgrade());
    if (root == nullptr) return nullptr;
    auto adapter = root->try_window_adapter();
    return adapter ? *adapter : nullptr;
  }

  std::optional<float> window_default_font_size(const eval::EvalContext& context) override {
    namespace items = i_tarno_core::items;
    // Resolved as a text item's font is: the nearest window item outwards that sets a size
    // (a popup's window item sets none), then the platform's; a text of font size 0 and a
    // length of 1rem are then the same size.
    i_tarno_core::item_tree::ItemTreeRc tree;
    // The globals are consulted only when there is no current instance. A current instance whose
    // tree is already gone does not fall back to them: the handle stays empty and there is no size
    // to report.
    if (context.current_instance) {
      tree = context.current_instance->root_instance.upgrade();
    } else if (std::shared_ptr<GlobalStorage> storage = context.globals.lock()) {
      tree = storage->root_instance.upgrade();
    }
    if (!tree) return std::nullopt;
    if (std::optional<items::WindowItemHandle> window = items::next_window_item(tree))
      if (std::optional<i_tarno_core::LogicalLength> size = items::WindowItem::resolve_font_property(*window))
        return size->value;
    const Instance* instance = Instance::downcast(tree);
    // Without a run-time context (no platform yet) there is no platform size to ask for.
    if ((instance == nullptr || instance->context() == nullptr) && i_tarno_core::context::current_context() == nullptr)
      return std::nullopt;
    if (std::optional<i_tarno_core::LogicalLength> platform = items::WindowItem::platform_default_font_size(tree))
      return platform->value;
    return std::nullopt;
  }

  std::optional<layout::LayoutInfo> implicit_layout_info(const i_tarno_core::item_tree::ItemRc& item,
                                                         Orientation orientation, float constraint) override {
    i_tarno_core::window::WindowAdapterRc adapter;
    // The `true` asks the tree to create an adapter if it has none yet, as `window_adapter_slot`
    // does for interpreted trees. The item is measured against that adapter, so without one there
    // is no answer.
    item.item_tree().vtable()->window_adapter(item.item_tree().borrow(), true, adapter);
    if (!adapter) return std::nullopt;
    const i_tarno_core::item_tree::ItemRef ref = item.borrow();
    return ref.vtable->layout_info(ref, orientation, constraint, adapter, item);
  }

  Value popup_builtin(eval::EvalContext& context, i_tarno_compiler::BuiltinFunctionKind kind,
                      std::span<const i_tarno_compiler::llr::Expression> arguments) override {
    return popup::call_builtin(context, kind, arguments);
  }

  void restart_timer(SubComponentInstance& owner, std::size_t timer) override {
    // An index past the owner's timers is ignored, so a restart can never reach outside the
    // vector.
    if (timer < owner.timers.size()) owner.timers[timer].restart();
  }

  void register_font_by_path(const eval::EvalContext& context, std::string_view path) override {
    std::shared_ptr<GlobalStorage> storage = context.globals.lock();
    if (!storage) return;
    Instance* root = Instance::downcast(storage->root_instance.upgrade());
    if (root == nullptr) return;
    // A font the build preloaded is registered from its bytes.
    if (storage->resources) {
      // The path serves as the key, compared as exact text. Three things must hold for the bytes
      // to be used: an entry, a non-null value in it, and a run-time context on the root. If one
      // is missing, the code below asks the renderer to load the path.
      auto found = storage->resources->fonts.find(std::string(path));
      if (found != storage->resources->fonts.end() && found->second) {
        if (const i_tarno_core::context::TarnoContext* tarno = root->context()) {
          i_tarno_core::sharedrichtext::FontContextBorrow fonts(*tarno);
          fonts->begin_frame();
          fonts->register_font_data(i_tarno_common::sharedfonts::FontBlob::from_bytes(*found->second));
          return;
        }
      }
    }
    // The renderer belongs to the window, so this route needs an adapter, which may be created
    // here. Failures of either step go to the debug log, since the caller gets no result.
    auto adapter = root->try_window_adapter();
    if (!adapter) {
      i_tarno_core::debug_log::log_message(adapter.error().to_string());
      return;
    }
    auto registered = (*adapter)->renderer().register_font_from_path(path);
    if (!registered)
      i_tarno_core::debug_log::log_message("Cannot load custom font " + std::string(path) + ": " +
                                           registered.error().to_string());
  }

  bool listview_ensure_row_visible(SubComponentInstance& owner, std::size_t repeater, std::int32_t row,
                                   i_tarno_core::items::ScrollBehavior behavior,
                                   const i_tarno_core::item_tree::ItemRc& list_view) override {
    // The result says whether there was a repeater to ask, not whether anything scrolled. False is
    // returned for an unknown element or a conditional, before the list view is touched.
    if (!owner.compilation_unit || repeater >= lowered(owner).repeated.size() || !is_repeater(owner, repeater))
      return false;
    i_tarno_core::model::listview_ensure_row_visible(owner.repeater(repeater), row,
                                                    behavior == i_tarno_core::items::ScrollBehavior::smooth, list_view);
    return true;
  }

 private:
  // Cell `child` of a repeated grid row: the row's static children and the instances of its
  // inner repeaters and conditionals, in template order. Past the last cell, the default.
  layout::LayoutItemInfo row_child_layout_item_info(SubComponentInstance& row, const llr::SubComponent& declared,
                                                    Orientation orientation, std::size_t child) {
    // What is left of `child` after the cells already passed. Take a static cell, a repeater with
    // 3 instances and another static cell. Child 2 becomes 1 after the first cell and picks
    // instance 1 of the repeater. Child 4 becomes 3, then 0 after the repeater, and picks the last
    // cell.
    std::size_t remaining = child;
    for (const llr::RowChildTemplateInfo& entry : *declared.row_child_templates) {
      if (const auto* fixed = std::get_if<llr::RowChildTemplateInfo::Static>(&entry.value)) {
        if (remaining != 0) {
          --remaining;
          continue;
        }
        // An index outside the declared infos means the lowered data contradicts itself, so it
        // stops with an internal error instead of giving the default that a child past the last
        // cell gets.
        if (fixed->child_index.value >= declared.row_child_layout_infos.size())
          i_tarno_common::internal_error("row child index out of range");
        const auto& [horizontal, vertical] = declared.row_child_layout_infos[fixed->child_index.value];
        layout::LayoutItemInfo info;
        info.constraint =
            eval_layout::layout_info_or_default(evaluate(orientation == Orientation::horizontal ? horizontal : vertical, row));
        return info;
      }
      const auto& repeated = std::get<llr::RowChildTemplateInfo::Repeated>(entry.value);
      const std::size_t repeater = repeated.repeater_index.value;
      if (repeater >= declared.repeated.size()) i_tarno_common::internal_error("row child repeater out of range");
      // Reading the range makes the asking binding follow the instances coming and going.
      i_tarno_core::item_tree::ItemTreeWeak found;
      std::size_t count = 0;
      if (is_repeater(row, repeater)) {
        i_tarno_core::model::Repeater<Value>& element = row.repeater(repeater);
        const i_tarno_core::item_tree::SubtreeRange range = element.range();
        count = range.end - range.start;
        if (remaining < count) element.instance_at(remaining, found);
      } else {
        i_tarno_core::model::ConditionalInner& conditional = row.conditional(repeater);
        const i_tarno_core::item_tree::SubtreeRange range = conditional.range();
        count = range.end - range.start;
        if (remaining < count) conditional.instance_at(remaining, found);
      }
      // Nothing was looked up in this case. An element without instances has a count of 0 and
      // takes up no cell, so the search moves on with `remaining` unchanged.
      if (remaining >= count) {
        remaining -= count;
        continue;
      }
      std::shared_ptr<SubComponentInstance> cell = root_of(found.upgrade());
      // The cell was found but its instance is gone or is not an interpreted one. It answers with
      // the default and does not let the next template take its place, which would shift the cells
      // after it.
      if (!cell) return {};
      if (orientation == Orientation::vertical && repeated.measure_at_cross_width && declared.layout_info_v_at_width) {
        // The width is read at the cell's place in the row, as its own width binding reads it.
        const Value width = evaluate_with_local(*declared.layout_info_v_at_width, row, "grid_measure_child_index",
                                                static_cast<double>(child));
        if (const double* number = width.get_if<double>())
          return layout_item_info_at_cross_width(*cell, static_cast<float>(*number));
      }
      return layout_item_info(*cell, orientation, std::nullopt);
    }
    return {};
  }

  // Bridges the compiler's and the run-time library's separate orientation types by comparing two
  // truth values. Vertical against vertical is false == false, which gives true; Horizontal
  // against vertical is true == false, which gives false.
  static bool along(i_tarno_compiler::Orientation declared, Orientation orientation) {
    return (declared == i_tarno_compiler::Orientation::Horizontal) == (orientation == Orientation::horizontal);
  }
  // A number saturated to the order's range; anything else, NaN included, is 0.
  static std::int32_t order_of(const Value* value) {
    // A null pointer is a valid argument, so callers can pass the result of `get_field` on
    // unchecked. A number beyond the range is clamped: 3000000000 becomes 2147483647.
    const double* number = value != nullptr ? value->get_if<double>() : nullptr;
    if (number == nullptr || std::isnan(*number)) return 0;
    return detail::saturating_from_number<std::int32_t>(*number);
  }
  // The instance's own cross-axis alignment and order along `orientation`, where it declares them.
  static void place_in_order(SubComponentInstance& instance, Orientation orientation, layout::LayoutItemInfo& info) {
    const llr::SubComponent& declared = lowered(instance);
    // The pair holds the axis first and the expression second. When the axis does not match, the
    // expression is not evaluated and `info` keeps what it had.
    if (declared.cross_axis_self_alignment && along(declared.cross_axis_self_alignment->first, orientation))
      info.cross_axis_self_alignment =
          eval_layout::to_cross_axis_alignment(evaluate(declared.cross_axis_self_alignment->second, instance));
    if (declared.layout_order && along(declared.layout_order->first, orientation)) {
      const Value order = evaluate(declared.layout_order->second, instance);
      info.layout_order = order_of(&order);
    }
  }
  static Value evaluate(const llr::MutExpression& expression, SubComponentInstance& instance) {
    // The handle keeps the instance alive while its expression runs. An instance without one
    // yields an empty value, which holds no structure or number for the callers to read.
    std::shared_ptr<SubComponentInstance> alive = shared(instance);
    return alive ? bindings::evaluate_in(expression.borrow(), alive) : Value();
  }
  static Value evaluate_with_width(const llr::MutExpression& expression, SubComponentInstance& instance, float width) {
    return evaluate_with_local(expression, instance, "cross_width", width);
  }
  static Value evaluate_with_local(const llr::MutExpression& expression, SubComponentInstance& instance,
                                   const char* name, double number) {
    std::shared_ptr<SubComponentInstance> alive = shared(instance);
    if (!alive) return Value();
    // The context is built by hand because the expression reads a local variable, which must be in
    // place before evaluation starts. The name has to match the one the lowered expression uses.
    eval::EvalContext context(alive, alive->globals);
    context.local_variables.insert_or_assign(name, Value(number));
    auto result = eval::evaluate(expression.borrow(), context);
    if (result) return std::move(*result);
    // A failed evaluation is reported and then treated like a missing value, so one bad expression
    // does not stop the layout pass.
    eval::tell(result.error());
    return Value();
  }
  // The shared handle of an instance the evaluator knows by reference: the root of its
  // tree, or one nested in it.
  static std::shared_ptr<SubComponentInstance> shared(SubComponentInstance& instance) {
    // Handles are compared by address and an existing one is returned, so ownership is always
    // shared with the tree. The root is tried first as the cheap case; a nested instance costs a
    // walk over the nodes and is found only if it owns one of them.
    Instance* tree = Instance::downcast(instance.root_instance.upgrade());
    if (tree == nullptr) return nullptr;
    if (tree->root_sub_component.get() == &instance) return tree->root_sub_component;
    for (const Instance::NodeEntry& entry : tree->nodes)
      if (entry.owner.get() == &instance) return entry.owner;
    return nullptr;
  }
};

}  // namespace

void install_instance_services() {
  static InstanceServices services;
  // Initialising a function-local static runs once, even with several threads, so later calls do
  // nothing. The comma expression makes the registration part of that initialisation. What is
  // registered is a pointer, which is why `services` is static too.
  static const bool installed = (eval::set_live_instances(&services), true);
  (void)installed;
}

}  // namespace tarno_interpreter
