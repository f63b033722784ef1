// WindowEvent: what a backend reports about one of its windows, handed to the window's
// dispatch. Positions and sizes are logical pixels.
#pragma once

#include <cstdint>
#include <variant>

#include "core/input/internal_event.h"
#include "core/item_rendering/renderer_sealed.h"
#include "core/items/enums.h"
#include "core/logical_geometry.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::window {

struct WindowEvent {
  struct PointerPressed {
    LogicalPosition position;
    items::PointerEventButton button = items::PointerEventButton::left;
  };
  struct PointerReleased {
    LogicalPosition position;
    items::PointerEventButton button = items::PointerEventButton::left;
  };
  struct PointerMoved {
    LogicalPosition position;
  };
  struct PointerScrolled {
    LogicalPosition position;
    float delta_x = 0, delta_y = 0;
  };
  struct PointerExited {};
  struct KeyPressed {
    string::SharedString text;
  };
  struct KeyRepeated {
    string::SharedString text;
  };
  struct KeyReleased {
    string::SharedString text;
  };
  struct ScaleFactorChanged {
    float scale_factor = 1;
  };
  struct Resized {
    LogicalSize size;
  };
  struct CloseRequested {};
  struct WindowActiveChanged {
    bool active = false;
  };
  struct Internal {
    input::InternalEventBox event;
  };

  std::variant<PointerPressed, PointerReleased, PointerMoved, PointerScrolled, PointerExited, KeyPressed, KeyRepeated,
               KeyReleased, ScaleFactorChanged, Resized, CloseRequested, WindowActiveChanged, Internal>
      kind;
};

// A logical length times the scale factor as a physical length: rounded toward zero,
// negative values and NaN give 0, values beyond the range the largest length.
std::uint32_t to_physical_length(float logical, float scale_factor);
item_rendering::PhysicalSize to_physical_size(LogicalSize size, float scale_factor);

}  // namespace i_tarno_core::window
