// Loads test sources through the type loader and renders the diagnostics.
#include "compiler/tests/compile_driver.h"

#include <functional>
#include <utility>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/pretty_print.h"
#include "compiler/passes/import_passes.h"
#include "compiler/passes/run_passes.h"

namespace i_tarno_compiler::testing {

namespace {

// The switch has no default case, so a compiler that warns about unhandled enumerators can point
// here when a level is added. The "?" after it covers a value that matches none of the cases.
std::string_view level_name(DiagnosticLevel level) {
  switch (level) {
    case DiagnosticLevel::Error: return "error";
    case DiagnosticLevel::Warning: return "warning";
    case DiagnosticLevel::Info: return "info";
    case DiagnosticLevel::Note: return "note";
  }
  return "?";
}

// Takes the result of locking a weak reference as it is: an owner that no longer exists arrives as
// null and prints as "<null>", while a live element with an empty id prints as "<no id>". The two
// stay apart in the expected texts.
std::string element_name(const ElementRc& element) {
  if (!element) return "<null>";
  return element->id.empty() ? "<no id>" : element->id;
}

std::string reference_text(const std::optional<NamedReference>& reference) {
  return reference ? reference->debug_string() : "none";
}

// Declared ahead because print_component and print_records call each other: a popup or a menu item
// tree is a component with records of its own.
void print_records(const Component& component, std::string& out);

// The style's palette and metrics are used by every lowered window; printing
// them would bury the case in the widget library.
bool is_library_global(const Component& component) {
  // The tests run left to right, so the node and its source file are known to exist before the
  // path is read. A global without a node or a source file does not count as a library one and is
  // still printed.
  return component.is_global() && component.node && component.node->source_file() &&
         component.node->source_file()->path().kind() == SourcePath::Kind::Builtin;
}

// The root element is dereferenced without a check, so the component must have one. The records
// follow the tree at once, which places nested popups and menus inside the text of the component
// that owns them.
void print_component(const ComponentRc& component, std::string_view heading, std::string& out) {
  out += fmt::format("{} {}\n", heading, component->id);
  out += pretty_print_to_string(*component->root_element);
  print_records(*component, out);
}

void print_init_entries(std::string_view heading, const std::vector<InitCodeEntry>& entries, std::string& out) {
  for (const InitCodeEntry& entry : entries)
    out += fmt::format("   {} {} (owner {})\n", heading, pretty_print_to_string(entry.code),
                       element_name(entry.owner.lock()));
}

// Walks the tree with a stack of its own instead of recursion, so a very deep chain of elements
// costs heap memory and not call stack. Lines are gathered first, and the heading is written only
// if some element has an index.
void print_item_indices(const Component& component, std::string& out) {
  std::string lines;
  std::vector<ElementRc> stack{component.root_element};
  while (!stack.empty()) {
    // The handle is moved out before pop_back destroys the slot it was in.
    ElementRc element = std::move(stack.back());
    stack.pop_back();
    // An element without an index prints nothing, but its children are still visited below.
    if (element->item_index)
      lines += fmt::format("   {}: {} first child {}\n", element_name(element), *element->item_index,
                           element->first_child_item_index ? std::to_string(*element->first_child_item_index) : "-");
    // Pushed last to first so that the first child is popped first: children A and B go in as B,
    // A, and the whole subtree of A is printed before B.
    for (auto child = element->children.rbegin(); child != element->children.rend(); ++child) stack.push_back(*child);
  }
  if (!lines.empty()) out += "item indices\n" + lines;
}

// The order of the sections is part of what tests compare. Popups and menu item trees recurse, so
// their own records and item indices come out before the item indices of the component that holds
// them.
void print_records(const Component& component, std::string& out) {
  for (const PopupWindow& popup : component.popup_windows) {
    out += fmt::format("popup x {} y {} close policy {} parent {} is-open {}{}\n", popup.x.debug_string(),
                       popup.y.debug_string(), popup.close_policy.to_string(), element_name(popup.parent_element),
                       reference_text(popup.is_open), popup.is_tooltip ? " tooltip" : "");
    print_component(popup.component, "popup component", out);
  }
  for (const Timer& timer : component.timers)
    out += fmt::format("timer of {}: interval {} running {} triggered {}\n", element_name(timer.element.lock()),
                       timer.interval.debug_string(), timer.running.debug_string(), timer.triggered.debug_string());
  const InitCode& init = component.init_code;
  // Collected apart from `out` so that the "init code" heading can be left off when all the kinds
  // of init code below are empty.
  std::string init_lines;
  for (const auto& code : init.font_registration_code)
    init_lines += fmt::format("   font {}\n", pretty_print_to_string(code));
  for (const auto& code : init.focus_setting_code)
    init_lines += fmt::format("   focus {}\n", pretty_print_to_string(code));
  print_init_entries("constructor", init.constructor_code, init_lines);
  // One call per map entry, so code inlined at two offsets gets two different headings, such as
  // "inlined at 0" and "inlined at 3".
  for (const auto& [offset, entries] : init.inlined_init_code)
    print_init_entries(fmt::format("inlined at {}", offset), entries, init_lines);
  if (!init_lines.empty()) out += "init code\n" + init_lines;
  for (const OptimizedElement& optimized : component.optimized_elements) {
    out += fmt::format("optimized element (former parent {})\n", element_name(optimized.former_parent.lock()));
    out += pretty_print_to_string(*optimized.element);
  }
  for (const ComponentRc& item : component.menu_item_tree) print_component(item, "menu item tree", out);
  print_item_indices(component, out);
}

}  // namespace

// Asks the loader again on each call, under the same path that the load was given. The pointer
// comes from the loader, which this struct owns.
const i_tarno_compiler::Document* CompiledSource::document() const { return loader->get_document(path); }
i_tarno_compiler::Document* CompiledSource::document_mut() { return loader->get_document_mut(path); }

// A missing document and a missing name end the same way, in the internal error after the loop. If
// two components share an id, the first in the document's list is returned.
ComponentRc CompiledSource::component(std::string_view name) const {
  if (const i_tarno_compiler::Document* loaded = document())
    for (const ComponentRc& component : loaded->components)
      if (component->id == name) return component;
  i_tarno_common::internal_error(fmt::format("no component '{}' in the compiled source", name));
}

// What the load yields is not returned here: callers reach the document through document() and the
// messages through `diag`. The path has to be set before the load, since both the load and the
// later lookup use it.
CompiledSource compile_source(std::string source, CompilerConfiguration config, std::filesystem::path path) {
  CompiledSource compiled;
  compiled.loader = std::make_unique<TypeLoader>(std::move(config), passes::run_import_passes, compiled.diag);
  compiled.path = SourcePath::file(std::move(path));
  compiled.loader->run(compiled.loader->load_file(compiled.path, std::move(source), false, compiled.diag));
  return compiled;
}

std::string describe_diagnostics(const CompiledSource& compiled) {
  std::string out;
  for (const Diagnostic& d : compiled.diag) {
    std::string where;
    // A diagnostic without a source file keeps `where` empty and prints as just "error: message".
    if (const SourceFile& file = d.location.source_file) {
      auto [line, column] = file->line_column(d.location.span.offset, ColumnUnit::Utf8);
      std::string prefix = file->path() == compiled.path ? "" : file->path().display() + ":";
      where = fmt::format("{}{}:{}: ", prefix, line, column);
    }
    out += fmt::format("{}{}: {}\n", where, level_name(d.level), d.message);
  }
  return out;
}

// The temporary result lives until the end of the full expression, so the reference taken by
// describe_diagnostics stays valid while the text is built.
std::string check_source(std::string source) { return describe_diagnostics(compile_source(std::move(source))); }

namespace {

// Shared body of lower_source and lower_prepared_source. It differs from compile_source in loading
// the source as a root file with a pipeline callback, which runs the passes on the loaded
// document.
CompiledSource lower(std::string source, std::optional<std::string> stop_after, CompilerConfiguration config,
                     std::filesystem::path path, const std::function<void(i_tarno_compiler::Document&)>& prepare) {
  CompiledSource compiled;
  compiled.loader = std::make_unique<TypeLoader>(std::move(config), passes::run_import_passes, compiled.diag);
  compiled.path = SourcePath::file(std::move(path));
  bool stopped = false;
  // Returning false asks the pipeline to end after this step, and `stopped` records that the name
  // was met. Names are compared exactly. The locals are captured by reference, so the observer
  // must not be called once this function has returned.
  passes::StepObserver observer = [&](std::string_view step) {
    if (!stop_after || step != *stop_after) return true;
    stopped = true;
    return false;
  };
  RunPasses pipeline = [&](i_tarno_compiler::Document& document, TypeLoader& loader, BuildDiagnostics& diag,
                           bool keep_raw) {
    // lower_source passes an empty function, which tests false here.
    if (prepare) prepare(document);
    // Unwatched, as a preview runs it, unless a step is to be looked at.
    if (!stop_after) return passes::run_passes(document, loader, diag, keep_raw);
    // Only this branch hands over the observer; without it a step name could be neither found nor
    // stopped at.
    return passes::run_passes(document, loader, diag, keep_raw, observer);
  };
  compiled.loader->run(compiled.loader->load_root_file(compiled.path, std::move(source), false, compiled.diag,
                                                       std::move(pipeline)));
  // A run that ended early by itself (an error) never reached the step.
  if (stop_after && !stopped && !compiled.diag.has_errors())
    i_tarno_common::internal_error(fmt::format("the pipeline has no step '{}'", *stop_after));
  return compiled;
}

}  // namespace

CompiledSource lower_source(std::string source, std::optional<std::string> stop_after, CompilerConfiguration config,
                            std::filesystem::path path) {
  return lower(std::move(source), std::move(stop_after), std::move(config), std::move(path), {});
}

CompiledSource lower_prepared_source(std::string source, std::function<void(i_tarno_compiler::Document&)> prepare) {
  // Runs the whole pipeline with a default configuration, under the same path that lower_source
  // uses by default.
  return lower(std::move(source), std::nullopt, {}, "/nonexistent-tarno-test/main.tarno", prepare);
}

// Starts with the diagnostics, so a load that registered no document still shows its errors before
// "no document".
std::string describe_lowered(const CompiledSource& compiled) {
  std::string out = describe_diagnostics(compiled);
  const i_tarno_compiler::Document* document = compiled.document();
  if (!document) return out + "no document\n";
  document->visit_all_used_components([&](const ComponentRc& component) {
    if (!is_library_global(*component)) print_component(component, "component", out);
  });
  return out;
}

}  // namespace i_tarno_compiler::testing
