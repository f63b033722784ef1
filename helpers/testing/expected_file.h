// Tests that compare what the code gives with a file recorded beside their
// input. With TARNO_UPDATE_EXPECT=1 they rewrite the recorded files instead
// (read the diff before committing it); any other value compares.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarno_testing {

// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// TARNO_UPDATE_EXPECT is set to 1.
bool updating_expected_files();

// Compares `actual` with the file `expected`, as an EXPECT_EQ does. When
// updating, or when the file does not exist yet, writes `actual` to it
// instead; a file recorded without updating fails, as a new case to review.
void expect_file(const std::filesystem::path& expected, std::string_view actual);

}  // namespace tarno_testing
