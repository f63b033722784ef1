// A reader of the binary form for the tests only: it walks written bytes by
// the tables of the form (a small grammar, one rule per record), checks every
// tag, boolean, width and length on the way, and must end on the last byte.
//
// It decodes nothing into records: a test learns how often each rule matched,
// which is enough to tell that every expression and tree node was written.
// The walk keeps its own stack, so a chain of 100 000 levels reads as any
// other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace i_tarno_compiler::llr::testing {

struct ReadCounts {
  // How often each named rule matched.
  std::map<std::string, std::size_t, std::less<>> rules;
  std::size_t count(std::string_view rule) const {
    auto found = rules.find(rule);
    return found == rules.end() ? 0 : found->second;
  }
};

// Reads `bytes` as one `rule`: "Body" (the native class table and the unit),
// "Unit", "SubComponent", "Global", "TreeNode", "Expression", "Resource" and
// the other records of the form, or as a right side of a rule made of them
// ("list<Glyphs>, u16"). An error says where and what was expected.
tl::expected<ReadCounts, std::string> read_as(std::string_view rule, std::span<const std::uint8_t> bytes);

}  // namespace i_tarno_compiler::llr::testing
