// The example project is what `make run` shows first; it must stay free of
// syntax errors as the grammar moves, and work in the preview as it stands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"
#include "compiler/syntax/source_path.h"
#include "core/testing/test_platform.h"
#include "interpreter/api.h"

namespace {

namespace fs = std::filesystem;

// A diagnostic of any level fails the test, but the loop carries on, so one run reports the
// problems of all the example files.
TEST(Examples, EveryFileParsesWithoutDiagnostics) {
  int files = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(TARNO_EXAMPLES_DIR)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".tarno") continue;
    SCOPED_TRACE(entry.path().string());
    ++files;
    // Binary mode hands the parser the bytes as stored, without newline translation.
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    i_tarno_compiler::BuildDiagnostics diags;
    i_tarno_compiler::parse(text.str(), i_tarno_compiler::SourcePath::file(entry.path()), diags);
    for (const i_tarno_compiler::Diagnostic& diagnostic : diags) ADD_FAILURE() << diagnostic.to_string();
  }
  // An examples directory without a .tarno file would otherwise pass with nothing parsed.
  EXPECT_GT(files, 0);
}

// Nothing but the example sets its tasks and counts in the preview: adding, ticking and
// removing tasks keeps the filter bar's counts.
TEST(Examples, TheToDoListKeepsItsCountsAsItsTasksChange) {
  i_tarno_core::testing::on_fresh_thread([] {
    using tarno_interpreter::Value;
    // The platform is installed before the component is created. ASSERT macros return from the
    // enclosing function, here the lambda, so a failure skips the rest of the scenario.
    ASSERT_NE(i_tarno_core::testing::TestPlatform::install(), nullptr);
    const fs::path main = fs::path(TARNO_EXAMPLES_DIR) / "todo" / "main.tarno";
    std::ifstream in(main, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    tarno_interpreter::BuildResult result =
        tarno_interpreter::build_from_source(text.str(), i_tarno_compiler::SourcePath::file(main), {});
    // Only errors count here; a warning leaves the test green, unlike in the parse test above.
    for (const auto& diagnostic : result.diagnostics)
      if (diagnostic.level == i_tarno_compiler::DiagnosticLevel::Error) ADD_FAILURE() << diagnostic.to_string();
    ASSERT_EQ(result.components.count("MainWindow"), 1u);
    tarno_interpreter::ComponentInstance todo = result.components.at("MainWindow").create();
    // Reads the property afresh on each call and puts both numbers in one string, so a missing
    // struct or field shows up as a readable mismatch, such as "open ?, done 1".
    auto counts = [&] {
      const auto value = todo.get_property("counts");
      const auto* fields = value ? value->get_if<tarno_interpreter::Struct>() : nullptr;
      if (fields == nullptr) return std::string("no counts");
      auto number = [&](std::string_view name) {
        const Value* field = fields->get_field(name);
        const double* n = field ? field->get_if<double>() : nullptr;
        return n ? std::to_string(static_cast<int>(*n)) : std::string("?");
      };
      return "open " + number("open") + ", done " + number("done");
    };
    auto call = [&](std::string_view callback, Value argument) { ASSERT_TRUE(todo.invoke(callback, {&argument, 1})); };
    // Two of its three tasks are open.
    EXPECT_EQ(counts(), "open 2, done 1");
    // Row 2 was open: open goes from 2 to 1 and done from 1 to 2.
    call("toggle-task", Value::number(2));
    EXPECT_EQ(counts(), "open 1, done 2");
    call("add-task", Value::string("Buy milk"));
    EXPECT_EQ(counts(), "open 2, done 2");
    // An empty title adds nothing.
    call("add-task", Value::string(""));
    EXPECT_EQ(counts(), "open 2, done 2");
    // Only done drops, so the removed row held a finished task.
    call("remove-task", Value::number(1));
    EXPECT_EQ(counts(), "open 2, done 1");
    call("toggle-task", Value::number(0));
    EXPECT_EQ(counts(), "open 1, done 2");
    const auto tasks = todo.get_property("tasks");
    ASSERT_TRUE(tasks);
    const auto* list = tasks->get_if<tarno_interpreter::ModelValue>();
    ASSERT_NE(list, nullptr);
    // Three tasks, plus one added, minus one removed; the empty title left no row either.
    EXPECT_EQ(list->row_count(), 3u);
  });
}

}  // namespace
