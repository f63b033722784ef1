// Member tables of values, and their dispatch by the receiver's type.
#include "compiler/lookup/expression_members.h"

#include <array>
#include <span>
#include <utility>

#include "compiler/loader/experimental_features.h"
#include "compiler/lookup/scopes.h"

namespace i_tarno_compiler {

namespace {

using i_tarno_compiler::Expression;
using F = BuiltinFunctionKind;
using M = BuiltinMacroFunction;

// Tells build_member how to turn a table row into a lookup result. A new kind needs its own case
// there, or its members come out as invalid expressions.
enum class MemberKind : std::uint8_t {
  // Called with arguments; the receiver is the first.
  Function,
  Macro,
  // Read like a property: a call of the builtin on the receiver alone.
  PropertyLike,
  // A member function working on the receiver's colour (a brush is cast).
  ColorFunction,
  // A field of the receiver's colour as red, green, blue and alpha.
  ColorChannel,
  // A field of the image's size.
  ImageSize,
};

// One table row. The kind decides which of the other fields count: Macro rows use `macro`,
// ColorChannel and ImageSize rows use neither target and take `name` as the struct field to read,
// and the remaining kinds use `function`.
struct Member {
  std::string_view name;
  MemberKind kind;
  // The defaults of both targets are fillers for rows that do not use them, as in the "red" or
  // "width" rows, and build_member does not read them there.
  F function = F::GetWindowScaleFactor;
  M macro = M::Min;
};

// These helpers set the kind and the matching target together, so a row cannot pair a macro with
// the Function kind.
constexpr Member function(std::string_view name, F f) { return {name, MemberKind::Function, f}; }
constexpr Member macro(std::string_view name, M m) { return {name, MemberKind::Macro, F::GetWindowScaleFactor, m}; }
constexpr Member property_like(std::string_view name, F f) { return {name, MemberKind::PropertyLike, f}; }

constexpr std::array<Member, 9> kStringMembers = {{
    function("is-float", F::StringIsFloat),
    function("to-float", F::StringToFloat),
    property_like("is-empty", F::StringIsEmpty),
    property_like("character-count", F::StringCharacterCount),
    function("to-lowercase", F::StringToLowercase),
    function("to-uppercase", F::StringToUppercase),
    function("starts-with", F::StringStartsWith),
    function("ends-with", F::StringEndsWith),
    function("replace-all", F::StringReplaceAll),
}};

// The last four exist only with closures.
constexpr std::array<Member, 8> kArrayMembers = {{
    property_like("length", F::ArrayLength),
    macro("push", M::ArrayPush),
    macro("remove", M::ArrayRemove),
    macro("insert", M::ArrayInsert),
    macro("index-of", M::ArrayIndexOf),
    function("any", F::ArrayAny),
    function("all", F::ArrayAll),
    function("find-index", F::ArrayFindIndex),
}};
// Cuts the table after "insert". A new member that works without closures belongs before
// "index-of", and this count must grow with it.
constexpr std::size_t kArrayMembersWithoutClosures = 4;

constexpr std::array<Member, 1> kKeysMembers = {{function("to-string", F::KeysToString)}};

// Plain numbers; the members of numbers with units follow them.
constexpr std::array<Member, 15> kNumberMembers = {{
    function("round", F::Round),
    function("ceil", F::Ceil),
    function("floor", F::Floor),
    function("sqrt", F::Sqrt),
    function("asin", F::ASin),
    function("acos", F::ACos),
    function("atan", F::ATan),
    function("log", F::Log),
    function("ln", F::Ln),
    function("pow", F::Pow),
    function("exp", F::Exp),
    macro("sign", M::Sign),
    function("to-fixed", F::ToFixed),
    function("to-precision", F::ToPrecision),
    function("to-string-unlocalized", F::ToStringUnlocalized),
}};

// The last three exist on angles only.
constexpr std::array<Member, 8> kNumberWithUnitMembers = {{
    macro("mod", M::Mod),
    macro("clamp", M::Clamp),
    macro("abs", M::Abs),
    macro("max", M::Max),
    macro("min", M::Min),
    function("sin", F::Sin),
    function("cos", F::Cos),
    function("tan", F::Tan),
}};
// Covers "mod" to "min", rows 0 to 4; the rows from 5 on are the angle functions.
constexpr std::size_t kNumberWithUnitMembersOfAnyUnit = 5;

// The four channel names double as field names of the struct that ColorRgbaStruct returns, so they
// must match it exactly. Rows made with `function` take the receiver as it is, so "brighter" on a
// brush gets the brush itself, while "to-hsv" gets a colour.
constexpr std::array<Member, 11> kColorMembers = {{
    {"red", MemberKind::ColorChannel},
    {"green", MemberKind::ColorChannel},
    {"blue", MemberKind::ColorChannel},
    {"alpha", MemberKind::ColorChannel},
    {"to-hsv", MemberKind::ColorFunction, F::ColorHsvaStruct},
    {"to-oklch", MemberKind::ColorFunction, F::ColorOklchStruct},
    function("brighter", F::ColorBrighter),
    function("darker", F::ColorDarker),
    function("transparentize", F::ColorTransparentize),
    function("with-alpha", F::ColorWithAlpha),
    function("mix", F::ColorMix),
}};

// Both names are also the fields read from the result of the ImageSize builtin.
constexpr std::array<Member, 2> kImageMembers = {{{"width", MemberKind::ImageSize}, {"height", MemberKind::ImageSize}}};

// Builds a finished call with one argument, for members read without parentheses. The call carries
// the context's current location.
Expression member_builtin_call(F function, Expression argument, const LookupCtx& ctx) {
  std::vector<Expression> arguments;
  arguments.push_back(std::move(argument));
  return Expression::FunctionCall{
      {i_tarno_compiler::Callable::Builtin{function}}, std::move(arguments), ctx.current_location()};
}

// The receiver as a colour: a brush is cast, anything else copied.
Expression color_of(const Expression& receiver) {
  if (receiver.ty() == Type::simple(TypeKind::Brush)) return Expression::Cast{receiver, Type::simple(TypeKind::Color)};
  return receiver;
}

// Nothing is called yet, as no arguments are known here. The result keeps the callable, the
// receiver and the current node together for whoever builds the call.
LookupResult member_function_on(Expression base, LookupResultCallable member, const LookupCtx& ctx) {
  return LookupResult::callable(
      {LookupResultCallable::MemberFunction{std::move(member), std::move(base), ctx.current_node}});
}

LookupResultCallable builtin_callable(F function) {
  return {LookupResultCallable::Callable{{i_tarno_compiler::Callable::Builtin{function}}}};
}

// Turns one row into the result for this receiver. It runs inside the callable that offer_members
// passes on, so a row whose result is not asked for costs nothing.
LookupResult build_member(const Member& member, const Expression& receiver, const LookupCtx& ctx) {
  switch (member.kind) {
    case MemberKind::Function: return builtin_member_function_generator(member.function)(receiver, ctx);
    case MemberKind::Macro: return member_macro_generator(member.macro)(receiver, ctx);
    case MemberKind::PropertyLike: return LookupResult::expression(member_builtin_call(member.function, receiver, ctx));
    // The cast happens on the base before it is stored, so the member function already works on a
    // colour when it is called.
    case MemberKind::ColorFunction:
      return member_function_on(color_of(receiver), builtin_callable(member.function), ctx);
    // For "red" on a brush `b` this gives the field "red" of ColorRgbaStruct(b cast to a colour).
    // Each channel read builds its own such call.
    case MemberKind::ColorChannel:
      return LookupResult::expression(Expression::StructFieldAccess{
          member_builtin_call(F::ColorRgbaStruct, color_of(receiver), ctx), std::string(member.name)});
    case MemberKind::ImageSize:
      return LookupResult::expression(
          Expression::StructFieldAccess{member_builtin_call(F::ImageSize, receiver, ctx), std::string(member.name)});
  }
  // Each enumerator returns above; this gives the function a defined result for a value outside
  // the list.
  return LookupResult::expression(Expression::Invalid{});
}

bool offer_members(std::span<const Member> members, const Expression& receiver, const LookupCtx& ctx,
                   EntryVisitor visitor) {
  // Table order is the order of offering. The lambda refers to the row, the receiver and the
  // context by reference, so it is usable only while the offer is running.
  for (const auto& member : members)
    if (offer(visitor, member.name, [&] { return build_member(member, receiver, ctx); })) return true;
  return false;
}

// Offers the five members any number has, then the trigonometric ones for angles. Plain numbers
// come through here too, so a float gets "mod" and "abs" but no "sin".
bool offer_number_with_unit_members(const Expression& receiver, const Type& type, const LookupCtx& ctx,
                                    EntryVisitor visitor) {
  std::span<const Member> members = kNumberWithUnitMembers;
  // A stop has to be passed on at once, or a visitor that is already done would be offered the
  // second slice as well.
  if (offer_members(members.first(kNumberWithUnitMembersOfAnyUnit), receiver, ctx, visitor)) return true;
  if (type != Type::simple(TypeKind::Angle)) return false;
  return offer_members(members.subspan(kNumberWithUnitMembersOfAnyUnit), receiver, ctx, visitor);
}

bool offer_struct_fields(const Expression& receiver, const Struct& record, EntryVisitor visitor) {
  // Only the field names matter here. The lambda refers to the name inside the record, so the
  // caller must keep the record alive during the walk, as for_each_entry does with its local
  // `type`.
  for (const auto& [field, unused] : record.fields)
    if (offer(visitor, field, [&, &field = field] {
          return LookupResult::expression(Expression::StructFieldAccess{receiver, field});
        }))
      return true;
  return false;
}

// The element an element reference names; null when it is gone, which offers
// no members rather than reading a dead element.
ElementRc referenced_element(const Expression::ElementReference& reference) { return reference.element.lock(); }

}  // namespace

// The stored callable is copied into the result, not moved, so one builder can serve several
// receivers.
LookupResult MemberEntryBuilder::operator()(const Expression& receiver, const LookupCtx& ctx) const {
  return member_function_on(receiver, member_, ctx);
}

// The builder is not bound to a receiver and does not check its type; here the member tables
// decide which types a function is offered on.
MemberEntryBuilder builtin_member_function_generator(BuiltinFunction function) {
  return MemberEntryBuilder({LookupResultCallable::Callable{{i_tarno_compiler::Callable::Builtin{function}}}});
}

MemberEntryBuilder member_macro_generator(BuiltinMacroFunction macro) {
  return MemberEntryBuilder({LookupResultCallable::Macro{macro}});
}

// Answers element references and structs directly and leaves other receivers to the base class.
// These shortcuts must agree with for_each_entry, or a name could resolve without being listed, or
// be listed without resolving.
std::optional<LookupResult> ExpressionLookup::lookup(const LookupCtx& ctx, std::string_view name) const {
  // Tested before the type is asked for, in both methods, so an element reference gets the members
  // of its element and not those of a value type.
  if (const auto* reference = receiver_.as<Expression::ElementReference>()) {
    // The locked pointer stays in a local, which keeps the element alive until its lookup has
    // finished.
    auto element = referenced_element(*reference);
    if (!element) return std::nullopt;
    return ElementLookup(element).lookup(ctx, name);
  }
  Type type = receiver_.ty();
  if (type.is(TypeKind::Struct)) {
    const auto& fields = type.struct_record().fields;
    auto found = std::find_if(fields.begin(), fields.end(), [&](const auto& field) { return field.first == name; });
    // A struct offers its fields and nothing else, so a miss is final and no builtin member is
    // tried.
    if (found == fields.end()) return std::nullopt;
    return LookupResult::expression(Expression::StructFieldAccess{receiver_, found->first});
  }
  return LookupObject::lookup(ctx, name);
}

bool ExpressionLookup::for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const {
  if (const auto* reference = receiver_.as<Expression::ElementReference>()) {
    auto element = referenced_element(*reference);
    // A null element gives false, which reads as a walk that ran to its end without being stopped.
    return element && ElementLookup(element).for_each_entry(ctx, visitor);
  }
  Type type = receiver_.ty();
  switch (type.kind()) {
    case TypeKind::Float32:
    case TypeKind::Int32:
    case TypeKind::Percent:
      // The `||` ends the walk once the visitor has stopped in the first table. Percentages count
      // as plain numbers here, so they have "round" and "to-fixed", which types reaching the
      // default case do not get.
      return offer_members(kNumberMembers, receiver_, ctx, visitor) ||
             offer_number_with_unit_members(receiver_, type, ctx, visitor);
    case TypeKind::String: return offer_members(kStringMembers, receiver_, ctx, visitor);
    // Colours and brushes share one table; build_member adds the cast for the rows that need a
    // colour.
    case TypeKind::Color:
    case TypeKind::Brush: return offer_members(kColorMembers, receiver_, ctx, visitor);
    case TypeKind::Image: return offer_members(kImageMembers, receiver_, ctx, visitor);
    case TypeKind::Array: {
      // A span lets the same table be shortened. Without closures it ends after four rows, so
      // "index-of" neither appears in the listing nor gets proposed for a misspelt name.
      std::span<const Member> members = kArrayMembers;
      if (!ctx.type_register.feature_enabled(ExperimentalFeature::Closures))
        members = members.first(kArrayMembersWithoutClosures);
      return offer_members(members, receiver_, ctx, visitor);
    }
    case TypeKind::Struct: return offer_struct_fields(receiver_, type.struct_record(), visitor);
    case TypeKind::Keys: return offer_members(kKeysMembers, receiver_, ctx, visitor);
    default:
      // Types that are no unit product have no members. Angles have no case above, so they too
      // must pass this test to reach "sin", "cos" and "tan".
      if (!type.as_unit_product()) return false;
      return offer_number_with_unit_members(receiver_, type, ctx, visitor);
  }
}

}  // namespace i_tarno_compiler
