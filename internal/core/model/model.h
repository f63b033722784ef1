// List models: the rows a repeater or a list view shows, behind the `Model<T>` interface,
// and `ModelRc<T>`, the shared handle that properties and values hold.
//
// Handles compare by identity: two handles are equal when both are empty or refer to the
// same model object, whatever the rows. Rows are read by index; a model that cannot take
// writes inherits the default `set_row_data`, which only logs. UI thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/debug_log.h"
#include "core/model/model_notify.h"
#include "core/sharedvector/shared_vector.h"

namespace i_tarno_core::model {

template <class T>
class Model {
 public:
  virtual ~Model() = default;
  virtual std::size_t row_count() const = 0;
  // The row, or nothing when `row` is out of range.
  virtual std::optional<T> row_data(std::size_t row) const = 0;
  // Replaces a row; read-only models keep this default, which drops the data.
  virtual void set_row_data(std::size_t row, T data) {
    (void)row;
    (void)data;
    debug_log::log_message(
        "Model::set_row_data called on a model which does not re-implement this method. "
        "This happens when trying to modify a read-only model");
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

  friend bool operator==(const ModelRc& a, const ModelRc& b) { return a.model_ == b.model_; }

 private:
  std::shared_ptr<Model<T>> model_;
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
  void push(T row) {
    rows_.push_back(std::move(row));
    notify_.row_added(rows_.size() - 1, 1);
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
  explicit SharedVectorModel(sharedvector::SharedVector<T> rows) : rows_(std::move(rows)) {}
  static ModelRc<T> make(sharedvector::SharedVector<T> rows) {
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
  void push(T row) {
    rows_.push(std::move(row));
    notify_.row_added(rows_.size() - 1, 1);
  }
  const sharedvector::SharedVector<T>& rows() const { return rows_; }

 private:
  ModelNotify notify_;
  sharedvector::SharedVector<T> rows_;
};

}  // namespace i_tarno_core::model
