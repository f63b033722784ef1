// Fuzz target: any text parses as styled text, with one styled argument per placeholder
// position, without crashing; every span and link lies inside its paragraph's text and
// every error range inside the source.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "common/styled_text.h"
#include "property.h"

namespace {

using namespace i_tarno_common;

using tarno_fuzz::fail;

void check_range(TextRange range, std::size_t size, const char* what) {
  if (range.start > range.end || range.end > size) fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  StyledTextParagraph argument{"arg", {{{0, 3}, Style::of(StyleKind::strong)}}, {{{0, 3}, "u"}}};
  std::vector<std::span<const StyledTextParagraph>> arguments(2, std::span<const StyledTextParagraph>(&argument, 1));
  StyledTextParseResult result = parse_interpolated(source, arguments);
  for (const StyledTextParagraph& paragraph : result.paragraphs) {
    for (const FormattedSpan& span : paragraph.formatting) check_range(span.range, paragraph.text.size(), "span range");
    for (const StyledTextLink& link : paragraph.links) check_range(link.range, paragraph.text.size(), "link range");
  }
  for (const StyledTextParseError& error : result.errors) {
    if (error.range) check_range(*error.range, size, "error range");
    if (error.message().empty()) fail("empty error message");
  }
  return 0;
}
