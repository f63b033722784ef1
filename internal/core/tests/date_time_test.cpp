/*
 * Checks calendar arithmetic, date parsing and date formatting, mostly through tables of inputs
 * and expected results that one loop runs per test. Dates are plain day, month and year numbers,
 * and an input that names no valid date gives an empty optional, an empty string or false,
 * depending on the function. The parsing and formatting tables fix the meaning of single
 * directives. A sweep over whole years then feeds formatted text back into the parser, so the two
 * sides must agree with each other as well as with the tables. Month lengths, tested first, also
 * supply the loop bounds of that sweep and the limit for today's date.
 */
#include "core/builtins/date_time.h"

#include <gtest/gtest.h>

#include <string>

namespace i_tarno_core::date_time {
namespace {

using builtin_functions::format_date;
using builtin_functions::valid_date;
using string::SharedString;

// The leap year rule runs on unchanged through year 0 and below: 0 and -4 are leap years, -1 is
// not. Century years need a factor of 400, so 1900 has 28 days in February and 2000 has 29.
TEST(DateTime, MonthDayCount) {
  struct Case {
    std::uint32_t month;
    std::int32_t year;
    std::optional<std::int64_t> days;
  };
  const Case cases[] = {
      {2, 2024, 29},          {2, 2023, 28},          {2, 1900, 28},
      {2, 2000, 29},          {12, 2023, 31},         {4, 2024, 30},
      {0, 2024, std::nullopt}, {13, 2024, std::nullopt},
      {2, 0, 29},             {2, -1, 28},            {2, -4, 29},
      {1, MIN_YEAR, 31},      {11, MAX_YEAR, 30},
      // The next month's first day would lie beyond the last valid year.
      {12, MAX_YEAR, std::nullopt},
      {1, MIN_YEAR - 1, std::nullopt}, {1, MAX_YEAR + 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.month << "/" << c.year);
    // Both sides are optionals, so a rejected month must come back empty; a count of 0 would fail.
    EXPECT_EQ(month_day_count(c.month, c.year), c.days);
  }
}

// Weekdays count from Sunday as 0: June 2024 began on a Saturday and gives 6, January 1970 on a
// Thursday and gives 4. A month or year out of range also gives 0, so the result alone can't tell
// an invalid month from one that begins on a Sunday, such as September 2024.
TEST(DateTime, MonthOffset) {
  struct Case {
    std::uint32_t month;
    std::int32_t year;
    std::int32_t weekday;
  };
  const Case cases[] = {
      {6, 2024, 6}, {9, 2024, 0},  {13, 2024, 0}, {0, 2024, 0}, {1, 1970, 4},
      {3, 2024, 5}, {1, 1, 1},     {1, 0, 6},     {3, 1600, 3}, {1, MAX_YEAR + 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.month << "/" << c.year);
    EXPECT_EQ(month_offset(c.month, c.year), c.weekday);
  }
}

// A parse succeeds only if the format uses up the whole text, the fields fix one day, and that day
// exists. Trailing characters, a missing day or year, and 29 February 2023 all give an empty
// result.
TEST(DateTime, ParseDate) {
  struct Case {
    std::string_view text;
    std::string_view format;
    std::optional<Date> date;
  };
  const std::optional<Date> none;
  // This Tuesday is day 31 + 29 + 5 = 65 of its year. It lies in week 09 when weeks start on
  // Sunday (%U), and in week 10 when they start on Monday (%W) or follow ISO (%V). The rows below
  // reach the same date by each of these routes.
  const Date march_5{5, 3, 2024};
  // Fields that say more than is needed are still compared with the date: "Wed", "Q2" or a %y of
  // 23 makes the parse fail for 5 March 2024, and a directive used twice must read the same value
  // twice. Time fields are checked and then dropped, so 25:00 fails though no time is returned. A
  // lone %y of 69 means 2069 and 70 means 1970, unless %Y or %C settles the century.
  const Case cases[] = {
      {"29/02/2023", "%d/%m/%Y", none},
      {"29/02/2024", "%d/%m/%Y", Date{29, 2, 2024}},
      {"29/02/2024 ", "%d/%m/%Y", none},
      {"1/2/2024", "%d/%m/%Y", Date{1, 2, 2024}},
      {"  5/ 3/2024", "%d/%m/%Y", march_5},  // numbers skip white space before them
      {"2024-03-05", "%Y-%m-%d", march_5},
      {"2024-03-05", "%F", march_5},
      {"20240305", "%Y%m%d", march_5},
      {"5 mar 2024", "%d %b %Y", march_5},
      {"5 MARCH 2024", "%d %B %Y", march_5},
      {"5 Mar 2024", "%d %B %Y", march_5},
      {"5 March 2024", "%d %b %Y", none},  // the abbreviation reads "Mar", "ch" is left over
      {"5   3\t2024", "%d %m %Y", march_5},
      {"5 3 2024", "%d%m %Y", march_5},
      {"5/3/2024", "%d %m %Y", none},
      {"01/01/69", "%d/%m/%y", Date{1, 1, 2069}},
      {"01/01/70", "%d/%m/%y", Date{1, 1, 1970}},
      {"03/05/24", "%D", march_5},
      {" 5-Mar-2024", "%v", march_5},
      {"+12345-01-02", "%Y-%m-%d", Date{2, 1, 12345}},
      {"-0044-03-15", "%Y-%m-%d", Date{15, 3, -44}},
      {"12345-01-02", "%Y-%m-%d", none},  // four digits at most without a sign
      {"+300000-01-01", "%Y-%m-%d", none},
      {"2024-065", "%Y-%j", march_5},
      {"2023-366", "%Y-%j", none},
      {"2024 09 Tue", "%Y %U %a", march_5},
      {"2024 10 2", "%Y %W %u", march_5},
      {"2024-W10-2", "%G-W%V-%u", march_5},
      {"2020-W53-5", "%G-W%V-%u", Date{1, 1, 2021}},
      {"2021-W53-1", "%G-W%V-%u", none},
      {"Tue 2024-03-05", "%a %F", march_5},
      {"tuesday 2024-03-05", "%A %F", march_5},
      {"Wed 2024-03-05", "%a %F", none},
      {"Q1 2024-03-05", "Q%q %F", march_5},
      {"Q2 2024-03-05", "Q%q %F", none},
      {"20 24-03-05", "%C %y-%m-%d", march_5},
      {"2024 24-03-05", "%Y %y-%m-%d", march_5},
      {"2024 23-03-05", "%Y %y-%m-%d", none},
      {"2024 19 03-05", "%Y %C %m-%d", none},
      {"2024-03", "%Y-%m", none},
      {"03-05", "%m-%d", none},
      {"32/01/2024", "%d/%m/%Y", none},
      {"05/13/2024", "%d/%m/%Y", none},
      {"5 5 2024-03", "%d %d %Y-%m", march_5},
      {"5 6 2024-03", "%d %d %Y-%m", none},
      {"2024-03-05x", "%F", none},
      {"2024/03/05", "%F", none},
      {"2024-03-05 10:30:15", "%F %H:%M:%S", march_5},
      {"2024-03-05 10:30:15", "%F %T", march_5},
      {"2024-03-05 25:00", "%F %H:%M", none},
      {"2024-03-05 10:30 PM", "%F %I:%M %p", march_5},
      {"2024-03-05 13:00 am", "%F %H:%M %p", none},
      {"2024-03-05T10:30:15.123+01:00", "%+", march_5},
      {"2024-03-05T10:30:15Z", "%+", march_5},
      {"2024-03-05 10:30:15.5", "%F %T%.f", march_5},
      {"2024-03-05 CET", "%F %Z", march_5},
      {"2024-03-05 +0100", "%F %z", march_5},
      {"2024-03-05 +01:00", "%F %:z", march_5},
      {"Tue Mar  5 10:30:15 2024", "%c", march_5},
      {"1709596800", "%s", none},  // a timestamp does not make a date
      {"2024", "%Y%Q", none},
      {"2024%", "%Y%%", none},
      {"2024%03-05", "%Y%%%m-%d", march_5},
      {"2024", "%Y%", none},
      {"", "%d", none},
      {"", "", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " with " + std::string(c.format));
    EXPECT_EQ(parse_date(c.text, c.format), c.date);
  }
}

// Empty text is invalid whether the string was built from "" or by default. Single digits are
// accepted for %d and %m, and 31/4 fits the format but fails because April has 30 days.
TEST(DateTime, ValidDate) {
  EXPECT_FALSE(valid_date(SharedString(""), SharedString("%d")));
  EXPECT_FALSE(valid_date(SharedString(), SharedString("%Y-%m-%d")));
  EXPECT_TRUE(valid_date(SharedString("5/3/2024"), SharedString("%d/%m/%Y")));
  EXPECT_FALSE(valid_date(SharedString("31/4/2024"), SharedString("%d/%m/%Y")));
}

// An empty string is the failure result, both for a date that does not exist and for a format the
// function can't render. One bad directive empties the whole result: "%F %H:%M" does not even keep
// the part that %F could supply.
TEST(DateTime, FormatDate) {
  struct Case {
    std::string_view format;
    std::uint32_t day;
    std::uint32_t month;
    std::int32_t year;
    std::string_view expected;
  };
  // Century and two-digit year round down for negative years: -44 gives %C = -1 and %y = 56, since
  // -1 * 100 + 56 = -44. The ISO year may differ from the calendar year: 1 January 2021 still
  // belongs to week 53 of 2020, and 30 December 2024 already to week 1 of 2025. Years above 9999
  // carry a plus sign, which the parser needs to read more than four digits.
  const Case cases[] = {
      {"%d.%m.%Y", 5, 3, 2024, "05.03.2024"},
      {"%-d.%-m.%Y", 5, 3, 2024, "5.3.2024"},
      {"%d.%m.%Y", 31, 4, 2024, ""},
      {"%d.%m.%Y", 29, 2, 2023, ""},
      {"%d.%m.%Y", 0, 3, 2024, ""},
      {"%d.%m.%Y", 32, 1, 2024, ""},
      {"%d.%m.%Y", 1, 13, 2024, ""},
      {"%d.%m.%Y", 1, 0, 2024, ""},
      {"%d.%m.%Y", 1, 1, MAX_YEAR + 1, ""},
      {"%Y|%C|%y|%q|%m|%b|%h|%B|%d|%e|%a|%A|%w|%u|%U|%W|%G|%g|%V|%j", 5, 3, 2024,
       "2024|20|24|1|03|Mar|Mar|March|05| 5|Tue|Tuesday|2|2|09|10|2024|24|10|065"},
      {"%D|%x|%F|%v|%t|%n|%%", 5, 3, 2024, "03/05/24|03/05/24|2024-03-05| 5-Mar-2024|\t|\n|%"},
      {"%u %w %a", 3, 3, 2024, "7 0 Sun"},
      {"%_m|%0e|%-j|%_d|%-y", 5, 3, 2024, " 3|05|65| 5|24"},
      {"%q %q", 31, 12, 2024, "4 4"},
      {"%G-W%V-%u %g", 1, 1, 2021, "2020-W53-5 20"},
      {"%G-W%V-%u", 30, 12, 2024, "2025-W01-1"},
      {"%U %W", 1, 1, 2023, "01 00"},  // a Sunday
      {"%Y %-Y %_Y %C %y", 7, 1, 5, "0005 5    5 00 05"},
      {"%Y %C %y", 1, 1, 0, "0000 00 00"},
      {"%Y %-Y %C %y", 15, 3, -44, "-0044 -44 -1 56"},
      {"%Y %_Y", 2, 1, 12345, "+12345 +12345"},
      {"%Y", 31, 12, MAX_YEAR, "+262142"},
      {"%Y", 1, 1, MIN_YEAR, "-262143"},
      {"%d. M\u00E4rz %Y", 5, 3, 2024, "05. M\u00E4rz 2024"},
      {"plain text", 5, 3, 2024, "plain text"},
      // Nothing a date alone can render.
      {"%F %H:%M", 5, 3, 2024, ""},
      {"%p", 5, 3, 2024, ""},
      {"%Z", 5, 3, 2024, ""},
      {"%s", 5, 3, 2024, ""},
      {"%+", 5, 3, 2024, ""},
      {"%Q", 5, 3, 2024, ""},
      {"%", 5, 3, 2024, ""},
      {"%-b", 5, 3, 2024, ""},
      {"%-F", 5, 3, 2024, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.format << " " << c.day << "." << c.month << "." << c.year);
    EXPECT_EQ(format_date(SharedString(c.format), c.day, c.month, c.year), c.expected);
  }
}

// Every directive that renders a date reads it back, so rendering and parsing agree on
// week numbers, ISO weeks and days of the year across year boundaries and leap years.
TEST(DateTime, RenderedDatesParseBack) {
  // Each format holds enough to fix a single day. Week numbers are paired with a weekday and with
  // the matching kind of year: %U and %W with %Y, %V with %G.
  const std::string_view formats[] = {"%Y-%m-%d", "%Y-%j", "%Y %U %w", "%Y %W %u",
                                      "%G %V %a", "%A %e %B %Y", "%C%y%m%d", "%q %F"};
  // The set mixes leap and common years, the century years 1900 and 2000, a year with 53 ISO weeks
  // (2020), and years written with a sign (-1 and 12345).
  const std::int32_t years[] = {1999, 2000, 2004, 2020, 2021, 1900, 0, -1, 12345};
  for (std::int32_t year : years) {
    for (std::uint32_t month = 1; month <= 12; ++month) {
      // The optional can be read without a check because the months run from 1 to 12 and the years
      // lie well inside the valid range.
      auto days = static_cast<std::uint32_t>(*month_day_count(month, year));
      for (std::uint32_t day = 1; day <= days; ++day) {
        for (std::string_view format : formats) {
          // Two-digit centuries describe the years 0 to 9999 only.
          if ((year < 0 || year > 9999) && format == "%C%y%m%d") continue;
          SharedString text = format_date(SharedString(format), day, month, year);
          SCOPED_TRACE(::testing::Message() << format << ": " << text.as_str());
          std::optional<Date> date = parse_date(text.as_str(), format);
          // Stops the test before the empty optional would be read below; the first failure
          // therefore ends the whole sweep.
          ASSERT_TRUE(date.has_value());
          // The parentheses around the expected date keep the macro from taking the commas inside
          // the braces as argument separators.
          EXPECT_EQ(*date, (Date{static_cast<std::int32_t>(day), static_cast<std::int32_t>(month), year}));
        }
      }
    }
  }
}

// Today's date changes between runs, so only its limits are checked: a month that has a day count,
// and a day from 1 to that count.
TEST(DateTime, DateNowIsAValidDate) {
  Date today = date_now();
  std::optional<std::int64_t> days = month_day_count(static_cast<std::uint32_t>(today.month), today.year);
  ASSERT_TRUE(days.has_value());
  EXPECT_GE(today.day, 1);
  EXPECT_LE(today.day, *days);
}

}  // namespace
}  // namespace i_tarno_core::date_time
