/*
 * Turns resource expressions into runtime values: images, mouse cursors, path data, and writes to
 * a repeater's model. Images come from the bundled resources if they are there, otherwise from a
 * file, a builtin or a data URI, and the overload that takes a GlobalStorage also remembers what
 * it loaded. Path data is built from the unevaluated expression where its shape allows, and from
 * the evaluated value otherwise. Input that does not fit mostly falls back to an empty image, a
 * zero, a skipped element or an empty path instead of stopping the evaluation.
 */
#include "interpreter/eval_resources.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "compiler/loader/fileaccess.h"
#include "compiler/support/data_uri.h"
#include "compiler/types/typeregister.h"
#include "core/debug_log.h"
#include "core/graphics/image_fit.h"
#include "core/graphics/image_loading.h"
#include "core/graphics/path_data.h"
#include "interpreter/live_instances.h"

namespace tarno_interpreter::eval {

namespace {

namespace graphics = i_tarno_core::graphics;
using X = i_tarno_compiler::llr::Expression;
using Reference = i_tarno_compiler::ImageReference;

// Used for the log. A data URI is shown by its length, as in "DataUri(2048 bytes)", so that a
// large embedded image does not end up in the message.
std::string debug_form(const Reference& reference) {
  return std::visit(
      [](const auto& r) -> std::string {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, Reference::Source>) {
          return "AbsolutePath(" + r.path.debug() + ")";
        } else if constexpr (std::is_same_v<T, Reference::DataUri>) {
          return "DataUri(" + std::to_string(r.data.size()) + " bytes)";
        } else {
          return "None";
        }
      },
      reference.value);
}

// The extension after the name's last '.'.
std::string extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  // A name without a dot gives an empty string; "icons/logo.svg" gives "svg".
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

// Keeps two outcomes apart: nullopt means that an image was named but could not be loaded, while a
// reference that names none gives an empty image and counts as success. The callers log the first
// case only.
std::optional<graphics::Image> load(const Reference& reference) {
  if (const auto* source = std::get_if<Reference::Source>(&reference.value)) {
    if (const auto* file = source->path.as_file()) {
      auto image = graphics::Image::load_from_path(file->string());
      if (image) return std::move(*image);
      return std::nullopt;
    }
    if (const std::string* builtin = source->path.as_builtin()) {
      const std::optional<std::string_view> contents = i_tarno_compiler::builtin_contents(*builtin);
      if (!contents) return std::nullopt;
      const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(contents->data()),
                                                contents->size());
      graphics::Image image = graphics::load_image_from_embedded_data(bytes, extension_of(*builtin));
      // The embedded loader reports failure through an empty image, which is translated to nullopt
      // here so that callers have a single sign of failure to test.
      if (image.is_empty()) return std::nullopt;
      return image;
    }
    return std::nullopt;
  }
  if (const auto* uri = std::get_if<Reference::DataUri>(&reference.value)) {
    auto decoded = i_tarno_compiler::decode_data_uri(uri->data);
    if (!decoded) return std::nullopt;
    const auto& [bytes, format] = *decoded;
    auto data = graphics::ImageSourceData::shared(SharedVector<std::uint8_t>::from(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    std::optional<graphics::ImageInner> inner = graphics::load_from_data_with_cache_key({}, data, format);
    if (!inner) return std::nullopt;
    return graphics::Image(std::move(*inner));
  }
  return graphics::Image();
}

// The name goes through canonical_field_name here just as it did when path_element filled the map;
// with only one side converted, lookups could miss. A field that is absent or not a number reads
// as 0.
float f32_field(const std::map<std::string, Value>& fields, std::string_view name) {
  auto found = fields.find(canonical_field_name(name));
  return found != fields.end() ? static_cast<float>(found->second.number_or(0)) : 0.0f;
}
bool bool_field(const std::map<std::string, Value>& fields, std::string_view name) {
  auto found = fields.find(canonical_field_name(name));
  // Only a real bool counts: an absent field or a number reads as false, with no conversion.
  const bool* flag = found != fields.end() ? found->second.get_if<bool>() : nullptr;
  return flag != nullptr && *flag;
}

// Returns nullopt for a struct that is not one of the builtin path elements, and the caller then
// skips it.
std::optional<graphics::PathElement> path_element(const X::Struct& literal, EvalContext& context) {
  const auto* builtin = literal.ty ? std::get_if<i_tarno_compiler::BuiltinStruct>(&literal.ty->name.value) : nullptr;
  if (builtin == nullptr) return std::nullopt;
  using B = i_tarno_compiler::BuiltinStruct;
  // This test relies on the path elements standing together in the enumeration, from PathMoveTo to
  // PathClose. The default case of the switch below relies on it in turn: a new element placed
  // inside the range without its own case would come out as PathClose.
  if (*builtin < B::PathMoveTo || *builtin > B::PathClose) return std::nullopt;
  std::map<std::string, Value> fields;
  // All fields are evaluated before the element is chosen, including those it does not use. Names
  // that become equal in canonical form keep the first value, since emplace does not overwrite.
  for (const auto& [name, value] : literal.values) fields.emplace(canonical_field_name(name), eval_expression(value, context));
  auto f = [&](std::string_view name) { return f32_field(fields, name); };
  switch (*builtin) {
    case B::PathMoveTo: return graphics::PathMoveTo{f("x"), f("y")};
    case B::PathLineTo: return graphics::PathLineTo{f("x"), f("y")};
    case B::PathArcTo:
      return graphics::PathArcTo{f("x"), f("y"), f("radius-x"), f("radius-y"), f("x-rotation"),
                                 bool_field(fields, "large-arc"), bool_field(fields, "sweep")};
    case B::PathCubicTo:
      return graphics::PathCubicTo{f("control-1-x"), f("control-1-y"), f("control-2-x"), f("control-2-y"), f("x"),
                                   f("y")};
    case B::PathQuadraticTo: return graphics::PathQuadraticTo{f("control-x"), f("control-y"), f("x"), f("y")};
    default: return graphics::PathClose{};
  }
}

template <class Each>
void each_row(const Value& value, Each&& each) {
  const ModelValue* model = value.get_if<ModelValue>();
  if (model == nullptr) return;
  // The row count is asked again on each round, so a model that shrinks meanwhile ends the loop
  // early. A row without data is skipped, and a value that is no model has no rows at all.
  for (std::size_t row = 0; row < model->row_count(); ++row) {
    if (std::optional<Value> data = model->row_data(row)) each(*data);
  }
}

}  // namespace

// Bundled images are looked up first, and only for a path. Nothing is remembered here, so a
// failing reference is tried and logged anew on each call.
Value load_image_reference(const Reference& reference, const Resources* resources) {
  if (const auto* source = std::get_if<Reference::Source>(&reference.value); source && resources) {
    auto found = resources->images.find(source->path);
    if (found != resources->images.end()) return Value(found->second);
  }
  std::optional<graphics::Image> image = load(reference);
  if (!image) {
    i_tarno_core::debug_log::log_message("Could not load image " + debug_form(reference));
    return Value(graphics::Image());
  }
  return Value(std::move(*image));
}

Value load_image_reference(const Reference& reference, GlobalStorage* storage) {
  if (storage == nullptr) return load_image_reference(reference);
  const auto* uri = std::get_if<Reference::DataUri>(&reference.value);
  const auto* source = std::get_if<Reference::Source>(&reference.value);
  // A reference that names no image has no text to serve as a key, so it bypasses the cache.
  if (uri == nullptr && source == nullptr) return load_image_reference(reference);
  if (source != nullptr && storage->resources) {
    auto found = storage->resources->images.find(source->path);
    if (found != storage->resources->images.end()) return Value(found->second);
  }
  // Each image once per build, by text, not by reference (a function's body is evaluated
  // from a copy), and a failure too: reading it again would fail again, and a file of the
  // kernel's or a broken decoder's input costs as much each time.
  auto& loaded = uri != nullptr ? storage->data_uri_images : storage->file_images;
  const std::string key = uri != nullptr ? uri->data : source->path.display();
  auto found = loaded.find(key);
  if (found != loaded.end()) return Value(found->second);
  std::optional<graphics::Image> image = load(reference);
  if (!image) {
    i_tarno_core::debug_log::log_message("Could not load image " + debug_form(reference));
    // The empty image stands in for the failure and is stored like a loaded one, so later calls
    // find it above and neither load nor log again.
    image.emplace();
  }
  // The map takes its copy before the next line moves the image out; in the other order it would
  // keep a moved-from image.
  loaded.emplace(key, *image);
  return Value(std::move(*image));
}

// A builtin cursor is turned from its variant name into a position in the enumeration's value
// list, and a custom one is put together from an image and a hotspot.
Value eval_mouse_cursor(const X::MouseCursor& cursor, EvalContext& context) {
  using Inner = i_tarno_compiler::llr::MouseCursorInner;
  if (const auto* builtin = std::get_if<Inner::BuiltIn>(&cursor.value.value)) {
    const Value name = eval_expression(*builtin->value, context);
    const auto& names =
        i_tarno_compiler::builtin_types().enumeration(i_tarno_compiler::BuiltinEnum::BuiltInMouseCursor)->values;
    // Index 0 remains when the value is not of this enumeration or its variant is not listed, so
    // an unknown name selects the first cursor.
    std::uint32_t index = 0;
    if (const auto* value = name.get_if<EnumerationValue>(); value != nullptr && value->enumeration == "BuiltInMouseCursor") {
      for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == value->variant) index = static_cast<std::uint32_t>(i);
    }
    return Value(i_tarno_core::items::MouseCursorInner::of_name(index));
  }
  const auto& custom = std::get<Inner::CustomMouseCursor>(cursor.value.value);
  i_tarno_core::items::MouseCursorInner result;
  Value image = eval_expression(*custom.image, context);
  // If the expression gives something other than an image, custom keeps its initial state; the
  // hotspot is still evaluated, with 0 for a value that is not a number.
  if (const auto* loaded = image.get_if<graphics::Image>()) result.custom = *loaded;
  result.hotspot_x = detail::saturating_from_number<std::int32_t>(eval_expression(*custom.hotspot_x, context).number_or(0));
  result.hotspot_y = detail::saturating_from_number<std::int32_t>(eval_expression(*custom.hotspot_y, context).number_or(0));
  return Value(std::move(result));
}

// Looks at the form of the expression before evaluating it. An array literal is converted element
// by element, a struct literal with both events and points becomes an event path, and anything
// else is evaluated and read as a command string.
Value cast_to_path_data(const i_tarno_compiler::llr::Expression& from, EvalContext& context) {
  if (const auto* array = from.get_if<X::Array>()) {
    std::vector<graphics::PathElement> elements;
    for (const i_tarno_compiler::llr::Expression& element : array->values) {
      const auto* literal = element.get_if<X::Struct>();
      // Only struct literals are converted; an element of another form is left out without being
      // evaluated.
      if (literal == nullptr) continue;
      if (auto converted = path_element(*literal, context)) elements.push_back(*converted);
    }
    return Value(graphics::PathData::from_elements(
        SharedVector<graphics::PathElement>::from(std::span<const graphics::PathElement>(elements))));
  }
  if (const auto* literal = from.get_if<X::Struct>()) {
    auto events_field = literal->values.find("events");
    auto points_field = literal->values.find("points");
    if (events_field != literal->values.end() && points_field != literal->values.end()) {
      const Value events_value = eval_expression(events_field->second, context);
      const Value points_value = eval_expression(points_field->second, context);
      // The position in this list is cast straight to PathEvent, so the order must match that
      // enumeration: "cubic" is at index 3 and becomes the event with value 3.
      static constexpr std::string_view names[] = {"begin", "line", "quadratic", "cubic", "end-open", "end-closed"};
      std::vector<graphics::PathEvent> events;
      each_row(events_value, [&](const Value& row) {
        const auto* event = row.get_if<EnumerationValue>();
        if (event == nullptr || event->enumeration != "PathEvent") return;
        for (std::size_t i = 0; i < std::size(names); ++i)
          if (names[i] == event->variant) events.push_back(static_cast<graphics::PathEvent>(i));
      });
      std::vector<i_tarno_common::PathPoint> points;
      each_row(points_value, [&](const Value& row) {
        const Struct* point = row.get_if<Struct>();
        if (point == nullptr) return;
        const Value* x = point->get_field("x");
        const Value* y = point->get_field("y");
        // A point needs both coordinates as numbers; otherwise the whole row is left out.
        if (x == nullptr || y == nullptr || x->get_if<double>() == nullptr || y->get_if<double>() == nullptr) return;
        points.push_back({static_cast<float>(*x->get_if<double>()), static_cast<float>(*y->get_if<double>())});
      });
      return Value(graphics::PathData::from_events(
          SharedVector<graphics::PathEvent>::from(std::span<const graphics::PathEvent>(events)),
          SharedVector<i_tarno_common::PathPoint>::from(std::span<const i_tarno_common::PathPoint>(points))));
    }
  }
  // Also reached by a struct literal that lacks events or points. A value that is not a string
  // gives an empty path.
  const Value value = eval_expression(from, context);
  if (const auto* commands = value.get_if<i_tarno_core::string::SharedString>())
    return Value(graphics::PathData::from_commands(*commands));
  return Value(graphics::PathData());
}

// Climbs assignment.level parents to the repeated instance, takes the row from that instance, and
// hands the write to the instance above it, which owns the repeater. The result is void in every
// case.
Value eval_model_data_assignment(const X::ModelDataAssignment& assignment, EvalContext& context) {
  // The value is evaluated before the checks, so its side effects happen even when the write is
  // then dropped for want of an instance or owner.
  Value value = eval_expression(*assignment.value, context);
  if (!context.current_instance) return Value();
  std::shared_ptr<SubComponentInstance> repeated = try_walk_to(context.current_instance, assignment.level, {});
  if (!repeated) return Value();
  std::shared_ptr<SubComponentInstance> owner = repeated->parent.lock();
  if (!owner) return Value();
  std::size_t row = 0;
  if (repeated->compilation_unit) {
    const auto& properties = repeated->compilation_unit->sub_components.at(repeated->sub_component).properties;
    for (std::size_t i = 0; i < properties.size(); ++i) {
      // The row is found by property name, since its index depends on the sub-component. Without
      // such a property, or with a value that is not a number, row 0 is written.
      if (properties[i].name == "model_index") {
        row = detail::saturating_from_number<std::size_t>(repeated->property(i).get().number_or(0));
        break;
      }
    }
  }
  // repeater_in_parent tells the owner which of its repeaters the row belongs to.
  live_instances().model_set_row_data(*owner, repeated->repeater_in_parent, row, std::move(value));
  return Value();
}

}  // namespace tarno_interpreter::eval
