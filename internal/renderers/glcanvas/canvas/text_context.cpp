/*
 * Turns font glyphs into coverage bytes, either a whole small glyph at once or tiles cut from a
 * reusable device outline. Both routes first set the face's size and axes, then load an unhinted
 * outline and optionally stroke it. Tiles run through a stream in which worker threads and the
 * caller compete for each tile by an atomic state. The caller starts a stream, waits for or skips
 * tiles, and ends it before its tile array or callback captures go away. Faces, the stroker and
 * the main FreeType library stay with the caller's thread, while each worker opens its own
 * library.
 */
#include "renderers/glcanvas/canvas/text_context.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include FT_BITMAP_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace i_tarno_renderer_glcanvas::canvas {

struct TextContext::Impl {
  struct Font {
    // FreeType reads a memory face's bytes in place, so this handle must outlive `face`.
    std::shared_ptr<const void> owner;
    FT_Face face = nullptr;
    bool variable = false;
  };
  FT_Library library = nullptr;
  FT_Stroker stroker = nullptr;
  std::vector<Font> fonts;
  // Scratch for the axis values, kept between calls to reuse its storage.
  std::vector<FT_Fixed> coordinates;
};

// A failed FreeType start leaves a null handle, not an exception; later calls test for it and
// return an error or nothing.
TextContext::TextContext() : impl_(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&impl_->library) != 0) impl_->library = nullptr;
  if (impl_->library && FT_Stroker_New(impl_->library, &impl_->stroker) != 0) impl_->stroker = nullptr;
}

TextContext::~TextContext() {
  // The order matters: tiles in progress finish first, then the threads are joined, then the faces
  // go before the library that owns them. The font owners are released last, with `impl_`, after
  // their faces are closed.
  end_tiles();
  workers_.reset();
  for (Impl::Font& font : impl_->fonts) {
    if (font.face) FT_Done_Face(font.face);
  }
  if (impl_->stroker) FT_Stroker_Done(impl_->stroker);
  if (impl_->library) FT_Done_FreeType(impl_->library);
}

tl::expected<FontId, std::string> TextContext::add_font(std::shared_ptr<const void> owner,
                                                        std::span<const std::uint8_t> data, std::uint32_t face_index) {
  if (!impl_->library) return tl::unexpected(std::string("FreeType is not available"));
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(impl_->library, data.data(), static_cast<FT_Long>(data.size()), static_cast<FT_Long>(face_index),
                         &face) != 0) {
    return tl::unexpected(std::string("the font data cannot be read"));
  }
  // The id is the index in this vector, so entries are never erased or moved.
  impl_->fonts.push_back({std::move(owner), face, FT_HAS_MULTIPLE_MASTERS(face) != 0});
  return static_cast<FontId>(impl_->fonts.size() - 1);
}

void TextContext::remove_font(FontId id) {
  if (id >= impl_->fonts.size() || !impl_->fonts[id].face) return;
  // The face is closed before the slot is reset, as the reset drops the owner of the bytes it
  // reads. The empty slot stays, which keeps the other ids valid and this one unused.
  FT_Done_Face(impl_->fonts[id].face);
  impl_->fonts[id] = {};
}

std::size_t TextContext::font_count() const {
  return static_cast<std::size_t>(std::count_if(impl_->fonts.begin(), impl_->fonts.end(),
                                                [](const Impl::Font& font) { return font.face != nullptr; }));
}

FT_FaceRec_* TextContext::prepare(FontId id, float size, std::span<const FontVariation> variations) {
  // Written as a negation so that a NaN size is refused along with zero and negative ones.
  if (id >= impl_->fonts.size() || !(size > 0)) return nullptr;
  Impl::Font& font = impl_->fonts[id];
  FT_Face face = font.face;
  if (!face) return nullptr;
  if (font.variable) {
    FT_MM_Var* axes = nullptr;
    if (FT_Get_MM_Var(face, &axes) == 0) {
      impl_->coordinates.assign(axes->num_axis, 0);
      for (FT_UInt i = 0; i < axes->num_axis; ++i) {
        // The face keeps the coordinates of the last call, so every axis is set again, starting
        // from its default. If a tag is listed twice, the later value wins. Values are 16.16 fixed
        // point: 700 becomes 45,875,200.
        impl_->coordinates[i] = axes->axis[i].def;
        for (const FontVariation& v : variations) {
          if (axes->axis[i].tag == v.tag) impl_->coordinates[i] = static_cast<FT_Fixed>(std::lround(v.value * 65536.0f));
        }
      }
      FT_Set_Var_Design_Coordinates(face, axes->num_axis, impl_->coordinates.data());
      FT_Done_MM_Var(impl_->library, axes);
    }
  }
  // At 72 dpi a point is a pixel, and the size is in 1/64 units: 12.5 px is passed as 800. A width
  // of 0 means the same as the height.
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72) != 0) return nullptr;
  return face;
}

std::optional<GlyphBitmap> TextContext::rasterize(FontId id, std::uint32_t glyph, float size, float shift_x,
                                                  float stroke_width, std::span<const FontVariation> variations) {
  // Bounds the bitmap's size; the negated test also refuses NaN.
  if (!(size <= 1000)) return std::nullopt;
  FT_Face face = prepare(id, size, variations);
  if (!face) return std::nullopt;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return std::nullopt;
  FT_Glyph loaded = nullptr;
  if (FT_Get_Glyph(face->glyph, &loaded) != 0) return std::nullopt;
  if (loaded->format == FT_GLYPH_FORMAT_OUTLINE) {
    // Moved before rendering, while the glyph is still an outline, so the shift is a true subpixel
    // one: 0.25 px is 16 units of 1/64.
    FT_Outline_Translate(&reinterpret_cast<FT_OutlineGlyph>(loaded)->outline, static_cast<FT_Pos>(std::lround(shift_x * 64)), 0);
    if (stroke_width > 0 && impl_->stroker) {
      // The stroker takes a radius in 1/64 px, hence half of 64 as the factor: a 3 px pen gives
      // 96, or 1.5 px.
      FT_Stroker_Set(impl_->stroker, static_cast<FT_Fixed>(std::lround(stroke_width * 32)), FT_STROKER_LINECAP_ROUND,
                     FT_STROKER_LINEJOIN_ROUND, 0);
      FT_Glyph_Stroke(&loaded, impl_->stroker, 1);
    }
  }
  // On success the outline glyph is destroyed and `loaded` points at the bitmap glyph instead; on
  // failure it still holds the old one, which must be freed here.
  if (FT_Glyph_To_Bitmap(&loaded, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
    FT_Done_Glyph(loaded);
    return std::nullopt;
  }
  const FT_BitmapGlyph bitmap_glyph = reinterpret_cast<FT_BitmapGlyph>(loaded);
  const FT_Bitmap& bitmap = bitmap_glyph->bitmap;
  GlyphBitmap out;
  out.left = bitmap_glyph->left;
  out.top = bitmap_glyph->top;
  out.width = bitmap.width;
  out.height = bitmap.rows;
  // Zero-filled, so a pixel mode handled by neither branch below comes out blank. A glyph without
  // ink, such as a space, gives an empty bitmap, not a failure.
  out.coverage.resize(std::size_t{out.width} * out.height);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    // Rows are copied one at a time because FreeType's pitch may be wider than the row, while the
    // output is tightly packed.
    const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
      std::memcpy(out.coverage.data() + std::size_t{y} * out.width, row, out.width);
    } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
      for (std::uint32_t x = 0; x < out.width; ++x) {
        // One bit per pixel, highest bit first: x = 9 reads byte 1 with mask 0x40.
        out.coverage[std::size_t{y} * out.width + x] = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
      }
    }
  }
  FT_Done_Glyph(loaded);
  return out;
}

class DeviceOutline {
 public:
  // Copies of FreeType's arrays, so the outline outlives the glyph it came from and needs no
  // library to be freed.
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;
  int flags = 0;
  TextContext::Region box;
};

TextContext::Region TextContext::ink_box(const DeviceOutline& outline) { return outline.box; }

std::size_t TextContext::bytes(const DeviceOutline& outline) {
  return sizeof outline + outline.points.size() * sizeof(FT_Vector) + outline.tags.size() + outline.contours.size() * sizeof(short);
}

std::shared_ptr<const DeviceOutline> TextContext::device_outline(FontId id, std::uint32_t glyph, float size,
                                                                 std::array<float, 4> matrix, std::uint8_t fraction_x,
                                                                 std::uint8_t fraction_y, float stroke_width,
                                                                 std::span<const FontVariation> variations) {
  // Loaded at a modest size and scaled by the matrix: FreeType's sizes and 26.6
  // coordinates stay small whatever the device size, as the outline is unhinted.
  constexpr float load_size = 256;
  // The matrix is per pixel of `size`, but the glyph is loaded at 256, so a size of 512 doubles
  // each entry.
  const float factor = size / load_size;
  // The outline's points, a few times the size from the pen, stay well within 26.6's range.
  if (!(factor > 0) || !(size <= 65536)) return nullptr;
  for (float m : matrix) {
    // Entries become 16.16 fixed point, which ends just below 32768; the limit keeps the
    // conversion in range.
    if (!std::isfinite(m) || std::abs(m * factor) > 30000) return nullptr;
  }
  FT_Face face = prepare(id, load_size, variations);
  if (!face) return nullptr;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return nullptr;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
  FT_Glyph loaded = nullptr;
  if (FT_Get_Glyph(face->glyph, &loaded) != 0) return nullptr;
  // Captures `loaded` by reference because stroking replaces the glyph, and the one current at
  // return is the one to free.
  const auto done = [&](std::shared_ptr<const DeviceOutline> result) {
    FT_Done_Glyph(loaded);
    return result;
  };
  // The device frame with y up, so that FreeType's outline maps into it as drawn.
  const auto fixed = [&](float v) { return static_cast<FT_Fixed>(std::lround(v * factor * 65536.0)); };
  // FreeType's order is xx, xy, yx, yy. Turning y upward on both sides negates only the two mixed
  // terms, so b and c change sign while a and d keep theirs.
  FT_Matrix m{fixed(matrix[0]), fixed(-matrix[2]), fixed(-matrix[1]), fixed(matrix[3])};
  FT_Outline* outline = &reinterpret_cast<FT_OutlineGlyph>(loaded)->outline;
  FT_Outline_Transform(outline, &m);
  // Stroked after the transform, so the pen's width is in device pixels and stays even under a
  // skewed or uneven matrix.
  if (stroke_width > 0 && impl_->stroker) {
    FT_Stroker_Set(impl_->stroker, static_cast<FT_Fixed>(std::lround(stroke_width * 32)), FT_STROKER_LINECAP_ROUND,
                   FT_STROKER_LINEJOIN_ROUND, 0);
    if (FT_Glyph_Stroke(&loaded, impl_->stroker, 1) != 0) return done(nullptr);
    outline = &reinterpret_cast<FT_OutlineGlyph>(loaded)->outline;
  }
  // The pen's fraction below the pixel is a step down the device, so up the outline.
  FT_Outline_Translate(outline, fraction_x & 63, -(fraction_y & 63));
  auto owned = std::make_shared<DeviceOutline>();
  const auto points = static_cast<std::size_t>(std::max<int>(outline->n_points, 0));
  owned->points.assign(outline->points, outline->points + points);
  owned->tags.assign(outline->tags, outline->tags + points);
  owned->contours.assign(outline->contours, outline->contours + std::max<int>(outline->n_contours, 0));
  owned->flags = outline->flags;
  FT_BBox box;
  // The control box also covers off-curve points, so it can be larger than the ink but never
  // smaller, and it is cheaper than the exact box.
  FT_Outline_Get_CBox(outline, &box);
  const auto whole = [](double v) { return static_cast<std::int32_t>(std::clamp(v, -1e9, 1e9)); };
  // Rounded outward and flipped to y down, so the outline's top gives y0. With yMax = 130 and yMin
  // = -10 in 1/64 px, y0 is -3 and y1 is 1.
  owned->box = {whole(std::floor(box.xMin / 64.0)), whole(-std::ceil(box.yMax / 64.0)), whole(std::ceil(box.xMax / 64.0)),
                whole(-std::floor(box.yMin / 64.0))};
  return done(owned);
}

namespace {

// The tile's coverage: the outline moved so that the tile's bottom-left corner is the
// bitmap's origin (FreeType clips to the bitmap), a copy as other threads share it.
bool rasterize_tile(FT_Library library, const TextContext::TileRequest& tile) {
  if (!library) return false;
  const DeviceOutline& shape = *tile.outline;
  const TextContext::Region& r = tile.rect;
  // An empty tile counts as made, and its coverage is not touched.
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return true;
  // FreeType draws over what the buffer holds, and a lent buffer may still hold the previous tile.
  std::memset(tile.coverage, 0, static_cast<std::size_t>(r.x1 - r.x0) * static_cast<std::size_t>(r.y1 - r.y0));
  std::vector<FT_Vector> moved(shape.points);
  // The tile's left edge moves to x = 0 and its bottom edge to y = 0: with x0 = -4 and y1 = 1 the
  // points move by 256 and 64 units.
  const FT_Pos dx = -static_cast<FT_Pos>(r.x0) * 64, dy = static_cast<FT_Pos>(r.y1) * 64;
  for (FT_Vector& p : moved) {
    p.x += dx;
    p.y += dy;
  }
  FT_Outline outline{};
  outline.n_points = static_cast<decltype(outline.n_points)>(moved.size());
  outline.n_contours = static_cast<decltype(outline.n_contours)>(shape.contours.size());
  outline.points = moved.data();
  outline.tags = const_cast<char*>(shape.tags.data());
  outline.contours = const_cast<short*>(shape.contours.data());
  outline.flags = shape.flags;
  FT_Bitmap bitmap;
  FT_Bitmap_Init(&bitmap);
  bitmap.rows = static_cast<unsigned>(r.y1 - r.y0);
  bitmap.width = static_cast<unsigned>(r.x1 - r.x0);
  // A positive pitch makes the first row in memory the top one, matching the y-down rect.
  bitmap.pitch = r.x1 - r.x0;
  bitmap.buffer = tile.coverage;
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  return FT_Outline_Get_Bitmap(library, &outline, &bitmap) == 0;
}

}  // namespace

// Threads that rasterise the tiles of a stream, each with a FreeType library of its own (a
// library is not to be used by two threads at once) and coverage of its own to rasterise
// into. A stream is shared through its own record, so that a thread waking late for an
// ended stream finds nothing left in it rather than taking work from the next. Each tile
// is claimed once, by a worker or by the caller waiting for it, so none is made twice.
struct TextContext::Stream {
  // A tile goes from pending to taken to done, or from pending to skipped. Leaving pending takes a
  // compare-exchange, so exactly one thread wins it.
  enum Kind : std::uint8_t { pending, taken, done, skipped };
  // The caller's memory: an element is read only after its tile is claimed, which is why ending
  // the stream must wait for taken tiles.
  std::span<const TileRequest> tiles;
  TileCut cut;
  std::unique_ptr<std::atomic<std::uint8_t>[]> state;
  // Bytes rather than `vector<bool>`, whose packed bits could not be written by several threads at
  // once.
  std::vector<std::uint8_t> rasterised;
  // The next index for a worker to try; it runs past the end once the tiles are used up.
  std::atomic<std::size_t> next{0};
};

struct TextContext::Workers {
  using enum Stream::Kind;
  // Guards `stream`, `generation` and `stopping`, and pairs with both condition variables.
  std::mutex mutex;
  std::condition_variable wake, done_cv;
  std::shared_ptr<Stream> stream;
  // Raised for each published stream, so a thread can tell new work from what it has already seen.
  // A thread that misses several streams picks up only the latest.
  std::uint64_t generation = 0;
  bool stopping = false;
  // The tile the caller sleeps on, if any: a worker finishing it wakes the caller.
  std::atomic<std::size_t> waited{SIZE_MAX};
  std::vector<std::thread> threads;

  // Makes tile `i` of the stream once claimed.
  void make(Stream& s, std::size_t i, FT_Library library, std::vector<std::uint8_t>& scratch) {
    const TileRequest& tile = s.tiles[i];
    std::uint8_t* coverage = tile.coverage;
    if (!coverage) {
      const TextContext::Region& r = tile.rect;
      // At least one byte, so an empty rect still has a valid pointer.
      scratch.resize(std::max<std::size_t>(1, static_cast<std::size_t>(std::max(r.x1 - r.x0, 0)) *
                                                  static_cast<std::size_t>(std::max(r.y1 - r.y0, 0))));
      coverage = scratch.data();
    }
    TileRequest into = tile;
    into.coverage = coverage;
    const bool ok = rasterize_tile(library, into);
    // The result and the callback both come before the store of `done`: whoever sees `done` may
    // read the result, and may free the tiles and whatever the callback refers to.
    s.rasterised[i] = ok;
    if (s.cut) s.cut(i, ok, coverage);
    s.state[i].store(done);
    // This check follows the store of `done`, while the waiter sets `waited` before testing the
    // state. With sequentially consistent atomics at least one side sees the other, so no wake-up
    // is lost. Taking the lock keeps the notice from falling between the waiter's test and its
    // sleep.
    if (waited.load() == i) {
      const std::lock_guard lock(mutex);
      done_cv.notify_all();
    }
  }

  void work(Stream& s, FT_Library library, std::vector<std::uint8_t>& scratch) {
    for (std::size_t i; (i = s.next.fetch_add(1)) < s.tiles.size();) {
      std::uint8_t expected = pending;
      // Fails where the caller has already made or skipped the tile; the loop then moves on.
      if (s.state[i].compare_exchange_strong(expected, taken)) make(s, i, library, scratch);
    }
  }

  explicit Workers(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      threads.emplace_back([this] {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
        std::vector<std::uint8_t> scratch;
        // Matches the initial generation, so a new thread sleeps until the first stream, yet one
        // that starts after the stream was published finds the numbers different and goes straight
        // to work.
        std::uint64_t seen = 0;
        for (;;) {
          std::shared_ptr<Stream> mine;
          {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return stopping || generation != seen; });
            if (stopping) break;
            seen = generation;
            mine = stream;
          }
          // Without a library of its own the thread leaves the stream to the others.
          if (library && mine) work(*mine, library, scratch);
        }
        if (library) FT_Done_FreeType(library);
      });
    }
  }
  ~Workers() {
    {
      // Set under the lock, so a thread between testing the condition and sleeping cannot miss it.
      const std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : threads) t.join();
  }

  // Until tile `i`, taken by a worker, is done: a short spin (the tiles are small), then asleep.
  void wait_done(Stream& s, std::size_t i) {
    for (int spin = 0; spin < 2000; ++spin) {
      if (s.state[i].load() == done) return;
      std::this_thread::yield();
    }
    waited.store(i);
    std::unique_lock lock(mutex);
    done_cv.wait(lock, [&] { return s.state[i].load() == done; });
    waited.store(SIZE_MAX);
  }
};

void TextContext::start_tiles(std::span<const TileRequest> tiles, TileCut cut) {
  // The last stream must be over before its tiles and callback are replaced.
  end_tiles();
  if (tiles.empty()) return;
  if (!workers_ && impl_->library) {
    // Mesa's software rasteriser has threads of its own, idle while tiles are made.
    constexpr std::size_t max_threads = 8;
    // One fewer than the hardware threads, as the caller makes tiles too: 4 give 3 workers, 16
    // give 7, and 1 or an unknown count gives none.
    const std::size_t count = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, max_threads) - 1;
    workers_ = std::make_unique<Workers>(count);
  }
  if (!workers_) return;
  auto s = std::make_shared<Stream>();
  s->tiles = tiles;
  s->cut = std::move(cut);
  s->state = std::make_unique<std::atomic<std::uint8_t>[]>(tiles.size());
  // Relaxed is enough, as the workers receive the stream through the mutex below.
  for (std::size_t i = 0; i < tiles.size(); ++i) s->state[i].store(Stream::pending, std::memory_order_relaxed);
  s->rasterised.assign(tiles.size(), 0);
  stream_ = s;
  // Nothing is published here; the caller makes the tiles itself as it waits for them.
  if (workers_->threads.empty() || tiles.size() == 1) return;
  {
    const std::lock_guard lock(workers_->mutex);
    workers_->stream = s;
    ++workers_->generation;
  }
  workers_->wake.notify_all();
}

bool TextContext::wait_tile(std::size_t index) {
  if (!stream_ || index >= stream_->tiles.size()) return false;
  Stream& s = *stream_;
  std::uint8_t expected = Stream::pending;
  if (s.state[index].compare_exchange_strong(expected, Stream::taken)) {
    // Runs on the caller's thread, the only one to use the context's own library and `scratch_`.
    workers_->make(s, index, impl_->library, scratch_);
  } else if (expected == Stream::skipped) {
    return false;
  } else {
    // Also reached for a tile that is already done, where the first look at the state returns.
    workers_->wait_done(s, index);
  }
  return s.rasterised[index] != 0;
}

void TextContext::skip_tile(std::size_t index) {
  if (!stream_ || index >= stream_->tiles.size()) return;
  std::uint8_t expected = Stream::pending;
  // A tile already taken or done is left as it is; one in progress still reaches the callback.
  stream_->state[index].compare_exchange_strong(expected, Stream::skipped);
}

void TextContext::end_tiles() {
  if (!stream_) return;
  Stream& s = *stream_;
  for (std::size_t i = 0; i < s.tiles.size(); ++i) {
    std::uint8_t expected = Stream::pending;
    // A failed exchange writes the actual state to `expected`, so only tiles in progress are
    // waited for. After this loop no callback is running and none can start.
    if (!s.state[i].compare_exchange_strong(expected, Stream::skipped) && expected == Stream::taken) {
      workers_->wait_done(s, i);
    }
  }
  {
    const std::lock_guard lock(workers_->mutex);
    // Drops the workers' reference, so the record and its callback are freed once a late thread
    // lets go of its own.
    if (workers_->stream == stream_) workers_->stream.reset();
  }
  stream_.reset();
}

void TextContext::rasterize_tiles(std::span<TileRequest> tiles, const TileDone& then) {
  // Without FreeType, `then` is not called and the requests keep their flags.
  if (tiles.empty() || !impl_->library) return;
  // A single tile is made directly, without starting threads or ending a stream in hand.
  if (tiles.size() == 1) {
    tiles[0].rasterised = rasterize_tile(impl_->library, tiles[0]);
    if (then) then(0);
    return;
  }
  // Capturing by reference is sound because the stream ends before this function returns. Each
  // call writes only its own tile's flag.
  start_tiles(tiles, [&](std::size_t i, bool rasterised, const std::uint8_t*) {
    tiles[i].rasterised = rasterised;
    if (then) then(i);
  });
  // Waiting in order puts the caller to work as well: it makes each tile that no thread has begun.
  for (std::size_t i = 0; i < tiles.size(); ++i) wait_tile(i);
  end_tiles();
}

}  // namespace i_tarno_renderer_glcanvas::canvas
