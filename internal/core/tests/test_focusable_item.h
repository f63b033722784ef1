// A native item for tests that takes the focus unless told to ignore it, and logs the
// focus events it hears as "in <name> <reason>" / "out <name> <reason>".
#pragma once

#include <string>
#include <vector>

#include "core/input/focus_event.h"
#include "core/items/item_vtable.h"
#include "core/window/window_adapter.h"

namespace i_tarno_core::testing {

// An item that takes the focus unless told to ignore it, and logs what it heard.
struct Focusable : items::NativeItem {
  std::string name;
  bool ignores = false;
  std::vector<std::string>* log = nullptr;
  static const items::ItemVTable& static_vtable() {
    static constexpr items::ItemVTable table = [] {
      items::ItemVTable t = items::standard::vtable(items::standard::Layout::rigid,
                                                    items::standard::Filter::children_only,
                                                    items::standard::Bounds::geometry);
      t.focus_event = [](item_tree::ItemRef self, const input::FocusEvent& event, const window::WindowAdapterRc&,
                         const item_tree::ItemRc&) {
        Focusable& me = self.as<Focusable>();
        const bool in = event.kind == input::FocusEventKind::focus_in;
        me.log->push_back((in ? "in " : "out ") + me.name + " " + std::to_string(static_cast<int>(event.reason)));
        return in && me.ignores ? input::FocusEventResponse::ignored : input::FocusEventResponse::accepted;
      };
      return t;
    }();
    return table;
  }
};

}  // namespace i_tarno_core::testing
