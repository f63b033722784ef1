// LineBreakIterator: where a text may or must break into lines (UAX #14), for the simple
// text layout's fragment iterator. The opportunities are found once, when the iterator is
// made, and kept in a shared vector, so a clone of the iterator costs one reference count
// and the line breaker rolls back by rewinding to a position for nothing.
//
// A break at offset n lies before the character starting at byte n. The end of the text is
// listed only when the text ends with a line terminator (a mandatory break there makes an
// empty last line); otherwise the caller treats the end as an allowed break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/sharedvector/shared_vector.h"

namespace i_tarno_core::textlayout {

enum class LineBreakKind : std::uint8_t { mandatory, allowed };

struct LineBreak {
  std::size_t offset = 0;
  LineBreakKind kind = LineBreakKind::allowed;
  friend bool operator==(const LineBreak&, const LineBreak&) = default;
};

class LineBreakIterator {
 public:
  explicit LineBreakIterator(std::string_view text);

  std::optional<LineBreak> next() {
    if (position_ >= breaks_.size()) return std::nullopt;
    return breaks_[position_++];
  }
  const SharedVector<LineBreak>& breaks() const { return breaks_; }
  // The index of the next break, to come back to with `rewind`.
  std::size_t position() const { return position_; }
  void rewind(std::size_t position) { position_ = position; }

 private:
  SharedVector<LineBreak> breaks_;
  std::size_t position_ = 0;
};

}  // namespace i_tarno_core::textlayout
