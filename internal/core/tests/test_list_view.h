// List-view rows and content properties for tests and benchmarks: a row is a repeated
// instance whose root is a rectangle that the list view places, the properties are plain
// values that count the writes of content y.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/model/repeater.h"
#include "core/testing/test_items_tree.h"

namespace i_tarno_core::testing {

struct ListRow final : model::RepeatedItemTree<int> {
  ItemsTree* items = nullptr;
  std::size_t row = SIZE_MAX;
  float min_width = 0;
  void update(std::size_t new_row, const int&) override { row = new_row; }
  void init() override {}
  float listview_layout(float& y) override {
    LogicalRect geometry = items->geometry(0).get();
    geometry.y = y;
    items->geometry(0).set(geometry);
    y += geometry.height;
    return min_width;
  }
};

struct ListProperties final : model::ListViewProperties {
  float y = 0, width = -1, height = -1;
  bool bound = false;
  int y_writes = 0;
  float content_y() override { return y; }
  bool content_y_bound() override { return bound; }
  float content_y_untracked() override { return y; }
  void set_content_y(float value) override {
    y = value;
    ++y_writes;
  }
  bool has_content_height() override { return true; }
  void set_content_width(float value) override { width = value; }
  void set_content_height(float value) override { height = value; }
};

}  // namespace i_tarno_core::testing
