#include "renderers/glcanvas/font_cache.h"

#include <algorithm>

#include "common/internal_error.h"

namespace i_tarno_renderer_glcanvas {

namespace {
struct ThreadCache {
  std::unique_ptr<FontCache> cache;
  bool borrowed = false;
};
thread_local ThreadCache thread_cache;
}  // namespace

FontCache::Borrow::Borrow() {
  if (thread_cache.borrowed) i_tarno_common::internal_error("the font cache is already borrowed");
  if (!thread_cache.cache) thread_cache.cache = std::make_unique<FontCache>();
  thread_cache.borrowed = true;
  cache = thread_cache.cache.get();
}

FontCache::Borrow::~Borrow() { thread_cache.borrowed = false; }

FontUser FontCache::new_user() {
  static thread_local FontUser next = 0;
  return ++next;
}

std::optional<canvas::FontId> FontCache::font(const i_tarno_common::sharedfonts::Font& font, FontUser user) {
  const Key key{font.data.id(), font.index};
  auto found = fonts_.find(key);
  if (found == fonts_.end()) {
    Entry entry;
    // The blob copy keeps the bytes alive as long as the text context holds the face.
    auto owner = std::make_shared<i_tarno_common::sharedfonts::FontBlob>(font.data);
    const std::span<const std::uint8_t> bytes = owner->bytes();
    if (auto id = text_context_->add_font(std::move(owner), bytes, font.index)) entry.id = *id;
    found = fonts_.emplace(key, std::move(entry)).first;
  }
  std::vector<FontUser>& users = found->second.users;
  if (std::find(users.begin(), users.end(), user) == users.end()) users.push_back(user);
  return found->second.id;
}

void FontCache::release_user(FontUser user) {
  for (auto it = fonts_.begin(); it != fonts_.end();) {
    std::vector<FontUser>& users = it->second.users;
    users.erase(std::remove(users.begin(), users.end(), user), users.end());
    if (users.empty()) {
      if (it->second.id) text_context_->remove_font(*it->second.id);
      it = fonts_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace i_tarno_renderer_glcanvas
