#include "lsp/language/host_language_search.h"

#include <filesystem>

#include <boost/url/url.hpp>

namespace tarno_lsp::language {
namespace json = boost::json;

namespace {

std::string last_segment(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  const std::size_t slash = text.rfind('/');
  return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

}  // namespace

std::vector<WorkspaceFolder> resolve_workspace_folders(const json::value& init_param) {
  const json::object* params = init_param.if_object();
  if (params == nullptr) return {};
  std::vector<WorkspaceFolder> folders;
  if (const json::value* list = params->if_contains("workspaceFolders"); list != nullptr && list->is_array()) {
    for (const json::value& folder : list->get_array()) {
      const json::object* object = folder.if_object();
      const json::value* uri = object ? object->if_contains("uri") : nullptr;
      if (uri == nullptr || !uri->is_string()) continue;
      const json::value* name = object->if_contains("name");
      folders.push_back({std::string(uri->get_string()), name && name->is_string() ? std::string(name->get_string())
                                                                                   : last_segment(uri->get_string())});
    }
    if (!folders.empty()) return folders;
  }
  if (const json::value* root_uri = params->if_contains("rootUri"); root_uri != nullptr && root_uri->is_string()) {
    return {{std::string(root_uri->get_string()), last_segment(root_uri->get_string())}};
  }
  if (const json::value* root_path = params->if_contains("rootPath"); root_path != nullptr && root_path->is_string()) {
    const std::filesystem::path path(std::string(root_path->get_string()));
    if (!path.is_absolute()) return {};
    boost::urls::url url;
    url.set_scheme("file");
    url.set_host("");
    url.set_path(path.generic_string());
    return {{std::string(url.buffer()), last_segment(path.generic_string())}};
  }
  return {};
}

}  // namespace tarno_lsp::language
