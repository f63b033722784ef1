#include "lsp/preview/engine/preview_area.h"

#include <utility>

#include <spdlog/spdlog.h>

#include "common/internal_error.h"
#include "compiler/loader/typeloader.h"
#include "core/context/tarno_context.h"
#include "core/window/window.h"
#include "lsp/preview/engine/log_forwarding.h"
#include "lsp/preview/engine/steps.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/state/preview_data.h"

namespace tarno_lsp::preview {

namespace compiler = i_tarno_compiler;
namespace editor = i_tarno_editor_preview;
using compiler::SourcePath;

namespace {

// The document cache's import source over the build's cache reader, recording nothing
// itself: the cache records the versions it reads.
editor::VersionedFileSource versioned_source(CacheReader reader) {
  return std::make_shared<std::function<compiler::Task<editor::VersionedFileResult>(const SourcePath&)>>(
      [reader](const SourcePath& path) -> compiler::Task<editor::VersionedFileResult> {
        std::optional<CacheReadResult> answer = (*reader)(path);
        if (!answer) co_return std::nullopt;
        if (!*answer) co_return editor::VersionedFileResult(tl::unexpected(answer->error()));
        co_return editor::VersionedFileResult(editor::VersionedText{(*answer)->first, std::move((*answer)->second)});
      });
}

struct InstanceCallbackCaptures {
  DocumentCacheCell document_cache;
  SourceFileVersions source_file_versions;
  InstanceCell component_instance;
  CacheReader cache_reader;
  i_tarno_common::protocol::PositionEncoding encoding;
  // Whether an instance's document cache took the build's loader itself.
  std::shared_ptr<bool> loader_taken = std::make_shared<bool>(false);
  // Whether the build made an instance already.
  std::shared_ptr<bool> instance_made = std::make_shared<bool>(false);
};

// The values the user set in the instance that `replacing` replaces, written into it: the
// instance of the same build that the area made before, which showed them. Equal ones are
// left alone, so that what the design computes goes on being computed.
void carry_values_over(const tarno_interpreter::ComponentInstance& shown,
                       const tarno_interpreter::ComponentInstance& replacing) {
  const preview_data::PreviewDataMap defaults = preview_data::query_preview_data_properties_and_callbacks(replacing);
  for (const auto& [key, data] : preview_data::query_preview_data_properties_and_callbacks(shown)) {
    if (!data.value || data.value->is_void()) continue;
    auto own = defaults.find(key);
    if (own == defaults.end() || !own->second.value || *own->second.value == *data.value) continue;
    (void)preview_data::set_preview_data(replacing, key.container, key.property_name, *data.value);
  }
}

// Runs while the UI evaluates properties, so it works on the captured cells only and
// never borrows the state.
void update_preview_area(const InstanceCallbackCaptures& captures, const tarno_interpreter::ComponentInstance& instance) {
  const tarno_interpreter::ComponentDefinition definition = instance.definition();
  // The loader as it was before the passes lowered the document: its documents are what
  // the editing operations read. Nothing else reads it, so the first instance's cache
  // takes it as it is, rather than a copy of every document, the widget library's among
  // them, on the way to the frame. A later instance of the build (its area made anew)
  // gets a copy of it as that cache left it, completed with the editor's texts as the
  // shown cache is.
  const auto& loader = definition.raw_type_loader();
  if (loader) {
    std::shared_ptr<compiler::TypeLoader> documents = loader;
    if (std::exchange(*captures.loader_taken, true)) documents = compiler::Snapshotter().snapshot_type_loader(*loader);
    if (documents) {
      editor::CacheConfiguration configuration;
      configuration.config = documents->config;
      if (captures.cache_reader) configuration.open_import_fallback = versioned_source(captures.cache_reader);
      configuration.position_encoding = captures.encoding;
      *captures.document_cache = std::make_shared<editor::DocumentCache>(editor::DocumentCache::from_type_loader(
          std::move(configuration), std::move(documents), captures.source_file_versions));
    }
  }
  // The area made anew within one build, as when the canvas comes back from the remote
  // view, makes a new instance of it: the first one of a build takes the values through
  // the reload instead.
  if (std::exchange(*captures.instance_made, true) && *captures.component_instance)
    carry_values_over(**captures.component_instance, instance);
  *captures.component_instance = instance;
}

// Keeps the shown instance and its definition until after the new build's first frame:
// its documents, a copy of the widget library among them, took about as long to free as
// the frame took to draw, and the instance of a design of thousands of elements took a
// twentieth of the keystroke's road to tear down where the area let it go, on the way to
// the frame. Nothing reads them once the new build is installed; the area no longer
// shows the instance, and what it still runs meanwhile (its timers) reaches no one who
// looks.
void retire_shown_definition(const PreviewState& state) {
  if (!*state.component_instance) return;
  Retirement& retired = retirement();
  retired.retired_definitions.push_back((*state.component_instance)->definition());
  retired.retired_instances.push_back(**state.component_instance);
  if (!retired.retire_timer) retired.retire_timer.emplace();
  if (retired.retire_timer->running()) return;
  // A reload delay: past the new design's frame, and within the pause the reload of a
  // keystroke waits for in any case.
  retired.retire_timer->start(i_tarno_core::timers::TimerMode::single_shot, kReloadDelay, [] {
    std::vector<tarno_interpreter::ComponentDefinition> freed = std::exchange(retirement().retired_definitions, {});
    std::vector<tarno_interpreter::ComponentInstance> torn_down = std::exchange(retirement().retired_instances, {});
    // Freed outside the borrow, the instances before the definitions they were made of.
    torn_down.clear();
    freed.clear();
  });
}

// Whether the keyboard focus is inside the shown design: a design rebuilt then gets the
// focus it gives itself, as it did when it was first shown.
bool focus_is_in(const std::optional<tarno_interpreter::ComponentInstance>& instance) {
  if (!instance) return false;
  auto adapter = instance->window_adapter();
  if (!adapter) return false;
  const i_tarno_core::item_tree::ItemTreeRc& tree = instance->item_tree();
  for (std::optional<i_tarno_core::item_tree::ItemRc> item = (*adapter)->window().inner().focus_item(); item;
       item = item->parent_item(i_tarno_core::item_tree::PopupBoundary::cross))
    if (i_tarno_core::item_tree::ItemTreeRc::ptr_eq(item->item_tree(), tree)) return true;
  return false;
}

}  // namespace

Retirement& retirement() {
  thread_local Retirement retired;
  return retired;
}

void wait_for_frame_before_retiring() {
  // Laying out a design of thousands of elements can take longer than the delay started
  // at the install, which would then tear down the old instance on the way to the frame.
  std::optional<i_tarno_core::timers::Timer>& timer = retirement().retire_timer;
  if (timer && timer->running()) timer->restart();
}

void set_preview_factory(std::optional<tarno_interpreter::ComponentDefinition> definition, CacheReader cache_reader,
                         SourceFileVersions source_file_versions, LoadBehavior behavior,
                         i_tarno_common::protocol::PositionEncoding encoding) {
  auto state = borrow_mut();
  std::shared_ptr<EditingUi> api = engine_ui();
  if (!api) i_tarno_common::internal_error("the editing UI is gone while a build is installed");
  if (!definition) return;
  retire_shown_definition(*state);

  api->set_preview_mode_brought_to_front(behavior == LoadBehavior::BringWindowToFront ||
                                         focus_is_in(*state->component_instance));
  // The selected element stays shown until the reselection after the install names it
  // anew: emptied meanwhile, the property panel would make its lines anew, and a field
  // being typed in would lose its text.
  auto captures = std::make_shared<const InstanceCallbackCaptures>(InstanceCallbackCaptures{
      state->document_cache, std::move(source_file_versions), state->component_instance, std::move(cache_reader),
      encoding});
  api->close_all_popups();
  install_log_forwarding();
  api->set_preview_area(i_tarno_core::ComponentFactory(
      [definition = std::move(*definition), captures](const i_tarno_core::FactoryContext& context) {
        tarno_interpreter::ComponentInstance instance =
            definition.create_embedded(context.parent_item_tree.downgrade(), context.parent_item_tree_index);
        update_preview_area(*captures, instance);
        return instance.item_tree();
      }));
  api->set_preview_mode_newly_loaded(behavior != LoadBehavior::Reload);
}

PreviewedComponentInfo previewed_component_info(const editor::DocumentCache& cache, const std::string& url,
                                                const std::optional<std::string>& component) {
  PreviewedComponentInfo info;
  const compiler::TypeLoader& loader = cache.type_loader();
  editor::builtin_components(*loader.type_register, info.catalogue);
  editor::all_exported_components(
      loader, [](const editor::ComponentInformation& entry) { return !entry.is_global && !entry.is_interface; },
      info.catalogue);
  for (const auto& [path, entry] : loader.documents) {
    if (path.kind() == SourcePath::Kind::Builtin) continue;
    if (!std::holds_alternative<compiler::Document>(entry.document)) continue;
    std::optional<compiler::Url> document_url = path.to_url();
    if (!document_url) continue;
    editor::file_local_components(loader, *document_url, info.catalogue);
  }
  if (component) {
    for (std::size_t index = 0; index < info.catalogue.size(); ++index) {
      const auto& entry = info.catalogue[index];
      if (entry.name != *component || !entry.defined_at) continue;
      if (entry.defined_at->first.text() != url) continue;
      info.previewed_index = index;
      break;
    }
  }
  return info;
}

void update_previewed_component(std::shared_ptr<editor::DocumentCache> cache, PreviewedComponentInfo info,
                                const std::string& url, const std::optional<std::string>& component) {
  std::optional<i_tarno_core::item_tree::ItemWeak> focused;
  ShownBuild shown{cache, url, component, std::nullopt};
  {
    auto state = borrow_mut();
    state->known_components = info.catalogue;
    *state->document_cache = cache;
    shown.instance = *state->component_instance;
    std::shared_ptr<EditingUi> api = engine_ui();
    if (!api) return;
    // The library's, the outline's and the simulation data's rows are made anew, with the
    // buttons and fields in them: one of those may have had the keyboard.
    if (std::shared_ptr<ui::Api> ui_api = editing_ui()) focused = keyboard_holder(*ui_api);
    api->set_known_components(info.catalogue, info.previewed_index);
    api->show_outline(*cache, url, component);
    state->outline_text.clear();
    if (const auto* document = cache->get_document(url); document != nullptr && document->node)
      if (const auto& file = document->node->source_file(); file && file->text()) state->outline_text = *file->text();
  }
  engine_steps().after_first_frame.run(shown);
  if (focused) give_keyboard_to_body_if_gone(std::move(*focused));
}

}  // namespace tarno_lsp::preview
