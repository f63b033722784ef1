#include "lsp/preview/engine/compile.h"

#include <system_error>
#include <unordered_map>

#include "compiler/loader/fileaccess.h"
#include "core/graphics/image_loading.h"
#include "compiler/support/task.h"
#include "lsp/preview/engine/literal_edits.h"
#include "lsp/preview/state/preview_state.h"

namespace tarno_lsp::preview {

namespace compiler = i_tarno_compiler;
using compiler::SourcePath;

namespace {

compiler::ReadError not_found(std::string message) {
  return {std::make_error_code(std::errc::no_such_file_or_directory), std::move(message)};
}

using LoaderFunction = std::function<compiler::Task<compiler::FileLoadResult>(const SourcePath&)>;

// Imports: what the reader answers, with the version recorded; a path it does not serve
// is read by the compiler itself.
compiler::FileLoader import_reader(CacheReader reader, SourceFileVersions versions) {
  return std::make_shared<LoaderFunction>(
      [reader, versions](const SourcePath& path) -> compiler::Task<compiler::FileLoadResult> {
        std::optional<CacheReadResult> answer = (*reader)(path);
        if (!answer) co_return std::nullopt;
        if (!*answer) {
          versions->erase(path);
          co_return compiler::FileLoadResult(tl::unexpected(answer->error()));
        }
        (*versions)[path] = (*answer)->first;
        co_return compiler::FileLoadResult(std::move((*answer)->second));
      });
}

// The project file machinery: the reader's answer, and a missing file where it has none,
// so that the preview never reads a project file the server did not send.
compiler::FileLoader project_reader(CacheReader reader, SourceFileVersions versions) {
  return std::make_shared<LoaderFunction>(
      [reader, versions](const SourcePath& path) -> compiler::Task<compiler::FileLoadResult> {
        std::optional<CacheReadResult> answer = reader ? (*reader)(path) : std::nullopt;
        if (!answer) co_return compiler::FileLoadResult(tl::unexpected(not_found("")));
        if (!*answer) co_return compiler::FileLoadResult(tl::unexpected(answer->error()));
        (*versions)[path] = (*answer)->first;
        co_return compiler::FileLoadResult(std::move((*answer)->second));
      });
}

// Fonts and images of the design, read where the design names them: a file that cannot
// be read or decoded is a diagnostic of the build, underlined in the editor. Files go
// through the image loads' own reader, which refuses a kernel file that says it is empty
// and gives bytes without end before reading any.
tarno_interpreter::ResourceLoader resource_reader() {
  return [](const SourcePath& path) -> tl::expected<tarno_interpreter::ResourceBytes, std::string> {
    if (const auto* file = path.as_file()) return i_tarno_core::graphics::read_image_file(file->string());
    auto bytes = compiler::read_to_bytes(path);
    if (!bytes) return tl::unexpected(bytes.error().message);
    return tarno_interpreter::ResourceBytes::from(std::span<const std::uint8_t>(*bytes));
  };
}

compiler::CompilerConfiguration environment_configuration() {
  auto from_environment = compiler::CompilerConfiguration::from_environment();
  compiler::CompilerConfiguration config = from_environment ? std::move(*from_environment) : compiler::CompilerConfiguration{};
  return config;
}

// The project data with the chosen style and, when it names no edition, the one
// recorded for the previewed file.
compiler::Overrides adjusted_project_data(const BuildInput& input) {
  compiler::Overrides data = input.project_data;
  if (!input.style.empty()) data.style = input.style;
  if (!data.project.edition) {
    if (auto url = i_tarno_editor_preview::url_of_source_path(input.path)) {
      if (auto found = input.editions.find(*url); found != input.editions.end()) data.project.edition = found->second;
    }
  }
  return data;
}

}  // namespace

namespace {

// One build of `input` on a loader of its own, with the literal starting at
// `edited_literal` compiled as edited when given; `reads` receives what the reader
// answered.
BuildOutput build(const BuildInput& input, const std::optional<SourcePath>& root,
                  std::optional<std::uint32_t> edited_literal, const LiteralEdits::ReadLog& reads,
                  const std::stop_token& stop) {
  auto versions = std::make_shared<SourceFileVersions::element_type>();
  versions->emplace(input.path, input.version);
  const CacheReader reader = input.cache_reader ? LiteralEdits::recording(input.cache_reader, reads) : nullptr;

  compiler::BuildDiagnostics diag;
  compiler::ReadyQueue queue;
  auto loading = compiler::load_input(input.path, input.source, root, diag, project_reader(reader, versions));
  std::optional<compiler::InputLoad> loaded = compiler::run_until_done(loading, queue);

  BuildOutput result{{}, std::nullopt, input.cache_reader, versions};
  result.diagnostics = std::move(diag).take_diagnostics();
  if (!loaded || !loaded->input) return result;

  compiler::CompilerConfiguration config = environment_configuration();
  adjusted_project_data(input).apply(loaded->input->project, config);
  if (input.component)
    config.component_selection.value = compiler::ComponentSelection::Named{*input.component};
  else
    config.component_selection.value = compiler::ComponentSelection::LastExported{};
  config.embed_resources = compiler::EmbedResourcesKind::ListAllResources;
  config.binding_analysis_switch = true;
  config.no_native_menu = true;
  config.uses_mock_data = true;
  config.stop = stop;
  if (reader) config.import_fallback = import_reader(reader, versions);
  if (edited_literal) config.edited_literal = compiler::CompilerConfiguration::EditedLiteral{input.path, *edited_literal};

  // No kept loader: the kept documents' syntax cursors count their owners without atomics,
  // and a copy of the kept loader shares them with the build the UI thread shows.
  tarno_interpreter::BuildResult built = tarno_interpreter::build_from_source(
      std::move(loaded->input->text), std::move(loaded->input->path), std::move(config), resource_reader());
  for (auto& diagnostic : built.diagnostics) result.diagnostics.push_back(std::move(diagnostic));
  if (!built.components.empty()) result.component = built.components.begin()->second;
  return result;
}

// A reader answering from `texts`, the state's texts as they were when copied, as
// `make_cache_reader` would have answered then; the URLs asked for go to `urls_read`.
// Used by one thread at a time: the compile's, then the UI thread's once the build is
// handed over.
CacheReader copied_texts_reader(std::shared_ptr<const std::unordered_map<Url, SourceCodeCacheEntry>> texts,
                                std::shared_ptr<std::vector<std::string>> urls_read) {
  return std::make_shared<std::function<std::optional<CacheReadResult>(const SourcePath&)>>(
      [texts, urls_read](const SourcePath& path) -> std::optional<CacheReadResult> {
        std::optional<std::string> url = i_tarno_editor_preview::url_of_source_path(path);
        if (!url) return CacheReadResult(tl::unexpected(not_found("Failed to convert path to URL")));
        urls_read->push_back(*url);
        auto found = texts->find(*url);
        if (found == texts->end()) return CacheReadResult(tl::unexpected(not_found("File not found")));
        return CachedText{found->second.version, found->second.code};
      });
}

}  // namespace

std::variant<BuildOutput, PlannedBuild> plan_build(const BuildInput& input) {
  KeptBuild& kept = kept_build();
  if (!kept.literal_edits) kept.literal_edits = std::make_shared<LiteralEdits>();
  // Held here for the plan: a test may replace the kept one meanwhile.
  std::shared_ptr<LiteralEdits> literal_edits = kept.literal_edits;
  LiteralEdits::Plan plan = literal_edits->plan(input);
  if (plan.result) return std::move(*plan.result);

  PlannedBuild planned;
  planned.input = input;
  planned.edited_literal = plan.literal_to_compile_as_edited;
  {
    auto state = borrow();
    if (state->project_root) planned.root = compiler::normalize_project_root(*state->project_root);
  }
  if (input.cache_reader) {
    auto texts = std::make_shared<const std::unordered_map<Url, SourceCodeCacheEntry>>(borrow()->source_code);
    planned.urls_read = std::make_shared<std::vector<std::string>>();
    planned.input.cache_reader = copied_texts_reader(std::move(texts), planned.urls_read);
  }
  return planned;
}

CompiledBuild compile_planned(PlannedBuild planned, std::stop_token stop) {
  CompiledBuild compiled;
  compiled.reads = std::make_shared<std::vector<LiteralEdits::Read>>();
  compiled.edited_literal = planned.edited_literal;
  compiled.output = build(planned.input, planned.root, compiled.edited_literal, compiled.reads, stop);
  // A build that fails is made again from the text as written, whose errors the user
  // is to see.
  if (compiled.edited_literal && !compiled.output.component && !stop.stop_requested()) {
    compiled.edited_literal.reset();
    compiled.reads->clear();
    compiled.output = build(planned.input, planned.root, std::nullopt, compiled.reads, stop);
  }
  if (planned.urls_read) compiled.urls_read = std::move(*planned.urls_read);
  // The UI thread's reader takes its place in `finish_build`.
  compiled.output.cache_reader = nullptr;
  return compiled;
}

BuildOutput finish_build(const BuildInput& input, CompiledBuild compiled) {
  {
    auto state = borrow_mut();
    for (std::string& url : compiled.urls_read) state->dependencies.insert(std::move(url));
  }
  BuildOutput result = std::move(compiled.output);
  result.cache_reader = input.cache_reader;
  std::shared_ptr<LiteralEdits> literal_edits = kept_build().literal_edits;
  if (literal_edits) literal_edits->keep(input, result, compiled.edited_literal, *compiled.reads);
  return result;
}

BuildOutput build_design(BuildInput input) {
  std::variant<BuildOutput, PlannedBuild> plan = plan_build(input);
  if (auto* answered = std::get_if<BuildOutput>(&plan)) return std::move(*answered);
  return finish_build(input, compile_planned(std::move(std::get<PlannedBuild>(plan))));
}

KeptBuild& kept_build() {
  thread_local KeptBuild kept;
  return kept;
}

CacheReadResult get_url_from_cache(const std::string& url) {
  auto state = borrow_mut();
  state->dependencies.insert(url);
  auto found = state->source_code.find(url);
  if (found == state->source_code.end()) return tl::unexpected(not_found("File not found"));
  return CachedText{found->second.version, found->second.code};
}

CacheReader make_cache_reader() {
  return std::make_shared<std::function<std::optional<CacheReadResult>(const SourcePath&)>>(
      [](const SourcePath& path) -> std::optional<CacheReadResult> {
        std::optional<std::string> url = i_tarno_editor_preview::url_of_source_path(path);
        if (!url) return CacheReadResult(tl::unexpected(not_found("Failed to convert path to URL")));
        return get_url_from_cache(*url);
      });
}

}  // namespace tarno_lsp::preview
