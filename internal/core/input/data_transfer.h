// DataTransfer: the payload of a drag. What a platform could carry (an image, a plain text,
// file paths) sits in one shared inner record; the host's own object (user data) can only
// travel inside the window.
//
// A value type: copies share both parts. Two values are equal when their inner parts are
// equal field by field (paths compared component by component) and their user data is the
// very same object, or both have none.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/graphics/image.h"
#include "core/string/shared_string.h"

namespace i_tarno_core::input {

struct DataTransferInner {
  std::optional<graphics::Image> image;
  std::optional<string::SharedString> plain_text;
  std::optional<std::vector<std::filesystem::path>> file_paths;
};

// An object of the host program, with the identity of its type.
struct UserData {
  std::shared_ptr<const void> object;
  const void* type = nullptr;
};

class DataTransfer {
 public:
  DataTransfer() = default;
  static DataTransfer from_plain_text(string::SharedString text);
  static DataTransfer from_image(graphics::Image image);
  static DataTransfer from_file_paths(std::vector<std::filesystem::path> paths);
  // `value` wrapped as user data; its type is told apart by `T`.
  template <class T>
  static DataTransfer from_user_data(std::shared_ptr<const T> value) {
    DataTransfer transfer;
    transfer.user_data_ = UserData{std::move(value), type_of<T>()};
    return transfer;
  }

  // Nothing a platform could carry.
  bool has_inner() const { return inner_ != nullptr; }
  bool is_empty() const { return !inner_ && !user_data_; }
  const string::SharedString* plain_text() const;
  const graphics::Image* image() const;
  const std::vector<std::filesystem::path>* file_paths() const;
  // The user data when it is a T, else null.
  template <class T>
  const T* user_data() const {
    if (!user_data_ || user_data_->type != type_of<T>()) return nullptr;
    return static_cast<const T*>(user_data_->object.get());
  }

  // "DataTransfer { has_plain_text: true, has_image: false, has_file_paths: false, has_user_data: false }"
  std::string debug_string() const;
  friend bool operator==(const DataTransfer& a, const DataTransfer& b);

 private:
  template <class T>
  static const void* type_of() {
    static const char tag = 0;
    return &tag;
  }

  std::shared_ptr<const DataTransferInner> inner_;
  std::optional<UserData> user_data_;
};

}  // namespace i_tarno_core::input
