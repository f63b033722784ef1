// The one way the interpreter's tests build a document for preview and take a component
// of it. A problem of the build fails the test where it is met; a component that is not
// there ends the test program, since nothing of the test could run without it.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "compiler/loader/configuration.h"
#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/source_path.h"
#include "interpreter/api.h"

namespace tarno_interpreter {

struct DocumentBuild {
  // The component to take; empty: the document must have exactly one.
  std::string component{};
  i_tarno_compiler::CompilerConfiguration config{};
  // The document's file name, in a folder that does not exist.
  std::string file = "main.tarno";
  // Whether a warning fails the test as an error does.
  bool no_warnings = false;
};

// The errors of the build, one a line as the diagnostics print.
inline std::string build_errors(const BuildResult& result) {
  std::string out;
  for (const auto& diagnostic : result.diagnostics)
    if (diagnostic.level == i_tarno_compiler::DiagnosticLevel::Error) out += diagnostic.to_string() + "\n";
  return out;
}

// The errors and warnings of the build, one a line.
inline std::string build_problems(const BuildResult& result) {
  std::string out;
  for (const auto& diagnostic : result.diagnostics)
    if (diagnostic.level == i_tarno_compiler::DiagnosticLevel::Error ||
        diagnostic.level == i_tarno_compiler::DiagnosticLevel::Warning)
      out += diagnostic.to_string() + "\n";
  return out;
}

// `source` built for preview as the file of `options`, problems left to the caller.
inline BuildResult build_document(std::string source, const DocumentBuild& options = {}) {
  return build_from_source(std::move(source), i_tarno_compiler::SourcePath::file("/nonexistent-tarno-test/" + options.file),
                           options.config);
}

// The component of `options` (or the only one) of `source`; a build error, or a warning
// where `no_warnings` refuses them, fails the test.
inline ComponentDefinition built_definition(std::string source, const DocumentBuild& options = {}) {
  BuildResult result = build_document(std::move(source), options);
  EXPECT_EQ(options.no_warnings ? build_problems(result) : build_errors(result), "");
  auto found = result.components.begin();
  if (options.component.empty() && result.components.size() != 1) {
    ADD_FAILURE() << "not one component";
    std::abort();
  }
  if (!options.component.empty()) found = result.components.find(options.component);
  if (found == result.components.end()) {
    ADD_FAILURE() << "no component " << options.component;
    std::abort();
  }
  return found->second;
}

}  // namespace tarno_interpreter
