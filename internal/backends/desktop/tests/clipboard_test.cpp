// Both X selections against another X client of the test's own: what the backend puts on
// CLIPBOARD and PRIMARY is read by that client, and what the client owns is read back.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backends/desktop/tests/desktop_fixture.h"

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;

// Another X client, with a connection and a window of its own.
class SelectionClient {
 public:
  SelectionClient() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    property_ = XInternAtom(display_, "TARNO_TEST_SELECTION", False);
  }
  ~SelectionClient() {
    stop_ = true;
    if (owner_.joinable()) owner_.join();
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  // Asks the selection's owner for UTF-8 text, pumping the backend (its owner) meanwhile.
  std::optional<std::string> read(Backend& backend, Atom selection) {
    XConvertSelection(display_, selection, utf8_, property_, window_, CurrentTime);
    XFlush(display_);
    std::optional<std::string> text;
    pump_until(backend, [&] {
      XEvent event;
      while (XCheckTypedWindowEvent(display_, window_, SelectionNotify, &event)) {
        if (event.xselection.property == None) {
          text = std::string("(refused)");
          return true;
        }
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(display_, window_, property_, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                           &data);
        text = std::string(reinterpret_cast<char*>(data), count);
        XFree(data);
        return true;
      }
      return false;
    }, 3000ms);
    return text;
  }

  // Owns `selection` with `text` and answers requests on a thread with its own connection.
  void own(Atom selection, std::string text) {
    owner_ = std::thread([this, selection, text = std::move(text)] {
      Display* display = XOpenDisplay(nullptr);
      if (!display) return;
      const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
      const Atom utf8 = XInternAtom(display, "UTF8_STRING", False), targets = XInternAtom(display, "TARGETS", False);
      XSetSelectionOwner(display, selection, window, CurrentTime);
      XSync(display, False);
      owning_ = true;
      while (!stop_) {
        while (XPending(display)) {
          XEvent event;
          XNextEvent(display, &event);
          if (event.type != SelectionRequest) continue;
          const XSelectionRequestEvent& request = event.xselectionrequest;
          XSelectionEvent reply{};
          reply.type = SelectionNotify;
          reply.requestor = request.requestor;
          reply.selection = request.selection;
          reply.target = request.target;
          reply.time = request.time;
          reply.property = request.property;
          if (request.target == targets) {
            const Atom offered[] = {utf8, XA_STRING};
            XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
          } else if (request.target == utf8 || request.target == XA_STRING) {
            XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
          } else {
            reply.property = None;
          }
          XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
          XFlush(display);
        }
        std::this_thread::sleep_for(1ms);
      }
      XCloseDisplay(display);
    });
    while (!owning_) std::this_thread::sleep_for(1ms);
  }

 private:
  Display* display_;
  Window window_ = 0;
  Atom utf8_ = 0, targets_ = 0, property_ = 0;
  std::thread owner_;
  std::atomic<bool> stop_{false}, owning_{false};
};

using DesktopClipboard = OnXServer;

TEST_F(DesktopClipboard, AnotherClientReadsWhatTheBackendPutOnEitherSelection) {
  with_desktop([](Backend& backend) {
    SelectionClient client;
    ASSERT_TRUE(client.ok());
    backend.set_clipboard_text("copied text", core::context::ClipboardKind::DefaultClipboard);
    backend.set_clipboard_text("selected text", core::context::ClipboardKind::SelectionClipboard);
    EXPECT_EQ(client.read(backend, client.atom("CLIPBOARD")), "copied text");
    EXPECT_EQ(client.read(backend, XA_PRIMARY), "selected text");
  });
}

TEST_F(DesktopClipboard, TheBackendReadsWhatAnotherClientOwns) {
  with_desktop([](Backend& backend) {
    {
      SelectionClient client;
      ASSERT_TRUE(client.ok());
      client.own(XA_PRIMARY, "from another client");
      EXPECT_EQ(backend.clipboard_text(core::context::ClipboardKind::SelectionClipboard), "from another client");
    }
    SelectionClient client;
    client.own(client.atom("CLIPBOARD"), "clipboard of another client");
    EXPECT_EQ(backend.clipboard_text(core::context::ClipboardKind::DefaultClipboard), "clipboard of another client");
  });
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
