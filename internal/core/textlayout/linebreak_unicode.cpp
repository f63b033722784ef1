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

}  // namespace

LineBreakIterator::LineBreakIterator(std::string_view text) {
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
