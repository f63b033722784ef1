// The preview process's one record of what its parts share about the previewed design,
// `PreviewState`, and the cell it lives in: a thread-local of the UI thread, borrowed
// exclusively (to write) or shared (to read) for short spans. A value only one part
// needs is that part's own (the load cycle's timers and values, the undo history, the
// remote discovery, ...). No part holds a borrow across a wait, and none calls an
// operation that may borrow the record again while it holds one. A conflicting borrow is
// a broken invariant and stops the program.
//
// UI thread only: the cells of the record are not locked. Other threads reach it only by
// posting closures through the event-loop proxy.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compiler/syntax/source_path.h"
#include "core/timers/timer.h"
#include "editor-preview/component_catalog.h"
#include "editor-preview/document_cache.h"
#include "interpreter/api.h"
#include "interpreter/build_cache.h"
#include "live-preview/protocol/lsp_to_preview.h"
#include "lsp/preview/state/editing_ui.h"
#include "lsp/preview/state/preview_data.h"
#include "lsp/preview/state/selection.h"
#include "lsp/preview/state/to_lsp.h"
#include "lsp/preview/ui/preview_ui.h"

namespace tarno_lsp::preview {


// What a request for a build asks of it. One byte, in this order.
enum class LoadBehavior : std::uint8_t {
  // Rebuild what is shown, keeping the component and the live values.
  Reload = 0,
  Load = 1,
  // Show the component without carrying values over from the previous instance.
  LoadWithoutLiveData = 2,
  // Show the component and raise the preview window.
  BringWindowToFront = 3,
};
std::string_view name(LoadBehavior behavior);

// How long a request waits for others before its build starts.
inline constexpr std::chrono::milliseconds kReloadDelay{50};

// The state of the load cycle. One byte, in this order.
enum class PreviewFutureState : std::uint8_t {
  Pending = 0,      // idle
  PreLoading = 1,   // the reload timer runs
  Loading = 2,      // a build runs
  NeedsReload = 3,  // a request arrived during the build
};
std::string_view name(PreviewFutureState state);

using PreviewUserSettings = ui::PreviewUserSettings;

// One editor text the server sent.
struct SourceCodeCacheEntry {
  std::optional<std::int32_t> version;
  std::string code;
};

// A weak handle that upgrades only on the thread that made it: copies may travel to
// other threads (discovery threads, log handlers) but reach the object only back home.
template <class T>
class ThreadBoundWeak {
 public:
  ThreadBoundWeak() = default;
  explicit ThreadBoundWeak(const std::shared_ptr<T>& object)
      : object_(object), thread_(std::this_thread::get_id()) {}
  // Null on another thread and once the object is gone.
  std::shared_ptr<T> upgrade() const {
    if (std::this_thread::get_id() != thread_) return nullptr;
    return object_.lock();
  }
  std::thread::id thread() const { return thread_; }

 private:
  std::weak_ptr<T> object_;
  std::thread::id thread_ = std::this_thread::get_id();
};

using PreviewComponent = i_tarno_live_preview::protocol::PreviewComponent;
using PreviewConfig = i_tarno_live_preview::protocol::PreviewConfig;
using Url = std::string;

// A cell shared with the preview factory: the factory's per-instance callback writes it
// while the UI evaluates properties, so it is reached without borrowing the record.
using InstanceCell = std::shared_ptr<std::optional<tarno_interpreter::ComponentInstance>>;
using DocumentCacheCell = std::shared_ptr<std::shared_ptr<i_tarno_editor_preview::DocumentCache>>;

struct PreviewState {
  std::vector<i_tarno_editor_preview::ComponentInformation> known_components;
  // The configuration last received; every build copies it.
  PreviewConfig config;
  // What the preview shows.
  std::optional<PreviewComponent> current_component;
  std::optional<ElementSelection> element_selection;
  // The previewed document's text the outline's rows were made from: a row chosen after
  // an edit, before the outline is made anew, names its element where it stood then.
  std::string outline_text;
  // Where an edit sent to the editor puts the selection: taken once the edited text comes
  // back; until then the selection stays where it is.
  std::optional<SelectionAfterEdit> selection_after_edit;
  std::optional<i_tarno_compiler::SourcePath> project_root;
  InstanceCell component_instance = std::make_shared<std::optional<tarno_interpreter::ComponentInstance>>();
  DocumentCacheCell document_cache = std::make_shared<std::shared_ptr<i_tarno_editor_preview::DocumentCache>>();
  // The editor texts by URL.
  std::unordered_map<Url, SourceCodeCacheEntry> source_code;
  // Every URL the last build read through the preview's file loader.
  std::unordered_set<Url> dependencies;
  // The problems the preview last sent for each URL: the editor's new version of a text that
  // changed nothing gets them again under its own number, as no build follows it.
  std::unordered_map<Url, std::vector<i_tarno_common::protocol::Diagnostic>> sent_diagnostics;
  // Parts take a copy under a short borrow and call it after releasing the borrow.
  std::shared_ptr<PreviewToLsp> to_lsp;
  bool notify_editor_about_selection_after_update = false;
  // An edit, undo or redo was sent and no build started after it has finished since.
  bool workspace_edit_in_flight = false;
  // How many edits, undos and redos were sent: a build that compiles meanwhile was
  // started from a text before them, and its end leaves them waiting.
  std::uint64_t workspace_edits_sent = 0;
  PreviewFutureState loading_state = PreviewFutureState::Pending;
};

// A borrow of the record; the cell is free again when it ends. Not copyable, not to be
// kept across a wait.
template <class T>
class Borrow {
 public:
  Borrow(T& value, int& count, int release) : value_(&value), count_(&count), release_(release) {}
  Borrow(Borrow&& other) noexcept
      : value_(other.value_), count_(std::exchange(other.count_, nullptr)), release_(other.release_) {}
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  Borrow& operator=(Borrow&&) = delete;
  ~Borrow() {
    if (count_ != nullptr) *count_ -= release_;
  }
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  T* value_;
  int* count_;
  int release_;
};

// The exclusive borrow; stops the program while any other borrow is held.
Borrow<PreviewState> borrow_mut();
// A shared borrow; any number at once, none while the exclusive one is held.
Borrow<const PreviewState> borrow();
// Whether a borrow of either kind is held on this thread.
bool is_borrowed();

// The document cache and the instance the preview shows, as new handles taken under a
// shared borrow; none before the first build that made them.
std::shared_ptr<i_tarno_editor_preview::DocumentCache> document_cache();
std::optional<tarno_interpreter::ComponentInstance> component_instance();

}  // namespace tarno_lsp::preview
