// Reader of the binary form of a lowered program.
//
// Every read goes through one cursor that keeps the first fault and then
// reads as if the bytes had ended, so a fault stops every loop at its next
// turn; a count is never larger than the bytes left, each element taking at
// least one. Expressions, tree nodes and types are read by recursion, one
// level a call, within a depth limit; each alternative of an expression has
// a function of its own, so a level costs a small frame.
#include "compiler/llr/deserialize.h"

#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "common/internal_error.h"
#include "compiler/llr/expression_fields.h"
#include "compiler/llr/serialize.h"
#include "compiler/types/builtin_elements.h"
#include "compiler/types/builtin_structs.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler::llr {

namespace {

using X = Expression;

// Decodes each sequence as well as checking its shape, because a well-shaped sequence can still
// stand for a number that UTF-8 does not allow. `character` relies on this check having passed.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t c = 0;
    // The high bits of the lead byte give the length and the rest are the first bits of the code
    // point. A continuation byte in lead position, 0x80 to 0xBF, matches no branch and is refused.
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      c = lead & 0x07;
    } else {
      return false;
    }
    // The length is compared with what is left before the continuation bytes are read, so a
    // sequence cut off at the end does not read past the text.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The table holds the smallest code point that needs each length, which refuses overlong
    // forms: C0 80 decodes to 0, below 0x80. Surrogates are refused too: ED A0 80 decodes to
    // 0xD800.
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// The cursor over the bytes together with the tables shared by one read. It does not own the
// bytes, and the views it hands out and the keys of two of its tables point into them, so they
// must outlive the reader.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool ok() const { return !error_; }
  std::size_t position() const { return position_; }
  std::size_t left() const { return bytes_.size() - position_; }
  const std::optional<ReadError>& error() const { return error_; }

  // The offset is stored before the cursor jumps to the end, so it tells where the first fault was
  // met. After the jump `left` is 0, `byte` gives 0 and loops testing `ok` stop; later calls leave
  // the first error in place.
  void fail(std::string_view what) {
    if (!error_) error_ = ReadError{std::string(what), position_};
    position_ = bytes_.size();
  }

  // After a fault this gives 0, which `boolean` reads as false and `tag` as the first alternative.
  // Callers can therefore finish a record without testing each field, as long as the result is
  // dropped later.
  std::uint8_t byte() {
    if (position_ >= bytes_.size()) {
      fail("the bytes end before the form does");
      return 0;
    }
    return bytes_[position_++];
  }
  bool boolean() {
    const std::uint8_t value = byte();
    if (value > 1) fail("a boolean is neither 0 nor 1");
    return value == 1;
  }
  // An unsigned LEB128 number of at most `bits` bits.
  std::uint64_t varint(unsigned bits = 64) {
    // Each byte carries seven bits, lowest group first, and its top bit says that another follows.
    // AC 02 reads as 0x2C plus 2 << 7, which is 44 + 256 = 300.
    std::uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
      const std::uint8_t b = byte();
      if (!ok()) return 0;
      const std::uint64_t part = b & 0x7F;
      // The tenth byte is shifted by 63 and has room for a single bit. A larger part would lose
      // bits in the shift, and a further continuation bit, tested below, would shift by 70, which
      // is undefined for 64 bits.
      if (shift == 63 && part > 1) return too_large();
      value |= part << shift;
      if ((b & 0x80) == 0) break;
      if (shift >= 63) return too_large();
    }
    // Narrower fields are read in full and then tested, so a value of 2^32 in a 32-bit field is a
    // fault and is not cut to 0. The test on `bits` avoids a shift by the full 64.
    if (bits < 64 && (value >> bits) != 0) return too_large();
    return value;
  }
  std::uint32_t u32() { return static_cast<std::uint32_t>(varint(32)); }
  std::int32_t signed32() {
    const std::uint32_t z = u32();
    return static_cast<std::int32_t>((z >> 1) ^ (0U - (z & 1U)));
  }
  template <class Tag>
  TypedIndex<Tag> index() {
    return TypedIndex<Tag>(u32());
  }
  // A variant number written as one byte, below `count`.
  std::size_t tag(std::size_t count, std::string_view what) {
    // The result is below `count` even after a fault, when it is 0, so callers may cast it to an
    // enumeration or index a table with it. A tag is a single byte, which limits a form to 256
    // alternatives.
    const std::uint8_t value = byte();
    if (value >= count) {
      fail(what);
      return 0;
    }
    return value;
  }
  // The number of elements of a list: each takes a byte at least.
  std::size_t count() {
    const std::uint64_t value = varint();
    // With 3 bytes left, a count of 5 is refused at once. This keeps a loop over the count within
    // the size of the input, and it holds only while each element of a list writes at least one
    // byte.
    if (value > left()) {
      fail("a count is larger than the bytes left");
      return 0;
    }
    return static_cast<std::size_t>(value);
  }
  // The bytes are put together lowest first by shifting, so the result does not depend on the byte
  // order of the machine. The bit cast keeps the exact pattern, including that of a NaN.
  float f32() {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(byte()) << (8 * i);
    return std::bit_cast<float>(bits);
  }
  double f64() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(byte()) << (8 * i);
    return std::bit_cast<double>(bits);
  }
  // Gives a view into the input, without a copy. The comparison with `left` also avoids the
  // overflow that adding the length to the position could cause.
  std::string_view raw(std::size_t length) {
    if (length > left()) {
      fail("a length is larger than the bytes left");
      return {};
    }
    std::string_view view(reinterpret_cast<const char*>(bytes_.data() + position_), length);
    position_ += length;
    return view;
  }
  std::string_view string_view() {
    // The length counts bytes, not characters, so the bound in `count` fits it exactly.
    const std::size_t length = count();
    const std::string_view text = raw(length);
    // By now the cursor stands behind the text, so the offset reported for bad UTF-8 is the end of
    // the text and not its first bad byte.
    if (!valid_utf8(text)) {
      fail("a text is not UTF-8");
      return {};
    }
    return text;
  }
  std::string string() { return std::string(string_view()); }
  std::vector<std::string> strings() {
    std::vector<std::string> texts;
    const std::size_t n = count();
    for (std::size_t i = 0; i < n && ok(); ++i) texts.push_back(string());
    return texts;
  }
  // A character is stored as a text holding exactly one code point.
  char32_t character() {
    const std::string_view text = string_view();
    if (!ok()) return 0;
    if (text.empty() || text.size() > 4) {
      fail("a character is not one code point");
      return 0;
    }
    const auto lead = static_cast<unsigned char>(text[0]);
    // The text has passed `valid_utf8`, so the lead byte alone tells the length of the first code
    // point. If the text is longer than that, a second one follows: "ab" has size 2 but a first
    // length of 1.
    const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
    if (length != text.size()) {
      fail("a character is not one code point");
      return 0;
    }
    // The payload of the lead byte comes first and each further byte adds six bits. For C3 A9 this
    // gives 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
    return c;
  }
  // The exact bytes read since `begin`, used as a key or for comparison. Call it only while `ok`
  // holds: after a fault the cursor is at the end and the view would take in unread bytes.
  std::string_view span_since(std::size_t begin) const {
    return {reinterpret_cast<const char*>(bytes_.data() + begin), position_ - begin};
  }

  // Changed only by `Level`, and shared by types, constants, expressions and tree nodes, so the
  // limit applies to their combined nesting.
  int depth = 0;
  // Records written in full at every place they occur, read once each: the
  // same bytes give the same shared record.
  std::unordered_map<std::string_view, std::shared_ptr<const Struct>> structs;
  std::unordered_map<std::string_view, std::shared_ptr<const Enumeration>> enumerations;
  // Filled by `read_native_class_table` and looked up by `read_sub_component`, so the table has to
  // be read before the unit.
  std::unordered_map<std::string, std::shared_ptr<const NativeClass>> classes;

 private:
  // Returns the 0 that `varint` gives on a fault, so that a check can fail and return in one
  // statement.
  std::uint64_t too_large() {
    fail("a number is too large for its field");
    return 0;
  }

  std::span<const std::uint8_t> bytes_;
  // Stays at or below the size of the bytes; `left` subtracts without a check because of that.
  std::size_t position_ = 0;
  std::optional<ReadError> error_;
};

// One level deeper for as long as it lives; past the limit the read fails.
class Level {
 public:
  explicit Level(Reader& r) : r_(r) {
    // The depth is raised before the test, and a failed level is still a constructed object whose
    // destructor lowers it again. The count therefore stays balanced on every path out of a
    // function.
    if (++r_.depth > kReadDepthLimit) r_.fail("the form nests deeper than the reader goes");
  }
  // A copy would lower the depth a second time when destroyed.
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;
  ~Level() { --r_.depth; }

 private:
  Reader& r_;
};

// Types, structures, enumerations, constants -------------------------------------

Type read_type(Reader& r);
// Declared ahead because the readers call each other: a structure holds types and default
// constants, a type can hold a structure, and a constant can hold both.
ConstantExpression read_constant(Reader& r);
std::shared_ptr<const Struct> read_struct_reference(Reader& r);

// Kind 0 is followed by the number of a builtin enumeration, kind 1 by the whole record. The
// result is null exactly when the read has failed, so callers test `ok` before using it. No
// `Level` is needed, as an enumeration nests nothing.
std::shared_ptr<const Enumeration> read_enumeration_reference(Reader& r) {
  const std::size_t begin = r.position();
  const std::uint8_t kind = r.byte();
  if (!r.ok()) return nullptr;
  if (kind == 0) {
    const std::uint8_t index = r.byte();
    if (index >= kBuiltinEnumCount) {
      r.fail("no builtin enumeration has this number");
      return nullptr;
    }
    return builtin_types().enums[index];
  }
  if (kind != 1) {
    r.fail("an enumeration reference is neither builtin nor written in full");
    return nullptr;
  }
  auto record = std::make_shared<Enumeration>();
  record->name = r.string();
  record->values = r.strings();
  record->default_value = static_cast<std::size_t>(r.varint());
  record->is_public = r.boolean();
  record->rust_attributes = r.strings();
  if (!r.ok()) return nullptr;
  // An enumeration needs at least one value, and its default must be the index of one: with 3
  // values, 0 to 2 pass and 3 fails.
  if (record->values.empty() || record->default_value >= record->values.size()) {
    r.fail("an enumeration's default is none of its values");
    return nullptr;
  }
  // The key runs from the kind byte to the end of the record. When the same bytes were read
  // before, the insertion does nothing, the new record is dropped and the earlier one is returned,
  // so equal references share one object.
  auto [found, inserted] = r.enumerations.try_emplace(r.span_since(begin), std::move(record));
  return found->second;
}

std::map<std::string, ConstantExpression> read_constant_map(Reader& r) {
  std::map<std::string, ConstantExpression> values;
  const std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    std::string name = r.string();
    ConstantExpression value = read_constant(r);
    // Keys must rise strictly, which refuses duplicates as well, since a name is not less than
    // itself. That also makes the end the right place for the insertion hint.
    if (!values.empty() && !(values.rbegin()->first < name)) r.fail("a map's keys are out of order");
    // The test is needed after the order check too, so that a key that has just been refused is
    // not inserted.
    if (r.ok()) values.emplace_hint(values.end(), std::move(name), std::move(value));
  }
  return values;
}

// Reads the fields, their defaults and then the name. Field types may lead back here through
// `read_type`; the nesting is counted by the callers and not in this function.
std::shared_ptr<const Struct> read_struct_record(Reader& r) {
  auto record = std::make_shared<Struct>();
  const std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    std::string name = r.string();
    Type type = read_type(r);
    if (!record->fields.empty() && !(record->fields.rbegin()->first < name)) r.fail("a map's keys are out of order");
    if (r.ok()) record->fields.emplace_hint(record->fields.end(), std::move(name), std::move(type));
  }
  record->field_defaults = read_constant_map(r);
  switch (r.tag(3, "no structure name has this number")) {
    case 0: record->name.value = StructName::None{}; break;
    case 1: {
      StructName::User user;
      user.name = r.string();
      user.rust_attributes = r.strings();
      user.field_order = r.strings();
      record->name.value = std::move(user);
      break;
    }
    default: {
      // Name form 2 is a structure written out with its fields that also carries a builtin
      // identity. It differs from reference kind 0, where the identity stands alone and the
      // program supplies the fields.
      const std::size_t identity = r.tag(kBuiltinStructCount, "no builtin structure has this number");
      record->name.value = static_cast<BuiltinStruct>(identity);
      break;
    }
  }
  if (!r.ok()) return nullptr;
  return record;
}

std::shared_ptr<const Struct> read_struct_reference(Reader& r) {
  // Constants come here directly, without passing through `read_type`, so the reference counts a
  // level of its own. A structure reached as a type takes two levels, one here and one there.
  Level level(r);
  const std::size_t begin = r.position();
  const std::uint8_t kind = r.byte();
  if (!r.ok()) return nullptr;
  if (kind == 0) {
    const std::size_t identity = r.tag(kBuiltinStructCount, "no builtin structure has this number");
    if (!r.ok()) return nullptr;
    auto record = i_tarno_compiler::find(static_cast<BuiltinStruct>(identity));
    // A number within range may still have no record to return. The fault is set here, so a null
    // result and a failed read go together for the callers.
    if (!record) r.fail("no builtin structure has this number");
    return record;
  }
  if (kind != 1) {
    r.fail("a structure reference is neither builtin nor written in full");
    return nullptr;
  }
  auto record = read_struct_record(r);
  if (!record) return nullptr;
  // Structures nested in this one were already entered during its own read. The first record with
  // these bytes wins, and a later identical one is replaced by it.
  auto [found, inserted] = r.structs.try_emplace(r.span_since(begin), std::move(record));
  return found->second;
}

Type read_type(Reader& r) {
  Level level(r);
  const std::uint64_t number = r.varint();
  if (!r.ok()) return Type();
  if (number >= kTypeKindCount) {
    r.fail("no type has this number");
    return Type();
  }
  const auto kind = static_cast<TypeKind>(number);
  switch (kind) {
    case TypeKind::Invalid: return Type();
    case TypeKind::Callback:
    case TypeKind::Function: {
      // Callbacks and functions share one layout: return type, arguments, argument names. The kind
      // decides only at the end which type is made of the signature.
      auto signature = std::make_shared<i_tarno_compiler::Function>();
      signature->return_type = read_type(r);
      const std::size_t n = r.count();
      for (std::size_t i = 0; i < n && r.ok(); ++i) signature->args.push_back(read_type(r));
      signature->arg_names = r.strings();
      // Types are built only from complete parts. A fault inside the signature gives the invalid
      // type instead of one with arguments missing.
      if (!r.ok()) return Type();
      return kind == TypeKind::Callback ? Type::callback(std::move(signature)) : Type::function(std::move(signature));
    }
    case TypeKind::Array: {
      Type element = read_type(r);
      if (!r.ok()) return Type();
      return Type::array(std::move(element));
    }
    case TypeKind::Struct: {
      auto record = read_struct_reference(r);
      if (!r.ok()) return Type();
      return Type::structure(std::move(record));
    }
    case TypeKind::Enumeration: {
      auto record = read_enumeration_reference(r);
      if (!r.ok()) return Type();
      return Type::enumeration(std::move(record));
    }
    case TypeKind::UnitProduct: {
      UnitProductList units;
      const std::size_t n = r.count();
      for (std::size_t i = 0; i < n && r.ok(); ++i) {
        const std::size_t unit = r.tag(7, "no unit has this number");
        // The power is a signed byte, so 0xFF stands for -1, as in a division by the unit. A power
        // of 0 would add a unit that has no effect on the product, and it is refused.
        const auto power = static_cast<std::int8_t>(r.byte());
        if (power == 0) r.fail("a unit has the power 0");
        units.push_back({static_cast<Unit>(unit), power});
      }
      if (!r.ok()) return Type();
      return Type::unit_product(std::move(units));
    }
    // The remaining kinds have nothing after their number, so the kind alone makes the type.
    default: return Type::simple(kind);
  }
}

i_tarno_compiler::EnumerationValue read_enumeration_value(Reader& r) {
  i_tarno_compiler::EnumerationValue value;
  // The index is written before its enumeration, so it can be checked only after both are read.
  value.value = static_cast<std::size_t>(r.varint());
  value.enumeration = read_enumeration_reference(r);
  // The result on a fault points at a real enumeration, since the reference just read may be null.
  // `read_constant` and `read_expression` drop it afterwards.
  if (!r.ok()) return {0, builtin_types().enums[0]};
  if (value.value >= value.enumeration->values.size()) {
    r.fail("an enumeration value is none of its enumeration's");
    return {0, builtin_types().enums[0]};
  }
  return value;
}

// Reads one constant by its number. Operands are constants again and count one level each, so a
// long chain of casts meets the same limit as deeply nested arrays.
ConstantExpression read_constant(Reader& r) {
  Level level(r);
  using C = ConstantExpression;
  ConstantExpression constant;
  switch (r.tag(8, "no constant has this number")) {
    case 0: constant.value = C::StringLiteral{r.string()}; break;
    case 1: {
      const double number = r.f64();
      constant.value = C::NumberLiteral{number, static_cast<Unit>(r.tag(7, "no unit has this number"))};
      break;
    }
    case 2: constant.value = C::BoolLiteral{r.boolean()}; break;
    case 3: constant.value = read_enumeration_value(r); break;
    case 4: {
      // The operand is read in a statement of its own, before the target type, matching the order
      // of the bytes.
      auto from = std::make_shared<const ConstantExpression>(read_constant(r));
      constant.value = C::Cast{std::move(from), read_type(r)};
      break;
    }
    case 5: {
      auto sub = std::make_shared<const ConstantExpression>(read_constant(r));
      constant.value = C::UnaryOp{std::move(sub), r.character()};
      break;
    }
    case 6: {
      auto ty = read_struct_reference(r);
      constant.value = C::StructValue{std::move(ty), read_constant_map(r)};
      break;
    }
    default: {
      C::ArrayValue array;
      // The element type is written even for an empty array, whose values could not tell it.
      array.element_ty = read_type(r);
      const std::size_t n = r.count();
      for (std::size_t i = 0; i < n && r.ok(); ++i) array.values.push_back(read_constant(r));
      constant.value = std::move(array);
      break;
    }
  }
  // On a fault the half-read constant is dropped for a default one, so no null structure or
  // missing operand reaches the caller.
  if (!r.ok()) return {};
  return constant;
}

Keys read_keys(Reader& r) {
  Keys keys;
  keys.key = r.string();
  keys.modifiers.alt = r.boolean();
  keys.modifiers.control = r.boolean();
  keys.modifiers.meta = r.boolean();
  keys.modifiers.shift = r.boolean();
  keys.ignore_shift = r.boolean();
  keys.ignore_alt = r.boolean();
  return keys;
}

// Member references ----------------------------------------------------------------

LocalMemberIndex read_local_member_index(Reader& r) {
  LocalMemberIndex index;
  switch (r.tag(6, "no member index has this number")) {
    case 0: index.value = r.index<PropertyIdxTag>(); break;
    case 1: index.value = r.index<FunctionIdxTag>(); break;
    case 2: index.value = r.index<CallbackIdxTag>(); break;
    case 3: index.value = r.index<TimerIdxTag>(); break;
    case 4: index.value = r.index<RepeatedElementIdxTag>(); break;
    default: {
      const auto item = r.index<ItemInstanceIdxTag>();
      const std::string_view name = r.string_view();
      const auto kind = static_cast<NativeMemberKind>(r.tag(2, "no native member kind has this number"));
      // Tested here so that a native member is not made from the empty name and zero numbers that
      // a failed read gives.
      if (!r.ok()) return {};
      index.value = LocalMemberIndex::Native(item, NativeName(name), kind);
      break;
    }
  }
  return index;
}

SubComponentPath read_path(Reader& r) {
  SubComponentPath path;
  const std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) path.push_back(r.index<SubComponentInstanceIdxTag>());
  return path;
}

LocalMemberReference read_local_member_reference(Reader& r) {
  LocalMemberReference reference;
  reference.sub_component_path = read_path(r);
  reference.reference = read_local_member_index(r);
  return reference;
}

// Number 0 is a member of a global, 1 a member relative to the current component, reached by a
// number of parent levels and then a path of sub-components.
MemberReference read_member_reference(Reader& r) {
  MemberReference reference;
  if (r.tag(2, "no member reference has this number") == 0) {
    MemberReference::Global global;
    global.global_index = r.index<GlobalIdxTag>();
    global.member = read_local_member_index(r);
    reference.value = std::move(global);
  } else {
    MemberReference::Relative relative;
    relative.parent_level = r.u32();
    relative.local_reference = read_local_member_reference(r);
    reference.value = std::move(relative);
  }
  return reference;
}

std::optional<MemberReference> read_optional_member_reference(Reader& r) {
  if (!r.boolean()) return std::nullopt;
  return read_member_reference(r);
}

// Expressions ------------------------------------------------------------------------

Expression read_expression(Reader& r);

// Each boxed operand goes through `read_expression`, so it counts one level and returns a default
// expression after a fault; the box itself is not left empty.
Box<Expression> read_box(Reader& r) { return Box<Expression>(read_expression(r)); }

std::optional<Box<Expression>> read_optional_box(Reader& r) {
  if (!r.boolean()) return std::nullopt;
  return read_box(r);
}

std::vector<Expression> read_expressions(Reader& r) {
  std::vector<Expression> items;
  const std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) items.push_back(read_expression(r));
  return items;
}

std::optional<std::pair<Box<Expression>, Box<Expression>>> read_optional_pair(Reader& r) {
  if (!r.boolean()) return std::nullopt;
  // The first box needs its own statement: the arguments of a function call may be evaluated in
  // either order, which could read the second expression first.
  Box<Expression> first = read_box(r);
  return std::make_pair(std::move(first), read_box(r));
}

std::optional<std::vector<RowChildTemplateInfo>> read_row_child_templates(Reader& r) {
  // Absent and empty are different results: a 0 byte gives no list, a 1 followed by a count of 0
  // gives a list without children.
  if (!r.boolean()) return std::nullopt;
  std::vector<RowChildTemplateInfo> items;
  const std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    RowChildTemplateInfo info;
    if (r.tag(2, "no row child template has this number") == 0) {
      info.value = RowChildTemplateInfo::Static{r.index<GridLayoutChildIdxTag>()};
    } else {
      RowChildTemplateInfo::Repeated repeated;
      repeated.repeater_index = r.index<RepeatedElementIdxTag>();
      repeated.measure_at_cross_width = r.boolean();
      info.value = repeated;
    }
    items.push_back(std::move(info));
  }
  return items;
}

// The part shared by box and flexbox elements and by measure cells. The cross width has its own
// presence byte, so an element without one still takes that byte.
LayoutRepeatedElement read_layout_repeated_element(Reader& r) {
  LayoutRepeatedElement element;
  element.repeater_index = r.index<RepeatedElementIdxTag>();
  element.row_child_templates = read_row_child_templates(r);
  element.cross_width = read_optional_box(r);
  return element;
}

// Begins with the new-row flag and has no cross width, so it cannot be read by
// `read_layout_repeated_element` although the middle fields match.
GridLayoutRepeatedElement read_grid_layout_repeated_element(Reader& r) {
  GridLayoutRepeatedElement element;
  element.new_row = r.boolean();
  element.repeater_index = r.index<RepeatedElementIdxTag>();
  element.row_child_templates = read_row_child_templates(r);
  return element;
}

i_tarno_compiler::ImageReference read_image_reference(Reader& r) {
  using R = i_tarno_compiler::ImageReference;
  R reference;
  switch (r.tag(5, "no image reference has this number")) {
    case 0: reference.value = R::None{}; break;
    case 1: {
      const std::string_view text = r.string_view();
      // After a fault the text is empty, and leaving here keeps it from being taken for a path.
      if (!r.ok()) break;
      // A URL has a scheme; anything else is the display text of a path.
      if (auto url = parse_url(text)) {
        reference.value = R::Source{SourcePath::from_url(std::move(*url))};
      } else {
        reference.value = R::Source{SourcePath::file(std::string(text))};
      }
      break;
    }
    case 2: reference.value = R::DataUri{r.string()}; break;
    case 3: {
      R::EmbeddedData data;
      data.resource_id.value = static_cast<std::size_t>(r.varint());
      data.extension = r.string();
      reference.value = std::move(data);
      break;
    }
    default: {
      R::EmbeddedTexture texture;
      texture.resource_id.value = static_cast<std::size_t>(r.varint());
      reference.value = texture;
      break;
    }
  }
  return reference;
}

i_tarno_compiler::EasingCurve read_easing_curve(Reader& r) {
  using C = i_tarno_compiler::EasingCurve;
  C curve;
  switch (r.tag(9, "no easing curve has this number")) {
    case 0: curve.value = C::Linear{}; break;
    case 1: {
      C::CubicBezier bezier;
      // The loop reads as many floats as the curve has points, in their stored order, with no
      // count in front.
      for (float& point : bezier.points) point = r.f32();
      curve.value = bezier;
      break;
    }
    case 2: curve.value = C::EaseInElastic{}; break;
    case 3: curve.value = C::EaseOutElastic{}; break;
    case 4: curve.value = C::EaseInOutElastic{}; break;
    case 5: curve.value = C::EaseInBounce{}; break;
    case 6: curve.value = C::EaseOutBounce{}; break;
    case 7: curve.value = C::EaseInOutBounce{}; break;
    default: curve.value = C::Spring{r.f32()}; break;
  }
  return curve;
}

// The value of one member of an alternative, chosen by its type.
template <class T>
struct Get;

using BoxPair = std::optional<std::pair<Box<Expression>, Box<Expression>>>;
using NineSlice = std::optional<std::array<std::uint16_t, 4>>;
using LayoutElements = std::vector<std::variant<Expression, LayoutRepeatedElement>>;
using FlexboxElements = std::vector<std::variant<X::FlexboxItemInfoTriple, LayoutRepeatedElement>>;
using GridElements = std::vector<std::variant<Expression, GridLayoutRepeatedElement>>;

// The body is variadic because commas within braces still separate macro arguments; `__VA_ARGS__`
// joins the pieces again. The type has no such help, so a type containing a comma needs an alias
// first, such as `BoxPair` or `NineSlice`.
#define TARNO_GET(T, ...)                 \
  template <>                             \
  struct Get<T> {                         \
    static T read(Reader& r) __VA_ARGS__; \
  };

// `Get` has no general definition. A node member of a type without a specialization here therefore
// stops the build instead of being read wrongly.
TARNO_GET(std::string, { return r.string(); })
TARNO_GET(Box<std::string>, { return Box<std::string>(r.string()); })
TARNO_GET(OptionalBox<std::string>, {
  if (!r.boolean()) return {};
  return OptionalBox<std::string>(r.string());
})
TARNO_GET(double, { return r.f64(); })
TARNO_GET(bool, { return r.boolean(); })
TARNO_GET(std::size_t, { return static_cast<std::size_t>(r.varint()); })
TARNO_GET(std::uint32_t, { return r.u32(); })
TARNO_GET(char32_t, { return r.character(); })
TARNO_GET(Keys, { return read_keys(r); })
TARNO_GET(Type, { return read_type(r); })
TARNO_GET(Box<Type>, { return Box<Type>(read_type(r)); })
TARNO_GET(MemberReference, { return read_member_reference(r); })
TARNO_GET(BuiltinFunction, {
  const std::uint64_t number = r.varint();
  if (number >= kBuiltinFunctionCount) {
    r.fail("no builtin function has this number");
    // Only fills the return value; `read_expression` throws the node away once the reader has
    // failed.
    return BuiltinFunction(BuiltinFunctionKind{});
  }
  const auto kind = static_cast<BuiltinFunctionKind>(number);
  if (kind != BuiltinFunctionKind::ImplicitLayoutInfo) return BuiltinFunction(kind);
  return BuiltinFunction(kind, static_cast<Orientation>(r.tag(2, "no orientation has this number")));
})
// Not part of the form.
TARNO_GET(OptionalBox<SourceLocation>, {
  (void)r;
  return {};
})
TARNO_GET(Box<Expression>, { return read_box(r); })
TARNO_GET(std::optional<Box<Expression>>, { return read_optional_box(r); })
TARNO_GET(std::vector<Expression>, { return read_expressions(r); })
TARNO_GET(BoxPair, { return read_optional_pair(r); })
TARNO_GET(std::vector<GradientStop>, {
  std::vector<GradientStop> stops;
  const std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    // The color is read before the call, because the order in which the arguments of
    // `emplace_back` are evaluated is not fixed.
    Expression color = read_expression(r);
    stops.emplace_back(std::move(color), read_expression(r));
  }
  return stops;
})
TARNO_GET(Box<i_tarno_compiler::ImageReference>, {
  return Box<i_tarno_compiler::ImageReference>(read_image_reference(r));
})
TARNO_GET(NineSlice, {
  if (!r.boolean()) return std::nullopt;
  std::array<std::uint16_t, 4> edges{};
  for (std::uint16_t& edge : edges) edge = static_cast<std::uint16_t>(r.varint(16));
  return edges;
})
TARNO_GET(ArrayOutput, { return static_cast<ArrayOutput>(r.tag(3, "no array output has this number")); })
TARNO_GET(std::shared_ptr<const i_tarno_compiler::Struct>, {
  auto record = read_struct_reference(r);
  if (!record) return i_tarno_compiler::find(BuiltinStruct::Point);
  return record;
})
TARNO_GET(StructFields, {
  StructFields fields;
  const std::size_t n = r.count();
  std::string last;
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    std::string name = r.string();
    Expression value = read_expression(r);
    // The previous name is kept in `last` and compared by position, so the first field is accepted
    // even if its name is empty.
    if (i != 0 && !(last < name)) r.fail("a map's keys are out of order");
    // Leaving before the append means `append_in_order` receives strictly rising names only.
    if (!r.ok()) break;
    // Copied before the name is moved into the fields on the next line.
    last = name;
    fields.append_in_order(std::move(name), std::move(value));
  }
  return fields;
})
TARNO_GET(i_tarno_compiler::EasingCurve, { return read_easing_curve(r); })
TARNO_GET(MouseCursorInner, {
  using M = MouseCursorInner;
  if (r.tag(2, "no mouse cursor has this number") == 0) return M{M::BuiltIn{read_box(r)}};
  Box<Expression> image = read_box(r);
  Box<Expression> x = read_box(r);
  return M{M::CustomMouseCursor{std::move(image), std::move(x), read_box(r)}};
})
TARNO_GET(RadialGradientShape, {
  using S = RadialGradientShape;
  if (r.tag(2, "no gradient shape has this number") == 0) return S{S::Circle{read_optional_box(r)}};
  return S{S::Ellipse{read_optional_pair(r)}};
})
TARNO_GET(i_tarno_compiler::EnumerationValue, { return read_enumeration_value(r); })
TARNO_GET(Orientation, { return static_cast<Orientation>(r.tag(2, "no orientation has this number")); })
TARNO_GET(MinMaxOp, { return static_cast<MinMaxOp>(r.tag(2, "no minimum or maximum has this number")); })
TARNO_GET(std::vector<float>, {
  std::vector<float> values;
  const std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) values.push_back(r.f32());
  return values;
})
TARNO_GET(LayoutElements, {
  LayoutElements elements;
  const std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    // Number 0 is a cell whose layout info is an expression, 1 a repeater that supplies its cells
    // at run time. The two kinds may alternate, and their order in the list is kept.
    if (r.tag(2, "no layout element has this number") == 0) {
      elements.emplace_back(read_expression(r));
    } else {
      elements.emplace_back(read_layout_repeated_element(r));
    }
  }
  return elements;
})
TARNO_GET(FlexboxElements, {
  FlexboxElements elements;
  const std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    if (r.tag(2, "no layout element has this number") == 0) {
      // Two boxes are read by name and the third in the braces, whose elements are evaluated left
      // to right, so the triple is read in its written order.
      Box<Expression> h = read_box(r);
      Box<Expression> v = read_box(r);
      elements.emplace_back(X::FlexboxItemInfoTriple{std::move(h), std::move(v), read_box(r)});
    } else {
      elements.emplace_back(read_layout_repeated_element(r));
    }
  }
  return elements;
})
TARNO_GET(GridElements, {
  GridElements elements;
  const std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    if (r.tag(2, "no layout element has this number") == 0) {
      elements.emplace_back(read_expression(r));
    } else {
      elements.emplace_back(read_grid_layout_repeated_element(r));
    }
  }
  return elements;
})
TARNO_GET(std::vector<FlexboxMeasureCell>, {
  std::vector<FlexboxMeasureCell> cells;
  const std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    switch (r.tag(3, "no measure cell has this number")) {
      case 0: cells.push_back({FlexboxMeasureCell::Static{read_box(r)}}); break;
      case 1: cells.push_back({read_layout_repeated_element(r)}); break;
      // A fixed cell has no data after its number; that one byte is also what satisfies the rule
      // in `count`.
      default: cells.push_back({FlexboxMeasureCell::Fixed{}}); break;
    }
  }
  return cells;
})
TARNO_GET(std::vector<BoxMeasureCell>, {
  std::vector<BoxMeasureCell> cells;
  const std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    if (r.tag(2, "no measure cell has this number") == 0) {
      cells.push_back({BoxMeasureCell::Static{read_box(r)}});
    } else {
      cells.push_back({read_layout_repeated_element(r)});
    }
  }
  return cells;
})

#undef TARNO_GET

template <class V>
struct Unboxed {
  using type = V;
};
// Some alternatives are stored in a box inside the expression's variant. Their member lists belong
// to the type in the box, so `read_alternative` removes the box to find them.
template <class V>
struct Unboxed<Box<V>> {
  using type = V;
};

// Takes the type of a field out of a pointer to member, so the list of members alone decides which
// `Get` reads each one.
template <class P>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*> {
  using type = M;
};

// The members in the list's order, each read in turn, then the node made of
// them.
template <class A, std::size_t... Is>
Expression read_members(Reader& r, std::index_sequence<Is...>) {
  using T = typename A::T;
  using Values = std::tuple<typename MemberOf<decltype(std::get<Is>(A::kMembers).pointer)>::type...>;
  // A braced list reads its elements from left to right.
  Values values{Get<std::tuple_element_t<Is, Values>>::read(r)...};
  // This node is built by a constructor call, while the others are filled by a braced list. The
  // names must follow the order of its member list. All reads are done by now, so the order of the
  // arguments no longer matters.
  if constexpr (std::is_same_v<T, X::GridRepeaterCacheAccess>) {
    auto& [cache, index, repeater, stride, offset, inner, entries] = values;
    return Expression(T(std::move(cache), index, std::move(repeater), std::move(stride), offset, std::move(inner),
                        entries));
  } else {
    return Expression(T{std::move(std::get<Is>(values))...});
  }
}

// One instance for each alternative of the expression. Kept out of line, its tuple of member
// values takes stack only while that alternative is being read, not in each level of the
// recursion.
template <std::size_t I>
[[gnu::noinline]] Expression read_alternative(Reader& r) {
  using T = typename Unboxed<std::variant_alternative_t<I, X::Value>>::type;
  using A = Alternative<T>;
  return read_members<A>(r, std::make_index_sequence<detail::kMemberCount<A>>{});
}

template <std::size_t... Is>
constexpr auto alternative_table(std::index_sequence<Is...>) {
  // Entry n reads alternative n of the variant, so the order of the alternatives is part of the
  // binary form. Moving one changes what existing bytes mean, and the writer has to use the same
  // order.
  return std::array<Expression (*)(Reader&), sizeof...(Is)>{&read_alternative<Is>...};
}

constexpr std::size_t kAlternatives = std::variant_size_v<X::Value>;
constexpr auto kReadAlternative = alternative_table(std::make_index_sequence<kAlternatives>{});

Expression read_expression(Reader& r) {
  Level level(r);
  const std::size_t number = r.tag(kAlternatives, "no expression has this number");
  // A failed tag gives 0, a valid entry, so without this test the reader would go on to build the
  // first alternative from nothing.
  if (!r.ok()) return {};
  Expression expression = kReadAlternative[number](r);
  // Drops a node whose members were partly replaced by defaults. Members read after a fault cost
  // little, since no bytes are left for them.
  if (!r.ok()) return {};
  return expression;
}

MutExpression read_cell(Reader& r) { return MutExpression(read_expression(r)); }

std::optional<MutExpression> read_optional_cell(Reader& r) {
  if (!r.boolean()) return std::nullopt;
  return read_cell(r);
}

// Records of the unit ------------------------------------------------------------

TreeNode read_tree_node(Reader& r) {
  Level level(r);
  TreeNode node;
  // The path is emptied first, so the result does not depend on what a new node starts with.
  node.sub_component_path.clear();
  const std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) node.sub_component_path.push_back(r.index<SubComponentInstanceIdxTag>());
  // The item index has two forms, a typed item index and a plain number, and the tag selects which
  // one the node holds.
  if (r.tag(2, "no item index has this number") == 0) {
    node.item_index = r.index<ItemInstanceIdxTag>();
  } else {
    node.item_index = r.u32();
  }
  const std::size_t children = r.count();
  // Each child opens its own level, so the depth of the tree is limited while the number of
  // children is bounded only by the bytes.
  for (std::size_t i = 0; i < children && r.ok(); ++i) node.children.push_back(read_tree_node(r));
  node.is_accessible = r.boolean();
  // The z order is optional apart from its length: a present but empty list stays distinct from
  // none.
  if (r.boolean()) {
    std::vector<ZSource> sources;
    const std::size_t z = r.count();
    for (std::size_t i = 0; i < z && r.ok(); ++i) {
      if (r.tag(2, "no z source has this number") == 0) {
        sources.push_back({ZSource::Expression{read_cell(r)}});
      } else {
        sources.push_back({ZSource::RepeatedRoot{}});
      }
    }
    node.z_order = std::move(sources);
  }
  return node;
}

ItemTree read_item_tree(Reader& r) {
  ItemTree tree;
  tree.root = r.index<SubComponentIdxTag>();
  tree.tree = read_tree_node(r);
  return tree;
}

std::vector<Type> read_types(Reader& r) {
  std::vector<Type> types;
  const std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) types.push_back(read_type(r));
  return types;
}

// The part that sub-components and globals have in common: three lists, each with its own count,
// in the order properties, callbacks, functions. Typed indices elsewhere refer to positions, so
// the order within a list must be kept.
void read_members(Reader& r, std::vector<Property>& properties, std::vector<Callback>& callbacks,
                  std::vector<Function>& functions) {
  std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    Property p;
    p.name = NameKey(r.string_view());
    p.ty = read_type(r);
    p.use_count = static_cast<std::size_t>(r.varint());
    properties.push_back(std::move(p));
  }
  n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    Callback c;
    c.name = r.string();
    c.ret_ty = read_type(r);
    c.args = read_types(r);
    c.ty = read_type(r);
    c.use_count = static_cast<std::size_t>(r.varint());
    c.exposed = r.boolean();
    callbacks.push_back(std::move(c));
  }
  n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    Function f;
    f.name = r.string();
    f.ret_ty = read_type(r);
    f.args = read_types(r);
    f.code = read_cell(r);
    f.use_count = static_cast<std::size_t>(r.varint());
    functions.push_back(std::move(f));
  }
}

BindingExpression read_binding_expression(Reader& r) {
  BindingExpression binding;
  binding.expression = read_cell(r);
  // The animation has a presence byte and then its form. Both forms hold one expression and differ
  // only in how it is used.
  if (r.boolean()) {
    Animation animation;
    if (r.tag(2, "no animation has this number") == 0) {
      animation.value = Animation::Static{read_expression(r)};
    } else {
      animation.value = Animation::Transition{read_expression(r)};
    }
    binding.animation = std::move(animation);
  }
  binding.kind = static_cast<BindingKind>(r.tag(3, "no binding kind has this number"));
  binding.use_count = static_cast<std::size_t>(r.varint());
  return binding;
}

PublicProperties read_public_properties(Reader& r) {
  PublicProperties properties;
  const std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    // The key and the property's own name are both written. Only the key is tested for order, and
    // the test waits until the whole entry is read.
    std::string key = r.string();
    PublicProperty p;
    p.name = r.string();
    p.ty = read_type(r);
    p.prop = read_member_reference(r);
    p.visibility = static_cast<PropertyVisibility>(r.tag(8, "no visibility has this number"));
    if (!properties.empty() && !(properties.rbegin()->first < key)) r.fail("a map's keys are out of order");
    if (r.ok()) properties.emplace_hint(properties.end(), std::move(key), std::move(p));
  }
  return properties;
}

PrivateProperties read_private_properties(Reader& r) {
  PrivateProperties properties;
  const std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    std::string name = r.string();
    // A list and not a map, so the entries stay in the order in which they were written and no key
    // order is required.
    properties.emplace_back(std::move(name), read_type(r));
  }
  return properties;
}

RepeatedElement read_repeated_element(Reader& r) {
  RepeatedElement element;
  element.model = read_cell(r);
  // Index and data properties each have their own presence byte, so one can be present without the
  // other.
  if (r.boolean()) element.index_prop = r.index<PropertyIdxTag>();
  if (r.boolean()) element.data_prop = r.index<PropertyIdxTag>();
  element.z_property = read_optional_member_reference(r);
  element.sub_tree = read_item_tree(r);
  element.index_in_tree = r.u32();
  // One byte covers the whole list view record. Inside it only the content height and width are
  // optional and carry a further byte.
  if (r.boolean()) {
    ListViewInfo info;
    info.content_y = read_member_reference(r);
    info.content_height = read_optional_member_reference(r);
    info.content_width = read_optional_member_reference(r);
    info.visible_height = read_member_reference(r);
    info.visible_width = read_member_reference(r);
    info.row_y = read_member_reference(r);
    info.row_height = read_member_reference(r);
    element.listview = std::move(info);
  }
  if (r.boolean()) element.container_index = r.index<ItemInstanceIdxTag>();
  return element;
}

std::optional<std::pair<Orientation, MutExpression>> read_oriented_cell(Reader& r) {
  if (!r.boolean()) return std::nullopt;
  // The orientation is read before the pair is built, so the cell cannot be read ahead of it.
  const auto orientation = static_cast<Orientation>(r.tag(2, "no orientation has this number"));
  return std::make_pair(orientation, read_cell(r));
}

// Reads a count and calls `each` once for every element while the reader is sound. The element in
// which a fault occurs is still added; the entry points return the error instead of the unit.
// `each` must read at least one byte, as `count` assumes.
template <class T, class F>
std::vector<T> read_list(Reader& r, F&& each) {
  std::vector<T> items;
  const std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) items.push_back(each());
  return items;
}

// The order of these statements is the order of the form. Swapping two of them, even two of the
// same type, makes the reader disagree with the writer without any fault at that place.
SubComponent read_sub_component(Reader& r) {
  SubComponent s;
  s.name = r.string();
  read_members(r, s.properties, s.callbacks, s.functions);
  s.items = read_list<ItemInstance>(r, [&] {
    ItemInstance item;
    const std::string class_name = r.string();
    auto found = r.classes.find(class_name);
    // The class must be in the table at the start of the form. The test on `ok` avoids a lookup
    // failure being blamed on a name that was not read.
    if (r.ok() && found == r.classes.end()) r.fail("an item's class is not in the native class table");
    // The item shares the program's own class object that the table reader stored, so it carries
    // the properties that were compared there.
    if (found != r.classes.end()) item.ty = found->second;
    item.name = r.string();
    item.index_in_tree = r.u32();
    return item;
  });
  s.repeated = read_list<RepeatedElement>(r, [&] { return read_repeated_element(r); });
  s.component_containers = read_list<ComponentContainerElement>(r, [&] {
    ComponentContainerElement c;
    c.container_tree_index = r.u32();
    c.container_item = r.index<ItemInstanceIdxTag>();
    c.placeholder_tree_index = r.u32();
    return c;
  });
  s.popup_windows = read_list<PopupWindow>(r, [&] {
    PopupWindow p;
    p.item_tree = read_item_tree(r);
    p.position = read_cell(r);
    p.is_tooltip = r.boolean();
    return p;
  });
  s.menu_item_trees = read_list<ItemTree>(r, [&] { return read_item_tree(r); });
  s.timers = read_list<Timer>(r, [&] {
    Timer t;
    t.interval = read_cell(r);
    t.running = read_cell(r);
    t.triggered = read_cell(r);
    return t;
  });
  s.sub_components = read_list<NestedSubComponent>(r, [&] {
    NestedSubComponent n;
    n.ty = r.index<SubComponentIdxTag>();
    n.name = r.string();
    n.index_in_tree = r.u32();
    n.index_of_first_child_in_tree = r.u32();
    n.repeater_offset = r.u32();
    return n;
  });
  s.property_init = read_list<std::pair<MemberReference, BindingExpression>>(r, [&] {
    // Read ahead of the pair, as in `read_optional_pair`, so the reference comes before its
    // binding.
    MemberReference reference = read_member_reference(r);
    return std::make_pair(std::move(reference), read_binding_expression(r));
  });
  s.change_callbacks = read_list<std::pair<MemberReference, MutExpression>>(r, [&] {
    MemberReference reference = read_member_reference(r);
    return std::make_pair(std::move(reference), read_cell(r));
  });
  std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    LocalMemberReference reference = read_local_member_reference(r);
    Expression animation = read_expression(r);
    // The order test uses the same comparison as the map. With another one, the hint at the end
    // could be wrong and the entries would not match the order they were written in.
    if (!s.animations.empty() && !LocalMemberReferenceLess{}(s.animations.rbegin()->first, reference))
      r.fail("a map's keys are out of order");
    if (r.ok()) s.animations.emplace_hint(s.animations.end(), std::move(reference), std::move(animation));
  }
  s.two_way_bindings = read_list<TwoWayBindingEntry>(r, [&] {
    TwoWayBindingEntry t;
    t.property = read_local_member_reference(r);
    t.other = read_member_reference(r);
    if (r.boolean()) t.index_prop = r.index<PropertyIdxTag>();
    t.field_path = r.strings();
    return t;
  });
  s.const_properties = read_list<LocalMemberReference>(r, [&] { return read_local_member_reference(r); });
  s.setup_code = read_list<MutExpression>(r, [&] { return read_cell(r); });
  s.init_code = read_list<MutExpression>(r, [&] { return read_cell(r); });
  // An item without geometry still takes a place in the list and a 0 byte in the form, so the
  // positions of the others do not shift.
  s.geometries = read_list<std::optional<MutExpression>>(r, [&] { return read_optional_cell(r); });
  s.layout_info_h = read_cell(r);
  s.layout_info_v = read_cell(r);
  s.child_of_layout = r.boolean();
  s.grid_layout_input_for_repeated = read_optional_cell(r);
  s.flexbox_layout_item_info = read_optional_cell(r);
  s.cross_axis_self_alignment = read_oriented_cell(r);
  s.layout_order = read_oriented_cell(r);
  s.flexbox_layout_item_info_v = read_optional_cell(r);
  s.layout_info_at_cross_width = read_optional_cell(r);
  s.layout_info_v_at_width = read_optional_cell(r);
  s.is_repeated_row = r.boolean();
  s.row_child_layout_infos = read_list<std::pair<MutExpression, MutExpression>>(r, [&] {
    MutExpression horizontal = read_cell(r);
    return std::make_pair(std::move(horizontal), read_cell(r));
  });
  s.row_child_templates = read_row_child_templates(r);
  // The count variable is reused for the last map. Its keys compare by number first and then by
  // name: (1, "b") may follow (1, "a"), and (2, "a") may follow both.
  n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    std::pair<std::uint32_t, std::string> key;
    key.first = r.u32();
    key.second = r.string();
    MutExpression value = read_cell(r);
    if (!s.accessible_prop.empty() && !(s.accessible_prop.rbegin()->first < key))
      r.fail("a map's keys are out of order");
    if (r.ok()) s.accessible_prop.emplace_hint(s.accessible_prop.end(), std::move(key), std::move(value));
  }
  return s;
}

// Reads what the unit's body holds for a global. `declared_name` is not among it and is filled in
// by `read_stored_unit` from a list after the unit.
GlobalComponent read_global_component(Reader& r) {
  GlobalComponent g;
  g.name = r.string();
  read_members(r, g.properties, g.callbacks, g.functions);
  std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    LocalMemberIndex member = read_local_member_index(r);
    BindingExpression binding = read_binding_expression(r);
    // The initial values are keyed by member index, which must rise strictly under the index's own
    // comparison, so one member cannot get two bindings.
    if (!g.init_values.empty() && !(g.init_values.rbegin()->first < member)) r.fail("a map's keys are out of order");
    if (r.ok()) g.init_values.emplace_hint(g.init_values.end(), std::move(member), std::move(binding));
  }
  n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    const auto index = r.index<PropertyIdxTag>();
    MutExpression code = read_cell(r);
    if (!g.change_callbacks.empty() && !(g.change_callbacks.rbegin()->first < index))
      r.fail("a map's keys are out of order");
    if (r.ok()) g.change_callbacks.emplace_hint(g.change_callbacks.end(), index, std::move(code));
  }
  n = r.count();
  // One flag per byte, in order; a byte other than 0 or 1 is a fault.
  for (std::size_t i = 0; i < n && r.ok(); ++i) g.const_properties.push_back(r.boolean());
  g.public_properties = read_public_properties(r);
  g.private_properties = read_private_properties(r);
  g.exported = r.boolean();
  g.aliases = r.strings();
  g.is_builtin = r.boolean();
  g.from_library = r.boolean();
  return g;
}

PublicComponent read_public_component(Reader& r) {
  PublicComponent p;
  p.public_properties = read_public_properties(r);
  p.private_properties = read_private_properties(r);
  p.item_tree = read_item_tree(r);
  p.name = r.string();
  p.is_system_tray_icon = r.boolean();
  return p;
}

Translations read_translations(Reader& r) {
  Translations t;
  // Two nested lists whose inner entries are optional, so a missing translation is told from an
  // empty text. The lambdas name their return type because `nullopt` and a string could not be
  // deduced to one type.
  t.strings = read_list<std::vector<std::optional<std::string>>>(r, [&] {
    return read_list<std::optional<std::string>>(r, [&]() -> std::optional<std::string> {
      if (!r.boolean()) return std::nullopt;
      return r.string();
    });
  });
  // The same nesting as for the strings, with a list of plural forms in place of each text.
  t.plurals = read_list<std::vector<std::optional<std::vector<std::string>>>>(r, [&] {
    return read_list<std::optional<std::vector<std::string>>>(r, [&]() -> std::optional<std::vector<std::string>> {
      if (!r.boolean()) return std::nullopt;
      return r.strings();
    });
  });
  t.plural_rules = read_list<std::optional<Expression>>(r, [&]() -> std::optional<Expression> {
    if (!r.boolean()) return std::nullopt;
    return read_expression(r);
  });
  t.contexts = read_list<std::pair<std::string, char32_t>>(r, [&] {
    std::string context = r.string();
    return std::make_pair(std::move(context), r.character());
  });
  return t;
}

// Reads the unit after the native class table has been read by the same reader, as its items look
// up their classes there. Trailing bytes are left for the caller: `finish` refuses them, while a
// stored unit has names to read first.
CompilationUnit read_unit(Reader& r) {
  CompilationUnit unit;
  unit.public_components = read_list<PublicComponent>(r, [&] { return read_public_component(r); });
  unit.sub_components = read_list<SubComponent>(r, [&] { return read_sub_component(r); });
  unit.used_sub_components = read_list<SubComponentIdx>(r, [&] { return r.index<SubComponentIdxTag>(); });
  unit.globals = read_list<GlobalComponent>(r, [&] { return read_global_component(r); });
  if (r.boolean()) {
    PopupMenu menu;
    menu.item_tree = read_item_tree(r);
    menu.sub_menu = read_member_reference(r);
    menu.activated = read_member_reference(r);
    menu.close = read_member_reference(r);
    menu.entries = read_member_reference(r);
    unit.popup_menu = std::move(menu);
  }
  if (r.boolean()) unit.translations = read_translations(r);
  return unit;
}

// The program's own native classes, by name.
const std::unordered_map<std::string, std::shared_ptr<const NativeClass>>& program_classes() {
  // Built at the first call, which the language makes safe between threads, and not freed, so the
  // map remains usable until the program ends.
  static const auto* classes = [] {
    auto* by_name = new std::unordered_map<std::string, std::shared_ptr<const NativeClass>>();
    for (const auto& [name, element] : builtin_elements().elements) {
      // Walks up the parents, so a base class that belongs to no element itself is found as well.
      // Classes shared by several elements are entered once.
      for (auto cls = element->native_class; cls; cls = cls->parent) by_name->try_emplace(cls->class_name, cls);
    }
    return by_name;
  }();
  return *classes;
}

// The table's classes, each this program's class of that name, with the same
// parent and the same declared properties.
void read_native_class_table(Reader& r) {
  const std::size_t n = r.count();
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    const std::string name = r.string();
    std::optional<std::string> parent;
    if (r.boolean()) parent = r.string();
    // Marked before the count, so that the compared bytes include the number of properties.
    const std::size_t properties_begin = r.position();
    const std::size_t properties = r.count();
    // The names and types are read only to check their form and find where they end. Structures
    // and enumerations met here do enter the reader's tables and are shared with the unit that
    // follows.
    for (std::size_t k = 0; k < properties && r.ok(); ++k) {
      (void)r.string_view();
      (void)read_type(r);
    }
    // Needed before `span_since`, whose view would reach to the end of the input after a fault.
    if (!r.ok()) return;
    const std::string_view written = r.span_since(properties_begin);
    auto found = program_classes().find(name);
    if (found == program_classes().end()) return r.fail("the native class table names a class this program lacks");
    const NativeClass& cls = *found->second;
    // Either both classes have no parent or both name the same one; a parent on one side only does
    // not match.
    const bool same_parent = cls.parent ? parent == cls.parent->class_name : !parent.has_value();
    // The program's own properties are written in the same form and the two are compared as bytes.
    // This covers count, order, names and types at once, but it relies on the loop here writing
    // exactly as the writer of the table does.
    Buffer own;
    write_varint(own, cls.properties.size());
    for (const auto& [property, info] : cls.properties) {
      write_string(own, property);
      write_type(own, info.ty);
    }
    if (!same_parent || written != std::string_view(reinterpret_cast<const char*>(own.data()), own.size()))
      return r.fail("a native class of the table differs from this program's");
    // The entry stored is this program's class, not one made from the input.
    r.classes.try_emplace(name, found->second);
  }
}

tl::expected<CompilationUnit, ReadError> finish(Reader& r, CompilationUnit unit) {
  // Bytes left over mean that reader and writer disagree about the form, even if each field looked
  // valid. The test runs only on a sound read, so it does not hide an earlier fault.
  if (r.ok() && r.left() != 0) r.fail("bytes follow the end of the form");
  if (!r.ok()) return tl::unexpected(*r.error());
  return unit;
}

constexpr std::string_view kMagic = "TARNOLLR";
constexpr std::uint32_t kStoredVersion = 1;
// Magic, version, key, length and checksum of what follows.
constexpr std::size_t kHeaderSize = 8 + 4 + 8 + 8 + 8;

// The caller has to make sure that `at + Bytes` lies within the span. In `read_stored_unit` the
// test of the header size does so.
template <std::size_t Bytes>
std::uint64_t little_endian_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < Bytes; ++i) value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
  return value;
}

template <std::size_t Bytes>
void append_little_endian(Buffer& out, std::uint64_t value) {
  // Byte by byte: a range insert from a small array trips GCC's bounds warning.
  for (std::size_t i = 0; i < Bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

// The class table comes first, then the unit, and nothing may follow. The body of a stored unit
// does not pass here, because the declared names after it would count as leftover bytes.
tl::expected<CompilationUnit, ReadError> read_message_body(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  read_native_class_table(r);
  CompilationUnit unit = read_unit(r);
  return finish(r, std::move(unit));
}

tl::expected<Expression, ReadError> read_expression(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  // The argument selects the recursive reader and not this function again. The checks of `finish`
  // are repeated below because that function takes a whole unit.
  Expression expression = read_expression(r);
  if (r.ok() && r.left() != 0) r.fail("bytes follow the end of the form");
  if (!r.ok()) return tl::unexpected(*r.error());
  return expression;
}

// FNV-1a: the byte is mixed in before the multiplication, which wraps modulo 2^64. Empty input
// returns the seed, so the hash of one piece can be passed as the seed of the next, with the same
// result as hashing both joined.
std::uint64_t fnv1a(std::span<const std::uint8_t> bytes, std::uint64_t seed) {
  std::uint64_t hash = seed;
  for (std::uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::uint64_t fnv1a(std::string_view text, std::uint64_t seed) {
  return fnv1a(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), seed);
}

// Writes the header and then the body that `read_stored_unit` expects. The names are added to the
// body before its size and checksum are taken, so both cover them.
Buffer stored_unit(const CompilationUnit& unit, std::uint64_t key) {
  auto body = message_body(unit);
  if (!body) i_tarno_common::internal_error("a unit being stored is not being rewritten: " + body.error().description);
  // What the device form leaves out and the interpreter reads.
  write_varint(*body, unit.globals.size());
  // The count and the names follow the unit in the order of its globals; the reader matches them
  // by position alone.
  for (const GlobalComponent& global : unit.globals) write_string(*body, global.declared_name);
  Buffer out(kMagic.begin(), kMagic.end());
  // The header fields are of fixed width: magic at 0, version at 8, key at 12, length at 20,
  // checksum at 28, and the body from 36. The reader uses these offsets as plain numbers, so a
  // change here needs the same change there.
  append_little_endian<4>(out, kStoredVersion);
  append_little_endian<8>(out, key);
  append_little_endian<8>(out, body->size());
  append_little_endian<8>(out, fnv1a(*body));
  out.insert(out.end(), body->begin(), body->end());
  return out;
}

// The checks run from cheap to costly and the first that fails decides the error, whose offset is
// that of the header field. The body is parsed only after its length and checksum agree.
tl::expected<CompilationUnit, ReadError> read_stored_unit(std::span<const std::uint8_t> bytes, std::uint64_t key) {
  // The size is tested first, so neither the comparison of the magic nor the later reads of header
  // fields go past the end.
  if (bytes.size() < kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin()))
    return tl::unexpected(ReadError{"not a stored unit", 0});
  if (little_endian_at<4>(bytes, 8) != kStoredVersion)
    return tl::unexpected(ReadError{"a stored unit of another version", 8});
  if (little_endian_at<8>(bytes, 12) != key)
    return tl::unexpected(ReadError{"a stored unit of other sources", 12});
  const std::span<const std::uint8_t> rest = bytes.subspan(kHeaderSize);
  // The length must match exactly, so both a cut-off file and one with extra bytes are refused
  // before the checksum is computed.
  if (little_endian_at<8>(bytes, 20) != rest.size())
    return tl::unexpected(ReadError{"a stored unit of another length", 20});
  if (little_endian_at<8>(bytes, 28) != fnv1a(rest)) return tl::unexpected(ReadError{"a damaged stored unit", 28});
  Reader r(rest);
  read_native_class_table(r);
  CompilationUnit unit = read_unit(r);
  const std::size_t names = r.count();
  // Needs one name for each global, because the loop below uses the position of a name as the
  // index of its global.
  if (r.ok() && names != unit.globals.size()) r.fail("the declared names are not one a global");
  for (std::size_t i = 0; i < names && r.ok(); ++i) unit.globals[i].declared_name = r.string();
  auto read = finish(r, std::move(unit));
  // The reader counted from the start of the body, so the header is added to give an offset into
  // the whole input: a fault at body byte 10 is reported at 46.
  if (!read) read.error().offset += kHeaderSize;
  return read;
}

}  // namespace i_tarno_compiler::llr
