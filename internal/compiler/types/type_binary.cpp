// Writer of the binary form of types and constants.
#include "compiler/types/type_binary.h"

#include <bit>
#include <cstring>

#include "common/utf8.h"
#include "compiler/types/builtin_structs.h"
#include "compiler/types/typeregister.h"

namespace i_tarno_compiler {

namespace {

// The count goes first, so an empty list is the single byte 0 and a reader knows how many strings
// follow.
void write_strings(Buffer& out, const std::vector<std::string>& texts) {
  write_varint(out, texts.size());
  for (const auto& text : texts) write_string(out, text);
}

// A std::map iterates in key order, so equal maps give equal bytes in whatever order their entries
// were added.
void write_constant_map(Buffer& out, const std::map<std::string, ConstantExpression>& values) {
  write_varint(out, values.size());
  for (const auto& [name, value] : values) {
    write_string(out, name);
    write_constant(out, value);
  }
}

}  // namespace

void write_varint(Buffer& out, std::uint64_t value) {
  // Most numbers are tags, counts and small indices: one byte.
  if (value < 0x80) {
    out.push_back(static_cast<std::uint8_t>(value));
    return;
  }
  // Ten bytes hold any 64-bit value at seven bits each. The bytes are built on the stack and
  // appended in one insertion: 300 leaves 0x2C with the high bit set, then 300 >> 7 = 2, giving
  // 0xAC 0x02.
  std::uint8_t bytes[kMaxVarintBytes];
  out.insert(out.end(), bytes, put_varint(bytes, value));
}

void write_signed(Buffer& out, std::int32_t value) { write_varint(out, zigzag(value)); }

void write_bool(Buffer& out, bool value) { out.push_back(value ? 1 : 0); }

void write_f32(Buffer& out, float value) {
  std::uint8_t bytes[4];
  // The bit pattern is copied, not converted, so -0.0 and the payload of a NaN survive.
  out.insert(out.end(), bytes, put_little_endian<4>(bytes, std::bit_cast<std::uint32_t>(value)));
}

void write_f64(Buffer& out, double value) {
  std::uint8_t bytes[8];
  out.insert(out.end(), bytes, put_little_endian<8>(bytes, std::bit_cast<std::uint64_t>(value)));
}

void write_string(Buffer& out, std::string_view text) {
  // The length counts bytes, not characters: a two-byte letter such as "é" is written as 2 and
  // then its two bytes.
  write_varint(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

void write_char(Buffer& out, char32_t c) {
  char utf8[4];
  std::size_t length = i_tarno_common::encode_utf8(c, utf8);
  write_string(out, std::string_view(utf8, length));
}

// No tags separate the parts, so a reader depends on this exact order. Note that ignore_shift
// precedes ignore_alt, unlike the order of the modifiers above them.
void write_keys(Buffer& out, const Keys& keys) {
  write_string(out, keys.key);
  write_bool(out, keys.modifiers.alt);
  write_bool(out, keys.modifiers.control);
  write_bool(out, keys.modifiers.meta);
  write_bool(out, keys.modifiers.shift);
  write_bool(out, keys.ignore_shift);
  write_bool(out, keys.ignore_alt);
}

void write_type(Buffer& out, const Type& type) {
  // The number of the TypeKind enumerator is part of the format, so reordering that enumeration
  // changes the bytes. Whatever follows depends on this number alone.
  write_varint(out, static_cast<std::uint64_t>(type.kind()));
  switch (type.kind()) {
    case TypeKind::Callback:
    case TypeKind::Function: {
      const auto& signature = type.signature();
      write_type(out, signature.return_type);
      write_varint(out, signature.args.size());
      for (const auto& arg : signature.args) write_type(out, arg);
      // The names carry their own count because it can differ from the argument count: the builtin
      // callback that takes one string has no names at all.
      write_strings(out, signature.arg_names);
      return;
    }
    case TypeKind::Array: write_type(out, type.element_type()); return;
    case TypeKind::Struct: write_struct_reference(out, type.shared_struct()); return;
    case TypeKind::Enumeration: write_enumeration_reference(out, type.shared_enumeration()); return;
    case TypeKind::UnitProduct:
      write_varint(out, type.units().size());
      // Each factor takes two bytes, the unit and its power. A negative power wraps to two's
      // complement, so -1 becomes 0xFF.
      for (const auto& [unit, power] : type.units()) {
        out.push_back(static_cast<std::uint8_t>(unit));
        out.push_back(static_cast<std::uint8_t>(power));
      }
      return;
    default: return;
  }
}

// The kinds listed here must stay the same as those with a payload in `write_type`. A new kind
// with a payload that is missing here would be reported as complete after its varint.
bool is_written_as_kind(const Type& type) {
  switch (type.kind()) {
    case TypeKind::Callback:
    case TypeKind::Function:
    case TypeKind::Array:
    case TypeKind::Struct:
    case TypeKind::Enumeration:
    case TypeKind::UnitProduct: return false;
    default: return true;
  }
}

void write_struct_record(Buffer& out, const Struct& record) {
  write_varint(out, record.fields.size());
  for (const auto& [name, type] : record.fields) {
    write_string(out, name);
    write_type(out, type);
  }
  write_constant_map(out, record.field_defaults);
  // The variant index says which form the name has. Alternatives other than the two below add
  // nothing after it, and reordering the alternatives changes the format.
  write_varint(out, record.name.value.index());
  if (auto* user = std::get_if<StructName::User>(&record.name.value)) {
    write_string(out, user->name);
    write_strings(out, user->rust_attributes);
    write_strings(out, user->field_order);
  } else if (auto* builtin = std::get_if<BuiltinStruct>(&record.name.value)) {
    out.push_back(static_cast<std::uint8_t>(*builtin));
  }
}

void write_struct_reference(Buffer& out, const std::shared_ptr<const Struct>& record) {
  if (auto* identity = std::get_if<BuiltinStruct>(&record->name.value)) {
    // Carrying a builtin identity is not enough: the pointers must match too, since a copy may
    // have kept the identity while its fields changed.
    if (i_tarno_compiler::find(*identity) == record) {
      out.push_back(0);
      out.push_back(static_cast<std::uint8_t>(*identity));
      return;
    }
  }
  out.push_back(1);
  write_struct_record(out, *record);
}

void write_enumeration_reference(Buffer& out, const std::shared_ptr<const Enumeration>& record) {
  // The lookup compares addresses, and the index is the position in the builtin table. That table
  // has 40 rows, so one byte is enough.
  if (auto index = i_tarno_compiler::builtin_types().builtin_index(record.get())) {
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(*index));
    return;
  }
  out.push_back(1);
  write_string(out, record->name);
  write_varint(out, record->values.size());
  for (const auto& value : record->values) write_string(out, value);
  write_varint(out, record->default_value);
  write_bool(out, record->is_public);
  write_varint(out, record->rust_attributes.size());
  for (const auto& attribute : record->rust_attributes) write_string(out, attribute);
}

void write_constant(Buffer& out, const ConstantExpression& constant) {
  // The position of the alternative in the variant is the tag, so new alternatives belong at the
  // end if existing tags are to keep their meaning.
  write_varint(out, constant.value.index());
  // There is one overload per kind of constant and no catch-all, so an alternative that none of
  // them accepts stops the build instead of being written without a payload.
  struct Visitor {
    Buffer& out;
    void operator()(const ConstantExpression::StringLiteral& c) const { write_string(out, c.value); }
    void operator()(const ConstantExpression::NumberLiteral& c) const {
      write_f64(out, c.value);
      out.push_back(static_cast<std::uint8_t>(c.unit));
    }
    void operator()(const ConstantExpression::BoolLiteral& c) const { write_bool(out, c.value); }
    void operator()(const EnumerationValue& c) const {
      write_varint(out, c.value);
      write_enumeration_reference(out, c.enumeration);
    }
    // Operands come before what is applied to them, here and in the unary case, so nested
    // expressions are written from the inside out. `from` is dereferenced and must be set.
    void operator()(const ConstantExpression::Cast& c) const {
      write_constant(out, *c.from);
      write_type(out, c.to);
    }
    void operator()(const ConstantExpression::UnaryOp& c) const {
      write_constant(out, *c.sub);
      write_char(out, c.op);
    }
    void operator()(const ConstantExpression::StructValue& c) const {
      write_struct_reference(out, c.ty);
      write_constant_map(out, c.values);
    }
    void operator()(const ConstantExpression::ArrayValue& c) const {
      // The element type is written even when there are no values, as an empty array could not
      // otherwise tell its type.
      write_type(out, c.element_ty);
      write_varint(out, c.values.size());
      for (const auto& value : c.values) write_constant(out, value);
    }
  };
  std::visit(Visitor{out}, constant.value);
}

}  // namespace i_tarno_compiler
