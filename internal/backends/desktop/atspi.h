// The accessibility trees of the backend's windows on the AT-SPI bus. The bus side runs on
// a thread of its own: it follows whether assistive technology is enabled (the session
// bus's accessibility status), asks each window for its first tree through the event loop
// when it is, publishes every node as an accessible object and sends the actions asked for
// back into the loop. The UI thread only delivers trees into a window's platform state,
// under its lock; the bus thread answers queries from that state under the same lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "backends/desktop/accessibility.h"

namespace i_tarno_backend_desktop {

class AtspiBridge;

// What one window has published: not active, waiting for its first tree, or active.
class PlatformAccessibility {
 public:
  enum class State : std::uint8_t { inactive, waiting, active };

  PlatformAccessibility(std::uint32_t window_id, std::weak_ptr<AtspiBridge> bridge)
      : window_id_(window_id), bridge_(std::move(bridge)) {}

  std::uint32_t window_id() const { return window_id_; }
  std::mutex& mutex() { return mutex_; }

  // With the lock held.
  State state() const { return state_; }
  void set_state(State state) { state_ = state; }
  // The first tree after activation replaces everything; later updates replace the nodes
  // they list.
  void apply(TreeUpdate&& update);
  // Tells the bus thread that the state changed; without the lock.
  void changed();

  // The window's scale factor, with each delivery; with the lock held.
  void set_scale_factor(float scale) { scale_factor_ = scale; }
  float scale_factor() const { return scale_factor_; }
  // The window's place on the screen and its keyboard focus, followed from native events.
  void set_window_position(std::int32_t x, std::int32_t y);
  void set_window_focused(bool focused);

  // Read by the bus thread, with the lock held.
  const AccessNode* node(NodeId id) const;
  std::optional<NodeId> parent(NodeId id) const;
  NodeId root() const { return root_; }
  NodeId focus() const { return focus_; }
  bool window_focused() const { return window_focused_; }
  std::pair<std::int32_t, std::int32_t> window_position() const { return {window_x_, window_y_}; }
  const std::string& toolkit_version() const { return toolkit_version_; }
  const std::unordered_map<NodeId, AccessNode>& nodes() const { return nodes_; }
  // What changed since the bus thread last looked: every node (after a whole tree), or
  // those listed; and whether the focus moved.
  struct Changes {
    bool whole = false;
    std::vector<NodeId> nodes;
    bool focus = false;
  };
  Changes take_changes() { return std::exchange(changes_, {}); }
  void clear();

 private:
  std::mutex mutex_;
  const std::uint32_t window_id_;
  std::weak_ptr<AtspiBridge> bridge_;
  State state_ = State::inactive;
  std::unordered_map<NodeId, AccessNode> nodes_;
  std::unordered_map<NodeId, NodeId> parents_;
  NodeId root_ = 0, focus_ = 0;
  std::string toolkit_version_;
  std::int32_t window_x_ = 0, window_y_ = 0;
  float scale_factor_ = 1;
  bool window_focused_ = false;
  Changes changes_;
};

// Posts a window's request into the event loop; false once the loop is gone.
using AccessibilityRequestSink = std::function<bool(std::uint32_t window, AccessibilityRequest request)>;

class AtspiBridge : public std::enable_shared_from_this<AtspiBridge> {
 public:
  static std::shared_ptr<AtspiBridge> start(AccessibilityRequestSink sink);
  ~AtspiBridge();
  AtspiBridge(const AtspiBridge&) = delete;
  AtspiBridge& operator=(const AtspiBridge&) = delete;

  // The platform state of a new native window; registered until `remove_window`.
  std::shared_ptr<PlatformAccessibility> add_window(std::uint32_t window_id);
  void remove_window(const std::shared_ptr<PlatformAccessibility>& window);
  void wake();
  // Whether the bridge is on the accessibility bus (for the tests).
  bool on_bus() const { return on_bus_.load(); }
  void stop();

 private:
  explicit AtspiBridge(AccessibilityRequestSink sink) : sink_(std::move(sink)) {}
  void run();
  struct Bus;

  AccessibilityRequestSink sink_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<PlatformAccessibility>> windows_;
  std::vector<std::shared_ptr<PlatformAccessibility>> removed_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> on_bus_{false};
  int wake_fd_ = -1;
  std::thread thread_;
};

// How one text became another, counted in code points: `removed` at `start` gave way to
// `inserted`.
struct TextEdit {
  std::int32_t start = 0;
  std::string removed, inserted;
  bool operator==(const TextEdit&) const = default;
};
// The smallest edit that turns `before` into `after`; none when they are equal. Where the
// texts allow it in several places (a letter typed next to the same letter), it is the one
// that ends at `caret`, the caret after the edit, when one does; else the latest.
std::optional<TextEdit> text_edit(std::string_view before, std::string_view after, std::int32_t caret);

// The AT-SPI role and state words of a node, as the bus reports them.
std::uint32_t atspi_role(NodeRole role);
std::vector<std::uint32_t> atspi_states(const AccessNode& node, bool focused, bool window_focused);

}  // namespace i_tarno_backend_desktop
