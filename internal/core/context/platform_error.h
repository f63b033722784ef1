// PlatformError: the error of renderer, surface and back-end operations, a value that
// displays as its text.
#pragma once

#include <string>
#include <utility>

namespace i_tarno_core::context {

class PlatformError {
 public:
  explicit PlatformError(std::string message) : message_(std::move(message)) {}
  const std::string& text() const { return message_; }
  friend bool operator==(const PlatformError&, const PlatformError&) = default;

 private:
  std::string message_;
};

}  // namespace i_tarno_core::context
