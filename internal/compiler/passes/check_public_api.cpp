// The export table of the root document as the configuration selects it, and
// the properties the selected components expose.
#include "compiler/passes/check_public_api.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "compiler/loader/configuration.h"
#include "compiler/passes/windows.h"
#include "compiler/syntax/names.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::passes {

namespace {

// Points into the entry's variant, so it stays valid only while that entry is neither moved nor
// erased; null for an exported type.
const ComponentRc* component_of(const ComponentOrType& item) { return std::get_if<ComponentRc>(&item); }

bool is_global_entry(const ComponentOrType& item) {
  const ComponentRc* component = component_of(item);
  return component && (*component)->is_global();
}

// Null covers both an unknown name and a name that resolves to something other than a component,
// so callers have one case to handle.
ComponentRc local_component(const Document& document, std::string_view name) {
  auto found = document.local_register->lookup_element(name);
  if (!found || !found->is(ElementTypeKind::Component)) return nullptr;
  return found->as_component();
}

// Looks at direct children only and keeps overwriting its result, so the match that comes last in
// source order wins.
std::optional<SyntaxNode> last_child_of_kind(const SyntaxNode& node, SyntaxKind kind) {
  std::optional<SyntaxNode> last;
  for (const SyntaxNode& child : node.children())
    if (child.kind() == kind) last = child;
  return last;
}

// The internal name of the last name the document's last import statement
// imports, with that statement.
std::optional<std::pair<std::string, SyntaxNode>> last_imported_name(const Document& document) {
  if (!document.node) return std::nullopt;
  // Only the last import statement counts: if it has no identifier list, earlier imports are not
  // tried.
  std::optional<SyntaxNode> import = last_child_of_kind(*document.node, SyntaxKind::ImportSpecifier);
  if (!import) return std::nullopt;
  std::optional<SyntaxNode> list = import->child_node(SyntaxKind::ImportIdentifierList);
  std::optional<SyntaxNode> identifier = list ? last_child_of_kind(*list, SyntaxKind::ImportIdentifier) : std::nullopt;
  if (!identifier) return std::nullopt;
  // A renamed import is known in this document by its internal name; without a rename only the
  // external name is written, and it serves as both.
  std::optional<SyntaxNode> written = identifier->child_node(SyntaxKind::InternalName);
  if (!written) written = identifier->child_node(SyntaxKind::ExternalName);
  std::optional<std::string> name = written ? identifier_text(*written) : std::nullopt;
  if (!name) return std::nullopt;
  return std::pair(normalize_identifier(*name), *import);
}

// A document that exports nothing has used its last import as its
// component; still accepted, with a warning.
void export_last_import(Document& document, BuildDiagnostics& diag) {
  auto imported = last_imported_name(document);
  if (!imported) return;
  // The name may stand for an imported struct or global type as well; without a component under
  // it, the exports stay as they are and no warning appears.
  ComponentRc component = local_component(document, imported->first);
  if (!component) return;
  diag.push_warning(fmt::format("No component is exported. The last imported component '{}' will be used. This is "
                                "deprecated",
                                imported->first),
                    imported->second);
  // The import statement serves as the name's source node, so a later warning about this export,
  // such as the one for a missing Window, points at the import.
  document.exports.add_reexports({{ExportedName{imported->first, imported->second}, component}}, diag);
}

// Removes the component entries `keep` refuses; types and globals stay.
template <class Keep>
void keep_components(Exports& exports, Keep keep) {
  // The predicate returns true for entries to erase, hence the negated `keep`. The order of the
  // surviving entries does not change.
  auto& entries = exports.entries;
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const auto& entry) {
                                 const ComponentRc* component = component_of(entry.second);
                                 if (!component || (*component)->is_global()) return false;
                                 return !keep(entry.first, *component);
                               }),
                entries.end());
}

// A window is kept silently. Of the others only `last` survives, with a deprecation warning: if A
// and B are exported in that order and neither inherits Window, A is dropped and B stays.
void select_exported_windows(Document& document, const ComponentRc& last, BuildDiagnostics& diag) {
  keep_components(document.exports, [&](const ExportedName& name, const ComponentRc& component) {
    if (passes::inherits_window(*component->root_element)) return true;
    // `last` is null when the document exported no component itself; an import exported in its
    // place then takes the deprecation branch below and is kept.
    if (last && last != component) {
      diag.push_warning(
          fmt::format("Exported component '{}' doesn't inherit Window. No code will be generated for it", name.name),
          name.name_ident);
      return false;
    }
    diag.push_warning(fmt::format("Exported component '{}' doesn't inherit Window. This is deprecated", name.name),
                      name.name_ident);
    return true;
  });
}

// Works in two passes: the first finds the component, the second erases the other component
// entries. Erasing during the search would disturb the entries being iterated.
void select_named(Document& document, const std::string& wanted, BuildDiagnostics& diag) {
  // Stays null when nothing matches, and then the second pass removes every component entry that
  // is not a global.
  ComponentRc selected;
  for (const auto& [name, item] : document.exports.entries) {
    const ComponentRc* component = component_of(item);
    if (!component || (*component)->is_global()) continue;
    // Either name will do: a component declared as A and exported as B is found under both.
    if ((*component)->id == wanted || name.name == wanted) {
      selected = *component;
      break;
    }
  }
  // Only the first match stays, even when it is exported under two names.
  bool kept = false;
  // `kept` lives outside the lambda and is captured by reference, so copies that the erase
  // algorithm makes of its predicate still share it.
  keep_components(document.exports, [&](const ExportedName&, const ComponentRc& component) {
    if (kept || component != selected) return false;
    kept = true;
    return true;
  });
  // With no exported root left, a component the document knows but does not export can still be
  // chosen by name.
  if (!document.exported_roots().empty()) return;
  ComponentRc local = local_component(document, wanted);
  if (!local || !local->node) return;
  // Diagnostics about the added export point at the declared name if there is one, otherwise at
  // the whole component.
  std::optional<SyntaxNode> declared = local->node->child_node(SyntaxKind::DeclaredIdentifier);
  SyntaxNode at = declared ? *declared : *local->node;
  document.exports.add_reexports({{ExportedName{wanted, at}, local}}, diag);
}

}  // namespace

void check_public_api(Document& document, const i_tarno_compiler::TypeLoader& loader, BuildDiagnostics& diag) {
  // Taken before an import may be added below, so it describes only what the document itself
  // exported.
  const ComponentRc last = document.last_exported_component();
  const auto& selection = loader.config.component_selection.value;
  const auto* named = std::get_if<ComponentSelection::Named>(&selection);
  // A selection by name skips this fallback, since select_named does its own search among the
  // local components.
  if (!last && !named) export_last_import(document, diag);

  if (std::holds_alternative<ComponentSelection::ExportedWindows>(selection)) {
    select_exported_windows(document, last, diag);
  } else if (std::holds_alternative<ComponentSelection::LastExported>(selection)) {
    // Compares components, not names, so one exported under two names keeps both entries. With a
    // null `last` there is nothing to filter by.
    if (last) keep_components(document.exports, [&](const ExportedName&, const ComponentRc& c) { return c == last; });
  } else if (named) {
    select_named(document, named->name, diag);
  }

  // Runs after the selection, so components dropped above get no API marks and cause no property
  // warnings.
  for (const ComponentRc& component : document.exported_roots()) check_public_api_component(component, diag);
  for (const auto& [name, item] : document.exports.entries) {
    if (!is_global_entry(item)) continue;
    const ComponentRc& global = *component_of(item);
    // A global exported under several names has one entry for each, and this list gathers them
    // all.
    global->exported_global_names.push_back(name);
    check_public_api_component(global, diag);
  }
}

void check_public_api_component(const ComponentRc& component, BuildDiagnostics& diag) {
  const ElementRc& root = component->root_element;
  for (auto& [name, declaration] : root->property_declarations) {
    if (declaration.synthesized) continue;
    if (declaration.property_type.is(TypeKind::Easing)) {
      std::string message = fmt::format(
          "Properties of type {} are not supported yet for public API. The property will not be exposed",
          declaration.property_type.to_string());
      // A declaration without a type node has no place to point at, so its warning is pushed
      // without a location.
      if (auto type_node = declaration.type_node())
        diag.push_warning(std::move(message), *type_node);
      else
        diag.push_diagnostic({std::move(message), {}, DiagnosticLevel::Warning});
      // Skipping the rest leaves `exposed_in_api` untouched for this property.
      continue;
    }
    if (declaration.visibility == PropertyVisibility::Private) {
      component->private_properties.emplace_back(name, declaration.property_type);
      continue;
    }
    declaration.exposed_in_api = true;
    // Indexing creates the analysis entry if there is none yet. Outside code may write the
    // property, so later passes must not conclude from the bindings alone that its value is fixed;
    // an output property is written only from inside.
    if (declaration.visibility != PropertyVisibility::Output) root->property_analysis[name].is_set_in_derived = true;
  }
}

}  // namespace i_tarno_compiler::passes
