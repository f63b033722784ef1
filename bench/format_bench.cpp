// Formatter throughput: parse, format and write of generated documents of
// about 1 MB and 10 MB, reported as bytes processed per second, the
// formatting of chains of operators of growing length, and `tarno-lsp format`
// of 1 MB as a whole process, start included, beside other builds and a QML
// formatter formatting the same constructs written in QML.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "compiler/syntax/diagnostics.h"
#include "compiler/syntax/parser/parser.h"
#include "lsp/fmt/fmt.h"
#include "lsp/fmt/writer.h"
#include "peer_programs.h"

namespace {

using namespace i_tarno_compiler;

// Unformatted components with the constructs the rules care about: nested
// elements, bindings, code blocks, expressions, arrays, states and imports.
std::string generated_document(std::size_t size) {
  std::string text = "import { Theme,Button } from \"theme.tarno\";\n\n";
  for (std::size_t i = 0; text.size() < size; ++i) {
    const std::string n = std::to_string(i);
    text += "export component Row" + n + " inherits Rectangle{\n";
    text += "  in property< int >count" + n + ";\n  in-out property <string> title: \"row " + n + "\";\n";
    text += "  callback clicked( int,string )->bool;\n";
    text += "  width:100px;height : parent.height/2+ 4px;\n";
    text += "  states [ active when count" + n + ">3 : { background: red; } ]\n";
    text += "  function sum(a:int,b:int)->int{ return a+b; }\n";
    text += "  HorizontalLayout{\n    for item[i] in [1,2,3]:Text{ text: item*2; color: i==0?red:blue; }\n";
    text += "    Button { clicked => {\n      count" + n + "+=1;\n      debug(\"x\");\n    } }\n  }\n";
    text += "  animate width { duration: 100ms; }\n}\n\n";
  }
  return text;
}

void format_document(benchmark::State& state) {
  const std::string text = generated_document(static_cast<std::size_t>(state.range(0)));
  std::string output;
  for (auto _ : state) {
    i_tarno_compiler::BuildDiagnostics diags;
    i_tarno_compiler::SyntaxNode root = i_tarno_compiler::parse(text, std::nullopt, diags);
    output.clear();
    tarno_lsp::formatter::FileWriter writer(output);
    tarno_lsp::formatter::FormatState format_state;
    auto result = tarno_lsp::formatter::format_node(root, writer, format_state);
    if (!result || diags.has_errors()) state.SkipWithError("formatting failed");
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(format_document)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// The formatter alone, on a tree parsed once: tells the formatter's share
// of the whole from the parser's.
void format_parsed_document(benchmark::State& state) {
  const std::string text = generated_document(static_cast<std::size_t>(state.range(0)));
  i_tarno_compiler::BuildDiagnostics diags;
  i_tarno_compiler::SyntaxNode root = i_tarno_compiler::parse(text, std::nullopt, diags);
  std::string output;
  for (auto _ : state) {
    output.clear();
    tarno_lsp::formatter::FileWriter writer(output);
    tarno_lsp::formatter::FormatState format_state;
    if (!tarno_lsp::formatter::format_node(root, writer, format_state)) state.SkipWithError("formatting failed");
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(format_parsed_document)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// A chain of additions, one tree level each: the time per operator stays the
// same from ten thousand to a million operators.
void format_chain(benchmark::State& state) {
  const auto operators = static_cast<std::size_t>(state.range(0));
  std::string text = "component A { x: 1";
  for (std::size_t i = 0; i < operators; ++i) text += " + 1";
  text += "; }";
  i_tarno_compiler::BuildDiagnostics diags;
  i_tarno_compiler::SyntaxNode root = i_tarno_compiler::parse(text, std::nullopt, diags);
  std::string output;
  for (auto _ : state) {
    output.clear();
    tarno_lsp::formatter::FileWriter writer(output);
    tarno_lsp::formatter::FormatState format_state;
    if (!tarno_lsp::formatter::format_node(root, writer, format_state)) state.SkipWithError("formatting failed");
    benchmark::DoNotOptimize(output.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(operators));
}

BENCHMARK(format_chain)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The parser alone on the same documents: the other share of the whole.
void parse_document(benchmark::State& state) {
  const std::string text = generated_document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    i_tarno_compiler::BuildDiagnostics diags;
    i_tarno_compiler::SyntaxNode root = i_tarno_compiler::parse(text, std::nullopt, diags);
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(parse_document)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// Lexing alone, the first step of parsing.
void lex_document(benchmark::State& state) {
  const std::string text = generated_document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(i_tarno_compiler::lex(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(lex_document)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// `arguments` run as a process with its output to /dev/null, start and end of the
// process included; false when it failed.
bool run_quietly(std::vector<std::string> arguments) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Formats `document`, about 1 MB, written to a file of this suffix, each time with the
// command that `command` makes of the file's path.
template <class Command>
void format_file_whole_process(benchmark::State& state, const std::string& suffix, const std::string& document,
                               Command&& command) {
  const std::string path = "/tmp/tarno_format_bench_" + std::to_string(::getpid()) + suffix;
  std::ofstream(path, std::ios::binary) << document;
  for (auto _ : state) {
    if (!run_quietly(command(path))) {
      state.SkipWithError("formatting failed");
      break;
    }
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 20));
}

void format_whole_process(benchmark::State& state, const std::string& program) {
  format_file_whole_process(state, ".tarno", generated_document(1 << 20),
                            [&](const std::string& path) { return std::vector<std::string>{program, "format", path}; });
}

// The generated document's constructs written in QML, for a QML formatter run as
// `<formatter> <file>`.
std::string generated_qml_document(std::size_t size) {
  std::string text = "import QtQuick\nimport QtQuick.Controls\n\nItem{\n";
  for (std::size_t i = 0; text.size() < size; ++i) {
    const std::string n = std::to_string(i);
    text += "Rectangle{ id:row" + n + "\n";
    text += "  property int count" + n + "\n  property string title: \"row " + n + "\"\n";
    text += "  signal clicked( int a,string b )\n";
    text += "  width:100;height : parent.height/2+ 4\n";
    text += "  states: [ State { name: \"active\"; when: count" + n + ">3 ; PropertyChanges { target: row" + n +
            "; color: \"red\" } } ]\n";
    text += "  function sum(a,b){ return a+b; }\n";
    text += "  Row{\n    Repeater{ model:[1,2,3]; Text{ text: modelData*2; color: index==0?\"red\":\"blue\" } }\n";
    text += "    Button { onClicked: {\n      count" + n + "+=1;\n      console.log(\"x\");\n    } }\n  }\n";
    text += "  Behavior on width { NumberAnimation { duration: 100 } }\n}\n\n";
  }
  return text + "}\n";
}

const bool whole_process_registered = [] {
  std::vector<std::string> programs = {TARNO_LSP_EXECUTABLE};
  for (std::string& peer : tarno_bench::peer_programs()) programs.push_back(std::move(peer));
  for (const std::string& program : programs) {
    benchmark::RegisterBenchmark(("format_whole_process/" + program).c_str(), format_whole_process, program)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  // A QML formatter to compare with, by its path, in TARNO_BENCH_QML_FORMATTER.
  if (const char* qml_formatter = std::getenv("TARNO_BENCH_QML_FORMATTER"); qml_formatter && *qml_formatter) {
    const std::string formatter = qml_formatter;
    benchmark::RegisterBenchmark(("format_whole_process_qml/" + formatter).c_str(),
                                 [formatter](benchmark::State& state) {
                                   format_file_whole_process(state, ".qml", generated_qml_document(1 << 20),
                                                             [&](const std::string& path) {
                                                               return std::vector<std::string>{formatter, path};
                                                             });
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
