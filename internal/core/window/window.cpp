/*
 * Ties an item tree to its window adapter: it shows and hides the window, copies geometry from the
 * adapter into the root WindowItem, hands the root's properties to the adapter, and moves the
 * keyboard focus. The adapter and the tree are held weakly, except that a shown window holds its
 * tree strongly. Property trackers drive the updates: what the adapter reads during
 * update_window_properties schedules another update when it changes. A focus change runs through
 * set_focus_item, which takes the focus from the old item, offers it to candidates and then
 * informs the adapter.
 */
#include "core/window/window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include "common/internal_error.h"
#include "core/debug_log.h"
#include "core/item_rendering/item_renderer.h"
#include "core/items/clip.h"
#include "core/items/window_item.h"
#include "core/timers/timer.h"
#include "core/window/dirty_region.h"
#include "core/items/item_vtable.h"

namespace i_tarno_core::window {

namespace {

using input::FocusEvent;
using input::FocusEventKind;
using input::FocusEventResponse;
using item_tree::ItemRc;
using item_tree::ItemWeak;

FocusEventResponse send_focus_event(const ItemRc& item, const FocusEvent& event, const WindowAdapterRc& adapter) {
  item_tree::ItemRef ref = item.borrow();
  // An item without a vtable counts as ignoring the event, so a focus search goes on to the next
  // candidate.
  if (ref.vtable == nullptr) return FocusEventResponse::ignored;
  return ref.vtable->focus_event(ref, event, adapter, item);
}

// What the focus visibility tracker watches: the focus item's enclosing visibility clips,
// gathered once when the item took the focus.
struct FocusVisibility {
  ItemWeak item;
  WindowAdapterWeak adapter;
  std::vector<ItemWeak> clips;
};

std::vector<ItemWeak> enclosing_visibility_clips(const ItemRc& item) {
  std::vector<ItemWeak> clips;
  // The walk begins with the item itself and is told to stop at a popup boundary.
  for (std::optional<ItemRc> current = item; current;
       current = current->parent_item(item_tree::PopupBoundary::stop)) {
    items::Clip* clip = current->downcast<items::Clip>().get();
    // Untracked: the set of clips is fixed for this focus item, only their `clip` is
    // watched, and an enclosing binding must not learn about the walk.
    if (clip != nullptr && clip->is_visibility_clip.get_untracked()) clips.push_back(current->downgrade());
  }
  return clips;
}

// True while every clip is still there and does not hide its children. A clip that is
// gone cannot be shown to be open, so the item counts as hidden.
bool focus_item_visible(const FocusVisibility& watched) {
  for (const ItemWeak& weak : watched.clips) {
    std::optional<ItemRc> item = weak.upgrade();
    items::Clip* clip = item ? item->downcast<items::Clip>().get() : nullptr;
    // This read is tracked, unlike the one that gathered the clips, so a change of `clip` makes
    // the tracker evaluate the visibility again.
    if (clip == nullptr || clip->clip.get()) return false;
  }
  return true;
}

void lose_focus_when_hidden(const FocusVisibility& watched, const bool& visible) {
  if (visible) return;
  WindowAdapterRc adapter = watched.adapter.lock();
  std::optional<ItemRc> item = watched.item.upgrade();
  if (!adapter || !item) return;
  // With false, set_focus_item returns early if another item has taken the focus meanwhile, so
  // that item keeps it.
  adapter->window().inner().set_focus_item(*item, false, items::FocusReason::programmatic);
}

// What the focus position tracker watches.
struct FocusPosition {
  ItemWeak item;
  WindowAdapterWeak adapter;
  WindowInner::FocusItemPositionHandler handler;
};

// Gives nothing once the item is gone; report_focus_item_moved upgrades the item again and then
// skips the handler.
std::optional<LogicalPosition> focus_item_position(const FocusPosition& watched) {
  std::optional<ItemRc> item = watched.item.upgrade();
  if (!item) return std::nullopt;
  return item->map_to_native_window({});
}

void report_focus_item_moved(const FocusPosition& watched, const std::optional<LogicalPosition>&) {
  std::optional<ItemRc> item = watched.item.upgrade();
  WindowAdapterRc adapter = watched.adapter.lock();
  if (item && adapter) watched.handler(*item, adapter);
}

// Runs update_window_properties of the adapter's window at the next timer pass, if the
// adapter still lives then.
void schedule_window_properties_update(const WindowAdapterWeak& adapter) {
  timers::Timer::single_shot(std::chrono::nanoseconds(0), [adapter] {
    if (WindowAdapterRc alive = adapter.lock()) alive->window().inner().update_window_properties();
  });
}

// Physical to logical size: 1600 by 1200 at a scale factor of 2 gives 800 by 600.
LogicalSize divided(item_rendering::PhysicalSize size, float scale_factor) {
  return {static_cast<float>(size.width) / scale_factor, static_cast<float>(size.height) / scale_factor};
}

}  // namespace

void WindowRedrawTracker::notify() {
  if (WindowAdapterRc alive = adapter.lock()) alive->request_redraw();
}

// Waits for the next timer pass, whereas the redraw tracker above asks its adapter at once.
void WindowPropertiesTracker::notify() { schedule_window_properties_update(adapter); }

// WindowProperties

namespace {
// Falls back to a default-constructed value when the tree is gone or its root is not a WindowItem,
// so the getters below need no check of their own.
template <class T, class Read>
T read_window_item(WindowInner& inner, Read read) {
  items::WindowItem* item = inner.window_item();
  return item == nullptr ? T{} : read(*item);
}
}  // namespace

// These getters use tracked reads. When the adapter calls them inside update_window_properties,
// the property becomes a dependency and its next change schedules a new update.
string::SharedString WindowProperties::title() const {
  return read_window_item<string::SharedString>(inner_, [](items::WindowItem& w) { return w.title.get(); });
}
graphics::Brush WindowProperties::background() const {
  return read_window_item<graphics::Brush>(inner_, [](items::WindowItem& w) { return w.background.get(); });
}
bool WindowProperties::full_screen() const {
  return read_window_item<bool>(inner_, [](items::WindowItem& w) { return w.full_screen.get(); });
}
bool WindowProperties::minimized() const {
  return read_window_item<bool>(inner_, [](items::WindowItem& w) { return w.minimized.get(); });
}
bool WindowProperties::maximized() const {
  return read_window_item<bool>(inner_, [](items::WindowItem& w) { return w.maximized.get(); });
}
float WindowProperties::scale_factor() const { return inner_.scale_factor(); }

namespace {

// Comparisons in which a NaN operand gives way to the other.
float larger(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }
float smaller(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }

}  // namespace

// Contradictory limits are resolved so that the reported minimum does not exceed the maximum. With
// a minimum of 300 and a maximum of 200 on one axis, the reported maximum is 300 and the minimum
// 200; a preferred length of 250 is first cut to 200, then raised to 300.
WindowLayoutConstraints WindowProperties::layout_constraints() const {
  const item_tree::ItemTreeRc tree = inner_.try_component();
  if (!tree) return {};
  const layout::LayoutInfo h = tree.vtable()->layout_info(tree.borrow(), items::Orientation::horizontal);
  const layout::LayoutInfo v = tree.vtable()->layout_info(tree.borrow(), items::Orientation::vertical);
  WindowLayoutConstraints result;
  // Beyond what a window system takes; past 2^31 an axis counts as unbounded.
  constexpr float largest_side = 16777215.0f;
  constexpr float unbounded = 2147483648.0f;
  const LogicalSize max{larger(h.max, h.min), larger(v.max, v.min)};
  // One bounded axis is enough to report a maximum, and the other is then cut to largest_side: 400
  // by unbounded becomes 400 by 16777215. With both axes unbounded, or either not positive, no
  // maximum is reported.
  if (max.width > 0 && max.height > 0 && (max.width < unbounded || max.height < unbounded))
    result.max = LogicalSize{std::min(max.width, largest_side), std::min(max.height, largest_side)};
  const LogicalSize min{smaller(h.min, h.max), smaller(v.min, v.max)};
  if (min.width > 0 || min.height > 0) result.min = min;
  result.preferred = {larger(smaller(h.preferred, h.max), h.min), larger(smaller(v.preferred, v.max), v.min)};
  return result;
}

// WindowInner

WindowInner::WindowInner(WindowAdapterWeak adapter)
    : adapter_(std::move(adapter)), properties_(std::make_unique<Properties>(adapter_)) {
  // Gives the item tree code its way from an adapter to the window's inner part. Each constructor
  // registers the same captureless function, so repeating it changes nothing.
  item_tree::set_window_lookup([](WindowAdapter& owner) -> item_tree::ItemWindow& { return owner.window().inner(); });
}

WindowInner::~WindowInner() = default;

bool WindowInner::renderer_supports_transformations() {
  // Without a window there is no renderer to ask, and transforms count.
  WindowAdapterRc adapter = adapter_.lock();
  return !adapter || adapter->renderer().supports_transformations();
}


// The strong handle keeps the adapter alive while the caller uses it. Code that may run after the
// adapter is gone must lock adapter_ itself and cope with null, as set_text_input_focused does.
WindowAdapterRc WindowInner::window_adapter() const {
  WindowAdapterRc adapter = adapter_.lock();
  if (!adapter) i_tarno_common::internal_error("window used after its adapter was dropped");
  return adapter;
}

// The first context found is kept, so the window stays with it even if another one becomes current
// later. The result is null while none has been found.
const context::TarnoContext* WindowInner::try_context() {
  if (!context_)
    if (const context::TarnoContext* current = context::current_context()) context_ = *current;
  return context_ ? &*context_ : nullptr;
}

const context::TarnoContext& WindowInner::context() {
  const context::TarnoContext* context = try_context();
  if (context == nullptr) i_tarno_common::internal_error("window used on a thread without a platform");
  return *context;
}

item_tree::ItemTreeRc WindowInner::component() const {
  item_tree::ItemTreeRc tree = component_.upgrade();
  if (!tree) i_tarno_common::internal_error("window without a component");
  return tree;
}

std::optional<item_tree::ItemRc> WindowInner::window_item_rc() const {
  item_tree::ItemTreeRc tree = component_.upgrade();
  if (!tree) return std::nullopt;
  // Index 0 is the root item of a tree.
  item_tree::ItemRc root(std::move(tree), 0);
  if (!root.is_of_type(items::WindowItem::static_vtable())) return std::nullopt;
  return root;
}

items::WindowItem* WindowInner::window_item() const {
  std::optional<item_tree::ItemRc> root = window_item_rc();
  if (!root) return nullptr;
  // The tree is held by the window's caller or by show; the item lives as long as it.
  return &root->borrow().as<items::WindowItem>();
}

// The item that had the focus gets no focus-out event. Both trackers go as well, since they watch
// that item.
void WindowInner::clear_focus_without_events() {
  focus_visibility_tracker_.reset();
  focus_position_tracker_.reset();
  focus_item_ = ItemWeak();
}

void WindowInner::write_geometry_from_adapter() {
  WindowAdapterRc adapter = window_adapter();
  const float factor = scale_factor();
  set_window_item_geometry(divided(adapter->size(), factor));
  PhysicalInsets insets;
  if (WindowAdapterInternal* internal = adapter->internal()) insets = internal->safe_area_inset();
  set_window_item_safe_area(Edges{static_cast<float>(insets.left) / factor, static_cast<float>(insets.top) / factor,
                                  static_cast<float>(insets.right) / factor,
                                  static_cast<float>(insets.bottom) / factor});
}

void WindowInner::set_component(const item_tree::ItemTreeRc& tree) {
  // Closing a popup may give the focus back to an item of the old tree, so the popups go first and
  // the focus is cleared after them. In the other order, the old item could remain recorded as the
  // focus item.
  close_all_popups();
  clear_focus_without_events();
  mouse_input_state_ = input::MouseInputState();
  had_popup_at_press_ = false;
  touch_state_ = input::TouchState();
  component_ = tree.downgrade();
  // component_ is only a weak reference. A window already on screen must move its strong hold to
  // the new tree, or it would go on keeping the old one alive instead.
  if (shown_) shown_->tree = tree;
  WindowAdapterRc adapter = window_adapter();
  adapter->renderer().set_window_adapter(adapter_);
  write_geometry_from_adapter();
  adapter->request_redraw();
  schedule_window_properties_update(adapter_);
}

// The tree is held and instantiated before the window becomes visible, and the adapter has read
// the properties by then. The geometry is written after set_visible, so the root item gets the
// size the adapter reports once shown.
tl::expected<void, context::PlatformError> WindowInner::show() {
  if (item_tree::ItemTreeRc tree = component_.upgrade()) {
    // The first show also takes a KeepAlive on the context; showing again only replaces the held
    // tree and leaves the existing KeepAlive in place.
    if (shown_)
      shown_->tree = std::move(tree);
    else
      shown_.emplace(Shown{std::move(tree), context::KeepAlive(context())});
  }
  ensure_tree_instantiated();
  update_window_properties();
  WindowAdapterRc adapter = window_adapter();
  if (auto visible = adapter->set_visible(true); !visible) return visible;
  write_geometry_from_adapter();
  // A renderer that cannot take the size is reported, never fatal: the window stays shown.
  return adapter->renderer().resize(adapter->size());
}

tl::expected<void, context::PlatformError> WindowInner::hide() {
  tl::expected<void, context::PlatformError> result = window_adapter()->set_visible(false);
  // The strong hold and the KeepAlive are released even when the adapter fails to hide the window;
  // the error still reaches the caller. If nothing else holds the tree, it is destroyed here.
  shown_.reset();
  return result;
}

// Instantiating items can queue change handlers, and handlers can cause more items to be made, so
// both are repeated until a pass creates nothing and finds no handler pending. The limit of ten
// passes ends a chain that keeps feeding itself, with a log message instead of a hang.
void WindowInner::ensure_tree_instantiated() {
  for (int pass = 0; pass < 10; ++pass) {
    bool created = false;
    if (item_tree::ItemTreeRc tree = component_.upgrade()) created = tree.vtable()->ensure_instantiated(tree.borrow());
    // Goes by index and reads the size anew each time, because instantiation may run code that
    // opens or closes popups, which would invalidate iterators. The copied handle keeps the
    // popup's tree alive during the call.
    for (std::size_t i = 0; i < active_popups_.size(); ++i) {
      const item_tree::ItemTreeRc popup = active_popups_[i]->component;
      if (popup.vtable()->ensure_instantiated(popup.borrow())) created = true;
    }
    // Must be asked before the handlers run: work that was pending calls for another pass, even if
    // running it leaves the queue empty.
    const bool pending = properties::ChangeTracker::has_pending_change_handlers();
    properties::ChangeTracker::run_change_handlers();
    if (!created && !pending) return;
  }
  debug_log::log_message("Tarno: long callback/instantiation chain detected");
}

void WindowInner::set_window_item_geometry(LogicalSize size) {
  items::WindowItem* item = window_item();
  if (item == nullptr) return;
  item->width.set(LogicalLength{size.width});
  item->height.set(LogicalLength{size.height});
}

void WindowInner::set_window_item_safe_area(Edges insets) {
  items::WindowItem* item = window_item();
  // The comparison is untracked, so a binding that leads here does not come to depend on the
  // insets, and equal insets are not written again.
  if (item == nullptr || item->safe_area_insets.get_untracked() == insets) return;
  item->safe_area_insets.set(insets);
}

LogicalSize WindowInner::logical_size() { return divided(window_adapter()->size(), scale_factor()); }

void WindowInner::update_window_properties() {
  WindowAdapterRc adapter = window_adapter();
  WindowProperties view(*this);
  // Each run records afresh what the adapter reads through the view; a later change to one of
  // those properties notifies WindowPropertiesTracker, which schedules this method again.
  properties_->window_properties_tracker.evaluate_as_dependency_root([&] { adapter->update_window_properties(view); });
}

bool WindowInner::supports_native_menu_bar() {
  WindowAdapterInternal* internal = window_adapter()->internal();
  return internal != nullptr && internal->supports_native_menu_bar();
}

// Without an internal interface the menu is dropped silently; supports_native_menu_bar returns
// false in that case.
void WindowInner::setup_menubar(MenuRc menu) {
  if (WindowAdapterInternal* internal = window_adapter()->internal()) internal->setup_menubar(std::move(menu));
}

bool WindowInner::show_native_popup_menu(MenuRc menu, LogicalPosition position, const item_tree::ItemRc& parent) {
  WindowAdapterInternal* internal = window_adapter()->internal();
  if (internal == nullptr) return false;
  // The mapping starts from the item's own origin already.
  return internal->show_native_popup_menu(std::move(menu), parent.map_to_native_window(position));
}

std::optional<WindowAdapterRc> WindowInner::parent_window_adapter() {
  WindowAdapterInternal* internal = window_adapter()->internal();
  if (internal == nullptr) return std::nullopt;
  return internal->get_parent();
}

std::optional<WindowAdapterRc> WindowInner::create_child_window_adapter() {
  WindowAdapterInternal* internal = window_adapter()->internal();
  if (internal == nullptr) return std::nullopt;
  std::optional<WindowAdapterRc> child = internal->create_child_window_adapter();
  // An engaged optional holding a null handle counts as no child too, as the lines below
  // dereference it.
  if (!child || !*child) return std::nullopt;
  WindowInner& child_inner = (*child)->window().inner();
  const context::TarnoContext& mine = context();
  // A child that already has a context is accepted only if it shares this window's inner context,
  // compared by address. Otherwise it takes this one, rather than looking up whichever is current
  // when it first needs it.
  if (child_inner.context_ && &child_inner.context_->inner() != &mine.inner())
    i_tarno_common::internal_error("the window already belongs to another context");
  child_inner.context_ = mine;
  return child;
}

namespace {
bool same_overlay(const std::optional<ImageOverlay>& a, const std::optional<ImageOverlay>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->image == b->image && a->rect == b->rect);
}
}  // namespace

void WindowInner::set_image_overlay(ImageOverlaySlot slot, std::optional<ImageOverlay> overlay) {
  // The slot's numeric value is the index into overlays_, so each slot holds at most one overlay
  // and setting it replaces the earlier one.
  std::optional<ImageOverlay>& stored = overlays_[static_cast<std::size_t>(slot)];
  if (same_overlay(stored, overlay)) return;
  // Both rectangles are collected before the move below. The old one has to be repainted as well,
  // or a moved or removed overlay would leave its image behind.
  item_rendering::DirtyRegion region;
  if (stored) region.add_box(stored->rect);
  if (overlay) region.add_box(overlay->rect);
  stored = std::move(overlay);
  WindowAdapterRc adapter = window_adapter();
  adapter->renderer().mark_dirty_region(region);
  adapter->request_redraw();
}

void WindowInner::render_image_overlays(item_rendering::ItemRenderer& renderer) const {
  for (const std::optional<ImageOverlay>& overlay : overlays_) {
    if (!overlay) continue;
    // The saved state confines the translation to this overlay; without it, the offsets would add
    // up from one overlay to the next. Overlays are drawn in slot order, so a later slot covers an
    // earlier one where they overlap.
    renderer.save_state();
    renderer.translate({overlay->rect.x, overlay->rect.y});
    renderer.draw_image_direct(overlay->image);
    renderer.restore_state();
  }
}

void WindowInner::bump_popups_generation() {
  // Read untracked, so that a binding that opens or closes a popup does not depend on the counter
  // it is changing.
  properties_->popups_generation.set(properties_->popups_generation.get_untracked() + 1);
}

void WindowInner::set_focus_item(const ItemRc& item, bool set_focus, items::FocusReason reason) {
  if (prevent_focus_change_) return;
  // While the topmost popup has a window of its own, the keyboard focus lives there.
  if (!active_popups_.empty()) {
    if (const WindowAdapterRc* own = active_popups_.back()->own_window()) {
      // The copy keeps the popup's adapter alive through the call, even if a focus handler closes
      // the popup and destroys its record. The popup's window applies the same rule to its own
      // popups.
      WindowAdapterRc popup_window = *own;
      popup_window->window().inner().set_focus_item(item, set_focus, reason);
      return;
    }
  }
  if (std::optional<ItemRc> current = focus_item()) {
    const bool same = *current == item;
    if (set_focus == same) return;  // already focused, or another item has the focus
  }
  // The old item gets its focus-out before a new one is offered the focus. The adapter is told
  // last, with both outcomes; new_focus is empty when the focus was cleared or no candidate took
  // it.
  std::optional<ItemRc> old_focus = take_focus_item({FocusEventKind::focus_out, reason});
  std::optional<ItemRc> new_focus;
  if (set_focus) new_focus = move_focus(item, &next_focus_item, reason);
  if (WindowAdapterInternal* internal = window_adapter()->internal()) internal->handle_focus_change(old_focus, new_focus);
}

namespace {

// The overlap must have a positive area. With a clip from 0 to 100, an item starting at 100 only
// touches the edge and does not count, nor does an item of zero width.
bool meets_its_clip(const ItemRc& item) {
  const ClipAndGeometry both = absolute_clip_rect_and_geometry(item);
  const float left = std::max(both.clip.x, both.geometry.x);
  const float right = std::min(both.clip.x + both.clip.width, both.geometry.x + both.geometry.width);
  const float top = std::max(both.clip.y, both.geometry.y);
  const float bottom = std::min(both.clip.y + both.clip.height, both.geometry.y + both.geometry.height);
  return right > left && bottom > top;
}

}  // namespace

// Offers the focus to `start` and then to each item that `step` leads to, until one does not
// ignore it. Candidates that are not eligible are passed over without an event. Returns nothing,
// with no focus item recorded, when the chain comes round without a taker.
std::optional<ItemRc> WindowInner::move_focus(const ItemRc& start, FocusStep step, items::FocusReason reason) {
  using items::FocusReason;
  ItemRc candidate = start;
  // Brent's cycle test: a reference that moves to the current candidate after 2, 4, 8, ...
  // steps catches a chain that loops without passing `start` again.
  ItemRc reference = start;
  std::size_t budget = 2;
  std::size_t steps = 0;
  for (bool first = true;; first = false) {
    bool eligible = true;
    FocusReason published = reason;
    switch (reason) {
      case FocusReason::programmatic:
        // The item named by the caller is offered the focus even if it is not visible. The ones
        // after it were reached by stepping, so they must be visible and are told the reason is
        // tab navigation.
        if (!first) {
          eligible = is_visible_or_clipped_by_flickable(candidate);
          published = FocusReason::tab_navigation;
        }
        break;
      case FocusReason::tab_navigation:
        eligible = is_visible_or_clipped_by_flickable(candidate);
        break;
      case FocusReason::pointer_click:
      case FocusReason::popup_activation:
      case FocusReason::window_activation:
        eligible = meets_its_clip(candidate);
        break;
    }
    // publish_focus_item returns true when the item ignored the event, so false means the search
    // is over.
    if (eligible && !publish_focus_item(candidate, published)) return candidate;
    candidate = step(candidate);
    if (candidate == start) break;
    // For a chain S, A, B, C, A and so on, the reference becomes B after two steps. Three steps
    // later the candidate is B again and the search ends, although S never came back.
    if (candidate == reference) break;
    if (++steps == budget) {
      reference = candidate;
      steps = 0;
      budget *= 2;
    }
  }
  // The last candidate that ignored the focus stays recorded until here.
  publish_focus_item(std::nullopt, reason);
  return std::nullopt;
}

// Properties bound here share one blinker. The window refers to it weakly and the bindings own it,
// so it goes away, timer included, when the last binding is dropped.
void WindowInner::set_cursor_blink_binding(properties::Property<bool>& property) {
  std::shared_ptr<TextCursorBlinker> blinker = cursor_blinker_.lock();
  if (!blinker) {
    blinker = std::make_shared<TextCursorBlinker>();
    cursor_blinker_ = blinker;
  }
  const std::chrono::nanoseconds cycle = context().platform().cursor_flash_cycle();
  // The cursor shows at once, and restarting a running timer gives it a full phase before it is
  // hidden. A one-second cycle toggles every 500 ms; a cycle of zero starts no timer, so the
  // cursor stays visible.
  blinker->cursor_visible.set(true);
  if (blinker->cursor_blink_timer.running()) {
    blinker->cursor_blink_timer.restart();
  } else if (cycle.count() > 0) {
    blinker->cursor_blink_timer.start(timers::TimerMode::repeated, cycle / 2,
                                      [weak = std::weak_ptr<TextCursorBlinker>(blinker)] {
                                        if (std::shared_ptr<TextCursorBlinker> alive = weak.lock())
                                          alive->cursor_visible.set(!alive->cursor_visible.get_untracked());
                                      });
  }
  property.set_binding([blinker] { return blinker->cursor_visible.get(); });
}

std::optional<ItemRc> WindowInner::take_focus_item(const FocusEvent& event) {
  if (event.kind != FocusEventKind::focus_out) i_tarno_common::internal_error("focus taken with a focus-in event");
  // Dropped first: the old item's focus-out must not reach trackers of the focus it lost.
  focus_visibility_tracker_.reset();
  focus_position_tracker_.reset();
  // The record is emptied before the event is sent, so a handler that asks for the focus item
  // during focus-out finds none.
  std::optional<ItemRc> old_focus = std::exchange(focus_item_, ItemWeak()).upgrade();
  if (!old_focus) return std::nullopt;
  send_focus_event(*old_focus, event, window_adapter());
  return old_focus;
}

// Returns true when the item ignored the focus. It then stays recorded without a visibility
// tracker, and the caller has to publish another candidate or none.
bool WindowInner::publish_focus_item(const std::optional<ItemRc>& item, items::FocusReason reason) {
  if (!item) {
    clear_focus_without_events();
    return false;
  }
  // Recorded before the event, so that the item's own handler already finds itself to be the focus
  // item.
  focus_item_ = item->downgrade();
  if (send_focus_event(*item, {FocusEventKind::focus_in, reason}, window_adapter()) == FocusEventResponse::ignored)
    return true;
  focus_visibility_tracker_.init<bool>(FocusVisibility{item->downgrade(), adapter_, enclosing_visibility_clips(*item)},
                                       &focus_item_visible, &lose_focus_when_hidden,
                                       properties::ChangeTrackerMode::immediate);
  item->try_scroll_into_visible(true);
  return false;
}

void WindowInner::set_text_input_focused(bool focused) {
  if (!focused) {
    // Locks the adapter directly, because window_adapter() would end in an internal error if it
    // were already gone. Only losing the focus sends a request to the input method here.
    if (WindowAdapterRc adapter = adapter_.lock())
      if (WindowAdapterInternal* internal = adapter->internal()) internal->input_method_request(ImeDisable{});
  }
  properties_->text_input_focused.set(focused);
}

void WindowInner::track_focus_item_position(const ItemRc& item, WindowAdapterWeak adapter,
                                            FocusItemPositionHandler handler) {
  // The handler runs when the item's position in the native window changes. Tracking ends with the
  // focus, as take_focus_item and clear_focus_without_events both reset this tracker.
  focus_position_tracker_.init<std::optional<LogicalPosition>>(
      FocusPosition{item.downgrade(), std::move(adapter), handler}, &focus_item_position, &report_focus_item_moved,
      properties::ChangeTrackerMode::immediate);
}

}  // namespace i_tarno_core::window
