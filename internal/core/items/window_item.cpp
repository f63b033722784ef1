#include "core/items/window_item.h"

#include <cstdlib>
#include <string_view>

#include "common/internal_error.h"
#include "core/context/tarno_context.h"
#include "core/item_rendering/item_renderer.h"

namespace i_tarno_core::items {

namespace {

class BackgroundAccess final : public item_rendering::RenderRectangle {
 public:
  explicit BackgroundAccess(const WindowItem& item) : item_(item) {}
  graphics::Brush background() const override { return item_.background.get(); }

 private:
  const WindowItem& item_;
};

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are not UTF-8.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

// The environment forces every window into full-screen mode.
void init_window_item(item_tree::ItemRef self, const item_tree::ItemRc&) {
  const char* value = std::getenv("TARNO_FULLSCREEN");
  self.as<WindowItem>().full_screen.set(value != nullptr && valid_utf8(value));
}

// A window element used inside another component draws as a plain rectangle.
RenderingDecision render_window_item(item_tree::ItemRef self, item_rendering::ItemRenderer& renderer,
                                     const item_tree::ItemRc& own, LogicalSize size) {
  const BackgroundAccess background(self.as<WindowItem>());
  if (own.parent_item(item_tree::PopupBoundary::stop))
    renderer.draw_rectangle(background, own, size, rendering_cache(self));
  else
    renderer.draw_window_background(background, own, size, rendering_cache(self));
  return RenderingDecision::draw_children;
}

// The next window item outwards from a window item.
std::optional<WindowItemHandle> outer_window_item(const WindowItemHandle& window) {
  std::optional<item_tree::ItemRc> above =
      item_tree::ItemRc(window.parent(), 0).parent_item(item_tree::PopupBoundary::cross);
  if (!above) return std::nullopt;
  return next_window_item(above->item_tree());
}

// The first window item from `window` outwards for which `pick` answers something.
template <class Pick>
auto first_set(std::optional<WindowItemHandle> window, Pick pick) -> decltype(pick(*window)) {
  while (window) {
    if (auto value = pick(*window)) return value;
    window = outer_window_item(*window);
  }
  return std::nullopt;
}

}  // namespace

constinit const ItemVTable WindowItemVTable = [] {
  ItemVTable table = standard::vtable(standard::Layout::rigid, standard::Filter::children_only, standard::Bounds::geometry);
  table.init = &init_window_item;
  table.render = &render_window_item;
  return table;
}();

const ItemVTable& WindowItem::static_vtable() { return WindowItemVTable; }

std::optional<WindowItemHandle> next_window_item(const item_tree::ItemTreeRc& tree) {
  item_tree::ItemTreeRc current = tree;
  // One tree per turn, outwards: as deep as the nesting of trees, never recursive.
  for (;;) {
    const item_tree::ItemRc root(current, 0);
    if (WindowItemHandle window = root.downcast<WindowItem>()) return window;
    std::optional<item_tree::ItemRc> above = root.parent_item(item_tree::PopupBoundary::cross);
    if (!above) return std::nullopt;
    current = above->item_tree();
  }
}

std::optional<LogicalLength> WindowItem::resolve_font_property(const WindowItemHandle& window) {
  return first_set(window, [](const WindowItemHandle& w) -> std::optional<LogicalLength> {
    const LogicalLength size = w->default_font_size.get();
    // Not greater than 0 means not set; NaN counts as set.
    if (size.value <= 0) return std::nullopt;
    return size;
  });
}

std::optional<LogicalLength> WindowItem::platform_default_font_size(const item_tree::ItemTreeRc& tree) {
  std::optional<context::TarnoContext> context;
  tree.vtable()->tarno_context(tree.borrow(), context);
  if (!context && context::current_context() == nullptr)
    i_tarno_common::internal_error("an item tree exists, so there is a current context");
  const std::optional<float> size = context ? context->default_font_size() : context::current_context()->default_font_size();
  if (!size) return std::nullopt;
  return LogicalLength{*size};
}

graphics::RequestedFont WindowItem::resolved_font_request(const item_tree::ItemRc& text_item,
                                                          const string::SharedString& family, std::int32_t weight,
                                                          LogicalLength pixel_size, LogicalLength letter_spacing,
                                                          bool italic) {
  std::optional<WindowItemHandle> window = next_window_item(text_item.item_tree());
  if (!window) return {};
  graphics::RequestedFont font;
  if (!family.empty()) font.family = family;
  if (weight != 0) font.weight = weight;
  if (pixel_size.value != 0) font.pixel_size = pixel_size.value;
  // One walk outwards for the three defaults, reading at each window only those still
  // unset: the same properties as a walk per default, which every text of a frame would
  // otherwise pay for three times.
  for (; window && (!font.family || !font.weight || !font.pixel_size); window = outer_window_item(*window)) {
    const WindowItemHandle& w = *window;
    if (!font.family) {
      string::SharedString value = w->default_font_family.get();
      if (!value.empty()) font.family = std::move(value);
    }
    if (!font.weight) {
      if (const std::int32_t value = w->default_font_weight.get(); value != 0) font.weight = value;
    }
    if (!font.pixel_size) {
      // Not greater than 0 means not set; NaN counts as set.
      if (const LogicalLength size = w->default_font_size.get(); !(size.value <= 0)) font.pixel_size = size.value;
    }
  }
  if (!font.pixel_size) {
    if (std::optional<LogicalLength> platform = platform_default_font_size(text_item.item_tree()))
      font.pixel_size = platform->value;
  }
  font.letter_spacing = letter_spacing.value;
  font.italic = italic;
  return font;
}

}  // namespace i_tarno_core::items
