#include "compiler/passes/resource_embedding.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "compiler/object_tree/expression_visitors.h"

namespace i_tarno_compiler::passes::resource_embedding {

using expression_tree::Expression;
using object_tree::ComponentRc;

std::int16_t initial_font_size(std::optional<float> scale_factor) {
  const double size = 12.0 * static_cast<double>(scale_factor.value_or(1.0f));
  if (std::isnan(size)) return 0;
  return static_cast<std::int16_t>(std::trunc(std::clamp(size, -32768.0, 32767.0)));
}

std::vector<std::string> image_urls(const std::vector<ComponentRc>& components) {
  std::vector<std::string> urls;
  std::set<std::string> seen;
  for (const ComponentRc& component : components)
    object_tree::visit_all_expressions_dyn(component, [&](Expression& root, object_tree::TypeCallable) {
      expression_tree::visit_recursive(root, [&](const Expression& node) {
        const auto* image = node.as<Expression::ImageReference>();
        if (!image) return;
        const auto* source = std::get_if<expression_types::ImageReference::Source>(&image->resource_ref->value);
        if (!source) return;
        std::string url = source->path.display();
        if (seen.insert(url).second) urls.push_back(std::move(url));
      });
    });
  return urls;
}

task::Task<UrlMap> embed_resources(object_tree::Document& document, const CompilerConfiguration& config) {
  const EmbedResourcesKind kind = config.embed_resources;
  UrlMap url_map;

  // Font data for textures and the shared font collection come here, once
  // font loading at compile time is built; for now "EmbedTextures" embeds
  // neither fonts nor glyphs.

  if (kind != EmbedResourcesKind::Nothing || config.resource_url_mapper) {
    std::vector<ComponentRc> components;
    document.visit_all_used_components([&](const ComponentRc& component) { components.push_back(component); });
    if (config.resource_url_mapper)
      for (std::string& url : image_urls(components)) {
        std::optional<std::string> mapped = co_await (*config.resource_url_mapper)(url);
        url_map.emplace(std::move(url), std::move(mapped));
      }
    // The image embedding of every expression, given the URL map and the
    // scale factor, comes here once it is built.
  }

  // "EmbedTextures" then renders glyphs from `initial_font_size`, weight 400
  // and the characters of the string literals; every other kind registers
  // the custom fonts on each exported root. Neither is built yet.
  co_return url_map;
}

}  // namespace i_tarno_compiler::passes::resource_embedding
