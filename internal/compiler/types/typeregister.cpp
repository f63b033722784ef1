// Builtin enumerations, reserved properties and the scoped type register.
#include "compiler/types/typeregister.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/expression_tree/builtin_function.h"
#include "compiler/loader/typeloader.h"
#include "compiler/syntax/names.h"
#include "compiler/types/builtin_structs.h"
#include "compiler/types/native_class.h"

namespace i_tarno_compiler {

namespace {

using i_tarno_compiler::ElementType;
using i_tarno_compiler::ElementTypeKind;
using i_tarno_compiler::Type;

// One row of the builtin enumeration table. The views point at string literals, which live as long
// as the program, so rows can be copied and dropped freely.
struct EnumRow {
  std::string_view name;
  bool is_public;
  std::vector<std::string_view> values;
};

// Row order is a contract: `BuiltinTypes::make` stores row i at index i, and that index is later
// cast to `BuiltinEnum` and written into the binary form. The size check there catches a missing
// row but not two swapped ones, so a new row must go at the position of its enumerator.
std::vector<EnumRow> enum_rows() {
  return {
      {"TextHorizontalAlignment", false, {"Start", "End", "Left", "Center", "Right"}},
      {"TextVerticalAlignment", false, {"Top", "Center", "Bottom"}},
      {"TextWrap", false, {"NoWrap", "WordWrap", "CharWrap"}},
      {"TextOverflow", false, {"Clip", "Elide"}},
      {"TextStrokeStyle", false, {"Outside", "Center"}},
      {"CapitalizationMode", true, {"None", "Sentences", "Words", "Characters"}},
      {"EventResult", false, {"Reject", "Accept"}},
      {"FillRule", false, {"Nonzero", "Evenodd"}},
      {"StandardButtonKind",
       false,
       {"Ok", "Cancel", "Apply", "Close", "Reset", "Help", "Yes", "No", "Abort", "Retry", "Ignore"}},
      {"DialogButtonRole", false, {"None", "Accept", "Reject", "Apply", "Reset", "Help", "Action"}},
      {"FocusReason", false, {"Programmatic", "TabNavigation", "PointerClick", "PopupActivation", "WindowActivation"}},
      {"PointerEventKind", true, {"Cancel", "Down", "Up", "Move"}},
      {"PointerEventButton", true, {"Other", "Left", "Right", "Middle", "Back", "Forward"}},
      {"BuiltInMouseCursor", false, {"Default",    "None",     "Help",     "Pointer",    "Progress",  "Wait",
                                     "Crosshair",  "Text",     "Alias",    "Copy",       "Move",      "NoDrop",
                                     "NotAllowed", "Grab",     "Grabbing", "ColResize",  "RowResize", "NResize",
                                     "EResize",    "SResize",  "WResize",  "NeResize",   "NwResize",  "SeResize",
                                     "SwResize",   "EwResize", "NsResize", "NeswResize", "NwseResize"}},
      {"ImageFit", false, {"Fill", "Contain", "Cover", "Preserve"}},
      {"ImageHorizontalAlignment", false, {"Center", "Left", "Right"}},
      {"ImageVerticalAlignment", false, {"Center", "Top", "Bottom"}},
      {"ImageRendering", false, {"Smooth", "Pixelated"}},
      {"ImageTiling", false, {"None", "Repeat", "Round"}},
      {"InputType", false, {"Text", "Password", "Number", "Decimal", "Search"}},
      {"LayoutAlignment", false, {"Stretch", "Center", "Start", "End", "SpaceBetween", "SpaceAround", "SpaceEvenly"}},
      {"FlexboxLayoutDirection", false, {"Row", "RowReverse", "Column", "ColumnReverse"}},
      {"CrossAxisAlignment", false, {"Auto", "Stretch", "Start", "End", "Center"}},
      {"FlexboxLayoutWrap", false, {"Wrap", "NoWrap", "WrapReverse"}},
      {"PathEvent", false, {"Begin", "Line", "Quadratic", "Cubic", "EndOpen", "EndClosed"}},
      {"AccessibleRole", true, {"None",        "Button",
                                "Checkbox",    "Combobox",
                                "Groupbox",    "Image",
                                "List",        "Slider",
                                "Spinbox",     "Tab",
                                "TabList",     "TabPanel",
                                "Text",        "Table",
                                "Tree",        "ProgressIndicator",
                                "TextInput",   "Switch",
                                "ListItem",    "RadioButton",
                                "RadioGroup",  "WindowTitleBar",
                                "Banner",      "Complementary",
                                "ContentInfo", "Form",
                                "Main",        "Navigation",
                                "Region",      "Search"}},
      {"AccessibleLiveness", true, {"Off", "Polite", "Assertive"}},
      {"SortOrder", true, {"Unsorted", "Ascending", "Descending"}},
      {"Orientation", true, {"Horizontal", "Vertical"}},
      {"ColorScheme", true, {"Unknown", "Dark", "Light"}},
      {"AnimationDirection", false, {"Normal", "Reverse", "Alternate", "AlternateReverse"}},
      {"AngleInterpolation", false, {"Linear", "Shorter", "Longer", "Increasing", "Decreasing"}},
      {"ScrollBarPolicy", false, {"AsNeeded", "AlwaysOff", "AlwaysOn"}},
      {"PopupClosePolicy", false, {"CloseOnClick", "CloseOnClickOutside", "NoAutoClose"}},
      {"LineCap", false, {"Butt", "Round", "Square"}},
      {"LineJoin", false, {"Miter", "Round", "Bevel"}},
      {"DragAction", true, {"None", "Copy", "Move", "Link"}},
      {"OperatingSystemType", false, {"Android", "Ios", "Macos", "Linux", "Windows", "Other"}},
      {"MenuItemRole", false, {"None", "About", "Preferences", "Quit", "Services", "Hide", "HideOthers", "ShowAll"}},
      {"ScrollBehavior", true, {"Instant", "Smooth"}},
  };
}

// Builds a callback type that returns nothing. `names` may be empty even when `args` is not, as
// for the callback that takes a text; code that reads the names must not assume one for each
// argument.
Type callback_type(std::vector<Type> args, std::vector<std::string> names) {
  return Type::callback(std::make_shared<const i_tarno_compiler::Function>(
      i_tarno_compiler::Function{Type::void_type(), std::move(args), std::move(names)}));
}

// Works on the `BuiltinTypes` being filled rather than through `builtin_types()`. This code runs
// while the static inside that function is being initialised, and calling it again from here would
// re-enter that initialisation, which is undefined behaviour.
struct BuiltinStructBuilder {
  BuiltinTypes& types;

  // Fills a mutable record, then shares it as const, so the table and the returned type refer to
  // one record that is no longer changed. The returned type can be nested in the fields of later
  // structures. A field name given twice keeps the last type, and an identity added twice keeps
  // the last record.
  Type add(BuiltinStruct identity, std::vector<std::pair<std::string_view, Type>> fields) {
    auto record = std::make_shared<i_tarno_compiler::Struct>();
    for (auto& [name, type] : fields) record->fields.insert_or_assign(std::string(name), std::move(type));
    record->name.value = identity;
    std::shared_ptr<const i_tarno_compiler::Struct> shared = std::move(record);
    types.builtin_struct_types.insert_or_assign(identity, shared);
    return Type::structure(shared);
  }
  // Reads a slot of the enumeration table, so that table must be filled before any structure that
  // uses it is added.
  Type enumeration(BuiltinEnum which) const { return Type::enumeration(types.enumeration(which)); }
};

void add_builtin_structs(BuiltinTypes& types) {
  BuiltinStructBuilder b{types};
  const Type length = Type::simple(TypeKind::LogicalLength);
  const Type float_type = Type::simple(TypeKind::Float32);
  const Type int_type = Type::simple(TypeKind::Int32);
  // Kept in a variable because the item structures below nest it as their `constraint`. The order
  // of the calls follows this nesting: a structure is added before those that contain it.
  const Type layout_info = b.add(BuiltinStruct::LayoutInfo, {{"min", length},
                                                             {"max", length},
                                                             {"preferred", length},
                                                             {"min_percent", float_type},
                                                             {"max_percent", float_type},
                                                             {"stretch", float_type}});
  const Type flex_item_props = b.add(
      BuiltinStruct::FlexItemProps,
      {{"cross-axis-self-alignment", b.enumeration(BuiltinEnum::CrossAxisAlignment)}, {"layout-order", int_type}});
  // This item type is the element type of the `cells` arrays in both box layout structures and of
  // `cells_h` and `cells_v` in the flexbox one, so a change to its fields reaches all of them.
  const Type layout_item_info = b.add(BuiltinStruct::LayoutItemInfo,
                                      {{"constraint", layout_info},
                                       {"cross-axis-self-alignment", b.enumeration(BuiltinEnum::CrossAxisAlignment)},
                                       {"layout-order", int_type}});
  b.add(BuiltinStruct::FlexboxLayoutItemInfo, {{"constraint", layout_info}, {"props", flex_item_props}});
  const Type padding = b.add(BuiltinStruct::Padding, {{"begin", float_type}, {"end", float_type}});
  b.add(BuiltinStruct::BoxLayoutData, {{"size", float_type},
                                       {"spacing", float_type},
                                       {"padding", padding},
                                       {"alignment", b.enumeration(BuiltinEnum::LayoutAlignment)},
                                       {"cells", Type::array(layout_item_info)}});
  b.add(BuiltinStruct::BoxLayoutOrthoData, {{"size", float_type},
                                            {"padding", padding},
                                            {"cross_axis_alignment", b.enumeration(BuiltinEnum::CrossAxisAlignment)},
                                            {"cells", Type::array(layout_item_info)}});
  b.add(BuiltinStruct::GridLayoutData, {{"size", float_type},
                                        {"spacing", float_type},
                                        {"padding", padding},
                                        {"organized_data", Type::simple(TypeKind::ArrayOfU16)}});
  // Rows, columns and spans are floats in this structure, while the reserved properties `row`,
  // `col`, `rowspan` and `colspan` are declared as Int32. Code that moves values from one to the
  // other has to convert them.
  b.add(BuiltinStruct::GridLayoutInputData, {{"new_row", Type::simple(TypeKind::Bool)},
                                             {"row", float_type},
                                             {"col", float_type},
                                             {"rowspan", float_type},
                                             {"colspan", float_type}});
  // Horizontal and vertical cells are two separate arrays of the same item type, and the flex
  // properties sit in a third array instead of inside the cells.
  b.add(BuiltinStruct::FlexboxLayoutData, {{"width", float_type},
                                           {"height", float_type},
                                           {"spacing_h", float_type},
                                           {"spacing_v", float_type},
                                           {"padding_h", padding},
                                           {"padding_v", padding},
                                           {"alignment", b.enumeration(BuiltinEnum::LayoutAlignment)},
                                           {"direction", b.enumeration(BuiltinEnum::FlexboxLayoutDirection)},
                                           {"cross_axis_alignment", b.enumeration(BuiltinEnum::CrossAxisAlignment)},
                                           {"cross_axis_line_alignment", b.enumeration(BuiltinEnum::LayoutAlignment)},
                                           {"flex_wrap", b.enumeration(BuiltinEnum::FlexboxLayoutWrap)},
                                           {"cells_h", Type::array(layout_item_info)},
                                           {"cells_v", Type::array(layout_item_info)},
                                           {"flex_props", Type::array(flex_item_props)}});
  // Field names are looked up as text, so the hyphens here and the underscores in the layout
  // structures above are significant and must be matched exactly.
  b.add(BuiltinStruct::StateInfo,
        {{"current-state", int_type}, {"previous-state", int_type}, {"change-time", Type::simple(TypeKind::Duration)}});
  b.add(BuiltinStruct::PropertyAnimation, {{"duration", int_type},
                                           {"iteration-count", float_type},
                                           {"direction", b.enumeration(BuiltinEnum::AnimationDirection)},
                                           {"easing", Type::simple(TypeKind::Easing)},
                                           {"delay", int_type},
                                           {"enabled", Type::simple(TypeKind::Bool)},
                                           {"angle-interpolation", b.enumeration(BuiltinEnum::AngleInterpolation)}});
  // Same field names as `Point` below but with another type: logical lengths here, plain floats
  // there. `LogicalSize` and `Size` differ in the same way, with Int32 in `Size`.
  b.add(BuiltinStruct::LogicalPosition, {{"x", length}, {"y", length}});
  b.add(BuiltinStruct::LogicalSize, {{"width", length}, {"height", length}});
  b.add(BuiltinStruct::Point, {{"x", float_type}, {"y", float_type}});
  b.add(BuiltinStruct::Size, {{"width", int_type}, {"height", int_type}});
  // A structure without fields is valid here: the record carries just its identity.
  b.add(BuiltinStruct::PathElement, {});
  b.add(BuiltinStruct::ColorRgba, {{"red", int_type}, {"green", int_type}, {"blue", int_type}, {"alpha", int_type}});
  b.add(BuiltinStruct::ColorHsva,
        {{"hue", float_type}, {"saturation", float_type}, {"value", float_type}, {"alpha", float_type}});
  b.add(BuiltinStruct::ColorOklch,
        {{"lightness", float_type}, {"chroma", float_type}, {"hue", float_type}, {"alpha", float_type}});
}

// Builds the list behind every reserved property lookup. The order matters, because
// `reserved_accessibility_properties` takes a slice by position: "accessible-checkable" must stay
// at index 40 and "accessible-read-only" at index 64. A row inserted before or inside that block
// means adjusting the two numbers there.
std::vector<ReservedProperty> build_reserved_properties() {
  const auto& builtin = builtin_types();
  const Type length = Type::simple(TypeKind::LogicalLength);
  const Type float_type = Type::simple(TypeKind::Float32);
  const Type bool_type = Type::simple(TypeKind::Bool);
  const Type int_type = Type::simple(TypeKind::Int32);
  const Type string_type = Type::simple(TypeKind::String);
  const Type color = Type::simple(TypeKind::Color);
  const Type position = Type::structure(i_tarno_compiler::get(BuiltinStruct::LogicalPosition));
  auto enumeration = [&](BuiltinEnum which) { return Type::enumeration(builtin.enumeration(which)); };
  // Takes the function type from the builtin function itself, so the signature shown for a member
  // such as `focus` cannot drift from that of the function it stands for.
  auto member_function = [](BuiltinFunctionKind kind) { return Type::function(i_tarno_compiler::ty(kind)); };
  constexpr auto in = PropertyVisibility::Input;
  // The rows differ in visibility mainly near the end, where outputs, constants, private and
  // public members appear. "accessible-role", "accessible-orientation" and
  // "accessible-live-region" are there too, outside the accessibility slice despite their prefix.
  return {
      {"x", length, in},
      {"y", length, in},
      {"width", length, in},
      {"height", length, in},
      {"z", float_type, in},
      {"min-width", length, in},
      {"min-height", length, in},
      {"max-width", length, in},
      {"max-height", length, in},
      {"padding", length, in},
      {"padding-left", length, in},
      {"padding-right", length, in},
      {"padding-top", length, in},
      {"padding-bottom", length, in},
      {"preferred-width", length, in},
      {"preferred-height", length, in},
      {"horizontal-stretch", float_type, in},
      {"vertical-stretch", float_type, in},
      {"clip", bool_type, in},
      {"opacity", float_type, in},
      {"cache-rendering-hint", bool_type, in},
      {"visible", bool_type, in},
      {"drop-shadow-offset-x", length, in},
      {"drop-shadow-offset-y", length, in},
      {"drop-shadow-blur", length, in},
      {"drop-shadow-spread", length, in},
      {"drop-shadow-color", color, in},
      {"inner-shadow-offset-x", length, in},
      {"inner-shadow-offset-y", length, in},
      {"inner-shadow-blur", length, in},
      {"inner-shadow-spread", length, in},
      {"inner-shadow-color", color, in},
      {"backdrop-blur", length, in},
      {"transform-rotation", Type::simple(TypeKind::Angle), in},
      {"transform-scale-x", float_type, in},
      {"transform-scale-y", float_type, in},
      {"transform-scale", float_type, in},
      {"rotation-origin-x", length, in},
      {"rotation-origin-y", length, in},
      {"transform-origin", position, in},
      {"accessible-checkable", bool_type, in},
      {"accessible-checked", bool_type, in},
      {"accessible-delegate-focus", int_type, in},
      {"accessible-description", string_type, in},
      {"accessible-enabled", bool_type, in},
      {"accessible-expandable", bool_type, in},
      {"accessible-expanded", bool_type, in},
      {"accessible-id", string_type, in},
      {"accessible-label", string_type, in},
      {"accessible-value", string_type, in},
      {"accessible-value-maximum", float_type, in},
      {"accessible-value-minimum", float_type, in},
      {"accessible-value-step", float_type, in},
      {"accessible-placeholder-text", string_type, in},
      {"accessible-action-default", builtin.callback_without_arguments, in},
      {"accessible-action-increment", builtin.callback_without_arguments, in},
      {"accessible-action-decrement", builtin.callback_without_arguments, in},
      {"accessible-action-set-value", builtin.callback_with_text, in},
      {"accessible-action-set-selection-offsets", builtin.callback_with_anchor_and_focus, in},
      {"accessible-action-expand", builtin.callback_without_arguments, in},
      {"accessible-item-selectable", bool_type, in},
      {"accessible-item-selected", bool_type, in},
      {"accessible-item-index", int_type, in},
      {"accessible-item-count", int_type, in},
      {"accessible-read-only", bool_type, in},
      {"col", int_type, in},
      {"row", int_type, in},
      {"colspan", int_type, in},
      {"rowspan", int_type, in},
      {"layout-order", int_type, in},
      {"cross-axis-self-alignment", enumeration(BuiltinEnum::CrossAxisAlignment), in},
      {"absolute-position", position, PropertyVisibility::Output},
      {"forward-focus", Type::simple(TypeKind::ElementReference), PropertyVisibility::Constexpr},
      {"dialog-button-role", enumeration(BuiltinEnum::DialogButtonRole), PropertyVisibility::Constexpr},
      {"accessible-role", enumeration(BuiltinEnum::AccessibleRole), PropertyVisibility::Constexpr},
      {"accessible-orientation", enumeration(BuiltinEnum::Orientation), in},
      {"accessible-live-region", enumeration(BuiltinEnum::AccessibleLiveness), in},
      {"init", builtin.callback_without_arguments, PropertyVisibility::Private},
      {"focus", member_function(BuiltinFunctionKind::SetFocusItem), PropertyVisibility::Public},
      {"clear-focus", member_function(BuiltinFunctionKind::ClearFocusItem), PropertyVisibility::Public},
      {"ensure-visible", member_function(BuiltinFunctionKind::EnsureVisible), PropertyVisibility::Public},
  };
}

// Built on the first call and not changed afterwards. The lookup table keeps pointers to its
// elements and callers receive spans over it, so adding to the list after this point could leave
// both dangling.
const std::vector<ReservedProperty>& reserved_list() {
  static const std::vector<ReservedProperty> list = build_reserved_properties();
  return list;
}

// Pairs a row of the reserved list with the builtin function that carries it out, if it has one.
struct ReservedEntry {
  // Borrowed from the static list, which owns the row; it is not to be deleted.
  const ReservedProperty* property;
  std::optional<i_tarno_compiler::BuiltinFunction> builtin_function;
};

// An index by name over the reserved list, so that lookups do not scan the rows. It is built once,
// on first use, and building it builds the list as well.
const std::unordered_map<std::string_view, ReservedEntry>& reserved_table() {
  static const auto table = [] {
    std::unordered_map<std::string_view, ReservedEntry> result;
    // The loop variable has to be a reference: its address is stored in the entry, and the address
    // of a copy would dangle after each turn.
    for (const auto& property : reserved_list()) {
      std::optional<i_tarno_compiler::BuiltinFunction> function;
      // These three names match the member functions of the list. A further reserved member
      // function needs a line here too, or its entry would have a function type but no function to
      // call.
      if (property.name == "focus") function = BuiltinFunctionKind::SetFocusItem;
      if (property.name == "clear-focus") function = BuiltinFunctionKind::ClearFocusItem;
      if (property.name == "ensure-visible") function = BuiltinFunctionKind::EnsureVisible;
      // `emplace` keeps the first entry for a key, so if a name were listed twice the earlier row
      // would win.
      result.emplace(property.name, ReservedEntry{&property, function});
    }
    return result;
  }();
  return table;
}

// "minimum-width" and the other three long forms; the short name, if any.
std::optional<std::string_view> long_size_limit(std::string_view name) {
  // The returned view points into this static table and so outlives the name that was passed in.
  // "minimum-width" gives "min-width", while "min-width" itself gives nothing, because it is found
  // in the reserved table.
  static constexpr std::pair<std::string_view, std::string_view> kLongForms[] = {
      {"minimum-width", "min-width"},
      {"minimum-height", "min-height"},
      {"maximum-width", "max-width"},
      {"maximum-height", "max-height"},
  };
  for (const auto& [long_form, short_form] : kLongForms)
    if (name == long_form) return short_form;
  return std::nullopt;
}

// Hidden means a builtin element tied to an experimental feature that is off in `tr`. The register
// to pass is the one the question is asked from, not the one that stores the element. An element
// that is not a builtin, or has no such feature, is not hidden.
bool is_hidden_builtin(const ElementType& type, const TypeRegister& tr) {
  const auto& element = type.as_builtin();
  return element && element->experimental_feature && !tr.feature_enabled(*element->experimental_feature);
}

}  // namespace

// Makes a new record on each call. Two calls with the same arguments give distinct records, which
// matters because builtin enumerations are recognised by address. Fields not set here keep the
// defaults of the type.
std::shared_ptr<const i_tarno_compiler::Enumeration> enumeration(std::string name,
                                                                 const std::vector<std::string_view>& authored_values,
                                                                 bool is_public) {
  auto record = std::make_shared<i_tarno_compiler::Enumeration>();
  record->name = std::move(name);
  // The "r#" prefix has to go before the case conversion, so that it does not become part of the
  // name: "r#type" is converted as "type". The position of a value in the list is kept, and
  // duplicates are not filtered out.
  for (std::string_view value : authored_values) {
    while (value.starts_with("r#")) value.remove_prefix(2);
    record->values.push_back(to_kebab_case(value));
  }
  record->is_public = is_public;
  return record;
}

// Compares addresses, not contents, so a copy of a builtin enumeration with the same name and
// values yields no index. The search is linear over a small fixed table.
std::optional<std::size_t> BuiltinTypes::builtin_index(const i_tarno_compiler::Enumeration* record) const {
  for (std::size_t i = 0; i < enums.size(); ++i) {
    if (enums[i].get() == record) return i;
  }
  return std::nullopt;
}

// Fills the tables in dependency order: the enumerations, then the structures that refer to them,
// then the callback types. Moving the result out keeps the record addresses, because the members
// hold shared pointers.
BuiltinTypes BuiltinTypes::make() {
  BuiltinTypes types;
  auto rows = enum_rows();
  // Checked before the loop, since the rows are written by index: too many would run past the
  // array, and too few would leave null entries that later code dereferences.
  if (rows.size() != kBuiltinEnumCount) i_tarno_common::internal_error("builtin enumeration table is incomplete");
  for (std::size_t i = 0; i < rows.size(); ++i)
    types.enums[i] = i_tarno_compiler::enumeration(std::string(rows[i].name), rows[i].values, rows[i].is_public);
  // Must follow the loop above: the structures take their enumeration types from `types.enums`,
  // which would still be null before it.
  add_builtin_structs(types);
  types.callback_without_arguments = callback_type({}, {});
  types.callback_with_text = callback_type({Type::simple(TypeKind::String)}, {});
  // The names "anchor" and "focus" tell apart two arguments of the same type; their order is the
  // order of the call.
  types.callback_with_anchor_and_focus =
      callback_type({Type::simple(TypeKind::Int32), Type::simple(TypeKind::Int32)}, {"anchor", "focus"});
  return types;
}

// A single instance for the whole program, created on first use. Identity checks such as
// `builtin_index` rely on this, because a second instance would hold different records.
const BuiltinTypes& builtin_types() {
  static const BuiltinTypes types = BuiltinTypes::make();
  return types;
}

std::span<const ReservedProperty> reserved_properties() { return reserved_list(); }

std::span<const ReservedProperty> reserved_accessibility_properties() {
  // The slice is by position, 25 rows starting at index 40, which covers indices 40 to 64 of the
  // list. Nothing checks these numbers against the names, so they must be updated together with
  // the list.
  return std::span<const ReservedProperty>(reserved_list()).subspan(40, 25);
}

// Answers from the reserved table first, then from the long size names, and otherwise with a
// not-found result that carries the name. A known name brings its type, visibility and, for the
// member functions, the builtin function.
PropertyLookupResult reserved_property(std::string_view name) {
  const auto& table = reserved_table();
  if (auto found = table.find(name); found != table.end()) {
    PropertyLookupResult result;
    result.resolved_name = found->first;
    result.property_type = found->second.property->ty;
    result.property_visibility = found->second.property->visibility;
    result.builtin_function = found->second.builtin_function;
    // Of all reserved names, this flag is set for "ensure-visible" alone.
    result.shadowable = name == "ensure-visible";
    // Set for exactly the four geometry names; other lengths such as "min-width" or "padding"
    // leave it unset.
    result.tarno_quill = name == "x" || name == "y" || name == "width" || name == "height";
    return result;
  }
  if (auto short_name = long_size_limit(name)) {
    PropertyLookupResult result;
    // The caller gets the short name back, so asking for "maximum-height" resolves to "max-height"
    // and later steps need to know just one spelling.
    result.resolved_name = *short_name;
    result.property_type = Type::simple(TypeKind::LogicalLength);
    // The visibility differs from that of the short form: "min-width" is listed as Input, while
    // "minimum-width" answers InOut.
    result.property_visibility = PropertyVisibility::InOut;
    return result;
  }
  return PropertyLookupResult::not_found(name);
}

// Follows the same order as `reserved_property` but returns the type alone, without filling a
// whole result. The two must agree, so a new alias has to be handled in both.
Type reserved_property_type(std::string_view name) {
  const auto& table = reserved_table();
  if (auto found = table.find(name); found != table.end()) return found->second.property->ty;
  if (long_size_limit(name)) return Type::simple(TypeKind::LogicalLength);
  return Type::invalid();
}

// Creates a root register, one without a parent, that knows the builtin types. It adds no
// elements. The order of the insertions matters where names coincide, since a later insertion
// replaces an earlier one.
TypeRegisterRc TypeRegister::with_builtin_types() {
  auto tr = std::make_shared<TypeRegister>();
  // These types are entered under the text that `to_string` gives them, so that text is also the
  // name by which `lookup` finds them.
  for (TypeKind kind : {TypeKind::Float32,
                        TypeKind::Int32,
                        TypeKind::String,
                        TypeKind::PhysicalLength,
                        TypeKind::LogicalLength,
                        TypeKind::Color,
                        TypeKind::ComponentFactory,
                        TypeKind::Duration,
                        TypeKind::Image,
                        TypeKind::Bool,
                        TypeKind::Model,
                        TypeKind::Percent,
                        TypeKind::Easing,
                        TypeKind::Angle,
                        TypeKind::Brush,
                        TypeKind::Rem,
                        TypeKind::StyledText,
                        TypeKind::Keys,
                        TypeKind::DataTransfer,
                        TypeKind::MouseCursor})
    tr->insert_type(Type::simple(kind));
  // The name is given explicitly because it differs from the identity: `Point` is entered here as
  // LogicalPosition, with length fields, and `Size` on the next line as LogicalSize.
  tr->insert_type_with_name(Type::structure(i_tarno_compiler::get(BuiltinStruct::LogicalPosition)), "Point");
  tr->insert_type_with_name(Type::structure(i_tarno_compiler::get(BuiltinStruct::LogicalSize)), "Size");
  const auto& builtin = builtin_types();
  for (std::size_t i = 0; i < kBuiltinEnumCount; ++i) {
    auto which = static_cast<BuiltinEnum>(i);
    // These two enumerations stay in the builtin table, where code can reach them by enumerator,
    // but they are not entered here, so looking up their names in this register finds no
    // enumeration.
    if (which == BuiltinEnum::PathEvent || which == BuiltinEnum::BuiltInMouseCursor) continue;
    tr->insert_type_with_name(Type::enumeration(builtin.enums[i]), builtin.enums[i]->name);
  }
  // These texts are compared with `Type::to_string` in `property_animation_type_for_property`, so
  // they must be spelled exactly as that prints them. A misspelt entry would simply not match.
  for (std::string_view text : {"float", "int", "color", "physical-length", "length", "brush", "angle"})
    tr->supported_property_animation_types.emplace(text);
  // The bound is inclusive and `Edges` is the last structure entered. One declared after it in
  // `BuiltinStruct` is not registered by name, so where a new structure is placed in that
  // enumeration decides whether it becomes visible.
  for (std::size_t i = 0; i <= static_cast<std::size_t>(BuiltinStruct::Edges); ++i)
    tr->insert_type(Type::structure(i_tarno_compiler::builtin_structs().records[i]));
  return tr;
}

// Opens a nested scope. The feature flags are copied at this moment, so enabling a feature on the
// parent afterwards does not reach children that already exist. `parent` must not be null, because
// it is read at once.
TypeRegisterRc TypeRegister::child_of(TypeRegisterRc parent) {
  auto tr = std::make_shared<TypeRegister>();
  tr->experimental_features = parent->experimental_features;
  tr->expose_internal_types = parent->expose_internal_types;
  // Moved last, as the two lines above still read through `parent`. The child shares ownership,
  // which keeps the whole chain up to the root alive.
  tr->parent_registry = std::move(parent);
  return tr;
}

// A register without a parent is its own root. The reference stays valid as long as this register
// holds its chain of parents.
const TypeRegister& TypeRegister::root() const {
  const TypeRegister* tr = this;
  while (tr->parent_registry) tr = tr->parent_registry.get();
  return *tr;
}

// The nearest entry; the answer is copied once, by the caller. Child scopes are
// mostly empty, and an empty map still costs a bucket division to search.
const Type* TypeRegister::find_type(std::string_view name) const {
  // The name is hashed once here and the key reused in every scope, so a deep chain costs one hash
  // rather than one per level.
  const HashedName key(name);
  for (const TypeRegister* tr = this; tr; tr = tr->parent_registry.get()) {
    if (tr->types.empty()) continue;
    // The first hit wins, so an inner entry shadows an outer one of the same name. The pointer
    // leads into the map of that scope and should not be kept across changes to it.
    if (auto found = tr->types.find(key); found != tr->types.end()) return &found->second;
  }
  return nullptr;
}

// Ignores feature switches, so a component factory is returned even while its feature is off. An
// unknown name gives the invalid type rather than an error.
Type TypeRegister::lookup_including_disabled(std::string_view name) const {
  const Type* type = find_type(name);
  return type ? *type : Type::invalid();
}

Type TypeRegister::lookup(std::string_view name) const {
  const Type* type = find_type(name);
  // The test is on the kind found, not on the name, so a component factory entered under another
  // name is withheld as well. The search does not go on to outer scopes after a withheld entry:
  // the answer is invalid even if a parent has a usable type of that name.
  if (!type || (type->is(TypeKind::ComponentFactory) && !feature_enabled(ExperimentalFeature::ComponentContainer)))
    return Type::invalid();
  return *type;
}

// Types have no nested names here: one part is looked up as usual, while an empty path or one such
// as `a.b` gives the invalid type.
Type TypeRegister::lookup_qualified(std::span<const std::string> parts) const {
  if (parts.size() != 1) return Type::invalid();
  return lookup(parts[0]);
}

// The nearest entry, or null; callers copy only what they answer, so that a
// failed lookup does not copy the root's restriction table.
const ElementType* TypeRegister::find_element(std::string_view name) const {
  // The same search as in `find_type`, over the elements: one hash, nearest scope first, empty
  // scopes skipped. Hidden builtins are returned too, so it is up to the caller to check for them.
  const HashedName key(name);
  for (const TypeRegister* tr = this; tr; tr = tr->parent_registry.get()) {
    if (tr->elements.empty()) continue;
    if (auto found = tr->elements.find(key); found != tr->elements.end()) return &found->second;
  }
  return nullptr;
}

tl::expected<ElementType, StringMap<std::set<std::string>>> TypeRegister::lookup_element_as_result(
    std::string_view name) const {
  // A hidden builtin counts as found here, unlike in `lookup_element`. On failure the caller gets
  // a copy of the root's whole restriction table, from which it can work out its own message.
  if (const ElementType* found = find_element(name)) return *found;
  return tl::unexpected(root().context_restricted_types);
}

// Gives the element or a message fit for the user. The reasons are tried from the most specific to
// the least: a disabled feature, an element restricted to certain parents, a name that is a type,
// and finally an unknown name.
tl::expected<ElementType, std::string> TypeRegister::lookup_element(std::string_view name) const {
  if (const ElementType* found = find_element(name)) {
    // Checked against this register rather than the scope that holds the element, so the feature
    // flags of the asking scope decide.
    if (is_hidden_builtin(*found, *this)) {
      return tl::unexpected(disabled_message(name, *found->as_builtin()->experimental_feature));
    }
    return *found;
  }
  // The restrictions are read from the root, whichever scope is asked. This point is reached only
  // if no element was found, so the table explains names that are known but not available in this
  // place.
  const auto& restricted = root().context_restricted_types;
  if (auto found = restricted.find(name); found != restricted.end()) {
    if (found->second.size() == 1)
      return tl::unexpected(fmt::format("{} can only be within a {} element", name, *found->second.begin()));
    // The parents come from a std::set, so they are listed in sorted order and the message is the
    // same on each run. With parents A and B the list reads "A, B".
    std::string list;
    for (const auto& parent : found->second) {
      if (!list.empty()) list += ", ";
      list += parent;
    }
    return tl::unexpected(fmt::format("{} can only be within the following elements: {}", name, list));
  }
  // Looks at the types of this scope alone, without walking to the parents. A type that is known
  // just to an outer scope therefore ends in the "Unknown element" message below.
  if (auto found = types.find(name); found != types.end())
    return tl::unexpected(fmt::format("'{}' cannot be used as an element", found->second.to_string()));
  return tl::unexpected(fmt::format("Unknown element '{}'", name));
}

// Goes straight to the root, so a component of the same name in a nested scope does not hide the
// builtin one. Feature switches are not checked, and the caller may receive an element that
// `lookup_element` would refuse.
std::optional<ElementType> TypeRegister::lookup_builtin_element(std::string_view name) const {
  const auto& elements_of_root = root().elements;
  if (auto found = elements_of_root.find(name); found != elements_of_root.end()) return found->second;
  return std::nullopt;
}

StringMap<Type> TypeRegister::all_types_including_disabled() const {
  // Recurses to the root first and then lays each scope over the result on the way back. The inner
  // entry is written last and replaces the outer one, which gives the same winner as `lookup`.
  StringMap<Type> all = parent_registry ? parent_registry->all_types_including_disabled() : StringMap<Type>{};
  for (const auto& [name, type] : types) all.insert_or_assign(name, type);
  return all;
}

StringMap<Type> TypeRegister::all_types() const {
  StringMap<Type> all = all_types_including_disabled();
  // Filtered after the merge, not scope by scope. If an inner component factory shadows an outer
  // type, the name vanishes altogether, just as `lookup` answers invalid for it.
  if (!feature_enabled(ExperimentalFeature::ComponentContainer))
    std::erase_if(all, [](const auto& entry) { return entry.second.is(TypeKind::ComponentFactory); });
  return all;
}

StringMap<ElementType> TypeRegister::all_elements_including_disabled() const {
  StringMap<ElementType> all =
      parent_registry ? parent_registry->all_elements_including_disabled() : StringMap<ElementType>{};
  // Overwrites what the parents supplied, so a component declared in this scope replaces an outer
  // element of the same name in the list.
  for (const auto& [name, type] : elements) all.insert_or_assign(name, type);
  return all;
}

StringMap<ElementType> TypeRegister::all_elements() const {
  StringMap<ElementType> all = all_elements_including_disabled();
  // Uses the features of this register for entries from all scopes, in line with `lookup_element`.
  // Removing them after the merge keeps an outer element from reappearing behind a hidden inner
  // one.
  std::erase_if(all, [this](const auto& entry) { return is_hidden_builtin(entry.second, *this); });
  return all;
}

// Read from the root, so nested scopes need no value of their own; `child_of` does not copy it.
ElementType TypeRegister::get_empty_type() const { return root().empty_type; }

// Each scope pairs its set of type names with its own animation element, and the nearest scope
// that lists the type supplies the answer. A type that no scope lists gives the error element,
// which means it cannot be animated.
ElementType TypeRegister::property_animation_type_for_property(const Type& type) const {
  const std::string text = type.to_string();
  for (const TypeRegister* tr = this; tr; tr = tr->parent_registry.get()) {
    if (tr->supported_property_animation_types.contains(text)) return tr->property_animation_type;
  }
  return ElementType::error();
}

// Uses the printed form of the type as its name. The result has the same meaning as in
// `insert_type_with_name`.
bool TypeRegister::insert_type(const Type& type) { return insert_type_with_name(type, type.to_string()); }

bool TypeRegister::insert_type_with_name(const Type& type, std::string name) {
  // True means the name was new in this scope. False means an entry was replaced, not that the
  // insertion failed. Parents are not consulted, so shadowing an outer type still returns true.
  return types.insert_or_assign(std::move(name), type).second;
}

// Registers a component as an element of this scope alone. As with types, a second component of
// the same name replaces the first and the result is then false.
bool TypeRegister::add_with_name(std::string name, std::shared_ptr<Component> component) {
  return elements.insert_or_assign(std::move(name), ElementType::component(std::move(component))).second;
}

// Copies a register for a snapshot of the document. Plain data is copied directly, while whatever
// can refer to elements or other registers goes through the snapshotter, so that the copy refers
// to what the snapshotter supplies and not to the source's own objects.
TypeRegister TypeRegister::snapshot(const TypeRegister& source, Snapshotter& snapshotter) {
  TypeRegister copy;
  copy.types = source.types;
  // Keys are unique in the source and the copy starts empty, so `emplace` drops nothing.
  for (const auto& [name, type] : source.elements) copy.elements.emplace(name, snapshotter.snapshot_element_type(type));
  copy.supported_property_animation_types = source.supported_property_animation_types;
  copy.context_restricted_types = source.context_restricted_types;
  copy.property_animation_type = snapshotter.snapshot_element_type(source.property_animation_type);
  copy.empty_type = snapshotter.snapshot_element_type(source.empty_type);
  // The root has no parent, and the test keeps the null pointer from being passed on. The copy
  // then stays a root as well, which `root()` depends on.
  if (source.parent_registry) copy.parent_registry = snapshotter.snapshot_type_register(source.parent_registry);
  copy.experimental_features = source.experimental_features;
  copy.expose_internal_types = source.expose_internal_types;
  return copy;
}

}  // namespace i_tarno_compiler
