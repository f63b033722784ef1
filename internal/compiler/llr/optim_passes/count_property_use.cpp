/*
 * Counts how often the properties, bindings and functions of a compilation unit are used, then
 * empties the sub-component and global bindings that nothing uses. A pass first lists the ways
 * sub-components are reached, then counts references from the roots, such as public properties,
 * callbacks, layout, geometry and timers. From there use spreads: the first use of a binding or
 * function queues its expression, and a property counter leaving 0 makes the initialisers waiting
 * on it needed. The unit is taken as const, yet its counters and expressions are changed through
 * it. Counting has to end before emptying starts, since an emptied expression no longer shows what
 * it refers to.
 */
#include "compiler/llr/optim_passes/count_property_use.h"

#include <deque>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "common/internal_error.h"
#include "compiler/llr/evaluation_context.h"

namespace i_tarno_compiler::llr {

using i_tarno_common::internal_error;

namespace {

// An animation that holds neither of these two alternatives would make the final `std::get` throw.
const Expression& animation_expression(const Animation& animation) {
  if (const auto* animated = std::get_if<Animation::Static>(&animation.value)) return animated->expression;
  return std::get<Animation::Transition>(animation.value).expression;
}

// Looks at the member a reference ends in, so that `count_reference` asks for a function body just
// where there can be one.
bool names_function(const MemberReference& reference) {
  if (const auto* global = std::get_if<MemberReference::Global>(&reference.value)) {
    return std::holds_alternative<llr::FunctionIdx>(global->member.value);
  }
  const auto& relative = std::get<MemberReference::Relative>(reference.value);
  return std::holds_alternative<llr::FunctionIdx>(relative.local_reference.reference.value);
}

// Counts references; the bindings and function bodies a first use reaches
// wait in a work list, so a chain of bindings costs no stack.
class UseCounter {
 public:
  // Called when the counter of a property or callback leaves 0.
  i_tarno_common::FunctionRef<void(const std::size_t*)>* on_first_use = nullptr;

  // The work list is drained before this returns, so `context` may point at a parent link on the
  // caller's stack, as the links made in `visit_sub_component` do.
  void visit_property(const MemberReference& reference, const EvaluationContext& context) {
    count_reference(reference, context);
    drain();
  }

  void count(const Expression& expression, const EvaluationContext& context) {
    pending_.push_back({&expression, context});
    drain();
  }

 private:
  // An expression still to be walked. The context is kept by value because the caller's may be a
  // local, while the expression is held by address and must stay in place until `drain` reaches
  // it.
  struct Task {
    const Expression* expression;
    EvaluationContext context;
  };

  void count_reference(const MemberReference& reference, const EvaluationContext& context) {
    auto info = context.property_info_without_animation(reference);
    // The old value is tested, so the hook runs on the step from 0 to 1 and not on later ones.
    // References without a counter are passed over.
    if (info.use_count != nullptr && (*info.use_count)++ == 0 && on_first_use != nullptr) {
      (*on_first_use)(info.use_count);
    }
    if (info.binding) {
      const auto& [binding, map] = *info.binding;
      // The binding's own counter decides: the first reference queues the expression, a second one
      // just raises the count. This also ends cycles, since two bindings that read each other are
      // queued once each.
      if (binding->use_count++ == 0) {
        // The binding may be written at another level than the reference to it, so its expression
        // and its animation are both read in the mapped context, not in the caller's.
        auto binding_context = map.map_context(context);
        pending_.push_back({&binding->expression.borrow(), binding_context});
        if (binding->animation) pending_.push_back({&animation_expression(*binding->animation), binding_context});
      }
    }
    if (!names_function(reference)) return;
    if (auto function = context.function_info(reference)) {
      // A function that calls itself is queued once, because its count is already 1 when its body
      // is walked.
      if (function->function->use_count++ == 0) {
        pending_.push_back({&function->function->code.borrow(), function->map.map_context(context)});
      }
    }
  }

  void drain() {
    while (!pending_.empty()) {
      // The task is taken off the list before the walk, since the callback below pushes to
      // `pending_` and can move its elements.
      Task task = std::move(pending_.back());
      pending_.pop_back();
      llr::visit_property_references(*task.expression, task.context,
                                     [this](const MemberReference& reference, const EvaluationContext& context) {
                                       count_reference(reference, context);
                                     });
    }
  }

  std::vector<Task> pending_;
};

// One way a sub-component is reached, with a parent chain that outlives the
// walk that found it.
struct Visit {
  // Position in `unit_.sub_components`; the same index appears in several visits when the
  // sub-component is reached in several ways.
  SubComponentIdx index;
  const ParentScope* parent;
};

class Pass {
 public:
  explicit Pass(const CompilationUnit& unit) : unit_(unit) {
    collect_visits();
    // Running totals: sub-components with 2, 0 and 3 bindings start at 0, 2 and 2, with 5 in all,
    // so the second binding of the third has number 3.
    first_binding_.reserve(unit.sub_components.size());
    std::size_t bindings = 0;
    for (const auto& sc : unit.sub_components) {
      first_binding_.push_back(bindings);
      bindings += sc.property_init.size();
    }
    needed_.assign(bindings, false);
  }

  // Runs before `on_first_use` is set, so nothing is reported here; `count_needed_bindings` reads
  // the resulting counters directly.
  void count_roots() {
    for (const auto& component : unit_.public_components) {
      auto context = EvaluationContext::for_sub_component(unit_, component.item_tree.root, nullptr);
      for (const auto& [name, property] : component.public_properties) counter_.visit_property(property.prop, context);
    }
    for (std::size_t g = 0; g < unit_.globals.size(); ++g) {
      const auto& global = unit_.globals[g];
      // Public properties of a global are roots just when it is exported; change callbacks,
      // further down, are counted for every global.
      if (!global.exported) continue;
      auto context = EvaluationContext::for_global(unit_, GlobalIdx(g));
      for (const auto& [name, property] : global.public_properties) counter_.visit_property(property.prop, context);
    }
    for (const auto& visit : visits_) visit_sub_component(visit);
    for (std::size_t g = 0; g < unit_.globals.size(); ++g) {
      auto context = EvaluationContext::for_global(unit_, GlobalIdx(g));
      for (const auto& [property, callback] : unit_.globals[g].change_callbacks) {
        // The watched property counts as used along with the callback's code.
        counter_.visit_property(MemberReference::local(LocalMemberIndex{property}), context);
        counter_.count(callback.borrow(), context);
      }
    }
    if (const auto& menu = unit_.popup_menu) {
      auto context = EvaluationContext::for_sub_component(unit_, menu->item_tree.root, nullptr);
      for (const auto* reference : {&menu->sub_menu, &menu->activated, &menu->close, &menu->entries}) {
        counter_.visit_property(*reference, context);
      }
    }
    unit_.for_each_z_order_expression([&](const llr::MutExpression& cell, const EvaluationContext& context) {
      counter_.count(cell.borrow(), context);
    });
  }

  // Bindings become needed the moment their property's counter leaves 0.
  void count_needed_bindings() {
    struct Waiting {
      std::size_t binding;
      std::size_t visit;
    };
    // Keyed by the address of the counter, so the counters must not move while this map is in use.
    boost::unordered_flat_map<const std::size_t*, std::vector<Waiting>> waiting;
    std::vector<bool> registered(needed_.size(), false);
    std::vector<Waiting> ready;
    // Only moves the waiting bindings to `ready`. It is called from inside `drain`, so making them
    // needed here would nest one walk in another and cost stack for each link of a chain.
    auto first_use = [&](const std::size_t* cell) {
      auto found = waiting.find(cell);
      if (found == waiting.end()) return;
      ready.insert(ready.end(), found->second.begin(), found->second.end());
      waiting.erase(found);
    };
    i_tarno_common::FunctionRef<void(const std::size_t*)> hook = first_use;
    // `hook` and `first_use` are locals of this method while `counter_` outlives it, which is why
    // the pointer is cleared at the end.
    counter_.on_first_use = &hook;
    auto run_ready = [&] {
      while (!ready.empty()) {
        // Copied and removed first, because `make_needed` can set off the hook and grow `ready`.
        Waiting next = ready.back();
        ready.pop_back();
        make_needed(next.binding, next.visit);
      }
    };
    for (std::size_t v = 0; v < visits_.size(); ++v) {
      auto context = context_of(visits_[v]);
      const auto& property_init = sub_component_of(visits_[v]).property_init;
      const std::size_t first = first_binding_[visits_[v].index.value];
      for (std::size_t i = 0; i < property_init.size(); ++i) {
        const std::size_t binding = first + i;
        if (needed_[binding]) continue;
        std::size_t* use_count = context.use_count(property_init[i].first);
        // A target without a counter can't be shown to be unused, so its binding is needed. A
        // counter that left 0 before the loop got here is caught by this test, and one that leaves
        // 0 later is caught by the hook, so the order of the visits loses nothing.
        if (use_count == nullptr || *use_count != 0) {
          make_needed(binding, v);
          run_ready();
        } else if (!registered[binding]) {
          // A binding waits once, with the first visit that found its counter at 0; other visits
          // to the same sub-component don't add it again.
          registered[binding] = true;
          waiting[use_count].push_back({binding, v});
        }
      }
    }
    counter_.on_first_use = nullptr;
  }

  // The reference: sweep until a sweep adds no binding.
  void count_needed_bindings_by_sweeps() {
    // Ends with a sweep that changes nothing. If binding 0 sets `p`, binding 1 reads `p` and just
    // binding 1's property is used, the first sweep takes binding 1, the second binding 0, and the
    // third returns.
    for (;;) {
      std::size_t before = needed_count_;
      for (std::size_t v = 0; v < visits_.size(); ++v) {
        auto context = context_of(visits_[v]);
        const auto& property_init = sub_component_of(visits_[v]).property_init;
        const std::size_t first = first_binding_[visits_[v].index.value];
        for (std::size_t i = 0; i < property_init.size(); ++i) {
          if (needed_[first + i]) continue;
          std::size_t* use_count = context.use_count(property_init[i].first);
          if (use_count == nullptr || *use_count != 0) make_needed(first + i, v);
        }
      }
      if (needed_count_ == before) return;
    }
  }

  // A sub-component reached by several visits is handled several times, which does no harm:
  // emptying an empty binding leaves it the same.
  void clean_unused_bindings() {
    for (const auto& visit : visits_) {
      for (const auto& [target, binding] : sub_component_of(visit).property_init) empty_if_unused(binding);
    }
    for (const auto& global : unit_.globals) {
      for (const auto& [member, binding] : global.init_values) empty_if_unused(binding);
    }
  }

 private:
  // Replaces the expression by an empty code block and keeps the entry, so the positions of the
  // other bindings, and any animation, stay as they are.
  static void empty_if_unused(const BindingExpression& binding) {
    if (binding.use_count != 0) return;
    *binding.expression.borrow_mut() = Expression(Expression::CodeBlock{});
  }

  void collect_visits() {
    // Parent links are shared by the siblings of one walk; copy each once.
    boost::unordered_flat_map<const ParentScope*, const ParentScope*> copies;
    unit_.for_each_sub_components([&](SubComponentIdx index, const SubComponent&, const EvaluationContext& context) {
      // The keys are addresses of links that don't outlive their walk. A later link could get the
      // same address, so old entries must go before a new tree begins.
      if (context.parent == nullptr) copies.clear();
      visits_.push_back({index, copy_chain(context.parent, copies)});
    });
  }

  // Collects links outwards up to the first one already copied, then copies from the outermost
  // inwards, so that a parent's copy exists when its child asks for it. With `a` copied and the
  // chain `c`, `b`, `a`, it copies `b` and then `c`.
  const ParentScope* copy_chain(const ParentScope* link,
                                boost::unordered_flat_map<const ParentScope*, const ParentScope*>& copies) {
    std::vector<const ParentScope*> missing;
    for (const ParentScope* l = link; l != nullptr && !copies.contains(l); l = l->parent) missing.push_back(l);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      const ParentScope* original = *it;
      const ParentScope* parent = original->parent == nullptr ? nullptr : copies.at(original->parent);
      links_.push_back({original->repeater_index, original->sub_component, parent});
      copies.emplace(original, &links_.back());
    }
    return link == nullptr ? nullptr : copies.at(link);
  }

  EvaluationContext context_of(const Visit& visit) const {
    return EvaluationContext::for_sub_component(unit_, visit.index, visit.parent);
  }

  const SubComponent& sub_component_of(const Visit& visit) const { return unit_.sub_components[visit.index.value]; }

  // `binding_number` counts the bindings of the unit in a row, `visit` is the
  // way its sub-component is reached.
  void make_needed(std::size_t binding_number, std::size_t visit) {
    // The visit must reach the sub-component that owns the binding, or the subtraction below gives
    // a wrong position.
    const Visit& where = visits_[visit];
    const BindingExpression& binding =
        sub_component_of(where).property_init[binding_number - first_binding_[where.index.value]].second;
    if (!needed_[binding_number]) {
      needed_[binding_number] = true;
      ++needed_count_;
    }
    // The count taken here is what keeps `empty_if_unused` off the binding. If a reference already
    // reached it, its expression has been queued before and isn't walked again.
    if (binding.use_count++ != 0) return;
    auto context = context_of(where);
    counter_.count(binding.expression.borrow(), context);
    if (binding.animation) counter_.count(animation_expression(*binding.animation), context);
  }

  void visit_sub_component(const Visit& visit) {
    const SubComponent& sc = sub_component_of(visit);
    auto context = context_of(visit);
    auto count = [&](const llr::MutExpression& cell) { counter_.count(cell.borrow(), context); };
    for (const auto& [index, properties] : sc.testable_properties) {
      for (const auto& property : properties) counter_.visit_property(property.reference, context);
    }
    for (const auto& code : sc.setup_code) count(code);
    for (const auto& code : sc.init_code) count(code);
    for (std::size_t r = 0; r < sc.repeated.size(); ++r) {
      const auto& repeated = sc.repeated[r];
      count(repeated.model);
      // The link lives on the stack for one turn of the loop, which is enough because each
      // `counter_` call finishes its work before returning.
      ParentScope link{llr::RepeatedElementIdx(r), visit.index, visit.parent};
      auto inner = EvaluationContext::for_sub_component(unit_, repeated.sub_tree.root, &link);
      if (const auto& listview = repeated.listview) {
        counter_.visit_property(listview->content_y, context);
        if (listview->content_height) counter_.visit_property(*listview->content_height, context);
        if (listview->content_width) counter_.visit_property(*listview->content_width, context);
        counter_.visit_property(listview->visible_height, context);
        counter_.visit_property(listview->visible_width, context);
        // The row's position and height are members of the repeated component, so they are
        // resolved in `inner`, unlike the list view's own properties above.
        counter_.visit_property(listview->row_y, inner);
        counter_.visit_property(listview->row_height, inner);
      }
      const auto& inner_properties = unit_.sub_components.at(repeated.sub_tree.root.value).properties;
      // Assigned rather than added: what was counted so far is replaced, and further visits don't
      // pile up. The counter is then above 0, so bindings that set the property are needed. `at`
      // throws if the index is out of range.
      if (repeated.data_prop) inner_properties.at(repeated.data_prop->value).use_count = 2;
      if (repeated.index_prop) inner_properties.at(repeated.index_prop->value).use_count = 2;
      if (repeated.z_property) counter_.visit_property(*repeated.z_property, inner);
    }
    count(sc.layout_info_h);
    count(sc.layout_info_v);
    for (const auto* optional :
         {&sc.grid_layout_input_for_repeated, &sc.flexbox_layout_item_info}) {
      if (*optional) count(**optional);
    }
    if (sc.cross_axis_self_alignment) count(sc.cross_axis_self_alignment->second);
    if (sc.layout_order) count(sc.layout_order->second);
    for (const auto* optional :
         {&sc.flexbox_layout_item_info_v, &sc.layout_info_at_cross_width, &sc.layout_info_v_at_width}) {
      if (*optional) count(**optional);
    }
    for (const auto& [horizontal, vertical] : sc.row_child_layout_infos) {
      count(horizontal);
      count(vertical);
    }
    for (const auto& [key, value] : sc.accessible_prop) count(value);
    for (const auto& geometry : sc.geometries) {
      if (geometry) count(*geometry);
    }
    for (const auto& entry : sc.two_way_bindings) {
      counter_.visit_property(MemberReference::relative(0, entry.property), context);
      counter_.visit_property(entry.other, context);
      if (entry.index_prop) {
        // The index property sits next to the property `other` names, so a copy of that reference
        // gets its last step replaced and keeps the rest of its path. `entry.other` itself must
        // stay unchanged.
        MemberReference index = entry.other;
        if (auto* global = std::get_if<MemberReference::Global>(&index.value)) {
          global->member = LocalMemberIndex{*entry.index_prop};
        } else {
          std::get<MemberReference::Relative>(index.value).local_reference.reference = LocalMemberIndex{*entry.index_prop};
        }
        counter_.visit_property(index, context);
      }
    }
    for (const auto& [target, animation] : sc.animations) counter_.count(animation, context);
    for (const auto& [target, callback] : sc.change_callbacks) {
      counter_.visit_property(target, context);
      count(callback);
    }
    for (const auto& popup : sc.popup_windows) {
      if (!std::holds_alternative<EvaluationScope::SubComponent>(context.current_scope.value)) {
        internal_error("entered unreachable code");
      }
      // No repeater index, since a popup isn't repeated; its position is read inside the popup's
      // root, with this sub-component as the parent.
      ParentScope link{std::nullopt, visit.index, visit.parent};
      auto inner = EvaluationContext::for_sub_component(unit_, popup.item_tree.root, &link);
      counter_.count(popup.position.borrow(), inner);
    }
    for (const auto& timer : sc.timers) {
      count(timer.interval);
      count(timer.running);
      count(timer.triggered);
    }
  }

  const CompilationUnit& unit_;
  // A deque, because `push_back` leaves the addresses of earlier elements valid; the visits and
  // the links themselves point into it.
  std::deque<ParentScope> links_;
  std::vector<Visit> visits_;
  UseCounter counter_;
  // The bindings of all sub-components numbered in a row: where those of
  // each start, and which were made needed.
  std::vector<std::size_t> first_binding_;
  std::vector<bool> needed_;
  // Lets the sweeps tell whether a round added a binding; it rises once per binding, however often
  // `make_needed` is called for it.
  std::size_t needed_count_ = 0;
};

}  // namespace

// Nothing here resets the counters first, so they should be 0 on entry: a binding already above 0
// would not have its expression walked, and what it refers to would be missed.
void count_property_use(const CompilationUnit& unit) {
  Pass pass(unit);
  pass.count_roots();
  pass.count_needed_bindings();
  pass.clean_unused_bindings();
}

// Differs from `count_property_use` just in the middle step, which rescans the visits instead of
// waiting on counters.
void count_property_use_by_sweeps(const CompilationUnit& unit) {
  Pass pass(unit);
  pass.count_roots();
  pass.count_needed_bindings_by_sweeps();
  pass.clean_unused_bindings();
}

}  // namespace i_tarno_compiler::llr
