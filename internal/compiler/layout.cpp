// Debug texts of layout descriptions.
#include "compiler/layout.h"

#include <fmt/format.h>

#include "compiler/object_tree.h"

namespace i_tarno_compiler::layout {

namespace {

// An item without an element still gets an entry, so the list keeps the length and order of
// `items`: an element with id `a` followed by an empty one gives the parts `a` and `None`.
std::string items_text(const std::vector<LayoutItem>& items, bool alternate) {
  std::vector<std::string> parts;
  for (const auto& item : items) parts.push_back(item.element ? item.element->id : std::string("None"));
  return debug_text::list(parts, alternate);
}

// The order is x, y, width, height, unlike the field order of `LayoutRect`. With only the width
// set, the first, second and fourth places read `None`.
std::string rect_text(const LayoutGeometry& geometry) {
  auto ref = [](const std::optional<NamedReference>& r) { return r ? r->debug_string() : std::string("None"); };
  return fmt::format("({}, {}, {}, {})", ref(geometry.rect.x_reference), ref(geometry.rect.y_reference),
                     ref(geometry.rect.width_reference), ref(geometry.rect.height_reference));
}

}  // namespace

std::string debug_string(const GridLayout& layout, bool alternate) {
  // Grid items sit inside their cells' records, so they are copied out for `items_text`; the
  // copies share their elements. Row and column numbers are not printed.
  std::vector<LayoutItem> items;
  for (const auto& element : layout.elems) items.push_back(element.item);
  return debug_text::record("GridLayout", {{"elems", items_text(items, alternate)}, {"rect", rect_text(layout.geometry)}},
                            alternate);
}

std::string debug_string(const BoxLayout& layout, bool alternate) {
  return debug_text::record("BoxLayout",
                            {{"orientation", std::string(expression_types::orientation_debug_name(layout.orientation))},
                             {"elems", items_text(layout.elems, alternate)},
                             {"rect", rect_text(layout.geometry)}},
                            alternate);
}

// Direction, wrap and the alignments are left out, so layouts that differ only in those give the
// same text.
std::string debug_string(const FlexboxLayout& layout, bool alternate) {
  return debug_text::record("FlexboxLayout",
                            {{"elems", items_text(layout.elems, alternate)}, {"rect", rect_text(layout.geometry)}},
                            alternate);
}

std::string debug_string(const Layout& layout, bool alternate) {
  // The held alternative picks the overload at compile time, so a new alternative needs its own
  // `debug_string`.
  return std::visit([&](const auto& l) { return debug_string(l, alternate); }, layout.value);
}

}  // namespace i_tarno_compiler::layout
