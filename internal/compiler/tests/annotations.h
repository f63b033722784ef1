// Marked-up test sources: `^` marks a point, `[[...]]` a range, and `$name^` /
// `$name[[...]]` named ones. The markers are stripped and their byte offsets kept.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace i_tarno_compiler::testing {

struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const Range&) const = default;
};

class Annotations {
 public:
  explicit Annotations(std::string_view marked);

  const std::string& code() const { return code_; }
  // The only unnamed point or range; a test with none or several is broken.
  std::size_t point(std::string_view name = "") const;
  Range range(std::string_view name = "") const;
  const std::vector<std::size_t>& points(std::string_view name = "") const;
  const std::vector<Range>& ranges(std::string_view name = "") const;

 private:
  std::string code_;
  std::map<std::string, std::vector<std::size_t>, std::less<>> points_;
  std::map<std::string, std::vector<Range>, std::less<>> ranges_;
};

}  // namespace i_tarno_compiler::testing
