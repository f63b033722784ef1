// BlendBudget: the translucent pixels one frame may blend, shared by every renderer so that
// a document draws the same and is told the same in each.
//
// Blending costs every pixel a read and a write, and nothing else bounds how many
// translucent layers a document stacks: thousands of window-sized shadows or translucent
// rectangles hold a frame for seconds. Each translucent drawing (a shadow, a translucent
// fill or stroke, an image with alpha, a faded layer, a translucent text) takes the area
// of its clipped bounding box from the budget before anything of it is made; the first that does not fit
// and every translucent drawing after it in the frame are left out, opaque drawing still
// draws. The console is told once, and not again at the next frames while they run out
// too, unless the messages were cleared since (the preview's console, for another build of
// the design). A component embedded in the window (the design inside the preview's editing
// UI) has a budget of its own: the window's own drawing after it keeps its whole budget
// however much the design blends. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/graphics/brush.h"
#include "core/graphics/image.h"
#include "core/item_rendering/item_renderer.h"
#include "core/item_rendering/text_source.h"
#include "core/logical_geometry.h"

namespace i_tarno_core::item_rendering {

class BlendBudget {
 public:
  // About 48 window-sized layers at 1920 × 1080 (127 at 1024 × 768): a few dozen stay
  // whole, and a frame that reaches it blends for well under 250 ms, in the software
  // renderer and on the GL canvas over Mesa's software rasteriser alike.
  static constexpr std::uint64_t max_frame_pixels = 100'000'000;

  // A new frame: the whole budget again.
  void start_frame();
  // The frame is drawn again from its start (what was drawn is cleared): its budget
  // too, without telling the console again.
  void restart_frame() {
    accounts_ = {};
    embedded_depth_ = 0;
  }
  // Whether a translucent drawing whose clipped bounding box covers `pixels` is drawn:
  // false once the budget it draws from is spent.
  bool take(double pixels);
  // Whether this frame left translucent drawing out.
  bool ran_out() const { return accounts_[0].ran_out || accounts_[1].ran_out; }
  // Whether the budget the next drawing takes from is spent: nothing translucent is drawn.
  bool current_account_ran_out() const;
  std::uint64_t spent() const { return accounts_[0].spent + accounts_[1].spent; }

  // What follows until the matching `leave_embedded` is drawn by a component embedded in
  // the window, and spends the embedded components' budget.
  void enter_embedded() { ++embedded_depth_; }
  void leave_embedded() {
    if (embedded_depth_ > 0) --embedded_depth_;
  }

  // What was spent up to a point of the frame, and taking back what was drawn since, as a
  // renderer does that draws a group once piece by piece and then again through a layer.
  struct Account {
    std::uint64_t spent = 0;
    bool ran_out = false;
  };
  struct Mark {
    std::array<Account, 2> accounts;
  };
  Mark mark() const { return {accounts_}; }
  void rewind(Mark mark) { accounts_ = mark.accounts; }

  // What the drawing since `mark` took, and whether something of it was left out, so that
  // a renderer that keeps what it drew (a layer) takes it again at each frame it shows it:
  // the budget then leaves out the same drawing whether it was kept or drawn anew.
  struct Taken {
    // What was spent before it, and what it took.
    std::array<std::uint64_t, 2> from{}, pixels{};
    bool cut = false;
  };
  Taken taken_since(Mark mark) const;
  // Takes what a kept drawing took when it was made; false, with nothing taken, where that
  // does not fit whole, or where the budget left some of it out and is not now where it
  // was then (it would leave out other pieces), so that it is drawn anew piece by piece.
  bool take_again(const Taken& taken);

 private:
  // The window's own drawing, then that of the components embedded in it.
  std::array<Account, 2> accounts_{};
  std::uint32_t embedded_depth_ = 0;
  bool ran_out_before_ = false, told_ = false;
  // What the window showed when the console was last told.
  std::uint64_t told_for_ = 0;
};

// What blending a piece costs, in pixels of a plain translucent fill: both renderers charge
// the budget the pixels of a piece's visible box times `blend_cost` of it, one function for
// both, so that they leave out the same pieces. A pixel of border or gradient, or of a
// shadow, costs more than a fill's on the GL canvas over a software rasteriser or in the
// software renderer, and each factor is the larger of the two: counted alike, window-sized
// bordered rectangles or gradients stacked by the thousand held a frame two to ten times
// as long as the fills the budget was measured with.
enum class BlendPaint : std::uint8_t { none, solid, linear_gradient, radial_gradient };
// How `brush` paints where it blends (`blends`), conic gradients costing as radial ones do.
BlendPaint blend_paint(const graphics::Brush& brush, bool blends);

struct BlendPiece {
  enum class Kind : std::uint8_t {
    // A rectangle without border or corners (the `Rectangle` item), or a text.
    fill,
    // A bordered or rounded rectangle: its background over the whole box, a plain border
    // over the ring `border_width` wide inside the box's edge (dearer with rounded
    // corners), a gradient border over the whole box.
    rectangle,
    // A drop shadow over its blurred box.
    shadow,
    // An image, or a path's fill or stroke, over its box.
    image,
    path,
    // A rounded clip over its box: what it holds is blended again through its outline
    // (the GL canvas draws it into a layer of its own), charged besides its pieces.
    rounded_clip,
    // A faded group's layer over what the window shows of its items (`layer_rectangle`),
    // wherever `items::Opacity::need_layer` says it takes one: the GL canvas makes, clears
    // and blends it, where the software renderer folds the opacity into each piece.
    // Charged besides its pieces in both, also where the GL canvas finds the pieces apart
    // and draws them one by one, so that both charge the same groups.
    faded_layer,
  };
  // A piece other than a rectangle, which its kind and paint cost alone.
  static BlendPiece of(Kind kind, BlendPaint paint = BlendPaint::solid) {
    BlendPiece piece;
    piece.kind = kind;
    piece.background = paint;
    return piece;
  }
  Kind kind = Kind::fill;
  // In the item's own logical pixels.
  LogicalRect box;
  BlendPaint background = BlendPaint::solid, border = BlendPaint::none;
  float border_width = 0;
  bool rounded = false;
};
// The cost per pixel of the part of the piece's box inside `clip` (the item's own logical
// clip); 1 for a plain fill, and for a piece nothing of which shows.
double blend_cost(const BlendPiece& piece, LogicalRect clip);
// What a faded layer takes at least, however few pixels it holds: the GL canvas over a
// software rasteriser spends about half a millisecond on each layer's pass alone, as long
// as it takes to blend 670,000 to 1,070,000 pixels of plain fill (BM_LayerDocumentFrame's
// 1,000 small groups nested in one another, drawn anew, against BM_CostlyPieceFrame's
// fills, run in turn, bench/), so that a frame of a thousand tiny layers is bounded as one
// of fills is. A handful of faded panels take a few of the budget's hundred million.
inline constexpr double faded_layer_least_pixels = 850'000;
// What a piece of which `pixels` (physical) of its box show within `clip` takes
// from the budget: those pixels at its `blend_cost`, and for a faded layer never less
// than `faded_layer_least_pixels`; nothing where nothing shows. One function for both
// renderers, so that they charge alike.
double blend_charge(const BlendPiece& piece, LogicalRect clip, double pixels);
// A bordered rectangle of the item's `size` as both renderers charge it: which of its
// background and border blend (the renderer's own test), its border's logical width as the
// item gives it, its corners' radii.
BlendPiece bordered_rectangle_piece(LogicalSize size, const graphics::Brush& background, bool background_blends,
                                    const graphics::Brush& border, bool border_blends, float border_width,
                                    const CornerRadii& radii);

// Whether every pixel `brush` paints is opaque at `alpha` (1 for opaque).
bool paints_opaque(const graphics::Brush& brush, float alpha);
// What a text of the item's `size` takes from the budget: its box, in its own logical
// pixels (the item's box, and where the text is not clipped to it, as far beyond it as the
// stroke reaches), once for each of its fill and stroke that blends at `alpha`, as they
// are blended one after the other. Per text, not per glyph, so that it costs nothing
// beside the glyphs; none for opaque text, which is never left out.
struct TranslucentText {
  LogicalRect box;
  int layers = 0;
};
std::optional<TranslucentText> translucent_text(const RenderText& text, LogicalSize size, float alpha);
// The same for a text input (its fill alone), which is clipped to its box.
std::optional<TranslucentText> translucent_text(const RenderTextInput& input, LogicalSize size, float alpha);
// Whether the image's pixels carry no alpha, so that drawing it at full opacity blends nothing.
bool image_is_opaque(const graphics::ImageInner& image);

}  // namespace i_tarno_core::item_rendering
