/*
 * Evaluates layout operations: interpreter values become the plain structs of the layout
 * functions, a solver or size computation runs, and its result becomes a value again.
 * `call_extra_builtin` evaluates the arguments of a named operation and dispatches on the name.
 * The three `..._with_measure` functions evaluate their own expression nodes and also obtain cell
 * heights at a given width from expressions or live instances. Values of an unexpected kind turn
 * into defaults in the converters, while an unknown operation or too few arguments raise an
 * internal error. The structs passed to the solvers point into vectors held beside them, so those
 * vectors must outlive the call.
 */
#include "interpreter/eval_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "core/context/operating_system.h"
#include "core/layout/box_layout.h"
#include "interpreter/live_instances.h"
#include "interpreter/local_binding.h"
#include "interpreter/operators.h"

namespace tarno_interpreter::eval_layout {

namespace {

namespace llr = i_tarno_compiler::llr;
using X = i_tarno_compiler::llr::Expression;
using F = llr::ExtraBuiltinFunction;
using layout::CrossAxisAlignment;
using layout::FlexboxLayoutDirection;
using layout::FlexboxLayoutWrap;
using layout::LayoutAlignment;
using layout::LayoutInfo;
using layout::LayoutItemInfo;
using layout::Padding;
using Orientation = i_tarno_core::items::Orientation;

// Stands for "no upper limit" in the layout information computed here.
constexpr float kLargest = std::numeric_limits<float>::max();

// `std::fmax` and `std::fmin` return the other operand when one is NaN, so a single NaN limit does
// not spread through `bounded_preferred`.
float larger(float a, float b) { return std::fmax(a, b); }
float smaller(float a, float b) { return std::fmin(a, b); }

// The pointer form serves optional struct fields: a null pointer, which is what `field` gives for
// an absent one, reads as 0.
float f32_of(const Value* value) {
  return value != nullptr ? static_cast<float>(value->number_or(0)) : 0.0f;
}
float f32_of(const Value& value) { return static_cast<float>(value.number_or(0)); }

// The names here are in canonical form already.
const Value* field(const Struct& fields, std::string_view name) { return fields.get_canonical_field(name); }

// Returns a shared void value for an absent field, so the converters can take a reference and
// apply their own default. A found field is referenced inside `fields` and must not be used after
// that struct is gone.
const Value& field_or_void(const Struct& fields, std::string_view name) {
  static const Value none;
  const Value* found = fields.get_canonical_field(name);
  return found != nullptr ? *found : none;
}

// The pointer leads into `value` itself and is valid only as long as it; null means the value is
// no enumeration.
const std::string* variant_of(const Value& value) {
  const EnumerationValue* enumeration = value.get_if<EnumerationValue>();
  return enumeration != nullptr ? &enumeration->variant : nullptr;
}

// The position of the variant's name in `names`, else none.
template <std::size_t N>
std::optional<std::size_t> variant_index(const Value& value, const std::string_view (&names)[N]) {
  const std::string* variant = variant_of(value);
  if (variant == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == *variant) return i;
  return std::nullopt;
}

// Stretch is the answer twice over: for a value that is no enumeration and for a variant name the
// layout code does not know.
LayoutAlignment to_alignment(const Value& value) {
  const std::string* variant = variant_of(value);
  if (variant == nullptr) return LayoutAlignment::stretch;
  return layout::layout_alignment_from(*variant).value_or(LayoutAlignment::stretch);
}

FlexboxLayoutWrap to_wrap(const Value& value) {
  // The position found is cast straight to the enum, so this table has to keep the enum's order:
  // "wrap-reverse" is found at 2 and becomes the enumerator with value 2. An unknown name or
  // another kind of value gives position 0, "wrap".
  static constexpr std::string_view names[] = {"wrap", "no-wrap", "wrap-reverse"};
  return static_cast<FlexboxLayoutWrap>(variant_index(value, names).value_or(0));
}

// Only the exact variant "vertical" gives vertical; everything else, including void, is
// horizontal.
Orientation to_orientation(const Value& value) {
  const std::string* variant = variant_of(value);
  return variant != nullptr && *variant == "vertical" ? Orientation::vertical : Orientation::horizontal;
}

// A value that is no struct gives the default padding; a struct lacking one side gets 0 for that
// side alone.
Padding to_padding(const Value& value) {
  const Struct* fields = value.get_if<Struct>();
  if (fields == nullptr) return {};
  return {f32_of(field(*fields, "begin")), f32_of(field(*fields, "end"))};
}

// A plain cast of a number outside the 32-bit range would be undefined, hence the saturating
// conversion. An absent field means order 0.
std::int32_t to_order(const Value* value) {
  return value != nullptr ? detail::saturating_from_number<std::int32_t>(value->number_or(0)) : 0;
}

// Reads back the vector of 16-bit numbers that a grid organizing step, such as
// `dialog_button_layout`, stored in a value. Any other kind gives empty data.
layout::OrganizedData to_organized_data(const Value& value) {
  const auto* data = value.get_if<SharedVector<std::uint16_t>>();
  return data != nullptr ? *data : layout::OrganizedData();
}

// Calls `each` with every row of a model value; other values have no rows.
template <class Each>
void for_each_row(const Value& value, Each&& each) {
  const ModelValue* model = value.get_if<ModelValue>();
  if (model == nullptr) return;
  // The layouts' own models, built by the evaluator, are read in place.
  if (const auto* rows = dynamic_cast<const i_tarno_core::model::SharedVectorModel<Value>*>(model->get())) {
    // The row is passed by reference without a copy, so `each` must not keep pointers into it
    // beyond its call unless it knows the model stays alive.
    for (const Value& row : rows->rows()) each(row);
    return;
  }
  // The count is read once. A row that has no data by the time it is asked for is skipped, and the
  // reference given to `each` is to a temporary that dies after the call.
  const std::size_t count = model->row_count();
  for (std::size_t row = 0; row < count; ++row) {
    if (std::optional<Value> data = model->row_data(row)) each(*data);
  }
}

Value cache_value(layout::LayoutCache cache) { return Value(std::move(cache)); }

// The evaluated arguments of one call; reading past them is a fault of the lowering.
class Arguments {
 public:
  // `name` is held as a view, so the text must outlive this object; callers pass a literal or
  // their own parameter.
  Arguments(std::string_view name, std::vector<Value> values) : name_(name), values_(std::move(values)) {}
  const Value& operator[](std::size_t position) const {
    // Turns a call with too few arguments into an internal error instead of a read past the
    // vector. Surplus arguments go unnoticed, since only the positions an operation asks for are
    // checked.
    if (position >= values_.size()) {
      eval::internal_error("too few arguments to the layout operation `" + std::string(name_) + "`");
    }
    return values_[position];
  }
  float f32(std::size_t position) const { return f32_of((*this)[position]); }

 private:
  std::string_view name_;
  std::vector<Value> values_;
};

// Solving data read from a struct; the cells and lists it points into live beside it.
struct BoxData {
  std::vector<LayoutItemInfo> cells;
  layout::BoxLayoutData data;
};
// Reads the struct field by field; each absent or mistyped field falls back on its own, so one bad
// field does not discard the rest.
BoxData box_data(const Struct& fields) {
  BoxData box;
  box.cells = to_cells(field_or_void(fields, "cells"));
  box.data.size = f32_of(field(fields, "size"));
  box.data.spacing = f32_of(field(fields, "spacing"));
  box.data.padding = to_padding(field_or_void(fields, "padding"));
  box.data.alignment = to_alignment(field_or_void(fields, "alignment"));
  // Set only once the vector is filled, since growth could move its elements. Returning or moving
  // the whole struct keeps the vector's buffer and so the pointer into it; a copy would still
  // point into the source's vector.
  box.data.cells = box.cells;
  return box;
}

// Follows the rule of `BoxData` for three lists: `data` points into the vectors beside it, so an
// object of this type may be moved but not copied and used on its own.
struct FlexboxData {
  std::vector<LayoutItemInfo> cells_h, cells_v;
  std::vector<layout::FlexItemProps> flex_props;
  layout::FlexboxLayoutData data;
};
FlexboxData flexbox_data(const Struct& fields) {
  FlexboxData flex;
  flex.cells_h = to_cells(field_or_void(fields, "cells-h"));
  flex.cells_v = to_cells(field_or_void(fields, "cells-v"));
  flex.flex_props = to_flex_props(field_or_void(fields, "flex-props"));
  auto& d = flex.data;
  d.width = f32_of(field(fields, "width"));
  d.height = f32_of(field(fields, "height"));
  d.spacing_h = f32_of(field(fields, "spacing-h"));
  d.spacing_v = f32_of(field(fields, "spacing-v"));
  d.padding_h = to_padding(field_or_void(fields, "padding-h"));
  d.padding_v = to_padding(field_or_void(fields, "padding-v"));
  d.alignment = to_alignment(field_or_void(fields, "alignment"));
  d.direction = to_flexbox_direction(field_or_void(fields, "direction"));
  d.cross_axis_line_alignment = to_alignment(field_or_void(fields, "cross-axis-line-alignment"));
  d.cross_axis_alignment = to_cross_axis_alignment(field_or_void(fields, "cross-axis-alignment"));
  d.flex_wrap = to_wrap(field_or_void(fields, "flex-wrap"));
  d.cells_h = flex.cells_h;
  d.cells_v = flex.cells_v;
  d.flex_props = flex.flex_props;
  return flex;
}

// `query` points into the three vectors of the same object, which therefore has to live until the
// solver has returned.
struct CrossAxisQuery {
  std::vector<LayoutItemInfo> cells_h, cells_v;
  std::vector<layout::FlexItemProps> flex_props;
  layout::FlexboxCrossAxisQuery query;
};
// The eleven arguments of the cross-axis information, in call order.
CrossAxisQuery cross_axis_query(const Arguments& args) {
  // Both the plain and the measured cross-axis operation build their query here, so the positions
  // below are shared and a change of order affects both.
  CrossAxisQuery q;
  q.cells_h = to_cells(args[0]);
  q.cells_v = to_cells(args[1]);
  q.flex_props = to_flex_props(args[2]);
  q.query.spacing_h = args.f32(3);
  q.query.spacing_v = args.f32(4);
  q.query.padding_h = to_padding(args[5]);
  q.query.padding_v = to_padding(args[6]);
  q.query.direction = to_flexbox_direction(args[7]);
  q.query.alignment = to_alignment(args[8]);
  q.query.flex_wrap = to_wrap(args[9]);
  q.query.main_axis_size = args.f32(10);
  q.query.cells_h = q.cells_h;
  q.query.cells_v = q.cells_v;
  q.query.flex_props = q.flex_props;
  return q;
}

// Computes the size limits along the main axis. Without wrapping the cells add up in one line;
// with wrapping the minimum is the largest single cell and the preferred size aims at a square
// block.
LayoutInfo flexbox_main_axis_info(std::span<const LayoutItemInfo> cells, float spacing, Padding padding,
                                  FlexboxLayoutWrap wrap) {
  const float p = padding.begin + padding.end;
  const float n = static_cast<float>(cells.size());
  LayoutInfo info;
  float stretch = 0;
  for (const LayoutItemInfo& cell : cells) stretch += cell.constraint.stretch;
  // Cells of minimum 10 and 20 and preferred 30 and 40, with spacing 5 and padding 2 + 2, give
  // minimum 10 + 20 + 5 + 4 = 39 and preferred 30 + 40 + 5 + 4 = 79. The empty case is kept out
  // because `n - 1` would be -1 and subtract a spacing.
  if (wrap == FlexboxLayoutWrap::no_wrap && !cells.empty()) {
    float min = 0, preferred = 0;
    for (const LayoutItemInfo& cell : cells) {
      min += cell.constraint.min;
      preferred += bounded_preferred(cell.constraint);
    }
    info.min = min + spacing * (n - 1) + p;
    info.preferred = preferred + spacing * (n - 1) + p;
    info.max = kLargest;
    info.stretch = stretch;
    return info;
  }
  // With no cells only the padding remains, as a fixed size that does not stretch. Returning here
  // also protects the access to `cells[0]` further down.
  if (cells.empty()) {
    info.min = info.max = info.preferred = p;
    info.stretch = 0;
    return info;
  }
  float largest_min = 0;
  double squares = 0;
  for (const LayoutItemInfo& cell : cells) {
    largest_min = larger(largest_min, cell.constraint.min);
    // Each cell counts as a square whose side is its preferred size plus one spacing; the areas
    // are summed in double to lose less precision than in float.
    const double side = static_cast<double>(bounded_preferred(cell.constraint)) + spacing;
    squares += side * side;
  }
  // The preferred width aims at a square arrangement of the cells.
  const auto side = static_cast<float>(std::sqrt(squares));
  float width = bounded_preferred(cells[0].constraint);
  // Adds cells until the line reaches the side of the square. Four cells of 40 with spacing 10
  // give an area of 4 * 50 * 50 = 10000 and a side of 100. The width starts at 40 and grows to 90;
  // then 100 > 10 + 90 fails, so two cells share a line.
  for (std::size_t i = 1; i < cells.size() && side > spacing + width; ++i) {
    width += bounded_preferred(cells[i].constraint) + spacing;
  }
  // When wrapping, every cell may stand on a line of its own, so the largest minimum is enough for
  // all of them.
  info.min = largest_min + p;
  info.preferred = width + p;
  info.max = kLargest;
  info.stretch = stretch;
  return info;
}

// The preferred length with all cells on one line, whatever the wrapping. Three cells of 20 with
// spacing 5 and no padding give 60 + 2 * 5 = 70. Empty input returns early, as it would otherwise
// count -1 gaps.
float flexbox_unwrapped_main(std::span<const LayoutItemInfo> cells, float spacing, Padding padding) {
  const float p = padding.begin + padding.end;
  if (cells.empty()) return p;
  float preferred = 0;
  for (const LayoutItemInfo& cell : cells) preferred += bounded_preferred(cell.constraint);
  return p + spacing * (static_cast<float>(cells.size()) - 1) + preferred;
}

// The order must match the `names` table in `dialog_button_layout`, whose positions are cast to
// this type. A new role also needs a place in each of the three platform orders, or its buttons
// are never moved.
enum Role : std::uint8_t { kNone, kAccept, kReject, kApply, kReset, kHelp, kAction };

// Gives dialog buttons the columns the platform expects. The result is a flat vector with four
// numbers per cell: column, column span, row and row span.
Value dialog_button_layout(const Value& input, const Value& role_rows) {
  static constexpr std::string_view names[] = {"none", "accept", "reject", "apply", "reset", "help", "action"};
  const std::vector<layout::GridLayoutInputData> cells = to_grid_input_data(input);
  std::vector<Role> roles;
  for_each_row(role_rows, [&](const Value& row) {
    if (auto role = variant_index(row, names)) roles.push_back(static_cast<Role>(*role));
  });
  using OS = i_tarno_core::context::OperatingSystemType;
  const OS os = i_tarno_core::context::detect_operating_system();
  static constexpr Role kApple[] = {kHelp, kReset, kApply, kAction, kNone, kReject, kAccept};
  static constexpr Role kWindows[] = {kReset, kNone, kAccept, kAction, kReject, kApply, kHelp};
  static constexpr Role kOthers[] = {kHelp, kReset, kNone, kAction, kAccept, kApply, kReject};
  const std::span<const Role> order = os == OS::Ios || os == OS::Macos ? std::span<const Role>(kApple)
                                      : os == OS::Windows              ? std::span<const Role>(kWindows)
                                                                       : std::span<const Role>(kOthers);
  // Button positions in the platform's order; none is the gap the role "none" leaves.
  std::vector<std::optional<std::size_t>> placed;
  // On Windows, the roles reject and accept fill `placed` with the gap, button 1, button 0: accept
  // gets column 1 and reject column 2. Buttons sharing a role keep their relative order, because
  // the inner loop runs through them by index.
  for (Role role : order) {
    if (role == kNone) {
      placed.emplace_back();
      continue;
    }
    for (std::size_t button = 0; button < roles.size(); ++button)
      if (roles[button] == role) placed.emplace_back(button);
  }
  auto u16 = [](float value) { return detail::saturating_from_number<std::uint16_t>(value); };
  std::vector<std::uint16_t> result;
  result.reserve(cells.size() * 4);
  for (std::size_t j = 0; j < cells.size(); ++j) {
    // The search key is an optional holding `j`, which never equals the empty entry of the gap.
    const auto found = std::find(placed.begin(), placed.end(), std::optional<std::size_t>(j));
    // A cell found in `placed` takes its position there as its column. One that is not, such as a
    // button of role "none", keeps the column of its input.
    result.push_back(found != placed.end() ? static_cast<std::uint16_t>(found - placed.begin()) : u16(cells[j].col));
    result.push_back(u16(cells[j].colspan));
    result.push_back(u16(cells[j].row));
    result.push_back(u16(cells[j].rowspan));
  }
  return Value(SharedVector<std::uint16_t>::from(std::span<const std::uint16_t>(result)));
}

// ----- measured layouts ---------------------------------------------------------------

// One cell the flexbox solver may ask for its height at a width.
struct MeasureCell {
  // At most one of the two members is set. With neither set the cell cannot be measured and keeps
  // the size the solver offers. The pointer leads into the expression being evaluated, which owns
  // the information.
  const i_tarno_compiler::llr::Expression* info = nullptr;  // a static child: its vertical information
  // Shared ownership keeps the child alive until the solver is done, even if measuring another
  // cell changes the repeater.
  std::shared_ptr<SubComponentInstance> instance;  // a repeated child
};

// The solver names a cell by its index, so the list must have one entry per actual cell: a static
// child gives one and a repeater one per live instance. A static child, a repeater with three
// instances and another static child give five entries, the last at index 4.
std::vector<MeasureCell> flatten_measure_cells(tarno_interpreter::eval::EvalContext& context,
                                               const std::vector<llr::FlexboxMeasureCell>& cells) {
  std::vector<MeasureCell> flat;
  flat.reserve(cells.size());
  for (const auto& cell : cells) {
    if (const auto* fixed = std::get_if<llr::FlexboxMeasureCell::Static>(&cell.value)) {
      flat.push_back({&*fixed->v_info, nullptr});
    } else if (const auto* repeated = std::get_if<llr::LayoutRepeatedElement>(&cell.value)) {
      // Repeaters are looked up in the current instance; a context without one, as inside a
      // global, contributes no cells for them.
      if (!context.current_instance) continue;
      for (auto& instance :
           eval::live_instances().repeated_instances(*context.current_instance, repeated->repeater_index.value)) {
        flat.push_back({nullptr, std::move(instance)});
      }
    } else {
      // The empty entry holds the place of a cell that is not measured, so the cells after it keep
      // their indices.
      flat.emplace_back();
    }
  }
  return flat;
}

// The measure callback: runs inside the solver, so an internal error is held and raised
// again once the solver has returned.
class Measure {
 public:
  Measure(tarno_interpreter::eval::EvalContext& context, std::vector<MeasureCell> cells)
      : context_(context), cells_(std::move(cells)) {}

  // Answers with the width unchanged and the height preferred at that width.
  std::pair<float, float> operator()(std::size_t k, float width, float height) {
    // After the first error nothing more is evaluated; the solver just runs to its end on the
    // sizes it offered, and `finish` then discards that result by raising.
    if (k >= cells_.size() || error_) return {width, height};
    const MeasureCell& cell = cells_[k];
    if (cell.info != nullptr) {
      // The child's expression reads its width from this local variable, so the binding must exist
      // before the evaluation starts.
      eval::LocalBinding known_width(context_, "measure_known_w", Value::number(width));
      tl::expected<Value, eval::InternalError> info = eval::evaluate(*cell.info, context_);
      if (!info) {
        error_ = std::move(info.error());
        return {width, height};
      }
      const std::optional<LayoutInfo> converted = eval::layout_info_from_value(*info);
      // Information that cannot be converted counts as height 0, not as an error.
      return {width, converted ? bounded_preferred(*converted) : 0.0f};
    }
    if (cell.instance) {
      return {width, bounded_preferred(
                         eval::live_instances().flexbox_layout_item_info_at_cross_width(*cell.instance, width).constraint)};
    }
    return {width, height};
  }
  // Raises the error met while measuring, if any.
  void finish() const {
    if (error_) eval::raise(*error_);
  }

 private:
  tarno_interpreter::eval::EvalContext& context_;
  std::vector<MeasureCell> cells_;
  std::optional<eval::InternalError> error_;
};

}  // namespace

// The minimum is applied last and so wins over a smaller maximum: preferred 50, maximum 40 and
// minimum 45 give 40 and then 45.
float bounded_preferred(const LayoutInfo& info) { return larger(smaller(info.preferred, info.max), info.min); }

LayoutInfo layout_info_or_default(const Value& value) { return eval::layout_info_from_value(value).value_or(LayoutInfo{}); }

CrossAxisAlignment to_cross_axis_alignment(const Value& value) {
  // The position becomes the enum's value, so the order here matters; "auto" at 0 is also the
  // result for unknown names and other kinds of value.
  static constexpr std::string_view names[] = {"auto", "stretch", "start", "end", "center"};
  return static_cast<CrossAxisAlignment>(variant_index(value, names).value_or(0));
}

FlexboxLayoutDirection to_flexbox_direction(const Value& value) {
  // Same rule as for the other name tables: the position is the enum's value, and "row" at 0 is
  // the fallback.
  static constexpr std::string_view names[] = {"row", "row-reverse", "column", "column-reverse"};
  return static_cast<FlexboxLayoutDirection>(variant_index(value, names).value_or(0));
}

// Rows that are no struct or have no constraint are dropped, so the result can be shorter than the
// model.
std::vector<LayoutItemInfo> to_cells(const Value& value) {
  std::vector<LayoutItemInfo> cells;
  for_each_row(value, [&](const Value& row) {
    const Struct* fields = row.get_if<Struct>();
    if (fields == nullptr) return;
    // One pass over the cell's few fields.
    const Value* constraint = nullptr;
    const Value* alignment = nullptr;
    const Value* order = nullptr;
    // The pointers collected here lead into the row, which may be a temporary; they are used up
    // before the callback returns.
    for (const auto& [name, value] : fields->fields()) {
      if (same_name(name, "constraint")) constraint = &value;
      else if (same_name(name, "cross-axis-self-alignment")) alignment = &value;
      else if (same_name(name, "layout-order")) order = &value;
    }
    if (constraint == nullptr) return;
    LayoutItemInfo cell;
    cell.constraint = layout_info_or_default(*constraint);
    // An absent alignment leaves the default of `LayoutItemInfo`, whereas one that is present but
    // unknown becomes "auto".
    if (alignment != nullptr) cell.cross_axis_self_alignment = to_cross_axis_alignment(*alignment);
    cell.layout_order = to_order(order);
    cells.push_back(cell);
  });
  return cells;
}

std::vector<layout::FlexItemProps> to_flex_props(const Value& value) {
  std::vector<layout::FlexItemProps> props;
  for_each_row(value, [&](const Value& row) {
    const Struct* fields = row.get_if<Struct>();
    if (fields == nullptr) return;
    // Every struct row yields an entry; absent fields become "auto" and order 0.
    props.push_back({to_cross_axis_alignment(field_or_void(*fields, "cross-axis-self-alignment")),
                     to_order(field(*fields, "layout-order"))});
  });
  return props;
}

std::vector<layout::GridLayoutInputData> to_grid_input_data(const Value& value) {
  std::vector<layout::GridLayoutInputData> cells;
  for_each_row(value, [&](const Value& row) {
    const Struct* fields = row.get_if<Struct>();
    if (fields == nullptr) return;
    layout::GridLayoutInputData cell;
    const Value* new_row = field(*fields, "new-row");
    // Only a stored boolean counts; a number or an absent field means no new row.
    cell.new_row = new_row != nullptr && new_row->get_if<bool>() != nullptr && *new_row->get_if<bool>();
    cell.col = f32_of(field(*fields, "col"));
    cell.row = f32_of(field(*fields, "row"));
    cell.colspan = f32_of(field(*fields, "colspan"));
    cell.rowspan = f32_of(field(*fields, "rowspan"));
    cells.push_back(cell);
  });
  return cells;
}

// Rows that are not numbers are left out, not read as 0, which moves the later numbers forward.
// Numbers outside the unsigned range saturate, so -1 becomes 0.
std::vector<std::uint32_t> to_u32_vec(const Value& value) {
  std::vector<std::uint32_t> numbers;
  for_each_row(value, [&](const Value& row) {
    if (const double* number = row.get_if<double>()) numbers.push_back(detail::saturating_from_number<std::uint32_t>(*number));
  });
  return numbers;
}

Value call_extra_builtin(tarno_interpreter::eval::EvalContext& context, std::string_view name,
                         std::span<const i_tarno_compiler::llr::Expression> arguments) {
  // The name is resolved before any argument is evaluated, so an unknown operation raises without
  // side effects from its arguments.
  const std::optional<F> function = llr::extra_builtin_function_from_name(name);
  if (!function) eval::internal_error("not implemented: ExtraBuiltinFunctionCall `" + std::string(name) + "`");
  std::vector<Value> values;
  // All arguments are evaluated from left to right before the first one is converted, including
  // those an operation later finds to be of the wrong kind.
  values.reserve(arguments.size());
  for (const i_tarno_compiler::llr::Expression& argument : arguments)
    values.push_back(eval::eval_expression(argument, context));
  const Arguments args(name, std::move(values));
  switch (*function) {
    case F::BoxLayoutInfo: {
      const auto cells = to_cells(args[0]);
      return eval::layout_info_to_value(
          layout::box_layout_info(cells, args.f32(1), to_padding(args[2]), to_alignment(args[3])));
    }
    case F::BoxLayoutInfoOrtho: {
      const auto cells = to_cells(args[0]);
      return eval::layout_info_to_value(layout::box_layout_info_ortho(cells, to_padding(args[1])));
    }
    case F::SolveBoxLayout: {
      const auto indices = to_u32_vec(args[1]);
      const Struct* fields = args[0].get_if<Struct>();
      // Data that is no struct gives an empty cache, not an error; the other solving operations do
      // the same.
      if (fields == nullptr) return Value(SharedVector<float>());
      const BoxData box = box_data(*fields);
      return cache_value(layout::solve_box_layout(box.data, indices));
    }
    case F::SolveBoxLayoutOrtho: {
      const auto indices = to_u32_vec(args[1]);
      const Struct* fields = args[0].get_if<Struct>();
      if (fields == nullptr) return Value(SharedVector<float>());
      const auto cells = to_cells(field_or_void(*fields, "cells"));
      layout::BoxLayoutOrthoData data;
      data.size = f32_of(field(*fields, "size"));
      data.padding = to_padding(field_or_void(*fields, "padding"));
      data.cross_axis_alignment = to_cross_axis_alignment(field_or_void(*fields, "cross-axis-alignment"));
      // `data` points into the local `cells`, which is why the vector has a name and stays in
      // scope until the solver has returned.
      data.cells = cells;
      return cache_value(layout::solve_box_layout_ortho(data, indices));
    }
    case F::GridLayoutInfo: {
      const auto cells = to_cells(args[1]);
      const auto indices = to_u32_vec(args[2]);
      const auto steps = to_u32_vec(args[3]);
      return eval::layout_info_to_value(layout::grid_layout_info(to_organized_data(args[0]), cells, indices, steps,
                                                                 args.f32(4), to_padding(args[5]),
                                                                 to_orientation(args[6])));
    }
    case F::SolveGridLayout: {
      const auto cells = to_cells(args[1]);
      const Orientation orientation = to_orientation(args[2]);
      const auto indices = to_u32_vec(args[3]);
      const auto steps = to_u32_vec(args[4]);
      const Struct* fields = args[0].get_if<Struct>();
      if (fields == nullptr) return Value(SharedVector<float>());
      layout::GridLayoutData data;
      data.size = f32_of(field(*fields, "size"));
      data.spacing = f32_of(field(*fields, "spacing"));
      data.padding = to_padding(field_or_void(*fields, "padding"));
      data.organized_data = to_organized_data(field_or_void(*fields, "organized-data"));
      return cache_value(layout::solve_grid_layout(data, cells, orientation, indices, steps));
    }
    case F::OrganizeGridLayout: {
      const auto input = to_grid_input_data(args[0]);
      const auto indices = to_u32_vec(args[1]);
      const auto steps = to_u32_vec(args[2]);
      return Value(layout::organize_grid_layout(input, indices, steps));
    }
    case F::OrganizeDialogButtonLayout: return dialog_button_layout(args[0], args[1]);
    case F::SolveFlexboxLayout: {
      const auto indices = to_u32_vec(args[1]);
      const Struct* fields = args[0].get_if<Struct>();
      if (fields == nullptr) return Value(SharedVector<float>());
      const FlexboxData flex = flexbox_data(*fields);
      // The null callback means that no cell is measured: the solver works only with the sizes in
      // `cells_h` and `cells_v`. `solve_flexbox_layout_with_measure` below passes a real one.
      return cache_value(layout::solve_flexbox_layout_with_measure(flex.data, indices, nullptr));
    }
    case F::FlexboxLayoutInfoMainAxis: {
      const auto cells = to_cells(args[0]);
      return eval::layout_info_to_value(flexbox_main_axis_info(cells, args.f32(1), to_padding(args[2]), to_wrap(args[3])));
    }
    case F::FlexboxLayoutInfoCrossAxis: {
      const CrossAxisQuery q = cross_axis_query(args);
      return eval::layout_info_to_value(layout::flexbox_layout_info_cross_axis_with_measure(q.query, nullptr));
    }
    case F::FlexboxLayoutUnwrappedMain: {
      const auto cells = to_cells(args[0]);
      return Value::number(flexbox_unwrapped_main(cells, args.f32(1), to_padding(args[2])));
    }
  }
  // Reached only by a function the enum knows but the switch has no case for; every case above
  // returns.
  eval::internal_error("not implemented: ExtraBuiltinFunctionCall `" + std::string(name) + "`");
}

Value solve_flexbox_layout_with_measure(tarno_interpreter::eval::EvalContext& context,
                                        const i_tarno_compiler::llr::Expression& expression) {
  // An expression of another kind is answered with void, as are the two functions that follow.
  const auto* solve = expression.get_if<X::SolveFlexboxLayoutWithMeasure>();
  if (solve == nullptr) return Value();
  const auto indices = to_u32_vec(eval::eval_expression(*solve->repeater_indices, context));
  const Value data = eval::eval_expression(*solve->data, context);
  const Struct* fields = data.get_if<Struct>();
  if (fields == nullptr) return Value(SharedVector<float>());
  const FlexboxData flex = flexbox_data(*fields);
  // `measure` refers to `context` and evaluates static children in it, so those expressions see
  // the locals and the instance of the surrounding evaluation.
  Measure measure(context, flatten_measure_cells(context, solve->measure_cells));
  // `std::ref` makes the callback work on this very object. With a copy, an error met while
  // measuring would be recorded in the copy and `finish` would not see it.
  const layout::FlexboxMeasure callback = std::ref(measure);
  layout::LayoutCache cache = layout::solve_flexbox_layout_with_measure(flex.data, indices, &callback);
  // Must come before the cache is used: after an error the cache was computed from unmeasured
  // sizes.
  measure.finish();
  return cache_value(std::move(cache));
}

Value flexbox_layout_info_cross_axis_with_measure(tarno_interpreter::eval::EvalContext& context,
                                                  const i_tarno_compiler::llr::Expression& expression) {
  const auto* info = expression.get_if<X::FlexboxLayoutInfoCrossAxisWithMeasure>();
  if (info == nullptr) return Value();
  std::vector<Value> values;
  values.reserve(info->arguments.size());
  for (const i_tarno_compiler::llr::Expression& argument : info->arguments)
    values.push_back(eval::eval_expression(argument, context));
  // The literal serves as the operation's name in the message about too few arguments.
  const Arguments args("flexbox_layout_info_cross_axis", std::move(values));
  const CrossAxisQuery q = cross_axis_query(args);
  Measure measure(context, flatten_measure_cells(context, info->measure_cells));
  const layout::FlexboxMeasure callback = std::ref(measure);
  const LayoutInfo result = layout::flexbox_layout_info_cross_axis_with_measure(q.query, &callback);
  // Raises a held error before `result`, which would then rest on unmeasured sizes, can get out.
  measure.finish();
  return eval::layout_info_to_value(result);
}

// Works in two passes: the box is first solved along its main axis to learn each cell's width,
// then every cell is asked for its information at that width, and the results are combined across
// the axis.
Value box_layout_info_ortho_with_measure(tarno_interpreter::eval::EvalContext& context,
                                         const i_tarno_compiler::llr::Expression& expression) {
  const auto* ortho = expression.get_if<X::BoxLayoutInfoOrthoWithMeasure>();
  if (ortho == nullptr) return Value();
  const Value data = eval::eval_expression(*ortho->solve_data, context);
  const Struct* fields = data.get_if<Struct>();
  if (fields == nullptr) return eval::layout_info_to_value(LayoutInfo{});
  const BoxData box = box_data(*fields);
  // No repeater indices are passed, so that the cells lie one after another in the cache with two
  // numbers each, which is what `width_of` relies on.
  const layout::LayoutCache main = layout::solve_box_layout(box.data, {});
  // The second number of a pair is the width: cell 2 reads `main[5]`. A cell beyond the solved
  // ones gets width 0 instead of a read past the end.
  auto width_of = [&](std::size_t cell) { return 2 * cell + 1 < main.size() ? main[2 * cell + 1] : 0.0f; };
  std::vector<LayoutItemInfo> cells;
  std::size_t i = 0;
  for (const auto& cell : ortho->measure_cells) {
    if (const auto* fixed = std::get_if<llr::BoxMeasureCell::Static>(&cell.value)) {
      eval::LocalBinding known_width(context, "measure_known_w", Value::number(width_of(i)));
      // No solver is running at this point, so the expression may raise directly and needs no held
      // error as in `Measure`.
      cells.push_back({layout_info_or_default(eval::eval_expression(*fixed->info, context))});
      ++i;
      continue;
    }
    const auto& repeated = std::get<llr::LayoutRepeatedElement>(cell.value);
    // Without an instance the repeated cells cannot be found, and the whole layout answers with
    // default information, dropping the cells measured so far.
    if (!context.current_instance) return eval::layout_info_to_value(LayoutInfo{});
    auto& live = eval::live_instances();
    const auto instances = live.repeated_instances(*context.current_instance, repeated.repeater_index.value);
    for (std::size_t j = 0; j < instances.size(); ++j) {
      cells.push_back(live.layout_item_info_at_cross_width(*instances[j], width_of(i + j)));
    }
    // `i` counts actual cells, not entries of `measure_cells`: after one static cell and a
    // repeater with three instances, which use widths 0 and 1 to 3, the next static cell reads
    // width 4.
    i += instances.size();
  }
  const Padding padding = to_padding(eval::eval_expression(*ortho->padding_ortho, context));
  return eval::layout_info_to_value(layout::box_layout_info_ortho(cells, padding));
}

}  // namespace tarno_interpreter::eval_layout
