#include "core/textlayout/linebreak_unicode.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace i_tarno_core::textlayout {
namespace {

bool ends_with_line_terminator(std::string_view text) {
  if (text.empty()) return false;
  std::int32_t end = static_cast<std::int32_t>(text.size());
  UChar32 c;
  U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), 0, end, c);
  if (c < 0) return false;
  auto line_break = static_cast<ULineBreak>(u_getIntPropertyValue(c, UCHAR_LINE_BREAK));
  return line_break == U_LB_MANDATORY_BREAK || line_break == U_LB_CARRIAGE_RETURN || line_break == U_LB_LINE_FEED ||
         line_break == U_LB_NEXT_LINE;
}

icu::BreakIterator* line_iterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<icu::BreakIterator>(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
  }();
  return iterator.get();
}

// ASCII letters, digits, spaces and line ends: the classes AL, NU, SP, CR and LF only.
bool is_plain_ascii(std::string_view text) {
  for (char c : text) {
    bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    if (!letter && !(c >= '0' && c <= '9') && c != ' ' && c != '\n' && c != '\r') return false;
  }
  return true;
}

// UAX #14 over those five classes, which most Latin paragraphs are made of: a hard break
// after LF and after a CR not followed by LF (LB4, LB5), none before SP, CR or LF (LB6,
// LB7), an opportunity after spaces (LB18) and none between letters and digits (LB23,
// LB25, LB28). Faster than the general rule engine by an order of magnitude.
void plain_ascii_breaks(std::string_view text, SharedVector<LineBreak>& breaks) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    char before = text[i - 1], after = text[i];
    if (before == '\n' || (before == '\r' && after != '\n')) {
      breaks.push({i, LineBreakKind::mandatory});
      continue;
    }
    if (after == ' ' || after == '\n' || after == '\r') continue;
    if (before == ' ') breaks.push({i, LineBreakKind::allowed});
  }
  char last = text.back();
  if (last == '\n' || last == '\r') breaks.push({text.size(), LineBreakKind::mandatory});
}

}  // namespace

LineBreakIterator::LineBreakIterator(std::string_view text) {
  if (!text.empty() && is_plain_ascii(text)) {
    plain_ascii_breaks(text, breaks_);
    return;
  }
  icu::BreakIterator* iterator = line_iterator();
  if (text.empty() || iterator == nullptr) return;
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return;
  iterator->setText(utext, status);
  bool keep_end = ends_with_line_terminator(text);
  for (std::int32_t at = iterator->next(); at != icu::BreakIterator::DONE; at = iterator->next()) {
    auto offset = static_cast<std::size_t>(at);
    if (offset >= text.size() && !keep_end) break;
    bool mandatory = iterator->getRuleStatus() >= UBRK_LINE_HARD;
    breaks_.push({offset, mandatory ? LineBreakKind::mandatory : LineBreakKind::allowed});
  }
  utext_close(utext);
}

}  // namespace i_tarno_core::textlayout
