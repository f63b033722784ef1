// Run-time side of the UI language's date builtins for calendars and date pickers: today,
// month lengths and first weekdays, and dates parsed and rendered through strftime-style
// patterns.
//
// Dates are proleptic Gregorian dates without time or zone. Nothing here fails on bad
// input: an impossible date, an out-of-range year or an unusable pattern gives an absent
// value, 0 or the empty string. Only date_now reads the clock and the local time zone;
// everything else is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/string/shared_string.h"

namespace i_tarno_core::date_time {

// A calendar date in the order the language passes it around. Years are astronomical:
// 0 is the year before 1.
struct Date {
  std::int32_t day;
  std::int32_t month;
  std::int32_t year;

  friend bool operator==(const Date&, const Date&) = default;
};

inline constexpr std::int32_t MIN_YEAR = -262143;
inline constexpr std::int32_t MAX_YEAR = 262142;

// Today in the process's local time zone.
Date date_now();

// 28 to 31; nothing for a month outside 1..12 or when this month's or the next month's
// first day lies outside the valid years.
std::optional<std::int64_t> month_day_count(std::uint32_t month, std::int32_t year);

// Weekday of the month's first day, Sunday 0 to Saturday 6; 0 for an invalid month or year.
std::int32_t month_offset(std::uint32_t month, std::int32_t year);

// Reads a date from `text` laid out as `format`. Time, fraction and zone directives read
// their fields but do not change the date. Left-over text, a literal that does not match,
// contradicting fields or too few of them give nothing.
std::optional<Date> parse_date(std::string_view text, std::string_view format);

}  // namespace i_tarno_core::date_time

namespace i_tarno_core::builtin_functions {

// Whether parse_date reads a date from `text` with `format`.
bool valid_date(string::SharedString text, string::SharedString format);

// The date rendered through `format`; the empty string for a date that does not exist and
// for a format a date alone cannot fill (unknown, time, zone or timestamp directives).
string::SharedString format_date(string::SharedString format, std::uint32_t day,
                                 std::uint32_t month, std::int32_t year);

}  // namespace i_tarno_core::builtin_functions
