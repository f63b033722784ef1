// What the token under the cursor refers to: a type, an element type, an
// element, a property, an enumeration value, a file, a declaration nearby...
// and the syntax node that declares it.
//
// Classification reads the syntax around the token and, inside expressions,
// the compiler's own name lookup in the scope of that place (util.h). A
// `TokenInfo` owns shared handles to compiler objects: it stays valid after a
// reload but then describes the old compilation. Main thread only; nothing
// here changes a document except that repeater models get resolved in place.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "compiler/loader/typeloader.h"
#include "compiler/lookup/lookup_result.h"
#include "compiler/namedreference/namedreference.h"
#include "compiler/object_tree/component.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/syntax/source_location.h"
#include "compiler/syntax/source_path.h"
#include "compiler/types/element_type.h"
#include "compiler/types/langtype.h"

namespace i_tarno_editor_preview {

struct TokenInfo {
  struct TypeName {
    i_tarno_compiler::Type type;
  };
  struct ElementTypeName {
    i_tarno_compiler::ElementType type;
  };
  // An element named by its id, `self` or `parent`.
  struct ElementHandle {
    i_tarno_compiler::ElementRc element;
  };
  struct PropertyRef {
    i_tarno_compiler::NamedReference reference;
  };
  struct EnumerationMember {
    i_tarno_compiler::EnumerationValue value;
  };
  struct ImportPath {
    i_tarno_compiler::SourcePath path;
  };
  struct ImagePath {
    i_tarno_compiler::SourcePath path;
  };
  struct PropertyDecl {
    i_tarno_compiler::SyntaxNode node;  // `PropertyDeclaration`
  };
  struct CallbackDecl {
    i_tarno_compiler::SyntaxNode node;  // `CallbackDeclaration`
  };
  struct FunctionDecl {
    i_tarno_compiler::SyntaxNode node;  // `Function`
  };
  // A member not declared in the element's own source; the base chain of
  // `type` should declare it.
  struct InheritedMember {
    i_tarno_compiler::ElementType type;
    std::string name;
  };
  struct StructMember {
    std::shared_ptr<const i_tarno_compiler::Struct> record;
    std::string name;
  };
  // The model-data name of a repeated element.
  struct RepeaterModelData {
    i_tarno_compiler::ElementRc element;
  };
  using Value = std::variant<TypeName, ElementTypeName, ElementHandle, PropertyRef, EnumerationMember, ImportPath,
                             ImagePath, PropertyDecl, CallbackDecl, FunctionDecl, InheritedMember, StructMember,
                             RepeaterModelData>;
  Value value;

  template <class T>
  const T* as() const {
    return std::get_if<T>(&value);
  }

  // The syntax node that declares what the token refers to; none for files
  // and for what has no declaration in a loaded document.
  std::optional<i_tarno_compiler::SyntaxNode> declaration(const i_tarno_compiler::TypeLoader& loader) const;
};

// None for every token that refers to nothing known. Walks at most from the
// token to the root; builds a lookup context only inside expressions.
std::optional<TokenInfo> token_info(const i_tarno_compiler::TypeLoader& loader,
                                    const i_tarno_compiler::SyntaxToken& token);

std::optional<TokenInfo> token_info_from_lookup_result(i_tarno_compiler::LookupResult result);

// `InheritedMember` of the element type of `element_node` and `name`; none
// when the element type cannot be found.
std::optional<TokenInfo> find_property_declaration_in_base(const i_tarno_compiler::TypeLoader& loader,
                                                           const i_tarno_compiler::SyntaxNode& element_node,
                                                           const std::string& name);

// The innermost node of the loaded document that covers `location`.
std::optional<i_tarno_compiler::SyntaxNode> node_for_decl(const i_tarno_compiler::TypeLoader& loader,
                                                          const i_tarno_compiler::SourceLocation& location);

}  // namespace i_tarno_editor_preview
