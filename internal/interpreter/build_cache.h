// What a previewing session keeps between its builds: a type loader holding the widget
// library and the documents the previewed file imports, loaded with their import checks
// and before any pass ran on a root. A build copies it and compiles only the previewed
// text on the copy, so a keystroke re-parses and re-checks one file instead of the
// library and every import.
//
// A kept document is trusted only while what it was made from is unchanged: the
// configuration, the file loader's answer for every path the loading asked (asked again
// at each build, so the loader sees the same requests as in a build without the cache),
// and where each of its imports resolves on disk. A changed file is dropped and its
// importers are rebuilt from their syntax trees; a changed configuration, a library's
// project file that changed or a missing file that now exists drops everything.
//
// Only loads that reported nothing are kept: a kept document would not report its
// warnings again, so a build whose imports report anything is made without the kept
// imports, and the same holds for a previewed text whose own parse fails, since the
// imports are then loaded without their checks. Such a build still takes a copy of the
// kept widget library, whose documents reported nothing, and loads everything else
// afresh. A build with the cache therefore gives the components and the diagnostics a
// build without it gives.
//
// Single-threaded; the file loader of the configuration must answer within the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "compiler/loader/configuration.h"
#include "compiler/loader/typeloader.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/source_path.h"

namespace tarno_interpreter {

class BuildCache {
 public:
  BuildCache();
  ~BuildCache();
  BuildCache(const BuildCache&) = delete;
  BuildCache& operator=(const BuildCache&) = delete;

  // A loader for compiling `source` as `path` under `config` (already adjusted for
  // preview): a copy of the kept loader, refreshed first, with every import of the
  // document registered, or of the kept widget library alone when the imports cannot be
  // taken from the cache; what preparing a loader reports is pushed to `diag`. None, with
  // `diag` untouched, when the build has to be made without the cache. For a text that
  // does not parse, which runs no passes, the kept loader itself when it holds the library
  // alone: it is put back as it was when its last owner lets it go, so a build on it ends
  // before the next one asks.
  std::shared_ptr<i_tarno_compiler::TypeLoader> loader_for(i_tarno_compiler::BuildDiagnostics& diag,
                                                           const i_tarno_compiler::CompilerConfiguration& config,
                                                           const i_tarno_compiler::SourcePath& path,
                                                           const std::string& source);
  // Forgets everything kept; the next build loads the library again.
  void clear();
  // Copies the kept loader now, while nothing waits for a build, for the next build to
  // take instead of copying it on its way. That build copies anew when the kept loader
  // changed since (its generation moved, or it was replaced), so either copy holds the
  // same documents.
  void prepare_next_copy();
  // How many builds took a prepared copy, for tests and measurements.
  std::size_t prepared_copies_taken() const;
  // How many builds were made on the kept library itself, for tests and measurements.
  std::size_t builds_on_the_kept_library() const;

  // Whether a document of `path` is kept, for tests and measurements.
  bool holds(const i_tarno_compiler::SourcePath& path) const;

  // What is kept; defined beside the code that refreshes it.
  struct Kept;

 private:
  std::shared_ptr<Kept> kept_;
};

}  // namespace tarno_interpreter
