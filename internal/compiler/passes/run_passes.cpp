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

using diagnostics::BuildDiagnostics;
using object_tree::ComponentRc;
using object_tree::Document;
using typeloader::TypeLoader;

struct StyleGlobals {
  ComponentRc metrics;
  ComponentRc palette;
};

void report_at_document(BuildDiagnostics& diag, const Document& document, std::string message) {
  if (document.node)
    diag.push_error(std::move(message), *document.node);
  else
    diag.push_diagnostic({std::move(message), {}, diagnostics::DiagnosticLevel::Error});
}

// A style from an include path may lack its globals. That is the user's
// style to mend, so it is an error with what the import reported, never an
// abort; the builtin styles always have them.
task::Task<ComponentRc> import_style_global(TypeLoader& loader, const Document& document, std::string name,
                                            BuildDiagnostics& diag) {
  BuildDiagnostics import_diag;
  ComponentRc component = co_await loader.import_component("style-base.tarno", name, import_diag);
  if (component) co_return component;
  for (const diagnostics::Diagnostic& problem : import_diag) diag.push_diagnostic(problem);
  report_at_document(diag, document, "`" + name + "` of the style could not be loaded from style-base.tarno");
  co_return nullptr;
}

// Whether a diagnostic of level error was added after the first `count`.
bool new_errors_since(const BuildDiagnostics& diag, std::size_t count) {
  for (std::size_t i = count; i < diag.size(); ++i)
    if (diag.diagnostics()[i].level == diagnostics::DiagnosticLevel::Error) return true;
  return false;
}

}  // namespace

task::Task<std::unique_ptr<TypeLoader>> run_passes(Document& document, TypeLoader& loader, BuildDiagnostics& diag,
                                                   bool keep_raw) {
  return run_passes(document, loader, diag, keep_raw, StepObserver{});
}

task::Task<std::unique_ptr<TypeLoader>> run_passes(Document& document, TypeLoader& loader, BuildDiagnostics& diag,
                                                   bool keep_raw, StepObserver after_step, Observing observing) {
  auto stop_after = [&](std::string_view step) { return after_step && !after_step(step); };
  std::unique_ptr<TypeLoader> raw;

  StyleGlobals style;
  style.metrics = co_await import_style_global(loader, document, "StyleMetrics", diag);
  if (!style.metrics) co_return raw;
  style.palette = co_await import_style_global(loader, document, "Palette", diag);
  if (!style.palette) co_return raw;
  if (stop_after("style_globals")) co_return raw;

  run_import_passes(document, loader, diag);
  check_public_api(document, loader, diag);
  if (keep_raw) {
    raw = typeloader::Snapshotter().snapshot_with_extra_doc(loader, document);
    if (!raw) i_tarno_common::internal_error("the loader could not be copied before lowering");
  }
  object_tree::ForwardedReferenceCache forwarded_references;
  if (loader.config.debug_hooks) {
    inject_debug_hooks::inject_debug_hooks(document.exported_roots(), *loader.config.debug_hooks,
                                           *loader.forward_reference_counter, forwarded_references);
  }
  if (stop_after("import_passes")) co_return raw;

  collect_libraries::collect_libraries(document);
  collect_subcomponents::collect_subcomponents(document);
  if (stop_after("collect_subcomponents")) co_return raw;

  document.visit_all_used_components(
      [&](const ComponentRc& component) { lower_typed_slots::prepare(component, *loader.type_register); });
  if (stop_after("prepare_typed_slots")) co_return raw;

  co_await lower_tooltips::lower_tooltips(document, loader, diag);
  co_await lower_tabwidget::lower_tabwidget(document, loader, diag);
  co_await lower_radiogroup::lower_radiogroup(document, loader, diag);
  co_await lower_menus::lower_menus(document, loader, diag);
  if (stop_after("widgets")) co_return raw;

  lower_component_container::lower_component_container(document, *loader.type_register, diag);
  collect_subcomponents::collect_subcomponents(document);
  if (stop_after("component_containers")) co_return raw;

  document.visit_all_used_components([&](const ComponentRc& component) {
    apply_default_properties_from_style::apply_default_properties_from_style(component, style.metrics, style.palette);
    lower_states::lower_states(component, *loader.type_register, {*loader.forward_reference_counter, forwarded_references},
                               diag);
    lower_text_input_interface::lower_text_input_interface(component);
    compile_paths::check_derived_paths(component, *loader.type_register, diag);
    repeater_component::create_repeater_components(component);
    repeater_component::adjust_references(component);
    lower_popups::lower_popups(component, *loader.type_register, diag);
    collect_init_code::collect_init_code(component);
    lower_timers::lower_timers(component, diag);
    lower_menus::remove_root_menus(component);
  });
  if (stop_after("component_lowering")) co_return raw;

  // Its errors end the run: inlining would place nothing in those slots.
  const std::size_t before_check = diag.size();
  const std::vector<ComponentRc> exported = document.exported_roots();
  document.visit_all_used_components([&](const ComponentRc& component) {
    const bool is_exported_root = std::find(exported.begin(), exported.end(), component) != exported.end();
    lower_typed_slots::check_content(component, is_exported_root, diag);
  });
  if (new_errors_since(diag, before_check)) co_return raw;
  if (stop_after("typed_slot_check")) co_return raw;

  document.visit_all_used_components(
      [&](const ComponentRc& component) { listview::check_children_in_flickable(component, diag); });
  if (stop_after("listview_check")) co_return raw;

  // A component whose every use is inlined here is left emptied, which only
  // a stop before the next collection of used components would show.
  const bool trees_watched = after_step && observing == Observing::Trees;
  inlining::inline_components(document, inlining::InliningScope::RequiredOnly, diag,
                              trees_watched ? inlining::TakeOver::Never : inlining::TakeOver::LastUse);
  if (stop_after("inline_required")) co_return raw;

  // After the required inlining: the list view's repeater is in its Flickable.
  listview::lower_ensure_row_visible(document, diag);
  if (stop_after("ensure_row_visible")) co_return raw;

  collect_subcomponents::collect_subcomponents(document);
  // Its errors end the run: a slot left without its one element has no
  // properties for the rest of the component to use.
  const std::size_t before_lowering = diag.size();
  document.visit_all_used_components(
      [&](const ComponentRc& component) { lower_typed_slots::lower(component, diag); });
  if (new_errors_since(diag, before_lowering)) co_return raw;
  if (stop_after("typed_slots")) co_return raw;

  for (const ComponentRc& root : document.exported_roots()) {
    focus_handling::call_focus_on_init(root);
    windows::ensure_window(root, *loader.type_register, style.metrics, diag);
  }
  if (document.popup_menu_impl) focus_handling::call_focus_on_init(document.popup_menu_impl);
  if (stop_after("windows")) co_return raw;

  // The layout stage; accessibility comes after the clip handling.
  document.visit_all_used_components([&](const ComponentRc& component) {
    compile_paths::compile_paths(component, *loader.type_register, diag);
    border_radius::handle_border_radius(component);
    check_drag_area(component, diag);
    deprecated_rotation_origin::handle_rotation_origin(
        component, diag, "transform-origin", builtin_structs::get(langtype::BuiltinStruct::LogicalPosition));
    flickable::handle_flickable(component, *loader.type_register);
    lower_layout::lower_layouts(component, *loader.type_register, style.metrics, diag);
    default_geometry::default_geometry(component, diag, *loader.forward_reference_counter);
    lower_layout::mark_repeated_cells_child_of_layout(component);
    lower_layout::synthesize_layoutinfo_v_with_constraint(component->root_element);
    lower_layout::optimize_single_cell_layouts(component);
    lower_absolute_coordinates::lower_absolute_coordinates(component);
    z_order::reorder_by_z_order(component);
    lower_property_to_element::lower_opacity(component, *loader.type_register, diag);
    lower_property_to_element::lower_layer(component, *loader.type_register, diag);
    visible::handle_visible(component, *loader.type_register, diag);
    lower_property_to_element::lower_transform_properties(component, *loader.type_register, diag);
    lower_shadows::lower_shadow_properties(component, *loader.type_register, diag);
    clip::handle_clip(component, *loader.type_register, diag);
    if (loader.config.accessibility) lower_accessibility::lower_accessibility_properties(component, diag);
    lower_repeated_rows::lower_repeated_rows(component, *loader.type_register);
    materialize_fake_properties::materialize_fake_properties(component);
    lower_layout::check_popup_layout(component);
  });
  for (const ComponentRc& root : document.exported_roots()) lower_layout::check_window_layout(root);
  if (stop_after("layout")) co_return raw;

  if (loader.config.accessibility) check_nested_text_inputs(document, diag);

  collect_globals::collect_globals(document);
  collect_globals::mark_library_globals(document);
  if (loader.config.inline_all_elements) {
    inlining::inline_components(document, inlining::InliningScope::AllComponents, diag);
    document.used_types.sub_components.clear();
  }
  if (stop_after("inline_all")) co_return raw;

  // Image clip rectangles are adjusted before the analysis. Constant
  // propagation reads the summary.
  default_geometry::adjust_image_clip_rects(document);
  const expression_tree::BindingAnalysisSummary analysis =
      binding_analysis::binding_analysis(document, loader.config, diag);
  if (stop_after("binding_analysis")) co_return raw;

  unique_id::assign_unique_id(document);
  if (stop_after("unique_id")) co_return raw;

  document.visit_all_used_components([&](const ComponentRc& component) {
    key_bindings::warn_duplicates(component, diag);
    lower_platform::lower_platform(component, loader);
    if (!loader.config.debug_info && !loader.config.debug_hooks)
      optimize_useless_rectangles::optimize_useless_rectangles(component);
    move_declarations::move_declarations(component);
  });
  if (stop_after("move_declarations")) co_return raw;

  remove_aliases::remove_aliases(document, diag);
  if (stop_after("remove_aliases")) co_return raw;
  remove_return::remove_return(document, *loader.forward_reference_counter);
  if (stop_after("remove_return")) co_return raw;

  // Constant propagation relies on the analysis having reported the loops,
  // so it runs only while there is no error; the test is made anew for each
  // component.
  document.visit_all_used_components([&](const ComponentRc& component) {
    if (!diag.has_errors()) {
      const_propagation::const_propagation(component, analysis);
      remove_constant_conditions::remove_constant_conditions(component);
    }
    deduplicate_property_read::deduplicate_property_read(component);
  });
  if (stop_after("const_propagation")) co_return raw;

  remove_unused_properties::remove_unused_properties(document, loader.config.debug_info);
  if (stop_after("remove_unused_properties")) co_return raw;

  collect_globals::collect_globals(document);
  // The collection takes the types the naming met when it renamed nothing.
  collect_structs_and_enums::collect_structs_and_enums(
      document, unique_declared_type_names::assign_unique_declared_type_names(document));
  if (stop_after("types")) co_return raw;

  document.visit_all_used_components([&](const ComponentRc& component) {
    if (!component->is_global()) generate_item_indices::generate_item_indices(component);
  });
  if (stop_after("item_indices")) co_return raw;

  co_await resource_embedding::embed_resources(document, loader, diag);
  if (stop_after("resources")) co_return raw;

  co_return raw;
}

}  // namespace i_tarno_compiler::passes
