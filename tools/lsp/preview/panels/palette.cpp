/*
 * Builds the colour picker's palette lazily and maintains the list of recent colours. The first
 * read of a PaletteModel runs entries(), which gathers the named colours, lets add_globals walk
 * the globals in the type register, and sorts the result by name. For the properties of globals,
 * get_properties lists them, find_binding_expression finds the bound expression, the evaluator
 * works it out and append_palette_entries turns it into rows. set_palette keeps a shown model of
 * the same source, so its gathered entries are not computed again.
 */
#include "lsp/preview/panels/palette.h"

#include <algorithm>

#include "common/color_parsing.h"
#include "compiler/object_tree/component.h"
#include "compiler/object_tree/element.h"
#include "compiler/types/typeregister.h"
#include "lsp/preview/panels/eval.h"
#include "lsp/preview/panels/properties.h"
#include "lsp/preview/panels/value_mapping.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/ui/api_types.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview {

namespace {

using i_tarno_compiler::PropertyVisibility;
using i_tarno_compiler::TypeKind;
using i_tarno_core::graphics::Color;
using i_tarno_core::model::VecModel;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;

constexpr std::size_t kRecentColors = 9;

Value entry(const std::string& name, const ui::PropertyValue& value) {
  return Value(Struct{{"name", Value::string(name)}, {"value", Value::from(value)}});
}

// Requires an entry that holds a Struct, as entry() builds it; the pointer from get_if is not
// checked.
std::string name_of(const Value& entry) {
  return ui::field_or<std::string>(*entry.get_if<Struct>(), "name", "");
}

void add_globals(const i_tarno_compiler::TypeRegister& types, const std::weak_ptr<i_tarno_core::window::WindowAdapter>& adapter,
                 std::vector<Value>& entries) {
  // The steps of the palette's evaluations together.
  std::size_t steps = 0;
  for (const auto& [name, type] : types.all_elements()) {
    const std::shared_ptr<i_tarno_compiler::Component>& component = type.as_component();
    // Of the registered types, only components whose root element is based on a global contribute
    // entries.
    if (!component || !component->root_element || !component->root_element->base_type.is(i_tarno_compiler::ElementTypeKind::Global))
      continue;
    const i_tarno_compiler::ElementRc& root = component->root_element;
    std::optional<i_tarno_editor_preview::ElementRcNode> node = i_tarno_editor_preview::ElementRcNode::create(root, 0);
    if (!node) continue;
    // For a global, get_properties returns just the declared properties: its base is neither a
    // component nor a builtin, so no geometry, layout or accessibility rows are added.
    for (const PropertyInformation& property : get_properties(*node, 0)) {
      // Private and input properties are left out of the palette.
      if (property.visibility != PropertyVisibility::Output && property.visibility != PropertyVisibility::InOut &&
          property.visibility != PropertyVisibility::Public)
        continue;
      std::optional<Value> value;
      if (std::optional<i_tarno_compiler::Expression> expression = find_binding_expression(root, property.name)) {
        // Every property gets a fresh context, so local variables and a returned value do not leak
        // into the next one; only the step count is carried over. Once it is used up, the
        // remaining properties evaluate to Void.
        eval::EvalLocalContext context;
        context.window_adapter = adapter.lock();
        context.steps = steps;
        Value result = eval::eval_expression(*expression, context);
        steps = context.steps;
        // A Void result leaves the value empty, but the property is still listed below by name and
        // type.
        if (!result.is_void()) value = std::move(result);
      }
      append_palette_entries(name + "." + property.name, value, property.property_type, entries);
    }
  }
}

}  // namespace

namespace ui::palette {

std::optional<Value> PaletteModel::row_data(std::size_t row) const {
  const std::vector<Value>& all = entries();
  if (row >= all.size()) return std::nullopt;
  return all[row];
}

i_tarno_core::model::ModelResult PaletteModel::push_row(Value data) {
  (void)entries();
  return i_tarno_core::model::Model<Value>::insert_row(row_count(), std::move(data));
}

// The result is stored in entries_ and not replaced later, so the returned reference stays valid
// as long as the model does.
const std::vector<Value>& PaletteModel::entries() const {
  if (entries_) return *entries_;
  std::vector<Value> all;
  for (const auto& [css, argb] : i_tarno_common::named_colors()) {
    const std::string name = "Colors." + std::string(css);
    PropertyValue value;
    value.kind = PropertyValueKind::Color;
    value.value_brush = i_tarno_core::graphics::Brush(Color::from_packed_argb(argb));
    value.value_path = value.code = value.display_text = value.value_string = name;
    all.push_back(entry(name, value));
  }
  if (cache_) {
    // The document's own register is preferred; without one the loader's shared register is used.
    // With no cache at all the palette holds just the named colours.
    const auto* document = cache_->get_document(url_);
    const i_tarno_compiler::TypeRegister* types =
        document != nullptr && document->local_register ? document->local_register.get()
                                                         : cache_->type_loader().type_register.get();
    if (types != nullptr) add_globals(*types, window_adapter_, all);
  }
  std::stable_sort(all.begin(), all.end(), [](const Value& a, const Value& b) { return name_of(a) < name_of(b); });
  entries_ = std::move(all);
  return *entries_;
}

}  // namespace ui::palette

void append_palette_entries(const std::string& name, const std::optional<Value>& value,
                            const i_tarno_compiler::Type& type, std::vector<Value>& entries) {
  switch (type.kind()) {
    case TypeKind::Float32:
    case TypeKind::Int32:
    case TypeKind::String:
    case TypeKind::Color:
    case TypeKind::Duration:
    case TypeKind::PhysicalLength:
    case TypeKind::LogicalLength:
    case TypeKind::Rem:
    case TypeKind::Angle:
    case TypeKind::Percent:
    case TypeKind::Bool:
    case TypeKind::Brush:
    case TypeKind::Enumeration: {
      ui::PropertyValue cell = map_value_and_type_to_property_value(type, value, name);
      // The entry's code becomes the name, so it stands for a reference such as "Theme.accent" and
      // not for the value's literal text. With an empty name the mapped texts stay.
      if (!name.empty()) cell.code = cell.display_text = name;
      entries.push_back(entry(name, cell));
      break;
    }
    case TypeKind::Struct: {
      const Struct* record = value ? value->get_if<Struct>() : nullptr;
      // The members come from the type, not from the value, so they are listed even when the value
      // is unknown. A struct property "Theme.font" with a member "size" gives the entry
      // "Theme.font.size".
      for (const auto& [member, member_type] : type.struct_record().fields) {
        std::optional<Value> member_value;
        if (record != nullptr)
          if (const Value* found = record->get_field(member)) member_value = *found;
        // Struct types nest as deep as the compiler allows; each level is one call.
        append_palette_entries(name + "." + member, member_value, member_type, entries);
      }
      break;
    }
    default: break;
  }
}

std::shared_ptr<ui::palette::PaletteModel> collect_palette(std::shared_ptr<i_tarno_editor_preview::DocumentCache> cache,
                                                           std::string url,
                                                           const i_tarno_core::window::WindowAdapterRc& window_adapter) {
  return std::make_shared<ui::palette::PaletteModel>(std::move(cache), std::move(url), window_adapter);
}

void set_palette(const ui::Api& api, const std::shared_ptr<ui::palette::PaletteModel>& palette) {
  // The cast gives null for a model of another class. A null palette does replace a PaletteModel
  // that is shown.
  const auto* shown = dynamic_cast<const ui::palette::PaletteModel*>(api.palettes().get());
  if (shown == palette.get() || (shown != nullptr && palette && shown->same_source(*palette))) return;
  api.set_palettes(ui::Model(palette));
}

void add_recent_color(const ui::Api& api, Color color) {
  auto* list = api.recent_colors().as<VecModel<Value>>();
  if (list == nullptr) return;
  // Removing a row inside the loop is sound because the function returns straight afterwards;
  // otherwise the row indices would have shifted.
  for (std::size_t row = 0; row < list->row_count(); ++row) {
    std::optional<Value> data = list->row_data(row);
    if (data && std::move(*data).try_into<Color>() == color) {
      (void)list->remove_row(row);
      (void)list->insert_row(0, Value::from(color));
      return;
    }
  }
  while (list->row_count() >= kRecentColors) (void)list->remove_row(list->row_count() - 1);
  (void)list->insert_row(0, Value::from(color));
}

void on_add_recent_color(ui::Color color) {
  // Without an editing UI the colour is dropped.
  if (std::shared_ptr<ui::Api> current = editing_ui()) add_recent_color(*current, color);
}

}  // namespace tarno_lsp::preview
