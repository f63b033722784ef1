// fmt's formatting header, found in place of fmt's own by every target. fmt 9
// declares no instantiation of its formatting loop as the library's, so every
// unit that formats compiled a copy of the loop and of its number writers
// (about 2 s of optimiser a unit); here the loop the shared library holds is
// the one used, as fmt declares it itself from version 10 on. Clang names the
// declared loop's argument type apart from the library's symbol (it keeps the
// alias that picks the buffer's iterator in the name), so its builds, the fuzz
// targets, keep compiling their own copy.
#pragma once

#include_next <fmt/format.h>

#if FMT_VERSION < 100000 && !defined(FMT_HEADER_ONLY) && !defined(__clang__)
FMT_BEGIN_NAMESPACE
FMT_BEGIN_DETAIL_NAMESPACE
extern template FMT_API void vformat_to<char>(buffer<char>&, basic_string_view<char>,
                                              basic_format_args<FMT_BUFFER_CONTEXT(char)>, locale_ref);
FMT_END_DETAIL_NAMESPACE
FMT_END_NAMESPACE
#endif
