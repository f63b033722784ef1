// FilterModel: the rows of a source model that pass a filter, in the source's order, kept
// current on every change of the source; itself a model with its own notifier.
//
// The mapping lists the visible rows' source indices in ascending order. A source change
// costs one binary search and one list edit (and one filter call per added or changed
// row); only a reset and `reset_filter` look at every source row. Insertions and removals
// are refused; writes go to the source, whose notification then decides whether the row
// stays. Held through a shared handle and never moved (the source's notifier points into
// it). UI thread only; the filter must not modify the source or the filter model.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "core/model/model.h"

namespace i_tarno_core::model {

template <class T>
class FilterModel final : public Model<T> {
 public:
  using Filter = std::function<bool(const T&)>;

  // Builds the mapping and follows the source from now on.
  static std::shared_ptr<FilterModel> make(ModelRc<T> source, Filter filter) {
    std::shared_ptr<FilterModel> model(new FilterModel(std::move(source), std::move(filter)));
    model->inner().build_mapping();
    model->inner().source.model_tracker().attach_peer(model->container_.model_peer());
    return model;
  }
  FilterModel(const FilterModel&) = delete;
  FilterModel& operator=(const FilterModel&) = delete;

  // The filter's outcome changed (a new search text): every row is examined again, and
  // listeners hear one reset.
  void reset_filter() {
    inner().build_mapping();
    inner().notify.reset();
  }

  std::size_t row_count() const override { return inner().mapping.size(); }
  std::optional<T> row_data(std::size_t row) const override {
    if (row >= inner().mapping.size()) return std::nullopt;
    return inner().source.row_data(inner().mapping[row]);
  }
  // A row beyond the visible rows is ignored.
  void set_row_data(std::size_t row, T data) override {
    if (row >= inner().mapping.size()) return;
    const std::size_t source_row = inner().mapping[row];
    inner().source.set_row_data(source_row, std::move(data));
  }
  const ModelTracker& model_tracker() const override { return inner().notify; }
  // Visible row `row`'s index in the source.
  std::size_t source_row(std::size_t row) const { return inner().mapping.at(row); }

 private:
  struct Inner final : ModelChangeListener {
    Inner(ModelRc<T> source, Filter filter) : source(std::move(source)), filter(std::move(filter)) {}

    ModelRc<T> source;
    Filter filter;
    ModelNotify notify;
    std::vector<std::size_t> mapping;

    bool passes(std::size_t row) const {
      const std::optional<T> data = source.row_data(row);
      return data && filter(*data);
    }
    void build_mapping() {
      std::vector<std::size_t> kept;
      const std::size_t count = source.row_count();
      for (std::size_t row = 0; row < count; ++row)
        if (passes(row)) kept.push_back(row);
      mapping = std::move(kept);
    }
    std::size_t position_of(std::size_t source_row) const {
      return static_cast<std::size_t>(std::lower_bound(mapping.begin(), mapping.end(), source_row) - mapping.begin());
    }

    void row_changed(std::size_t row) override {
      const std::size_t position = position_of(row);
      const bool present = position < mapping.size() && mapping[position] == row;
      const bool keep = passes(row);
      if (!present && keep) {
        mapping.insert(mapping.begin() + static_cast<std::ptrdiff_t>(position), row);
        notify.row_added(position, 1);
      } else if (present && keep) {
        notify.row_changed(position);
      } else if (present) {
        mapping.erase(mapping.begin() + static_cast<std::ptrdiff_t>(position));
        notify.row_removed(position, 1);
      }
    }
    void row_added(std::size_t index, std::size_t count) override {
      if (count == 0) return;
      std::vector<std::size_t> added;
      for (std::size_t row = index; row < index + count; ++row) {
        const std::optional<T> data = source.row_data(row);
        if (!data) break;
        if (filter(*data)) added.push_back(row);
      }
      const std::size_t position = position_of(index);
      for (std::size_t i = position; i < mapping.size(); ++i) mapping[i] += count;
      mapping.insert(mapping.begin() + static_cast<std::ptrdiff_t>(position), added.begin(), added.end());
      if (!added.empty()) notify.row_added(position, added.size());
    }
    void row_removed(std::size_t index, std::size_t count) override {
      if (count == 0) return;
      const std::size_t first = position_of(index);
      const std::size_t last = position_of(index + count);
      for (std::size_t i = last; i < mapping.size(); ++i) mapping[i] -= count;
      if (first >= last) return;
      mapping.erase(mapping.begin() + static_cast<std::ptrdiff_t>(first),
                    mapping.begin() + static_cast<std::ptrdiff_t>(last));
      notify.row_removed(first, last - first);
    }
    void reset() override {
      build_mapping();
      notify.reset();
    }
  };

  FilterModel(ModelRc<T> source, Filter filter) : container_(std::move(source), std::move(filter)) {}
  Inner& inner() { return container_.listener(); }
  const Inner& inner() const { return container_.listener(); }

  ModelChangeListenerContainer<Inner> container_;
};

}  // namespace i_tarno_core::model
