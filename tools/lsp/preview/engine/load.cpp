#include "lsp/preview/engine/load.h"

#include <cstdlib>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <spdlog/spdlog.h>

#include "backends/selector/selector.h"
#include "common/internal_error.h"
#include "compiler/syntax/debug_text.h"
#include "core/context/tarno_context.h"
#include "core/debug_log.h"
#include "core/model/model.h"
#include "interpreter/value.h"
#include "live-preview/protocol/diagnostics_adapter.h"
#include "lsp/preview/engine/compile.h"
#include "lsp/preview/engine/preview_area.h"
#include "lsp/preview/engine/steps.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/state/preview_data.h"

namespace tarno_lsp::preview {

namespace compiler = i_tarno_compiler;
namespace editor = i_tarno_editor_preview;
namespace protocol = i_tarno_live_preview::protocol;
using compiler::SourcePath;
using i_tarno_core::context::PlatformError;

namespace {

ReloadFailureExit failure_exit = [](int status) { std::exit(status); };

void start_build_task() {
  // The editing UI compiles while the first request's timer runs; the build it
  // installs its design in waits for it.
  if (!engine_ui()) {
    load_cycle().build_waits_for_editing_ui = true;
    return;
  }
  if (i_tarno_core::context::current_context() == nullptr) {
    auto backend = i_tarno_backend_selector::create_backend();
    if (!backend) {
      spdlog::error("Preview: cannot start a build without a platform: {}", backend.error().to_string());
      return;
    }
    (void)i_tarno_core::context::set_platform(std::move(*backend));
  }
  if (!i_tarno_core::spawn_local(reload_timer_function()))
    spdlog::error("Preview: the build task cannot be started without an event loop");
}

void set_status_text(std::string text) {
  auto posted = i_tarno_core::context::invoke_from_event_loop([text = std::move(text)] {
    std::shared_ptr<EditingUi> api = engine_ui();
    if (api) api->set_status_text(text);
  });
  if (!posted && posted.error() == i_tarno_core::context::EventLoopError::NoEventLoopProvider)
    i_tarno_common::internal_error("the preview sets its status text without an event loop");
}

int console_level(compiler::DiagnosticLevel level) {
  switch (level) {
    case compiler::DiagnosticLevel::Error: return static_cast<int>(LogLevel::Error);
    case compiler::DiagnosticLevel::Warning: return static_cast<int>(LogLevel::Warning);
    case compiler::DiagnosticLevel::Note: return static_cast<int>(LogLevel::Note);
    case compiler::DiagnosticLevel::Info: return static_cast<int>(LogLevel::Info);
  }
  return static_cast<int>(LogLevel::Info);
}

std::optional<std::string> console_location(const compiler::SourceFile& file) {
  if (!file) return std::nullopt;
  if (const std::string* library = file->path().as_builtin()) return "builtin:/" + *library;
  return file->path().display();
}

void show_in_console(EditingUi& api, const std::vector<compiler::Diagnostic>& diagnostics) {
  if (api.get_auto_clear_console()) api.clear_log_messages();
  int worst = 0;
  for (const auto& diagnostic : diagnostics) {
    const auto& file = diagnostic.location.source_file;
    std::pair<std::size_t, std::size_t> line_column{0, 0};
    if (file && diagnostic.location.span.is_valid())
      line_column = file->line_column(diagnostic.location.span.offset, compiler::ColumnUnit::Utf8);
    const int level = console_level(diagnostic.level);
    api.append_log_message(static_cast<LogLevel>(level), console_location(file),
                           static_cast<std::uint32_t>(line_column.first),
                           static_cast<std::uint32_t>(line_column.second), diagnostic.message);
    if (level == static_cast<int>(LogLevel::Error)) worst = 2;
    if (level == static_cast<int>(LogLevel::Warning) && worst == 0) worst = 1;
  }
  api.set_diagnostics_level(worst);
}

i_tarno_common::protocol::PositionEncoding position_encoding(const PreviewConfig& config) {
  if (std::shared_ptr<editor::DocumentCache> cache = document_cache()) return cache->position_encoding();
  return config.format_utf8 ? i_tarno_common::protocol::PositionEncoding::Utf8
                            : i_tarno_common::protocol::PositionEncoding::Utf16;
}

void send_diagnostics(const BuildOutput& result, i_tarno_common::protocol::PositionEncoding encoding) {
  DiagnosticsByUrl by_url;
  for (const auto& [path, version] : *result.source_file_versions) {
    if (auto url = editor::url_of_source_path(path)) by_url[*url] = {version, {}};
  }
  const bool utf16 = encoding == i_tarno_common::protocol::PositionEncoding::Utf16;
  for (const auto& diagnostic : result.diagnostics) {
    const auto& file = diagnostic.location.source_file;
    if (!file) continue;
    std::optional<std::string> url = editor::url_of_source_path(file->path());
    if (!url) continue;
    by_url[*url].second.push_back(protocol::to_lsp_diagnostic(diagnostic, utf16));
  }
  std::shared_ptr<PreviewToLsp> to_lsp;
  {
    auto state = borrow_mut();
    // Problems of a text the editor has replaced meanwhile are not news.
    for (auto& [url, entry] : by_url) {
      if (!entry.first) continue;
      auto cached = state->source_code.find(url);
      if (cached != state->source_code.end() && cached->second.version && *cached->second.version != *entry.first)
        entry.second.clear();
      state->sent_diagnostics[url] = entry.second;
    }
    to_lsp = state->to_lsp;
  }
  if (to_lsp) (void)to_lsp->notify_diagnostics(by_url);
}

void select_style(EditingUi& api, const tarno_interpreter::ComponentDefinition& definition) {
  const auto& loader = definition.type_loader();
  if (!loader) return;
  const std::vector<std::string> styles = api.get_known_styles();
  for (std::size_t index = 0; index < styles.size(); ++index) {
    if (styles[index] != loader->style) continue;
    api.set_current_style(static_cast<int>(index));
    return;
  }
}

bool is_project_file(const std::string& url) {
  auto path = editor::source_path_of_url(url);
  return path && path->file_name() == compiler::kProjectFileName;
}

}  // namespace

std::shared_ptr<editor::DocumentCache> completed_document_cache(
    const std::unordered_map<Url, SourceCodeCacheEntry>& source_code) {
  std::shared_ptr<editor::DocumentCache> current = document_cache();
  if (!current) return nullptr;
  std::shared_ptr<editor::DocumentCache> shared;
  if (current.use_count() == 2) {
    // Held by the state's cell and here only, the cache is the one its copy replaces
    // at once, and nothing sees it between: completed in place, it ends as the copy
    // would, without a copy of every document of the widget library per build and
    // the teardown of the cache the copy replaced.
    shared = std::move(current);
  } else {
    std::optional<editor::DocumentCache> copy = current->snapshot();
    if (!copy) i_tarno_common::internal_error("the preview's document cache cannot be copied");
    shared = std::make_shared<editor::DocumentCache>(std::move(*copy));
  }
  for (const auto& [url, entry] : source_code) {
    if (is_project_file(url) || shared->get_document(url) != nullptr) continue;
    compiler::BuildDiagnostics dropped;
    shared->load_url(url, entry.version, entry.code, dropped);
  }
  return shared;
}

namespace {

bool is_empty_value(const std::optional<tarno_interpreter::Value>& value) { return !value || value->is_void(); }

// How deep models and structures inside a value are followed; the types of a document
// nest far less. Deeper, a model is taken as the object it is.
constexpr int kValueDepth = 64;

// The structures met while values are frozen, by their shared fields, each with the value
// that keeps those fields alive while the walk goes on and its frozen form (none when it
// holds no model): a structure that holds another at every level is met once per level.
using FrozenStructs =
    std::unordered_map<const void*, std::pair<tarno_interpreter::Value, std::optional<tarno_interpreter::Value>>>;

// `value` with every model in it copied into a model of its own, or none when it holds no
// model: the rows a design changes in place later (a pushed or written row) leave the copy
// as it was.
std::optional<tarno_interpreter::Value> frozen_copy(const tarno_interpreter::Value& value, FrozenStructs& met,
                                                    int depth) {
  using tarno_interpreter::ModelValue;
  using tarno_interpreter::Struct;
  using tarno_interpreter::Value;
  if (depth >= kValueDepth) return std::nullopt;
  if (const auto* model = value.get_if<ModelValue>()) {
    if (model->is_empty()) return std::nullopt;
    std::vector<Value> rows;
    rows.reserve(model->row_count());
    for (std::size_t i = 0; i < model->row_count(); ++i) {
      Value row = model->row_data(i).value_or(Value());
      std::optional<Value> copy = frozen_copy(row, met, depth + 1);
      rows.push_back(copy ? std::move(*copy) : std::move(row));
    }
    return Value(i_tarno_core::model::VecModel<Value>::make(std::move(rows)));
  }
  const auto* record = value.get_if<Struct>();
  if (!record) return std::nullopt;
  const void* key = &record->fields();
  if (auto found = met.find(key); found != met.end()) return found->second.second;
  std::vector<std::optional<Value>> fields;
  fields.reserve(record->fields().size());
  bool changed = false;
  for (const auto& [name, field] : record->fields()) {
    fields.push_back(frozen_copy(field, met, depth + 1));
    changed = changed || fields.back().has_value();
  }
  std::optional<Value> result;
  if (changed) {
    Struct copy;
    copy.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i)
      copy.set_field(record->fields()[i].first, fields[i] ? std::move(*fields[i]) : record->fields()[i].second);
    result = Value(std::move(copy));
  }
  met.emplace(key, std::pair{value, result});
  return result;
}

// Whether two values hold the same data, models row by row.
bool same_data(const tarno_interpreter::Value& a, const tarno_interpreter::Value& b, int depth = 0) {
  using tarno_interpreter::ModelValue;
  using tarno_interpreter::Struct;
  if (a == b) return true;
  if (depth >= kValueDepth) return false;
  const auto* model_a = a.get_if<ModelValue>();
  const auto* model_b = b.get_if<ModelValue>();
  if (model_a && model_b) {
    if (model_a->row_count() != model_b->row_count()) return false;
    for (std::size_t i = 0; i < model_a->row_count(); ++i)
      if (!same_data(model_a->row_data(i).value_or(tarno_interpreter::Value()),
                     model_b->row_data(i).value_or(tarno_interpreter::Value()), depth + 1))
        return false;
    return true;
  }
  const auto* record_a = a.get_if<Struct>();
  const auto* record_b = b.get_if<Struct>();
  if (!record_a || !record_b || record_a->fields().size() != record_b->fields().size()) return false;
  for (std::size_t i = 0; i < record_a->fields().size(); ++i) {
    const auto& [name_a, field_a] = record_a->fields()[i];
    const auto& [name_b, field_b] = record_b->fields()[i];
    if (name_a != name_b || !same_data(field_a, field_b, depth + 1)) return false;
  }
  return true;
}

// Writes the values the user set in the previous instance into the new one. A live
// value is paired with the reference value of the same key (the value the property had
// when the previous instance was installed): unchanged ones are not written, so a new
// default from the edited source shows, and a property added or removed in the source
// never shifts stale values onto its neighbours. The reference keeps the rows of its
// models as they were: a list the design changes in place is the same model object.
void carry_live_values_over(const tarno_interpreter::ComponentInstance& instance) {
  preview_data::PreviewDataMap snapshot = preview_data::query_preview_data_properties_and_callbacks(instance);
  FrozenStructs met;
  for (auto& [key, data] : snapshot)
    if (data.value)
      if (std::optional<tarno_interpreter::Value> copy = frozen_copy(*data.value, met, 0)) data.value = std::move(*copy);
  preview_data::PreviewDataMap reference;
  preview_data::PreviewDataMap live;
  reference = std::exchange(load_cycle().preview_data, std::move(snapshot));
  live = std::exchange(load_cycle().live_preview_data, {});
  for (const auto& [key, data] : live) {
    if (is_empty_value(data.value)) continue;
    auto found = reference.find(key);
    if (found != reference.end()) {
      const tarno_interpreter::Value reference_value = found->second.value.value_or(tarno_interpreter::Value());
      if (same_data(reference_value, *data.value)) continue;
    }
    (void)preview_data::set_preview_data(instance, key.container, key.property_name, *data.value);
  }
}

void rebuild_reload_triggers() {
  std::optional<tarno_interpreter::ComponentInstance> instance = component_instance();
  std::unordered_set<Url>& triggers = load_cycle().reload_triggers;
  triggers.clear();
  if (!instance) return;
  auto state = borrow();
  const tarno_interpreter::ComponentDefinition definition = instance->definition();
  const auto& loader = definition.type_loader();
  if (!loader) i_tarno_common::internal_error("the previewed definition kept no type loader");
  for (const Url& url : state->dependencies) {
    auto path = editor::source_path_of_url(url);
    if (!path) continue;
    const compiler::Document* document = loader->get_document(*path);
    if (document == nullptr) continue;
    // The document itself: its text on disk may change while the editor has no buffer.
    triggers.insert(url);
    for (const SourcePath& listed : document->dependency_paths)
      if (auto listed_url = editor::url_of_source_path(listed)) triggers.insert(*listed_url);
    for (const SourcePath& listed : document->referenced_image_paths)
      if (auto listed_url = editor::url_of_source_path(listed)) triggers.insert(*listed_url);
  }
}

// What the new instance shows in its first frame: the values the user set, and the
// header's controls for a design that uses the widget library (its style box); and the
// files whose change rebuilds it.
void update_after_install() {
  std::optional<PreviewComponent> component = borrow()->current_component;
  std::shared_ptr<editor::DocumentCache> cache = document_cache();
  if (component && cache) {
    if (std::optional<tarno_interpreter::ComponentInstance> instance = component_instance())
      carry_live_values_over(*instance);
    if (std::shared_ptr<EditingUi> api = engine_ui())
      api->set_uses_widgets(cache->uses_widgets(component->url));
  }
  rebuild_reload_triggers();
}

// The editing UI's view of the build, which the design's frame does not show: the
// document cache completed with the editor's texts, the catalogue, the library, the
// outline, the simulation data and the palettes.
void update_editing_ui_after_install() {
  std::optional<PreviewComponent> component;
  std::unordered_map<Url, SourceCodeCacheEntry> source_code;
  {
    auto state = borrow();
    component = state->current_component;
    source_code = state->source_code;
  }
  if (!component) return;
  std::shared_ptr<editor::DocumentCache> copy = completed_document_cache(source_code);
  if (!copy) return;
  PreviewedComponentInfo info = previewed_component_info(*copy, component->url, component->component);
  update_previewed_component(copy, std::move(info), component->url, component->component);
}

// Once per edit, after the design's first frame: the event loop draws the frames asked
// for once it has run what is queued, and looks at its timers again after that, or when
// it runs a closure posted meanwhile, which a short wait leaves out. A build installed
// meanwhile, and the end of the load cycle, start the wait again.
constexpr std::chrono::milliseconds kUpkeepDelay{16};

void start_upkeep_after_frame() {
  std::optional<i_tarno_core::timers::Timer>& timer = load_cycle().upkeep_timer;
  if (!timer) timer.emplace();
  timer->start(i_tarno_core::timers::TimerMode::single_shot, kUpkeepDelay,
                             update_editing_ui_after_install);
}

void wait_for_frame_before_upkeep() {
  std::optional<i_tarno_core::timers::Timer>& timer = load_cycle().upkeep_timer;
  if (timer && timer->running()) timer->restart();
}

// Tells the editor where the selection stands after the build moved it.
void show_selection_in_editor(const ElementSelection& selection) {
  std::shared_ptr<PreviewToLsp> to_lsp;
  std::shared_ptr<editor::DocumentCache> cache;
  {
    auto state = borrow();
    if (!*state->component_instance) return;
    to_lsp = state->to_lsp;
    cache = *state->document_cache;
  }
  if (!to_lsp || !cache) return;
  const compiler::Document* document = cache->get_document_by_path(selection.path);
  std::optional<std::string> url = editor::url_of_source_path(selection.path);
  if (document == nullptr || !url || !document->node) return;
  const compiler::SourceFile& file = document->node->source_file();
  if (!file) return;
  const auto unit = cache->position_encoding() == i_tarno_common::protocol::PositionEncoding::Utf8
                        ? compiler::ColumnUnit::Utf8
                        : compiler::ColumnUnit::Utf16;
  const auto [line, column] = file->line_column(selection.offset, unit);
  const std::uint32_t at_line = line > 0 ? static_cast<std::uint32_t>(line - 1) : 0;
  const std::uint32_t at_column = column > 0 ? static_cast<std::uint32_t>(column - 1) : 0;
  i_tarno_common::protocol::Range range{{at_line, at_column}, {at_line, at_column}};
  (void)to_lsp->ask_editor_to_show_document(*url, range, false);
}

}  // namespace

namespace {

// The thread of the last build compiled off the UI thread: joined before the next one
// starts and by a test that waits for it; told to stop and joined when the UI thread ends,
// which so waits for the compile's next step, not for its end.
struct BuildWorker {
  std::optional<std::jthread> thread;
  BuildWorker() = default;
  BuildWorker(const BuildWorker&) = delete;
  BuildWorker& operator=(const BuildWorker&) = delete;
  ~BuildWorker() { stop(); }
  bool join() {
    if (!thread) return false;
    if (thread->joinable()) thread->join();
    thread.reset();
    return true;
  }
  bool stop() {
    stopped = true;
    if (thread) thread->request_stop();
    return join();
  }
  // The UI thread is ending: a compile started now stops at once, and what a compile
  // gives back is not shown.
  bool stopped = false;
};

BuildWorker& build_worker() {
  thread_local BuildWorker worker;
  return worker;
}

std::function<void(const std::stop_token&)>& before_compile() {
  thread_local std::function<void(const std::stop_token&)> hook;
  return hook;
}

// Compiles `planned` on a thread of its own; the receiver gives the build once it is
// done, or nothing when the compile ended without one. The thread keeps nothing of the
// build once it is sent: the sender's lock orders everything written before the UI
// thread reads it, and from then on the UI thread is the build's only owner.
i_tarno_core::Receiver<CompiledBuild> compile_on_worker(PlannedBuild planned) {
  auto [sender, receiver] = i_tarno_core::one_shot<CompiledBuild>();
  BuildWorker& worker = build_worker();
  worker.join();
  worker.thread.emplace([planned = std::move(planned), sender = std::move(sender), hook = before_compile()](
                            std::stop_token stop) mutable {
    if (hook) hook(stop);
    try {
      // Taken by the call, so that nothing of the plan outlives it on this thread.
      CompiledBuild compiled = compile_planned(std::move(planned), std::move(stop));
      std::move(sender).send(std::move(compiled));
    } catch (...) {
      // Dropped unsent: the UI thread is told the build is gone.
    }
  });
  if (worker.stopped) worker.thread->request_stop();
  return std::move(receiver);
}

// The part of a build on the UI thread before its compile: the status line, the input
// with the text of the shown document, and the plan (the literal road's answer, or what
// the compile needs).
struct StartedBuild {
  PreviewComponent component;
  LoadBehavior behavior = LoadBehavior::Reload;
  PreviewConfig config;
  BuildInput input;
  std::variant<BuildOutput, PlannedBuild> plan;
  // The state's `workspace_edits_sent` when the build started.
  std::uint64_t edits_sent = 0;
};

StartedBuild start_build(PreviewComponent component, LoadBehavior behavior, PreviewConfig config) {
  set_status_text("Updating Preview...");
  // The editing UI is told things without the state borrowed: its calls may come back
  // into the engine.
  if (std::shared_ptr<EditingUi> api = engine_ui()) api->set_diagnostics_level(0);
  StartedBuild started{std::move(component), behavior, std::move(config), {}, BuildOutput{}};
  const std::optional<SourcePath> path = editor::source_path_of_url(started.component.url);
  BuildInput& input = started.input;
  input.path = path.value_or(SourcePath::file(started.component.url));
  if (auto text = get_url_from_cache(started.component.url)) {
    input.version = text->first;
    input.source = std::move(text->second);
  } else {
    spdlog::debug("Preview: Failed to load source for url={}, error={}", started.component.url, text.error().message);
  }
  input.component = started.component.component;
  input.style = started.config.overrides.style.value_or("");
  input.project_data = started.config.overrides;
  input.editions = started.config.rust_macro_editions;
  input.cache_reader = make_cache_reader();
  started.edits_sent = borrow()->workspace_edits_sent;
  started.plan = plan_build(input);
  return started;
}

// The rest of a build, on the UI thread once its result is there: dropped when another
// component is shown meanwhile; else its diagnostics reported, its program installed and
// shown. Fails only when the window cannot be shown.
tl::expected<void, PlatformError> show_build(StartedBuild& started, BuildOutput result);

}  // namespace

bool wait_for_build_in_flight() { return build_worker().join(); }

bool stop_build_in_flight() { return build_worker().stop(); }

void set_before_compile(std::function<void(const std::stop_token&)> hook) { before_compile() = std::move(hook); }

LoadCycle& load_cycle() {
  thread_local LoadCycle cycle;
  return cycle;
}

void set_reload_failure_exit(ReloadFailureExit exit) { failure_exit = exit; }

void start_build_waiting_for_editing_ui() {
  if (std::exchange(load_cycle().build_waits_for_editing_ui, false)) start_build_task();
}

void load_preview(PreviewComponent component, LoadBehavior behavior) {
  spdlog::debug("Preview: load url={}, component={}, behavior={}", component.url,
                compiler::debug_optional_with(component.component, compiler::debug_quoted), name(behavior));
  auto state = borrow_mut();
  LoadCycle& cycle = load_cycle();
  if (behavior != LoadBehavior::Reload) state->current_component = std::move(component);
  cycle.pending_load_behavior = behavior;
  switch (state->loading_state) {
    case PreviewFutureState::Pending:
      state->loading_state = PreviewFutureState::PreLoading;
      if (cycle.reload_timer) {
        cycle.reload_timer->restart();
      } else {
        cycle.reload_timer.emplace();
        cycle.reload_timer->start(i_tarno_core::timers::TimerMode::single_shot, kReloadDelay, start_build_task);
      }
      return;
    case PreviewFutureState::Loading:
      state->loading_state = PreviewFutureState::NeedsReload;
      return;
    case PreviewFutureState::PreLoading:
    case PreviewFutureState::NeedsReload:
      return;
  }
}

void reload_preview() {
  std::optional<PreviewComponent> shown = borrow()->current_component;
  if (shown) load_preview(std::move(*shown), LoadBehavior::LoadWithoutLiveData);
}

i_tarno_core::Task<void> reload_timer_function() {
  std::optional<ElementSelection> selection;
  bool notify_editor = false;
  {
    auto state = borrow_mut();
    // Kept meanwhile: the install shows the element it names, so the property panel
    // keeps its lines (and a field being typed in its text) when the element is where
    // it was; the selection is found anew by its position once the build is in.
    selection = state->element_selection;
    notify_editor = std::exchange(state->notify_editor_about_selection_after_update, false);
  }
  for (;;) {
    std::optional<PreviewComponent> component;
    LoadBehavior behavior = LoadBehavior::Reload;
    PreviewConfig config;
    {
      auto state = borrow_mut();
      LoadCycle& cycle = load_cycle();
      behavior = std::exchange(cycle.pending_load_behavior, std::nullopt).value_or(LoadBehavior::Reload);
      if (behavior == LoadBehavior::Reload && cycle.unshown_load_behavior) behavior = *cycle.unshown_load_behavior;
      component = state->current_component;
      if (state->loading_state != PreviewFutureState::PreLoading)
        i_tarno_common::internal_error("a preview build started while the load cycle was " +
                                       std::string(name(state->loading_state)));
      state->loading_state = PreviewFutureState::Loading;
      state->dependencies.clear();
      config = state->config;
    }
    if (component) {
      StartedBuild started = start_build(std::move(*component), behavior, std::move(config));
      BuildOutput result;
      if (auto* answered = std::get_if<BuildOutput>(&started.plan)) {
        result = std::move(*answered);
      } else {
        // Frames and input go on meanwhile; an edit arriving now is built after this one.
        i_tarno_core::Receiver<CompiledBuild> receiver =
            compile_on_worker(std::move(std::get<PlannedBuild>(started.plan)));
        std::optional<CompiledBuild> compiled = co_await receiver;
        if (build_worker().stopped) co_return;
        if (!compiled) i_tarno_common::internal_error("the preview's build ended without its result");
        result = finish_build(started.input, std::move(*compiled));
      }
      auto built = show_build(started, std::move(result));
      // However the build ended: a design that does not compile, or one that another
      // build replaced meanwhile, would otherwise leave the status line saying it updates.
      set_status_text("");
      if (!built) {
        spdlog::debug("Preview reload failed: {}", built.error().to_string());
        borrow_mut()->loading_state = PreviewFutureState::Pending;
        spdlog::error("{}", built.error().to_string());
        failure_exit(3);
        co_return;
      }
    }
    auto state = borrow_mut();
    if (state->loading_state == PreviewFutureState::NeedsReload) {
      state->loading_state = PreviewFutureState::PreLoading;
      continue;
    }
    if (state->loading_state != PreviewFutureState::Loading)
      i_tarno_common::internal_error("a preview build ended while the load cycle was " +
                                     std::string(name(state->loading_state)));
    state->loading_state = PreviewFutureState::Pending;
    break;
  }
  // What the state holds now: an edit from the editor that came during the build has
  // moved the selection with its element.
  if (selection) selection = borrow()->element_selection;
  if (selection) {
    engine_steps().selection_changed.run(SelectionChange{*selection, false});
    if (notify_editor) show_selection_in_editor(*selection);
  }
  wait_for_frame_before_upkeep();
}

namespace {

tl::expected<void, PlatformError> show_build(StartedBuild& started, BuildOutput result) {
  const PreviewComponent& component = started.component;
  const LoadBehavior behavior = started.behavior;
  const PreviewConfig& config = started.config;
  {
    auto state = borrow();
    if (!state->current_component || state->current_component->url != component.url ||
        state->current_component->component != component.component)
      return {};
  }

  std::shared_ptr<EditingUi> api = engine_ui();
  if (result.component && api) select_style(*api, *result.component);
  spdlog::debug("Preview: compiled url={}, component={}, success={}, diagnostics={}", component.url,
                compiler::debug_optional_with(
                    result.component ? std::optional<std::string>(result.component->name()) : std::nullopt,
                    compiler::debug_quoted),
                result.component.has_value(), result.diagnostics.size());
  if (api) show_in_console(*api, result.diagnostics);
  const i_tarno_common::protocol::PositionEncoding encoding = position_encoding(config);
  send_diagnostics(result, encoding);

  {
    auto state = borrow_mut();
    // An edit sent while this build compiled waits for the build of its text.
    if (state->workspace_edits_sent == started.edits_sent) state->workspace_edit_in_flight = false;
    if (!engine_ui()) i_tarno_common::internal_error("the preview builds without its editing UI");
  }
  const bool installed = result.component.has_value();
  // Read now, not before the compile: what the user set in the shown design while it ran.
  if (std::optional<tarno_interpreter::ComponentInstance> previous = component_instance();
      previous && behavior != LoadBehavior::LoadWithoutLiveData) {
    preview_data::PreviewDataMap values = preview_data::query_preview_data_properties_and_callbacks(*previous);
    for (auto& [key, data] : values) load_cycle().live_preview_data.insert_or_assign(key, std::move(data));
  }
  set_preview_factory(std::move(result.component), result.cache_reader, result.source_file_versions, behavior,
                      encoding);
  if (!installed) {
    if (behavior != LoadBehavior::Reload) load_cycle().unshown_load_behavior = behavior;
    return {};
  }
  load_cycle().unshown_load_behavior.reset();
  // Before the new instance is built: a binding loop its first layout meets is news.
  i_tarno_core::debug_log::design_shown();
  // A reload from disk or a repeated "Show Preview" of what is shown keeps the window the
  // size the user has: the panels opened or closed since would make it jump.
  const bool shown_anew = std::exchange(load_cycle().installed_component, component) != component;
  api = engine_ui();
  if (auto shown = api->show_window(); !shown) return tl::unexpected(shown.error());
  if (behavior == LoadBehavior::BringWindowToFront) api->bring_window_to_front();
  // The container builds the new instance now, so that the values and the selection
  // below reach the instance of this build.
  api->ensure_preview_area_updated();
  if (shown_anew) api->fit_window_to_preferred_size();
  engine_steps().after_install.run();
  update_after_install();
  wait_for_frame_before_retiring();
  start_upkeep_after_frame();
  return {};
}

}  // namespace

}  // namespace tarno_lsp::preview
