// The interpreter's front door: a document compiled for preview into component
// definitions (`build_from_source`), and the live instances made from them, whose public
// properties, callbacks and functions, and those of the exported globals, are read,
// written and invoked by name from outside.
//
// Names from outside are normalised, so "text_color" reaches "text-color". Values from
// outside are checked against the declared type before they are stored. A build never
// stops the program: compile problems, and a broken invariant met inside the compiler,
// are diagnostics of the build. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/loader/configuration.h"
#include "compiler/object_tree/forward.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/source_path.h"
#include "compiler/types/element_type.h"
#include "compiler/types/langtype.h"
#include "core/item_tree/item_tree.h"
#include "core/sharedvector/shared_vector.h"
#include "core/window/window_adapter.h"
#include "interpreter/debug_hook.h"
#include "interpreter/highlight.h"
#include "interpreter/value.h"

namespace i_tarno_compiler {
class TypeLoader;
namespace llr {
struct CompilationUnit;
}  // namespace llr
}  // namespace i_tarno_compiler

namespace tarno_interpreter {

using CompilationUnit = i_tarno_compiler::llr::CompilationUnit;
class BuildCache;
class Instance;
struct Resources;

struct ComponentDefinitionInner {
  std::shared_ptr<const CompilationUnit> unit;
  // The same unit, writable, when a build made it: only `EditedLiteral::write` writes
  // through it. Null for a unit lowered elsewhere or a definition taken from an instance.
  std::shared_ptr<CompilationUnit> writable_unit;
  std::shared_ptr<const std::vector<i_tarno_compiler::ComponentRc>> source_components;
  std::shared_ptr<i_tarno_compiler::TypeLoader> type_loader;
  std::shared_ptr<i_tarno_compiler::TypeLoader> raw_type_loader;
  std::shared_ptr<const Resources> resources;
  std::size_t public_component = 0;
};

class ComponentInstance;

enum class SetPropertyError { NoSuchProperty, WrongType, AccessDenied };
// "no such property", "wrong type", "access denied".
std::string_view display(SetPropertyError error);
// Reading a member that is not there (or not a property).
struct NoSuchProperty {};
enum class InvokeError { NoSuchCallable, WrongArgumentCount };
// "no such callback or function", "wrong number of arguments".
std::string_view display(InvokeError error);

struct PublicMember {
  std::string name;
  i_tarno_compiler::Type type;
  i_tarno_compiler::PropertyVisibility visibility;
};

// One compiled public component; cheap to copy.
class ComponentDefinition {
 public:
  explicit ComponentDefinition(std::shared_ptr<const ComponentDefinitionInner> inner) : inner_(std::move(inner)) {}

  const std::string& name() const;
  // The public properties, callbacks and functions, in name order.
  std::vector<PublicMember> properties_and_callbacks() const;
  // The same of an exported global; none for a name no exported global has.
  std::optional<std::vector<PublicMember>> global_properties_and_callbacks(std::string_view global) const;
  // The names of the exported globals, each global's aliases before its own name.
  std::vector<std::string> globals() const;

  // A new instance shown in `window_adapter`, or in the window the platform makes for it
  // on first need.
  ComponentInstance create(i_tarno_core::window::WindowAdapterRc window_adapter = nullptr) const;
  // A new instance embedded under the item `index` of `host` (the dynamic node of a
  // component container): shown in the host's window, its parent that item. The caller
  // keeps it; the host must be alive.
  ComponentInstance create_embedded(const i_tarno_core::item_tree::ItemTreeWeak& host, std::uint32_t index) const;
  // The lowered program every instance of the definition runs. Read only: nothing but
  // the compiler writes into a built program, which instances of it share.
  std::shared_ptr<const CompilationUnit> unit() const { return inner_->unit; }
  // The document's exported components as the compiler's passes left them, for the
  // editor queries on the document; empty for a unit lowered elsewhere.
  std::shared_ptr<const std::vector<i_tarno_compiler::ComponentRc>> source_components() const {
    return inner_->source_components;
  }
  // The type loader the build kept, for the editor queries on the document; null when
  // none was kept, rather than stopping the program.
  std::shared_ptr<i_tarno_compiler::TypeLoader> type_loader() const { return inner_->type_loader; }
  // The same loader as it stood after the import-time checks, before the other passes
  // rewrote the root document: where the document reads as the user wrote it. Null when
  // none was kept.
  std::shared_ptr<i_tarno_compiler::TypeLoader> raw_type_loader() const { return inner_->raw_type_loader; }

 private:
  friend class EditedLiteral;
  std::shared_ptr<const ComponentDefinitionInner> inner_;
};

// A live instance; copies share it. The instance lives as long as a copy does.
class ComponentInstance {
 public:
  explicit ComponentInstance(i_tarno_core::item_tree::ItemTreeRc tree) : tree_(std::move(tree)) {}

  ComponentDefinition definition() const;

  tl::expected<Value, NoSuchProperty> get_property(std::string_view name) const;
  tl::expected<void, SetPropertyError> set_property(std::string_view name, Value value) const;
  // Calls a public callback or function with `arguments`.
  tl::expected<Value, InvokeError> invoke(std::string_view name, std::span<const Value> arguments) const;
  // Replaces the handler of a public callback; false for a name that is no callback.
  bool set_callback(std::string_view name, std::function<Value(std::span<const Value>)> handler) const;

  tl::expected<Value, NoSuchProperty> get_global_property(std::string_view global, std::string_view name) const;
  tl::expected<void, SetPropertyError> set_global_property(std::string_view global, std::string_view name,
                                                           Value value) const;
  // The same for a callback of an exported global: its handler replaced (false for a name
  // that is no callback there), or the callback called as a binding would call it.
  bool set_global_callback(std::string_view global, std::string_view name,
                           std::function<Value(std::span<const Value>)> handler) const;
  tl::expected<Value, InvokeError> invoke_global(std::string_view global, std::string_view name,
                                                 std::span<const Value> arguments) const;

  // Where the occurrences of the source elements at `offset` of `path` lie on the
  // instance, in the root item's coordinates, one rectangle per item.
  std::vector<HighlightedRect> component_positions(const i_tarno_compiler::SourcePath& path,
                                                   std::uint32_t offset) const;
  // The compiler's elements whose type name (else opening brace) covers `offset` of
  // `path`, with the position of the matching entry among the element's debug entries.
  std::vector<std::pair<i_tarno_compiler::ElementRc, std::size_t>> element_node_at_source_code_position(
      const i_tarno_compiler::SourcePath& path, std::uint32_t offset) const;

  const i_tarno_core::item_tree::ItemTreeRc& item_tree() const { return tree_; }
  Instance& instance() const;
  // The window the instance is shown in; created through the platform on first need.
  tl::expected<i_tarno_core::window::WindowAdapterRc, i_tarno_core::context::PlatformError> window_adapter() const;

 private:
  i_tarno_core::item_tree::ItemTreeRc tree_;
};

// The literal a build compiled as edited (`CompilerConfiguration::edited_literal`), where
// the program of its definitions and the components it kept hold it: the one way to write
// into a built program, for the preview's keystrokes inside that literal. Cheap to copy;
// copies share the places, which are found once.
class EditedLiteral {
 public:
  // What the literal's new text gives: a string's text, or a number in the literal's unit
  // (a colour's ARGB value).
  using Value = std::variant<std::string, double>;
  // Where the literal's text changes: its start in the file, its length before and after.
  struct Change {
    std::uint32_t start = 0;
    std::uint32_t old_length = 0;
    std::uint32_t new_length = 0;
  };

  // The literal `definition`'s build compiled as edited in the document at `path`. None
  // when no build made the definition, its document is not kept, or its program holds no
  // edited literal (the literal sits in code no run evaluates). Walks the whole program
  // and the kept components once.
  static std::optional<EditedLiteral> find(const ComponentDefinition& definition,
                                           const i_tarno_compiler::SourcePath& path);

  // Makes the definition stand for `text`, the text it was built from but for `change`
  // inside the literal, whose new value is `value`: the kept syntax of the document takes
  // the parse of `text` (the positions it holds move with it), the program and the kept
  // components hold `value` where the literal stands, and the positions they copied of
  // the file move as a build of `text` would place them. False, and nothing changed,
  // when `text` does not parse without a problem into a tree of the same shape. Instances
  // made before see the new program; make a new one to see it laid out anew. Costs a
  // parse of `text` and a pass over the places found.
  bool write(const std::string& text, const Change& change, const Value& value) const;

 private:
  struct Places;
  explicit EditedLiteral(std::shared_ptr<Places> places) : places_(std::move(places)) {}
  std::shared_ptr<Places> places_;
};

// Installs `hook` on the global storage `instance` shares with the rest of its document's
// instances; an empty hook removes it. Expressions evaluated from now on consult it;
// values already computed stay until their dependencies change.
void set_debug_hook(const ComponentInstance& instance, DebugHook hook);

// What a build answers.
struct BuildResult {
  std::vector<i_tarno_compiler::Diagnostic> diagnostics;
  // Every file the compilation depends on.
  std::vector<i_tarno_compiler::SourcePath> dependencies;
  std::vector<i_tarno_compiler::Type> structs_and_enums;
  std::unordered_map<std::string, ComponentDefinition> components;

  bool has_errors() const;
};

// The bytes of a font or image file the build preloads, or the text of the failure: shared,
// so that an image is decoded from the buffer it was read into.
using ResourceBytes = i_tarno_core::SharedVector<std::uint8_t>;
using ResourceLoader =
    std::function<tl::expected<ResourceBytes, std::string>(const i_tarno_compiler::SourcePath& path)>;

// The definitions of the public components of a unit lowered elsewhere (read
// from its stored form): no sources, so no editor queries, highlights or
// preloaded resources go with them.
std::unordered_map<std::string, ComponentDefinition> definitions_of(std::shared_ptr<const CompilationUnit> unit);

// Stops animation time and timers in the program: animation ticks read 0, timers are
// never updated nor restarted.
void make_static(const CompilationUnit& unit);

// Compiles `source`, the text of the document at `path` (which names it in diagnostics
// and resolves its relative imports), for preview: imports loaded, every pass run,
// lowered (made static when `static_program` asks for it), fonts and images preloaded
// through `resource_loader` when given. Any error leaves `components` empty. A stop asked
// through `config.stop` while it runs ends it at the pass pipeline's next step, or before
// the lowering, with the error "The build was stopped before it ended".
BuildResult build_from_source(std::string source, i_tarno_compiler::SourcePath path,
                              i_tarno_compiler::CompilerConfiguration config,
                              std::optional<ResourceLoader> resource_loader = std::nullopt,
                              bool static_program = false);

// `build_from_source` with the imports taken from `cache` where they are unchanged; the
// cache is refreshed for the next build. Gives what `build_from_source` gives.
BuildResult build_from_source(std::string source, i_tarno_compiler::SourcePath path,
                              i_tarno_compiler::CompilerConfiguration config, BuildCache& cache,
                              std::optional<ResourceLoader> resource_loader = std::nullopt,
                              bool static_program = false);

}  // namespace tarno_interpreter
