// Types of the UI language and the records some of them carry: signatures,
// structures, enumerations, key combinations, and the compile-time constants
// that hold default values.
//
// Types are immutable values. Copying one shares the record it carries (with an
// atomic count, since the builtin tables hand the same records to compilations
// on every thread); only the unit list of a unit product is copied. The display
// text of a type is also its name in the language, so the type register keys
// types by it. Nothing here knows of elements, documents or the syntax tree.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "compiler/syntax/source_location.h"
#include "compiler/syntax/units.h"

namespace i_tarno_compiler {

struct Function;
struct Struct;
struct Enumeration;

// The variant order is the index the binary form writes; never reorder.
enum class TypeKind : std::uint8_t {
  Invalid,
  Void,
  InferredProperty,
  InferredCallback,
  Callback,
  Function,
  ComponentFactory,
  Float32,
  Int32,
  String,
  Color,
  Duration,
  PhysicalLength,
  LogicalLength,
  Rem,
  Angle,
  Percent,
  Image,
  Bool,
  Model,
  PathData,
  Easing,
  Brush,
  Array,
  Struct,
  Enumeration,
  Keys,
  DataTransfer,
  UnitProduct,
  ElementReference,
  ArrayOfCoord,
  ArrayOfU16,
  StyledText,
  MouseCursor,
  Closure,
};

inline constexpr std::size_t kTypeKindCount = 35;

// One factor of a unit product: a unit raised to a non-zero power.
struct UnitPower {
  Unit unit = Unit::None;
  std::int8_t power = 0;
  bool operator==(const UnitPower&) const = default;
};

// Canonical form: no power 0, descending power, then ascending unit. Equality
// and display rely on it, so every producer keeps to it.
using UnitProductList = std::vector<UnitPower>;

class Type {
 public:
  // `Invalid`.
  Type() = default;
  // A type without payload; asking for a kind with payload this way stops the program.
  static Type simple(TypeKind kind);
  static Type invalid() { return Type(); }
  static Type void_type() { return simple(TypeKind::Void); }
  static Type callback(std::shared_ptr<const Function> signature);
  static Type function(std::shared_ptr<const Function> signature);
  static Type array(Type element);
  static Type structure(std::shared_ptr<const Struct> record);
  static Type enumeration(std::shared_ptr<const Enumeration> record);
  // Takes the list as given; callers hand it in canonical form.
  static Type unit_product(UnitProductList units);

  void swap(Type& other) noexcept {
    std::swap(kind_, other.kind_);
    payload_.swap(other.payload_);
  }

  TypeKind kind() const { return kind_; }
  bool is(TypeKind kind) const { return kind_ == kind; }

  // The payload accessors stop the program when the kind has no such payload.
  const Function& signature() const;
  const std::shared_ptr<const Function>& shared_signature() const;
  const Type& element_type() const;
  const Struct& struct_record() const;
  const std::shared_ptr<const Struct>& shared_struct() const;
  const Enumeration& enumeration_record() const;
  const std::shared_ptr<const Enumeration>& shared_enumeration() const;
  const UnitProductList& units() const;

  // The text users see, which is also the type's name in the language.
  std::string to_string() const;

  bool operator==(const Type& other) const;

  // The unit a bare number takes in this type, if any.
  std::optional<Unit> default_unit() const;
  // A number with a unit: a duration, a length or an angle (no percent, no product).
  bool is_unit() const { return default_unit().has_value(); }
  // The type as a product of units; none for types that are no numbers.
  std::optional<UnitProductList> as_unit_product() const;
  // Whether a value of this type may be used where `target` is expected.
  bool can_convert(const Type& target) const;
  // Whether a property may hold values of this type; callables, models and
  // internal types may not.
  bool is_property_type() const;

 private:
  using Payload = std::variant<std::monostate, std::shared_ptr<const Function>, std::shared_ptr<const Type>,
                               std::shared_ptr<const Struct>, std::shared_ptr<const Enumeration>, UnitProductList>;
  Type(TypeKind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  TypeKind kind_ = TypeKind::Invalid;
  Payload payload_;
};

// The signature of a callback or function.
struct Function {
  Type return_type = Type::void_type();
  std::vector<Type> args;
  // By position; may be shorter than `args`, and an entry may be empty: such a
  // parameter is shown by its type alone.
  std::vector<std::string> arg_names;

  bool operator==(const Function&) const = default;
};

// The signature text after "callback" or "function": "(int, name: string) -> bool".
std::string signature_text(const Function& signature);

struct Enumeration {
  std::string name;
  std::vector<std::string> values;
  std::size_t default_value = 0;
  // Present for enumerations declared in a document.
  std::optional<SourceLocation> node;
  bool is_public = false;
  std::vector<std::string> rust_attributes;

  // Only the names take part: two declarations of one name are one enumeration.
  bool operator==(const Enumeration& other) const { return name == other.name; }
};

struct EnumerationValue {
  std::size_t value = 0;  // always a valid index into the enumeration's values
  std::shared_ptr<const Enumeration> enumeration;

  // The value's name.
  std::string_view to_string() const { return enumeration->values[value]; }
  bool operator==(const EnumerationValue& other) const {
    return value == other.value && *enumeration == *other.enumeration;
  }
};

// The value whose name equals `text` byte for byte; none otherwise.
std::optional<EnumerationValue> try_value_from_string(const std::shared_ptr<const Enumeration>& enumeration,
                                                      std::string_view text);

// The identity of a builtin structure; identities 0 to 12 have language names.
enum class BuiltinStruct : std::uint8_t {
  KeyboardModifiers,
  PointerEvent,
  PointerScrollEvent,
  KeyEvent,
  DropEvent,
  StandardListViewItem,
  TableColumn,
  FontMetrics,
  InputMethodHints,
  MenuEntry,
  Edges,
  LogicalPosition,
  LogicalSize,
  ColorRgba,
  ColorHsva,
  ColorOklch,
  PathMoveTo,
  PathLineTo,
  PathArcTo,
  PathCubicTo,
  PathQuadraticTo,
  PathClose,
  PathElement,
  Point,
  Size,
  StateInfo,
  PropertyAnimation,
  GridLayoutData,
  GridLayoutInputData,
  BoxLayoutData,
  BoxLayoutOrthoData,
  FlexboxLayoutData,
  LayoutItemInfo,
  FlexboxLayoutItemInfo,
  FlexItemProps,
  Padding,
  LayoutInfo,
};

inline constexpr std::size_t kBuiltinStructCount = 37;

// The identity's debugging name ("LogicalPosition").
std::string_view builtin_struct_debug_name(BuiltinStruct identity);

struct StructName {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct User {
    std::string name;
    SourceLocation node;
    std::vector<std::string> rust_attributes;
    std::vector<std::string> field_order;  // as the declaration lists them
  };
  using Value = std::variant<None, User, BuiltinStruct>;
  Value value;

  // The structure's name in the language, if it has one.
  std::optional<std::string> tarno_name() const;
  bool operator==(const StructName& other) const;
};

// A compile-time constant. Immutable once built, so sub-trees are shared
// rather than copied; that is indistinguishable from owning them.
struct ConstantExpression {
  struct StringLiteral {
    std::string value;
  };
  struct NumberLiteral {
    double value = 0;
    Unit unit = Unit::None;
  };
  struct BoolLiteral {
    bool value = false;
  };
  struct Cast {
    std::shared_ptr<const ConstantExpression> from;
    Type to;
  };
  struct UnaryOp {
    std::shared_ptr<const ConstantExpression> sub;
    char32_t op = 0;
  };
  struct StructValue {
    std::shared_ptr<const Struct> ty;
    std::map<std::string, ConstantExpression> values;
  };
  struct ArrayValue {
    Type element_ty;
    std::vector<ConstantExpression> values;
  };
  // The alternative order is the index the binary form writes.
  using Value =
      std::variant<StringLiteral, NumberLiteral, BoolLiteral, EnumerationValue, Cast, UnaryOp, StructValue, ArrayValue>;
  Value value;
};

struct Struct {
  std::map<std::string, Type> fields;  // ordered by name
  std::map<std::string, ConstantExpression> field_defaults;
  StructName name;

  // Defaults take no part.
  bool operator==(const Struct& other) const { return fields == other.fields && name == other.name; }
};

struct KeyboardModifiers {
  bool alt = false;
  bool control = false;
  bool meta = false;
  bool shift = false;
  bool operator==(const KeyboardModifiers&) const = default;
};

// A key combination.
struct Keys {
  std::string key;
  KeyboardModifiers modifiers;
  bool ignore_shift = false;
  bool ignore_alt = false;

  // "Control+Shift?+\"a\""; empty when there is no key.
  std::string to_string() const;
  bool operator==(const Keys&) const = default;
};

// Calls `visitor` for every structure and enumeration declared in a document
// that `type` mentions, a structure before what is inside it, each occurrence.
void visit_declared_types(const Type& type, const std::function<void(const Type&)>& visitor);

// Counts (font size, scale factor) that turn a value of `from` into `to`; none
// when the products differ in anything but how lengths are spread over
// physical, logical and font-relative pixels.
std::optional<std::pair<std::int8_t, std::int8_t>> unit_product_length_conversion(const UnitProductList& from,
                                                                                  const UnitProductList& to);

enum class UnitOperation { Multiply, Divide };

// The canonical product of `lhs` and `rhs` (or their quotient), each given as
// a unit product. A power beyond the signed 8-bit range is an error: a wrapped
// power would silently name a different type.
tl::expected<UnitProductList, std::string> combine_unit_products(const UnitProductList& lhs, const UnitProductList& rhs,
                                                                 UnitOperation op);

// Sorts pairs into canonical order and drops powers of 0; the input names each
// unit at most once.
void canonicalize_unit_product(UnitProductList& units);

}  // namespace i_tarno_compiler
