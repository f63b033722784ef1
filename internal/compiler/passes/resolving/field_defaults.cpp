// Default values of the fields of struct declarations. The declaration built
// the record with its fields; the defaults need expression resolution, which
// lives above the document model, so they are filled in here, first thing,
// before any binding that could build a value of the struct is resolved.
#include <string>

#include "compiler/loader/typeloader.h"
#include "compiler/lookup/lookup_ctx.h"
#include "compiler/object_tree/struct_field_defaults.h"
#include "compiler/passes/resolving/expressions.h"
#include "compiler/passes/resolving/resolving.h"
#include "compiler/syntax/names.h"

namespace i_tarno_compiler::passes {

namespace {

// The declared struct of that name, mutable: the record is still being
// completed, and every holder of the type shares it.
Struct* declared_struct(Document& document, const std::string& name) {
  for (const Type& type : document.types) {
    if (!type.is(TypeKind::Struct)) continue;
    const Struct& record = type.struct_record();
    if (record.name.tarno_name() && *record.name.tarno_name() == name) return const_cast<Struct*>(&record);
  }
  return nullptr;
}

void resolve_defaults_of(const SyntaxNode& declaration, Struct& record, i_tarno_compiler::TypeLoader& loader,
                         const Document& document, BuildDiagnostics& diag) {
  std::optional<SyntaxNode> object_type = declaration.child_node(SyntaxKind::ObjectType);
  if (!object_type) return;
  for (const SyntaxNode& member : object_type->children()) {
    if (member.kind() != SyntaxKind::ObjectTypeMember) continue;
    std::optional<SyntaxNode> value = member.child_node(SyntaxKind::Expression);
    std::optional<std::string> written = identifier_text(member);
    if (!value || !written) continue;
    std::string field = normalize_identifier(*written);
    auto type = record.fields.find(field);
    if (type == record.fields.end()) continue;
    LookupCtx ctx = LookupCtx::empty_context(*document.local_register, diag, type->second);
    ctx.symbol_counters = loader.forward_reference_counter;
    ctx.type_loader = &loader;
    Expression resolved = from_expression_node_as(*value, type->second, ctx);
    // A failed conversion has been reported and leaves the value as it was:
    // stored, it would give the field a value of another type.
    if (resolved.ty() != type->second) continue;
    store_field_default(record, field, resolved, value->to_source_location(), diag);
  }
}

}  // namespace

void resolve_struct_field_defaults(Document& document, i_tarno_compiler::TypeLoader& loader, BuildDiagnostics& diag) {
  if (!document.node) return;
  auto declare = [&](const SyntaxNode& declaration) {
    if (declaration.kind() != SyntaxKind::StructDeclaration) return;
    std::optional<SyntaxNode> identifier = declaration.child_node(SyntaxKind::DeclaredIdentifier);
    std::optional<std::string> name = identifier ? identifier_text(*identifier) : std::nullopt;
    if (!name) return;
    if (Struct* record = declared_struct(document, normalize_identifier(*name)))
      resolve_defaults_of(declaration, *record, loader, document, diag);
  };
  // Declarations stand alone or inside an export.
  for (const SyntaxNode& child : document.node->children()) {
    if (child.kind() != SyntaxKind::ExportsList) {
      declare(child);
      continue;
    }
    for (const SyntaxNode& inner : child.children()) declare(inner);
  }
}

}  // namespace i_tarno_compiler::passes
