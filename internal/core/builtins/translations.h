// Filling the placeholders of translatable texts: positional "{}", indexed "{2}" and the
// plural count "{n}".
//
// Callers choose the singular or plural source text first, then render it here. Rendering
// never fails: a placeholder that cannot be filled, and a brace that opens nothing, is
// copied to the output exactly as written. Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/sharedvector/shared_vector.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::translations {

// The argument strings of one rendering, looked up by index; absent beyond the end or when
// the source holds something that is not a string there.
class FormatArguments {
 public:
  virtual std::optional<string::SharedString> argument(std::size_t index) const = 0;

 protected:
  ~FormatArguments() = default;
};

// Arguments of compiled code: argument i is the i-th string. Borrows the strings.
class SharedStringArguments final : public FormatArguments {
 public:
  explicit SharedStringArguments(Slice<string::SharedString> strings) : strings_(strings) {}
  std::optional<string::SharedString> argument(std::size_t index) const override;

 private:
  Slice<string::SharedString> strings_;
};

// The arguments and the count that "{n}" stands for. Borrows the arguments.
struct WithPlural {
  const FormatArguments& arguments;
  std::int32_t n;
};

// A format text with its arguments; its text form is the rendered result.
struct FormatResult {
  std::string_view format;
  WithPlural arguments;

  // Appends the rendered text to `out`.
  void write_to(string::SharedString& out) const;
  string::SharedString to_shared_string() const;
  // The rendered text, unless it would have more than `budget` bytes: a few placeholders
  // for a long argument make gigabytes, so the rendering stops as it passes the budget.
  std::optional<string::SharedString> to_shared_string_within(std::size_t budget) const;

 private:
  // Appends to `out` while it stays within `budget` bytes; false once it would pass it.
  bool write_within(string::SharedString& out, std::size_t budget) const;
};

}  // namespace i_tarno_core::translations
