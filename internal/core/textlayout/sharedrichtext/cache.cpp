#include "core/textlayout/sharedrichtext/cache.h"

#include <cmath>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "core/debug_log.h"

namespace i_tarno_core::item_rendering {

namespace {

using sharedrichtext::shaping::LayoutWithoutLineBreaksBuilder;

// A NaN equals a NaN here: a text sized NaN must not be shaped again at every use.
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }
bool same(const std::optional<float>& a, const std::optional<float>& b) {
  return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

bool same(const std::optional<graphics::RequestedFont>& a, const std::optional<graphics::RequestedFont>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->family == b->family && a->weight == b->weight && same(a->pixel_size, b->pixel_size) &&
         same(a->letter_spacing, b->letter_spacing) && a->italic == b->italic;
}

// The callers read the font request and the rest before shaping, outside the entry's
// tracker, so a change of any of them shows only here.
bool shaped_alike(const LayoutWithoutLineBreaksBuilder& kept, const LayoutWithoutLineBreaksBuilder& wanted,
                  bool width_measurement) {
  return kept.text_wrap == wanted.text_wrap &&
         (width_measurement || same(kept.line_height_factor, wanted.line_height_factor)) &&
         same(kept.font_request, wanted.font_request) && kept.stroke == wanted.stroke &&
         same(kept.scale_factor, wanted.scale_factor) && same(kept.pixel_size, wanted.pixel_size) &&
         kept.break_overflowing_words == wanted.break_overflowing_words;
}

}  // namespace

CachedParagraphsGuard::CachedParagraphsGuard(CachedParagraphsGuard&& other) noexcept
    : paragraphs_(std::move(other.paragraphs_)),
      record_(std::move(other.record_)),
      entry_(std::exchange(other.entry_, nullptr)),
      cache_(std::exchange(other.cache_, nullptr)) {}

CachedParagraphsGuard::~CachedParagraphsGuard() {
  if (entry_ != nullptr) {
    if (paragraphs_) entry_->paragraphs = std::move(paragraphs_);
    if (record_) entry_->layout_record = std::move(record_);
  }
  if (cache_ != nullptr) cache_->borrowed_ = false;
}

void CachedParagraphsGuard::restore(sharedrichtext::layout::Layout layout) {
  paragraphs_ = std::move(layout.paragraphs);
  record_ = std::move(layout.record);
}

bool TextLayoutCache::admit_text(std::size_t bytes) {
  const auto fits = [&] {
    return bytes <= always_kept_text_bytes ||
           bytes <= max_kept_text_bytes - std::min(kept_text_bytes_, max_kept_text_bytes);
  };
  // A prune counts the bytes exactly and drops the texts of older frames; once a frame, so
  // that a frame of many refused texts walks the cache once.
  if (!fits() && pruned_for_budget_ != generation_) {
    pruned_for_budget_ = generation_;
    prune();
  }
  refused_ = !fits();
  admitted_bytes_ = refused_ ? 0 : bytes;
  if (refused_ && told_for_ != debug_log::message_clearings()) {
    told_for_ = debug_log::message_clearings();
    debug_log::log_message(
        fmt::format("The texts shown have more than {} bytes: the rest of them are left out", max_kept_text_bytes));
  }
  return !refused_;
}

bool admits_text(TextLayoutCache* cache, const PlainOrStyledText& text) {
  if (cache == nullptr) return true;
  std::size_t bytes = 0;
  if (const auto* plain = std::get_if<string::SharedString>(&text)) {
    bytes = plain->size();
  } else {
    for (const auto& paragraph : std::get<styled_text::StyledText>(text).paragraphs) bytes += paragraph.text.size();
  }
  return cache->admit_text(bytes);
}

void TextLayoutCache::prune() {
  std::size_t kept = 0;
  std::size_t kept_bytes = 0;
  for (auto& [tree, entries] : paragraphs_.entries()) {
    for (auto& [index, cached] : entries.items) {
      // Wrapping arithmetic: an entry stamped just before the counter wrapped is recent.
      if (static_cast<std::uint32_t>(generation_ - cached.data.generation) < 2) {
        ++kept;
        if (cached.data.paragraphs) kept_bytes += cached.data.text_bytes;
        continue;
      }
      cached.data.text_bytes = 0;
      cached.data.paragraphs.reset();
      cached.data.layout_record.reset();
      cached.data.content_widths.reset();
    }
  }
  shaped_count_ = kept;
  kept_text_bytes_ = kept_bytes;
  // Twice what is kept: a frame that shapes thousands of new texts (a design's first) prunes
  // a few times, each walk paid for by as many shapings, rather than every 512 of them.
  prune_threshold_ = std::max<std::size_t>(2 * kept, 1024);
}

CachedParagraphsGuard cached_paragraphs(
    TextLayoutCache* cache, const item_tree::ItemRc* item, const LayoutWithoutLineBreaksBuilder& shaping,
    bool width_measurement, const item_tree::ItemWindow* window,
    const std::function<std::vector<sharedrichtext::shaping::TextParagraph>()>& shape) {
  CachedParagraphsGuard guard;
  if (cache == nullptr || item == nullptr) {
    guard.paragraphs_ = shape();
    return guard;
  }
  if (cache->borrowed_) i_tarno_common::internal_error("the text layout cache is already borrowed");
  if (window != nullptr) cache->clear_if_scale_factor_changed(*window);
  if (cache->shaped_count_ > cache->prune_threshold_) cache->prune();

  auto& entries = cache->paragraphs_.tree_entries(*item);
  auto found = entries.find(item->index());
  bool reshape = found == entries.end();
  if (!reshape) {
    const CachedParagraphs& data = found->second.data;
    reshape = !shaped_alike(data.shaped_with, shaping, width_measurement) || !data.paragraphs ||
              !found->second.tracker || found->second.tracker->is_dirty() || data.left_out;
  }
  if (reshape) {
    if (found == entries.end()) found = entries.emplace(item->index(), CachedGraphicsData<CachedParagraphs>{}).first;
    if (!found->second.tracker) found->second.tracker = std::make_unique<properties::PropertyTracker<>>();
    ++cache->shaped_count_;
    const std::size_t old_bytes = found->second.data.paragraphs ? found->second.data.text_bytes : 0;
    cache->kept_text_bytes_ -= std::min(old_bytes, cache->kept_text_bytes_);
    // A prune while shaping (to make room for this text) must not count what it replaces.
    found->second.data.text_bytes = 0;
    cache->admitted_bytes_ = 0;
    cache->refused_ = false;
    // Shaping may look at other caches, never this one: it is borrowed only afterwards.
    std::vector<sharedrichtext::shaping::TextParagraph> paragraphs =
        found->second.tracker->evaluate_as_dependency_root(shape);
    auto again = cache->paragraphs_.tree_entries(*item).find(item->index());
    if (again == entries.end()) i_tarno_common::internal_error("a text layout cache entry vanished while shaping");
    found = again;
    found->second.data = CachedParagraphs{std::nullopt, std::move(paragraphs),  shaping,        0,
                                          std::nullopt, cache->admitted_bytes_, cache->refused_};
    cache->kept_text_bytes_ += cache->admitted_bytes_;
  }
  found->second.tracker->register_as_dependency_to_current_binding();
  CachedParagraphs& data = found->second.data;
  data.generation = cache->generation_;
  guard.paragraphs_ = data.paragraphs ? std::move(data.paragraphs) : std::vector<sharedrichtext::shaping::TextParagraph>{};
  data.paragraphs.reset();
  guard.record_ = std::move(data.layout_record);
  data.layout_record.reset();
  guard.entry_ = &data;
  guard.cache_ = cache;
  cache->borrowed_ = true;
  return guard;
}

}  // namespace i_tarno_core::item_rendering
