// Collected from the same sites the unique type names are assigned on, so a
// type that only a cast or a local variable mentions is listed too.
#include "compiler/passes/collect_structs_and_enums.h"

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/component.h"
#include "compiler/passes/unique_declared_type_names.h"

namespace i_tarno_compiler::passes {

namespace {

// Without a location a type counts as not declared by the user, and the collector leaves it out.
std::optional<SourceLocation> declaration_of(const Type& type) {
  if (type.is(TypeKind::Struct)) {
    if (const auto* user = std::get_if<StructName::User>(&type.struct_record().name.value)) return user->node;
    return std::nullopt;
  }
  if (type.is(TypeKind::Enumeration)) return type.enumeration_record().node;
  return std::nullopt;
}

// Call it only for types that declaration_of accepts: for a struct without a user name, std::get
// throws.
std::string name_of(const Type& type) {
  if (type.is(TypeKind::Enumeration)) return type.enumeration_record().name;
  return std::get<StructName::User>(type.struct_record().name.value).name;
}

// Compares paths and offsets rather than handles, so equal declarations reached through different
// type objects match. Two locations without a source file compare by offset alone.
bool same_declaration(const SourceLocation& a, const SourceLocation& b) {
  const std::string a_path = a.source_file ? a.source_file->path().display() : std::string();
  const std::string b_path = b.source_file ? b.source_file->path().display() : std::string();
  return a_path == b_path && a.span.offset == b.span.offset;
}

// Types are keyed by name while sites are collected; sort_into then empties the map into the
// document in dependency order.
class StructAndEnumCollector {
 public:
  explicit StructAndEnumCollector(passes::DeclaredTypes types = {}) : types_(std::move(types)) {}

  void collect(const Type& site) {
    visit_declared_types(site, [&](const Type& declared) {
      auto declaration = declaration_of(declared);
      if (!declaration) return;
      std::string name = name_of(declared);
      // The first type seen under a name stays. Meeting the same declaration again is normal; a
      // different one under that name means the names were not made unique beforehand.
      auto [entry, inserted] = types_.try_emplace(name, declared);
      if (inserted) return;
      auto first = declaration_of(entry->second);
      if (!first || !same_declaration(*first, *declaration))
        i_tarno_common::internal_error(fmt::format("two declared types named '{}' reach the type collection", name));
    });
  }

  void sort_into(Document& document) {
    document.used_types.structs_and_enums.clear();
    document.used_types.structs_and_enums.reserve(types_.size());
    while (!types_.empty()) {
      // The key is copied because placing the type erases its map entry. Each round removes at
      // least that entry, so the loop ends.
      std::vector<std::string> pending{types_.begin()->first};
      place(pending, document);
    }
  }

 private:
  // Depth first over field dependencies, with a stack of its own: a type is
  // appended once every declared type its fields use is placed.
  void place(std::vector<std::string>& start, Document& document) {
    struct Frame {
      Type type;
      std::vector<std::string> dependencies;
      std::size_t next = 0;
    };
    std::vector<Frame> stack;
    auto open = [&](const std::string& name) {
      auto found = types_.find(name);
      // A type leaves the map when it is opened, so one already placed or still on the stack is
      // skipped. If A uses B and C, and both use D, the result is D, B, C, A.
      if (found == types_.end()) return;
      Frame frame{std::move(found->second), {}, 0};
      types_.erase(found);
      // Enumerations have no fields, so their dependency list stays empty and they are placed at
      // once.
      if (frame.type.is(TypeKind::Struct) &&
          std::holds_alternative<StructName::User>(frame.type.struct_record().name.value))
        for (const auto& [field, field_type] : frame.type.struct_record().fields)
          visit_declared_types(field_type, [&](const Type& declared) {
            if (declaration_of(declared)) frame.dependencies.push_back(name_of(declared));
          });
      stack.push_back(std::move(frame));
    };
    for (const std::string& name : start) open(name);
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next < top.dependencies.size()) {
        // Copied, with `next` already advanced, because open may grow the stack and leave `top`
        // dangling.
        std::string dependency = top.dependencies[top.next++];
        open(dependency);
        continue;
      }
      Type type = std::move(top.type);
      stack.pop_back();
      const std::string name = name_of(type);
      // Library types are listed as imports instead of being generated, but the types their fields
      // use have been visited all the same.
      if (auto library = document.library_exports.find(name); library != document.library_exports.end())
        document.used_types.library_types_imports.emplace_back(name, library->second);
      else
        document.used_types.structs_and_enums.push_back(std::move(type));
    }
  }

  std::map<std::string, Type> types_;
};

}  // namespace

void collect_structs_and_enums(Document& document, std::optional<passes::DeclaredTypes> declared) {
  // A caller that already has the declared types passes them in and saves the walk over the
  // document.
  if (declared) {
    StructAndEnumCollector(std::move(*declared)).sort_into(document);
    return;
  }
  StructAndEnumCollector collector;
  // Struct and enumeration handles are wrapped as types, so all three kinds of site go through the
  // same collection and the same duplicate check.
  passes::visit_type_sites(
      document, false,
      {[&](Type& type) { collector.collect(type); },
       [&](std::shared_ptr<const Struct>& handle) { collector.collect(Type::structure(handle)); },
       [&](std::shared_ptr<const Enumeration>& handle) { collector.collect(Type::enumeration(handle)); }});
  collector.sort_into(document);
}

}  // namespace i_tarno_compiler::passes
