/*
 * Holds the preview record in a lazily made thread-local cell and guards it with a run-time borrow
 * count. borrow_mut() and borrow() check the count, change it and return a handle that undoes the
 * change when destroyed. The two accessors at the end copy a handle out under a brief shared
 * borrow, so calling them during an exclusive borrow stops the program.
 */
#include "lsp/preview/state/preview_state.h"

#include "common/internal_error.h"

namespace tarno_lsp::preview {

std::string_view name(LoadBehavior behavior) {
  switch (behavior) {
    case LoadBehavior::Reload:
      return "Reload";
    case LoadBehavior::Load:
      return "Load";
    case LoadBehavior::LoadWithoutLiveData:
      return "LoadWithoutLiveData";
    case LoadBehavior::BringWindowToFront:
      return "BringWindowToFront";
  }
  return "?";
}

std::string_view name(PreviewFutureState state) {
  switch (state) {
    case PreviewFutureState::Pending:
      return "Pending";
    case PreviewFutureState::PreLoading:
      return "PreLoading";
    case PreviewFutureState::Loading:
      return "Loading";
    case PreviewFutureState::NeedsReload:
      return "NeedsReload";
  }
  return "?";
}

namespace {

// -1 while borrowed exclusively, else the number of shared borrows.
struct Cell {
  PreviewState state;
  int borrows = 0;
};

// The record is made on first access; the flag tells a late access (from the destructor
// of another thread-local) from a first one.
struct CellHolder {
  std::unique_ptr<Cell> cell;
  bool destroyed = false;
  ~CellHolder() {
    // Set before the reset: reset() clears the pointer before deleting, so a call to cell() from
    // the record's destructor would otherwise make a new record.
    destroyed = true;
    cell.reset();
  }
};

thread_local CellHolder holder;

Cell& cell() {
  if (holder.destroyed) i_tarno_common::internal_error("the preview state was used after its thread ended");
  if (!holder.cell) holder.cell = std::make_unique<Cell>();
  return *holder.cell;
}

}  // namespace

Borrow<PreviewState> borrow_mut() {
  Cell& c = cell();
  if (c.borrows != 0) i_tarno_common::internal_error("the preview state is already borrowed");
  c.borrows = -1;
  // The handle subtracts its release value: -1 - (-1) returns to 0 here, and a shared borrow takes
  // 2 back to 1.
  return Borrow<PreviewState>(c.state, c.borrows, -1);
}

Borrow<const PreviewState> borrow() {
  Cell& c = cell();
  if (c.borrows < 0) i_tarno_common::internal_error("the preview state is already borrowed mutably");
  ++c.borrows;
  return Borrow<const PreviewState>(c.state, c.borrows, 1);
}

bool is_borrowed() { return cell().borrows != 0; }

// The temporary borrow lasts until the returned handle has been copied, then ends with the
// statement.
std::shared_ptr<i_tarno_editor_preview::DocumentCache> document_cache() { return *borrow()->document_cache; }

std::optional<tarno_interpreter::ComponentInstance> component_instance() { return *borrow()->component_instance; }

}  // namespace tarno_lsp::preview
