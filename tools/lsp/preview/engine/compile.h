// Compiling the previewed source. The preview never reads the workspace itself: the
// server sends the text of every document, and the state's source cache holds them.
// A build is planned on the UI thread (`plan_build`: the literal road's answer, or the
// texts the build may read, copied with their versions), compiled on any thread
// (`compile_planned`: the interpreter's compiler configured for previewing, on a type
// loader of the build's own, every file read from the copied texts) and finished on the
// UI thread (`finish_build`: the files read recorded as dependencies, the reader of the
// state given to the result, what the literal road keeps). The compile shares nothing
// with the UI thread but what is counted atomically (source files, green trees, run-time
// values, images) and the built-in tables, made once and read only; the thread that made
// a build keeps nothing of it once it is handed on.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "editor-preview/document_cache.h"
#include "interpreter/api.h"
#include "lsp/preview/engine/build_io.h"
#include "lsp/preview/engine/literal_edits.h"

namespace tarno_lsp::preview {

// What the build keeps from one build to the next, made by the first build: what the
// last build leaves for keystrokes inside one string literal.
struct KeptBuild {
  std::shared_ptr<LiteralEdits> literal_edits;
};

// The build's record on this thread (UI thread only).
KeptBuild& kept_build();

// A build planned on the UI thread, to be compiled on any thread: it holds no reference
// into the state, the shown build or anything else of the UI thread.
struct PlannedBuild {
  // The input, its reader answering from a copy of the state's texts.
  BuildInput input;
  std::optional<i_tarno_compiler::SourcePath> root;
  std::optional<std::uint32_t> edited_literal;
  // Where the reader records the URLs asked for.
  std::shared_ptr<std::vector<std::string>> urls_read;
};

// What a compile gives back: the build, and the URLs it read through the reader, for the
// state's `dependencies`, and what the literal road records.
struct CompiledBuild {
  BuildOutput output;
  std::optional<std::uint32_t> edited_literal;
  std::vector<std::string> urls_read;
  LiteralEdits::ReadLog reads;
};

// Either the answer without a build (the literal road), or the build to compile. Copies
// the state's texts and reads its `project_root` under short borrows. UI thread only.
std::variant<BuildOutput, PlannedBuild> plan_build(const BuildInput& input);
// The compile of a planned build; any thread, one build a call, nothing kept after it.
// A stop asked through `stop` ends it at the compiler's next step, without a design.
CompiledBuild compile_planned(PlannedBuild planned, std::stop_token stop = {});
// The build's result on the UI thread: the URLs read become dependencies, the result reads
// later files through `input`'s reader, and the literal road keeps the build. Borrows the
// state.
BuildOutput finish_build(const BuildInput& input, CompiledBuild compiled);

// Never fails as a whole: every compile problem is a diagnostic. `plan_build`,
// `compile_planned` and `finish_build` in a row on the calling thread.
BuildOutput build_design(BuildInput input);

// The cached text of `url`, or the not-found error "File not found". Records `url` in
// the state's `dependencies` either way. Borrows the state exclusively.
CacheReadResult get_url_from_cache(const std::string& url);

// The reader a build hands to `build_design`: `get_url_from_cache` for the path's URL,
// or the not-found error "Failed to convert path to URL" when the path has none.
CacheReader make_cache_reader();

}  // namespace tarno_lsp::preview
