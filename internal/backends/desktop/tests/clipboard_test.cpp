// Both X selections against another X client of the test's own: what the backend puts on
// CLIPBOARD and PRIMARY is read by that client, and what the client owns is read back.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backends/desktop/tests/desktop_fixture.h"
#include "core/items/text/text_input.h"

#include <X11/keysym.h>

namespace i_tarno_backend_desktop::testing {
namespace {

using namespace std::chrono_literals;

// Another X client, with a connection and a window of its own.
class SelectionClient {
 public:
  SelectionClient() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    // The window is never mapped. It exists so that the client has something to name as requestor
    // and a place where an owner can write the property.
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    property_ = XInternAtom(display_, "TARNO_TEST_SELECTION", False);
  }
  ~SelectionClient() {
    // The flag must be set before the join, because the owner thread loops until it sees it. The
    // join also has to happen before the members that thread uses are destroyed.
    stop_ = true;
    if (owner_.joinable()) owner_.join();
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  // Asks the selection's owner for UTF-8 text, pumping the backend (its owner) meanwhile.
  std::optional<std::string> read(Backend& backend, Atom selection) {
    // The owner is asked to store the converted text in property_ on window_, then announce it
    // with SelectionNotify. The flush sends the request out before the backend is pumped to answer
    // it.
    XConvertSelection(display_, selection, utf8_, property_, window_, CurrentTime);
    XFlush(display_);
    std::optional<std::string> text;
    // The result of the wait is ignored: on timeout `text` stays empty as an optional, which
    // compares unequal to any expected string, so the caller's EXPECT_EQ fails.
    pump_until(backend, [&] {
      XEvent event;
      while (XCheckTypedWindowEvent(display_, window_, SelectionNotify, &event)) {
        // A property of None is how an owner declines a conversion. The marker text tells that
        // apart from a timeout in the failure message.
        if (event.xselection.property == None) {
          text = std::string("(refused)");
          return true;
        }
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // The length is counted in 32-bit units, so 1 << 20 allows 4 MiB. True deletes the
        // property once it has been read to the end, so a later read cannot pick up this text
        // again.
        XGetWindowProperty(display_, window_, property_, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                           &data);
        // `count` is in items of `format` bits, which for 8-bit text means bytes. The copy is made
        // before XFree releases Xlib's buffer.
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
    // Call this at most once per client: assigning over a thread that is still joinable terminates
    // the program. The text is moved into the lambda, so it lives as long as the thread that
    // serves it.
    owner_ = std::thread([this, selection, text = std::move(text)] {
      Display* display = XOpenDisplay(nullptr);
      if (!display) return;
      const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
      const Atom utf8 = XInternAtom(display, "UTF8_STRING", False), targets = XInternAtom(display, "TARGETS", False);
      XSetSelectionOwner(display, selection, window, CurrentTime);
      // The server must have processed the ownership before owning_ lets own() return. Otherwise a
      // request from another connection could get there first and find no owner.
      XSync(display, False);
      owning_ = true;
      while (!stop_) {
        // XPending is checked first because XNextEvent blocks on an empty queue, and a blocked
        // thread would not notice stop_.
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
            // For format 32 Xlib expects an array of longs, whatever their size in memory. Atom is
            // an unsigned long, so the array can be passed as it is, with a count of 2 items.
            const Atom offered[] = {utf8, XA_STRING};
            XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
          } else if (request.target == utf8 || request.target == XA_STRING) {
            XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
          } else {
            // Any other target is declined, in the same form that read() recognises.
            reply.property = None;
          }
          // The notification goes out after the property is written, since the requestor may read
          // the property as soon as it arrives.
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
  // Shared between the test thread and the owner thread, hence atomic.
  std::atomic<bool> stop_{false}, owning_{false};
};

using DesktopClipboard = OnXServer;

TEST_F(DesktopClipboard, AnotherClientReadsWhatTheBackendPutOnEitherSelection) {
  with_desktop([](Backend& backend) {
    SelectionClient client;
    ASSERT_TRUE(client.ok());
    // Both selections are filled with different texts before either is read, so a mix-up or an
    // overwrite between them would show.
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
      // This call occupies the test thread until it returns, so the request has to be answered
      // from the client's own thread.
      EXPECT_EQ(backend.clipboard_text(core::context::ClipboardKind::SelectionClipboard), "from another client");
    }
    // A second client is needed for a second own(). The first one's thread has been joined and its
    // connections closed at the end of the block above.
    SelectionClient client;
    client.own(client.atom("CLIPBOARD"), "clipboard of another client");
    EXPECT_EQ(backend.clipboard_text(core::context::ClipboardKind::DefaultClipboard), "clipboard of another client");
  });
}


// Text copied elsewhere with its line ends, Windows' CR LF pairs among them, pasted with
// Ctrl+V into a single-line input: each line end becomes one space and the field shows
// one line.
TEST_F(DesktopClipboard, AMultiLineTextPastedIntoASingleLineInputIsOneLine) {
  struct Case {
    const char* owned;
    const char* field;
  };
  // In the last case two CR LF pairs give two spaces: a pair counts once, but neighbouring line
  // ends are not merged. When adding cases, note that a \x escape swallows every hex digit after
  // it, so the letter that follows must not be a to f.
  const Case cases[] = {
      {"one\r\ntwo\r\nthree", "one two three"},
      {"old\rmac\nunix", "old mac unix"},
      {"line\xE2\x80\xA8separator\xE2\x80\xA9paragraph\xC2\x85next\vtab\fform", "line separator paragraph next tab form"},
      {"blank\r\n\r\nline", "blank  line"},
  };
  for (const Case& c : cases) {
    // A failed ASSERT inside returns from this lambda, not from the test body.
    with_desktop([&](Backend& backend) {
      std::uint32_t index = 0;
      ShownWindow shown(backend, 160, 40, [&index](core::testing::ItemsTree& t) {
        index = t.add<core::items::TextInput>(0, {0, 0, 160, 40});
        core::items::TextInput& input = t.item<core::items::TextInput>(index);
        input.enabled.set(true);
        input.single_line.set(true);
        input.font_size.set(core::LogicalLength{14});
      });
      ASSERT_TRUE(pump_until(backend, [&] { return shown.on_screen(); }));
      core::items::TextInput& input = core::testing::ItemsTree::of(shown.tree).item<core::items::TextInput>(index);
      // Two kinds of focus are needed: this one picks the item inside the window, while x.focus()
      // below directs the X server's key events to the window itself.
      shown.adapter->window().inner().set_focus_item(core::item_tree::ItemRc(shown.tree, index), true,
                                                     core::items::FocusReason::programmatic);
      XServer& x = *XServer::get();
      x.move_pointer(shown.x_window(), 5, 5);
      x.focus(shown.x_window());
      // The predicate is never true, so this simply pumps for 50 ms and lets the pointer and focus
      // events be handled before any key is sent.
      pump_until(backend, [] { return false; }, 50ms);
      SelectionClient client;
      ASSERT_TRUE(client.ok());
      client.own(client.atom("CLIPBOARD"), c.owned);
      // Control goes down before V and up after it, so that V is pressed and released with the
      // modifier held.
      x.key(XK_Control_L, true);
      x.key(XK_v, true);
      x.key(XK_v, false);
      x.key(XK_Control_L, false);
      // The field starts empty, so the first non-empty text marks the paste. The owned text is
      // printed on failure to show which case it was.
      ASSERT_TRUE(pump_until(backend, [&] { return !input.text.get().as_str().empty(); }, 3000ms)) << c.owned;
      EXPECT_EQ(std::string(input.text.get().as_str()), c.field);
    });
  }
}

}  // namespace
}  // namespace i_tarno_backend_desktop::testing
