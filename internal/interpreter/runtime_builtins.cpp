/*
 * Evaluates builtins on plain values. The switch picks a builtin by its kind, pulls its parameters
 * front to back from an argument queue that turns missing or mistyped ones into defaults, and
 * wraps the result in a value. Several text builtins charge evaluation steps for the bytes they go
 * through, and case mapping, replacing and translating hold their result to the made-text budget,
 * logging a refusal and giving an empty text instead. An empty optional says the kind is not
 * handled here, which is not the same as the void value given when a needed context is missing.
 * Translation and the date models stand apart from the switch.
 */
#include "interpreter/runtime_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/text_budget.h"
#include "common/utf8.h"
#include "core/builtins/date_time.h"
#include "core/builtins/string_functions.h"
#include "core/builtins/translations.h"
#include "core/builtins/window_actions.h"
#include "core/context/operating_system.h"
#include "core/debug_log.h"
#include "core/graphics/brush.h"
#include "core/model/model.h"
#include "core/string/number_text.h"
#include "core/styled_text/styled_text.h"
#include "core/window/program_name.h"
#include "interpreter/eval.h"
#include "interpreter/operators.h"

namespace tarno_interpreter::eval {

namespace {

using i_tarno_compiler::BuiltinFunctionKind;
using i_tarno_core::graphics::Brush;
using i_tarno_core::graphics::Color;
namespace core_builtins = i_tarno_core::builtin_functions;
namespace date_time = i_tarno_core::date_time;

// Angles are degrees in the arguments and results but radians in the standard functions. Both
// factors are floats, so the products stay in single precision like the arguments: 180 *
// 0.017453292 is about 3.1415926.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;

// The arguments, taken one by one from the front.
class Arguments {
 public:
  // Takes the values over, because reading moves them out one after another.
  explicit Arguments(std::vector<Value> values) : values_(std::move(values)) {}

  // Counts the arguments passed, not those left: reading advances an index and does not shrink the
  // vector. The Rgb case relies on this when it asks whether a fourth argument was written.
  std::size_t size() const { return values_.size(); }
  // Each argument can be read once, as it is moved out and the index goes on. Past the end the
  // index stays put and a void value comes back, which the typed readers below turn into their
  // defaults.
  Value next() { return next_ < values_.size() ? std::move(values_[next_++]) : Value(); }
  double f64() { return next().number_or(0); }
  float f32() { return static_cast<float>(f64()); }
  // Goes through the double and saturates, so a number beyond the 32-bit range ends at its nearest
  // limit instead of overflowing the conversion.
  std::int32_t i32() { return detail::saturating_from_number<std::int32_t>(f64()); }
  // No conversion takes place: a number passed where a text is expected reads as the empty text.
  // The text is returned as a copy, since the local value it points into ends with this call.
  i_tarno_core::string::SharedString string() {
    Value value = next();
    const i_tarno_core::string::SharedString* text = value.get_if<i_tarno_core::string::SharedString>();
    return text != nullptr ? *text : i_tarno_core::string::SharedString();
  }
  // Colours travel as brushes, so the colour is unwrapped from one. A brush that is not a solid
  // colour, such as a gradient, gives the default colour, as does a value of another type.
  Color color() {
    Value value = next();
    const Brush* brush = value.get_if<Brush>();
    const Color* solid = brush != nullptr ? brush->as_solid_color() : nullptr;
    return solid != nullptr ? *solid : Color{};
  }
  // Keeps the brush whole, unlike the colour reader above, so a brush that is no solid colour
  // reaches the builtin unchanged.
  Brush brush() {
    Value value = next();
    const Brush* brush = value.get_if<Brush>();
    return brush != nullptr ? *brush : Brush(Color{});
  }
  i_tarno_core::input::Keys keys() {
    Value value = next();
    const auto* keys = value.get_if<i_tarno_core::input::Keys>();
    return keys != nullptr ? *keys : i_tarno_core::input::Keys();
  }

 private:
  std::vector<Value> values_;
  std::size_t next_ = 0;
};

// Bytes of a text a builtin works through for the cost of one step of the evaluation:
// compared or copied, as a join copies; searched and rebuilt; or walked by character
// (graphemes, case mapping), some thirty times slower than a copy.
constexpr std::size_t kComparedBytesPerStep = kBytesPerStep;
// A 320-byte text costs 10 steps at this rate and 40 at the walking rate below.
constexpr std::size_t kSearchedBytesPerStep = 32;
constexpr std::size_t kWalkedBytesPerStep = 8;

// A text a builtin reads whole costs the steps of its bytes: one call on a long text is
// one step of the evaluation, and a function that doubles makes a million of them.
i_tarno_core::string::SharedString read_text(i_tarno_core::string::SharedString text, std::size_t bytes_per_step) {
  // The division rounds down, so a text shorter than one step's bytes costs nothing: 31 bytes
  // searched at 32 per step charge 0. The charge comes before the text is handed on, and so before
  // the builtin that reads it starts.
  charge_steps(text.size() / bytes_per_step);
  return text;
}

// Upper or lower case can make a text longer than the one it is made from.
Value case_mapped(i_tarno_core::string::SharedString text) {
  // The size tested is that of the finished mapping, since the input's length does not tell it. A
  // result past the budget is dropped for the empty text.
  if (text.size() > i_tarno_common::kMadeTextBudget) {
    i_tarno_core::debug_log::log_message(refused_text_message("case-mapped text", text.size()));
    return Value(i_tarno_core::string::SharedString());
  }
  return Value(std::move(text));
}

Value number(double n) { return Value::number(n); }
Value number(float n) { return Value::number(static_cast<double>(n)); }

// An integral float to a signed 32-bit number, saturating; NaN gives 0.
Value whole(float n) { return Value::number(detail::saturating_from_number<std::int32_t>(n)); }

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

// Clamps before narrowing, because the cast alone would wrap: 300 gives 255 here, where a bare
// cast would give 44, and -5 gives 0.
std::uint8_t channel(std::int32_t value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// The clamp must precede the cast, as -1 would otherwise become 4294967295 digits. A request for
// -1 gives 0 and one for 250 gives 100.
std::uint32_t digits(std::int32_t count) {
  return static_cast<std::uint32_t>(std::clamp(count, 0, kMostFormattedDigits));
}

// Results are wrapped as brushes because that is the form in which the argument readers look for a
// colour.
Value brush(Color color) { return Value(Brush(color)); }

std::string_view operating_system_name(i_tarno_core::context::OperatingSystemType type) {
  using T = i_tarno_core::context::OperatingSystemType;
  // With no default label, a compiler that checks enum switches can point out an enumerator
  // without a name. The return after the switch covers values outside the enumeration.
  switch (type) {
    case T::Android: return "android";
    case T::Ios: return "ios";
    case T::Macos: return "macos";
    case T::Linux: return "linux";
    case T::Windows: return "windows";
    case T::Other: return "other";
  }
  return "other";
}

// Argument i is row i when it holds a string.
class ModelArguments final : public i_tarno_core::translations::FormatArguments {
 public:
  // Keeps only a reference, so the model must outlive this adapter; the translation below uses it
  // as a local within one call.
  explicit ModelArguments(const ModelValue& model) : model_(model) {}
  std::optional<i_tarno_core::string::SharedString> argument(std::size_t index) const override {
    std::optional<Value> row = model_.row_data(index);
    if (!row) return std::nullopt;
    // A row holding a number is not turned into text; it counts as no argument, just like a row
    // the model does not have.
    const i_tarno_core::string::SharedString* text = row->get_if<i_tarno_core::string::SharedString>();
    if (text == nullptr) return std::nullopt;
    return *text;
  }

 private:
  const ModelValue& model_;
};

}  // namespace

std::optional<Value> call_runtime_builtin_function(i_tarno_compiler::BuiltinFunction function,
                                                   const i_tarno_core::context::TarnoContext* context,
                                                   std::vector<Value> values) {
  using K = BuiltinFunctionKind;
  // This test has to come before the switch, because the cases that use the context dereference it
  // without looking. The void value tells the caller that the kind was recognised, so it should
  // not be mistaken for an unhandled one.
  if (i_tarno_compiler::runtime_function_takes_context(function) && context == nullptr) {
    return Value();
  }
  // Reading changes the queue, and C++ leaves the order in which a call's arguments are evaluated
  // open. Cases with several parameters therefore read the earlier ones into locals and leave at
  // most the last read inside the final call; keep this when adding a case.
  Arguments args(std::move(values));
  switch (function.kind) {
    case K::Mod: {
      const float a = args.f32();
      const float b = args.f32();
      float r = std::fmod(a, b);
      // The remainder of fmod has the sign of the first operand; adding the divisor's magnitude
      // makes it non-negative. For -7 and 3, fmod gives -1 and the result is 2. A zero divisor
      // gives NaN, which fails this comparison and is returned as it is.
      if (r < 0) r += std::fabs(b);
      return number(r);
    }
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The result is a 32-bit whole
    // number: 1e10 saturates at 2147483647.
    case K::Round: return whole(std::round(args.f32()));
    case K::Ceil: return whole(std::ceil(args.f32()));
    case K::Floor: return whole(std::floor(args.f32()));
    case K::Abs: return number(std::fabs(args.f32()));
    case K::Sqrt: return number(std::sqrt(args.f32()));
    case K::Cos: return number(std::cos(args.f32() * kDegreesToRadians));
    case K::Sin: return number(std::sin(args.f32() * kDegreesToRadians));
    case K::Tan: return number(std::tan(args.f32() * kDegreesToRadians));
    // An argument outside -1 to 1 has no arc cosine and gives NaN; the arc sine below behaves
    // alike.
    case K::ACos: return number(std::acos(args.f32()) * kRadiansToDegrees);
    case K::ASin: return number(std::asin(args.f32()) * kRadiansToDegrees);
    case K::ATan: return number(std::atan(args.f32()) * kRadiansToDegrees);
    // The vertical part comes first. Taking both parts apart from each other keeps the quadrant
    // that a quotient would lose: 1 and -1 give 135 degrees, not -45.
    case K::ATan2: {
      const float y = args.f32();
      const float x = args.f32();
      return number(std::atan2(y, x) * kRadiansToDegrees);
    }
    case K::Log: {
      const float x = args.f32();
      const float base = args.f32();
      // Change of base: for 8 and base 2 this is about 2.079 / 0.693, so 3 up to float rounding.
      return number(std::log(x) / std::log(base));
    }
    case K::Ln: return number(std::log(args.f32()));
    case K::Pow: {
      const float base = args.f32();
      const float exponent = args.f32();
      return number(std::pow(base, exponent));
    }
    case K::Exp: return number(std::exp(args.f32()));
    case K::ToFixed: {
      // Read as a double, not a float as in the arithmetic above, so that the digits shown are
      // those of the number itself.
      const double value = args.f64();
      return Value(i_tarno_core::string::format_number_fixed(context->locale_decimal_separator(),
                                                             digits(args.i32()), value));
    }
    case K::ToPrecision: {
      const double value = args.f64();
      return Value(context->format_number_precision(value, digits(args.i32())));
    }
    // The separator is a fixed point, so the text does not vary with the locale as the fixed-digit
    // form above does.
    case K::ToStringUnlocalized: return Value(i_tarno_core::string::format_number(U'.', args.f64()));
    case K::StringToFloat: return number(core_builtins::string_to_float(*context, read_text(args.string(), kSearchedBytesPerStep)));
    case K::StringIsFloat: return Value::boolean(core_builtins::string_is_float(*context, read_text(args.string(), kSearchedBytesPerStep)));
    // Looks only at whether there are bytes, so no steps are charged, however long the text is.
    case K::StringIsEmpty: return Value::boolean(args.string().as_str().empty());
    case K::StringCharacterCount:
      // Counting has to walk the characters, which is the dearest rate: 800 bytes cost 100 steps.
      return number(static_cast<double>(core_builtins::string_character_count(read_text(args.string(), kWalkedBytesPerStep))));
    case K::StringToLowercase: return case_mapped(core_builtins::string_to_lowercase(read_text(args.string(), kWalkedBytesPerStep)));
    case K::StringToUppercase: return case_mapped(core_builtins::string_to_uppercase(read_text(args.string(), kWalkedBytesPerStep)));
    case K::StringStartsWith: {
      i_tarno_core::string::SharedString text = args.string();
      // Only the prefix is charged, as the comparison cannot go further than its length; a long
      // text tested for a short prefix stays cheap. The suffix test below charges by the same
      // rule.
      return Value::boolean(core_builtins::string_starts_with(text, read_text(args.string(), kComparedBytesPerStep)));
    }
    case K::StringEndsWith: {
      i_tarno_core::string::SharedString text = args.string();
      return Value::boolean(core_builtins::string_ends_with(text, read_text(args.string(), kComparedBytesPerStep)));
    }
    case K::StringReplaceAll: {
      i_tarno_core::string::SharedString text = read_text(args.string(), kSearchedBytesPerStep);
      i_tarno_core::string::SharedString from = args.string();
      i_tarno_core::string::SharedString to = args.string();
      // The size is worked out before anything is built, so a replacement that would pass the
      // budget is refused without allocating it. Replacing each of 1000 one-byte matches with 1000
      // bytes would make a million.
      const std::size_t size = core_builtins::string_replace_all_size(text.as_str(), from.as_str(), to.as_str());
      if (size > i_tarno_common::kMadeTextBudget) {
        i_tarno_core::debug_log::log_message(refused_text_message("replaced text", size));
        return Value(i_tarno_core::string::SharedString());
      }
      // A second charge, for the text about to be made; the one above covered only the text
      // searched. A short input can produce a long output.
      charge_steps(size / kSearchedBytesPerStep);
      return Value(core_builtins::string_replace_all(text, from, to));
    }
    case K::KeysToString: return Value::string(args.keys().to_string());
    case K::ColorRgbaStruct: {
      const Color c = args.color();
      return Value(Struct{{"red", Value::number(static_cast<double>(c.red))},
                          {"green", Value::number(static_cast<double>(c.green))},
                          {"blue", Value::number(static_cast<double>(c.blue))},
                          {"alpha", Value::number(static_cast<double>(c.alpha))}});
    }
    case K::ColorHsvaStruct: {
      const auto hsva = args.color().to_hsva();
      return Value(Struct{{"hue", number(hsva.hue)},
                          {"saturation", number(hsva.saturation)},
                          {"value", number(hsva.value)},
                          {"alpha", number(hsva.alpha)}});
    }
    case K::ColorOklchStruct: {
      const auto oklch = args.color().to_oklch();
      return Value(Struct{{"lightness", number(oklch.lightness)},
                          {"chroma", number(oklch.chroma)},
                          {"hue", number(oklch.hue)},
                          {"alpha", number(oklch.alpha)}});
    }
    case K::ColorBrighter: {
      const Brush b = args.brush();
      return Value(b.brighter(args.f32()));
    }
    case K::ColorDarker: {
      const Brush b = args.brush();
      return Value(b.darker(args.f32()));
    }
    case K::ColorTransparentize: {
      const Brush b = args.brush();
      return Value(b.transparentize(args.f32()));
    }
    case K::ColorMix: {
      const Color a = args.color();
      const Color b = args.color();
      // Both operands are read as colours, so a gradient takes part as the default colour, whereas
      // brightening, darkening and the alpha builtins work on the whole brush.
      return brush(a.mix(b, args.f32()));
    }
    case K::ColorWithAlpha: {
      const Brush b = args.brush();
      return Value(b.with_alpha(args.f32()));
    }
    case K::Rgb: {
      const std::uint8_t red = channel(args.i32());
      const std::uint8_t green = channel(args.i32());
      const std::uint8_t blue = channel(args.i32());
      // Written without alpha, a colour is opaque.
      const float alpha = args.size() > 3 ? args.f32() : 1.0f;
      // The fraction is cut off, not rounded: 0.5 becomes 127.5 and then 127. Clamping first keeps
      // the cast in range, so an alpha of 2 gives 255.
      const auto alpha_channel = static_cast<std::uint8_t>(std::clamp(alpha * 255.0f, 0.0f, 255.0f));
      return brush(Color{red, green, blue, alpha_channel});
    }
    case K::Hsv: {
      const float hue = args.f32();
      const float saturation = clamp01(args.f32());
      const float value = clamp01(args.f32());
      // Hue is passed on unclamped while the other three are held to 0 to 1. Alpha is expected
      // here: a missing one reads as 0, not as opaque as in the Rgb case.
      return brush(Color::from_hsva(hue, saturation, value, clamp01(args.f32())));
    }
    case K::Oklch: {
      const float lightness = clamp01(args.f32());
      // Chroma has a lower bound only; unlike lightness and alpha it is not cut at 1.
      const float chroma = std::max(args.f32(), 0.0f);
      const float hue = args.f32();
      return brush(Color::from_oklch(lightness, chroma, hue, clamp01(args.f32())));
    }
    case K::AccentColor: return brush(context->platform_context().accent_color.get());
    case K::ReducedMotion: return Value::boolean(context->motion_preference() != 0);
    case K::Use24HourFormat: return Value::boolean(true);
    case K::MonthDayCount: {
      const std::int32_t month = args.i32();
      const std::int32_t year = args.i32();
      // A negative month must leave before the unsigned cast, which would turn -1 into 4294967295.
      // The answer 0 thus stands both for this and for a month the date function gives no count
      // for.
      if (month < 0) return number(0.0);
      const auto days = date_time::month_day_count(static_cast<std::uint32_t>(month), year);
      return number(days ? static_cast<double>(*days) : 0.0);
    }
    case K::MonthOffset: {
      const std::int32_t month = args.i32();
      const std::int32_t year = args.i32();
      // Here a negative month is raised to 0 before the cast instead of ending the call, so the
      // date function still gives the answer.
      return number(static_cast<double>(date_time::month_offset(static_cast<std::uint32_t>(std::max(month, 0)), year)));
    }
    case K::FormatDate: {
      i_tarno_core::string::SharedString format = args.string();
      const std::int32_t day = args.i32();
      const std::int32_t month = args.i32();
      const std::int32_t year = args.i32();
      // Negative days and months become 0 so that the casts cannot wrap; the year stays signed.
      return Value(core_builtins::format_date(format, static_cast<std::uint32_t>(std::max(day, 0)),
                                              static_cast<std::uint32_t>(std::max(month, 0)), year));
    }
    case K::ValidDate: {
      i_tarno_core::string::SharedString date = args.string();
      return Value::boolean(core_builtins::valid_date(date, args.string()));
    }
    case K::DetectOperatingSystem:
      return Value::enumeration("OperatingSystemType",
                                std::string(operating_system_name(i_tarno_core::context::detect_operating_system())));
    case K::OpenUrl: return Value::boolean(core_builtins::open_url(*context, args.string().as_str()));
    case K::StringToStyledText: return Value(i_tarno_core::styled_text::string_to_styled_text(args.string().as_str()));
    case K::ColorToStyledText: return Value(i_tarno_core::styled_text::color_to_styled_text(args.color()));
    case K::DecimalSeparator: {
      std::string text;
      // The separator is one code point and may lie outside ASCII, so it is encoded as UTF-8 and
      // can take several bytes.
      i_tarno_common::append_utf8(text, context->locale_decimal_separator());
      return Value::string(text);
    }
    case K::DefaultWindowTitle: return Value(i_tarno_core::window::default_window_title());

    // These need an element, a window, a model, a timer or the evaluation context.
    case K::GetWindowScaleFactor:
    case K::GetWindowDefaultFontSize:
    case K::AnimationTick:
    case K::Debug:
    case K::SetFocusItem:
    case K::ClearFocusItem:
    case K::ScrollTo:
    case K::EnsureVisible:
    case K::ListViewEnsureRowVisible:
    case K::ShowPopupWindow:
    case K::ClosePopupWindow:
    case K::ShowPopupMenu:
    case K::ShowPopupMenuInternal:
    case K::SetSelectionOffsets:
    case K::TextInputSelectAll:
    case K::TextInputClearSelection:
    case K::TextInputCut:
    case K::TextInputCopy:
    case K::TextInputPaste:
    case K::TextInputUndo:
    case K::TextInputRedo:
    case K::HasSelection:
    case K::StyledTextSetSelectionOffsets:
    case K::StyledTextSelectAll:
    case K::StyledTextClearSelection:
    case K::StyledTextCopy:
    case K::StyledTextHasSelection:
    case K::ItemFontMetrics:
    case K::ImageSize:
    case K::ArrayLength:
    case K::ArrayPush:
    case K::ArrayRemove:
    case K::ArrayInsert:
    case K::ArrayAny:
    case K::ArrayAll:
    case K::ArrayFindIndex:
    case K::ColorScheme:
    case K::SupportsNativeMenuBar:
    case K::SetupMenuBar:
    case K::SetupSystemTrayIcon:
    case K::DateNow:
    case K::ParseDate:
    case K::TextInputFocused:
    case K::SetTextInputFocused:
    case K::ImplicitLayoutInfo:
    case K::SwipeGestureHandlerCancel:
    case K::ContextMenuClose:
    case K::ContextMenuIsOpen:
    case K::WindowClose:
    case K::WindowHide:
    case K::ItemAbsolutePosition:
    case K::RegisterCustomFontByPath:
    case K::RegisterCustomFontByMemory:
    case K::RegisterBitmapFont:
    case K::Translate:
    case K::UpdateTimers:
    case K::StartTimer:
    case K::StopTimer:
    case K::RestartTimer:
    case K::MacosBringAllWindowsToFront:
    case K::ParseMarkdown:
    case K::PathPointAt:
    case K::PathAngleAt:
    case K::EditedString:
    // An empty optional, not a void value, lets the caller tell a kind to be handled elsewhere
    // from a builtin that ran and returned nothing.
    case K::EditedNumber: return std::nullopt;
  }
  return std::nullopt;
}

Value translated_text(const i_tarno_core::string::SharedString& singular, const ModelValue& arguments,
                      std::int32_t count, const i_tarno_core::string::SharedString& plural) {
  // The condition covers both tests: an empty plural means there is only one form, and otherwise
  // only a count of exactly 1 takes the singular, so 0 takes the plural. The reference avoids a
  // copy and holds because both texts belong to the caller.
  const i_tarno_core::string::SharedString& text = plural.as_str().empty() || count == 1 ? singular : plural;
  // A named local declared ahead of the result, so it is still alive when rendering asks for the
  // arguments.
  const ModelArguments format_arguments(arguments);
  const i_tarno_core::translations::FormatResult result{text.as_str(), {format_arguments, count}};
  // The limit is handed to the rendering itself, as the final length depends on the rows filled in
  // and is not known beforehand.
  std::optional<i_tarno_core::string::SharedString> rendered =
      result.to_shared_string_within(i_tarno_common::kMadeTextBudget);
  if (!rendered) {
    // No text was made, so there is no length to report and 0 is passed.
    i_tarno_core::debug_log::log_message(refused_text_message("translated text", 0));
    return Value(i_tarno_core::string::SharedString());
  }
  // Charged afterwards, because only the rendered text tells how many bytes were copied.
  charge_steps(rendered->size() / kBytesPerStep);
  return Value(std::move(*rendered));
}

// Readers depend on the row order: the 24th of December 2023 gives the rows 24, 12, 2023.
ModelValue date_model(const i_tarno_core::date_time::Date& date) {
  return i_tarno_core::model::VecModel<Value>::make(
      {Value::number(date.day), Value::number(date.month), Value::number(date.year)});
}

// Failure shows in the row count, which is 0 instead of 3, so callers need no separate error
// value.
ModelValue parsed_date_model(std::string_view text, std::string_view format) {
  if (auto date = i_tarno_core::date_time::parse_date(text, format)) return date_model(*date);
  return i_tarno_core::model::VecModel<Value>::make({});
}

}  // namespace tarno_interpreter::eval
