// Image: a shared handle to decoded image data, the value of image properties.
//
// Copies share the data; two images are equal when both are empty or share the same data
// (the cache hands out one block per source, so equal sources compare equal). The decoders
// and the cache fill `ImageInner`; the property engine only copies and compares.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace i_tarno_core::graphics {

struct ImageInner {
  // Where the image came from (a path or URL), empty for images made in memory.
  std::string source;
  std::uint32_t width = 0, height = 0;
  // RGBA8 pixels, row by row.
  std::vector<std::uint8_t> pixels;
};

class Image {
 public:
  Image() = default;
  explicit Image(std::shared_ptr<const ImageInner> inner) : inner_(std::move(inner)) {}

  bool is_empty() const { return inner_ == nullptr; }
  const ImageInner* inner() const { return inner_.get(); }

  friend bool operator==(const Image& a, const Image& b) { return a.inner_ == b.inner_; }

 private:
  std::shared_ptr<const ImageInner> inner_;
};

}  // namespace i_tarno_core::graphics
