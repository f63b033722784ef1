// The build for preview: a document compiled with every pass, lowered, its fonts and
// images preloaded, into the definitions of its public components; and those of a unit
// lowered elsewhere. A fault of the compiler ends the build, never the program.
#include "interpreter/api.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <tuple>
#include <set>
#include <stop_token>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "common/internal_error_trap.h"
#include "common/native_style.h"
#include "compiler/llr/lower_to_item_tree.h"
#include "core/graphics/image_loading.h"
#include "compiler/loader/typeloader.h"
#include "compiler/passes/import_passes.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/passes/run_passes.h"
#include "compiler/syntax/names.h"
#include "interpreter/build_cache.h"
#include "interpreter/instance.h"
#include "interpreter/item_registry.h"

namespace tarno_interpreter {

namespace llr = i_tarno_compiler::llr;
namespace x = i_tarno_compiler::llr;
using i_tarno_compiler::SourcePath;
using i_tarno_compiler::TypeLoader;

// Freezes a program in time by rewriting its expressions in place: reads of the animation clock
// become the number 0, and calls that update or restart timers become empty code blocks. The unit
// is const here, but its expression cells are not, so every holder of the unit sees the change.
void make_static(const CompilationUnit& unit) {
  using i_tarno_compiler::BuiltinFunctionKind;
  unit.for_each_expression([](const llr::MutExpression& cell, const auto&) {
    llr::MutExpression::BorrowMut expression = cell.borrow_mut();
    expression->visit_recursive_mut([](x::Expression& node) {
      const auto* call = node.get_if<x::Expression::BuiltinFunctionCall>();
      // Nodes that are not calls of builtin functions stay as they are, and so do calls of the
      // other builtins.
      if (call == nullptr) return;
      switch (call->function.kind) {
        case BuiltinFunctionKind::AnimationTick:
          // The assignment destroys the call that `call` points to, so `call` must not be read
          // after it.
          node = x::Expression(x::Expression::NumberLiteral{0});
          break;
        case BuiltinFunctionKind::UpdateTimers:
        case BuiltinFunctionKind::RestartTimer:
          node = x::Expression(x::Expression::CodeBlock{});
          break;
        default:
          break;
      }
    });
  });
}

// Looks at the result's own list, which `build_with` fills after the build has ended. Warnings do
// not count.
bool BuildResult::has_errors() const {
  for (const i_tarno_compiler::Diagnostic& diagnostic : diagnostics)
    if (diagnostic.level == i_tarno_compiler::DiagnosticLevel::Error) return true;
  return false;
}

namespace {

// For use during the build, when the diagnostics are still in `diag` and not yet in the result.
bool has_errors(const i_tarno_compiler::BuildDiagnostics& diag) { return diag.has_errors(); }

// For messages that belong to no place in the sources; the location stays default-constructed.
void push_unlocated(i_tarno_compiler::BuildDiagnostics& diag, std::string message,
                    i_tarno_compiler::DiagnosticLevel level) {
  diag.push_diagnostic({std::move(message), {}, level});
}

// The preview's configuration: the native style is the default one, elements are inlined
// only when TARNO_INLINING asks for it, and debug information is always on.
i_tarno_compiler::CompilerConfiguration adjust(i_tarno_compiler::CompilerConfiguration config) {
  // Only the exact name "native" is replaced. Another style name, or no style at all, passes
  // through unchanged.
  if (config.style && *config.style == "native") config.style = std::string(i_tarno_common::get_native_style(""));
  // Only the presence of the variable is tested, so an empty value counts too. When it is set, the
  // caller's own choice stays; it does not switch inlining on by itself.
  if (std::getenv("TARNO_INLINING") == nullptr) config.inline_all_elements = false;
  config.debug_info = true;
  return config;
}

Resources load_resources(const TypeLoader& loader, const std::optional<ResourceLoader>& resource_loader,
                         i_tarno_compiler::BuildDiagnostics& diag) {
  Resources resources;
  // Without a loader there are no fonts, and `load_images` likewise does nothing; neither case is
  // an error.
  if (!resource_loader) return resources;
  // The first import token found for a path locates its failure.
  std::map<SourcePath, i_tarno_compiler::SourceLocation> fonts;
  for (const auto& [path, entry] : loader.documents) {
    const auto* document = std::get_if<i_tarno_compiler::Document>(&entry.document);
    if (document == nullptr) continue;
    // `try_emplace` keeps the location already stored, so a font imported by three documents is
    // loaded once and a failure is reported once.
    for (const auto& [font, token] : document->font_imports) fonts.try_emplace(font, token.to_source_location());
  }
  for (const auto& [font, location] : fonts) {
    auto bytes = (*resource_loader)(font);
    if (!bytes) {
      // A missing font is only a warning and the build goes on without it, while an image that
      // fails to load is an error.
      diag.push_diagnostic(
          {"Cannot load the font: " + bytes.error(), location, i_tarno_compiler::DiagnosticLevel::Warning});
      continue;
    }
    resources.fonts.insert_or_assign(font.display(),
                                     std::make_shared<const std::vector<std::uint8_t>>(bytes->begin(), bytes->end()));
  }
  return resources;
}

// Where each image file is first referenced in the document's sources: the earliest place
// by file and offset among the references that have one.
std::map<SourcePath, i_tarno_compiler::SourceLocation> first_image_references(const i_tarno_compiler::Document& document) {
  std::map<SourcePath, i_tarno_compiler::SourceLocation> first;
  // Compares the path first and the offset second: offset 90 in "a" comes before offset 5 in "b",
  // and within one file the smaller offset wins.
  auto earlier = [](const i_tarno_compiler::SourceLocation& a, const i_tarno_compiler::SourceLocation& b) {
    const SourcePath none;
    const SourcePath& a_path = a.source_file ? a.source_file->path() : none;
    const SourcePath& b_path = b.source_file ? b.source_file->path() : none;
    return std::tie(a_path, a.span.offset) < std::tie(b_path, b.span.offset);
  };
  document.visit_all_used_components([&](const i_tarno_compiler::ComponentRc& component) {
    i_tarno_compiler::visit_all_expressions_dyn(component, [&](i_tarno_compiler::Expression& expression, auto) {
      i_tarno_compiler::visit_recursive(expression, [&](const i_tarno_compiler::Expression& node) {
        const auto* image = node.as<i_tarno_compiler::Expression::ImageReference>();
        // Skipping references without a source file gives a guarantee: each location in the result
        // has one. The sorting in `load_images` dereferences it without a check.
        if (image == nullptr || !image->source_location || !image->source_location->source_file) return;
        const auto* source = std::get_if<i_tarno_compiler::ImageReference::Source>(&image->resource_ref->value);
        if (source == nullptr) return;
        auto [found, inserted] = first.try_emplace(source->path, *image->source_location);
        // Replaces the stored place only by an earlier one, so the result does not depend on the
        // order in which components are visited.
        if (!inserted && earlier(*image->source_location, found->second)) found->second = *image->source_location;
      });
    });
  });
  return first;
}

// The images the lowered program references by an absolute file path, each loaded once
// through the loader and decoded; a failure is an error of the build, at the image's first
// reference, the failures in the order of those places (unplaced ones last, by path).
void load_images(const CompilationUnit& unit, const i_tarno_compiler::Document& document,
                 const std::optional<ResourceLoader>& resource_loader, Resources& resources,
                 i_tarno_compiler::BuildDiagnostics& diag) {
  if (!resource_loader) return;
  // A set, so that an image used in many expressions is loaded once, and the loads run in path
  // order.
  std::set<SourcePath> paths;
  unit.for_each_expression([&](const llr::MutExpression& cell, const auto&) {
    cell.borrow().visit_recursive([&](const x::Expression& expression) {
      const auto* image = expression.get_if<x::Expression::ImageReference>();
      if (image == nullptr) return;
      const auto* source = std::get_if<i_tarno_compiler::ImageReference::Source>(&image->resource_ref->value);
      if (source == nullptr) return;
      // Paths that are not files, and relative ones, are left out here without a message.
      if (const auto* file = source->path.as_file(); file != nullptr && file->is_absolute()) paths.insert(source->path);
    });
  });
  // Saves the walk over the whole document when there is nothing to load.
  if (paths.empty()) return;
  const std::map<SourcePath, i_tarno_compiler::SourceLocation> places = first_image_references(document);
  std::vector<std::pair<std::optional<i_tarno_compiler::SourceLocation>, std::string>> failures;
  for (const SourcePath& path : paths) {
    std::string message;
    auto bytes = (*resource_loader)(path);
    if (!bytes) {
      message = bytes.error();
    } else {
      // `as_file` cannot be null here, because only file paths were put into the set.
      const std::string name = path.as_file()->filename().string();
      const std::size_t dot = name.rfind('.');
      // The format is the part after the last dot, in lower case: "Logo.PNG" gives "png",
      // "a.tar.gz" gives "gz", and a name without a dot gives an empty format.
      std::string format = dot == std::string::npos ? std::string() : name.substr(dot + 1);
      // The cast to unsigned char is needed because `tolower` is undefined for negative values
      // other than EOF, which a plain char of a non-ASCII name may hold.
      for (char& c : format) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      auto data = i_tarno_core::graphics::ImageSourceData::shared(std::move(*bytes));
      std::optional<i_tarno_core::graphics::ImageInner> inner =
          i_tarno_core::graphics::load_from_data_with_cache_key({}, data, format);
      if (inner) {
        // A decoded image goes straight on to the next path; what reaches the code below the
        // branches is a failure with its message set.
        resources.images.insert_or_assign(path, i_tarno_core::graphics::Image(std::move(*inner)));
        continue;
      }
      message = "The image cannot be loaded";
    }
    std::optional<i_tarno_compiler::SourceLocation> place;
    if (auto found = places.find(path); found != places.end()) place = found->second;
    // Failures are collected rather than reported at once, so one build names all the failing
    // images, in source order.
    failures.emplace_back(std::move(place), "Cannot load image " + path.display() + ": " + message);
  }
  // Stable: unplaced failures keep their path order, after the placed ones.
  std::stable_sort(failures.begin(), failures.end(), [](const auto& a, const auto& b) {
    // A placed failure comes before an unplaced one. Two unplaced ones give false both ways and so
    // count as equal, as the sort requires of its comparison.
    if (!a.first || !b.first) return a.first.has_value() && !b.first.has_value();
    return std::tie(a.first->source_file->path(), a.first->span.offset) <
           std::tie(b.first->source_file->path(), b.first->span.offset);
  });
  for (auto& [place, message] : failures) {
    if (place)
      diag.push_diagnostic({std::move(message), std::move(*place), i_tarno_compiler::DiagnosticLevel::Error});
    else
      push_unlocated(diag, std::move(message), i_tarno_compiler::DiagnosticLevel::Error);
  }
}

// Items of classes the registry does not hold are built empty; the build says so once per class.
void report_missing_native_classes(const CompilationUnit& unit, i_tarno_compiler::BuildDiagnostics& diag) {
  std::set<std::string> reported;
  const ItemRegistry& registry = ItemRegistry::global();
  for (const llr::SubComponent& sub_component : unit.sub_components) {
    for (const llr::ItemInstance& item : sub_component.items) {
      // The set is touched only for classes the registry lacks. When the same missing class is
      // used by items of two sub-components, the second insert fails and no second warning
      // follows.
      if (registry.find(item.ty->class_name) != nullptr || !reported.insert(item.ty->class_name).second) continue;
      push_unlocated(diag,
                     fmt::format("The native item '{}' is not available in the preview; an empty item stands in for it",
                                 item.ty->class_name),
                     i_tarno_compiler::DiagnosticLevel::Warning);
    }
  }
}

// Whether the build's owner gave it up; its pipeline ended at a step, with nothing to lower
// or show, and the build says so.
bool stopped(const TypeLoader& loader, i_tarno_compiler::BuildDiagnostics& diag) {
  // A true result also adds an error, so the caller has to return at once; a further call would
  // add the message again.
  if (!loader.config.stop.stop_requested()) return false;
  push_unlocated(diag, "The build was stopped before it ended", i_tarno_compiler::DiagnosticLevel::Error);
  return true;
}

// Runs the steps of one build and fills `result`. A step that fails returns early, leaving the
// components empty and the reasons in `diag`. Internal errors of the compiler are not handled here
// but in `build_with`.
void build(BuildResult& result, i_tarno_compiler::BuildDiagnostics& diag, std::string source, const SourcePath& path,
           i_tarno_compiler::CompilerConfiguration config, const std::optional<ResourceLoader>& resource_loader,
           bool static_program, BuildCache* cache) {
  std::shared_ptr<TypeLoader> loader;
  // The cache gets to see the source before it is moved into the load below. It may return no
  // loader, and then a new one is prepared as in a build without a cache.
  if (cache) loader = cache->loader_for(diag, config, path, source);
  if (!loader)
    loader = i_tarno_compiler::prepare_for_compile(diag, config, path, i_tarno_compiler::passes::run_import_passes);
  // Handed to the root file's load, which runs the passes as part of its work; what the passes
  // return becomes `raw`.
  i_tarno_compiler::RunPasses pipeline = [](i_tarno_compiler::Document& document, TypeLoader& owner,
                                            i_tarno_compiler::BuildDiagnostics& diagnostics, bool keep_raw) {
    return i_tarno_compiler::passes::run_passes(document, owner, diagnostics, keep_raw);
  };
  std::optional<std::unique_ptr<TypeLoader>> raw =
      loader->run(loader->load_root_file(path, std::move(source), true, diag, std::move(pipeline)));
  // Recorded before the early returns below, so that a build with errors still tells which files
  // to watch for a change that may mend it.
  const std::set<SourcePath> watched = loader->all_files_to_watch();
  result.dependencies.assign(watched.begin(), watched.end());
  // Asked before `raw` is tested, so that a stopped build reports the stop and not undelivered
  // imports.
  if (stopped(*loader, diag)) return;
  if (!raw) {
    push_unlocated(diag, "The document's imports were never delivered", i_tarno_compiler::DiagnosticLevel::Error);
    return;
  }
  if (has_errors(diag)) return;
  std::shared_ptr<TypeLoader> raw_loader = std::move(*raw);
  // The document belongs to the loader, so the pointer is good only as long as `loader` is held.
  const i_tarno_compiler::Document* document = loader->get_document(path);
  if (document == nullptr) return;

  // Fonts come from the import statements of the loaded documents and need no lowering. Images are
  // collected from the lowered unit and have to wait for it.
  Resources loaded = load_resources(*loader, resource_loader, diag);
  // The errors are tested first, so a build that already has one does not get the stop message as
  // well.
  if (has_errors(diag) || stopped(*loader, diag)) return;

  auto unit = std::make_shared<CompilationUnit>(i_tarno_compiler::llr::lower_to_item_tree(*document, config));
  // Has to come before the definitions are made, since they all share this one unit.
  if (static_program) make_static(*unit);
  load_images(*unit, *document, resource_loader, loaded, diag);
  // Ends the build when an image failed, before definitions are made with incomplete resources.
  if (has_errors(diag)) return;
  // From here on the resources are const and shared by all definitions of this build, as are the
  // unit and the loaders.
  auto resources = std::make_shared<const Resources>(std::move(loaded));
  report_missing_native_classes(*unit, diag);
  auto exported = std::make_shared<const std::vector<i_tarno_compiler::ComponentRc>>(document->exported_roots());
  for (std::size_t index = 0; index < unit->public_components.size(); ++index) {
    const std::string& name = unit->public_components[index].name;
    // The first component of a name wins. With two named "Main", the second one gives a warning
    // and is skipped, and the build still succeeds.
    if (result.components.count(name) != 0) {
      push_unlocated(diag,
                     fmt::format("Two exported components are named '{}'; only the first one can be previewed", name),
                     i_tarno_compiler::DiagnosticLevel::Warning);
      continue;
    }
    auto inner = std::make_shared<ComponentDefinitionInner>();
    inner->unit = unit;
    // The same object as `unit`, held without const so that it can still be changed through the
    // definition; a change reaches the other definitions too.
    inner->writable_unit = unit;
    inner->source_components = exported;
    inner->type_loader = loader;
    inner->raw_type_loader = raw_loader;
    inner->resources = resources;
    // The definition stores a position in the unit's public components, so their order must not
    // change afterwards.
    inner->public_component = index;
    result.components.emplace(name, ComponentDefinition(std::move(inner)));
  }
  // As an error, this makes `build_with` clear the result like any other failed build.
  if (result.components.empty()) push_unlocated(diag, "No component found", i_tarno_compiler::DiagnosticLevel::Error);
  result.structs_and_enums = document->used_types.structs_and_enums;
}

}  // namespace

namespace {

// Wraps `build` for both public entry points: it traps internal errors, keeps the cache usable and
// settles the final result. With an error among the diagnostics the result holds no components and
// no types, but still the diagnostics and the dependencies recorded so far.
BuildResult build_with(std::string source, SourcePath path, i_tarno_compiler::CompilerConfiguration config,
                       std::optional<ResourceLoader> resource_loader, bool static_program, BuildCache* cache) {
  BuildResult result;
  i_tarno_compiler::BuildDiagnostics diag;
  // Copied before `config` is moved into the build. The copy shares the stop state, so a request
  // made during the build is still seen afterwards.
  const std::stop_token stop = config.stop;
  {
    // A fault of the compiler ends this build, never the preview.
    i_tarno_common::InternalErrorTrap trap;
    // Only trapped internal errors are caught here; another exception passes on to the caller.
    try {
      build(result, diag, std::move(source), path, adjust(std::move(config)), resource_loader, static_program, cache);
    } catch (const i_tarno_common::TrappedInternalError& error) {
      // The fault may have left the kept loader half way through a load.
      if (cache) cache->clear();
      // The fault may have come after some definitions were added, so the partial result is
      // dropped.
      result.components.clear();
      result.structs_and_enums.clear();
      push_unlocated(diag, "The compiler failed on this document: " + error.message,
                     i_tarno_compiler::DiagnosticLevel::Error);
    }
  }
  // Given up between two steps of the pipeline, which the kept loader is not made for.
  if (cache && stop.stop_requested()) cache->clear();
  // Empties `diag`, so this has to follow the last message. It also has to come before the test
  // below, which reads the result's list.
  result.diagnostics = std::move(diag).take_diagnostics();
  if (result.has_errors()) {
    result.components.clear();
    result.structs_and_enums.clear();
  }
  return result;
}

}  // namespace

// Makes definitions straight from a unit that is already lowered, without diagnostics. They have
// no loaders and no writable unit, and their source components and resources are empty but not
// null, shared by all of them.
std::unordered_map<std::string, ComponentDefinition> definitions_of(std::shared_ptr<const CompilationUnit> unit) {
  std::unordered_map<std::string, ComponentDefinition> definitions;
  auto no_sources = std::make_shared<const std::vector<i_tarno_compiler::ComponentRc>>();
  auto no_resources = std::make_shared<const Resources>();
  for (std::size_t index = 0; index < unit->public_components.size(); ++index) {
    auto inner = std::make_shared<ComponentDefinitionInner>();
    inner->unit = unit;
    inner->source_components = no_sources;
    inner->resources = no_resources;
    inner->public_component = index;
    // Of two components with the same name the first one stays, here without a warning.
    definitions.try_emplace(unit->public_components[index].name, ComponentDefinition(std::move(inner)));
  }
  return definitions;
}

// Prepares a new loader for each build and keeps nothing for the next one.
BuildResult build_from_source(std::string source, SourcePath path, i_tarno_compiler::CompilerConfiguration config,
                              std::optional<ResourceLoader> resource_loader, bool static_program) {
  return build_with(std::move(source), std::move(path), std::move(config), std::move(resource_loader), static_program,
                    nullptr);
}

// Lets the build take over a loader kept in `cache`. The cache is cleared when the compiler fails
// or a stop was requested, so the next build starts afresh; ordinary errors in the document do not
// clear it here.
BuildResult build_from_source(std::string source, SourcePath path, i_tarno_compiler::CompilerConfiguration config,
                              BuildCache& cache, std::optional<ResourceLoader> resource_loader, bool static_program) {
  return build_with(std::move(source), std::move(path), std::move(config), std::move(resource_loader), static_program,
                    &cache);
}

}  // namespace tarno_interpreter
