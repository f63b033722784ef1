/*
 * Gathers the font files imported by the given documents and adds a registration call for each to
 * every exported root, embedding the files in the root document first if the mode asks for it.
 */
#include "compiler/passes/collect_custom_fonts.h"
#include "compiler/object_tree/component.h"

#include <map>
#include <set>

namespace i_tarno_compiler::passes {

void collect_custom_fonts(Document& document, const std::vector<const Document*>& documents, EmbedResourcesKind kind) {
  // The set removes duplicates and fixes the order of the calls, which keeps the output stable.
  std::set<SourcePath> fonts;
  for (const Document* importer : documents)
    for (const auto& [path, token] : importer->font_imports) fonts.insert(path);
  if (fonts.empty()) return;

  const bool by_memory = kind == EmbedResourcesKind::EmbedAllResources;
  const BuiltinFunctionKind function =
      by_memory ? BuiltinFunctionKind::RegisterCustomFontByMemory : BuiltinFunctionKind::RegisterCustomFontByPath;
  std::map<SourcePath, std::size_t> resource_of;
  auto argument = [&](const SourcePath& path) -> Expression {
    if (!by_memory) return Expression::StringLiteral{path.display()};
    // The index is the list's size before the file is appended: with 3 resources present, the
    // first font gets 3 and the next 4. Further roots find the path in the map and reuse its
    // index.
    auto [entry, added] = resource_of.try_emplace(path, document.embedded_resources.size());
    if (added)
      document.embedded_resources.push_back(
          EmbeddedResources{path, EmbeddedResourceContent{EmbeddedResourceContent::FileBytes{}}});
    return Expression::NumberLiteral{static_cast<double>(entry->second), Unit::None};
  };
  for (const ComponentRc& root : document.exported_roots()) {
    std::vector<Expression>& code = root->init_code.font_registration_code;
    code.reserve(code.size() + fonts.size());
    for (const SourcePath& path : fonts) {
      Expression::FunctionCall call{{Callable::Builtin{function}}, {}, std::nullopt};
      call.arguments.push_back(argument(path));
      code.emplace_back(std::move(call));
    }
  }
}

}  // namespace i_tarno_compiler::passes
