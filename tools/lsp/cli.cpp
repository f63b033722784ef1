// The option names, value names and help texts are part of the program's
// interface: scripts and editors pass them as they stand.
#include "lsp/cli.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>

#include <CLI/CLI.hpp>

#include "common/internal_error.h"
#include "lsp/version.h"

namespace tarno_lsp {
namespace {

constexpr std::string_view description = "Language server for Tarno, with live preview and visual editing of GUIs";

// A single-valued option or flag given twice is a usage error, not "last one
// wins": a script that passes two styles has a mistake worth reporting.
CLI::Option* once(CLI::Option* option) { return option->multi_option_policy(CLI::MultiOptionPolicy::Throw); }

// A flag takes no value: the parser would read `--inline=false` as the flag
// off (and print where the user asked to rewrite, or the reverse); a value
// other than the flag's own is a usage error instead.
CLI::Option* flag(CLI::Option* option) { return once(option)->disable_flag_override(); }

// Fills `cli` through the parser's bindings; the bound fields live in the
// caller's frame for the whole parse.
void define(CLI::App& app, Cli& cli, Format& format, LivePreview& live_preview) {
  app.set_version_flag("-V,--version", std::string(program_name) + " " + std::string(program_version));
  // At most one subcommand: a second subcommand word after `format` is a path.
  app.require_subcommand(0, 1);

  app.add_option("-I", cli.include_paths, "Add include paths for the import statements")
      ->type_name("/path/to/import")
      ->allow_extra_args(false);
  app.add_option("-L", cli.library_paths,
                 "Specify library location of the '@library' in the form 'library=/path/to/library'")
      ->type_name("library=path")
      ->allow_extra_args(false);
  once(app.add_option("--style", cli.style, "The style name for the preview")->type_name("style name"));
  once(app.add_option("--backend", cli.backend,
                      "The backend or renderer used for the preview ('qt', 'glcanvas', 'skia' or 'software')")
           ->type_name("backend"));
  flag(app.add_flag("--fullscreen", cli.fullscreen, "Start the preview in full screen mode"));
  flag(app.add_flag("--no-toolbar", cli.no_toolbar, "Hide the preview toolbar"));

  CLI::App* format_command = app.add_subcommand("format", "Format tarno files");
  format_command->add_option("path to .tarno file(s)", format.paths)->type_name("");
  flag(
      format_command->add_flag("-i,--inline", format.in_place, "modify the file inline instead of printing to stdout"));

  CLI::App* preview_command = app.add_subcommand("live-preview", "Run live preview");
  flag(preview_command->add_flag("--remote-controlled", live_preview.remote_controlled,
                                 "Run remote controlled by the LSP"));
  flag(preview_command->add_flag("--fullscreen", live_preview.fullscreen, "toggle fullscreen mode"));
}

tl::expected<Cli, CliExit> parse_words(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  Cli cli;
  Format format;
  LivePreview live_preview;
  CLI::App app{std::string(description), std::string(program_name)};
  try {
    define(app, cli, format, live_preview);
  } catch (const CLI::Error& error) {
    i_tarno_common::internal_error(std::string("command-line definition rejected: ") + error.what());
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version are "errors" with status 0 to the parser.
    const int status = app.exit(error, out, err);
    return tl::make_unexpected(CliExit{status == 0 ? 0 : usage_error_status});
  }
  if (app.got_subcommand("format")) {
    cli.command = std::move(format);
  } else if (app.got_subcommand("live-preview")) {
    cli.command = live_preview;
  }
  return cli;
}

// After `--` every word is a path of `format`, also when a path came before
// it (`format a.tarno -- -b.tarno`): the parser hands the words after it to
// the top level once the subcommand has a path, and reports them there as
// unexpected. So the words before it are parsed alone and, when they make
// the `format` subcommand, the words after it are its paths. None when the
// command line is not of that shape.
std::optional<Cli> parse_format_with_paths_after_separator(int argc, const char* const* argv) {
  const char* const* separator = std::find(argv, argv + argc, std::string_view("--"));
  if (separator == argv + argc) return std::nullopt;
  std::ostringstream ignored;
  auto cli = parse_words(static_cast<int>(separator - argv), argv, ignored, ignored);
  if (!cli || !cli->command) return std::nullopt;
  Format* format = std::get_if<Format>(&*cli->command);
  if (!format) return std::nullopt;
  format->paths.insert(format->paths.end(), separator + 1, argv + argc);
  return std::move(*cli);
}

}  // namespace

tl::expected<Cli, CliExit> parse_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  if (auto format = parse_format_with_paths_after_separator(argc, argv)) return std::move(*format);
  return parse_words(argc, argv, out, err);
}

}  // namespace tarno_lsp
