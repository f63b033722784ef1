// The workspace folders of the editor's session, as the initialize
// parameters give them.
#pragma once

#include <string>
#include <vector>

#include <boost/json/value.hpp>

namespace tarno_lsp::language {

struct WorkspaceFolder {
  std::string uri;
  std::string name;
};

// `workspaceFolders` when present and not empty; else one folder for
// `rootUri`; else one for an absolute `rootPath` as a file URL; else none.
std::vector<WorkspaceFolder> resolve_workspace_folders(const boost::json::value& init_param);

}  // namespace tarno_lsp::language
