// The catalogue of builtin elements and the small machine that builds it.
//
// `build` issues the fixed declarations of the catalogue to a `Loader`, which
// assembles native classes and builtin elements through one `Builder` per
// class or element. The result is built once per process on first use
// (thread-safe) and is immutable afterwards. The catalogue is program data, so
// any inconsistency in it is an internal error, never a diagnostic.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compiler/types/native_class.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

struct BuiltinElements {
  StringMap<std::shared_ptr<const BuiltinElement>> elements;
  // Every name that some element accepts as an additional child.
  std::unordered_set<std::string> accepted_child_names;
  // Child element name to the names of the elements that accept it.
  StringMap<std::set<std::string>> child_uses;
};

// The process-wide catalogue; the first call builds it (about a millisecond).
const BuiltinElements& builtin_elements();

// Removes every blank: "border- width" gives "border-width".
std::string kebab(std::string_view text);
// None for no lines; else each line without one leading blank, joined by "\n".
std::optional<std::string> join_docs(std::initializer_list<std::string_view> lines);
std::optional<std::string> join_docs(const std::vector<std::string_view>& lines);
// The default a catalogue text ("8px", "#00f", "ImageFit.contain", "computed")
// stands for on a property of type `type`.
BuiltinPropertyDefault default_from_text(const i_tarno_compiler::Type& type, std::string_view text);

using Attributes = std::initializer_list<std::string_view>;
using DocLines = std::initializer_list<std::string_view>;

// One class or element under construction.
class Builder {
 public:
  // Name, type, visibility, default, alias target, attributes, documentation.
  void property(std::string_view name, const i_tarno_compiler::Type& type, PropertyVisibility visibility,
                BuiltinPropertyDefault default_value, std::optional<std::string_view> alias, Attributes attributes,
                DocLines docs);
  // `kind` is `Callback` or `Function`.
  void function(std::string_view name, TypeKind kind, const i_tarno_compiler::Function& signature,
                std::optional<i_tarno_compiler::BuiltinFunction> builtin, Attributes attributes, DocLines docs);
  void add(std::string_view name, BuiltinPropertyInfo info, Attributes attributes, DocLines docs);
  void text(DocLines lines);

  BuiltinElement element;  // the element part
  NativeClass native;      // the class part

 private:
  friend class Loader;
};

class Loader {
 public:
  explicit Loader(TypeRegisterRc tr) : tr_(std::move(tr)) {}

  Builder item(std::string_view name, std::optional<std::string_view> parent);
  void finish_item(Builder builder);
  Builder element(std::string_view name, DocLines docs);
  void base(Builder& builder, std::string_view class_name);
  void finish_element(Builder builder);
  i_tarno_compiler::Type ty(std::string_view text) const;
  i_tarno_compiler::Function function(std::initializer_list<std::pair<std::string_view, std::string_view>> args,
                                      std::string_view return_type) const;
  void children(Builder& builder, std::initializer_list<std::string_view> names);

  struct NativeItem {
    std::shared_ptr<const NativeClass> native_class;
    BuiltinElement template_element;  // what classes and elements built on it inherit
  };
  const NativeItem& item_chain(std::string_view class_name) const;

  StringMap<NativeItem> native_items;
  StringMap<std::shared_ptr<const BuiltinElement>> elements;
  StringMap<std::set<std::string>> child_uses;

 private:
  TypeRegisterRc tr_;
};

// Issues every declaration of the catalogue to `loader`.
void build(Loader& loader);

}  // namespace i_tarno_compiler
