#include "compiler/passes/collect_custom_fonts.h"
#include "compiler/object_tree/component.h"

#include <map>
#include <set>

namespace i_tarno_compiler::passes::collect_custom_fonts {

using embedded_resources::EmbeddedResourceContent;
using expression_tree::Expression;
using source_path::SourcePath;

void collect_custom_fonts(object_tree::Document& document, const std::vector<const object_tree::Document*>& documents,
                          EmbedResourcesKind kind) {
  std::set<SourcePath> fonts;
  for (const object_tree::Document* importer : documents)
    for (const auto& [path, token] : importer->font_imports) fonts.insert(path);
  if (fonts.empty()) return;

  const bool by_memory = kind == EmbedResourcesKind::EmbedAllResources;
  const expression_tree::BuiltinFunctionKind function = by_memory
                                                            ? expression_tree::BuiltinFunctionKind::RegisterCustomFontByMemory
                                                            : expression_tree::BuiltinFunctionKind::RegisterCustomFontByPath;
  std::map<SourcePath, std::size_t> resource_of;
  auto argument = [&](const SourcePath& path) -> Expression {
    if (!by_memory) return Expression::StringLiteral{path.display()};
    auto [entry, added] = resource_of.try_emplace(path, document.embedded_resources.size());
    if (added)
      document.embedded_resources.push_back(
          embedded_resources::EmbeddedResources{path, EmbeddedResourceContent{EmbeddedResourceContent::FileBytes{}}});
    return Expression::NumberLiteral{static_cast<double>(entry->second), Unit::None};
  };
  for (const object_tree::ComponentRc& root : document.exported_roots()) {
    std::vector<Expression>& code = root->init_code.font_registration_code;
    code.reserve(code.size() + fonts.size());
    for (const SourcePath& path : fonts) {
      Expression::FunctionCall call{{expression_tree::Callable::Builtin{function}}, {}, std::nullopt};
      call.arguments.push_back(argument(path));
      code.emplace_back(std::move(call));
    }
  }
}

}  // namespace i_tarno_compiler::passes::collect_custom_fonts
