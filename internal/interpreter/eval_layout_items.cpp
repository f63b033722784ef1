// The reads of layout caches and the gathering of the layout data of repeated children.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "interpreter/eval_layout.h"
#include "interpreter/live_instances.h"
#include "interpreter/local_binding.h"
#include "interpreter/operators.h"

namespace tarno_interpreter::eval {

namespace {

namespace llr = i_tarno_compiler::llr;
namespace layout = i_tarno_core::layout;
using X = i_tarno_compiler::llr::Expression;
using Orientation = i_tarno_core::items::Orientation;

// The entry at `position` as a number; none past the end or for a cache of another kind.
std::optional<double> cache_entry(const Value& cache, std::uint64_t position) {
  // The kinds are tried in turn: a float vector first, then a uint16 vector. The bound is checked
  // before each read, so callers may pass a position they worked out without checking it
  // themselves.
  if (const auto* coords = cache.get_if<SharedVector<float>>()) {
    if (position < coords->size()) return (*coords)[position];
    return std::nullopt;
  }
  if (const auto* entries = cache.get_if<SharedVector<std::uint16_t>>()) {
    if (position < entries->size()) return (*entries)[position];
  }
  return std::nullopt;
}

// Cache entries and repeater indices arrive as doubles. They pass through this saturating
// conversion before they take part in index arithmetic.
std::uint64_t count_of(double number) { return detail::saturating_from_number<std::uint64_t>(number); }

// Two separate enumerations meet here, the compiler's and the run-time library's. A value other
// than Vertical counts as horizontal.
Orientation orientation_of(i_tarno_compiler::Orientation orientation) {
  return orientation == i_tarno_compiler::Orientation::Vertical ? Orientation::vertical : Orientation::horizontal;
}

std::string_view alignment_name(layout::CrossAxisAlignment alignment) {
  // Indexed by the enumerator's numeric value: the order must follow CrossAxisAlignment, and a new
  // enumerator needs a name at the matching place, or the read runs past the array.
  static constexpr std::string_view names[] = {"auto", "stretch", "start", "end", "center"};
  return names[static_cast<std::size_t>(alignment)];
}

// Alignment and order are written only where they differ from auto and 0, so a reader must take a
// missing field as that default.
Value layout_item_value(const layout::LayoutItemInfo& info) {
  Struct cell{{"constraint", layout_info_to_value(info.constraint)}};
  if (info.cross_axis_self_alignment != layout::CrossAxisAlignment::auto_) {
    cell.set_field("cross-axis-self-alignment",
                   Value::enumeration("CrossAxisAlignment", std::string(alignment_name(info.cross_axis_self_alignment))));
  }
  if (info.layout_order != 0) cell.set_field("layout-order", Value::number(info.layout_order));
  return Value(std::move(cell));
}

// For flexbox cells: alignment and order travel in the separate properties model there, so they
// are left out of the cell.
Value constraint_only(const layout::LayoutItemInfo& info) {
  return Value(Struct{{"constraint", layout_info_to_value(info.constraint)}});
}

Value numbers_model(const std::vector<std::uint32_t>& numbers) {
  std::vector<Value> values;
  values.reserve(numbers.size());
  for (std::uint32_t number : numbers) values.push_back(Value::number(number));
  return Value(model_from_vec(std::move(values)));
}

const llr::SubComponent* sub_component_or_null(const SubComponentInstance& instance) {
  // An instance without a unit, or with an index past the unit's list, gives null, which callers
  // must test. The pointer leads into the unit and must not outlive it.
  if (!instance.compilation_unit || instance.sub_component >= instance.compilation_unit->sub_components.size()) {
    return nullptr;
  }
  return &instance.compilation_unit->sub_components[instance.sub_component];
}

// The cells a repeated row contributes: one per static child, one per instance of each of
// its nested repeaters.
std::size_t total_row_child_count(SubComponentInstance& row, const std::vector<llr::RowChildTemplateInfo>& templates) {
  // For a static child, a nested repeater with 3 instances and another static child, the count is
  // 1 + 3 + 1 = 5. It belongs to this one row; other rows may have more or fewer.
  std::size_t count = 0;
  for (const auto& child : templates) {
    if (const auto* repeated = std::get_if<llr::RowChildTemplateInfo::Repeated>(&child.value)) {
      count += live_instances().repeated_instances(row, repeated->repeater_index.value).size();
    } else {
      ++count;
    }
  }
  return count;
}

// Stands in for the row's size when there are no row instances, since nested repeaters can only be
// counted on an actual row.
std::size_t static_template_count(const std::vector<llr::RowChildTemplateInfo>& templates) {
  return static_cast<std::size_t>(std::count_if(templates.begin(), templates.end(), [](const auto& child) {
    return std::holds_alternative<llr::RowChildTemplateInfo::Static>(child.value);
  }));
}

// The rows an instance's own grid-input expression writes to "result", `steps` of them;
// void where it writes none.
std::vector<Value> instance_grid_input(const EvalContext& outer, const std::shared_ptr<SubComponentInstance>& instance,
                                       std::size_t steps, bool new_row) {
  // Filled with void beforehand, so each return gives exactly `steps` entries and callers can
  // index up to that number.
  std::vector<Value> rows(steps);
  const llr::SubComponent* sub_component = sub_component_or_null(*instance);
  if (sub_component == nullptr || !sub_component->grid_layout_input_for_repeated) return rows;
  // The expression runs in a context of its own, on the repeated instance. It shares the globals
  // but sees none of the outer local variables, which is why "new_row" is passed in explicitly.
  EvalContext context(instance, outer.globals);
  // The variable and this handle refer to the same model, so what the expression writes to
  // "result" can be read back here after the evaluation.
  const ModelValue result = model_from_vec(std::vector<Value>(steps));
  context.local_variables.emplace("result", Value(result));
  context.local_variables.emplace("new_row", Value::boolean(new_row));
  const i_tarno_compiler::llr::Expression input = sub_component->grid_layout_input_for_repeated->borrow();
  eval_expression(input, context);
  for (std::size_t row = 0; row < steps && row < result.row_count(); ++row) rows[row] = result.row_data(row).value_or(Value());
  return rows;
}

// The cells a grid of these elements places: those past it are left out by the grid, so
// their layout data is never read, and working it out (shaping a text, say) would be waste.
template <class Element>
std::size_t grid_capacity(const std::vector<Element>& elements) {
  // Elements that are no plain expression are the repeaters. The capacity follows from their
  // number alone, not from how many instances they have.
  const auto repeaters =
      static_cast<std::size_t>(std::count_if(elements.begin(), elements.end(), [](const Element& element) {
        return !std::holds_alternative<i_tarno_compiler::llr::Expression>(element);
      }));
  return layout::grid_cell_capacity(repeaters);
}

// What a cell the grid leaves out holds in place of its layout information.
const Value& left_out_cell() {
  static const Value cell = layout_item_value(layout::LayoutItemInfo{});
  return cell;
}

void set_new_row(Value& cell, bool new_row) {
  // A cell that is no struct, such as the void of a row that wrote nothing, stays as it is.
  if (Struct* fields = cell.get_if<Struct>()) fields->set_field("new-row", Value::boolean(new_row));
}

}  // namespace

Value layout_cache_access(const Value& cache, std::size_t index, std::optional<double> repeater_index,
                          std::size_t entries_per_item) {
  // An index past the cache is the lowering's fault, but what the user is typing must not
  // stop the preview: it reads 0, as the grid's cache does.
  const std::optional<double> base = cache_entry(cache, index);
  // A missing base ends the read at once, even with a repeater index, so no position is worked out
  // from a made-up base.
  if (!base) return Value::number(0);
  if (!repeater_index) return Value::number(*base);
  // With 10 stored at `index`, repeater index 2 and 2 entries per item, the position is 10 + 2 × 2
  // = 14, and entry 14 is the result.
  const std::uint64_t position = count_of(*base) + count_of(*repeater_index) * entries_per_item;
  return Value::number(cache_entry(cache, position).value_or(0));
}

Value grid_repeater_cache_access(const Value& cache, std::size_t index, std::uint64_t repeater_index,
                                 std::uint64_t stride, std::size_t child_offset, std::uint64_t inner_offset) {
  // Unlike layout_cache_access, a missing base counts as 0 and the read goes on.
  const std::uint64_t base = count_of(cache_entry(cache, index).value_or(0));
  // With base 20, repeater index 2, stride 6, child offset 2 and inner offset 1, the position is 2
  // × 6 + 2 + 20 + 1 = 35.
  const std::uint64_t position = repeater_index * stride + child_offset + base + inner_offset;
  return Value::number(cache_entry(cache, position).value_or(0));
}

// One record shared by every copy: a write into a copy gives it fields of its own.
Value auto_grid_input_data() {
  static const Value cell(Struct{{"new-row", Value::boolean(false)},
                                 {"row", Value::number(65536)},
                                 {"col", Value::number(65536)},
                                 {"rowspan", Value::number(1)},
                                 {"colspan", Value::number(1)}});
  return cell;
}

// Cells are collected in element order, and each repeater adds a (start, instance count) pair and
// a step. Two plain cells, a repeater with 3 instances and one more plain cell give 6 cells,
// indices {2, 3} and steps {1}.
Value with_layout_item_info(EvalContext& context, const X::WithLayoutItemInfo& e) {
  const Orientation orientation = orientation_of(e.orientation);
  std::optional<float> cross_width;
  if (e.repeated_cross_size) {
    const Value size = eval_expression(**e.repeated_cross_size, context);
    // A size that is no number leaves the width unset, and the repeaters below then fall back to
    // their own width expression or to measuring without one.
    if (const double* number = size.get_if<double>()) cross_width = static_cast<float>(*number);
  }
  std::vector<Value> cells;
  std::vector<std::uint32_t> indices, steps;
  LiveInstances& live = live_instances();
  // Only a grid's cells come in steps; a box places every cell.
  const std::size_t capacity =
      e.repeater_steps_var_name ? grid_capacity(e.elements) : std::numeric_limits<std::size_t>::max();
  // True means the filler has already been pushed and the caller must not push a cell. Fillers
  // keep the cell count growing as usual, so the start of each later repeater stays right.
  const auto left_out = [&] {
    if (cells.size() < capacity) return false;
    cells.push_back(left_out_cell());
    return true;
  };
  for (const auto& element : e.elements) {
    if (const auto* plain = std::get_if<i_tarno_compiler::llr::Expression>(&element)) {
      if (!left_out()) cells.push_back(eval_expression(*plain, context));
      continue;
    }
    const auto& repeated = std::get<llr::LayoutRepeatedElement>(element);
    // Taken before this repeater pushes anything, so it is the position of its first cell.
    const auto start = static_cast<std::uint32_t>(cells.size());
    if (!context.current_instance) {
      // The repeater still gets its pair and its step, so the entries of later repeaters keep
      // their places in both lists.
      indices.insert(indices.end(), {start, 0});
      steps.push_back(0);
      continue;
    }
    const auto instances = live.repeated_instances(*context.current_instance, repeated.repeater_index.value);
    std::size_t step = 1;
    if (repeated.row_child_templates) {
      step = instances.empty() ? static_template_count(*repeated.row_child_templates) : 0;
      // The longest row sets the step for all: rows of 2 and 4 children give 4. It must be known
      // before the first cell is pushed, because cells are found by row number times step.
      for (const auto& instance : instances) step = std::max(step, total_row_child_count(*instance, *repeated.row_child_templates));
      for (const auto& instance : instances) {
        // Runs to the common step, not to the row's own count, so a shorter row is also asked for
        // children beyond its last and still fills `step` cells.
        for (std::size_t child = 0; child < step; ++child) {
          if (!left_out()) cells.push_back(layout_item_value(live.layout_item_info(*instance, orientation, child)));
        }
      }
    } else if (cross_width) {
      // A forwarded cross size is a width, which only makes sense when heights are being worked
      // out.
      if (orientation == Orientation::horizontal) {
        internal_error("entered unreachable code: a horizontal main pass forwards no cross size");
      }
      for (const auto& instance : instances) {
        if (!left_out())
          cells.push_back(layout_item_value(live.layout_item_info_at_cross_width(*instance, *cross_width)));
      }
    } else if (repeated.cross_width) {
      // Here the width may differ per instance, so it is evaluated again for each one that still
      // fits the grid.
      for (std::size_t k = 0; k < instances.size(); ++k) {
        if (left_out()) continue;
        Value width;
        {
          // The inner block limits the index variable to the width expression; it is unbound again
          // before the instance is measured.
          LocalBinding position(context, "grid_measure_repeater_index", Value::number(static_cast<double>(k)));
          width = eval_expression(**repeated.cross_width, context);
        }
        // A width that is no number is not replaced by 0: the instance is measured without a given
        // width instead.
        const double* number = width.get_if<double>();
        cells.push_back(layout_item_value(
            number != nullptr ? live.layout_item_info_at_cross_width(*instances[k], static_cast<float>(*number))
                              : live.layout_item_info(*instances[k], orientation, std::nullopt)));
      }
    } else {
      for (const auto& instance : instances) {
        if (!left_out())
          cells.push_back(layout_item_value(live.layout_item_info(*instance, orientation, std::nullopt)));
      }
    }
    // The second number counts instances, not cells. Three rows with step 4 add 12 cells but are
    // recorded as {start, 3}, with the 4 in the steps.
    indices.insert(indices.end(), {start, static_cast<std::uint32_t>(instances.size())});
    steps.push_back(static_cast<std::uint32_t>(step));
  }
  // Bound only after all elements are evaluated, so the elements' expressions still see the
  // variables' earlier values.
  LocalBinding bound_cells(context, *e.cells_variable, Value(model_from_vec(std::move(cells))));
  std::optional<LocalBinding> bound_indices, bound_steps;
  if (e.repeater_indices_var_name) bound_indices.emplace(context, *e.repeater_indices_var_name, numbers_model(indices));
  if (e.repeater_steps_var_name) bound_steps.emplace(context, *e.repeater_steps_var_name, numbers_model(steps));
  return eval_expression(*e.sub_expression, context);
}

Value with_flexbox_layout_item_info(EvalContext& context, const X::WithFlexboxLayoutItemInfo& e) {
  std::optional<float> cross_width;
  // Unlike in with_layout_item_info, a value that is no number gives a width of 0 here, and the
  // instances are measured at that width.
  if (e.repeated_cross_width) cross_width = static_cast<float>(eval_expression(**e.repeated_cross_width, context).number_or(0));
  const bool with_props = static_cast<bool>(e.flex_props_variable);
  // The lists grow in step: entry i of each belongs to the same child. One set of start positions,
  // taken from cells_h, therefore serves them all.
  std::vector<Value> cells_h, cells_v, props;
  std::vector<std::uint32_t> indices;
  LiveInstances& live = live_instances();
  for (const auto& element : e.elements) {
    if (const auto* plain = std::get_if<X::FlexboxItemInfoTriple>(&element)) {
      cells_h.push_back(eval_expression(*plain->h_info, context));
      cells_v.push_back(eval_expression(*plain->v_info, context));
      if (with_props) props.push_back(eval_expression(*plain->flex_props, context));
      continue;
    }
    const auto& repeated = std::get<llr::LayoutRepeatedElement>(element);
    const auto start = static_cast<std::uint32_t>(cells_h.size());
    std::vector<std::shared_ptr<SubComponentInstance>> instances;
    // Without a current instance the list stays empty, and the repeater is recorded as {start, 0}.
    if (context.current_instance) instances = live.repeated_instances(*context.current_instance, repeated.repeater_index.value);
    for (const auto& instance : instances) {
      const layout::LayoutItemInfo h = live.flexbox_layout_item_info(*instance, Orientation::horizontal);
      // Only the vertical measurement depends on the given width; the horizontal one is made
      // without it.
      const layout::LayoutItemInfo v = cross_width ? live.flexbox_layout_item_info_at_cross_width(*instance, *cross_width)
                                                   : live.flexbox_layout_item_info(*instance, Orientation::vertical);
      if (with_props) {
        // Alignment and order come from the horizontal measurement alone; those of the vertical
        // one are dropped by constraint_only.
        props.push_back(Value(Struct{
            {"cross-axis-self-alignment",
             Value::enumeration("CrossAxisAlignment", std::string(alignment_name(h.cross_axis_self_alignment)))},
            {"layout-order", Value::number(h.layout_order)}}));
      }
      cells_h.push_back(constraint_only(h));
      cells_v.push_back(constraint_only(v));
    }
    indices.insert(indices.end(), {start, static_cast<std::uint32_t>(instances.size())});
  }
  LocalBinding bound_h(context, *e.cells_h_variable, Value(model_from_vec(std::move(cells_h))));
  LocalBinding bound_v(context, *e.cells_v_variable, Value(model_from_vec(std::move(cells_v))));
  std::optional<LocalBinding> bound_props, bound_indices;
  if (with_props) bound_props.emplace(context, *e.flex_props_variable, Value(model_from_vec(std::move(props))));
  if (e.repeater_indices_var_name) bound_indices.emplace(context, *e.repeater_indices_var_name, numbers_model(indices));
  return eval_expression(*e.sub_expression, context);
}

Value with_grid_input_data(EvalContext& context, const X::WithGridInputData& e) {
  // The rows' own inputs read "new_row" afresh: an outer one is not theirs.
  std::optional<Value> outer_new_row;
  if (auto found = context.local_variables.find("new_row"); found != context.local_variables.end()) {
    outer_new_row = std::move(found->second);
    context.local_variables.erase(found);
  }
  // A destructor does the restoring, so it also happens when an evaluation below throws. It is
  // declared before the other bindings and so runs after theirs. With no outer value, it removes a
  // "new_row" left behind.
  struct Restore {
    EvalContext& context;
    std::optional<Value>& value;
    ~Restore() {
      if (value) context.local_variables.insert_or_assign("new_row", std::move(*value));
      else context.local_variables.erase("new_row");
    }
  } restore{context, outer_new_row};

  std::vector<Value> cells;
  std::vector<std::uint32_t> indices, steps;
  LiveInstances& live = live_instances();
  const std::size_t capacity = grid_capacity(e.elements);
  for (const auto& element : e.elements) {
    if (const auto* plain = std::get_if<i_tarno_compiler::llr::Expression>(&element)) {
      // The size is read before the push, so the cell at position `capacity` is the first one
      // replaced. Its expression is not evaluated.
      cells.push_back(cells.size() < capacity ? eval_expression(*plain, context) : auto_grid_input_data());
      continue;
    }
    const auto& repeated = std::get<llr::GridLayoutRepeatedElement>(element);
    const auto start = static_cast<std::uint32_t>(cells.size());
    LocalBinding new_row(context, "new_row", Value::boolean(repeated.new_row));
    std::vector<std::shared_ptr<SubComponentInstance>> instances;
    if (context.current_instance) instances = live.repeated_instances(*context.current_instance, repeated.repeater_index.value);
    const auto& templates = repeated.row_child_templates;
    std::size_t step = 1;
    if (templates) {
      step = instances.empty() ? static_template_count(*templates) : 0;
      // With a current instance, the step follows the same rule as in with_layout_item_info, so a
      // child has the same cell position in both lists.
      for (const auto& instance : instances) step = std::max(step, total_row_child_count(*instance, *templates));
    }
    for (std::size_t k = 0; k < instances.size(); ++k) {
      // Checked only where an instance begins. With room for 10 cells and step 4, a row starting
      // at 8 is still worked out in full up to 12, and only the next one is filled with automatic
      // cells.
      if (cells.size() >= capacity) {
        cells.insert(cells.end(), step, auto_grid_input_data());
        continue;
      }
      // With templates each instance is a row of its own and gets the flag. Without them the
      // instances are single cells, and only the first may start a new row.
      const bool flag = templates ? repeated.new_row : (k == 0 && repeated.new_row);
      std::vector<Value> rows = instance_grid_input(context, instances[k], step, flag);
      if (!templates) {
        cells.push_back(rows.empty() ? Value() : std::move(rows[0]));
        continue;
      }
      // A row: its static children take the collected rows in order, each nested
      // repeater one cell per instance; what is left over is placed automatically.
      std::size_t produced = 0, collected = 0;
      auto add = [&](Value cell, bool keep_flag) {
        // The flag is overwritten, not just added: the row's first cell takes the repeater's
        // setting and later ones get false, whatever their own expression wrote.
        if (keep_flag) set_new_row(cell, produced == 0 && repeated.new_row);
        cells.push_back(std::move(cell));
        ++produced;
      };
      for (const auto& child : *templates) {
        // Each row must fill exactly `step` cells, or the positions of all following rows would
        // shift.
        if (produced >= step) break;
        if (const auto* nested = std::get_if<llr::RowChildTemplateInfo::Repeated>(&child.value)) {
          for (const auto& inner : live.repeated_instances(*instances[k], nested->repeater_index.value)) {
            if (produced >= step) break;
            const llr::SubComponent* sub_component = inner ? sub_component_or_null(*inner) : nullptr;
            // An instance without an input expression is placed automatically but still takes its
            // cell. A null one also does, with its flag left untouched.
            if (sub_component == nullptr || !sub_component->grid_layout_input_for_repeated) {
              add(auto_grid_input_data(), inner != nullptr);
              continue;
            }
            // Asked for one cell and told false; `add` then sets the flag if this cell turns out
            // to open the row.
            add(std::move(instance_grid_input(context, inner, 1, false)[0]), true);
          }
        } else {
          add(collected < rows.size() ? std::move(rows[collected]) : Value(), true);
          ++collected;
        }
      }
      while (produced < step) add(auto_grid_input_data(), false);
    }
    indices.insert(indices.end(), {start, static_cast<std::uint32_t>(instances.size())});
    steps.push_back(static_cast<std::uint32_t>(step));
  }
  // All three names are dereferenced unconditionally here, so the expression must carry both the
  // indices and the steps variable, which are optional in with_layout_item_info.
  LocalBinding bound_cells(context, *e.cells_variable, Value(model_from_vec(std::move(cells))));
  LocalBinding bound_indices(context, *e.repeater_indices_var_name, numbers_model(indices));
  LocalBinding bound_steps(context, *e.repeater_steps_var_name, numbers_model(steps));
  return eval_expression(*e.sub_expression, context);
}

}  // namespace tarno_interpreter::eval
