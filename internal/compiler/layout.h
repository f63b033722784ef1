// Descriptions of the layouts that the layout alternatives of expressions
// carry: grid, box and flexbox layouts with their items, constraints and
// geometry.
//
// This is the least the expression tree and the element record need; layout
// lowering fills these in and grows them. Elements and references inside are
// shared, never duplicated: copying a description copies the handles.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "compiler/expression_types.h"
#include "compiler/namedreference/namedreference.h"

namespace i_tarno_compiler::layout {

using namedreference::NamedReference;

// The constraint properties of one layout item, when they are bound.
struct LayoutConstraints {
  std::optional<NamedReference> min_width;
  std::optional<NamedReference> max_width;
  std::optional<NamedReference> min_height;
  std::optional<NamedReference> max_height;
  std::optional<NamedReference> preferred_width;
  std::optional<NamedReference> preferred_height;
  std::optional<NamedReference> horizontal_stretch;
  std::optional<NamedReference> vertical_stretch;
  bool fixed_width = false;
  bool fixed_height = false;
};

struct LayoutItem {
  object_tree::ElementRc element;
  LayoutConstraints constraints;
};

// Where a layout places its items and with which spacing and padding.
struct LayoutRect {
  std::optional<NamedReference> x_reference;
  std::optional<NamedReference> y_reference;
  std::optional<NamedReference> width_reference;
  std::optional<NamedReference> height_reference;
};

struct Padding {
  std::optional<NamedReference> begin;
  std::optional<NamedReference> end;
};

struct LayoutGeometry {
  LayoutRect rect;
  std::optional<NamedReference> spacing_horizontal;
  std::optional<NamedReference> spacing_vertical;
  std::optional<NamedReference> alignment;
  Padding padding_horizontal;
  Padding padding_vertical;
};

// The cell an element takes in a grid layout, as written on the element.
struct GridLayoutCell {
  bool new_row = false;
  std::optional<std::uint16_t> col;
  std::optional<std::uint16_t> row;
  std::uint16_t colspan = 1;
  std::uint16_t rowspan = 1;
};

struct GridLayoutElement {
  std::shared_ptr<GridLayoutCell> cell;
  LayoutItem item;
};

struct GridLayout {
  std::vector<GridLayoutElement> elems;
  LayoutGeometry geometry;
  // The button roles of a dialog's standard buttons, in order, when the
  // layout is a dialog's.
  std::optional<std::vector<std::string>> dialog_button_roles;
};

struct BoxLayout {
  expression_types::Orientation orientation = expression_types::Orientation::Horizontal;
  std::vector<LayoutItem> elems;
  LayoutGeometry geometry;
};

struct FlexboxLayout {
  std::vector<LayoutItem> elems;
  LayoutGeometry geometry;
};

struct Layout {
  using Value = std::variant<GridLayout, BoxLayout, FlexboxLayout>;
  Value value;
};

// The accessible-* properties of an element, by name.
struct AccessibilityProps {
  std::map<std::string, NamedReference> properties;
};

std::string debug_string(const GridLayout& layout, bool alternate = false);
std::string debug_string(const BoxLayout& layout, bool alternate = false);
std::string debug_string(const FlexboxLayout& layout, bool alternate = false);
std::string debug_string(const Layout& layout, bool alternate = false);

}  // namespace i_tarno_compiler::layout
