// The dependency walk: every binding of every element is a root, every read
// of a property walks the binding that gives it its value, depth first, on a
// stack of paths that finds loops and bounds the chain at 256 paths. The
// recursion from path to path is native and bounded by that limit; the walk
// inside one expression keeps its own stack (reads.h).
#include <fmt/format.h>

#include <algorithm>

#include "common/internal_error.h"
#include "compiler/expression_tree/queries.h"
#include "compiler/passes/binding_analysis/analysis_state.h"

namespace i_tarno_compiler::passes::binding_analysis {

namespace {

using expression_tree::BindingAnalysis;
using expression_tree::BindingExpression;
using expression_tree::PropertyAnimation;
using expression_tree::TwoWayBinding;
using object_tree::Element;

constexpr ReadKind kMarksRead = ReadKind::MarksRead;

// `slot` is that of the property of `current`, which has a binding.
void analyze_binding_of(const PropertyPath& current, Slot& slot, AnalysisContext& ctx, const ReverseAliases& aliases,
                        BuildDiagnostics& diag);
// `slot` is that of the property of `path`.
void process_property_of(const PropertyPath& path, Slot& slot, ReadKind kind, AnalysisContext& ctx,
                         const ReverseAliases& aliases, BuildDiagnostics& diag);

// The handler of the element analysis: every read is a read of the element's
// own context.
struct ElementReads {
  AnalysisContext& ctx;
  const ReverseAliases& aliases;
  BuildDiagnostics& diag;
  void operator()(const PropertyPath& path, ReadKind kind) { process_property(path, kind, ctx, aliases, diag); }
};

void read_direct(const NamedReference& reference, AnalysisContext& ctx, const ReverseAliases& aliases,
                 BuildDiagnostics& diag) {
  process_property(PropertyPath(reference), kMarksRead, ctx, aliases, diag);
}
void read_direct(const std::optional<NamedReference>& reference, AnalysisContext& ctx, const ReverseAliases& aliases,
                 BuildDiagnostics& diag) {
  if (reference) read_direct(*reference, ctx, aliases, diag);
}

const std::vector<NamedReference>* linked_references(const ReverseAliases& aliases, const NamedReference& reference) {
  if (aliases.empty()) return nullptr;
  auto it = aliases.find(&reference.inner());
  return it == aliases.end() ? nullptr : &it->second;
}

void settle_onward(Slot& slot, AnalysisContext& ctx);

// Settles which properties are read with a read of the slot's: those linked
// to it, or else those linked to the same name on the root of a base
// component that the element instantiates without setting or declaring it.
void settle_links(Slot& slot, AnalysisContext& ctx, const ReverseAliases& aliases) {
  slot.links_settled = true;
  if (aliases.empty() || (slot.linked = linked_references(aliases, slot.reference))) return;
  for (Slot* step = &slot;;) {
    if (step->binding) return;
    if (step->onward == Slot::Onward::Unsettled) settle_onward(*step, ctx);
    if (step->onward != Slot::Onward::BaseRoot) return;
    step = step->base;
    if ((slot.linked = linked_references(aliases, step->reference))) {
      slot.linked_through_base = true;
      return;
    }
  }
}

// The handler of one binding's walk: reads are re-rooted on the binding's
// path, and the properties linked to a read one are read with it.
struct BindingReads {
  const PropertyPath& current;
  AnalysisContext& ctx;
  const ReverseAliases& aliases;
  BuildDiagnostics& diag;

  void operator()(const PropertyPath& path, ReadKind kind) {
    Slot& slot = ctx.slot(path.prop);
    // From a component's own context a path stays as it is.
    if (current.elements.empty()) {
      process_property_of(path, slot, kind, ctx, aliases, diag);
    } else {
      const PropertyPath rooted = current.relative(path);
      process_property_of(rooted, rooted.prop == path.prop ? slot : ctx.slot(rooted.prop), kind, ctx, aliases, diag);
    }
    // Links are what the alias map records; without any there is nothing to read with it.
    if (aliases.empty()) return;
    if (!slot.links_settled) settle_links(slot, ctx, aliases);
    if (!slot.linked) return;
    std::vector<PropertyPath> linked;
    if (!slot.linked_through_base) {
      for (const NamedReference& other : *slot.linked) linked.emplace_back(path.elements, other);
    } else {
      // A link set on a base component's root names the property there; it
      // is read on the instance.
      const ElementRc& target = path.elements.empty() ? path.prop.element() : path.elements.front();
      for (const NamedReference& other : *slot.linked)
        linked.emplace_back(PropertyPath(NamedReference::make(target, other.name())));
    }
    for (const PropertyPath& other : linked)
      if (!(other.prop == path.prop)) process_property(current.relative(other), kMarksRead, ctx, aliases, diag);
  }
};

// Collects the reads of a linked binding, leaving out the walked property.
struct LinkedReads {
  const NamedReference& walked;
  std::vector<std::pair<PropertyPath, ReadKind>>& reads;
  void operator()(const PropertyPath& path, ReadKind kind) {
    if (path.elements.empty() && path.prop == walked) return;
    reads.emplace_back(path, kind);
  }
};

diagnostics::SourceLocation binding_location(const BindingExpression& binding, const Element& element) {
  if (binding.span) return *binding.span;
  return element.to_source_location();
}

BindingExpression& binding_of(const PropertyPath& path, AnalysisContext& ctx, ElementRc& element) {
  Slot& slot = ctx.slot(path.prop);
  if (!slot.binding)
    i_tarno_common::internal_error(fmt::format("{}: a walked path has no binding", path.prop.debug_string()));
  element = slot.element;
  return *slot.binding;
}

int origin_of(const BindingExpression& binding, const diagnostics::SourceFile& file) {
  if (!binding.from_source) return 2;
  return file->path().as_builtin() ? 1 : 0;
}

bool edition_at_least_1_19(const diagnostics::SourceFile& file) {
  const auto& edition = file->edition();
  return edition && *edition >= tarno_edition::TarnoEdition{1, 19};
}

void handle_loop(const PropertyPath& current, AnalysisContext& ctx, BuildDiagnostics& diag) {
  std::vector<PropertyPath> loop;
  for (auto it = ctx.stack.rbegin(); it != ctx.stack.rend(); ++it) {
    loop.push_back(*it->path);
    if (*it->path == current) break;
  }
  const bool window_in_loop =
      ctx.window_layout_property &&
      std::find(loop.begin(), loop.end(), *ctx.window_layout_property) != loop.end();
  bool all_already_flagged = true;
  std::vector<LoopLocation> locations;
  for (const PropertyPath& path : loop) {
    ElementRc element;
    const BindingExpression& binding = binding_of(path, ctx, element);
    if (!binding.analysis) i_tarno_common::internal_error("a binding on the analysis stack has no analysis");
    all_already_flagged = all_already_flagged && binding.analysis->is_in_binding_loop;
    binding.analysis->is_in_binding_loop = true;
    diagnostics::SourceLocation location = binding_location(binding, *element);
    if (location.source_file) {
      const int origin = origin_of(binding, location.source_file);
      locations.push_back({path, std::move(location), origin});
    }
  }
  const bool is_error = ctx.window_loops_are_errors || !window_in_loop;
  if (!all_already_flagged) {
    report_binding_loop(loop, locations, is_error, ctx, diag);
    return;
  }
  const bool new_edition = std::any_of(locations.begin(), locations.end(), [](const LoopLocation& location) {
    return edition_at_least_1_19(location.location.source_file);
  });
  if (is_error && new_edition) report_binding_loop(loop, locations, is_error, ctx, diag);
}

void window_rule(const PropertyPath& p, bool vertical, AnalysisContext& ctx, const ReverseAliases& aliases,
                 BuildDiagnostics& diag) {
  auto is_component_root = [](const ElementRc& element) {
    ComponentRc component = element->enclosing_component.lock();
    if (!component) i_tarno_common::internal_error("a window's size is read outside any component");
    return component->root_element == element;
  };
  if (!is_component_root(p.prop.element())) return;
  for (auto it = p.elements.rbegin(); it != p.elements.rend(); ++it)
    if (!is_component_root(*it)) return;
  const ElementRc root = p.elements.empty() ? p.prop.element() : p.elements.front();
  if (!root->layout_info_prop) return;
  PropertyPath layout_info(
      reads_detail::own_layout_info_reference(*root, vertical ? Orientation::Vertical : Orientation::Horizontal));
  std::optional<PropertyPath> saved = std::exchange(ctx.window_layout_property, layout_info);
  process_property(layout_info, ReadKind::DependencyOnly, ctx, aliases, diag);
  ctx.window_layout_property = std::move(saved);
}

bool is_constant_link(const TwoWayBinding& link, AnalysisContext& ctx) {
  const auto* property = std::get_if<TwoWayBinding::Property>(&link.value);
  return property && ctx.is_constant(property->property);
}

}  // namespace

void analyze_element(const ElementRc& element, AnalysisContext& ctx, const ReverseAliases& aliases,
                     BuildDiagnostics& diag) {
  for (auto& [name, binding] : element->bindings) {
    if (binding.analysis) continue;
    if (const auto* hook = binding.expression.as<Expression::DebugHook>(); hook && hook->synthetic) continue;
    const PropertyPath path(NamedReference::make(element, name));
    // The walk adds no binding and removes none: the entry stays where it is.
    analyze_binding_of(path, ctx.slot(path.prop, &element, const_cast<BindingExpression*>(&binding)), ctx, aliases,
                       diag);
  }

  ElementReads reads{ctx, aliases, diag};
  for (const auto& [name, callbacks] : element->change_callbacks)
    for (const Expression& callback : callbacks) recurse_expression(element, callback, reads);

  for (const auto& [name, reference] : element->accessibility_props.properties)
    read_direct(reference, ctx, aliases, diag);

  if (const auto& geometry = element->geometry_props) {
    read_direct(geometry->x, ctx, aliases, diag);
    read_direct(geometry->y, ctx, aliases, diag);
    read_direct(geometry->width, ctx, aliases, diag);
    read_direct(geometry->height, ctx, aliases, diag);
  }

  if (ComponentRc component = element->enclosing_component.lock(); component && component->root_element == element) {
    const object_tree::InitCode& init = component->init_code;
    for (const Expression& code : init.font_registration_code) recurse_expression(element, code, reads);
    for (const Expression& code : init.focus_setting_code) recurse_expression(element, code, reads);
    for (const object_tree::InitCodeEntry& entry : init.constructor_code) recurse_expression(element, entry.code, reads);
    for (const auto& [key, entries] : init.inlined_init_code)
      for (const object_tree::InitCodeEntry& entry : entries) recurse_expression(element, entry.code, reads);

    const layout::LayoutConstraints& constraints = component->root_constraints;
    for (const auto* reference :
         {&constraints.max_width, &constraints.min_width, &constraints.max_height, &constraints.min_height,
          &constraints.preferred_width, &constraints.preferred_height, &constraints.horizontal_stretch,
          &constraints.vertical_stretch})
      read_direct(*reference, ctx, aliases, diag);
    for (const object_tree::PopupWindow& popup : component->popup_windows) {
      read_direct(popup.x, ctx, aliases, diag);
      read_direct(popup.y, ctx, aliases, diag);
    }
    for (const object_tree::Timer& timer : component->timers) {
      read_direct(timer.interval, ctx, aliases, diag);
      read_direct(timer.running, ctx, aliases, diag);
      read_direct(timer.triggered, ctx, aliases, diag);
    }
  }

  if (const auto& repeated = element->repeated) {
    recurse_expression(element, repeated->model, reads);
    if (const auto& list_view = repeated->listview) {
      read_direct(list_view->content_y, ctx, aliases, diag);
      read_direct(list_view->content_height, ctx, aliases, diag);
      read_direct(list_view->content_width, ctx, aliases, diag);
      read_direct(list_view->visible_height, ctx, aliases, diag);
      read_direct(list_view->visible_width, ctx, aliases, diag);
    }
  }

  if (const auto& layout_info = element->layout_info_prop) {
    read_direct(layout_info->first, ctx, aliases, diag);
    read_direct(layout_info->second, ctx, aliases, diag);
  }

  for (const object_tree::ElementDebugInfo& info : element->debug) {
    const auto* grid = info.layout ? std::get_if<layout::GridLayout>(&info.layout->value) : nullptr;
    if (!grid || !grid->uses_auto) continue;
    for (std::string_view name : {"row", "col"}) {
      for (const layout::GridLayoutElement& cell : grid->elems) {
        const ElementRc& cell_element = cell.item.element;
        auto record = cell_element->property_analysis.find(name);
        if (record == cell_element->property_analysis.end()) continue;
        if (!record->second.is_set && !record->second.is_set_in_derived) continue;
        diag.push_error(fmt::format("Cannot set property '{}' on '{}' because parent GridLayout uses auto-numbering",
                                    name, cell_element->id),
                        *cell_element);
      }
    }
  }
}

void analyze_binding(const PropertyPath& current, AnalysisContext& ctx, const ReverseAliases& aliases,
                     BuildDiagnostics& diag) {
  Slot& slot = ctx.slot(current.prop);
  if (!slot.binding)
    i_tarno_common::internal_error(fmt::format("{}: a walked path has no binding", current.prop.debug_string()));
  analyze_binding_of(current, slot, ctx, aliases, diag);
}

namespace {

void analyze_binding_of(const PropertyPath& current, Slot& slot, AnalysisContext& ctx, const ReverseAliases& aliases,
                        BuildDiagnostics& diag) {
  const std::string& name = current.prop.name();
  const ElementRc& element = slot.element;
  BindingExpression& binding = *slot.binding;

  if (!ctx.stack.empty() && *ctx.stack.back().path == current && !binding.two_way_bindings.empty()) {
    diag.push_error_with_span(fmt::format("Property '{}' cannot refer to itself", name),
                              binding_location(binding, *element));
    return;
  }
  if (ctx.is_on_stack(current)) {
    handle_loop(current, ctx, diag);
    return;
  }
  if (ctx.stack.size() >= kMaxDependencyDepth) {
    if (!ctx.depth_limit_reported) {
      ctx.depth_limit_reported = true;
      diag.push_error_with_span(
          fmt::format("The dependency chain of property '{}' is deeper than {}; simplify the bindings, or report a "
                      "compiler bug",
                      name, kMaxDependencyDepth),
          binding_location(binding, *element));
    }
    return;
  }
  if (!ctx.first_visit(current, slot)) return;

  if (ctx.holders(&binding) == 0) binding.analysis = BindingAnalysis{};
  ctx.stack.push_back({&current, &binding});

  for (const TwoWayBinding& link : binding.two_way_bindings) {
    const auto* property = std::get_if<TwoWayBinding::Property>(&link.value);
    if (property && !(property->property == current.prop))
      process_property(current.relative(PropertyPath(property->property)), kMarksRead, ctx, aliases, diag);
  }

  BindingReads reads{current, ctx, aliases, diag};
  recurse_expression(element, binding.expression, reads);

  // The properties linked to this one, transitively, with the reads of their
  // own bindings. Without links in the document there are none.
  if (!slot.links_settled) settle_links(slot, ctx, aliases);
  if (slot.linked && !slot.linked_through_base) {
    std::vector<NamedReference> linked;
    std::vector<NamedReference> work{current.prop};
    while (!work.empty()) {
      NamedReference reference = std::move(work.back());
      work.pop_back();
      const std::vector<NamedReference>* listed =
          reference == current.prop ? slot.linked : linked_references(aliases, reference);
      if (!listed) continue;
      for (const NamedReference& other : *listed) {
        if (other == current.prop || std::find(linked.begin(), linked.end(), other) != linked.end()) continue;
        linked.push_back(other);
        work.push_back(other);
      }
    }
    std::vector<std::pair<PropertyPath, ReadKind>> linked_reads;
    LinkedReads collect{current.prop, linked_reads};
    for (const NamedReference& other : linked) {
      ElementRc other_element = other.element();
      auto it = other_element->bindings.find(other.name());
      if (it != other_element->bindings.end()) recurse_expression(other_element, it->second.expression, collect);
    }
    for (const auto& [path, kind] : linked_reads) reads(path, kind);
  }

  const auto reference_is_constant = [&](const NamedReference& reference) { return ctx.is_constant(reference); };
  bool is_const = expression_tree::is_constant(binding.expression, ctx.summary, reference_is_constant) &&
                  std::all_of(binding.two_way_bindings.begin(), binding.two_way_bindings.end(),
                              [&](const TwoWayBinding& link) { return is_constant_link(link, ctx); });
  if (is_const && binding.expression.is<Expression::Invalid>() && !element->repeated &&
      element->base_type.is(element_type::ElementTypeKind::Component) && element->base_type.as_component())
    is_const = ctx.is_constant(NamedReference::make(element->base_type.as_component()->root_element, name));
  if (ctx.holders(&binding) == 1) binding.analysis->is_const = is_const;

  if (binding.animation) {
    if (const auto* animation = std::get_if<PropertyAnimation::Static>(&binding.animation->value)) {
      if (animation->animation) analyze_element(animation->animation, ctx, aliases, diag);
    } else if (const auto* transition = std::get_if<PropertyAnimation::Transition>(&binding.animation->value)) {
      recurse_expression(element, transition->state_ref, reads);
      for (const auto& state : transition->animations)
        if (state.animation) analyze_element(state.animation, ctx, aliases, diag);
    }
  }

  if (ctx.stack.back().path != &current) i_tarno_common::internal_error("the binding analysis stack lost its order");
  ctx.stack.pop_back();
}

}  // namespace

namespace {

// Where a read of the slot's property goes on when the element has no
// binding for it.
void settle_onward(Slot& slot, AnalysisContext& ctx) {
  const std::string& name = slot.reference.name();
  const Element& element = *slot.element;
  const element_type::ElementType& base = element.base_type;
  slot.onward = Slot::Onward::Stops;
  if (base.is(element_type::ElementTypeKind::Component) && base.as_component()) {
    if (element.property_declarations.contains(name)) return;
    slot.onward = Slot::Onward::BaseRoot;
    const ElementRc& root = base.as_component()->root_element;
    slot.base = &ctx.slot(NamedReference::make(root, name), &root);
    return;
  }
  if (base.is(element_type::ElementTypeKind::Builtin) && base.as_builtin()) {
    const auto& builtin = *base.as_builtin();
    if (builtin.name == "Window" && (name == "width" || name == "height") && builtin.properties.contains(name))
      slot.onward = Slot::Onward::WindowSize;
  }
}

}  // namespace

void process_property(const PropertyPath& path, ReadKind kind, AnalysisContext& ctx, const ReverseAliases& aliases,
                      BuildDiagnostics& diag) {
  process_property_of(path, ctx.slot(path.prop), kind, ctx, aliases, diag);
}

namespace {

void process_property_of(const PropertyPath& path, Slot& path_slot, ReadKind kind, AnalysisContext& ctx,
                         const ReverseAliases& aliases, BuildDiagnostics& diag) {
  Slot* slot = &path_slot;
  AnalysisContext::note_read(*slot, kind == kMarksRead);
  if (slot->binding) {
    analyze_binding_of(path, *slot, ctx, aliases, diag);
    return;
  }
  // Whether a read of `at`, whose property has no binding, goes on into a
  // base component's root; a window's size goes on into its layout info.
  const auto goes_on = [&](const PropertyPath& at) {
    if (slot->onward == Slot::Onward::Unsettled) settle_onward(*slot, ctx);
    switch (slot->onward) {
      case Slot::Onward::Unsettled:
      case Slot::Onward::Stops: return false;
      case Slot::Onward::WindowSize: window_rule(at, slot->reference.name() == "height", ctx, aliases, diag); return false;
      case Slot::Onward::BaseRoot: return true;
    }
    return false;
  };
  if (!goes_on(path)) return;
  PropertyPath p = path;
  do {
    Slot& base = *slot->base;
    if (kind == kMarksRead) base.recorded = base.marked_read_externally = true;
    p.elements.push_back(slot->element);
    p.prop = base.reference;
    slot = &base;
    if (slot->binding) {
      analyze_binding_of(p, *slot, ctx, aliases, diag);
      return;
    }
  } while (goes_on(p));
}

}  // namespace

}  // namespace i_tarno_compiler::passes::binding_analysis
