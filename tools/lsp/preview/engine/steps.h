// The moments where the load cycle and the dispatcher reach the layers above them (the
// design tools, the panels), each an ordered list of steps that the composition root
// fills (`connect_engine_parts`). The engine runs a moment's steps in the order they were
// added and knows nothing of what they do; a moment without steps is skipped, so the
// engine's own tests run the cycle without the parts above it. Per UI thread, like the
// preview state; no step is run while the engine holds a borrow of the state.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor-preview/document_cache.h"
#include "interpreter/api.h"
#include "lsp/preview/state/selection.h"

namespace tarno_lsp::preview {

template <class... Args>
class Steps {
 public:
  void add(std::function<void(Args...)> step) { steps_.push_back(std::move(step)); }
  void run(Args... args) const {
    for (const auto& step : steps_) step(args...);
  }
  std::size_t size() const { return steps_.size(); }

 private:
  std::vector<std::function<void(Args...)>> steps_;
};

// A build the editing UI shows, as the panels read it once its first frame is drawn.
struct ShownBuild {
  // The document cache completed with the editor's texts, which the state now holds.
  std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache;
  std::string url;
  std::optional<std::string> component;
  // The instance the preview area shows; none before the first build that made one.
  std::optional<tarno_interpreter::ComponentInstance> instance;
};

// A change of the selection that comes from outside the editing UI.
struct SelectionChange {
  // The element written at this position, found in the running instance; none clears
  // the selection.
  std::optional<ElementSelection> to;
  // What edits the selected element lets go of it first: a property field being typed
  // in commits what it holds to the element it was typed for, a colour picker closes.
  bool leave_element_editors = false;
};

struct EngineSteps {
  // A new design is in the preview area and its instance is built: what was made for the
  // texts it replaces goes (the design tools' verdicts), and the selection frames are
  // drawn on the new instance.
  Steps<> after_install;
  // The editing UI's view of an installed build, which its frame does not show, is
  // brought up to date once after that frame (the library, outline and catalogue are
  // the engine's own): the simulation data and the colour picker's palette. The palette
  // is collected on its first read, so a step may not evaluate it here.
  Steps<const ShownBuild&> after_first_frame;
  // The selection is to change: found again after a build by the position it had, or
  // moved by the editor's cursor. Nothing is told to the editor.
  Steps<const SelectionChange&> selection_changed;
  // The editor sent the text of `url`: an undo step whose edit it no longer holds goes.
  Steps<const std::string&, std::string_view> text_from_editor;
};

EngineSteps& engine_steps();

}  // namespace tarno_lsp::preview
