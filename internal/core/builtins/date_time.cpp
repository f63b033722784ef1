/*
 * Converts calendar dates to and from text under strftime-like formats, and answers how long a
 * month is and on which weekday it starts. All calendar work goes through a day number, so
 * validation, week rules and weekdays are plain integer arithmetic. A format is first split into
 * items, which parsing and rendering share. Parsing walks the items over the text, collects
 * fields, picks one day from them and then checks that day against the date fields read. Rendering
 * derives the facts of one day and prints them item by item. Failure travels up as an empty
 * optional or false, and no partial result is returned.
 */
#include "core/builtins/date_time.h"

#include <array>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace i_tarno_core::date_time {

namespace {

// ---- Calendar arithmetic on day numbers (days since 1970-01-01) ----

bool is_leap_year(std::int64_t year) {
  // 1900 divides by 100 but not by 400 and has 365 days; 2000 divides by 400 and is a leap year.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already be within 1 to 12, because it indexes the table unchecked; from_ymd tests
// it before calling.
std::int32_t days_in_month(std::int64_t year, std::int32_t month) {
  static constexpr std::array<std::int32_t, 12> lengths = {31, 28, 31, 30, 31, 30,
                                                           31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : lengths[static_cast<std::size_t>(month - 1)];
}

std::int32_t days_in_year(std::int64_t year) { return is_leap_year(year) ? 366 : 365; }

bool is_valid_year(std::int64_t year) { return year >= MIN_YEAR && year <= MAX_YEAR; }

// Rounds towards negative infinity, where the built-in division truncates towards zero. Years
// before 0 and days before the epoch depend on it: floor_div(-1, 400) is -1, while -1 / 400 is 0,
// which would put year -1 in the wrong 400-year era.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t quotient = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? quotient - 1 : quotient;
}

// For a positive divisor the result lies between 0 and b - 1, even for negative input:
// floor_mod(-1, 7) is -1 - (-1 * 7) = 6.
std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

// Shifts the year to start in March so that the leap day is the last day of a year.
std::int64_t days_from_civil(std::int64_t year, std::int32_t month, std::int32_t day) {
  // January and February count as the last two months of the preceding shifted year.
  year -= month <= 2;
  std::int64_t era = floor_div(year, 400);
  std::int64_t year_of_era = year - era * 400;
  // Counting March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0 for
  // March, 31 for April, 61 for May. The formula works because five months from March on hold 153
  // days, and the irregular February comes last.
  std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days, and 719468 moves the origin from 0000-03-01 to
  // 1970-01-01. For 1970-01-01 itself the shifted year is 1969, so the era is 4, the year of the
  // era 369 and the day of the year 306; that makes 584388 + 135080 - 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

// A proleptic Gregorian date with month and day counted from 1; the year is wide so that
// intermediate results outside the valid range still fit.
struct Civil {
  std::int64_t year;
  std::int32_t month;
  std::int32_t day;
};

// The inverse of days_from_civil: undoes the shift of origin, then peels off the era, the year
// within it and the month, still in years that start in March.
Civil civil_from_days(std::int64_t days) {
  days += 719468;
  std::int64_t era = floor_div(days, 146097);
  std::int64_t day_of_era = days - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters only on the final day of
  // an era: day 146096 gives 146096 - 100 + 4 - 1 = 145999, hence year 399; without it the
  // quotient would be 400.
  std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  auto day = static_cast<std::int32_t>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  // Shifted months 0 to 9 are March to December, and 10 and 11 are January and February, which is
  // why the next line adds one to the year for those two.
  auto month = static_cast<std::int32_t>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  return {year_of_era + era * 400 + (month <= 2), month, day};
}

// Sunday 0 to Saturday 6; 1970-01-01 was a Thursday.
std::int32_t weekday_from_sunday(std::int64_t days) {
  // Day 0 gives 4, a Thursday. The floored remainder keeps earlier days in range as well: day -1
  // gives 3, a Wednesday.
  return static_cast<std::int32_t>(floor_mod(days + 4, 7));
}

// Monday 0 to Sunday 6: Sunday's 0 becomes 6 and Monday's 1 becomes 0.
std::int32_t weekday_from_monday(std::int64_t days) { return (weekday_from_sunday(days) + 6) % 7; }

// The checks run on the 64-bit values before anything is narrowed, so a large number cannot wrap
// into a plausible month or day. The month is tested first because days_in_month uses it as an
// index.
std::optional<std::int64_t> from_ymd(std::int64_t year, std::int64_t month, std::int64_t day) {
  if (!is_valid_year(year) || month < 1 || month > 12) return std::nullopt;
  auto month32 = static_cast<std::int32_t>(month);
  if (day < 1 || day > days_in_month(year, month32)) return std::nullopt;
  return days_from_civil(year, month32, static_cast<std::int32_t>(day));
}

// Ordinals count from 1, so day 366 is accepted in leap years only.
std::optional<std::int64_t> from_ordinal(std::int64_t year, std::int64_t ordinal) {
  if (!is_valid_year(year) || ordinal < 1 || ordinal > days_in_year(year)) return std::nullopt;
  return days_from_civil(year, 1, 1) + ordinal - 1;
}

// A full description of one day, as the directives see it.
struct DayFacts {
  std::int64_t year;
  std::int32_t month;
  std::int32_t day;
  // 1 on January 1, up to 366.
  std::int32_t ordinal;
  std::int32_t weekday;  // Sunday 0
  // Can differ from `year` in the days around New Year, so the two must not be mixed when a week
  // is printed or checked.
  std::int64_t iso_year;
  std::int32_t iso_week;
  // 0 for the days before the year's first Sunday; the next field does the same with Monday.
  std::int32_t week_from_sunday;
  std::int32_t week_from_monday;
};

// The ISO week holds the year's first Thursday in week 1, so the week's Thursday decides
// which year a week belongs to.
DayFacts facts_of(std::int64_t days) {
  Civil civil = civil_from_days(days);
  DayFacts facts{};
  facts.year = civil.year;
  facts.month = civil.month;
  facts.day = civil.day;
  facts.ordinal = static_cast<std::int32_t>(days - days_from_civil(civil.year, 1, 1) + 1);
  facts.weekday = weekday_from_sunday(days);
  // Goes back to the Monday of the week and on three days. For Friday 2021-01-01 that is
  // 2020-12-31, day 366 of 2020, so the day belongs to week 365 / 7 + 1 = 53 of ISO year 2020.
  std::int64_t thursday = days - weekday_from_monday(days) + 3;
  Civil thursday_civil = civil_from_days(thursday);
  facts.iso_year = thursday_civil.year;
  facts.iso_week =
      static_cast<std::int32_t>((thursday - days_from_civil(thursday_civil.year, 1, 1)) / 7 + 1);
  // Counts the Sundays up to and including this day. In 2021, Friday January 1 gives (1 - 5 + 6) /
  // 7 = 0 and Sunday January 3 gives (3 - 0 + 6) / 7 = 1. The numerator is at least 1, so
  // truncation does no harm.
  facts.week_from_sunday = (facts.ordinal - facts.weekday + 6) / 7;
  facts.week_from_monday = (facts.ordinal - weekday_from_monday(days) + 6) / 7;
  return facts;
}

// January 4 lies in ISO week 1 in every year, since the week that holds the first Thursday must
// contain it; the Monday of its week therefore opens the ISO year.
std::int64_t iso_week_one_monday(std::int64_t iso_year) {
  std::int64_t january_fourth = days_from_civil(iso_year, 1, 4);
  return january_fourth - weekday_from_monday(january_fourth);
}

std::optional<std::int64_t> from_iso_week(std::int64_t iso_year, std::int64_t week,
                                          std::int32_t weekday) {
  if (!is_valid_year(iso_year) || week < 1) return std::nullopt;
  std::int64_t monday = iso_week_one_monday(iso_year);
  // The distance between two successive ISO new years is a whole number of weeks, 52 or 53, so
  // week 53 is refused in years that lack it.
  std::int64_t weeks = (iso_week_one_monday(iso_year + 1) - monday) / 7;
  if (week > weeks) return std::nullopt;
  // The weekday comes in with Sunday as 0, but ISO weeks end on Sunday: (0 + 6) % 7 = 6 puts it
  // last.
  std::int64_t days = monday + (week - 1) * 7 + (weekday + 6) % 7;
  // The first and last ISO weeks can reach into a neighbouring calendar year, so at the ends of
  // the supported range a valid ISO year may still yield a day outside it.
  if (!is_valid_year(civil_from_days(days).year)) return std::nullopt;
  return days;
}

// ---- The directive language ----

enum class NumericKind {
  Year,
  YearDiv100,
  YearMod100,
  IsoYear,
  IsoYearMod100,
  Quarter,
  Month,
  Day,
  WeekFromSunday,
  WeekFromMonday,
  IsoWeek,
  WeekdayFromSunday,
  WeekdayFromMonday,
  Ordinal,
  Hour,
  Hour12,
  Minute,
  Second,
  Nanosecond,
  Timestamp,
};

// Directives that are not a plain padded number. Of these only the month and weekday names can be
// rendered from a date; the others serve parsing alone.
enum class FixedKind {
  ShortMonthName,
  LongMonthName,
  ShortWeekdayName,
  LongWeekdayName,
  LowerAmPm,
  UpperAmPm,
  Fraction,   // %.f: an optional point and any digits
  Fraction3,  // %.3f and the like: an optional point and exactly that many digits
  Fraction6,
  Fraction9,
  Digits3,  // %3f and the like: exactly that many digits
  Digits6,
  Digits9,
  TimeZoneName,
  Offset,
  OffsetColon,
  OffsetDoubleColon,
  OffsetTripleColon,
  OffsetPermissive,
  DateTimeSeparator,  // of %+: "T", "t" or a space
  OffsetOrZulu,       // of %+: an offset with colon, or "Z"
};

// Matters for rendering only; parsing skips white space before a number and reads its digits
// whatever the padding says.
enum class Padding { None, Zero, Space };

enum class ItemKind { Literal, Space, Numeric, Fixed };

// One step of a format. `numeric` and `padding` mean something only for Numeric items and `fixed`
// only for Fixed ones. `text` is a view into the format or a string literal, so the format's
// storage must outlive the items.
struct Item {
  ItemKind kind;
  std::string_view text = {};  // of a literal or a run of white space
  NumericKind numeric = NumericKind::Year;
  Padding padding = Padding::Zero;
  FixedKind fixed = FixedKind::ShortMonthName;
};

Item literal(std::string_view text) { return {ItemKind::Literal, text}; }
Item space(std::string_view text) { return {ItemKind::Space, text}; }
Item numeric(NumericKind kind, Padding padding = Padding::Zero) {
  return {ItemKind::Numeric, {}, kind, padding};
}
Item fixed(FixedKind kind) { return {ItemKind::Fixed, {}, NumericKind::Year, Padding::Zero, kind}; }

// U8_NEXT reports malformed bytes as a negative value; the sign test makes them ordinary text and
// not white space.
bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// The first code point of `text` and its length in bytes; a malformed byte is one unit.
std::pair<UChar32, std::size_t> first_code_point(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // A UTF-8 sequence has at most four bytes, so the cap loses nothing and keeps the conversion to
  // 32 bits exact for texts of any size.
  std::int32_t length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 4));
  std::int32_t next = 0;
  UChar32 c;
  // The macro reads the first byte without testing the length, so `text` must not be empty; the
  // callers check that before they get here.
  U8_NEXT(bytes, next, length, c);
  return {c, static_cast<std::size_t>(next)};
}

std::string_view skip_white_space(std::string_view text) {
  while (!text.empty()) {
    auto [c, length] = first_code_point(text);
    if (!is_white_space(c)) break;
    text.remove_prefix(length);
  }
  return text;
}

// Appends the items of one directive (the text after "%" and any padding modifier);
// false for an unknown one.
bool append_directive(std::vector<Item>& items, std::string_view directive, std::size_t& used) {
  using N = NumericKind;
  using F = FixedKind;
  // Tells the caller how many bytes the directive takes. One fits most of them; the longer
  // spellings overwrite it. The directive must not be empty, since its first byte is read at once.
  used = 1;
  // Returns true so that each case can append and report success in one expression.
  auto add = [&](std::initializer_list<Item> list) {
    items.insert(items.end(), list);
    return true;
  };
  switch (directive[0]) {
    case 'Y': return add({numeric(N::Year)});
    case 'C': return add({numeric(N::YearDiv100)});
    case 'y': return add({numeric(N::YearMod100)});
    case 'G': return add({numeric(N::IsoYear)});
    case 'g': return add({numeric(N::IsoYearMod100)});
    case 'q': return add({numeric(N::Quarter)});
    case 'm': return add({numeric(N::Month)});
    case 'd': return add({numeric(N::Day)});
    case 'e': return add({numeric(N::Day, Padding::Space)});
    case 'U': return add({numeric(N::WeekFromSunday)});
    case 'W': return add({numeric(N::WeekFromMonday)});
    case 'V': return add({numeric(N::IsoWeek)});
    case 'w': return add({numeric(N::WeekdayFromSunday)});
    case 'u': return add({numeric(N::WeekdayFromMonday)});
    case 'j': return add({numeric(N::Ordinal)});
    case 'H': return add({numeric(N::Hour)});
    case 'k': return add({numeric(N::Hour, Padding::Space)});
    case 'I': return add({numeric(N::Hour12)});
    case 'l': return add({numeric(N::Hour12, Padding::Space)});
    case 'M': return add({numeric(N::Minute)});
    case 'S': return add({numeric(N::Second)});
    // A bare count of nanoseconds, not a decimal fraction: "5" means 5 ns here, while ".5" under
    // %.f means 500000000 ns.
    case 'f': return add({numeric(N::Nanosecond)});
    case 's': return add({numeric(N::Timestamp)});
    case 'b':
    case 'h': return add({fixed(F::ShortMonthName)});
    case 'B': return add({fixed(F::LongMonthName)});
    case 'a': return add({fixed(F::ShortWeekdayName)});
    case 'A': return add({fixed(F::LongWeekdayName)});
    case 'P': return add({fixed(F::LowerAmPm)});
    case 'p': return add({fixed(F::UpperAmPm)});
    case 'Z': return add({fixed(F::TimeZoneName)});
    case 'z': return add({fixed(F::Offset)});
    // The shorthand directives from here on expand into the items of their longer spelling, so
    // parsing and rendering need no cases of their own for them.
    case 'D':
    case 'x':
      return add({numeric(N::Month), literal("/"), numeric(N::Day), literal("/"),
                  numeric(N::YearMod100)});
    case 'F':
      return add({numeric(N::Year), literal("-"), numeric(N::Month), literal("-"),
                  numeric(N::Day)});
    case 'v':
      return add({numeric(N::Day, Padding::Space), literal("-"), fixed(F::ShortMonthName),
                  literal("-"), numeric(N::Year)});
    case 'R': return add({numeric(N::Hour), literal(":"), numeric(N::Minute)});
    case 'T':
    case 'X':
      return add({numeric(N::Hour), literal(":"), numeric(N::Minute), literal(":"),
                  numeric(N::Second)});
    case 'r':
      return add({numeric(N::Hour12), literal(":"), numeric(N::Minute), literal(":"),
                  numeric(N::Second), space(" "), fixed(F::UpperAmPm)});
    case 'c':
      return add({fixed(F::ShortWeekdayName), space(" "), fixed(F::ShortMonthName), space(" "),
                  numeric(N::Day, Padding::Space), space(" "), numeric(N::Hour), literal(":"),
                  numeric(N::Minute), literal(":"), numeric(N::Second), space(" "),
                  numeric(N::Year)});
    // Holds time and offset items, so it can parse a full timestamp's text, but rendering a bare
    // date with it fails.
    case '+':
      return add({numeric(N::Year), literal("-"), numeric(N::Month), literal("-"),
                  numeric(N::Day), fixed(F::DateTimeSeparator), numeric(N::Hour), literal(":"),
                  numeric(N::Minute), literal(":"), numeric(N::Second), fixed(F::Fraction),
                  fixed(F::OffsetOrZulu)});
    // A white-space item: rendering writes this very character, whereas parsing accepts a run of
    // white space of any length, even none.
    case 't': return add({space("\t")});
    case 'n': return add({space("\n")});
    case '%': return add({literal("%")});
    case '#':
      used = 2;
      // The && keeps the item from being appended unless the whole spelling matches.
      return directive.starts_with("#z") && add({fixed(F::OffsetPermissive)});
    case ':':
      // Every spelling ends in "z" after its colons, so none is a prefix of another and at most
      // one can match.
      for (auto [spelling, kind] : {std::pair{":::z", F::OffsetTripleColon},
                                    std::pair{"::z", F::OffsetDoubleColon},
                                    std::pair{":z", F::OffsetColon}}) {
        if (directive.starts_with(spelling)) {
          used = std::string_view(spelling).size();
          return add({fixed(kind)});
        }
      }
      return false;
    case '.':
      for (auto [spelling, kind] : {std::pair{".f", F::Fraction}, std::pair{".3f", F::Fraction3},
                                    std::pair{".6f", F::Fraction6}, std::pair{".9f", F::Fraction9}}) {
        if (directive.starts_with(spelling)) {
          used = std::string_view(spelling).size();
          return add({fixed(kind)});
        }
      }
      return false;
    case '3':
    case '6':
    case '9':
      used = 2;
      // The size test comes first because a format may end right after the digit.
      if (directive.size() < 2 || directive[1] != 'f') return false;
      return add({fixed(directive[0] == '3'   ? F::Digits3
                        : directive[0] == '6' ? F::Digits6
                                              : F::Digits9)});
    default: return false;
  }
}

// The items of a whole format, or nothing when it holds an unknown directive, a padding
// modifier before something that is not one number, or a lone "%" at its end.
std::optional<std::vector<Item>> items_of(std::string_view format) {
  std::vector<Item> items;
  while (!format.empty()) {
    if (format.front() == '%') {
      format.remove_prefix(1);
      std::optional<Padding> padding;
      if (!format.empty() && (format.front() == '-' || format.front() == '_' || format.front() == '0')) {
        // "-" drops the padding, "_" pads with spaces and "0" with zeros. The choice is kept aside
        // until it is known what the directive expands to.
        padding = format.front() == '-' ? Padding::None
                  : format.front() == '_' ? Padding::Space
                                          : Padding::Zero;
        format.remove_prefix(1);
      }
      // Covers "%" at the end as well as "%-" with nothing after it, and guarantees
      // append_directive the non-empty text it needs.
      if (format.empty()) return std::nullopt;
      std::size_t before = items.size();
      std::size_t used = 0;
      if (!append_directive(items, format, used)) return std::nullopt;
      format.remove_prefix(used);
      if (padding) {
        // The count from before the call shows whether exactly one item was added. "%-d" passes;
        // "%-F" adds five items and "%-B" one that is not a number, so both make the format
        // invalid.
        if (items.size() != before + 1 || items.back().kind != ItemKind::Numeric) return std::nullopt;
        items.back().padding = *padding;
      }
      continue;
    }
    // A run of literal text or of white space, up to the next "%" or change of kind.
    bool white = is_white_space(first_code_point(format).first);
    // The first code point fixes the kind of the run, and it is not "%" here, so the loop takes at
    // least one unit and the outer loop always advances.
    std::size_t length = 0;
    while (length < format.size() && format[length] != '%') {
      auto [c, size] = first_code_point(format.substr(length));
      if (is_white_space(c) != white) break;
      length += size;
    }
    items.push_back(white ? space(format.substr(0, length)) : literal(format.substr(0, length)));
    format.remove_prefix(length);
  }
  return items;
}

// The order is part of the contract, as the index is the month less one. Reading and rendering
// both take the first three letters as the short form, so names are English whatever the locale.
constexpr std::array<std::string_view, 12> month_names = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
// The index is the weekday number with Sunday as 0, matching DayFacts and the parsed weekday.
constexpr std::array<std::string_view, 7> weekday_names = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// ---- Parsing ----

// The fields read so far; reading a field twice with different values is a contradiction.
struct ParsedFields {
  std::optional<std::int64_t> year, year_div_100, year_mod_100, iso_year, iso_year_mod_100,
      quarter, month, week_from_sunday, week_from_monday, iso_week, weekday, ordinal, day,
      hour_div_12, hour_mod_12, minute, second, nanosecond, timestamp, offset;
};

// The same value twice is fine; a differing one leaves the field as it was and fails.
bool set_field(std::optional<std::int64_t>& field, std::int64_t value) {
  if (field && *field != value) return false;
  field = value;
  return true;
}

bool in_range(std::int64_t value, std::int64_t low, std::int64_t high) {
  return value >= low && value <= high;
}

bool fits_int32(std::int64_t value) {
  return in_range(value, std::numeric_limits<std::int32_t>::min(),
                  std::numeric_limits<std::int32_t>::max());
}

// Checks the range of a number, brings it to its stored form and records it. False means out of
// range or in contradiction with an earlier directive, and parsing stops there.
bool set_numeric(ParsedFields& fields, NumericKind kind, std::int64_t value) {
  switch (kind) {
    case NumericKind::Year: return fits_int32(value) && set_field(fields.year, value);
    // The upper bound keeps century * 100 in resolve_year far inside 64 bits.
    case NumericKind::YearDiv100:
      return in_range(value, 0, std::numeric_limits<std::int32_t>::max()) &&
             set_field(fields.year_div_100, value);
    case NumericKind::YearMod100: return in_range(value, 0, 99) && set_field(fields.year_mod_100, value);
    case NumericKind::IsoYear: return fits_int32(value) && set_field(fields.iso_year, value);
    case NumericKind::IsoYearMod100:
      return in_range(value, 0, 99) && set_field(fields.iso_year_mod_100, value);
    case NumericKind::Quarter: return in_range(value, 1, 4) && set_field(fields.quarter, value);
    case NumericKind::Month: return in_range(value, 1, 12) && set_field(fields.month, value);
    case NumericKind::Day: return in_range(value, 1, 31) && set_field(fields.day, value);
    case NumericKind::WeekFromSunday:
      return in_range(value, 0, 53) && set_field(fields.week_from_sunday, value);
    case NumericKind::WeekFromMonday:
      return in_range(value, 0, 53) && set_field(fields.week_from_monday, value);
    case NumericKind::IsoWeek: return in_range(value, 1, 53) && set_field(fields.iso_week, value);
    case NumericKind::WeekdayFromSunday: return in_range(value, 0, 6) && set_field(fields.weekday, value);
    // Sunday is 7 in this numbering and becomes 0; 1 to 6 stay as they are.
    case NumericKind::WeekdayFromMonday:
      return in_range(value, 1, 7) && set_field(fields.weekday, value % 7);
    case NumericKind::Ordinal: return in_range(value, 1, 366) && set_field(fields.ordinal, value);
    // 15 is split into 1 and 3, and either part may clash with an earlier %I, %p or similar
    // directive.
    case NumericKind::Hour:
      return in_range(value, 0, 23) && set_field(fields.hour_div_12, value / 12) &&
             set_field(fields.hour_mod_12, value % 12);
    // Twelve o'clock is hour 0 of its half-day, so 12 is stored as 0.
    case NumericKind::Hour12: return in_range(value, 1, 12) && set_field(fields.hour_mod_12, value % 12);
    case NumericKind::Minute: return in_range(value, 0, 59) && set_field(fields.minute, value);
    // 60 is let through for leap seconds.
    case NumericKind::Second: return in_range(value, 0, 60) && set_field(fields.second, value);
    case NumericKind::Nanosecond:
      return in_range(value, 0, 999'999'999) && set_field(fields.nanosecond, value);
    case NumericKind::Timestamp: return set_field(fields.timestamp, value);
  }
  return false;
}

// Reads `min_digits` to `max_digits` decimal digits; nothing when too few or too large.
std::optional<std::int64_t> read_digits(std::string_view& text, std::size_t min_digits,
                                        std::size_t max_digits) {
  std::size_t count = 0;
  std::int64_t value = 0;
  while (count < text.size() && count < max_digits && text[count] >= '0' && text[count] <= '9') {
    int digit = text[count] - '0';
    // Tested before multiplying, so that value * 10 + digit cannot overflow.
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    ++count;
  }
  // The text is shortened only on success, so a caller still has its old position after a failure.
  if (count < min_digits) return std::nullopt;
  text.remove_prefix(count);
  return value;
}

// The limits let directives stand side by side without separators: "%Y%m%d" splits "20240305" into
// 2024, 03 and 05. A timestamp has no limit, so read_digits' overflow test is what bounds it.
std::size_t maximum_digits(NumericKind kind) {
  switch (kind) {
    case NumericKind::Year:
    case NumericKind::IsoYear: return 4;
    case NumericKind::Quarter:
    case NumericKind::WeekdayFromSunday:
    case NumericKind::WeekdayFromMonday: return 1;
    case NumericKind::Ordinal: return 3;
    case NumericKind::Nanosecond: return 9;
    case NumericKind::Timestamp: return std::numeric_limits<std::size_t>::max();
    case NumericKind::YearDiv100:
    case NumericKind::YearMod100:
    case NumericKind::IsoYearMod100:
    case NumericKind::Month:
    case NumericKind::Day:
    case NumericKind::WeekFromSunday:
    case NumericKind::WeekFromMonday:
    case NumericKind::IsoWeek:
    case NumericKind::Hour:
    case NumericKind::Hour12:
    case NumericKind::Minute:
    case NumericKind::Second: return 2;
  }
  return 2;
}

bool parse_numeric(std::string_view& text, ParsedFields& fields, NumericKind kind) {
  // Lets space-padded numbers through, such as " 5" for a day.
  text = skip_white_space(text);
  constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();
  std::optional<std::int64_t> value;
  bool signed_year = kind == NumericKind::Year || kind == NumericKind::IsoYear;
  // An explicit sign lifts the four-digit limit, so "+12024" is read whole, while "12024" yields
  // 2024's neighbour 1202 and leaves "4" for the next item.
  if (signed_year && (text.starts_with('-') || text.starts_with('+'))) {
    bool negative = text.front() == '-';
    text.remove_prefix(1);
    value = read_digits(text, 1, unlimited);
    if (value && negative) *value = -*value;
  } else {
    value = read_digits(text, 1, maximum_digits(kind));
  }
  return value && set_numeric(fields, kind, *value);
}

// Folds ASCII letters only, independent of the locale; bytes of multi-byte characters have to
// match exactly.
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// The index of the name whose three-letter abbreviation starts `text`, consuming it and,
// when `long_form` allows, the rest of the full name.
template <std::size_t count>
std::optional<std::int64_t> read_name(std::string_view& text,
                                      const std::array<std::string_view, count>& names,
                                      bool long_form) {
  for (std::size_t i = 0; i < count; ++i) {
    // The three-letter forms differ within each table, so the first match is the only one
    // possible.
    if (!starts_with_ignoring_ascii_case(text, names[i].substr(0, 3))) continue;
    text.remove_prefix(3);
    std::string_view rest = names[i].substr(3);
    // The long form is tried, not required: a long-name directive accepts "Mar" as well as
    // "March". After "Marc" the "c" stays behind for the next item.
    if (long_form && starts_with_ignoring_ascii_case(text, rest)) text.remove_prefix(rest.size());
    return static_cast<std::int64_t>(i);
  }
  return std::nullopt;
}

// Exactly `digits` digits after an optional point (when `point` allows one).
bool read_fraction(std::string_view& text, ParsedFields& fields, bool point, std::size_t digits) {
  if (point) {
    // Without a point there is no fraction, which is a success that leaves the nanoseconds unset.
    if (!text.starts_with('.')) return true;
    text.remove_prefix(1);
  }
  std::optional<std::int64_t> value = read_digits(text, digits, digits);
  if (!value) return false;
  // Scales to nanoseconds: three digits "250" are multiplied by ten six times and give 250000000.
  for (std::size_t scale = digits; scale < 9; ++scale) *value *= 10;
  return set_field(fields.nanosecond, *value);
}

// A point and up to nine significant digits; further digits are read and dropped.
bool read_any_fraction(std::string_view& text, ParsedFields& fields) {
  if (!text.starts_with('.')) return true;
  text.remove_prefix(1);
  std::size_t before = text.size();
  std::optional<std::int64_t> value = read_digits(text, 1, 9);
  if (!value) return false;
  // The difference in size is the number of digits just read. One digit, as in ".5", is multiplied
  // by ten eight times and gives 500000000.
  for (std::size_t scale = before - text.size(); scale < 9; ++scale) *value *= 10;
  while (!text.empty() && text.front() >= '0' && text.front() <= '9') text.remove_prefix(1);
  return set_field(fields.nanosecond, *value);
}

// What may follow the hours: whether minutes can be left out, and whether a colon and seconds are
// read after them.
struct OffsetRules {
  bool minutes_optional;
  bool seconds_allowed;
};

// A sign, two-digit hours, then minutes (optionally after a colon) and, where allowed,
// seconds. The value is in seconds east of UTC.
bool read_offset(std::string_view& text, ParsedFields& fields, OffsetRules rules) {
  text = skip_white_space(text);
  if (!text.starts_with('+') && !text.starts_with('-')) return false;
  bool negative = text.front() == '-';
  text.remove_prefix(1);
  // Exactly two digits, so "+5:30" is refused.
  std::optional<std::int64_t> hours = read_digits(text, 2, 2);
  if (!hours) return false;
  std::int64_t seconds = *hours * 3600;
  // Remembered because the colon below is taken on trial: if no minutes follow and they are
  // optional, the text goes back to here and the colon is left for the next item.
  std::string_view after_hours = text;
  if (text.starts_with(':')) text.remove_prefix(1);
  if (std::optional<std::int64_t> minutes = read_digits(text, 2, 2)) {
    // Minutes that are present but too large are an error, even where they could have been
    // omitted.
    if (*minutes > 59) return false;
    seconds += *minutes * 60;
    std::string_view after_minutes = text;
    if (rules.seconds_allowed && text.starts_with(':')) {
      text.remove_prefix(1);
      // Seconds are optional. If they are missing or above 59, the text returns to just after the
      // minutes with its colon intact.
      std::optional<std::int64_t> extra = read_digits(text, 2, 2);
      if (extra && *extra <= 59) seconds += *extra;
      else text = after_minutes;
    }
  } else if (rules.minutes_optional) {
    text = after_hours;
  } else {
    return false;
  }
  // "+05:30" gives 18000 + 1800 = 19800, and "-05:30" gives -19800: the sign covers the whole sum,
  // not the hours alone.
  return set_field(fields.offset, negative ? -seconds : seconds);
}

// Reads one item that is not a plain number. It consumes what it matches from the front of `text`;
// after false the whole parse is given up, so text and fields may be left half-changed.
bool parse_fixed(std::string_view& text, ParsedFields& fields, FixedKind kind) {
  switch (kind) {
    case FixedKind::ShortMonthName:
    case FixedKind::LongMonthName: {
      std::optional<std::int64_t> index =
          read_name(text, month_names, kind == FixedKind::LongMonthName);
      return index && set_field(fields.month, *index + 1);
    }
    case FixedKind::ShortWeekdayName:
    case FixedKind::LongWeekdayName: {
      std::optional<std::int64_t> index =
          read_name(text, weekday_names, kind == FixedKind::LongWeekdayName);
      return index && set_field(fields.weekday, *index);
    }
    case FixedKind::LowerAmPm:
    case FixedKind::UpperAmPm: {
      // Case is ignored, so both am/pm directives read alike.
      bool pm = starts_with_ignoring_ascii_case(text, "pm");
      if (!pm && !starts_with_ignoring_ascii_case(text, "am")) return false;
      text.remove_prefix(2);
      return set_field(fields.hour_div_12, pm ? 1 : 0);
    }
    case FixedKind::Fraction: return read_any_fraction(text, fields);
    case FixedKind::Fraction3: return read_fraction(text, fields, true, 3);
    case FixedKind::Fraction6: return read_fraction(text, fields, true, 6);
    case FixedKind::Fraction9: return read_fraction(text, fields, true, 9);
    case FixedKind::Digits3: return read_fraction(text, fields, false, 3);
    case FixedKind::Digits6: return read_fraction(text, fields, false, 6);
    case FixedKind::Digits9: return read_fraction(text, fields, false, 9);
    // The name is dropped without being stored, and an empty one passes.
    case FixedKind::TimeZoneName:
      // Zone names have no fixed list; the name is everything up to white space.
      while (!text.empty()) {
        auto [c, length] = first_code_point(text);
        if (is_white_space(c)) break;
        text.remove_prefix(length);
      }
      return true;
    // Both read the same: read_offset treats the colon as optional, so the two spellings do not
    // differ when parsing.
    case FixedKind::Offset:
    case FixedKind::OffsetColon: return read_offset(text, fields, {false, false});
    case FixedKind::OffsetDoubleColon: return read_offset(text, fields, {false, true});
    case FixedKind::OffsetTripleColon:
    case FixedKind::OffsetPermissive: return read_offset(text, fields, {true, false});
    case FixedKind::DateTimeSeparator:
      if (!text.starts_with('T') && !text.starts_with('t') && !text.starts_with(' ')) return false;
      text.remove_prefix(1);
      return true;
    case FixedKind::OffsetOrZulu:
      if (text.starts_with('Z') || text.starts_with('z')) {
        text.remove_prefix(1);
        return set_field(fields.offset, 0);
      }
      return read_offset(text, fields, {false, false});
  }
  return false;
}

bool parse_items(std::string_view text, const std::vector<Item>& items, ParsedFields& fields) {
  for (const Item& item : items) {
    switch (item.kind) {
      case ItemKind::Literal:
        // Literals must match byte for byte, including case.
        if (!text.starts_with(item.text)) return false;
        text.remove_prefix(item.text.size());
        break;
      // White space in the format matches any amount in the text, none included, and never fails.
      case ItemKind::Space: text = skip_white_space(text); break;
      case ItemKind::Numeric:
        if (!parse_numeric(text, fields, item.numeric)) return false;
        break;
      case ItemKind::Fixed:
        if (!parse_fixed(text, fields, item.fixed)) return false;
        break;
    }
  }
  // Text left over after the last item makes the parse fail, so a valid date with a trailing
  // character is refused.
  return text.empty();
}

// The full year from the full year, the century and the two-digit year, whichever are
// given; nothing when they contradict each other. A two-digit year alone means 1970 to
// 2069.
std::optional<std::optional<std::int64_t>> resolve_year(std::optional<std::int64_t> year,
                                                        std::optional<std::int64_t> century,
                                                        std::optional<std::int64_t> two_digits) {
  // An empty `year` is still wrapped in a filled outer optional here. Empty inside means that no
  // year was given, which resolve_date can live with; empty outside is an error.
  if (!century && !two_digits) return year;
  if (year) {
    // Centuries and two-digit years describe non-negative years only.
    if (*year < 0) return std::nullopt;
    // A missing part falls back to the year's own value and so passes; for 2024 a given century
    // must be 20 and a given two-digit year 24.
    if (century.value_or(*year / 100) != *year / 100) return std::nullopt;
    if (two_digits.value_or(*year % 100) != *year % 100) return std::nullopt;
    return year;
  }
  if (century && two_digits) return std::optional<std::int64_t>(*century * 100 + *two_digits);
  if (two_digits) return std::optional<std::int64_t>(*two_digits + (*two_digits < 70 ? 2000 : 1900));
  // A century on its own does not name a year and counts as an error, not as an absent year.
  return std::nullopt;
}

std::optional<std::int64_t> week_date(std::int64_t year, std::int64_t week, std::int32_t weekday,
                                      bool weeks_start_on_monday) {
  std::optional<std::int64_t> new_year = from_ordinal(year, 1);
  if (!new_year) return std::nullopt;
  // The year's first weekday and the wanted one are both numbered from the day on which the week
  // starts, so one formula serves both conventions.
  std::int32_t first_weekday =
      weeks_start_on_monday ? weekday_from_monday(*new_year) : weekday_from_sunday(*new_year);
  std::int32_t day_in_week = weeks_start_on_monday ? (weekday + 6) % 7 : weekday;
  // Week 1 begins on the year's first Sunday (or Monday); the days before are week 0.
  std::int64_t first_week_start = (7 - first_weekday) % 7;
  // 2021 starts on a Friday, so with Sunday weeks the first week starts 2 days in. Week 0 with
  // weekday 5 gives 2 - 7 + 5 = 0, which is January 1.
  std::int64_t days = *new_year + first_week_start + (week - 1) * 7 + day_in_week;
  // Weeks 0 and 53 are often partial. In 2021 the Sunday of week 0 would fall on December 27 of
  // 2020, so it is refused.
  if (civil_from_days(days).year != year) return std::nullopt;
  return days;
}

// A field that was not read agrees with anything.
bool matches(const std::optional<std::int64_t>& field, std::int64_t value) {
  return !field || *field == value;
}

// Compares every date field that was read with the facts of the chosen day. The day is found from
// only two or three fields, so this is where a wrong weekday next to a full date, say, is caught.
bool consistent(const ParsedFields& fields, const DayFacts& facts) {
  auto century_matches = [](const std::optional<std::int64_t>& field, std::int64_t year) {
    // A negative year matches no century, in line with resolve_year.
    return !field || (year >= 0 && *field == year / 100);
  };
  auto two_digits_match = [](const std::optional<std::int64_t>& field, std::int64_t year) {
    return !field || (year >= 0 && *field == year % 100);
  };
  return matches(fields.year, facts.year) && century_matches(fields.year_div_100, facts.year) &&
         two_digits_match(fields.year_mod_100, facts.year) && matches(fields.month, facts.month) &&
         matches(fields.day, facts.day) && matches(fields.ordinal, facts.ordinal) &&
         matches(fields.weekday, facts.weekday) &&
         matches(fields.week_from_sunday, facts.week_from_sunday) &&
         matches(fields.week_from_monday, facts.week_from_monday) &&
         matches(fields.iso_year, facts.iso_year) &&
         two_digits_match(fields.iso_year_mod_100, facts.iso_year) &&
         matches(fields.iso_week, facts.iso_week) &&
         matches(fields.quarter, (facts.month - 1) / 3 + 1);
}

std::optional<Date> resolve_date(const ParsedFields& fields) {
  auto year = resolve_year(fields.year, fields.year_div_100, fields.year_mod_100);
  // No directive gives the century of an ISO year, so its last two digits alone always go through
  // the 1970 to 2069 rule.
  auto iso_year = resolve_year(fields.iso_year, std::nullopt, fields.iso_year_mod_100);
  if (!year || !iso_year) return std::nullopt;
  std::optional<std::int64_t> days;
  // The first combination whose fields are all present decides. If it names an impossible day, the
  // later ones are not tried, and any fields it did not use are left to the consistency check.
  if (*year && fields.month && fields.day) {
    days = from_ymd(**year, *fields.month, *fields.day);
  } else if (*year && fields.ordinal) {
    days = from_ordinal(**year, *fields.ordinal);
  } else if (*year && fields.week_from_sunday && fields.weekday) {
    days = week_date(**year, *fields.week_from_sunday, static_cast<std::int32_t>(*fields.weekday), false);
  } else if (*year && fields.week_from_monday && fields.weekday) {
    days = week_date(**year, *fields.week_from_monday, static_cast<std::int32_t>(*fields.weekday), true);
  } else if (*iso_year && fields.iso_week && fields.weekday) {
    days = from_iso_week(**iso_year, *fields.iso_week, static_cast<std::int32_t>(*fields.weekday));
  }
  // Reached with too few fields, such as a month without a day, as well as with a day that does
  // not exist.
  if (!days) return std::nullopt;
  DayFacts facts = facts_of(*days);
  if (!is_valid_year(facts.year) || !consistent(fields, facts)) return std::nullopt;
  return Date{facts.day, facts.month, static_cast<std::int32_t>(facts.year)};
}

// ---- Rendering ----

void render_number(std::string& out, std::int64_t value, std::size_t width, Padding padding,
                   bool sign_outside_four_digits) {
  // Years beyond four digits carry a sign, as ISO 8601 asks of expanded years.
  bool with_sign = sign_outside_four_digits && (value < 0 || value > 9999);
  // The sign gets a column of its own, so four digits remain: -5 becomes "-0005". The width is a
  // minimum, and 12024 becomes "+12024" uncut.
  std::size_t signed_width = with_sign ? width + 1 : width;
  switch (padding) {
    case Padding::None:
      out += with_sign ? fmt::format("{:+}", value) : fmt::format("{}", value);
      return;
    case Padding::Zero:
      // The inner braces take the width from the second argument, and the zeros go between the
      // sign and the digits.
      out += with_sign ? fmt::format("{:+0{}}", value, signed_width)
                       : fmt::format("{:0{}}", value, signed_width);
      return;
    case Padding::Space:
      out += with_sign ? fmt::format("{:+{}}", value, signed_width)
                       : fmt::format("{:{}}", value, signed_width);
      return;
  }
}

// False for the directives that need a time, a zone or a timestamp.
bool render_numeric(std::string& out, const Item& item, const DayFacts& facts) {
  // Prints a number without the sign rule for years, using the item's padding, and returns true
  // for the cases below.
  auto put = [&](std::int64_t value, std::size_t width) {
    render_number(out, value, width, item.padding, false);
    return true;
  };
  switch (item.numeric) {
    case NumericKind::Year:
      render_number(out, facts.year, 4, item.padding, true);
      return true;
    case NumericKind::IsoYear:
      render_number(out, facts.iso_year, 4, item.padding, true);
      return true;
    // Floored, so century and two-digit year still add up for negative years: -1 gives -1 and 99,
    // and -1 * 100 + 99 is -1 again.
    case NumericKind::YearDiv100: return put(floor_div(facts.year, 100), 2);
    case NumericKind::YearMod100: return put(floor_mod(facts.year, 100), 2);
    case NumericKind::IsoYearMod100: return put(floor_mod(facts.iso_year, 100), 2);
    case NumericKind::Quarter: return put((facts.month - 1) / 3 + 1, 1);
    case NumericKind::Month: return put(facts.month, 2);
    case NumericKind::Day: return put(facts.day, 2);
    case NumericKind::WeekFromSunday: return put(facts.week_from_sunday, 2);
    case NumericKind::WeekFromMonday: return put(facts.week_from_monday, 2);
    case NumericKind::IsoWeek: return put(facts.iso_week, 2);
    case NumericKind::WeekdayFromSunday: return put(facts.weekday, 1);
    // The facts hold Sunday as 0, but this directive counts Monday 1 to Sunday 7.
    case NumericKind::WeekdayFromMonday: return put(facts.weekday == 0 ? 7 : facts.weekday, 1);
    case NumericKind::Ordinal: return put(facts.ordinal, 3);
    case NumericKind::Hour:
    case NumericKind::Hour12:
    case NumericKind::Minute:
    case NumericKind::Second:
    case NumericKind::Nanosecond:
    case NumericKind::Timestamp: return false;
  }
  return false;
}

// Appends a name, or returns false for kinds a bare date cannot answer. The facts must come from
// facts_of, since month and weekday index the tables unchecked.
bool render_fixed(std::string& out, FixedKind kind, const DayFacts& facts) {
  std::string_view month = month_names[static_cast<std::size_t>(facts.month - 1)];
  std::string_view weekday = weekday_names[static_cast<std::size_t>(facts.weekday)];
  switch (kind) {
    case FixedKind::ShortMonthName: out += month.substr(0, 3); return true;
    case FixedKind::LongMonthName: out += month; return true;
    case FixedKind::ShortWeekdayName: out += weekday.substr(0, 3); return true;
    case FixedKind::LongWeekdayName: out += weekday; return true;
    case FixedKind::LowerAmPm:
    case FixedKind::UpperAmPm:
    case FixedKind::Fraction:
    case FixedKind::Fraction3:
    case FixedKind::Fraction6:
    case FixedKind::Fraction9:
    case FixedKind::Digits3:
    case FixedKind::Digits6:
    case FixedKind::Digits9:
    case FixedKind::TimeZoneName:
    case FixedKind::Offset:
    case FixedKind::OffsetColon:
    case FixedKind::OffsetDoubleColon:
    case FixedKind::OffsetTripleColon:
    case FixedKind::OffsetPermissive:
    case FixedKind::DateTimeSeparator:
    case FixedKind::OffsetOrZulu: return false;
  }
  return false;
}

// Builds the whole text or nothing: an unknown directive, or one that needs a time or zone,
// discards what was already written.
std::optional<std::string> render(std::string_view format, std::int64_t days) {
  std::optional<std::vector<Item>> items = items_of(format);
  if (!items) return std::nullopt;
  DayFacts facts = facts_of(days);
  std::string out;
  for (const Item& item : *items) {
    switch (item.kind) {
      case ItemKind::Literal:
      // White space is written exactly as it stands in the format, unlike in parsing.
      case ItemKind::Space: out += item.text; break;
      case ItemKind::Numeric:
        if (!render_numeric(out, item, facts)) return std::nullopt;
        break;
      case ItemKind::Fixed:
        if (!render_fixed(out, item.fixed, facts)) return std::nullopt;
        break;
    }
  }
  return out;
}

}  // namespace

Date date_now() {
  // Today's date in the system's local time zone.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) {
    // Only a clock beyond the range of the calendar gets here; UTC is the best left.
    Civil civil = civil_from_days(floor_div(now, 86400));
    return {civil.day, civil.month, static_cast<std::int32_t>(civil.year)};
  }
  // The C structure counts months from 0 and years from 1900.
  return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

std::optional<std::int64_t> month_day_count(std::uint32_t month, std::int32_t year) {
  if (month < 1 || month > 12) return std::nullopt;
  std::optional<std::int64_t> first = from_ymd(year, month, 1);
  // The month's length is the distance between two first days, which takes care of leap years.
  // December needs January of the next year, and the year is widened before the addition so that
  // it cannot overflow 32 bits.
  std::optional<std::int64_t> next =
      month == 12 ? from_ymd(std::int64_t{year} + 1, 1, 1) : from_ymd(year, month + 1, 1);
  if (!first || !next) return std::nullopt;
  return *next - *first;
}

// The number of empty cells before day 1 in a calendar grid that starts on Sunday: March 2024
// began on a Friday and gives 5. An invalid month or year gives 0, the same as a month that begins
// on a Sunday.
std::int32_t month_offset(std::uint32_t month, std::int32_t year) {
  std::optional<std::int64_t> first = from_ymd(year, month, 1);
  return first ? weekday_from_sunday(*first) : 0;
}

std::optional<Date> parse_date(std::string_view text, std::string_view format) {
  // The items point into `format`, which therefore has to stay alive until parsing is done.
  std::optional<std::vector<Item>> items = items_of(format);
  if (!items) return std::nullopt;
  ParsedFields fields;
  if (!parse_items(text, *items, fields)) return std::nullopt;
  return resolve_date(fields);
}

}  // namespace i_tarno_core::date_time

namespace i_tarno_core::builtin_functions {

// Also false when the format itself is invalid or does not determine a single day.
bool valid_date(string::SharedString text, string::SharedString format) {
  return date_time::parse_date(text.as_str(), format.as_str()).has_value();
}

// An empty result covers every failure: a day that does not exist, an unknown directive, or one
// that asks for a time or zone. An empty format gives an empty text too.
string::SharedString format_date(string::SharedString format, std::uint32_t day,
                                 std::uint32_t month, std::int32_t year) {
  if (month > 12 || day > 31) return {};
  // The real calendar check: April 31 passes the bounds above and is refused here.
  std::optional<std::int64_t> days = date_time::from_ymd(year, month, day);
  if (!days) return {};
  std::optional<std::string> text = date_time::render(format.as_str(), *days);
  if (!text) return {};
  return string::SharedString(*text);
}

}  // namespace i_tarno_core::builtin_functions
