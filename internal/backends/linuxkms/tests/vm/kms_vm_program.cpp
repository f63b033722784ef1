// Runs inside the test's virtual machine: the KMS backend full screen with a known picture
// (a background and one rectangle), reporting on standard output, which is the serial
// console, when the first frame is on screen and every pointer and key event that reaches
// the window's items. Ends when the loop ends (Ctrl+Alt+Backspace) and says so.
//
// Usage: kms_vm_program [renderer]
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "backends/linuxkms/backend_builder.h"
#include "core/items/input_items/input_items.h"
#include "core/items/simple_items.h"
#include "core/items/window_item.h"
#include "core/testing/test_items_tree.h"

namespace {

namespace core = i_tarno_core;

// Flushes after each line, since whoever follows the output waits for single lines and a buffered
// one would arrive late.
void report(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Keeps a key's text on one line of the report: a backspace (0x08) is written as \x08 and a
// newline as \x0a, while "a" stays as it is.
std::string escaped(std::string_view text) {
  std::string out;
  // Unsigned, so that bytes of 0x80 and above in UTF-8 text are not negative and taken for control
  // characters.
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
    else out += char(c);
  }
  return out;
}

// Returns 0 only when the event loop ended without an error. Each failure prints a "fail" line
// naming its step and returns 1.
int run(std::optional<std::string> renderer) {
  i_tarno_backend_linuxkms::BackendBuilder builder;
  builder.with_renderer_name(std::move(renderer));
  auto backend = std::move(builder).build();
  if (!backend) {
    report("fail build: " + backend.error().to_string());
    return 1;
  }
  // Taken before the pointer is moved into set_platform. The move hands over ownership but leaves
  // the backend at its address, so the reference can still be used to run the loop.
  i_tarno_backend_linuxkms::poll_backend::Backend& kms = **backend;
  if (!core::context::set_platform(std::move(*backend))) {
    report("fail platform");
    return 1;
  }
  auto adapter = kms.create_window_adapter();
  if (!adapter) {
    report("fail window: " + adapter.error().to_string());
    return 1;
  }
  const core::item_rendering::PhysicalSize size = (*adapter)->size();
  // Physical pixels are used as logical lengths, so the picture fills the screen exactly at a
  // scale factor of 1.
  const float width = float(size.width), height = float(size.height);

  core::item_tree::ItemTreeRc tree = core::testing::ItemsTree::make();
  core::testing::ItemsTree& t = core::testing::ItemsTree::of(tree);
  const std::uint32_t root = t.add<core::items::WindowItem>(0, {0, 0, width, height});
  auto& window_item = t.item<core::items::WindowItem>(root);
  window_item.background.set(core::graphics::Color{20, 40, 60, 255});
  window_item.width.set(core::LogicalLength{width});
  window_item.height.set(core::LogicalLength{height});
  // Covers x 100 to 299 and y 60 to 179. wrong_pixels() in vm_test.cpp repeats these bounds and
  // both colours, so they have to change together.
  const std::uint32_t square = t.add<core::items::Rectangle>(root, {100, 60, 200, 120});
  t.item<core::items::Rectangle>(square).background.set(core::graphics::Color{200, 30, 90, 255});
  // Covers the whole window, so the reported positions are window coordinates.
  const std::uint32_t area = t.add<core::items::TouchArea>(root, {0, 0, width, height});
  const std::uint32_t scope = t.add<core::items::FocusScope>(root, {0, 0, width, height});
  auto& touch = t.item<core::items::TouchArea>(area);
  touch.enabled.set(true);
  touch.pointer_event.set_handler([&touch](core::input::PointerEvent event) {
    if (event.kind == core::items::PointerEventKind::move) {
      report(fmt::format("pointer move at {} {}", touch.mouse_x.get().value, touch.mouse_y.get().value));
    } else if (event.kind == core::items::PointerEventKind::down || event.kind == core::items::PointerEventKind::up) {
      // The button is printed as a number, as in "pointer down 1 at 350 260", a form the test
      // reads back with sscanf.
      report(fmt::format("pointer {} {} at {} {}", event.kind == core::items::PointerEventKind::down ? "down" : "up",
                         int(event.button), touch.mouse_x.get().value, touch.mouse_y.get().value));
    }
  });
  // Worded "pointer moved" so that a search for "pointer move at" does not match it.
  touch.moved.set_handler([&touch] { report(fmt::format("pointer moved {} {}", touch.mouse_x.get().value, touch.mouse_y.get().value)); });
  auto& focus = t.item<core::items::FocusScope>(scope);
  focus.enabled.set(true);
  focus.key_pressed.set_handler([](core::input::KeyEvent event) {
    report("key down " + escaped(event.text.as_str()));
    return core::items::EventResult::accept;
  });
  focus.key_released.set_handler([](core::input::KeyEvent event) {
    report("key up " + escaped(event.text.as_str()));
    return core::items::EventResult::accept;
  });
  t.set_window_adapter(*adapter);
  t.init_items(tree);
  (*adapter)->window().inner().set_component(tree);
  if (auto shown = (*adapter)->window().show(); !shown) {
    report("fail show: " + shown.error().to_string());
    return 1;
  }
  (*adapter)->window().inner().set_focus_item(core::item_tree::ItemRc(tree, scope), true, core::items::FocusReason::programmatic);

  // Closures run before the iteration renders: the second one runs after the first frame.
  (void)core::context::invoke_from_event_loop([] {
    (void)core::context::invoke_from_event_loop([] { report("ok frame"); });
  });
  // Printed before the loop starts, and so ahead of "ok frame".
  report(fmt::format("ok window {}x{}", size.width, size.height));
  // Blocks until the loop ends; the handlers above report from within it.
  auto ran = kms.run_event_loop();
  t.set_window_adapter(nullptr);
  if (!ran) {
    report("fail loop: " + ran.error().to_string());
    return 1;
  }
  report("ok quit");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The init script passes the renderer's name unquoted, so an empty name gives no argument at all
  // and the backend chooses for itself.
  return run(argc > 1 ? std::optional<std::string>(argv[1]) : std::nullopt);
}
