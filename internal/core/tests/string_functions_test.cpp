/*
 * Checks the text functions behind the language's string builtins: counting characters, reading
 * numbers, changing case, testing prefixes and suffixes, and replacing. Most tests walk a table of
 * rows, with a scoped trace that names the failing one. Number reading comes in two forms, one
 * handed the decimal separator and one taking it from the run-time context, where a property
 * binding must notice a change. Further tests look at memory, that is, shared blocks and exact
 * capacity, and at bytes that are not valid UTF-8.
 */
#include "core/builtins/string_functions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include "core/properties/property.h"
#include "core/testing/test_platform.h"

namespace i_tarno_core::builtin_functions {
namespace {

TEST(StringFunctions, CharacterCount) {
  struct Case {
    std::string_view text;
    std::int32_t count;
  };
  // The unit is what a reader sees as one character, not a byte or a code point: the family row is
  // four emoji and three joiners, seven code points, and counts as 1.
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"e\u0301", 1},                                       // combining acute accent
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 1},  // family
      {"\U0001F44D\U0001F3FD", 1},                          // emoji modifier
      {"\U0001F1E9\U0001F1EA", 1},                          // regional-indicator pair
      {"\U0001F1E9\U0001F1EA\U0001F1EB", 2},                // a third indicator stands alone
      {"\r\n", 1},
      {"\n\r", 2},
      {"\u1100\u1161\u11A8", 1},                            // Hangul jamo syllable
      {"\u0915\u094D\u0937", 1},                            // Devanagari conjunct
      {"\u0915\u094D\u200D\u0937", 1},                      // conjunct with a joiner
      {"\u0915\u0937", 2},                                  // no linker, no conjunct
      {"\u0915\u093F\u0937", 2},                            // vowel sign, not a linker
      {"a\u0915\u094D", 2},
      {"\u094D\u0915", 2},                                  // a linker with no consonant before
      {"stra\u00DFe", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(string_character_count(string::SharedString(c.text)), c.count);
  }
  // A default-constructed string is tested apart from the row built from an empty view.
  EXPECT_EQ(string_character_count(string::SharedString()), 0);
}

TEST(StringFunctions, NumberConversion) {
  struct Case {
    char32_t separator;
    std::string_view text;
    float value;
    bool is_float;
  };
  // Text that cannot be read as a whole gives 0, so only the second function tells a failure from
  // a real zero. With a comma as separator, "3.25" is refused outright rather than read up to the
  // point as 3.
  const Case cases[] = {
      {U',', "3,25", 3.25f, true},
      {U',', "3.25", 0.0f, false},
      {U'.', "3.25", 3.25f, true},
      {U'.', "1e2", 100.0f, true},
      {U'.', "", 0.0f, false},
      {U'.', " 1", 0.0f, false},
      {U'.', "abc", 0.0f, false},
      {U'.', "-inf", -std::numeric_limits<float>::infinity(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(string_to_float(c.separator, string::SharedString(c.text)), c.value);
    EXPECT_EQ(string_is_float(c.separator, string::SharedString(c.text)), c.is_float);
  }
  // NaN is unequal to itself, so it cannot be a row of the table, which compares with ==.
  EXPECT_TRUE(std::isnan(string_to_float(U'.', string::SharedString("NaN"))));
  EXPECT_TRUE(string_is_float(U'.', string::SharedString("Infinity")));
}

TEST(StringFunctions, NumberConversionReadsTheContextsSeparatorWithTracking) {
  testing::on_fresh_thread([] {
  // On failure this returns from the lambda, before the context is dereferenced below.
  ASSERT_TRUE(testing::TestPlatform::install(false));
  const context::TarnoContext& context = *context::current_context();
  EXPECT_EQ(string_to_float(context, string::SharedString("3.25")), 3.25f);
  EXPECT_FALSE(string_is_float(context, string::SharedString("3,25")));

  properties::Property<float> parsed;
  parsed.set_binding([&] { return string_to_float(context, string::SharedString("3,25")); });
  properties::Property<bool> valid;
  valid.set_binding([&] { return string_is_float(context, string::SharedString("3,25")); });
  // Both bindings must run once before the separator changes. Without these reads, a binding
  // evaluated on demand could run for the first time afterwards and give the right answer with no
  // tracking at all.
  EXPECT_EQ(parsed.get(), 0.0f);
  EXPECT_FALSE(valid.get());
  context.set_locale_decimal_separator(U',');
  // No binding was set again: the new value can only come from the separator's change reaching the
  // property.
  EXPECT_EQ(parsed.get(), 3.25f);
  EXPECT_TRUE(valid.get());
  EXPECT_EQ(string_to_float(context, string::SharedString("3.25")), 0.0f);
  });
}

TEST(StringFunctions, CaseMapping) {
  struct Case {
    std::string_view text;
    std::string_view lower;
    std::string_view upper;
  };
  // The mapped text can differ in length from its source, so the source's size is no guide for a
  // buffer. The ligature with x shrinks from 4 bytes to the 3 of "FIX", while the small form of
  // U+0130 grows from 2 bytes to 3. A sigma that ends a word takes its final form, U+03C2.
  const Case cases[] = {
      {"stra\u00DFe", "stra\u00DFe", "STRASSE"},
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2", "\u039F\u0394\u039F\u03A3"},
      // Sigma inside a word and standing alone takes the ordinary small form.
      {"\u03A3\u0391\u03A3 \u03A3", "\u03C3\u03B1\u03C2 \u03C3", "\u03A3\u0391\u03A3 \u03A3"},
      // No Turkish rules: dotted capital I keeps its dot as a combining mark.
      {"I\u0130", "i\u0069\u0307", "I\u0130"},
      {"\uFB01x", "\uFB01x", "FIX"},
      {"Hello, World 42", "hello, world 42", "HELLO, WORLD 42"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(string_to_lowercase(string::SharedString(c.text)), c.lower);
    EXPECT_EQ(string_to_uppercase(string::SharedString(c.text)), c.upper);
  }
  string::SharedString upper = string_to_uppercase(string::SharedString("stra\u00DFe"));
  // The result is 7 bytes long and its capacity 8, so the block is made to measure and has no
  // spare room for growth.
  EXPECT_EQ(upper.as_vector().capacity(), upper.size() + 1);
}

TEST(StringFunctions, PrefixAndSuffix) {
  struct Case {
    std::string_view text;
    std::string_view affix;
    bool starts;
    bool ends;
  };
  // An empty affix matches any text, even an empty one, and an affix longer than the text matches
  // neither end.
  const Case cases[] = {
      {"abc", "", true, true},
      {"", "", true, true},
      {"ab", "abc", false, false},
      {"abc", "ab", true, false},
      {"abc", "bc", false, true},
      {"abc", "abc", true, true},
      {"\u00E9t\u00E9", "\u00E9", true, true},
  };
  for (const Case& c : cases) {
    // Several rows share the text "abc", so the trace needs the affix to tell them apart.
    SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.affix));
    EXPECT_EQ(string_starts_with(string::SharedString(c.text), string::SharedString(c.affix)), c.starts);
    EXPECT_EQ(string_ends_with(string::SharedString(c.text), string::SharedString(c.affix)), c.ends);
  }
  EXPECT_TRUE(string_starts_with(string::SharedString("x"), string::SharedString()));
}

TEST(StringFunctions, ReplaceAll) {
  struct Case {
    std::string_view text;
    std::string_view pattern;
    std::string_view replacement;
    std::string_view expected;
  };
  // Matches are taken from the left and do not overlap: in "aaa" the first two letters become "b"
  // and the search goes on at the third, giving "ba". An empty pattern matches at both ends and
  // between characters, so two characters take three replacements.
  const Case cases[] = {
      {"a.b.c", ".", "", "abc"},
      {"aaa", "aa", "b", "ba"},
      {"abab", "ab", "xyz", "xyzxyz"},
      {"one two one", "one", "1", "1 two 1"},
      {"ab", "", "-", "-a-b-"},
      {"", "", "-", "-"},
      {"\u00E9\u00E8", "", "|", "|\u00E9|\u00E8|"},  // boundaries of characters, not bytes
      {"abc", "abcd", "x", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(string_replace_all(string::SharedString(c.text), string::SharedString(c.pattern),
                                 string::SharedString(c.replacement)),
              c.expected);
    // The size told before the text is made is the size made.
    EXPECT_EQ(string_replace_all_size(c.text, c.pattern, c.replacement), c.expected.size());
  }
}

TEST(StringFunctions, ReplaceAllWithoutMatchReturnsTheSameBlock) {
  string::SharedString text("hello");
  const void* block = text.as_vector().block();
  string::SharedString result = string_replace_all(text, string::SharedString("x"), string::SharedString("y"));
  EXPECT_EQ(result.as_vector().block(), block);
  // The two owners are text and result; a higher count would mean a reference was left behind.
  EXPECT_EQ(text.as_vector().use_count(), 2);
}

// Texts from files or the network may hold bytes that are no UTF-8: nothing fails, each
// stray byte counts as one character and case mapping passes it through.
TEST(StringFunctions, MalformedTextPassesThrough) {
  const std::string_view bytes("a\xFF\xC3z\xE2\x82", 6);
  // Six bytes give 5: a, FF, C3, z, and the cut-off sequence E2 82, whose two bytes count
  // together.
  EXPECT_EQ(string_character_count(string::SharedString(bytes)), 5);
  // C3 announces a second byte, but the z after it is not swallowed and still becomes Z.
  EXPECT_EQ(string_to_uppercase(string::SharedString(bytes)), std::string_view("A\xFF\xC3Z\xE2\x82", 6));
  EXPECT_EQ(string_to_lowercase(string::SharedString("\xCE\xA3\xFF")), "\xCF\x83\xFF");
  // Each stray byte has a boundary on both sides, so two bytes take three dashes.
  EXPECT_EQ(string_replace_all(string::SharedString("\xFF\xFF"), string::SharedString(), string::SharedString("-")),
            "-\xFF-\xFF-");
}

}  // namespace
}  // namespace i_tarno_core::builtin_functions
