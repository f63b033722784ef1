#include "core/builtins/translations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace i_tarno_core::translations {
namespace {

std::string render(std::string_view format, const std::vector<string::SharedString>& strings, std::int32_t n = 0) {
  SharedStringArguments arguments(Slice<string::SharedString>(strings.data(), strings.size()));
  return FormatResult{format, WithPlural{arguments, n}}.to_shared_string().to_std_string();
}

TEST(Translations, FillsPlaceholders) {
  struct Case {
    std::string_view format;
    std::vector<string::SharedString> arguments;
    std::int32_t n;
    std::string_view expected;
  };
  const Case cases[] = {
      {"{} has {} items", {"Alice", "3"}, 3, "Alice has 3 items"},
      {"{1} then {0}", {"Alice", "3"}, 3, "3 then Alice"},
      {"{n} files", {"Alice", "3"}, 3, "3 files"},
      {"{n}", {}, -2, "-2"},
      {"{1} {} {}", {"a", "b"}, 0, "b a b"},
      {"{} and {}", {"x"}, 0, "x and {}"},
      {"{} {5} {}", {"x", "y"}, 0, "x {5} y"},
      {"{ 0 }", {"a", "b"}, 0, "a"},
      {"{+1}", {"a", "b"}, 0, "b"},
      {"{\u3000" "1\t}", {"a", "b"}, 0, "b"},  // any Unicode white space is trimmed
      {"{-1} { } {x} {N} {+n} {+} {-} {++1}", {"a", "b"}, 7, "{-1} { } {x} {N} {+n} {+} {-} {++1}"},
      {"{99999999999999999999999}", {"a"}, 0, "{99999999999999999999999}"},
      {"no placeholders", {"a"}, 0, "no placeholders"},
      {"", {"a"}, 0, ""},
      {"€{}€", {"ü"}, 0, "€ü€"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(render(c.format, c.arguments, c.n), c.expected);
  }
}

TEST(Translations, BracesWithoutPlaceholders) {
  struct Case {
    std::string_view format;
    std::string_view expected;
  };
  const Case cases[] = {
      {"{{literal}}", "{literal}"},
      {"a } b", "a } b"},
      {"}}}", "}}"},
      {"{{}", "{}"},
      {"x {0 and the rest", "x {0 and the rest"},
      {"{", "{"},
      {"{ {0}", "{ {0}"},  // the content " {0" is no name
      {"{0} {", "A {"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(render(c.format, {"A"}), c.expected);
  }
}

// Stands for a model of values: rows that hold something other than a string are absent.
class MixedRows final : public FormatArguments {
 public:
  std::optional<string::SharedString> argument(std::size_t index) const override {
    if (index == 0) return string::SharedString("text");
    return std::nullopt;
  }
};

TEST(Translations, AbsentArgumentsOfAnyArgumentSource) {
  MixedRows rows;
  EXPECT_EQ(FormatResult({"{} {} {0} {1}", WithPlural{rows, 1}}).to_shared_string(),
            "text {} text {1}");
}

TEST(Translations, AppendsToExistingText) {
  std::vector<string::SharedString> strings{"b"};
  SharedStringArguments arguments(Slice<string::SharedString>(strings.data(), 1));
  string::SharedString out("a ");
  FormatResult{"{}!", WithPlural{arguments, 0}}.write_to(out);
  EXPECT_EQ(out, "a b!");
}

}  // namespace
}  // namespace i_tarno_core::translations
