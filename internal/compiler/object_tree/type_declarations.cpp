/*
 * Turns the syntax nodes of struct and enum declarations into types, enters them in the type
 * register and appends them to the caller's list. A struct declaration passes its name and object
 * type to the function that builds the record, which also serves object types without a name; the
 * struct is registered only once its members have been read. An enum is built in one pass over its
 * values, leaving out those that clash. Both declaration functions look for an existing entry
 * before inserting, because afterwards they would find the new type itself. A clash in the
 * register is only a warning, and the new type takes the place of the old one.
 */
#include "compiler/object_tree/type_declarations.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/child_nodes.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/names.h"
#include "compiler/syntax/parser/syntax_nodes.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

namespace {

// Collects the text of the attributes that are direct children of the declaration, in source
// order.
std::vector<std::string> rust_attributes(const SyntaxNode& declaration) {
  std::vector<std::string> out;
  for (const auto& child : declaration.children())
    if (child.kind() == SyntaxKind::AtRustAttr) out.push_back(child.text());
  return out;
}

}  // namespace

Type type_struct_from_node(const SyntaxNode& object_type, BuildDiagnostics& diag, const TypeRegister& tr,
                           const std::optional<std::string>& name, const std::shared_ptr<SymbolCounters>& counters) {
  auto record = std::make_shared<Struct>();
  std::vector<std::string> field_order;
  for (const auto& member : object_type.children()) {
    if (member.kind() != SyntaxKind::ObjectTypeMember) continue;
    std::string field = normalized_identifier_of(member);
    // Copied here because `field` is moved into the map below. The list keeps the order of the
    // source where the map is sorted: `{ b: int, a: int }` gives b, a here.
    field_order.push_back(field);
    Type field_type = type_from_node(required_child_node(member, SyntaxKind::Type), diag, tr);
    if (auto value = child_node_of(member, SyntaxKind::Expression)) {
      // The error does not drop the member: its field is still added with its declared type.
      if (!name) {
        diag.push_error("Field default values are only supported in named struct declarations", *value);
      } else if (!counters) {
        i_tarno_common::internal_error("named struct declarations have symbol counters");
      }
      // Defaults of named structs become constants once expressions resolve;
      // until then the field keeps its type's default.
    }
    record->fields.insert_or_assign(std::move(field), std::move(field_type));
  }
  if (name) {
    auto parent = object_type.parent();
    // The recorded location is that of the whole declaration when the object type has a parent,
    // otherwise that of the object type itself.
    const SyntaxNode& declaration = parent ? *parent : object_type;
    StructName::User user{*name, declaration.to_source_location(), {}, std::move(field_order)};
    if (parent && parent->kind() == SyntaxKind::StructDeclaration) user.rust_attributes = rust_attributes(*parent);
    record->name.value = std::move(user);
  }
  return Type::structure(std::move(record));
}

void declare_struct(const SyntaxNode& node, BuildDiagnostics& diag, TypeRegister& tr, std::vector<Type>& types,
                    const std::shared_ptr<SymbolCounters>& counters) {
  SyntaxNode object_type = required_child_node(node, SyntaxKind::ObjectType);
  SyntaxNode identifier = required_child_node(node, SyntaxKind::DeclaredIdentifier);
  std::optional<std::string> name;
  // If the identifier token is absent, the struct is built as a nameless one, so a default value
  // on one of its fields is then reported as an error.
  if (identifier.child_text(SyntaxKind::Identifier)) name = normalized_identifier_of(identifier);
  Type type = type_struct_from_node(object_type, diag, tr, name, counters);
  if (!type.is(TypeKind::Struct)) i_tarno_common::internal_error("a struct declaration gives a struct");
  bool replaces = tr.types.contains(type.to_string());
  tr.insert_type(type);
  if (replaces)
    diag.push_warning(
        fmt::format("Struct '{}' is replacing a previously defined type with the same name", type.to_string()),
        identifier);
  types.push_back(std::move(type));
}

void declare_enum(const SyntaxNode& node, BuildDiagnostics& diag, TypeRegister& tr, std::vector<Type>& types) {
  SyntaxNode identifier = required_child_node(node, SyntaxKind::DeclaredIdentifier);
  if (!identifier.child_text(SyntaxKind::Identifier)) {
    // Only a syntax error can leave an enum nameless, so without a reported error this is a bug in
    // the compiler. Nothing is registered in either case.
    if (!diag.has_errors()) i_tarno_common::internal_error("an enum without name, and no syntax error");
    return;
  }
  auto enumeration = std::make_shared<Enumeration>();
  enumeration->name = normalized_identifier_of(identifier);
  std::set<std::string> canonical_forms;
  for (const auto& value : node.children()) {
    if (value.kind() != SyntaxKind::EnumValue || !value.child_text(SyntaxKind::Identifier)) continue;
    std::string text = normalized_identifier_of(value);
    if (text == enumeration->name) {
      diag.push_error(fmt::format("Enum '{}' can't have a value with the same name", text), value);
      continue;
    }
    // Values are compared by their PascalCase forms, so two different spellings clash when these
    // forms agree; the first one is kept. A value rejected above for bearing the enum's name never
    // reaches this set.
    if (!canonical_forms.insert(to_pascal_case(text)).second) {
      diag.push_error(fmt::format("Duplicated enum value '{}'", text), value);
      continue;
    }
    enumeration->values.push_back(std::move(text));
  }
  enumeration->rust_attributes = rust_attributes(node);
  // Also reported when values were written but all of them were rejected above. The enum is
  // registered even so.
  if (enumeration->values.empty()) diag.push_error("Enums must have at least one value", node);
  enumeration->node = node.to_source_location();
  // Copied before the next line moves `enumeration` away; the register key and the warning need it
  // afterwards.
  std::string name = enumeration->name;
  Type type = Type::enumeration(std::move(enumeration));
  bool replaces = tr.types.contains(name);
  tr.types.insert_or_assign(name, type);
  if (replaces)
    diag.push_warning(fmt::format("Enum '{}' is replacing a previously defined type with the same name", name),
                      identifier);
  types.push_back(std::move(type));
}

}  // namespace i_tarno_compiler
