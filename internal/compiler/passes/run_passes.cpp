// The order of the full pipeline. Each step finishes for every component it
// visits before the next starts; "every used component" is the order of
// `Document::visit_all_used_components`, taken anew by each step since steps
// change the lists. Keep this a plain list of steps: each pass is one call
// here, and every step ends with `stop_after("name")`, the name by which
// tests stop the run after it.
#include "compiler/passes/run_passes.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/internal_error.h"
#include "compiler/expression_tree/conversions.h"
#include "compiler/generator/item_tree_numbering.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/forward_inherited_expression.h"
#include "compiler/passes/apply_default_properties_from_style.h"
#include "compiler/passes/binding_analysis/binding_analysis.h"
#include "compiler/passes/border_radius.h"
#include "compiler/passes/check_drag_area.h"
#include "compiler/passes/check_nested_text_inputs.h"
#include "compiler/passes/check_public_api.h"
#include "compiler/passes/clip.h"
#include "compiler/passes/collect_globals.h"
#include "compiler/passes/collect_init_code.h"
#include "compiler/passes/collect_libraries.h"
#include "compiler/passes/collect_structs_and_enums.h"
#include "compiler/passes/collect_subcomponents.h"
#include "compiler/passes/compile_paths.h"
#include "compiler/passes/const_propagation.h"
#include "compiler/passes/deduplicate_property_read.h"
#include "compiler/passes/default_geometry.h"
#include "compiler/passes/deprecated_rotation_origin.h"
#include "compiler/passes/flickable.h"
#include "compiler/passes/focus_handling.h"
#include "compiler/passes/generate_item_indices.h"
#include "compiler/passes/import_passes.h"
#include "compiler/passes/item_budget.h"
#include "compiler/passes/inject_debug_hooks.h"
#include "compiler/passes/inlining.h"
#include "compiler/passes/key_bindings.h"
#include "compiler/passes/listview.h"
#include "compiler/passes/lower_absolute_coordinates.h"
#include "compiler/passes/lower_accessibility.h"
#include "compiler/passes/lower_component_container.h"
#include "compiler/passes/lower_layout.h"
#include "compiler/passes/lower_menus.h"
#include "compiler/passes/lower_platform.h"
#include "compiler/passes/lower_popups.h"
#include "compiler/passes/lower_property_to_element.h"
#include "compiler/passes/lower_radiogroup.h"
#include "compiler/passes/lower_repeated_rows.h"
#include "compiler/passes/lower_shadows.h"
#include "compiler/passes/lower_states.h"
#include "compiler/passes/lower_tabwidget.h"
#include "compiler/passes/lower_text_input_interface.h"
#include "compiler/passes/lower_timers.h"
#include "compiler/passes/lower_tooltips.h"
#include "compiler/passes/lower_typed_slots.h"
#include "compiler/passes/materialize_fake_properties.h"
#include "compiler/passes/move_declarations.h"
#include "compiler/passes/optimize_useless_rectangles.h"
#include "compiler/passes/remove_aliases.h"
#include "compiler/passes/remove_constant_conditions.h"
#include "compiler/passes/remove_return.h"
#include "compiler/passes/remove_unused_properties.h"
#include "compiler/passes/repeater_component.h"
#include "compiler/passes/resource_embedding.h"
#include "compiler/passes/unique_declared_type_names.h"
#include "compiler/passes/unique_id.h"
#include "compiler/passes/visible.h"
#include "compiler/passes/windows.h"
#include "compiler/passes/z_order.h"
#include "compiler/types/builtin_structs.h"

namespace i_tarno_compiler::passes {

namespace {

using i_tarno_compiler::TypeLoader;

struct StyleGlobals {
  ComponentRc metrics;
  ComponentRc palette;
};

void report_at_document(BuildDiagnostics& diag, const Document& document, std::string message) {
  if (document.node)
    diag.push_error(std::move(message), *document.node);
  else
    diag.push_diagnostic({std::move(message), {}, DiagnosticLevel::Error});
}

// A style from an include path may lack its globals. That is the user's
// style to mend, so it is an error with what the import reported, never an
// abort; the builtin styles always have them.
i_tarno_compiler::Task<ComponentRc> import_style_global(TypeLoader& loader, const Document& document, std::string name,
                                                        BuildDiagnostics& diag) {
  BuildDiagnostics import_diag;
  ComponentRc component = co_await loader.import_component("style-base.tarno", name, import_diag);
  if (component) co_return component;
  for (const Diagnostic& problem : import_diag) diag.push_diagnostic(problem);
  report_at_document(diag, document, "`" + name + "` of the style could not be loaded from style-base.tarno");
  co_return nullptr;
}

bool uses_platform(const Document& document) {
  for (const ComponentRc& global : document.used_types.globals)
    if (global->root_element && passes::is_platform_element(*global->root_element)) return true;
  return false;
}

// Whether a diagnostic of level error was added after the first `count`.
bool new_errors_since(const BuildDiagnostics& diag, std::size_t count) {
  for (std::size_t i = count; i < diag.size(); ++i)
    if (diag.diagnostics()[i].level == DiagnosticLevel::Error) return true;
  return false;
}

}  // namespace

i_tarno_compiler::Task<std::unique_ptr<TypeLoader>> run_passes(Document& document, TypeLoader& loader,
                                                               BuildDiagnostics& diag, bool keep_raw) {
  return run_passes(document, loader, diag, keep_raw, StepObserver{});
}

i_tarno_compiler::Task<std::unique_ptr<TypeLoader>> run_passes(Document& document, TypeLoader& loader,
                                                               BuildDiagnostics& diag, bool keep_raw,
                                                               StepObserver after_step, Observing observing) {
  // Every step ends at a sound point to give the run up at: nothing is half made there.
  auto stop_after = [&](std::string_view step) {
    return loader.config.stop.stop_requested() || (after_step && !after_step(step));
  };
  std::unique_ptr<TypeLoader> raw;

  StyleGlobals style;
  style.metrics = co_await import_style_global(loader, document, "StyleMetrics", diag);
  if (!style.metrics) co_return raw;
  style.palette = co_await import_style_global(loader, document, "Palette", diag);
  if (!style.palette) co_return raw;
  if (stop_after("style_globals")) co_return raw;

  run_import_passes(document, loader, diag);
  // Nothing past the budgets goes further: each step would do the doubled work.
  if (passes::past_budget(document) || loader.forward_reference_counter->converted_fields > kConvertedFieldBudget)
    co_return raw;
  check_public_api(document, loader, diag);
  if (keep_raw) {
    raw = Snapshotter().snapshot_with_extra_doc(loader, document);
    if (!raw) i_tarno_common::internal_error("the loader could not be copied before lowering");
  }
  ForwardedReferenceCache forwarded_references;
  if (loader.config.debug_hooks) {
    passes::inject_debug_hooks(document.exported_roots(), *loader.config.debug_hooks, *loader.forward_reference_counter,
                               forwarded_references);
  }
  if (stop_after("import_passes")) co_return raw;

  passes::collect_libraries(document);
  passes::collect_subcomponents(document);
  if (stop_after("collect_subcomponents")) co_return raw;

  document.visit_all_used_components(
      [&](const ComponentRc& component) { passes::prepare(component, *loader.type_register); });
  if (stop_after("prepare_typed_slots")) co_return raw;

  co_await passes::lower_tooltips(document, loader, diag);
  co_await passes::lower_tabwidget(document, loader, diag);
  co_await passes::lower_radiogroup(document, loader, diag);
  co_await passes::lower_menus(document, loader, diag);
  if (stop_after("widgets")) co_return raw;

  passes::lower_component_container(document, *loader.type_register, diag);
  passes::collect_subcomponents(document);
  if (stop_after("component_containers")) co_return raw;

  document.visit_all_used_components([&](const ComponentRc& component) {
    passes::apply_default_properties_from_style(component, style.metrics, style.palette);
    passes::lower_states(component, *loader.type_register, {*loader.forward_reference_counter, forwarded_references},
                         diag);
    passes::lower_text_input_interface(component);
    passes::check_derived_paths(component, *loader.type_register, diag);
    passes::create_repeater_components(component);
    passes::adjust_references(component);
    passes::lower_popups(component, *loader.type_register, diag);
    passes::collect_init_code(component);
    passes::lower_timers(component, diag);
    passes::remove_root_menus(component);
  });
  if (stop_after("component_lowering")) co_return raw;

  // Its errors end the run: inlining would place nothing in those slots.
  const std::size_t before_check = diag.size();
  const std::vector<ComponentRc> exported = document.exported_roots();
  document.visit_all_used_components([&](const ComponentRc& component) {
    const bool is_exported_root = std::find(exported.begin(), exported.end(), component) != exported.end();
    passes::check_content(component, is_exported_root, diag);
  });
  if (new_errors_since(diag, before_check)) co_return raw;
  if (stop_after("typed_slot_check")) co_return raw;

  document.visit_all_used_components(
      [&](const ComponentRc& component) { passes::check_children_in_flickable(component, diag); });
  if (stop_after("listview_check")) co_return raw;

  // A component whose every use is inlined here is left emptied, which only
  // a stop before the next collection of used components would show.
  const bool trees_watched = after_step && observing == Observing::Trees;
  passes::inline_components(document, passes::InliningScope::RequiredOnly, diag,
                            trees_watched ? passes::TakeOver::Never : passes::TakeOver::LastUse);
  if (stop_after("inline_required")) co_return raw;

  // After the required inlining: the list view's repeater is in its Flickable.
  passes::lower_ensure_row_visible(document, diag);
  if (stop_after("ensure_row_visible")) co_return raw;

  passes::collect_subcomponents(document);
  // Its errors end the run: a slot left without its one element has no
  // properties for the rest of the component to use.
  const std::size_t before_lowering = diag.size();
  document.visit_all_used_components([&](const ComponentRc& component) { passes::lower(component, diag); });
  if (new_errors_since(diag, before_lowering)) co_return raw;
  if (stop_after("typed_slots")) co_return raw;

  for (const ComponentRc& root : document.exported_roots()) {
    passes::call_focus_on_init(root);
    passes::ensure_window(root, *loader.type_register, style.metrics, diag);
  }
  if (document.popup_menu_impl) passes::call_focus_on_init(document.popup_menu_impl);
  if (stop_after("windows")) co_return raw;

  // The layout stage; accessibility comes after the clip handling.
  document.visit_all_used_components([&](const ComponentRc& component) {
    passes::compile_paths(component, *loader.type_register, diag);
    passes::handle_border_radius(component);
    check_drag_area(component, diag);
    passes::handle_rotation_origin(component, diag, "transform-origin",
                                   i_tarno_compiler::get(BuiltinStruct::LogicalPosition));
    passes::handle_flickable(component, *loader.type_register);
    passes::lower_layouts(component, *loader.type_register, style.metrics, diag);
    passes::default_geometry(component, diag, *loader.forward_reference_counter);
    passes::mark_repeated_cells_child_of_layout(component);
    passes::synthesize_layoutinfo_v_with_constraint(component->root_element);
    passes::optimize_single_cell_layouts(component);
    passes::lower_absolute_coordinates(component);
    passes::reorder_by_z_order(component);
    passes::lower_opacity(component, *loader.type_register, diag);
    passes::lower_layer(component, *loader.type_register, diag);
    passes::handle_visible(component, *loader.type_register, diag);
    passes::lower_transform_properties(component, *loader.type_register, diag);
    passes::lower_shadow_properties(component, *loader.type_register, diag);
    passes::handle_clip(component, *loader.type_register, diag);
    if (loader.config.accessibility) passes::lower_accessibility_properties(component, diag);
    passes::lower_repeated_rows(component, *loader.type_register);
    passes::materialize_fake_properties(component);
    passes::check_popup_layout(component);
  });
  for (const ComponentRc& root : document.exported_roots()) passes::check_window_layout(root);
  if (stop_after("layout")) co_return raw;

  if (loader.config.accessibility) check_nested_text_inputs(document, diag);

  passes::collect_globals(document);
  passes::mark_library_globals(document);
  if (loader.config.inline_all_elements) {
    passes::inline_components(document, passes::InliningScope::AllComponents, diag);
    document.used_types.sub_components.clear();
  }
  if (stop_after("inline_all")) co_return raw;

  // Image clip rectangles are adjusted before the analysis. Constant
  // propagation reads the summary.
  passes::adjust_image_clip_rects(document);
  const BindingAnalysisSummary analysis = passes::binding_analysis(document, loader.config, diag);
  if (stop_after("binding_analysis")) co_return raw;

  passes::assign_unique_id(document);
  if (stop_after("unique_id")) co_return raw;

  // A read of the platform names the root of its global, which the
  // collection of used globals has listed then: without it the walk of
  // every expression would rewrite nothing.
  const bool reads_platform = uses_platform(document);
  document.visit_all_used_components([&](const ComponentRc& component) {
    passes::warn_duplicates(component, diag);
    if (reads_platform) passes::lower_platform(component, loader);
    if (!loader.config.debug_info && !loader.config.debug_hooks) passes::optimize_useless_rectangles(component);
    passes::move_declarations(component);
  });
  if (stop_after("move_declarations")) co_return raw;

  passes::remove_aliases(document, diag);
  if (stop_after("remove_aliases")) co_return raw;
  passes::remove_return(document, *loader.forward_reference_counter);
  if (stop_after("remove_return")) co_return raw;

  // Constant propagation relies on the analysis having reported the loops,
  // so it runs only while there is no error; the test is made anew for each
  // component.
  passes::ConstPropagation propagation(analysis);
  document.visit_all_used_components([&](const ComponentRc& component) {
    if (!diag.has_errors()) {
      propagation.run(component);
      passes::remove_constant_conditions(component);
    }
    passes::deduplicate_property_read(component);
  });
  if (stop_after("const_propagation")) co_return raw;

  passes::remove_unused_properties(document, loader.config.debug_info);
  if (stop_after("remove_unused_properties")) co_return raw;

  passes::collect_globals(document);
  // The collection takes the types the naming met when it renamed nothing.
  passes::collect_structs_and_enums(document, passes::assign_unique_declared_type_names(document));
  if (stop_after("types")) co_return raw;

  ItemTreeExtents extents;
  document.visit_all_used_components([&](const ComponentRc& component) {
    if (!component->is_global()) passes::generate_item_indices(component, extents);
  });
  if (stop_after("item_indices")) co_return raw;

  co_await passes::embed_resources(document, loader, diag);
  if (stop_after("resources")) co_return raw;

  co_return raw;
}

}  // namespace i_tarno_compiler::passes
