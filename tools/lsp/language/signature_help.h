// Signature help: the signature of every resolvable call around the cursor,
// innermost first, with the parameter the cursor stands in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "compiler/namedreference/namedreference.h"
#include "compiler/syntax/parser/syntax_node.h"
#include "compiler/types/langtype.h"
#include "editor-preview/document_cache.h"

namespace tarno_lsp::language {

struct SignatureInformation {
  std::string label;
  std::vector<std::string> parameters;
  std::optional<std::uint32_t> active_parameter;
};

// The answer for the token under the cursor: null, or `signatures` only.
boost::json::value signature_help(const i_tarno_editor_preview::DocumentCache& cache,
                                  const i_tarno_compiler::SyntaxToken& token);

std::optional<SignatureInformation> signature_info(const i_tarno_editor_preview::DocumentCache& cache,
                                                   const i_tarno_compiler::SyntaxNode& callee, bool inside,
                                                   std::uint32_t commas);
std::optional<SignatureInformation> signature_from_nr(const i_tarno_compiler::NamedReference& reference, bool inside,
                                                      std::uint32_t commas);
SignatureInformation signature_from_function_ty(std::string name, const i_tarno_compiler::Function& function,
                                                std::size_t skip, bool inside, std::uint32_t commas);
SignatureInformation make_signature_info(std::string name, std::vector<std::string> parameters, bool inside,
                                         std::uint32_t commas);

}  // namespace tarno_lsp::language
