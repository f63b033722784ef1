/*
 * Connects C++ code to the global "Api" of the editing UI: typed property access, callbacks in
 * both directions, and conversions between C++ records and interpreter values. The property
 * accessors are generated from one list by a macro and, like the callbacks, reach the UI through
 * the root component instance. A property or callback that the UI lacks ends in api_mismatch as an
 * internal error. Reading records is lenient by contrast: a value that is no structure gives
 * nullopt, but a missing or unfitting field just takes a default.
 */
#include "lsp/preview/ui/api.h"

#include <string>

#include "common/internal_error.h"
#include "core/model/model.h"

namespace tarno_lsp::preview::ui {

namespace {

constexpr std::string_view kGlobal = "Api";

using tarno_interpreter::Struct;
using tarno_interpreter::Value;

// Gives nullopt both when the member is missing and when its value does not convert to T. The
// callers follow it with value_or, so the two cases look the same to them.
template <class T>
std::optional<T> field(const Struct& record, std::string_view name) {
  const Value* value = record.get_field(name);
  if (value == nullptr) return std::nullopt;
  // from_value takes an rvalue, so it is handed a copy and the record keeps its member.
  return tarno_interpreter::ValueConversion<T>::from_value(Value(*value));
}

}  // namespace

namespace detail {

// Callers go on to dereference their result right after this call, so they depend on
// internal_error not returning.
void api_mismatch(std::string_view what, std::string_view name) {
  i_tarno_common::internal_error("the editing UI's Api has " + std::string(what) + " \"" + std::string(name) + "\"");
}

Value invoke_api(const tarno_interpreter::ComponentInstance& root, std::string_view name,
                 std::span<const Value> arguments) {
  // Whatever the reason for a failure, it is reported as "no callback" with the name.
  auto result = root.invoke_global(kGlobal, name, arguments);
  if (!result) api_mismatch("no callback", name);
  return std::move(*result);
}

}  // namespace detail

// Here name is the C++ identifier, text the property's name in the UI, and Type the C++ type of
// both accessors. The getter reports each failed read as "no property", while the setter passes on
// the interpreter's own error. The setter can be const because it changes the UI behind root_ and
// not the Api object.
#define TARNO_DEFINE_PROPERTY(name, text, Type)                                            \
  Type Api::name() const {                                                                 \
    auto value = root_.get_global_property(kGlobal, text);                                 \
    if (!value) detail::api_mismatch("no property", text);                                 \
    return detail::from_value<Type>(std::move(*value), text);                              \
  }                                                                                        \
  void Api::set_##name(const Type& value) const {                                          \
    auto done = root_.set_global_property(kGlobal, text,                                   \
                                          tarno_interpreter::ValueConversion<Type>::to_value(value)); \
    if (!done) detail::api_mismatch(tarno_interpreter::display(done.error()), text);       \
  }
TARNO_PREVIEW_API_PROPERTIES(TARNO_DEFINE_PROPERTY)
#undef TARNO_DEFINE_PROPERTY

void Api::install(std::string_view name, std::function<Value(std::span<const Value>)> handler) const {
  // The name has to match a callback declared in the UI's global; a mismatch shows here, at
  // installation, and not at the first call.
  if (!root_.set_global_callback(kGlobal, name, std::move(handler))) detail::api_mismatch("no callback", name);
}

// Appends to the model already shown where that works, and otherwise builds a new model from the
// old rows and the remaining messages.
void Api::push_log_messages(std::span<const LogMessage> messages) const {
  if (messages.empty()) return;
  Model model = log_messages();
  // Counts the messages already taken. The fallback goes on from the same number, so a model that
  // refuses a row halfway gets no message twice.
  std::size_t next = 0;
  if (!model.is_empty())
    while (next < messages.size() &&
           model.push_row(tarno_interpreter::ValueConversion<LogMessage>::to_value(messages[next])))
      ++next;
  if (next == messages.size()) return;
  // An empty or fixed model is replaced by one the engine can append to.
  std::vector<Value> rows;
  // Room for the rows present and the messages still to come: 4 rows and 3 messages, none taken
  // yet, reserve 7. next never exceeds the number of messages, so the subtraction cannot wrap.
  rows.reserve(model.row_count() + messages.size() - next);
  // A row for which the model returns no data is left out, so the new model can be shorter than
  // the old one.
  for (std::size_t i = 0; i < model.row_count(); ++i)
    if (auto data = model.row_data(i)) rows.push_back(std::move(*data));
  for (; next < messages.size(); ++next) rows.push_back(tarno_interpreter::ValueConversion<LogMessage>::to_value(messages[next]));
  set_log_messages(i_tarno_core::model::VecModel<Value>::make(std::move(rows)));
}

}  // namespace tarno_lsp::preview::ui

namespace tarno_interpreter {

using tarno_lsp::preview::ui::DropMark;
using tarno_lsp::preview::ui::ElementInformation;
using tarno_lsp::preview::ui::LogMessage;
using tarno_lsp::preview::ui::LogMessageLevel;
using tarno_lsp::preview::ui::Selection;

// The keys are the field names on the UI side, with hyphens where C++ has underscores. from_value
// below must use the same spelling: a key that differs raises no error there and silently reads as
// the default.
Value ValueConversion<ElementInformation>::to_value(const ElementInformation& element) {
  return Value(Struct{{"component-name", Value::string(element.component_name)},
                      {"id", Value::string(element.id)},
                      {"offset", Value::number(element.offset)},
                      {"source-uri", Value::string(element.source_uri)},
                      {"source-version", Value::number(element.source_version)},
                      {"type-name", Value::string(element.type_name)}});
}

std::optional<ElementInformation> ValueConversion<ElementInformation>::from_value(Value&& value) {
  // The pointer refers into value, so it is valid only as long as the parameter, which outlives
  // each use here.
  const Struct* record = value.get_if<Struct>();
  if (record == nullptr) return std::nullopt;
  ElementInformation element;
  element.component_name = tarno_lsp::preview::ui::field<std::string>(*record, "component-name").value_or("");
  element.id = tarno_lsp::preview::ui::field<std::string>(*record, "id").value_or("");
  element.offset = tarno_lsp::preview::ui::field<std::int32_t>(*record, "offset").value_or(0);
  element.source_uri = tarno_lsp::preview::ui::field<std::string>(*record, "source-uri").value_or("");
  element.source_version = tarno_lsp::preview::ui::field<std::int32_t>(*record, "source-version").value_or(0);
  element.type_name = tarno_lsp::preview::ui::field<std::string>(*record, "type-name").value_or("");
  return element;
}

// The level is an enumeration and goes through its own conversion, unlike the plain strings and
// numbers beside it.
Value ValueConversion<LogMessage>::to_value(const LogMessage& message) {
  return Value(Struct{{"file", Value::string(message.file)},
                      {"message", Value::string(message.message)},
                      {"line", Value::number(message.line)},
                      {"column", Value::number(message.column)},
                      {"level", ValueConversion<LogMessageLevel>::to_value(message.level)}});
}

std::optional<LogMessage> ValueConversion<LogMessage>::from_value(Value&& value) {
  const Struct* record = value.get_if<Struct>();
  if (record == nullptr) return std::nullopt;
  LogMessage message;
  message.file = tarno_lsp::preview::ui::field<std::string>(*record, "file").value_or("");
  message.message = tarno_lsp::preview::ui::field<std::string>(*record, "message").value_or("");
  message.line = tarno_lsp::preview::ui::field<std::int32_t>(*record, "line").value_or(0);
  message.column = tarno_lsp::preview::ui::field<std::int32_t>(*record, "column").value_or(0);
  // A level that is missing or not recognised becomes Debug, so the message itself is still kept.
  message.level = tarno_lsp::preview::ui::field<LogMessageLevel>(*record, "level").value_or(LogMessageLevel::Debug);
  return message;
}

Value ValueConversion<DropMark>::to_value(const DropMark& mark) {
  return Value(Struct{{"x1", Value::number(mark.x1)},
                      {"x2", Value::number(mark.x2)},
                      {"y1", Value::number(mark.y1)},
                      {"y2", Value::number(mark.y2)}});
}

std::optional<DropMark> ValueConversion<DropMark>::from_value(Value&& value) {
  const Struct* record = value.get_if<Struct>();
  if (record == nullptr) return std::nullopt;
  DropMark mark;
  // The default is -1 and not 0, so an empty structure gives -1 for all four coordinates and
  // differs from a mark at the origin.
  mark.x1 = tarno_lsp::preview::ui::field<float>(*record, "x1").value_or(-1);
  mark.x2 = tarno_lsp::preview::ui::field<float>(*record, "x2").value_or(-1);
  mark.y1 = tarno_lsp::preview::ui::field<float>(*record, "y1").value_or(-1);
  mark.y2 = tarno_lsp::preview::ui::field<float>(*record, "y2").value_or(-1);
  return mark;
}

Value ValueConversion<Selection>::to_value(const Selection& selection) {
  return Value(Struct{{"instance-index", Value::number(selection.instance_index)},
                      {"is-layout", Value::boolean(selection.is_layout)},
                      {"is-interactive", Value::boolean(selection.is_interactive)},
                      {"is-moveable", Value::boolean(selection.is_moveable)},
                      {"is-resizable", Value::boolean(selection.is_resizable)}});
}

std::optional<Selection> ValueConversion<Selection>::from_value(Value&& value) {
  const Struct* record = value.get_if<Struct>();
  if (record == nullptr) return std::nullopt;
  Selection selection;
  // An index of -1 stands in when none is given, which keeps it apart from the valid-looking index
  // 0.
  selection.instance_index = tarno_lsp::preview::ui::field<std::int32_t>(*record, "instance-index").value_or(-1);
  selection.is_layout = tarno_lsp::preview::ui::field<bool>(*record, "is-layout").value_or(false);
  selection.is_interactive = tarno_lsp::preview::ui::field<bool>(*record, "is-interactive").value_or(false);
  // These two default to true, unlike the flags above: an empty structure reads as index -1, no
  // layout, not interactive, but moveable and resizable.
  selection.is_moveable = tarno_lsp::preview::ui::field<bool>(*record, "is-moveable").value_or(true);
  selection.is_resizable = tarno_lsp::preview::ui::field<bool>(*record, "is-resizable").value_or(true);
  return selection;
}

}  // namespace tarno_interpreter
