// Blurred shadows drawn by earlier frames, kept as the premultiplied colours they blend
// over their clipped box: a window of equal shadows (a list of cards, a repeater) works
// out one and blends it again, and a frame drawn again over an unchanged shadow only
// blends. A kept shadow gives exactly the pixels its analytic drawing gives, because it is
// that drawing over transparent black, keyed by everything the drawing reads: the
// command (shapes relative to the box, deviation, colour), the box's size, and the column
// phase of the sampling of wide blurs.
//
// A copy holds nine slices, not the box: each row is the pixels that vary and one run of
// a single colour (a top or bottom corner pair around the top or bottom edge's colour of
// that row), and the rows between, which the blur leaves all alike (the side edges'
// profile around the flat inside), are held once. So a copy takes its corners and one
// row, whatever the shape's height, and the work of making it is its corners'.
//
// Bounded in bytes, least recently used first out; a shadow is kept only when it is met a
// second time (a shadow that moves every frame is never copied), and never in place of one
// used by the frame being drawn, so a frame of more distinct shadows than fit keeps the
// first ones and draws the others at once instead of trading them all out every frame.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "renderers/software/draw_functions/pixels.h"
#include "renderers/software/scene/physical_region.h"

namespace i_tarno_renderer_software {

struct BoxShadowCommand;

// One shadow over its box: per row, the pixels that vary and one run of a single colour
// between them (the blurred shape's inside), which is blended as a fill.
struct ShadowImage {
  struct Row {
    // Box columns: [first, solid_from) and [solid_to, end) are held in `pixels` from
    // `offset`, [solid_from, solid_to) is `solid`; outside [first, end) nothing is drawn.
    std::uint32_t offset = 0;
    std::int16_t first = 0, solid_from = 0, solid_to = 0, end = 0;
    PremultipliedRgbaColor solid;
  };
  std::int16_t width = 0, height = 0;
  // Box rows [middle_first, middle_end) are all `rows[middle_first]`; the rows below them
  // follow it.
  std::int32_t middle_first = 0, middle_end = 0;
  std::vector<Row> rows;
  std::vector<PremultipliedRgbaColor> pixels;

  const Row& row(std::int32_t box_row) const {
    if (box_row >= middle_end) box_row -= std::max(middle_end - middle_first - 1, 0);
    else if (box_row > middle_first) box_row = middle_first;
    return rows[static_cast<std::size_t>(box_row)];
  }

  std::size_t bytes() const {
    return sizeof(*this) + rows.size() * sizeof(Row) + pixels.size() * sizeof(PremultipliedRgbaColor);
  }
};

// Line `row` of the image blended into `pixels`, which show box columns from `first_column`.
template <BlendablePixel P>
void blend_shadow_row(const ShadowImage& image, std::int32_t row, std::span<P> pixels, std::int32_t first_column);
// The same of one of its rows.
template <BlendablePixel P>
void blend_shadow_row(const ShadowImage& image, const ShadowImage::Row& row, std::span<P> pixels,
                      std::int32_t first_column);

// `sources` blended over `pixels` one for one (premultiplied source over), as `blend` does.
template <BlendablePixel P>
void blend_premultiplied_row(std::span<P> pixels, const PremultipliedRgbaColor* sources);

class ShadowCache {
 public:
  static constexpr std::size_t default_max_bytes = 64u * 1024 * 1024;

  explicit ShadowCache(std::size_t max_bytes = default_max_bytes) : max_bytes_(max_bytes) {}

  // A new frame (or tile): what it uses is kept from now on before anything else.
  void start_frame() { ++frame_; }
  // Gives `command` the kept drawing of itself over `geometry`, making it when this is the
  // second time the shadow is met and it fits; otherwise leaves the command to be drawn at
  // once, with its rows alike made once for this drawing where it has some. Allocates
  // only when it makes a copy or that row.
  void attach(BoxShadowCommand& command, const PhysicalRect& geometry);

  // The most a copy of `command` over `geometry` can take.
  static std::size_t bound(const BoxShadowCommand& command, const PhysicalRect& geometry);

  std::size_t bytes() const { return bytes_; }
  std::size_t entries() const { return entries_.size(); }
  // Shadows worked out into the cache since it was made.
  std::uint64_t made() const { return made_; }

 private:
  using Key = std::array<std::int32_t, 34>;
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  struct Entry {
    Key key;
    std::shared_ptr<const ShadowImage> image;
    std::size_t bytes = 0;
    std::uint64_t frame = 0;
  };
  // Makes room for `bytes` from the least recently used entries not used in this frame.
  bool make_room(std::size_t bytes);
  // A shadow drawn at once still draws its rows alike once: from a row made for this
  // drawing, where they are enough to be worth one; the rows a frame makes so take at
  // most a quarter of the bound together.
  void attach_middle_row(BoxShadowCommand& command, const PhysicalRect& geometry);

  std::size_t max_bytes_;
  std::size_t bytes_ = 0;
  std::uint64_t frame_ = 1;
  std::uint64_t made_ = 0;
  // The frame, and the bytes made for it at most.
  std::pair<std::uint64_t, std::size_t> frame_made_{0, 0};
  // The same of the rows made for drawings at once.
  std::pair<std::uint64_t, std::size_t> frame_rows_{0, 0};
  // Where a row is drawn before it is held.
  std::vector<PremultipliedRgbaColor> line_;
  // Most recently used first.
  std::list<Entry> entries_;
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> by_key_;
  // Hashes of the keys met once and not kept; emptied when full.
  std::unordered_set<std::size_t> met_once_;
};

}  // namespace i_tarno_renderer_software
