// Display, equality and conversion rules of the language's types.
#include "compiler/types/langtype.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"

namespace i_tarno_compiler {

namespace {

// Implements how the language's types are built, printed, compared and converted. A Type is a kind
// with a payload: the factories pair the two, and the accessors end in an internal error when
// another payload is held. Signatures, structures and enumerations sit in shared records, so
// equality tries the pointers before the contents. Conversion starts from equality, goes on to
// rules per kind and ends in unit arithmetic, which treats numbers and lengths as lists of unit
// powers.
constexpr std::array<std::string_view, kTypeKindCount> kSimpleTexts = {
    "<error>",
    "void",
    "?",
    "callback",
    "callback",
    "function",
    "component-factory",
    "float",
    "int",
    "string",
    "color",
    "duration",
    "physical-length",
    "length",
    "relative-font-size",
    "angle",
    "percent",
    "image",
    "bool",
    "model",
    "pathdata",
    "easing",
    "brush",
    "[]",
    "{}",
    "enum",
    "keys",
    "data-transfer",
    "()",
    "element ref",
    "[coord]",
    "[u16]",
    "styled-text",
    "MouseCursor",
    "closure",
};

// Names the kinds that carry data. A new kind with a payload must be added here, as the default
// lets Type::simple build it without one.
bool has_payload(TypeKind kind) {
  switch (kind) {
    case TypeKind::Callback:
    case TypeKind::Function:
    case TypeKind::Array:
    case TypeKind::Struct:
    case TypeKind::Enumeration:
    case TypeKind::UnitProduct: return true;
    default: return false;
  }
}

// Works digit by digit because each superscript is a multi-byte text: 12 becomes ¹². The sign is
// left to the caller.
void append_superscript(std::string& out, unsigned magnitude) {
  constexpr std::array<std::string_view, 10> digits = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
  std::string decimal = std::to_string(magnitude);
  for (char c : decimal) out += digits[static_cast<std::size_t>(c - '0')];
}

// Joins the units in list order. Power 1 stays implicit and a negative power gets ⁻ before its
// digits, so units a and b with powers 1 and -2 read (a×b⁻²). An empty list gives ().
std::string unit_product_text(const UnitProductList& units) {
  std::string out = "(";
  bool first = true;
  for (const auto& [unit, power] : units) {
    if (!first) out += "×";
    first = false;
    out += unit_text(unit);
    if (power == 1) continue;
    if (power < 0) out += "⁻";
    // Widened first: the magnitude of -128 does not fit the power's type.
    int wide = power;
    append_superscript(out, static_cast<unsigned>(wide < 0 ? -wide : wide));
  }
  out += ")";
  return out;
}

// A structure that has a name in the language prints as that name alone. Another is spelled out
// with a comma after each field, the last included, as in { a: int,b: string,}.
std::string struct_text(const Struct& record) {
  if (auto name = record.name.tarno_name()) return *name;
  std::string out = "{ ";
  for (const auto& [field, type] : record.fields) {
    out += field;
    out += ": ";
    out += type.to_string();
    out += ",";
  }
  out += "}";
  return out;
}

// Element variants that an array may hold to stand for a model.
bool is_model_value_type(TypeKind kind) {
  // Lists the kinds without a default, so that a compiler which checks switches over enumerations
  // can point out a kind added later. Type::is_property_type uses the same list, so a change here
  // also changes what a property may hold.
  switch (kind) {
    case TypeKind::InferredProperty:
    case TypeKind::ComponentFactory:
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
    case TypeKind::Image:
    case TypeKind::Bool:
    case TypeKind::Easing:
    case TypeKind::Brush:
    case TypeKind::Array:
    case TypeKind::Struct:
    case TypeKind::Enumeration:
    case TypeKind::Keys:
    case TypeKind::DataTransfer:
    case TypeKind::ElementReference:
    case TypeKind::StyledText:
    case TypeKind::MouseCursor: return true;
    case TypeKind::Invalid:
    case TypeKind::Void:
    case TypeKind::InferredCallback:
    case TypeKind::Callback:
    case TypeKind::Function:
    case TypeKind::Model:
    case TypeKind::PathData:
    case TypeKind::UnitProduct:
    case TypeKind::ArrayOfCoord:
    case TypeKind::ArrayOfU16:
    case TypeKind::Closure: return false;
  }
  return false;
}

// Succeeds when one set of field names contains the other and the common fields convert. {a, b}
// converts to {a} and {a} to {a, b}, but {a, b} does not convert to {b, c}: c is missing while a
// has no counterpart. A target without fields takes any structure.
bool struct_can_convert(const Struct& source, const Struct& target) {
  if (target.fields.empty()) return true;
  bool missing = false;
  for (const auto& [name, target_type] : target.fields) {
    auto found = source.fields.find(name);
    if (found == source.fields.end()) {
      missing = true;
      continue;
    }
    if (!found->second.can_convert(target_type)) return false;
  }
  if (!missing) return true;
  // Reached only when the source lacks a target field; it may then bring no field unknown to the
  // target.
  return std::all_of(source.fields.begin(), source.fields.end(),
                     [&](const auto& field) { return target.fields.contains(field.first); });
}

// Types are a graph of shared nodes: a structure that holds another twice, at every
// level, is a few lines of text and billions of paths. Each node is visited once, on a
// stack of its own, structures before their fields.
void visit_walk(const Type& start, const std::function<void(const Type&)>& visitor) {
  // Holds addresses, so records are the same by identity and not by content. The stored pointers
  // stay valid because the start type keeps alive everything reached from it.
  std::unordered_set<const void*> visited;
  std::vector<const Type*> pending{&start};
  while (!pending.empty()) {
    const Type* type = pending.back();
    pending.pop_back();
    while (type->is(TypeKind::Array)) type = &type->element_type();
    switch (type->kind()) {
      case TypeKind::Callback:
      case TypeKind::Function: {
        const Function& signature = type->signature();
        if (!visited.insert(&signature).second) break;
        // Pushed back to front, since the last entry is popped first: the return type comes out
        // first, then the arguments from left to right.
        for (auto arg = signature.args.rbegin(); arg != signature.args.rend(); ++arg) pending.push_back(&*arg);
        pending.push_back(&signature.return_type);
        break;
      }
      case TypeKind::Struct: {
        const Struct& record = type->struct_record();
        if (!visited.insert(&record).second) break;
        // Anonymous and builtin structures are not reported, but their fields are still walked, so
        // a user type inside them is found.
        if (std::holds_alternative<StructName::User>(record.name.value)) visitor(*type);
        for (auto field = record.fields.rbegin(); field != record.fields.rend(); ++field)
          pending.push_back(&field->second);
        break;
      }
      case TypeKind::Enumeration:
        // Enumerations are not entered in the visited set: one used by two fields of a structure
        // is reported twice.
        if (type->enumeration_record().node) visitor(*type);
        break;
      default: break;
    }
  }
}

}  // namespace

Type Type::simple(TypeKind kind) {
  if (has_payload(kind)) i_tarno_common::internal_error("Type::simple called for a type with payload");
  return Type(kind, std::monostate{});
}

// The signature must not be null: the accessors check which payload is held, not the pointer in
// it, before they dereference.
Type Type::callback(std::shared_ptr<const Function> signature) {
  return Type(TypeKind::Callback, std::move(signature));
}

Type Type::function(std::shared_ptr<const Function> signature) {
  return Type(TypeKind::Function, std::move(signature));
}

// Each call makes a new node, so two separately built arrays of int share no pointer and are found
// equal through their element types.
Type Type::array(Type element) { return Type(TypeKind::Array, std::make_shared<const Type>(std::move(element))); }

Type Type::structure(std::shared_ptr<const Struct> record) { return Type(TypeKind::Struct, std::move(record)); }

Type Type::enumeration(std::shared_ptr<const Enumeration> record) {
  return Type(TypeKind::Enumeration, std::move(record));
}

// The list is passed on unchanged and equality compares it in order, so it should already be in
// the order that canonicalize_unit_product gives.
Type Type::unit_product(UnitProductList units) { return Type(TypeKind::UnitProduct, std::move(units)); }

// Serves callbacks and functions alike, as both use the same payload alternative. The dereference
// after the check relies on internal_error not returning.
const std::shared_ptr<const Function>& Type::shared_signature() const {
  auto* value = std::get_if<std::shared_ptr<const Function>>(&payload_);
  if (!value) i_tarno_common::internal_error("type has no signature");
  return *value;
}

const Function& Type::signature() const { return *shared_signature(); }

// Removes one array layer: [[int]] gives [int].
const Type& Type::element_type() const {
  auto* value = std::get_if<std::shared_ptr<const Type>>(&payload_);
  if (!value) i_tarno_common::internal_error("type is no array");
  return **value;
}

const std::shared_ptr<const Struct>& Type::shared_struct() const {
  auto* value = std::get_if<std::shared_ptr<const Struct>>(&payload_);
  if (!value) i_tarno_common::internal_error("type is no structure");
  return *value;
}

const Struct& Type::struct_record() const { return *shared_struct(); }

const std::shared_ptr<const Enumeration>& Type::shared_enumeration() const {
  auto* value = std::get_if<std::shared_ptr<const Enumeration>>(&payload_);
  if (!value) i_tarno_common::internal_error("type is no enumeration");
  return *value;
}

const Enumeration& Type::enumeration_record() const { return *shared_enumeration(); }

// Unlike the shared records, this list lies in the type itself, so the reference is valid only as
// long as this object is and keeps its value.
const UnitProductList& Type::units() const {
  auto* value = std::get_if<UnitProductList>(&payload_);
  if (!value) i_tarno_common::internal_error("type is no unit product");
  return *value;
}

std::string Type::to_string() const {
  switch (kind_) {
    case TypeKind::Callback: return "callback" + signature_text(signature());
    case TypeKind::Function: return "function" + signature_text(signature());
    case TypeKind::Array: return "[" + element_type().to_string() + "]";
    case TypeKind::Struct: return struct_text(struct_record());
    case TypeKind::Enumeration: return enumeration_record().name;
    case TypeKind::UnitProduct: return unit_product_text(units());
    // The table is read by the kind's number, so its texts must follow the order of TypeKind.
    // Entries of payload kinds, such as [] and {}, are not read here but keep the later ones in
    // place.
    default: return std::string(kSimpleTexts[static_cast<std::size_t>(kind_)]);
  }
}

bool Type::operator==(const Type& other) const {
  if (kind_ != other.kind_) return false;
  // One shared node is equal to itself without a walk over its (maybe doubling) fields.
  if (payload_ == other.payload_) return true;
  // From here on a difference in pointers proves nothing, so the records behind them are compared
  // by content.
  switch (kind_) {
    case TypeKind::Callback:
    case TypeKind::Function: return signature() == other.signature();
    case TypeKind::Array: return element_type() == other.element_type();
    case TypeKind::Struct: return struct_record() == other.struct_record();
    case TypeKind::Enumeration: return enumeration_record() == other.enumeration_record();
    case TypeKind::UnitProduct: return units() == other.units();
    default: return true;
  }
}

// Gives the one unit behind a dimensioned kind. Numbers and percent have none; as_unit_product
// treats them as the empty product.
std::optional<Unit> Type::default_unit() const {
  switch (kind_) {
    case TypeKind::Duration: return Unit::Ms;
    case TypeKind::PhysicalLength: return Unit::Phx;
    case TypeKind::LogicalLength: return Unit::Px;
    case TypeKind::Rem: return Unit::Rem;
    case TypeKind::Angle: return Unit::Deg;
    default: return std::nullopt;
  }
}

// Brings types to a common form for unit arithmetic: float is the empty product and a logical
// length is px to the power 1. A kind such as string gives nullopt, meaning that units cannot
// relate it to anything.
std::optional<UnitProductList> Type::as_unit_product() const {
  switch (kind_) {
    case TypeKind::Float32:
    case TypeKind::Int32:
    case TypeKind::Percent: return UnitProductList{};
    case TypeKind::UnitProduct: return units();
    default:
      if (auto unit = default_unit()) return UnitProductList{{*unit, 1}};
      return std::nullopt;
  }
}

bool Type::is_property_type() const {
  // A property holds exactly the kinds of values that an array may hold to stand for a model.
  return is_model_value_type(kind_);
}

// Not symmetric: int converts to string and percent to float, but not back. A break in the switch
// is no refusal yet; it leads on to the unit comparison below.
bool Type::can_convert(const Type& target) const {
  if (*this == target) return true;
  const TypeKind source = kind_;
  switch (target.kind()) {
    case TypeKind::Invalid:
    case TypeKind::Void: return true;
    case TypeKind::Float32:
      if (source == TypeKind::Int32 || source == TypeKind::Percent) return true;
      break;
    case TypeKind::Int32:
      if (source == TypeKind::Float32) return true;
      break;
    case TypeKind::String:
      if (source == TypeKind::Float32 || source == TypeKind::Int32) return true;
      break;
    case TypeKind::Color:
      if (source == TypeKind::Brush) return true;
      break;
    case TypeKind::Brush:
      if (source == TypeKind::Color) return true;
      break;
    case TypeKind::PhysicalLength:
      if (source == TypeKind::LogicalLength || source == TypeKind::Rem) return true;
      break;
    case TypeKind::LogicalLength:
      if (source == TypeKind::PhysicalLength || source == TypeKind::Rem) return true;
      break;
    case TypeKind::Rem:
      if (source == TypeKind::PhysicalLength || source == TypeKind::LogicalLength) return true;
      break;
    case TypeKind::Model:
      if (source == TypeKind::Float32 || source == TypeKind::Int32) return true;
      // Only the kind of the array's element counts: [[int]] qualifies because its element is an
      // array, whatever that holds, while an array of callbacks does not.
      if (source == TypeKind::Array && is_model_value_type(element_type().kind())) return true;
      break;
    case TypeKind::Struct:
      if (source == TypeKind::Struct) return struct_can_convert(struct_record(), target.struct_record());
      break;
    default: break;
  }
  // Units decide only when at least one side is a unit product. Without this test float and
  // percent would meet as two empty products, and float would convert to percent.
  if (source != TypeKind::UnitProduct && target.kind() != TypeKind::UnitProduct) return false;
  auto from = as_unit_product();
  auto to = target.as_unit_product();
  if (!from || !to) return false;
  return unit_product_length_conversion(*from, *to).has_value();
}

// Gives texts such as (x: int, string) -> bool. The name list may be shorter than the arguments or
// hold empty names; such an argument shows only its type. A Void result leaves out the arrow.
std::string signature_text(const Function& signature) {
  std::string out = "(";
  for (std::size_t i = 0; i < signature.args.size(); ++i) {
    if (i > 0) out += ", ";
    if (i < signature.arg_names.size() && !signature.arg_names[i].empty()) {
      out += signature.arg_names[i];
      out += ": ";
    }
    out += signature.args[i].to_string();
  }
  out += ")";
  if (!signature.return_type.is(TypeKind::Void)) {
    out += " -> ";
    out += signature.return_type.to_string();
  }
  return out;
}

// Compares exactly, case included; the position of the first match becomes the value's index. The
// enumeration must not be null.
std::optional<EnumerationValue> try_value_from_string(const std::shared_ptr<const Enumeration>& enumeration,
                                                      std::string_view text) {
  const auto& values = enumeration->values;
  auto found = std::find(values.begin(), values.end(), text);
  if (found == values.end()) return std::nullopt;
  return EnumerationValue{static_cast<std::size_t>(found - values.begin()), enumeration};
}

// Read by the enumerator's number, so the texts must keep the order of BuiltinStruct.
std::string_view builtin_struct_debug_name(BuiltinStruct identity) {
  constexpr std::array<std::string_view, kBuiltinStructCount> names = {
      "KeyboardModifiers",
      "PointerEvent",
      "PointerScrollEvent",
      "KeyEvent",
      "DropEvent",
      "StandardListViewItem",
      "TableColumn",
      "FontMetrics",
      "InputMethodHints",
      "MenuEntry",
      "Edges",
      "LogicalPosition",
      "LogicalSize",
      "ColorRgba",
      "ColorHsva",
      "ColorOklch",
      "PathMoveTo",
      "PathLineTo",
      "PathArcTo",
      "PathCubicTo",
      "PathQuadraticTo",
      "PathClose",
      "PathElement",
      "Point",
      "Size",
      "StateInfo",
      "PropertyAnimation",
      "GridLayoutData",
      "GridLayoutInputData",
      "BoxLayoutData",
      "BoxLayoutOrthoData",
      "FlexboxLayoutData",
      "LayoutItemInfo",
      "FlexboxLayoutItemInfo",
      "FlexItemProps",
      "Padding",
      "LayoutInfo",
  };
  return names[static_cast<std::size_t>(identity)];
}

// Without a name here, struct_text spells out the fields. LogicalPosition and LogicalSize go by
// Point and Size; any other builtin structure has a name only if it stands before LogicalPosition
// in the enumeration. Moving an enumerator across that border therefore changes the printed type.
std::optional<std::string> StructName::tarno_name() const {
  if (auto* user = std::get_if<User>(&value)) return user->name;
  if (auto* builtin = std::get_if<BuiltinStruct>(&value)) {
    if (*builtin == BuiltinStruct::LogicalPosition) return "Point";
    if (*builtin == BuiltinStruct::LogicalSize) return "Size";
    if (static_cast<std::size_t>(*builtin) < static_cast<std::size_t>(BuiltinStruct::LogicalPosition))
      return std::string(builtin_struct_debug_name(*builtin));
  }
  return std::nullopt;
}

// User structures match by name alone. The index is compared first because std::get throws when
// the other side holds a different alternative.
bool StructName::operator==(const StructName& other) const {
  if (value.index() != other.value.index()) return false;
  if (auto* user = std::get_if<User>(&value)) return user->name == std::get<User>(other.value).name;
  if (auto* builtin = std::get_if<BuiltinStruct>(&value)) return *builtin == std::get<BuiltinStruct>(other.value);
  return true;
}

// Writes the modifiers in a fixed order and then the quoted key: control, an ignored shift and the
// key a give Control+Shift?+"a". An empty key gives an empty text whatever the modifiers.
std::string Keys::to_string() const {
  if (key.empty()) return {};
  std::string out;
  if (modifiers.meta) out += "Meta+";
  if (modifiers.control) out += "Control+";
  // The ignore flag wins over the modifier itself, so Alt?+ and Alt+ never appear together; shift
  // follows the same rule.
  if (ignore_alt) {
    out += "Alt?+";
  } else if (modifiers.alt) {
    out += "Alt+";
  }
  if (ignore_shift) {
    out += "Shift?+";
  } else if (modifiers.shift) {
    out += "Shift+";
  }
  out += '"';
  for (std::size_t i = 0; i < key.size(); ++i) {
    // Made unsigned because a plain char may be negative from 0x80 on and would then pass the test
    // for control characters.
    auto byte = static_cast<unsigned char>(key[i]);
    if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", byte);
      continue;
    }
    // U+0080 to U+009F are the two-byte sequences C2 80 to C2 9F.
    if (byte == 0xc2 && i + 1 < key.size()) {
      auto next = static_cast<unsigned char>(key[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        out += fmt::format("\\u{{{:x}}}", next);
        ++i;
        continue;
      }
    }
    out += key[i];
  }
  out += '"';
  return out;
}

void visit_declared_types(const Type& type, const std::function<void(const Type&)>& visitor) {
  visit_walk(type, visitor);
}

// Tells whether two products differ only in their length units, and by which counts. The
// differences of phx, px and rem must add up to zero, and those of the other units must each be
// zero. px to phx gives {0, -1}, rem to px {-1, 0} and rem to phx {-1, -1}; px to px² fails, as
// the sum is -1.
std::optional<std::pair<std::int8_t, std::int8_t>> unit_product_length_conversion(const UnitProductList& from,
                                                                                  const UnitProductList& to) {
  if (from.empty() && to.empty()) return std::pair<std::int8_t, std::int8_t>{0, 0};
  // Counted wide: at 8 bits, powers such as 127 and -128 would wrap into a
  // difference that looks convertible.
  std::array<int, kUnits.size()> counters{};
  for (const auto& [unit, power] : from) counters[static_cast<std::size_t>(unit)] += power;
  for (const auto& [unit, power] : to) counters[static_cast<std::size_t>(unit)] -= power;
  auto& d_phx = counters[static_cast<std::size_t>(Unit::Phx)];
  auto& d_px = counters[static_cast<std::size_t>(Unit::Px)];
  auto& d_rem = counters[static_cast<std::size_t>(Unit::Rem)];
  if (d_phx + d_px + d_rem != 0) return std::nullopt;
  std::pair<int, int> counts;
  if (d_rem == 0) {
    counts = {0, d_phx};
  } else if (d_px != 0) {
    counts = {d_px, d_phx};
  } else {
    counts = {d_phx, d_phx};
  }
  // These names refer to the counters themselves, so they are cleared only after counts has been
  // taken. What remains belongs to other units, and a leftover such as ms refuses the conversion.
  d_phx = d_px = d_rem = 0;
  if (std::any_of(counters.begin(), counters.end(), [](int c) { return c != 0; })) return std::nullopt;
  auto fits = [](int c) {
    return c >= std::numeric_limits<std::int8_t>::min() && c <= std::numeric_limits<std::int8_t>::max();
  };
  if (!fits(counts.first) || !fits(counts.second)) return std::nullopt;
  return std::pair<std::int8_t, std::int8_t>{static_cast<std::int8_t>(counts.first),
                                             static_cast<std::int8_t>(counts.second)};
}

// Sorts by falling power and then by unit, so that equal products become equal lists. Entries of
// the same unit are not merged; combine_unit_products has already summed them when it calls this.
void canonicalize_unit_product(UnitProductList& units) {
  std::erase_if(units, [](const UnitPower& pair) { return pair.power == 0; });
  std::sort(units.begin(), units.end(), [](const UnitPower& a, const UnitPower& b) {
    if (a.power != b.power) return a.power > b.power;
    return a.unit < b.unit;
  });
}

// Multiplying adds the powers and dividing subtracts them, so px divided by px leaves the empty
// product. Sums are kept as int and checked against the 8-bit range afterwards: 127 + 1 is
// reported as 128 instead of wrapping.
tl::expected<UnitProductList, std::string> combine_unit_products(const UnitProductList& lhs, const UnitProductList& rhs,
                                                                 UnitOperation op) {
  std::array<int, kUnits.size()> powers{};
  for (const auto& [unit, power] : lhs) powers[static_cast<std::size_t>(unit)] += power;
  const int sign = op == UnitOperation::Multiply ? 1 : -1;
  for (const auto& [unit, power] : rhs) powers[static_cast<std::size_t>(unit)] += sign * power;
  UnitProductList result;
  // The position in powers is the unit's number and kUnits turns it back into the unit, so kUnits
  // must list the units in enumerator order.
  for (std::size_t i = 0; i < powers.size(); ++i) {
    if (powers[i] == 0) continue;
    if (powers[i] < std::numeric_limits<std::int8_t>::min() || powers[i] > std::numeric_limits<std::int8_t>::max())
      return tl::unexpected(fmt::format("The power of the unit '{}' is out of range ({})",
                                        i == 0 ? std::string_view("number") : unit_text(kUnits[i]), powers[i]));
    result.push_back({kUnits[i], static_cast<std::int8_t>(powers[i])});
  }
  canonicalize_unit_product(result);
  return result;
}

}  // namespace i_tarno_compiler
