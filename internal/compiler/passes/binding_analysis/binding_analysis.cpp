// The pass driver and the three sweeps that settle, before any binding is
// walked, what one binding cannot show: which properties of a sub-component
// its instances set or watch, which properties are set through two-way links
// and aliases, and what the windows do with their default font size.
#include "compiler/passes/binding_analysis/binding_analysis.h"

#include <vector>

#include "compiler/expression_tree/queries.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/binding_analysis/analysis_state.h"

namespace i_tarno_compiler::passes {

namespace {

bool is_component_instance(const Element& element) {
  return element.base_type.is(ElementTypeKind::Component) && element.base_type.as_component();
}

// Every element of every used component, in the order every sweep keeps.
// The analysis changes marks, never the element lists the walk follows, so
// the list is made once for all sweeps.
std::vector<ElementRc> every_element(const Document& document) {
  std::vector<ElementRc> elements;
  document.visit_all_used_components([&](const ComponentRc& component) {
    recurse_elem_including_sub_components<bool>(component, false, [&](const ElementRc& element, const bool&) {
      elements.push_back(element);
      return false;
    });
  });
  return elements;
}

void mark_used_base_properties(const ElementRc& element) {
  if (!is_component_instance(*element)) return;
  for (const auto& [name, binding] : element->bindings) {
    if (is_synthetic_debug_hook(binding.expression)) continue;
    if (binding.expression.is<Expression::Invalid>() && binding.two_way_bindings.empty()) continue;
    mark_property_set_derived_in_base(element, name);
  }
  // A change callback on an instance reads the property from outside, on
  // every level of the base chain up to the component declaring it.
  for (const auto& [name, callbacks] : element->change_callbacks) {
    const Element* current = element.get();
    while (is_component_instance(*current) && !current->property_declarations.contains(name)) {
      const ElementRc& root = current->base_type.as_component()->root_element;
      PropertyAnalysis& record = root->property_analysis[name];
      if (record.is_read_externally) break;
      record.is_read_externally = true;
      current = root.get();
    }
  }
}

void mark_alias(const NamedReference& reference) { reference.mark_as_set(); }

void propagate_is_set_on_aliases(const ElementRc& element, ReverseAliases& aliases) {
  for (const auto& [name, binding] : element->bindings) {
    // The links first: they sit in the entry, the hook test reads the expression.
    if (binding.two_way_bindings.empty() || is_synthetic_debug_hook(binding.expression)) continue;
    bool constant = i_tarno_compiler::is_constant(binding.expression);
    for (const TwoWayBinding& link : binding.two_way_bindings) {
      const auto* property = std::get_if<TwoWayBinding::Property>(&link.value);
      constant = constant && property && property->property.is_constant_impl(true);
    }
    const NamedReference self = NamedReference::make(element, name);
    const bool all_constant = constant && self.is_constant_impl(false);
    for (const TwoWayBinding& link : binding.two_way_bindings) {
      const auto* property = std::get_if<TwoWayBinding::Property>(&link.value);
      if (!property) continue;
      if (all_constant)
        mark_property_set_derived_in_base(property->property.element(), property->property.name());
      else
        mark_alias(property->property);
    }
    for (const TwoWayBinding& link : binding.two_way_bindings) {
      const auto* property = std::get_if<TwoWayBinding::Property>(&link.value);
      if (!property || property->property == self) continue;
      ComponentRc component = property->property.element()->enclosing_component.lock();
      if (component && component->is_global()) continue;
      aliases[&property->property.inner()].push_back(self);
    }
  }
  for (const auto& [name, declaration] : element->property_declarations)
    if (declaration.alias) mark_alias(*declaration.alias);
}

void check_window_properties(const ElementRc& element, WindowFontSizeFact& fact) {
  using State = WindowFontSizeFact::State;
  auto builtin = element->builtin_type();
  if (!builtin || builtin->name != "Window") return;
  constexpr std::string_view kName = "default-font-size";
  bool sets = element->is_binding_set(kName, false);
  if (!sets) {
    auto record = element->property_analysis.find(kName);
    sets = record != element->property_analysis.end() && record->second.is_set;
  }
  if (!sets) {
    if (fact.state != State::Varies) fact = {State::SomeUnset, 0};
    return;
  }
  std::optional<float> literal;
  bool constant = true;
  const BindingExpression* binding = element->binding(kName);
  const auto* number = binding ? binding->expression.as<Expression::NumberLiteral>() : nullptr;
  if (number && number->unit == Unit::Px)
    literal = static_cast<float>(number->value);
  else
    constant = NamedReference::make(element, kName).is_constant_impl(true);

  if (!constant) {
    fact = {State::Varies, 0};
    return;
  }
  switch (fact.state) {
    case State::NoWindow: fact = literal ? WindowFontSizeFact::known_px(*literal) : WindowFontSizeFact{State::Constant, 0}; break;
    case State::KnownPx:
      if (!literal || *literal != fact.px) fact = {State::Constant, 0};
      break;
    case State::Constant:
    case State::SomeUnset:
    case State::Varies: break;
  }
}

// One run over every element; false, with the records it reset put back and nothing
// reported, where a run with instance summaries met a loop, a chain too deep or a
// report.
bool run_binding_analysis(const std::vector<ElementRc>& elements, const ReverseAliases& aliases,
                          const BindingAnalysisSummary& summary, const CompilerConfiguration& config,
                          bool summarising, BuildDiagnostics& diag) {
  AnalysisContext ctx;
  ctx.path_buffer.reserve(AnalysisContext::kPathBufferCapacity);
  ctx.summary = &summary;
  ctx.window_loops_are_errors = config.binding_analysis_switch;
  ctx.summarising = summarising;
  // Most properties the walk meets are bound ones; a quarter more covers
  // most of those read without a binding of their own.
  std::size_t bindings = 0;
  for (const ElementRc& element : elements) bindings += element->bindings.size();
  ctx.expect_properties(bindings + bindings / 4);
  BuildDiagnostics summarised_diag;
  BuildDiagnostics& run_diag = summarising ? summarised_diag : diag;
  ctx.run_diag = &run_diag;
  ctx.ends_at_too_deep_a_chain = config.binding_analysis_ends_at_too_deep_a_chain;
  for (const ElementRc& element : elements) {
    if (ctx.ended()) break;
    analyze_element(element, ctx, aliases, run_diag);
  }
  if (summarising && (ctx.doubtful || !summarised_diag.empty())) {
    for (auto it = ctx.replaced_records.rbegin(); it != ctx.replaced_records.rend(); ++it)
      it->first->analysis = it->second;
    return false;
  }
  ctx.write_read_marks();
  return true;
}

void perform_binding_analysis(const std::vector<ElementRc>& elements, const ReverseAliases& aliases,
                              const BindingAnalysisSummary& summary, const CompilerConfiguration& config,
                              BuildDiagnostics& diag) {
  if (config.binding_analysis_instance_summaries &&
      run_binding_analysis(elements, aliases, summary, config, true, diag))
    return;
  run_binding_analysis(elements, aliases, summary, config, false, diag);
}

}  // namespace

Slot& AnalysisContext::find_slot(const NamedReference& reference, const ElementRc* element,
                                 BindingExpression* binding) {
  auto [it, made] = slot_of.try_emplace(&reference.inner(), nullptr);
  last_inner = &reference.inner();
  if (!made) return *(last_slot = it->second);
  if (slots.empty() || slots.back().size() == kSlotChunk) slots.emplace_back().reserve(kSlotChunk);
  Slot& slot = slots.back().emplace_back(reference, element ? *element : reference.element());
  it->second = last_slot = &slot;
  if (binding) {
    slot.binding = binding;
  } else if (auto own = slot.element->bindings.find(reference.name()); own != slot.element->bindings.end()) {
    slot.binding = &own->second;
  }
  return slot;
}

void AnalysisContext::write_read_marks() {
  for (std::vector<Slot>& chunk : slots)
    for (const Slot& slot : chunk) {
      if (!slot.recorded) continue;
      PropertyAnalysis& record = slot.element->property_analysis[slot.reference.name()];
      record.is_read = record.is_read || slot.marked_read;
      record.is_read_externally = record.is_read_externally || slot.marked_read_externally;
    }
}

BindingAnalysisSummary binding_analysis(Document& document, const CompilerConfiguration& config,
                                        BuildDiagnostics& diag) {
  BindingAnalysisSummary summary;
  summary.const_scale_factor = config.const_scale_factor;
  summary.image_sizes_known = config.non_wasm_target;
  ReverseAliases aliases;
  const std::vector<ElementRc> elements = every_element(document);
  for (const ElementRc& element : elements) mark_used_base_properties(element);
  for (const ElementRc& element : elements) propagate_is_set_on_aliases(element, aliases);
  for (const ElementRc& element : elements) check_window_properties(element, summary.window_default_font_size);
  perform_binding_analysis(elements, aliases, summary, config, diag);
  return summary;
}

}  // namespace i_tarno_compiler::passes
