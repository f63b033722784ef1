// How long the preview process keeps the pages a build freed.
#pragma once

namespace tarno_lsp::preview {

// Each build of the previewed design frees the last one's compile and
// instance and allocates as much again: the pages it freed stay with the
// allocator for ten seconds, so that an edit a few seconds after the last one
// reuses them instead of taking every page fresh from the system. The
// server's shorter setting stays for the server. Does nothing where the
// program does not run on jemalloc.
void keep_freed_pages_between_builds();

}  // namespace tarno_lsp::preview
