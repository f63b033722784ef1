// The records and enumerations of the editing UI that the preview engine
// handles as C++ values, with the conversions to and from the interpreter's
// values. Records the engine only passes through (property values, tables,
// gradient stops, stack frames) stay interpreter structures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/items/enums.h"
#include "core/lengths.h"
#include "interpreter/value.h"

namespace tarno_lsp::preview::ui {

// A field of one of the editing UI's records, or `fallback` when the record has none of
// that type.
template <class T>
T field_or(const tarno_interpreter::Struct& record, std::string_view name, T fallback) {
  const tarno_interpreter::Value* value = record.get_field(name);
  if (value == nullptr) return fallback;
  return tarno_interpreter::ValueConversion<T>::from_value(tarno_interpreter::Value(*value)).value_or(fallback);
}

enum class DiagnosticSummary { nothing, warnings, errors };
enum class PreviewMode { local, remote };
enum class LogMessageLevel { Debug, Warning, Error, Info, Note };
enum class RemoteConnectionState { disconnected, connecting, reconnecting, pairing_required, unpaired_warning, connected, failed };
enum class DrawAreaMode { no_preview, interacting, designing, error };
enum class DropLocation { onto, before, after };
enum class BrushKind { solid, linear, radial, conic };
enum class SelectionStackFilter {
  nothing,
  layouts,
  interactive,
  others,
  layouts_and_interactive,
  layouts_and_others,
  interactive_and_others,
  all
};
enum class PropertyValueKind { Boolean, Brush, Code, Color, Enum, Float, Integer, String };

struct ElementInformation {
  std::string component_name;
  std::string id;
  std::int32_t offset = 0;
  std::string source_uri;
  std::int32_t source_version = 0;
  std::string type_name;
  friend bool operator==(const ElementInformation&, const ElementInformation&) = default;
};

struct LogMessage {
  std::string file;
  std::string message;
  std::int32_t line = 0;
  std::int32_t column = 0;
  LogMessageLevel level = LogMessageLevel::Debug;
  friend bool operator==(const LogMessage&, const LogMessage&) = default;
};

// The drop indicator from (x1, y1) to (x2, y2); -1 everywhere when there is none.
struct DropMark {
  float x1 = -1;
  float x2 = -1;
  float y1 = -1;
  float y2 = -1;
  friend bool operator==(const DropMark&, const DropMark&) = default;
};

// The selected element as its frames on the canvas need it: which of its
// instances was picked (-1 when unknown) and what the frames may do with it.
struct Selection {
  std::int32_t instance_index = -1;
  bool is_layout = false;
  bool is_interactive = false;
  bool is_moveable = true;
  bool is_resizable = true;
  friend bool operator==(const Selection&, const Selection&) = default;
};

}  // namespace tarno_lsp::preview::ui

namespace i_tarno_core::items {
// The UI language names these enumerations without the C++ namespace.
#define TARNO_PREVIEW_UI_ENUM(Name, ...)                                                 \
  template <>                                                                            \
  struct EnumTraits<tarno_lsp::preview::ui::Name> {                                       \
    static constexpr std::string_view name = #Name;                                      \
    static constexpr auto variants = std::to_array<std::string_view>({__VA_ARGS__});     \
  }
TARNO_PREVIEW_UI_ENUM(DiagnosticSummary, "nothing", "warnings", "errors");
TARNO_PREVIEW_UI_ENUM(PreviewMode, "local", "remote");
TARNO_PREVIEW_UI_ENUM(LogMessageLevel, "Debug", "Warning", "Error", "Info", "Note");
TARNO_PREVIEW_UI_ENUM(RemoteConnectionState, "disconnected", "connecting", "reconnecting", "pairing-required", "unpaired-warning", "connected", "failed");
TARNO_PREVIEW_UI_ENUM(DrawAreaMode, "no-preview", "interacting", "designing", "error");
TARNO_PREVIEW_UI_ENUM(DropLocation, "onto", "before", "after");
TARNO_PREVIEW_UI_ENUM(BrushKind, "solid", "linear", "radial", "conic");
TARNO_PREVIEW_UI_ENUM(SelectionStackFilter, "nothing", "layouts", "interactive", "others", "layouts-and-interactive", "layouts-and-others", "interactive-and-others", "all");
TARNO_PREVIEW_UI_ENUM(PropertyValueKind, "Boolean", "Brush", "Code", "Color", "Enum", "Float", "Integer", "String");
#undef TARNO_PREVIEW_UI_ENUM
}  // namespace i_tarno_core::items

namespace tarno_interpreter {

template <>
struct ValueConversion<tarno_lsp::preview::ui::ElementInformation> {
  static Value to_value(const tarno_lsp::preview::ui::ElementInformation& element);
  static std::optional<tarno_lsp::preview::ui::ElementInformation> from_value(Value&& value);
};
template <>
struct ValueConversion<tarno_lsp::preview::ui::LogMessage> {
  static Value to_value(const tarno_lsp::preview::ui::LogMessage& message);
  static std::optional<tarno_lsp::preview::ui::LogMessage> from_value(Value&& value);
};
template <>
struct ValueConversion<tarno_lsp::preview::ui::DropMark> {
  static Value to_value(const tarno_lsp::preview::ui::DropMark& mark);
  static std::optional<tarno_lsp::preview::ui::DropMark> from_value(Value&& value);
};
template <>
struct ValueConversion<tarno_lsp::preview::ui::Selection> {
  static Value to_value(const tarno_lsp::preview::ui::Selection& selection);
  static std::optional<tarno_lsp::preview::ui::Selection> from_value(Value&& value);
};
template <>
struct ValueConversion<std::string> {
  static Value to_value(const std::string& text) { return Value::string(text); }
  static std::optional<std::string> from_value(Value&& value) {
    const i_tarno_core::string::SharedString* text = value.get_if<i_tarno_core::string::SharedString>();
    if (text == nullptr) return std::nullopt;
    return std::string(text->as_str());
  }
};

}  // namespace tarno_interpreter
