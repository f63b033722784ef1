// The focus events a window sends to an item's `focus_event` entry, and the item's answer.
//
// An item that answers ignored does not take the focus; the window then leaves it without
// focus (a focus-out is never refused: its answer is not looked at).
#pragma once

#include "core/items/enums.h"

namespace i_tarno_core::input {

enum class FocusEventKind { focus_in, focus_out };

struct FocusEvent {
  FocusEventKind kind = FocusEventKind::focus_in;
  items::FocusReason reason = items::FocusReason::programmatic;
  friend bool operator==(const FocusEvent&, const FocusEvent&) = default;
};

enum class FocusEventResponse { accepted, ignored };

}  // namespace i_tarno_core::input
