// FontCache: the fonts registered with the text context that every canvas of this
// thread draws glyphs from, so that a font is registered once for all windows. Each
// window (canvas) that draws with a font is noted as its user; a font is released when
// its last window lets go of it. One per thread, borrowed for one lookup at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/sharedfonts.h"
#include "renderers/glcanvas/canvas/text_context.h"

namespace i_tarno_renderer_glcanvas {

// Who draws with a font: one number per canvas.
using FontUser = std::uint64_t;

class FontCache {
 public:
  FontCache() : text_context_(std::make_shared<canvas::TextContext>()) {}

  // The thread's cache, borrowed exclusively for the call; a nested borrow stops the program.
  template <class F>
  static auto with(F&& f) {
    Borrow borrow;
    return f(*borrow.cache);
  }

  const std::shared_ptr<canvas::TextContext>& text_context() const { return text_context_; }
  // The canvas id of the font, registered on first use; none when the data cannot be read.
  std::optional<canvas::FontId> font(const i_tarno_common::sharedfonts::Font& font, FontUser user);
  // The user is gone: fonts nobody else uses are released.
  void release_user(FontUser user);
  std::size_t font_count() const { return fonts_.size(); }
  static FontUser new_user();

 private:
  struct Key {
    std::uint64_t blob = 0;
    std::uint32_t index = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const { return std::hash<std::uint64_t>()(key.blob * 31 + key.index); }
  };
  struct Entry {
    std::optional<canvas::FontId> id;
    std::vector<FontUser> users;
  };
  struct Borrow {
    Borrow();
    ~Borrow();
    FontCache* cache;
  };

  std::shared_ptr<canvas::TextContext> text_context_;
  std::unordered_map<Key, Entry, KeyHash> fonts_;
};

}  // namespace i_tarno_renderer_glcanvas
