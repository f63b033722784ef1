// How a binding loop reads to the user: one message at the loop's first
// location in source, the chain of properties from the path entered again,
// hints when the loop runs through a layout, and notes at its other
// locations; every location is reported once per run.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/binding_analysis/analysis_state.h"

namespace i_tarno_compiler::passes {

namespace {

// The id wins over the type name of the first debug entry; an element with neither gives nullopt,
// so each caller needs a fallback or has to rule that case out first.
std::optional<std::string> element_name(const Element& element) {
  if (!element.id.empty()) return element.id;
  if (!element.debug.empty() && !element.debug.front().type_name.empty()) return element.debug.front().type_name;
  return std::nullopt;
}

LocationKey key_of(const SourceLocation& location) {
  // Without a source file the path part stays nullopt, so such a location never shares a key with
  // one that has a file, even at the same offset and length.
  if (!location.source_file) return {std::nullopt, location.span.offset, location.span.length};
  return {location.source_file->path(), location.span.offset, location.span.length};
}

bool is_library_file(const SourceFile& file) { return file && file->path().as_builtin(); }

// The type a function returns, as often as it takes.
Type unwrap_functions(Type type) {
  while (type.is(TypeKind::Function)) type = type.signature().return_type;
  return type;
}

bool is_layout_info(const Type& type) {
  // Unwrapping first makes a function that returns layout info count the same as a property that
  // holds it.
  Type value = unwrap_functions(type);
  if (!value.is(TypeKind::Struct)) return false;
  const auto* builtin = std::get_if<BuiltinStruct>(&value.struct_record().name.value);
  return builtin && *builtin == BuiltinStruct::LayoutInfo;
}

bool runs_through_layout(const std::vector<PropertyPath>& loop) {
  return std::any_of(loop.begin(), loop.end(), [](const PropertyPath& path) {
    Type type = path.prop.ty();
    return unwrap_functions(type).is(TypeKind::ArrayOfCoord) || is_layout_info(type);
  });
}

bool is_strict_descendant(const ElementRc& element, const ElementRc& ancestor) {
  // The climb starts at the parent, so an element is not its own descendant.
  for (ElementRc current = find_parent_element(element); current; current = find_parent_element(current))
    if (current == ancestor) return true;
  return false;
}

// An element whose size a layout above it takes in along the loop, which an
// explicit position would take out.
ElementRc child_to_name(const std::vector<PropertyPath>& loop) {
  const std::size_t n = loop.size();
  for (std::size_t i = 0; i < n; ++i) {
    const PropertyPath& child = loop[i];
    // Neighbours in the loop are paired with wrap-around: with three paths the pairs are 0 and 1,
    // 1 and 2, 2 and 0. The first pair that passes every test below decides the result.
    const PropertyPath& parent = loop[(i + 1) % n];
    if (!is_layout_info(parent.prop.ty())) continue;
    ElementRc element = child.prop.element();
    if (!is_strict_descendant(element, parent.prop.element())) continue;
    // Past this test the debug list has a front entry, which both the next line and the note in
    // report_binding_loop read.
    if (element->child_of_layout || element->debug.empty()) continue;
    if (is_library_file(element->debug.front().node.source_file())) continue;
    // The report dereferences the name of the returned element, so one without a name must not get
    // through.
    if (!element_name(*element)) continue;
    return element;
  }
  return nullptr;
}

// Needs at least one path, since n - 1 and the remainder by n have no meaning for an empty loop.
// For the paths A, B, C the cycle is C, A, B and the text reads C -> A -> B -> C.
std::string chain_text(const std::vector<PropertyPath>& loop) {
  const std::size_t n = loop.size();
  // The cycle in dependency order, from the path entered again.
  std::vector<const PropertyPath*> cycle;
  cycle.push_back(&loop[n - 1]);
  for (std::size_t i = 0; i + 1 < n; ++i) cycle.push_back(&loop[i]);

  std::vector<bool> synthesized(n);
  for (std::size_t i = 0; i < n; ++i) synthesized[i] = is_synthesized_property(cycle[i]->prop);
  // Hidden properties are left out only if some other property remains to be shown; a loop made of
  // synthesized ones alone is printed in full. Starting at the first shown property makes the
  // chain open and close on it, so no run of hidden ones is split between the two ends. If C is
  // synthesized in the cycle C, A, B, the text is A -> B -> the element of C -> A.
  const auto first_user = std::find(synthesized.begin(), synthesized.end(), false);
  const bool hiding = first_user != synthesized.end() && !keep_invented_properties();
  const std::size_t start = hiding ? static_cast<std::size_t>(first_user - synthesized.begin()) : 0;

  std::string text;
  auto piece = [&](std::string_view shown) {
    if (!text.empty()) text += " -> ";
    text += shown;
  };
  const Element* previous_hidden = nullptr;
  // The bound is inclusive: the extra step comes back to the start and closes the chain.
  for (std::size_t step = 0; step <= n; ++step) {
    const std::size_t i = (start + step) % n;
    ElementRc element = cycle[i]->prop.element();
    if (hiding && synthesized[i]) {
      // Consecutive hidden properties of one element shrink to a single piece, the element's name
      // or three dots.
      if (previous_hidden != element.get()) piece(element_name(*element).value_or("..."));
      previous_hidden = element.get();
      continue;
    }
    // Forgetting the element here lets it appear again if the loop returns to its hidden
    // properties after a shown one.
    previous_hidden = nullptr;
    std::optional<std::string> name = element_name(*element);
    piece((name ? *name + "." : std::string()) + cycle[i]->prop.declared_name());
  }
  return text;
}

std::size_t line_of(const SourceLocation& location) {
  return location.source_file->line_column(location.span.offset, ColumnUnit::Utf8).first;
}

// The file is the one the note stands in; the path of the primary location is spelled out only if
// that differs or is null.
std::string line_suffix(const SourceFile& file, const SourceLocation& primary, std::size_t primary_line) {
  if (file && file->path() == primary.source_file->path()) return fmt::format(" at line {}", primary_line);
  return fmt::format(" at {}:{}", primary.source_file->path().display(), primary_line);
}

bool primary_before(const LoopLocation& a, const LoopLocation& b) {
  const auto& pa = a.location.source_file->path();
  const auto& pb = b.location.source_file->path();
  const bool la = pa.as_builtin() != nullptr;
  const bool lb = pb.as_builtin() != nullptr;
  // A lower origin outranks everything else, even a user file over a builtin one; then come files
  // that are not builtin, the path and the offset.
  if (a.origin != b.origin) return a.origin < b.origin;
  if (la != lb) return !la;
  if (pa < pb) return true;
  if (pb < pa) return false;
  return a.location.span.offset < b.location.span.offset;
}

}  // namespace

bool keep_invented_properties() {
  // Read once per process, so later changes to the environment have no effect. Only the variable's
  // presence counts, not its value.
  static const bool keep = std::getenv("TARNO_FULL_BINDING_LOOP_CHAIN") != nullptr;
  return keep;
}

bool is_synthesized_property(const NamedReference& reference) {
  ElementRc element = reference.element();
  auto declaration = element->property_declarations.find(reference.name());
  if (declaration == element->property_declarations.end() || !declaration->second.synthesized) return false;
  auto binding = element->bindings.find(reference.name());
  // A binding that comes from source makes even a synthesized declaration count as the user's, so
  // the chain shows it.
  return binding == element->bindings.end() || !binding->second.from_source;
}

void report_binding_loop(const std::vector<PropertyPath>& loop, const std::vector<LoopLocation>& locations,
                         bool is_error, AnalysisContext& ctx, BuildDiagnostics& diag) {
  if (locations.empty()) return;
  const LoopLocation* primary = &locations.front();
  // Only a strictly better location replaces the current one, so the earlier of two equals stays
  // primary.
  for (const LoopLocation& location : locations)
    if (primary_before(location, *primary)) primary = &location;
  const std::string property = primary->path.prop.declared_name();

  auto covered = [&](const SourceLocation& location) {
    auto it = ctx.reported_loop_locations.find(key_of(location));
    // The stored flag tells whether the location was reported as an error. A warning is silenced
    // by any earlier report, an error only by an earlier error, so a loop first warned about can
    // still be raised as an error.
    return it != ctx.reported_loop_locations.end() && (it->second || !is_error);
  };
  // Locations of origin 2 get no note below, so they can't keep a report alive. The primary is
  // tested on its own because it may itself have that origin.
  if (covered(primary->location) && std::all_of(locations.begin(), locations.end(), [&](const LoopLocation& l) {
        return l.origin == 2 || covered(l.location);
      }))
    return;

  std::string message =
      fmt::format("The binding for the property '{}' is part of a binding loop ({})", property, chain_text(loop));

  ElementRc child;
  if (runs_through_layout(loop)) {
    child = child_to_name(loop);
    std::vector<std::string> hints;
    if (primary->origin == 0)
      hints.push_back(
          fmt::format("compute '{}' without depending on a size or a position the layout produces", property));
    if (child)
      hints.push_back(
          fmt::format("set an 'x' or a 'y' on '{}', so its parent stops sizing itself from it", *element_name(*child)));
    if (!hints.empty()) {
      std::string joined = fmt::format("{}", fmt::join(hints, ", or "));
      // Either hint can come first, so the capital is set after joining.
      if (joined[0] >= 'a' && joined[0] <= 'z') joined[0] = static_cast<char>(joined[0] - 'a' + 'A');
      message += "\n" + joined;
    }
  }

  if (is_error) {
    diag.push_error_with_span(std::move(message), primary->location);
  } else {
    message += "\nThis was allowed in previous version of Tarno, but is deprecated and may cause panic at runtime";
    diag.push_diagnostic({std::move(message), primary->location, DiagnosticLevel::Warning});
  }

  const std::size_t primary_line = line_of(primary->location);
  if (child) {
    SourceLocation child_location{child->debug.front().node.source_file(), child->span()};
    // No note is added where the main message already stands. This location does not enter the set
    // below, so it is not recorded as reported.
    if (key_of(child_location) != key_of(primary->location))
      diag.push_diagnostic(
          {fmt::format("setting an 'x' or a 'y' here takes '{}' out of its parent's size, one way out of the binding "
                       "loop reported for '{}'{}",
                       *element_name(*child), property,
                       line_suffix(child_location.source_file, primary->location, primary_line)),
           child_location, DiagnosticLevel::Note});
  }

  // Seeded with the primary's key, so another property at the same place gets no note, and several
  // properties sharing one place get a single note.
  std::set<LocationKey> named{key_of(primary->location)};
  for (const LoopLocation& location : locations) {
    if (&location == primary || location.origin == 2) continue;
    if (!named.insert(key_of(location.location)).second) continue;
    diag.push_diagnostic(
        {fmt::format("'{}' is part of the binding loop reported for '{}'{}", location.path.prop.declared_name(),
                     property, line_suffix(location.location.source_file, primary->location, primary_line)),
         location.location, DiagnosticLevel::Note});
  }
  for (const LocationKey& key : named) {
    bool& reported = ctx.reported_loop_locations[key];
    // The flag only ever rises: a warning stores false, a later error turns it to true, and a
    // warning after that leaves it true.
    reported = reported || is_error;
  }
}

}  // namespace i_tarno_compiler::passes
