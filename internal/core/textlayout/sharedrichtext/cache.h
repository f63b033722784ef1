// TextLayoutCache: a renderer's shaped paragraphs per text item, the record of their last
// layout and their content widths, so that a text is shaped again only when something it
// was shaped from changes, and broken into lines again only when its box changes.
//
// Shaping runs inside the entry's dependency tracker: every property the shaping read
// (text, colours) dirties the entry when it changes. What the caller read before, into the
// shaping parameters (font, wrap, line height, stroke), is compared instead. The cache is
// emptied when the window's scale factor changes, and entries unused in the current and
// the previous frame lose their paragraphs once the cache has grown past its threshold.
// Callers take the paragraphs in a guard that puts them back; using the cache while a
// guard holds it stops the program. UI thread only.
//
// The shaped paragraphs weigh some 40 bytes for each byte of their text, so the texts kept
// shaped hold at most `max_kept_text_bytes` together: past them a text longer than
// `always_kept_text_bytes` is left out (shaped as empty, without the work of shaping it)
// and the console says so, once until its messages are cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/item_rendering/item_cache.h"
#include "core/item_tree/item_window.h"
#include "core/textlayout/sharedrichtext/layout.h"

namespace i_tarno_core::item_rendering {

// The least and the preferred width of the paragraphs, for the line limit they were measured with.
struct CachedContentWidths {
  std::optional<std::size_t> line_limit;
  sharedrichtext::layout::ContentWidths widths;
};

struct CachedParagraphs {
  // Set after a layout, emptied by a new shaping.
  std::optional<sharedrichtext::layout::LayoutRecord> layout_record;
  // Absent while lent to a guard or after pruning.
  std::optional<std::vector<sharedrichtext::shaping::TextParagraph>> paragraphs;
  // The parameters they were shaped with.
  sharedrichtext::shaping::LayoutWithoutLineBreaksBuilder shaped_with;
  std::uint32_t generation = 0;
  // Measured from these paragraphs; goes with them when the text is shaped again.
  std::optional<CachedContentWidths> content_widths;
  // The bytes of text the paragraphs were shaped from, as admitted by the cache.
  std::size_t text_bytes = 0;
  // Left out past the cache's budget: tried again at each use, shaped once the budget has room.
  bool left_out = false;
};

class TextLayoutCache;

// The paragraphs and layout record of one text, lent by the cache until the guard ends.
class CachedParagraphsGuard {
 public:
  CachedParagraphsGuard(const CachedParagraphsGuard&) = delete;
  CachedParagraphsGuard& operator=(const CachedParagraphsGuard&) = delete;
  CachedParagraphsGuard(CachedParagraphsGuard&& other) noexcept;
  ~CachedParagraphsGuard();

  std::vector<sharedrichtext::shaping::TextParagraph>& paragraphs() { return *paragraphs_; }
  std::optional<sharedrichtext::layout::LayoutRecord> take_layout_record() { return std::exchange(record_, std::nullopt); }
  // Hands a finished layout's paragraphs and record back, to be put into the entry.
  void restore(sharedrichtext::layout::Layout layout);
  // The entry's content widths; null without an entry.
  std::optional<CachedContentWidths>* content_widths() { return entry_ == nullptr ? nullptr : &entry_->content_widths; }

 private:
  friend CachedParagraphsGuard cached_paragraphs(
      TextLayoutCache*, const item_tree::ItemRc*, const sharedrichtext::shaping::LayoutWithoutLineBreaksBuilder&,
      bool, const item_tree::ItemWindow*,
      const std::function<std::vector<sharedrichtext::shaping::TextParagraph>()>&);
  CachedParagraphsGuard() = default;
  std::optional<std::vector<sharedrichtext::shaping::TextParagraph>> paragraphs_;
  std::optional<sharedrichtext::layout::LayoutRecord> record_;
  CachedParagraphs* entry_ = nullptr;
  TextLayoutCache* cache_ = nullptr;
};

class TextLayoutCache {
 public:
  TextLayoutCache() = default;

  // Renderers add one at the start of every frame; wraps.
  void next_generation() { ++generation_; }
  std::uint32_t generation() const { return generation_; }
  void set_generation(std::uint32_t generation) { generation_ = generation; }

  void clear_if_scale_factor_changed(const item_tree::ItemWindow& window) {
    paragraphs_.clear_on_scale_factor_change(window);
  }
  void component_destroyed(const void* item_tree) { paragraphs_.component_destroyed(item_tree); }
  void clear_all() { paragraphs_.clear_all(); }

  // Small texts (labels, names, values) are kept whatever the budget: there are at most as
  // many of them as items.
  static constexpr std::size_t max_kept_text_bytes = std::size_t{4} << 20;
  static constexpr std::size_t always_kept_text_bytes = 256;

  // Whether a text of `bytes` may be shaped and kept; called by a shaping in this cache,
  // which shapes nothing when it is refused.
  bool admit_text(std::size_t bytes);
  std::size_t kept_text_bytes() const { return kept_text_bytes_; }

  std::size_t shaped_count() const { return shaped_count_; }
  std::size_t prune_threshold() const { return prune_threshold_; }
  // The entry of `item`, when there is one.
  const CachedParagraphs* entry(const item_tree::ItemRc& item) {
    auto* found = paragraphs_.find(item);
    return found == nullptr ? nullptr : &found->data;
  }

 private:
  friend class CachedParagraphsGuard;
  friend CachedParagraphsGuard cached_paragraphs(
      TextLayoutCache*, const item_tree::ItemRc*, const sharedrichtext::shaping::LayoutWithoutLineBreaksBuilder&,
      bool, const item_tree::ItemWindow*,
      const std::function<std::vector<sharedrichtext::shaping::TextParagraph>()>&);
  void prune();

  ItemCache<CachedParagraphs> paragraphs_;
  std::size_t shaped_count_ = 0;
  std::size_t prune_threshold_ = 1024;
  // At least the bytes of text the kept paragraphs were shaped from: entries dropped with
  // their item trees are counted until the next prune.
  std::size_t kept_text_bytes_ = 0;
  // What the shaping under way was admitted with or refused.
  std::size_t admitted_bytes_ = 0;
  bool refused_ = false;
  std::optional<std::uint32_t> pruned_for_budget_;
  std::optional<std::uint64_t> told_for_;
  std::uint32_t generation_ = 0;
  bool borrowed_ = false;
};

// The paragraphs of `item` in `cache`, shaped by `shape` when the entry is missing, was
// shaped with other parameters than `shaping` (font request, wrap mode, stroke, sizes, and
// the line-height factor except for width measurement), holds none, or its tracker is
// dirty. Without a cache or an item the text is shaped every time and nothing is kept.
CachedParagraphsGuard cached_paragraphs(
    TextLayoutCache* cache, const item_tree::ItemRc* item,
    const sharedrichtext::shaping::LayoutWithoutLineBreaksBuilder& shaping, bool width_measurement,
    const item_tree::ItemWindow* window,
    const std::function<std::vector<sharedrichtext::shaping::TextParagraph>()>& shape);

// Whether the text of `source` may be shaped for `cache` (always without a cache, which keeps nothing).
bool admits_text(TextLayoutCache* cache, const PlainOrStyledText& text);

}  // namespace i_tarno_core::item_rendering
