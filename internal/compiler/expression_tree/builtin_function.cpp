// Signature table of the builtin functions.
#include "compiler/expression_tree/builtin_function.h"

#include <array>
#include <string_view>
#include <vector>

#include "compiler/types/builtin_structs.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

namespace {

// Shorthand that keeps the table rows short. It fits kinds that need no further detail;
// structures, enumerations, arrays and unit products carry more than a kind and go through their
// own factories in the rows below.
Type simple(TypeKind kind) { return Type::simple(kind); }

// Builds one signature. The two lists run in parallel: `names[i]` is the name of the parameter
// whose type is `args[i]`, so they must have the same length and order. `ATan2` shows why order
// matters: both parameters are `Float32`, so only the names `y`, `x` tell that the vertical part
// comes first. Nothing here compares the lengths, so a row has to be checked by eye when it is
// edited.
std::shared_ptr<const i_tarno_compiler::Function> make(Type return_type, std::vector<Type> args,
                                                       std::vector<std::string> names) {
  // The initializers follow the order return type, arguments, names. The parameters were taken by
  // value, so moving them hands over their storage without another copy, and the const pointee
  // keeps holders of the pointer from altering a signature others share.
  return std::make_shared<const i_tarno_compiler::Function>(
      i_tarno_compiler::Function{std::move(return_type), std::move(args), std::move(names)});
}

using Table = std::array<std::shared_ptr<const i_tarno_compiler::Function>, kBuiltinFunctionCount>;

// Lays out the signatures by position: row `i` belongs to the kind whose numeric value is `i`, and
// the comment after a row names that kind for the reader only. A new kind therefore needs its row
// at the same place as its enumerator, because a row inserted too early shifts every later
// signature by one. The compiler rejects more rows than `kBuiltinFunctionCount`, but accepts fewer
// and fills the end of the array with null pointers, so a forgotten row shows up only when a
// signature is used.
Table build_types() {
  // Supplies the enumeration types and the callback type that some rows need. This runs while the
  // static table in `ty` is being initialized, so nothing reached from here may call `ty`:
  // entering that initialization again on the same thread is undefined behavior.
  const auto& builtin = builtin_types();
  // Some types carry a reason. The scale factor is a unit product, phx to the power 1 times px to
  // the power -1, so 10px times a factor of 2 comes out as 20phx with the units checked. `Round`,
  // `Ceil` and `Floor` turn a float into an `Int32`, while `Abs` stays a float. The model type in
  // a row names no element type, so the value given to `ArrayPush` and `ArrayInsert` is an
  // `InferredProperty`. `Rgb` takes integer channels with a float alpha, whereas `Hsv` and `Oklch`
  // take four floats.
  return Table{
      make(Type::unit_product({{Unit::Phx, 1}, {Unit::Px, -1}}), {}, {}),  // GetWindowScaleFactor
      make(simple(TypeKind::LogicalLength), {}, {}),                       // GetWindowDefaultFontSize
      make(simple(TypeKind::Duration), {}, {}),                            // AnimationTick
      make(Type::void_type(), {simple(TypeKind::String)}, {"message"}),    // Debug
      make(simple(TypeKind::Float32), {simple(TypeKind::Float32), simple(TypeKind::Float32)}, {"a", "b"}),     // Mod
      make(simple(TypeKind::Int32), {simple(TypeKind::Float32)}, {"x"}),                                       // Round
      make(simple(TypeKind::Int32), {simple(TypeKind::Float32)}, {"x"}),                                       // Ceil
      make(simple(TypeKind::Int32), {simple(TypeKind::Float32)}, {"x"}),                                       // Floor
      make(simple(TypeKind::Float32), {simple(TypeKind::Float32)}, {"x"}),                                     // Abs
      make(simple(TypeKind::Float32), {simple(TypeKind::Float32)}, {"x"}),                                     // Sqrt
      make(simple(TypeKind::Float32), {simple(TypeKind::Angle)}, {"degrees"}),                                 // Cos
      make(simple(TypeKind::Float32), {simple(TypeKind::Angle)}, {"degrees"}),                                 // Sin
      make(simple(TypeKind::Float32), {simple(TypeKind::Angle)}, {"degrees"}),                                 // Tan
      make(simple(TypeKind::Angle), {simple(TypeKind::Float32)}, {"x"}),                                       // ACos
      make(simple(TypeKind::Angle), {simple(TypeKind::Float32)}, {"x"}),                                       // ASin
      make(simple(TypeKind::Angle), {simple(TypeKind::Float32)}, {"x"}),                                       // ATan
      make(simple(TypeKind::Angle), {simple(TypeKind::Float32), simple(TypeKind::Float32)}, {"y", "x"}),       // ATan2
      make(simple(TypeKind::Float32), {simple(TypeKind::Float32), simple(TypeKind::Float32)}, {"x", "base"}),  // Log
      make(simple(TypeKind::Float32), {simple(TypeKind::Float32)}, {"x"}),                                     // Ln
      make(simple(TypeKind::Float32), {simple(TypeKind::Float32), simple(TypeKind::Float32)}, {"x", "y"}),     // Pow
      make(simple(TypeKind::Float32), {simple(TypeKind::Float32)}, {"x"}),                                     // Exp
      make(simple(TypeKind::String), {simple(TypeKind::Float32), simple(TypeKind::Int32)}, {"n", "digits"}),  // ToFixed
      make(simple(TypeKind::String), {simple(TypeKind::Float32), simple(TypeKind::Int32)},
           {"n", "digits"}),                                                       // ToPrecision
      make(simple(TypeKind::String), {simple(TypeKind::Float32)}, {"n"}),          // ToStringUnlocalized
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"element"}),  // SetFocusItem
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"element"}),  // ClearFocusItem
      make(Type::void_type(),
           {simple(TypeKind::ElementReference), Type::structure(get(BuiltinStruct::LogicalPosition)),
            Type::enumeration(builtin.enumeration(BuiltinEnum::ScrollBehavior))},
           {"flickable", "pos", "behavior"}),  // ScrollTo
      make(Type::void_type(),
           {simple(TypeKind::ElementReference), Type::enumeration(builtin.enumeration(BuiltinEnum::ScrollBehavior))},
           {"element", "behavior"}),  // EnsureVisible
      make(Type::void_type(),
           {simple(TypeKind::ElementReference), simple(TypeKind::ElementReference), simple(TypeKind::Int32),
            Type::enumeration(builtin.enumeration(BuiltinEnum::ScrollBehavior))},
           {"repeater", "flickable", "row", "behavior"}),                        // ListViewEnsureRowVisible
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"popup"}),  // ShowPopupWindow
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"popup"}),  // ClosePopupWindow
      make(Type::void_type(),
           {simple(TypeKind::ElementReference), simple(TypeKind::ElementReference),
            Type::structure(get(BuiltinStruct::LogicalPosition))},
           {"parent", "menu", "position"}),  // ShowPopupMenu
      make(Type::void_type(),
           {simple(TypeKind::ElementReference), simple(TypeKind::Model),
            Type::structure(get(BuiltinStruct::LogicalPosition))},
           {"parent", "entries", "position"}),  // ShowPopupMenuInternal
      make(Type::void_type(), {simple(TypeKind::ElementReference), simple(TypeKind::Int32), simple(TypeKind::Int32)},
           {"text-input", "anchor", "focus"}),                                             // SetSelectionOffsets
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"text-input"}),       // TextInputSelectAll
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"text-input"}),       // TextInputClearSelection
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"text-input"}),       // TextInputCut
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"text-input"}),       // TextInputCopy
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"text-input"}),       // TextInputPaste
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"text-input"}),       // TextInputUndo
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"text-input"}),       // TextInputRedo
      make(simple(TypeKind::Bool), {simple(TypeKind::ElementReference)}, {"text-input"}),  // HasSelection
      make(Type::void_type(), {simple(TypeKind::ElementReference), simple(TypeKind::Int32), simple(TypeKind::Int32)},
           {"styled-text", "anchor", "focus"}),                                        // StyledTextSetSelectionOffsets
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"styled-text"}),  // StyledTextSelectAll
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"styled-text"}),  // StyledTextClearSelection
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"styled-text"}),  // StyledTextCopy
      make(simple(TypeKind::Bool), {simple(TypeKind::ElementReference)}, {"styled-text"}),  // StyledTextHasSelection
      make(Type::structure(get(BuiltinStruct::FontMetrics)), {simple(TypeKind::ElementReference)},
           {"element"}),                                                   // ItemFontMetrics
      make(simple(TypeKind::Float32), {simple(TypeKind::String)}, {"s"}),  // StringToFloat
      make(simple(TypeKind::Bool), {simple(TypeKind::String)}, {"s"}),     // StringIsFloat
      make(simple(TypeKind::Bool), {simple(TypeKind::String)}, {"s"}),     // StringIsEmpty
      make(simple(TypeKind::Int32), {simple(TypeKind::String)}, {"s"}),    // StringCharacterCount
      make(simple(TypeKind::String), {simple(TypeKind::String)}, {"s"}),   // StringToLowercase
      make(simple(TypeKind::String), {simple(TypeKind::String)}, {"s"}),   // StringToUppercase
      make(simple(TypeKind::Bool), {simple(TypeKind::String), simple(TypeKind::String)},
           {"s", "prefix"}),  // StringStartsWith
      make(simple(TypeKind::Bool), {simple(TypeKind::String), simple(TypeKind::String)},
           {"s", "suffix"}),  // StringEndsWith
      make(simple(TypeKind::String), {simple(TypeKind::String), simple(TypeKind::String), simple(TypeKind::String)},
           {"s", "from", "to"}),                                                                    // StringReplaceAll
      make(simple(TypeKind::String), {simple(TypeKind::Keys)}, {"keys"}),                           // KeysToString
      make(Type::structure(get(BuiltinStruct::ColorRgba)), {simple(TypeKind::Color)}, {"color"}),   // ColorRgbaStruct
      make(Type::structure(get(BuiltinStruct::ColorHsva)), {simple(TypeKind::Color)}, {"color"}),   // ColorHsvaStruct
      make(Type::structure(get(BuiltinStruct::ColorOklch)), {simple(TypeKind::Color)}, {"color"}),  // ColorOklchStruct
      make(simple(TypeKind::Brush), {simple(TypeKind::Brush), simple(TypeKind::Float32)},
           {"brush", "factor"}),  // ColorBrighter
      make(simple(TypeKind::Brush), {simple(TypeKind::Brush), simple(TypeKind::Float32)},
           {"brush", "factor"}),  // ColorDarker
      make(simple(TypeKind::Brush), {simple(TypeKind::Brush), simple(TypeKind::Float32)},
           {"brush", "factor"}),  // ColorTransparentize
      make(simple(TypeKind::Color), {simple(TypeKind::Color), simple(TypeKind::Color), simple(TypeKind::Float32)},
           {"color", "other", "factor"}),  // ColorMix
      make(simple(TypeKind::Brush), {simple(TypeKind::Brush), simple(TypeKind::Float32)},
           {"brush", "alpha"}),                                                               // ColorWithAlpha
      make(Type::structure(get(BuiltinStruct::Size)), {simple(TypeKind::Image)}, {"image"}),  // ImageSize
      make(simple(TypeKind::Int32), {simple(TypeKind::Model)}, {"array"}),                    // ArrayLength
      make(Type::void_type(), {simple(TypeKind::Model), simple(TypeKind::InferredProperty)},
           {"array", "value"}),                                                                         // ArrayPush
      make(Type::void_type(), {simple(TypeKind::Model), simple(TypeKind::Int32)}, {"array", "index"}),  // ArrayRemove
      make(Type::void_type(), {simple(TypeKind::Model), simple(TypeKind::Int32), simple(TypeKind::InferredProperty)},
           {"array", "index", "value"}),  // ArrayInsert
      make(simple(TypeKind::Bool), {simple(TypeKind::Model), simple(TypeKind::Closure)},
           {"array", "predicate"}),  // ArrayAny
      make(simple(TypeKind::Bool), {simple(TypeKind::Model), simple(TypeKind::Closure)},
           {"array", "predicate"}),  // ArrayAll
      make(simple(TypeKind::Int32), {simple(TypeKind::Model), simple(TypeKind::Closure)},
           {"array", "predicate"}),  // ArrayFindIndex
      make(simple(TypeKind::Color),
           {simple(TypeKind::Int32), simple(TypeKind::Int32), simple(TypeKind::Int32), simple(TypeKind::Float32)},
           {"r", "g", "b", "a"}),  // Rgb
      make(simple(TypeKind::Color),
           {simple(TypeKind::Float32), simple(TypeKind::Float32), simple(TypeKind::Float32), simple(TypeKind::Float32)},
           {"h", "s", "v", "a"}),  // Hsv
      make(simple(TypeKind::Color),
           {simple(TypeKind::Float32), simple(TypeKind::Float32), simple(TypeKind::Float32), simple(TypeKind::Float32)},
           {"l", "c", "h", "a"}),                                                      // Oklch
      make(Type::enumeration(builtin.enumeration(BuiltinEnum::ColorScheme)), {}, {}),  // ColorScheme
      make(simple(TypeKind::Color), {}, {}),                                           // AccentColor
      make(simple(TypeKind::Bool), {}, {}),                                            // ReducedMotion
      make(simple(TypeKind::Bool), {}, {}),                                            // SupportsNativeMenuBar
      make(Type::void_type(),
           {simple(TypeKind::Model), builtin.callback_without_arguments, builtin.callback_without_arguments},
           {"entries", "sub-menu", "activated"}),  // SetupMenuBar
      make(Type::void_type(), {simple(TypeKind::ElementReference), simple(TypeKind::ElementReference)},
           {"system-tray", "menu"}),         // SetupSystemTrayIcon
      make(simple(TypeKind::Bool), {}, {}),  // Use24HourFormat
      make(simple(TypeKind::Int32), {simple(TypeKind::Int32), simple(TypeKind::Int32)},
           {"month", "year"}),  // MonthDayCount
      make(simple(TypeKind::Int32), {simple(TypeKind::Int32), simple(TypeKind::Int32)},
           {"month", "year"}),  // MonthOffset
      make(simple(TypeKind::String),
           {simple(TypeKind::String), simple(TypeKind::Int32), simple(TypeKind::Int32), simple(TypeKind::Int32)},
           {"format", "day", "month", "year"}),            // FormatDate
      make(Type::array(simple(TypeKind::Int32)), {}, {}),  // DateNow
      make(simple(TypeKind::Bool), {simple(TypeKind::String), simple(TypeKind::String)},
           {"date", "format"}),  // ValidDate
      make(Type::array(simple(TypeKind::Int32)), {simple(TypeKind::String), simple(TypeKind::String)},
           {"date", "format"}),                                        // ParseDate
      make(simple(TypeKind::Bool), {}, {}),                            // TextInputFocused
      make(Type::void_type(), {simple(TypeKind::Bool)}, {"focused"}),  // SetTextInputFocused
      make(Type::structure(get(BuiltinStruct::LayoutInfo)),
           {simple(TypeKind::ElementReference), simple(TypeKind::Float32)},
           {"element", "constraint"}),                                                 // ImplicitLayoutInfo
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"handler"}),      // SwipeGestureHandlerCancel
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"menu"}),         // ContextMenuClose
      make(simple(TypeKind::Bool), {simple(TypeKind::ElementReference)}, {"menu"}),    // ContextMenuIsOpen
      make(simple(TypeKind::Bool), {simple(TypeKind::ElementReference)}, {"window"}),  // WindowClose
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"window"}),       // WindowHide
      make(Type::structure(get(BuiltinStruct::LogicalPosition)), {simple(TypeKind::ElementReference)},
           {"element"}),                                                 // ItemAbsolutePosition
      make(Type::void_type(), {simple(TypeKind::String)}, {"path"}),     // RegisterCustomFontByPath
      make(Type::void_type(), {simple(TypeKind::Int32)}, {"resource"}),  // RegisterCustomFontByMemory
      make(Type::void_type(), {simple(TypeKind::Int32)}, {"resource"}),  // RegisterBitmapFont
      make(simple(TypeKind::String),
           {simple(TypeKind::String), simple(TypeKind::String), simple(TypeKind::String),
            Type::array(simple(TypeKind::String))},
           {"original", "context", "domain", "arguments"}),                                    // Translate
      make(Type::void_type(), {}, {}),                                                         // UpdateTimers
      make(Type::enumeration(builtin.enumeration(BuiltinEnum::OperatingSystemType)), {}, {}),  // DetectOperatingSystem
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"timer"}),                // StartTimer
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"timer"}),                // StopTimer
      make(Type::void_type(), {simple(TypeKind::ElementReference)}, {"timer"}),                // RestartTimer
      make(simple(TypeKind::Bool), {simple(TypeKind::String)}, {"url"}),                       // OpenUrl
      make(Type::void_type(), {}, {}),  // MacosBringAllWindowsToFront
      make(simple(TypeKind::StyledText), {simple(TypeKind::String), Type::array(simple(TypeKind::StyledText))},
           {"format", "arguments"}),                                             // ParseMarkdown
      make(simple(TypeKind::StyledText), {simple(TypeKind::String)}, {"s"}),     // StringToStyledText
      make(simple(TypeKind::StyledText), {simple(TypeKind::Color)}, {"color"}),  // ColorToStyledText
      make(simple(TypeKind::String), {}, {}),                                    // DecimalSeparator
      make(simple(TypeKind::String), {}, {}),                                    // DefaultWindowTitle
      make(Type::structure(get(BuiltinStruct::LogicalPosition)),
           {simple(TypeKind::ElementReference), simple(TypeKind::Float32)}, {"path", "t"}),  // PathPointAt
      make(simple(TypeKind::Angle), {simple(TypeKind::ElementReference), simple(TypeKind::Float32)},
           {"path", "t"}),  // PathAngleAt
      make(simple(TypeKind::String), {simple(TypeKind::String)}, {"text"}),     // EditedString
      make(simple(TypeKind::Float32), {simple(TypeKind::Float32)}, {"value"}),  // EditedNumber
  };
}

}  // namespace

// Hands out the signature of a builtin. Callers share ownership of one immutable object per kind,
// so repeated calls for a kind return the same pointer and build nothing new. Only `kind` is read:
// the horizontal and vertical forms of `ImplicitLayoutInfo` have the same signature, and the
// orientation has to be taken from the function value itself.
std::shared_ptr<const i_tarno_compiler::Function> ty(BuiltinFunction function) {
  // Built on the first call and not at program start, so the type registry is asked for its types
  // only once somebody needs a signature. The language makes concurrent first callers wait until
  // the table is complete.
  static const Table table = build_types();
  // The enumerator is used directly as the index, with no range check, so the value must be below
  // `kBuiltinFunctionCount`. A kind of value 4 gets the fifth row, the one marked `Mod`.
  return table[static_cast<std::size_t>(function.kind)];
}

namespace {

// One row of `kFacts`, holding what the queries below answer. Rows are filled by position from the
// macro, so the order of the fields must stay equal to the order in `TARNO_BUILTIN_FACTS`.
// Swapping `pure` and `takes_context` in just one of the two places would still compile, since
// both are `bool`, and would silently exchange the answers of `is_pure` and
// `runtime_function_takes_context`.
struct BuiltinFacts {
  // Views a string literal made by the macro, which lives as long as the program, so the view
  // cannot dangle.
  std::string_view name;
  bool pure;
  bool takes_context;
  // Empty is a statement of its own and not a cost of zero: it stands for a call that is never
  // inlined.
  std::optional<std::uint64_t> cost;
  BuiltinConstness constness;
};

// These constants let the entries of `TARNO_BUILTIN_FUNCTIONS` use words in place of bare
// booleans. Macro arguments are looked up where the list is expanded, so the names must be
// declared before `kFacts`, and they stay private to this unnamed namespace.
constexpr bool Pure = true;
constexpr bool Impure = false;
// A separate pair for the context column, so that a row with two booleans still shows which is
// which.
constexpr bool Context = true;
constexpr bool NoContext = false;
// Default construction leaves the optional empty. The macro wraps its cost argument in the same
// optional type, so a list entry may give either form: a cost of 10 becomes an optional holding
// 10, and `NeverInlined` is copied and stays empty.
constexpr std::optional<std::uint64_t> NeverInlined;
using enum BuiltinConstness;

// Expands the builtin list into one row per entry, turning each entry's name into text, so an
// entry named `Mod` gets the name "Mod". The array takes its length from the list, but rows are
// found by the numeric value of the kind, so the order of the list must match the enumerators.
// Being constant, the array is ready before any code runs, unlike the signature table, which waits
// for the first call of `ty`. The signatures are not generated from this list, so a new builtin
// needs a row in `build_types` as well.
constexpr BuiltinFacts kFacts[] = {
#define TARNO_BUILTIN_FACTS(name, purity, context, cost, constness) \
  {#name, purity, context, std::optional<std::uint64_t>(cost), constness},
    TARNO_BUILTIN_FUNCTIONS(TARNO_BUILTIN_FACTS)
#undef TARNO_BUILTIN_FACTS
};

// The single way into `kFacts` for the queries below. It indexes by kind without a range check and
// ignores the orientation, so both forms of a function share their facts. The reference points to
// static storage and stays valid for the whole run.
const BuiltinFacts& facts(BuiltinFunction function) { return kFacts[static_cast<std::size_t>(function.kind)]; }

}  // namespace

// Answers per kind, without looking at the arguments of a particular call.
bool is_pure(BuiltinFunction function) { return facts(function).pure; }

// Reads the context column of the list, which is independent of purity: a builtin may have either
// property, both or neither.
bool runtime_function_takes_context(BuiltinFunction function) { return facts(function).takes_context; }

// Returns the category as listed; what it means for a given call is for the caller to decide,
// since no arguments are seen here.
BuiltinConstness constness(BuiltinFunction function) { return facts(function).constness; }

// Callers must test for an empty result before comparing it. An empty `std::optional` orders below
// every number, so `cost < limit` would hold for a builtin that is never to be inlined, just as it
// does for a cheap one.
std::optional<std::uint64_t> inline_cost(BuiltinFunction function) { return facts(function).cost; }

// Gives the listed name, with the orientation added for the one kind where it tells two functions
// apart. `Mod` prints as `Mod`, while a horizontal `ImplicitLayoutInfo` prints as
// `ImplicitLayoutInfo(Horizontal)`.
std::string to_string(BuiltinFunction function) {
  // Copies the characters out of the constant table, so the caller owns the text.
  std::string name(facts(function).name);
  // For the other kinds the orientation is left out of the text, so two values that differ only
  // there print alike.
  if (function.kind != BuiltinFunctionKind::ImplicitLayoutInfo) return name;
  // Whatever is not `Horizontal` prints as vertical, so a further orientation would need its own
  // case here.
  return name + (function.orientation == Orientation::Horizontal ? "(Horizontal)" : "(Vertical)");
}

}  // namespace i_tarno_compiler
