// A declaration is known by where it is written (file and offset), not by
// its name or by the shared value that holds it: one declaration may be held
// by many values, and two declarations may share a name.
#include "compiler/passes/unique_declared_type_names.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::passes {

namespace {

using Identity = std::pair<std::string, std::size_t>;

// The location's length plays no part, only its file and offset. A location without a source file
// gets an empty path, so two such locations with equal offsets count as one declaration.
Identity identity_of(const SourceLocation& location) {
  return {location.source_file ? location.source_file->path().display() : std::string(), location.span.offset};
}

// Looks at the outermost type alone: an array of a declared structure gives nothing here, and
// reaching nested types is left to the walk that calls it. The name and the identity come back
// together because the name may be shared while the identity tells the declarations apart.
std::optional<std::pair<std::string, Identity>> declared_name_and_identity(const Type& type) {
  if (type.is(TypeKind::Struct)) {
    if (const auto* user = std::get_if<StructName::User>(&type.struct_record().name.value))
      return std::pair{user->name, identity_of(user->node)};
    // A structure whose name is not a user's has no declaring node to be known by, so it is
    // neither counted nor renamed.
    return std::nullopt;
  }
  if (type.is(TypeKind::Enumeration) && type.enumeration_record().node)
    return std::pair{type.enumeration_record().name, identity_of(*type.enumeration_record().node)};
  return std::nullopt;
}

// The standard library has no hash for pairs. The offset's hash is shifted by one bit so that
// equal hashes of both halves do not cancel to zero.
struct IdentityHash {
  std::size_t operator()(const Identity& identity) const {
    return std::hash<std::string>()(identity.first) ^ (std::hash<std::size_t>()(identity.second) << 1);
  }
};
// The new names by declaration, and the structures renamed so far: a structure shared by
// many fields (at every level, in a type that doubles) is rebuilt once.
struct Renames {
  std::unordered_map<Identity, std::string, IdentityHash> names;
  // Maps the address of a structure to its renamed form, which is the same structure if nothing in
  // it changed. Mutable because the rename functions pass the table around as const and still fill
  // this cache.
  mutable std::unordered_map<const Struct*, std::shared_ptr<const Struct>> rebuilt;
  // The structures met, alive while the map knows them by address.
  mutable std::vector<std::shared_ptr<const Struct>> met;

  bool empty() const { return names.empty(); }
  auto find(const Identity& identity) const { return names.find(identity); }
  auto end() const { return names.end(); }
  bool contains(const Identity& identity) const { return names.contains(identity); }
  void insert_or_assign(const Identity& identity, std::string name) { names.insert_or_assign(identity, std::move(name)); }
};

void rename_struct(std::shared_ptr<const Struct>& handle, const Renames& renames);
void rename_fields(std::shared_ptr<const Struct>& handle, const Renames& renames);
void rename_enum(std::shared_ptr<const Enumeration>& handle, const Renames& renames);

// Rewrites a type in place, from the inside out. Each case works on a copy and assigns only when
// the copy differs, so a type that holds no renamed declaration keeps the shared value it had.
void rename_type(Type& type, const Renames& renames) {
  switch (type.kind()) {
    case TypeKind::Callback:
    case TypeKind::Function: {
      Function signature = type.signature();
      rename_type(signature.return_type, renames);
      for (Type& argument : signature.args) rename_type(argument, renames);
      // Nothing in the signature was renamed: returning here keeps the existing shared signature
      // instead of allocating an equal one.
      if (signature == type.signature()) return;
      auto shared = std::make_shared<const Function>(std::move(signature));
      // Both kinds share the signature code, so the kind has to be read again to build the right
      // one.
      type = type.is(TypeKind::Callback) ? Type::callback(shared) : Type::function(shared);
      return;
    }
    case TypeKind::Array: {
      Type element = type.element_type();
      rename_type(element, renames);
      if (element != type.element_type())
        type = Type::array(std::move(element));
      return;
    }
    case TypeKind::Struct: {
      std::shared_ptr<const Struct> handle = type.shared_struct();
      rename_struct(handle, renames);
      // Comparing handles is enough, as rename_struct leaves the handle alone unless it has a
      // rebuilt structure to put there.
      if (handle != type.shared_struct()) type = Type::structure(std::move(handle));
      return;
    }
    case TypeKind::Enumeration: {
      std::shared_ptr<const Enumeration> handle = type.shared_enumeration();
      rename_enum(handle, renames);
      if (handle != type.shared_enumeration()) type = Type::enumeration(std::move(handle));
      return;
    }
    default: return;
  }
}

// Replaces the handle by its renamed form, computed once per structure. Without the cache, a type
// whose levels each hold the next one twice would be walked 2, 4, 8 and so on times.
void rename_struct(std::shared_ptr<const Struct>& handle, const Renames& renames) {
  if (auto done = renames.rebuilt.find(handle.get()); done != renames.rebuilt.end()) {
    handle = done->second;
    return;
  }
  // Taken before rename_fields, which may replace the handle; the cache entry must be filed under
  // the old address.
  const Struct* const original = handle.get();
  // Kept alive with the entry, so that no other structure takes its address meanwhile.
  const std::shared_ptr<const Struct> kept = handle;
  rename_fields(handle, renames);
  renames.rebuilt.emplace(original, handle);
  // The result is entered under its own address too, so a site that already holds the rebuilt
  // structure finds it at once and is not walked again.
  if (handle != kept) renames.rebuilt.emplace(handle.get(), handle);
  // Once every site is rewritten, nothing else may hold the old structure. If it were freed, a new
  // one could get its address and be given the wrong cache entry.
  renames.met.push_back(kept);
}

// Does the work behind rename_struct: renames the types of the fields first, then the structure's
// own name, and builds a new structure only if one of the two changed.
void rename_fields(std::shared_ptr<const Struct>& handle, const Renames& renames) {
  std::optional<std::map<std::string, Type>> fields;
  for (const auto& [name, field] : handle->fields) {
    Type renamed = field;
    rename_type(renamed, renames);
    if (renamed == field) continue;
    // The field map is copied at the first field that changes. The loop keeps reading the original
    // map, so writing to the copy does not disturb the iteration.
    if (!fields) fields = handle->fields;
    fields->insert_or_assign(name, std::move(renamed));
  }
  std::optional<std::string> new_name;
  if (const auto* user = std::get_if<StructName::User>(&handle->name.value)) {
    auto found = renames.find(identity_of(user->node));
    // The declaring node survives a rename, so a renamed structure is still found in the table;
    // comparing the names keeps it from being rebuilt a second time.
    if (found != renames.end() && found->second != user->name) new_name = found->second;
  }
  if (!fields && !new_name) return;
  // The structure is shared and const, so a new one is built. It starts with the old name value,
  // node included, and only the text of the name is replaced below.
  Struct rebuilt{fields ? std::move(*fields) : handle->fields, handle->field_defaults, handle->name};
  if (new_name) std::get<StructName::User>(rebuilt.name.value).name = std::move(*new_name);
  handle = std::make_shared<const Struct>(std::move(rebuilt));
}

// Unlike structures, enumerations are not cached: two sites holding one enumeration each get a new
// object of their own. They still count as one declaration, as both carry the same node.
void rename_enum(std::shared_ptr<const Enumeration>& handle, const Renames& renames) {
  if (!handle->node) return;
  auto found = renames.find(identity_of(*handle->node));
  if (found == renames.end() || found->second == handle->name) return;
  Enumeration rebuilt = *handle;
  rebuilt.name = found->second;
  handle = std::make_shared<const Enumeration>(std::move(rebuilt));
}

// Handles this one node and not its operands; the caller recurses. The visitor receives references
// into the expression, so what it assigns lands in the tree. A kind not listed is passed over.
void visit_expression_types(Expression& expression, const TypeSiteVisitor& visitor) {
  using X = Expression;
  if (auto* e = expression.as<X::FunctionParameterReference>()) return visitor.type(e->ty);
  if (auto* e = expression.as<X::ReadLocalVariable>()) return visitor.type(e->ty);
  if (auto* e = expression.as<X::Cast>()) return visitor.type(e->to);
  if (auto* e = expression.as<X::MinMax>()) return visitor.type(e->ty);
  if (auto* e = expression.as<X::Array>()) return visitor.type(e->element_ty);
  if (auto* e = expression.as<X::Struct>()) return visitor.structure(e->ty);
  if (auto* e = expression.as<X::EnumerationValue>()) return visitor.enumeration(e->value.enumeration);
}

// Declarations are visited before expressions. The integer handed through the walk is unused and
// only satisfies the walker's signature.
void visit_component_sites(const ComponentRc& component, const TypeSiteVisitor& visitor) {
  recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
    for (auto& [name, declaration] : element->property_declarations) visitor.type(declaration.property_type);
    return 0;
  });
  visit_all_expressions_dyn(component, [&](Expression& top, TypeCallable) {
    visit_recursive_mut(top, [&](Expression& expression) { visit_expression_types(expression, visitor); });
  });
}

void visit_export_sites(Document& document, const TypeSiteVisitor& visitor) {
  for (auto& [name, item] : document.exports.entries)
    if (auto* type = std::get_if<Type>(&item)) visitor.type(*type);
}

// "{name}{n}" for the first n from 2 that no type has taken yet.
std::string numbered_name(const std::string& name, std::set<std::string>& taken) {
  for (std::int32_t counter = 2;; ++counter) {
    std::string candidate = fmt::format("{}{}", name, counter);
    // Inserting tests and reserves in one step, so a later call cannot get the same name. With
    // Point and Point2 taken, the first call returns Point3 and the next Point4.
    if (taken.insert(candidate).second) return candidate;
  }
}

}  // namespace

void visit_type_sites(Document& document, bool exports_last, const TypeSiteVisitor& visitor) {
  // With the exports first, as in the collecting walk, an exported type is the one remembered for
  // its name when a component uses another type of that name.
  if (!exports_last) visit_export_sites(document, visitor);
  document.visit_all_used_components(
      [&](const ComponentRc& component) { visit_component_sites(component, visitor); });
  if (exports_last) visit_export_sites(document, visitor);
}

// Works in two walks. The first collects the declarations behind each name and changes nothing;
// then the new names are settled, clashes before export aliases; the second walk applies them all
// together.
std::optional<DeclaredTypes> assign_unique_declared_type_names(Document& document) {
  std::set<std::string> known;
  std::map<std::string, std::set<Identity>> by_name;
  DeclaredTypes met;
  // Made once: a site is met per typed node, tens of thousands in a long
  // chain of reads.
  const std::function<void(const Type&)> record = [&](const Type& declared) {
    auto found = declared_name_and_identity(declared);
    if (!found) return;
    known.insert(found->first);
    // A set, so a declaration met at a thousand sites counts once. More than one entry means that
    // distinct declarations share the name.
    by_name[found->first].insert(found->second);
    met.try_emplace(found->first, declared);
  };
  auto collect = [&](const Type& site) { visit_declared_types(site, record); };
  // A structure's declarations are the same wherever it is met: a literal of one that
  // doubles at every level is a site per field, each holding the whole type graph.
  std::unordered_set<const Struct*> collected_structs;
  visit_type_sites(document, false,
                   {collect,
                    [&](std::shared_ptr<const Struct>& handle) {
                      // The address can serve as key because this walk replaces no handle, so the
                      // structures stay alive in the tree.
                      if (collected_structs.insert(handle.get()).second) collect(Type::structure(handle));
                    },
                    [&](std::shared_ptr<const Enumeration>& handle) { collect(Type::enumeration(handle)); }});

  std::set<Identity> exported;
  std::set<std::string> export_names;
  for (const auto& [name, item] : document.exports.entries) {
    // Every exported name is noted, including those of entries that are not types.
    export_names.insert(name.name);
    if (const auto* type = std::get_if<Type>(&item))
      if (auto found = declared_name_and_identity(*type)) exported.insert(found->second);
  }

  std::set<std::string> taken = known;
  std::set<std::string> generated;
  Renames renames;
  for (const auto& [name, identities] : by_name) {
    // A name with a single declaration has no clash and needs no number.
    if (identities.size() < 2) continue;
    // An exported declaration keeps the plain name if there is one; otherwise the first by path
    // and then offset does, so the choice does not depend on the order of the walk. For Point in
    // a.tarno and b.tarno, with neither exported, the one in b.tarno becomes Point2; if only that
    // one is exported, the one in a.tarno does.
    auto kept = std::find_if(identities.begin(), identities.end(),
                             [&](const Identity& identity) { return exported.contains(identity); });
    if (kept == identities.end()) kept = identities.begin();
    for (auto identity = identities.begin(); identity != identities.end(); ++identity) {
      if (identity == kept) continue;
      std::string candidate = numbered_name(name, taken);
      generated.insert(candidate);
      renames.insert_or_assign(*identity, std::move(candidate));
    }
  }

  std::set<Identity> handled;
  std::vector<std::pair<std::string, std::string>> aliases;
  for (const auto& [exported_name, item] : document.exports.entries) {
    const auto* type = std::get_if<Type>(&item);
    if (!type) continue;
    auto found = declared_name_and_identity(*type);
    if (!found) continue;
    const auto& [declared, identity] = *found;
    // No alias is needed if this entry, or any other, exports under the declared name.
    if (exported_name.name == declared || export_names.contains(declared)) continue;
    // A declaration exported under several other names takes the first of them in export order.
    if (!handled.insert(identity).second) continue;
    // Replaces a number the declaration may have received in the loop above: the exported name
    // wins.
    renames.insert_or_assign(identity, exported_name.name);
    aliases.emplace_back(declared, exported_name.name);
    // Another declaration that already carries the alias's name would meet
    // the renamed type under one name: it is numbered as a clash would be.
    if (auto clashing = by_name.find(exported_name.name); clashing != by_name.end())
      for (const Identity& other : clashing->second) {
        // Example: A is exported only as B while another declaration is called B. A becomes B, and
        // the other B becomes B2. One that already has a new name is left with it.
        if (other == identity || renames.contains(other)) continue;
        std::string candidate = numbered_name(exported_name.name, taken);
        generated.insert(candidate);
        renames.insert_or_assign(other, std::move(candidate));
      }
  }
  document.used_types.generated_type_names = std::move(generated);
  document.used_types.exported_type_aliases = std::move(aliases);
  if (renames.empty()) return met;
  visit_type_sites(document, true,
                   {[&](Type& type) { rename_type(type, renames); },
                    [&](std::shared_ptr<const Struct>& handle) { rename_struct(handle, renames); },
                    [&](std::shared_ptr<const Enumeration>& handle) { rename_enum(handle, renames); }});
  // The types collected in the first walk still carry old names, so they are not returned and the
  // caller has to collect again.
  return std::nullopt;
}

}  // namespace i_tarno_compiler::passes
