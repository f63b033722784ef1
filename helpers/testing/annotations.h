// Marked-up test sources: `^` marks a point, `[[...]]` a range, and `$name^` /
// `$name[[...]]` named ones. The markers are stripped; points and ranges are
// kept as byte offsets, which `position_at` turns into protocol positions.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/protocol/records.h"

namespace tarno_testing {

struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const Range&) const = default;
};

class Annotations {
 public:
  explicit Annotations(std::string_view marked);

  const std::string& code() const { return code_; }
  // The only point or range of that name; a test with none or several is broken.
  std::size_t point(std::string_view name = "") const;
  Range range(std::string_view name = "") const;
  const std::vector<std::size_t>& points(std::string_view name = "") const;
  const std::vector<Range>& ranges(std::string_view name = "") const;
  // The protocol position of a byte offset of `code()`, columns in UTF-16
  // code units as most editors count them.
  i_tarno_common::protocol::Position position_at(std::size_t offset) const;

 private:
  std::string code_;
  std::map<std::string, std::vector<std::size_t>, std::less<>> points_;
  std::map<std::string, std::vector<Range>, std::less<>> ranges_;
};

}  // namespace tarno_testing
