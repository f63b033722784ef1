/*
 * Builds the property panel for the element at a text offset and keeps it in step with later
 * builds. show_property_panel drives the path: query_properties finds the element and its
 * properties, map_properties_to_ui evaluates and groups them into nested search models, and
 * replace_panel either writes changed rows into the models on show or installs the new ones.
 * Declarations go a separate way, into a thread-local map that on_property_declaration_ranges
 * reads by name. leave_property_field has to run before another element is shown, because it makes
 * the focused field commit while the panel still belongs to the old one. The last part converts
 * declarations to and from interpreter values.
 */
#include "lsp/preview/panels/property_panel.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "compiler/syntax/literals.h"
#include "core/items/text/text_input.h"
#include "core/model/model.h"
#include "core/properties/change_tracker/change_tracker.h"
#include "core/timers/timer.h"
#include "core/window/window.h"
#include "editor-preview/element.h"
#include "lsp/preview/panels/eval.h"
#include "lsp/preview/panels/search_model.h"
#include "lsp/preview/panels/value_texts.h"
#include "lsp/preview/state/editing_ui_handle.h"
#include "lsp/preview/state/element_syntax.h"
#include "lsp/preview/ui/api_types.h"
#include "lsp/preview/state/preview_state.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview {

namespace {

using i_tarno_compiler::SyntaxKind;
using i_tarno_compiler::SyntaxNode;
using i_tarno_compiler::Type;
using i_tarno_compiler::TypeKind;
using i_tarno_compiler::WrittenUnit;
using i_tarno_compiler::syntax_tree::TextRange;
using tarno_interpreter::Struct;
using tarno_interpreter::Value;
using ui::PropertyValueKind;

// Text of whitespace alone gives an empty string; the early return also keeps npos out of substr,
// which would throw.
std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The unescaped string literal written directly in `node`, else empty.
std::string literal_of(const SyntaxNode& node) {
  std::optional<i_tarno_compiler::SyntaxToken> token = node.child_token(SyntaxKind::StringLiteral);
  if (!token) return {};
  // A literal that cannot be unescaped reads as empty too, so callers cannot tell it from a
  // missing one.
  return i_tarno_compiler::unescape_string(token->text()).value_or("");
}

// range_of casts to signed 32 bits without checking, so a range has to pass here first; 2147483647
// is the last offset accepted.
bool fits(TextRange range) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  return range.start <= max && range.end <= max;
}

ui::DefinitionRange range_of(TextRange range) {
  return {static_cast<std::int32_t>(range.start), static_cast<std::int32_t>(range.end)};
}

// A translatable string without format arguments, and with its count when it has a
// plural form, is edited as a string.
void apply_translation(const SyntaxNode& at_tr, ui::PropertyValue& value) {
  // An expression directly under the node is a format argument; value then keeps what
  // property_value already put in it.
  if (at_tr.child_node(SyntaxKind::Expression)) return;
  const std::string text = literal_of(at_tr);
  std::string context;
  if (auto node = at_tr.child_node(SyntaxKind::TrContext)) context = literal_of(*node);
  std::string plural;
  std::optional<std::string> plural_expression;
  if (auto node = at_tr.child_node(SyntaxKind::TrPlural)) {
    plural = literal_of(*node);
    if (auto count = node->child_node(SyntaxKind::Expression))
      if (auto name = count->child_node(SyntaxKind::QualifiedName)) plural_expression = trimmed(name->text());
  }
  // Only a count that is directly a name is kept. A plural with any other count leaves before
  // value is touched, so the translation fields are set together or not at all.
  if (!plural.empty() && !plural_expression) return;
  value.kind = PropertyValueKind::String;
  value.is_translatable = true;
  value.tr_context = std::move(context);
  value.tr_plural = std::move(plural);
  value.tr_plural_expression = plural_expression.value_or("");
  value.value_string = text;
  value.code = trimmed(at_tr.text());
}

// `steps`: those the panel's evaluations took so far, which this one adds to.
ui::PropertyValue property_value(const PropertyInformation& property, const i_tarno_editor_preview::ElementRcNode& element,
                                 const i_tarno_core::window::WindowAdapterRc& window_adapter, std::size_t& steps) {
  std::optional<i_tarno_compiler::Expression> expression =
      find_binding_expression(element.element_handle(), property.name);
  // A property the element does not bind falls back to the expression of its default. With
  // neither, evaluated stays empty and the value is mapped from the type alone.
  if (!expression) expression = property.default_value;
  std::optional<Value> evaluated;
  if (expression) {
    eval::EvalLocalContext context;
    context.window_adapter = window_adapter;
    // The context is new for each property, so the running count is copied in and read back
    // afterwards; without the second copy each evaluation would start from the same number.
    context.steps = steps;
    Value result = eval::eval_expression(*expression, context);
    steps = context.steps;
    // A void result counts as no value, just as a missing expression does.
    if (!result.is_void()) evaluated = std::move(result);
  }
  ui::PropertyValue value = map_value_and_type_to_property_value(property.property_type, evaluated, "");

  if (!property.defined_at) {
    // The code is what the element's own text binds: a value in effect from a default or
    // a base is not shown as set, and reverting it would find nothing to remove.
    value.code.clear();
    return value;
  }
  const SyntaxNode& bound = property.defined_at->code_block_or_expression;
  // A binding that is a block of statements stops here with what the mapping gave it; the steps
  // below look for the parts of an expression.
  if (bound.kind() != SyntaxKind::Expression) return value;
  value.code = trimmed(bound.text());
  const TypeKind type = property.property_type.kind();
  // A binding that is just a name shows that name rather than the value it evaluates to. For
  // colors and brushes the name takes the place of value_string as well.
  if (auto name = bound.child_node(SyntaxKind::QualifiedName)) {
    value.display_text = value.value_path = trimmed(name->text());
    if (type == TypeKind::Color || type == TypeKind::Brush) value.value_string = value.display_text;
  }
  // Float32 is named separately so that it gets through even when units_of has nothing for it:
  // extract_value_with_unit then accepts a number without a unit. Other types that have no units
  // are left alone.
  if (value.data_kind == PropertyValueKind::Float && (type == TypeKind::Float32 || !units_of(type).empty()))
    extract_value_with_unit(bound, units_of(type), value);
  if (value.data_kind == PropertyValueKind::String)
    if (auto at_tr = bound.child_node(SyntaxKind::AtTr)) apply_translation(*at_tr, value);
  // This comes last because it overrides the editor chosen above: a sum of two names ends as Code.
  // data_kind is not touched, so it still tells which kind the value itself has.
  if (is_complex_node(bound, property.property_type)) value.kind = PropertyValueKind::Code;
  return value;
}

// The two halves are filled independently: a property may be bound without a known declaration, or
// declared without being bound. The half that is lacking keeps its defaults, with ranges from 0 to
// 0 and version -1.
ui::PropertyDeclaration declaration_of(const PropertyInformation& property,
                                       const i_tarno_editor_preview::DocumentCache& cache) {
  ui::PropertyDeclaration declaration;
  if (const auto& site = property.defined_at) {
    const TextRange bound = site->code_block_or_expression.text_range();
    // The three ranges and the expression text go in together or not at all, so a valid range
    // never stands beside one cut short by the cast.
    if (fits(site->property_definition_range) && fits(site->selection_range) && fits(bound)) {
      declaration.property_definition_range = range_of(site->property_definition_range);
      declaration.selection_range = range_of(site->selection_range);
      declaration.expression_range = range_of(bound);
      declaration.expression_value = site->code_block_or_expression.text();
    }
  }
  if (const auto& site = property.declared_at;
      site && site->start_position <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    declaration.uri = site->path.display();
    // A path the cache has no version for gets -1, the same as a declaration that was never
    // filled; uri tells the two apart.
    declaration.uri_version = cache.document_version_by_path(site->path).value_or(-1);
    const auto start = static_cast<std::int32_t>(site->start_position);
    // Only the start is known, so the range is empty: a declaration at offset 120 becomes 120 to
    // 120.
    declaration.range = {start, start};
  }
  return declaration;
}

// The field names are a contract: the search filters rows by "name" and same_shape compares it, so
// a change to that key has to be made in all three places.
Value row_value(const PropertyInformation& property, const ui::PropertyValue& value) {
  return Value(Struct{{"name", Value::string(property.name)},
                      {"type-name", Value::string(property.property_type.to_string())},
                      {"value", Value::from(value)},
                      {"display-priority", Value::number(static_cast<double>(property.priority))}});
}

}  // namespace

// Gives nothing when the document or the element is not found. The element travels in the response
// because map_properties_to_ui evaluates the bindings against it.
std::optional<QueryPropertyResponse> query_properties(const i_tarno_editor_preview::DocumentCache& cache,
                                                      const std::string& url, std::uint32_t offset,
                                                      std::optional<ParentLayoutKind> parent_layout) {
  const auto* document = cache.get_document(url);
  if (document == nullptr) return std::nullopt;
  std::optional<i_tarno_editor_preview::ElementRcNode> element =
      i_tarno_editor_preview::DocumentCache::element_at_document_and_offset(document->components, offset);
  if (!element) return std::nullopt;
  ParentLayoutKind layout = 0;
  // The caller's layout wins over the one the parent element reports; an element without a parent
  // keeps 0.
  if (parent_layout) layout = *parent_layout;
  else if (auto parent = element->parent()) layout = static_cast<ParentLayoutKind>(layout_kind(*parent));

  QueryPropertyResponse response;
  response.properties = get_properties(*element, layout);
  response.source_uri = url;
  response.source_version = cache.document_version(url).value_or(std::numeric_limits<std::int32_t>::min());
  ElementSummary summary;
  const SyntaxNode node = element->node();
  // The parent node decides which name applies: directly under a component the element takes the
  // component's name, under a sub-element it takes the id. At most one of them is set, and a
  // nested element without an id leaves both empty.
  if (auto parent = node.parent(); parent && parent->kind() == SyntaxKind::Component)
    if (auto declared = parent->child_node(SyntaxKind::DeclaredIdentifier))
      summary.component_name = std::string(declared->child_text(SyntaxKind::Identifier).value_or(""));
  if (auto parent = node.parent(); parent && parent->kind() == SyntaxKind::SubElement)
    summary.id = std::string(parent->child_text(SyntaxKind::Identifier).value_or(""));
  summary.type_name = written_type_name(node);
  summary.offset = static_cast<std::uint32_t>(node.text_range().start);
  response.element_summary = std::move(summary);
  // The element is moved out here, so whatever reads it has to come earlier.
  response.element = std::move(element);
  return response;
}

std::optional<PropertyPanel> map_properties_to_ui(const i_tarno_editor_preview::DocumentCache& cache,
                                                  const std::optional<QueryPropertyResponse>& response,
                                                  const i_tarno_core::window::WindowAdapterRc& window_adapter) {
  if (!response || !response->element_summary || !response->element) return std::nullopt;
  std::optional<i_tarno_compiler::Url> url = i_tarno_compiler::parse_url(response->source_uri);
  if (!url) return std::nullopt;

  PropertyPanel panel;
  // property points into the response's list, which therefore must outlive the buckets; value
  // belongs to the row and moves with it through the sort.
  struct Row {
    const PropertyInformation* property;
    ui::PropertyValue value;
  };
  // The map's key order is the order of the groups: priority first, then name, so (1, "b") comes
  // before (2, "a"). Groups with the same name but different priorities stay apart.
  std::map<std::pair<std::uint32_t, std::string>, std::vector<Row>> buckets;
  std::size_t steps = 0;
  for (const PropertyInformation& property : response->properties) {
    ui::PropertyValue value = property_value(property, *response->element, window_adapter, steps);
    // When a name is listed twice, the later entry's declaration is kept, though both entries get
    // a row.
    panel.declarations.insert_or_assign(property.name, declaration_of(property, cache));
    buckets[{property.group_priority, property.group}].push_back({&property, std::move(value)});
  }

  std::vector<Value> groups;
  groups.reserve(buckets.size());
  for (auto& [key, rows] : buckets) {
    // Ties in both priority and name stay in the order of the response, so an unchanged list comes
    // out in the same order after each build. same_shape depends on that, as it compares rows by
    // position.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
      return std::tie(a.property->priority, a.property->name) < std::tie(b.property->priority, b.property->name);
    });
    std::vector<Value> values;
    values.reserve(rows.size());
    for (const Row& row : rows) values.push_back(row_value(*row.property, row.value));
    // Each group's rows get a search model of their own inside the group's record. The outer
    // model's filter finds it through the "properties" field and hands the search text on to it.
    groups.push_back(Value(Struct{
        {"group-name", Value::string(key.second)},
        {"properties", SearchModel::make_value(i_tarno_core::model::VecModel<Value>::make(std::move(values)),
                                               SearchRow::PropertyInformation)}}));
  }
  panel.groups =
      SearchModel::make_value(i_tarno_core::model::VecModel<Value>::make(std::move(groups)), SearchRow::PropertyGroup);

  const ElementSummary& summary = *response->element_summary;
  panel.element.component_name = summary.component_name;
  panel.element.id = summary.id;
  panel.element.type_name = summary.type_name;
  // An offset above 2147483647 is held at that number instead of wrapping to a negative one.
  panel.element.offset = static_cast<std::int32_t>(
      std::min<std::uint32_t>(summary.offset, static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())));
  panel.element.source_uri = std::string(url->text());
  panel.element.source_version = response->source_version;
  return panel;
}

namespace {

using RowsModel = i_tarno_core::model::VecModel<Value>;

// The rows of a panel's groups model: the group records, and for each its property rows.
struct PanelRows {
  // These pointers own nothing: they are good only while the model they were read from is held.
  // properties[g] belongs to the group in row g of groups.
  RowsModel* groups = nullptr;
  std::vector<RowsModel*> properties;
};

// Goes past the filter to the rows beneath it, so that rows hidden by the search are compared and
// updated too, and indexes do not depend on what is typed there. Null when the model is not a
// search over a VecModel.
RowsModel* search_source(const ui::Model& model) {
  const auto* search = model.as<SearchModel>();
  return search != nullptr ? search->source().as<RowsModel>() : nullptr;
}

std::optional<PanelRows> panel_rows(const ui::Model& groups) {
  PanelRows rows{search_source(groups), {}};
  if (rows.groups == nullptr) return std::nullopt;
  for (std::size_t g = 0; g < rows.groups->row_count(); ++g) {
    std::optional<Value> group = rows.groups->row_data(g);
    const Struct* record = group ? group->get_if<Struct>() : nullptr;
    const Value* properties = record ? record->get_field("properties") : nullptr;
    const auto* model = properties ? properties->get_if<tarno_interpreter::ModelValue>() : nullptr;
    RowsModel* source = model ? search_source(*model) : nullptr;
    // One group whose rows cannot be reached gives up the whole result, so replace_panel installs
    // the new model rather than updating part of the old one.
    if (source == nullptr) return std::nullopt;
    rows.properties.push_back(source);
  }
  return rows;
}

// A missing row, a row that is no record and a missing field all read as empty, and so compare as
// equal to each other.
std::string text_field(const std::optional<Value>& row, std::string_view name) {
  const Struct* record = row ? row->get_if<Struct>() : nullptr;
  return record ? ui::field_or<std::string>(*record, name, "") : std::string();
}

// Whether both panels list the same groups with the same properties, in the same order.
bool same_shape(const PanelRows& shown, const PanelRows& made) {
  // panel_rows adds one entry per group, so equal sizes mean that g is a valid row in both groups
  // models.
  if (shown.properties.size() != made.properties.size()) return false;
  for (std::size_t g = 0; g < shown.properties.size(); ++g) {
    if (text_field(shown.groups->row_data(g), "group-name") != text_field(made.groups->row_data(g), "group-name"))
      return false;
    RowsModel& a = *shown.properties[g];
    RowsModel& b = *made.properties[g];
    if (a.row_count() != b.row_count()) return false;
    // Only names are compared. A row whose type, value or priority differs still matches, and
    // replace_panel then overwrites it.
    for (std::size_t r = 0; r < a.row_count(); ++r)
      if (text_field(a.row_data(r), "name") != text_field(b.row_data(r), "name")) return false;
  }
  return true;
}

// The panel shown takes the values of `made` row by row when it is the same element's
// and lists the same properties: its lines keep their instances, so a field being typed
// in keeps its text, an opened detail stays open and the search keeps filtering.
// Otherwise `made` is shown, filtered by the search that the panel's field still shows:
// text typed for one element is never shown as another's value.
void replace_panel(const ui::Api& api, const ui::Model& made, bool same_element) {
  // Held to the end of the function, since shown_rows and old_search point into it.
  const ui::Model shown = api.properties();
  // For another element the old rows are not even read, which forces the full replacement below
  // even if both elements list the same properties.
  std::optional<PanelRows> shown_rows = same_element ? panel_rows(shown) : std::nullopt;
  std::optional<PanelRows> made_rows = panel_rows(made);
  if (shown_rows && made_rows && same_shape(*shown_rows, *made_rows)) {
    // A row whose value changes kind makes its editor anew (a code field becomes a
    // number field when its code is a plain number): a field that had the keyboard
    // goes with it, and Ctrl+Z must still reach the design.
    std::optional<i_tarno_core::item_tree::ItemWeak> focused = keyboard_holder(api);
    for (std::size_t g = 0; g < made_rows->properties.size(); ++g) {
      RowsModel& target = *shown_rows->properties[g];
      RowsModel& source = *made_rows->properties[g];
      for (std::size_t r = 0; r < source.row_count(); ++r) {
        std::optional<Value> row = source.row_data(r);
        // The whole record is compared, not just the value, and a row that is equal is not
        // written, so its line is left alone.
        if (row && target.row_data(r) != row) target.set_row_data(r, std::move(*row));
      }
    }
    // Checked after the loop, because only then is it settled whether the focused editor survived
    // the writes.
    if (focused) give_keyboard_to_body_if_gone(std::move(*focused));
    return;
  }
  const auto* old_search = shown.as<SearchModel>();
  auto* new_search = made.as<SearchModel>();
  // The text is set before the model reaches the UI, so the new groups appear already filtered.
  if (old_search != nullptr && new_search != nullptr && !old_search->search_text().empty())
    new_search->set_search_text(old_search->search_text());
  // The old lines go with their fields when the new ones are made; a field that had the
  // keyboard goes without a focus-out, so what was typed in it is not committed to the
  // element shown now.
  std::optional<i_tarno_core::item_tree::ItemWeak> focused = keyboard_holder(api);
  api.set_properties(made);
  if (focused) give_keyboard_to_body_if_gone(std::move(*focused));
}

// The declarations of the properties the panel shows, by name, replaced on every
// selection change while the editing UI exists; what the panel's fields ask for their
// declaration's ranges. UI thread only.
std::shared_ptr<const std::unordered_map<std::string, ui::PropertyDeclaration>>& shown_declarations() {
  // Null while no panel is shown. The reference lets show_property_panel swap the pointer, while a
  // reader that copied it keeps the old map until it is done.
  thread_local std::shared_ptr<const std::unordered_map<std::string, ui::PropertyDeclaration>> declarations;
  return declarations;
}

}  // namespace

void show_property_panel(const ui::Api& api, const i_tarno_editor_preview::DocumentCache& cache,
                         const i_tarno_compiler::SourcePath& path, std::uint32_t offset,
                         const i_tarno_core::window::WindowAdapterRc& window_adapter, bool same_element,
                         std::optional<ParentLayoutKind> parent_layout) {
  std::optional<PropertyPanel> panel;
  // A path without a URL ends like an element that is not found: panel stays empty, and both the
  // declarations and the rows shown are cleared.
  if (std::optional<std::string> url = i_tarno_editor_preview::url_of_source_path(path))
    panel = map_properties_to_ui(cache, query_properties(cache, *url, offset, parent_layout), window_adapter);
  std::shared_ptr<const std::unordered_map<std::string, ui::PropertyDeclaration>> declarations;
  if (panel)
    declarations = std::make_shared<const std::unordered_map<std::string, ui::PropertyDeclaration>>(
        std::move(panel->declarations));
  // Published before the rows, so a field that asks for its ranges while replace_panel runs is
  // answered from the new element's map.
  shown_declarations() = std::move(declarations);
  // groups of a panel that exists is the model put there by SearchModel::make_value, which the
  // unchecked dereference relies on.
  replace_panel(api, panel ? *Value(panel->groups).try_into<ui::Model>() : ui::Model(), same_element);
}

namespace {

// The text field of the editing UI outside the design that has the keyboard, if one has.
std::optional<i_tarno_core::item_tree::ItemRc> focused_field(i_tarno_core::window::WindowInner& window) {
  std::optional<i_tarno_core::item_tree::ItemRc> focused = window.focus_item();
  // Focus on anything other than a text input counts as no field.
  if (!focused || !focused->downcast<i_tarno_core::items::TextInput>()) return std::nullopt;
  // A field of the design keeps its keyboard: it is the design's own.
  std::optional<tarno_interpreter::ComponentInstance> instance = *borrow()->component_instance;
  // Climbs through the ancestors, across popups, and compares item trees. Meeting the design's own
  // tree on the way means the field lies inside the design, even when a popup or a nested
  // component holds it.
  if (instance)
    for (std::optional<i_tarno_core::item_tree::ItemRc> item = focused; item;
         item = item->parent_item(i_tarno_core::item_tree::PopupBoundary::cross))
      if (i_tarno_core::item_tree::ItemTreeRc::ptr_eq(item->item_tree(), instance->item_tree())) return std::nullopt;
  return focused;
}

}  // namespace

bool property_field_has_focus(const ui::Api& api) {
  auto adapter = api.root().window_adapter();
  return adapter && focused_field((*adapter)->window().inner()).has_value();
}

bool leave_property_field(const ui::Api& api) {
  auto adapter = api.root().window_adapter();
  if (!adapter) return false;
  i_tarno_core::window::WindowInner& window = (*adapter)->window().inner();
  std::optional<i_tarno_core::item_tree::ItemRc> focused = focused_field(window);
  if (!focused) return false;
  // Focus is taken away first, since the loss of it is what the handlers run below respond to.
  window.set_focus_item(*focused, false, i_tarno_core::items::FocusReason::programmatic);
  // The field commits what it was left with when its change handlers run: now, while
  // the panel and the element information are still those of the element it was typed
  // for.
  i_tarno_core::properties::ChangeTracker::run_change_handlers();
  return true;
}

// An unknown name and a panel without declarations both answer with a default declaration, so the
// caller gets the same fields with empty strings, zero ranges and version -1.
ui::Record on_property_declaration_ranges(std::string name) {
  std::shared_ptr<const std::unordered_map<std::string, ui::PropertyDeclaration>> declarations =
      shown_declarations();
  ui::PropertyDeclaration none;
  if (!declarations) return Value::from(none).try_into<ui::Record>().value_or(ui::Record());
  auto found = declarations->find(name);
  return Value::from(found == declarations->end() ? none : found->second).try_into<ui::Record>().value_or(ui::Record());
}

// Setting the text on the groups model is enough, as its filter passes the text down to each
// group's rows. Without an editing UI or a search model the call does nothing.
void on_properties_search(std::string text) {
  // The handle is looked up per call: one held by the UI's own callback would keep the
  // UI alive.
  if (std::shared_ptr<ui::Api> current = editing_ui())
    if (auto* model = current->properties().as<SearchModel>()) model->set_search_text(std::move(text));
}

// Steps into the operand once per sign, flipping on each minus, then reads the number beneath. For
// two minus signs before 5, sign goes from 1 to -1 and back to 1, giving 5; a plus changes
// nothing.
std::optional<std::pair<double, WrittenUnit>> convert_number_literal(const SyntaxNode& expression) {
  // Signs nest as deep as the user writes them; they are counted, not recursed into.
  double sign = 1;
  SyntaxNode node = expression;
  for (;;) {
    std::optional<SyntaxNode> unary = node.child_node(SyntaxKind::UnaryOpExpression);
    if (!unary) break;
    std::optional<i_tarno_compiler::SyntaxToken> op = unary->first_token();
    // An operator that is not a sign, such as a logical not, makes this something other than a
    // number literal.
    if (!op || (op->text() != "+" && op->text() != "-")) return std::nullopt;
    if (op->text() == "-") sign = -sign;
    std::optional<SyntaxNode> inner = unary->child_node(SyntaxKind::Expression);
    if (!inner) return std::nullopt;
    node = *inner;
  }
  std::optional<i_tarno_compiler::SyntaxToken> literal = node.child_token(SyntaxKind::NumberLiteral);
  if (!literal) return std::nullopt;
  auto parsed = i_tarno_compiler::parse_number_literal(std::string(literal->text()));
  if (!parsed) return std::nullopt;
  return std::pair{parsed->first * sign, parsed->second};
}

void extract_value_with_unit(const SyntaxNode& expression, std::span<const WrittenUnit> units,
                             ui::PropertyValue& value) {
  std::optional<std::pair<double, WrittenUnit>> number = convert_number_literal(expression);
  if (!number) return;
  std::int32_t index = 0;
  // Without units the literal must be unitless. Otherwise its unit must be in the list, and its
  // position there becomes value_int, the index into choices: the third unit gives 2. A bare
  // number is left alone unless the list contains None.
  if (units.empty()) {
    if (number->second != WrittenUnit::None) return;
  } else {
    auto found = std::find(units.begin(), units.end(), number->second);
    if (found == units.end()) return;
    index = static_cast<std::int32_t>(found - units.begin());
  }
  // Narrowed before it is printed, so the text and value_float show the same number.
  const auto single = static_cast<float>(number->first);
  value.display_text = float_text(single) + std::string(i_tarno_compiler::unit_text(number->second));
  value.kind = value.data_kind = PropertyValueKind::Float;
  value.value_float = single;
  value.choices = unit_model(units);
  value.value_int = index;
}

bool is_complex_node(const SyntaxNode& node, const Type& type) {
  std::vector<SyntaxNode> pending{node};
  while (!pending.empty()) {
    const SyntaxNode current = std::move(pending.back());
    pending.pop_back();
    // A kind not named here counts as complex, so new syntax is shown as code until it is added to
    // the list.
    switch (current.kind()) {
      case SyntaxKind::QualifiedName:
      case SyntaxKind::Expression:
      case SyntaxKind::AtGradient:
      case SyntaxKind::AtTr:
      case SyntaxKind::TrContext:
      case SyntaxKind::TrPlural: break;
      case SyntaxKind::UnaryOpExpression:
        // The same operator is judged by the property's type: -5 on a number passes through
        // expression, operator and expression and is simple, while a negated name on a bool is
        // complex.
        if (type.is(TypeKind::Bool)) return true;
        break;
      default: return true;
    }
    // The order of the walk does not matter, since one complex node anywhere decides the result.
    for (const SyntaxNode& child : current.children()) pending.push_back(child);
  }
  return false;
}

}  // namespace tarno_lsp::preview

namespace tarno_interpreter {

using tarno_lsp::preview::ui::DefinitionRange;
using tarno_lsp::preview::ui::PropertyDeclaration;

namespace {

Value range_value(const DefinitionRange& range) {
  return Value(Struct{{"start", Value::number(range.start)}, {"end", Value::number(range.end)}});
}

// A field that is missing or no record gives 0 to 0; a record lacking one bound loses only that
// bound.
DefinitionRange range_from(const Struct& record, std::string_view name) {
  const Value* value = record.get_field(name);
  const Struct* range = value != nullptr ? value->get_if<Struct>() : nullptr;
  if (range == nullptr) return {};
  return {tarno_lsp::preview::ui::field_or<std::int32_t>(*range, "start", 0),
          tarno_lsp::preview::ui::field_or<std::int32_t>(*range, "end", 0)};
}

}  // namespace

// The binding's parts go into a nested "defined-at" record, while the declaration's stay at the
// top, with uri stored as "source-path". from_value reads the same keys, so both must change
// together.
Value ValueConversion<PropertyDeclaration>::to_value(const PropertyDeclaration& declaration) {
  return Value(Struct{{"defined-at", Value(Struct{{"property-definition-range",
                                                   range_value(declaration.property_definition_range)},
                                                  {"selection-range", range_value(declaration.selection_range)},
                                                  {"expression-range", range_value(declaration.expression_range)},
                                                  {"expression-value", Value::string(declaration.expression_value)}})},
                      {"source-path", Value::string(declaration.uri)},
                      {"source-version", Value::number(declaration.uri_version)},
                      {"range", range_value(declaration.range)}});
}

// Only a value that is no record fails. Missing fields fall back to the defaults of a new
// declaration, so a partial record is accepted.
std::optional<PropertyDeclaration> ValueConversion<PropertyDeclaration>::from_value(Value&& value) {
  const Struct* record = value.get_if<Struct>();
  if (record == nullptr) return std::nullopt;
  PropertyDeclaration declaration;
  if (const Value* defined = record->get_field("defined-at"))
    if (const Struct* site = defined->get_if<Struct>()) {
      declaration.property_definition_range = range_from(*site, "property-definition-range");
      declaration.selection_range = range_from(*site, "selection-range");
      declaration.expression_range = range_from(*site, "expression-range");
      declaration.expression_value = tarno_lsp::preview::ui::field_or<std::string>(*site, "expression-value", "");
    }
  declaration.uri = tarno_lsp::preview::ui::field_or<std::string>(*record, "source-path", "");
  declaration.uri_version = tarno_lsp::preview::ui::field_or<std::int32_t>(*record, "source-version", -1);
  declaration.range = range_from(*record, "range");
  return declaration;
}

}  // namespace tarno_interpreter
