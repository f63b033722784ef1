/*
 * Builds drag payloads of one kind each, reads them back and compares them. Each factory here
 * fills one field of a new inner record, const from then on, so that copies can share it. The
 * readers give null both when there is no record and when its field is unset, and the debug text
 * is built on them.
 */
#include "core/input/data_transfer.h"

namespace i_tarno_core::input {

namespace {

template <class T>
bool equal_optionals(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value()) return false;
  // Both are set or both unset by now, so looking at `a` covers `b`.
  return !a || *a == *b;
}

// Null equals only null: a payload without a record differs from one whose record has no field
// set.
bool equal_inner(const DataTransferInner* a, const DataTransferInner* b) {
  if (a == nullptr || b == nullptr) return a == b;
  // Path equality compares component by component, so "a//b" equals "a/b".
  return equal_optionals(a->image, b->image) && equal_optionals(a->plain_text, b->plain_text) &&
         equal_optionals(a->file_paths, b->file_paths);
}

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

DataTransfer DataTransfer::from_plain_text(string::SharedString text) {
  DataTransfer transfer;
  transfer.inner_ = std::make_shared<const DataTransferInner>(DataTransferInner{std::nullopt, std::move(text), std::nullopt});
  return transfer;
}

DataTransfer DataTransfer::from_image(graphics::Image image) {
  DataTransfer transfer;
  transfer.inner_ = std::make_shared<const DataTransferInner>(DataTransferInner{std::move(image), std::nullopt, std::nullopt});
  return transfer;
}

DataTransfer DataTransfer::from_file_paths(std::vector<std::filesystem::path> paths) {
  DataTransfer transfer;
  transfer.inner_ = std::make_shared<const DataTransferInner>(DataTransferInner{std::nullopt, std::nullopt, std::move(paths)});
  return transfer;
}

// Points into the shared record, so the result is valid only while some copy of the payload keeps
// that record alive.
const string::SharedString* DataTransfer::plain_text() const {
  return inner_ && inner_->plain_text ? &*inner_->plain_text : nullptr;
}

const graphics::Image* DataTransfer::image() const { return inner_ && inner_->image ? &*inner_->image : nullptr; }

const std::vector<std::filesystem::path>* DataTransfer::file_paths() const {
  return inner_ && inner_->file_paths ? &*inner_->file_paths : nullptr;
}

std::string DataTransfer::debug_string() const {
  return std::string("DataTransfer { has_plain_text: ") + flag(plain_text() != nullptr) +
         ", has_image: " + flag(image() != nullptr) + ", has_file_paths: " + flag(file_paths() != nullptr) +
         ", has_user_data: " + flag(user_data_.has_value()) + " }";
}

bool operator==(const DataTransfer& a, const DataTransfer& b) {
  if (!equal_inner(a.inner_.get(), b.inner_.get())) return false;
  if (a.user_data_.has_value() != b.user_data_.has_value()) return false;
  return !a.user_data_ ||
         (a.user_data_->object == b.user_data_->object && a.user_data_->type == b.user_data_->type);
}

}  // namespace i_tarno_core::input
