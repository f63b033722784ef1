// List models: the rows a repeater or a list view shows, behind the `Model<T>` interface,
// and `ModelRc<T>`, the shared handle that properties and values hold.
//
// Handles compare by identity: two handles are equal when both are empty or refer to the
// same model object, whatever the rows. Rows are read by index; a model that cannot take
// writes inherits the default `set_row_data`, which only logs. UI thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "core/model/model_notify.h"
#include "core/sharedvector/shared_vector.h"

namespace i_tarno_core::model {

// Why a modification of a model failed. Displayed by `text`.
struct ModelError {
  enum class Kind { row_index_out_of_bounds, modification_not_supported };
  Kind kind = Kind::row_index_out_of_bounds;
  // The model's row count, for an index out of bounds.
  std::size_t row_count = 0;
  // The model's type, for an unsupported modification.
  std::string type_name;

  static ModelError out_of_bounds(std::size_t row_count) { return {Kind::row_index_out_of_bounds, row_count, {}}; }
  static ModelError not_supported(std::string type_name) {
    return {Kind::modification_not_supported, 0, std::move(type_name)};
  }
  std::string text() const;
  friend bool operator==(const ModelError&, const ModelError&) = default;
};

using ModelResult = tl::expected<void, ModelError>;

// The readable name of a model's dynamic type, for messages.
std::string model_type_name(const std::type_info& type);

// Where in a source file a UI-language modification was asked for.
struct SourceLocation {
  std::string file;
  std::uint32_t line = 0, column = 0;
};

// Logs a failed modification asked for by UI-language code as "array.<operation>(): <error>"
// with its location, through the context's log handler or the platform; a success logs
// nothing. The model is unchanged either way.
void report_model_error(std::string_view operation, const std::optional<SourceLocation>& location,
                        const ModelResult& result);

void log_read_only_model_write(const std::type_info& type);

template <class T>
class Model {
 public:
  using Data = T;
  virtual ~Model() = default;
  virtual std::size_t row_count() const = 0;
  // The row, or nothing when `row` is out of range.
  virtual std::optional<T> row_data(std::size_t row) const = 0;
  // Replaces a row; read-only models keep this default, which logs and drops the data.
  virtual void set_row_data(std::size_t row, T data) {
    (void)row;
    (void)data;
    log_read_only_model_write(typeid(*this));
  }
  virtual ModelResult push_row(T data) { return insert_row(row_count(), std::move(data)); }
  virtual ModelResult remove_row(std::size_t row) {
    (void)row;
    return tl::unexpected(ModelError::not_supported(model_type_name(typeid(*this))));
  }
  virtual ModelResult insert_row(std::size_t row, T data) {
    (void)row;
    (void)data;
    return tl::unexpected(ModelError::not_supported(model_type_name(typeid(*this))));
  }
  // How bindings and listeners follow this model; models that never change keep the
  // default, which records nothing.
  virtual const ModelTracker& model_tracker() const { return empty_model_tracker(); }
};

template <class T>
class ModelRc {
 public:
  ModelRc() = default;
  explicit ModelRc(std::shared_ptr<Model<T>> model) : model_(std::move(model)) {}

  std::size_t row_count() const { return model_ ? model_->row_count() : 0; }
  std::optional<T> row_data(std::size_t row) const {
    return model_ ? model_->row_data(row) : std::nullopt;
  }
  void set_row_data(std::size_t row, T data) const {
    if (model_) model_->set_row_data(row, std::move(data));
  }
  ModelResult push_row(T data) const {
    if (!model_) return not_supported();
    return model_->push_row(std::move(data));
  }
  ModelResult remove_row(std::size_t row) const {
    if (!model_) return not_supported();
    return model_->remove_row(row);
  }
  ModelResult insert_row(std::size_t row, T data) const {
    if (!model_) return not_supported();
    return model_->insert_row(row, std::move(data));
  }
  const ModelTracker& model_tracker() const {
    return model_ ? model_->model_tracker() : empty_model_tracker();
  }
  // The row, after making the binding being evaluated (if any) depend on it.
  std::optional<T> row_data_tracked(std::size_t row) const {
    model_tracker().track_row_data_changes(row);
    return row_data(row);
  }
  bool is_empty() const { return model_ == nullptr; }
  Model<T>* get() const { return model_.get(); }
  const std::shared_ptr<Model<T>>& shared() const { return model_; }
  // The model as its concrete type M, or null.
  template <class M>
  M* as() const {
    return dynamic_cast<M*>(model_.get());
  }

  friend bool operator==(const ModelRc& a, const ModelRc& b) { return a.model_ == b.model_; }

 private:
  static ModelResult not_supported() { return tl::unexpected(ModelError::not_supported(model_type_name(typeid(ModelRc)))); }
  std::shared_ptr<Model<T>> model_;
};

// A row count used as a model: rows 0 .. n - 1, each its own index; never changes.
class IntegerModel final : public Model<std::size_t> {
 public:
  explicit IntegerModel(std::size_t count) : count_(count) {}
  std::size_t row_count() const override { return count_; }
  std::optional<std::size_t> row_data(std::size_t row) const override {
    if (row >= count_) return std::nullopt;
    return row;
  }

 private:
  std::size_t count_;
};

// A model that owns its rows.
template <class T>
class VecModel : public Model<T> {
 public:
  VecModel() = default;
  explicit VecModel(std::vector<T> rows) : rows_(std::move(rows)) {}
  static ModelRc<T> make(std::vector<T> rows) { return ModelRc<T>(std::make_shared<VecModel>(std::move(rows))); }

  std::size_t row_count() const override { return rows_.size(); }
  std::optional<T> row_data(std::size_t row) const override {
    if (row >= rows_.size()) return std::nullopt;
    return rows_[row];
  }
  // A row outside the rows is ignored and nobody is told.
  void set_row_data(std::size_t row, T data) override {
    if (row >= rows_.size()) return;
    rows_[row] = std::move(data);
    notify_.row_changed(row);
  }
  const ModelTracker& model_tracker() const override { return notify_; }
  ModelResult insert_row(std::size_t row, T data) override {
    if (row > rows_.size()) return tl::unexpected(ModelError::out_of_bounds(rows_.size()));
    insert(row, std::move(data));
    return {};
  }
  ModelResult remove_row(std::size_t row) override {
    if (row >= rows_.size()) return tl::unexpected(ModelError::out_of_bounds(rows_.size()));
    remove(row);
    return {};
  }
  void push(T row) {
    rows_.push_back(std::move(row));
    notify_.row_added(rows_.size() - 1, 1);
  }
  // `index` at most the row count.
  void insert(std::size_t index, T row) {
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(index), std::move(row));
    notify_.row_added(index, 1);
  }
  // `index` below the row count.
  T remove(std::size_t index) {
    T row = std::move(rows_[index]);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
    notify_.row_removed(index, 1);
    return row;
  }
  // Replaces every row and tells listeners to start over.
  void set_vec(std::vector<T> rows) {
    rows_ = std::move(rows);
    notify_.reset();
  }

 private:
  ModelNotify notify_;
  std::vector<T> rows_;
};

// A model over the rows of a shared vector; a write copies the rows first when other
// holders share them, so those keep seeing the old rows.
template <class T>
class SharedVectorModel : public Model<T> {
 public:
  SharedVectorModel() = default;
  explicit SharedVectorModel(SharedVector<T> rows) : rows_(std::move(rows)) {}
  static ModelRc<T> make(SharedVector<T> rows) {
    return ModelRc<T>(std::make_shared<SharedVectorModel>(std::move(rows)));
  }

  std::size_t row_count() const override { return rows_.size(); }
  std::optional<T> row_data(std::size_t row) const override {
    if (row >= rows_.size()) return std::nullopt;
    return rows_[row];
  }
  // A row outside the rows is ignored and nobody is told.
  void set_row_data(std::size_t row, T data) override {
    if (row >= rows_.size()) return;
    rows_.make_mut_slice()[row] = std::move(data);
    notify_.row_changed(row);
  }
  const ModelTracker& model_tracker() const override { return notify_; }
  ModelResult insert_row(std::size_t row, T data) override {
    if (row > rows_.size()) return tl::unexpected(ModelError::out_of_bounds(rows_.size()));
    if (row == rows_.size()) {
      push(std::move(data));
      return {};
    }
    // Appended where the vector has room (copied first only when shared, grown only when
    // full), then turned into its place: the capacity doubled at every insertion, so a few
    // dozen of them asked for terabytes.
    rows_.push(std::move(data));
    std::span<T> rows = rows_.make_mut_slice();
    std::rotate(rows.begin() + static_cast<std::ptrdiff_t>(row), rows.end() - 1, rows.end());
    notify_.row_added(row, 1);
    return {};
  }
  ModelResult remove_row(std::size_t row) override {
    if (row >= rows_.size()) return tl::unexpected(ModelError::out_of_bounds(rows_.size()));
    // In place, as an insertion is: the rows after it move down, the last slot goes.
    std::span<T> rows = rows_.make_mut_slice();
    std::rotate(rows.begin() + static_cast<std::ptrdiff_t>(row), rows.begin() + static_cast<std::ptrdiff_t>(row) + 1,
                rows.end());
    rows_.pop();
    notify_.row_removed(row, 1);
    return {};
  }
  void push(T row) {
    rows_.push(std::move(row));
    notify_.row_added(rows_.size() - 1, 1);
  }
  const SharedVector<T>& rows() const { return rows_; }

 private:
  ModelNotify notify_;
  SharedVector<T> rows_;
};

}  // namespace i_tarno_core::model
