// Enumeration and structure references of the binary form.
#include "compiler/llr/serialize.h"

#include "compiler/builtin_structs.h"
#include "compiler/typeregister.h"

namespace i_tarno_compiler::llr::enumeration {

void serialize(langtype::binary::Buffer& out, const std::shared_ptr<const langtype::Enumeration>& record) {
  if (auto index = typeregister::builtin_types().builtin_index(record.get())) {
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(*index));
    return;
  }
  out.push_back(1);
  langtype::binary::write_string(out, record->name);
  langtype::binary::write_varint(out, record->values.size());
  for (const auto& value : record->values) langtype::binary::write_string(out, value);
  langtype::binary::write_varint(out, record->default_value);
  out.push_back(record->is_public ? 1 : 0);
  langtype::binary::write_varint(out, record->rust_attributes.size());
  for (const auto& attribute : record->rust_attributes) langtype::binary::write_string(out, attribute);
}

}  // namespace i_tarno_compiler::llr::enumeration

namespace i_tarno_compiler::llr::structure {

void serialize(langtype::binary::Buffer& out, const std::shared_ptr<const langtype::Struct>& record) {
  if (auto* identity = std::get_if<langtype::BuiltinStruct>(&record->name.value)) {
    if (builtin_structs::find(*identity) == record) {
      out.push_back(0);
      out.push_back(static_cast<std::uint8_t>(*identity));
      return;
    }
  }
  out.push_back(1);
  langtype::binary::write_struct_record(out, *record);
}

}  // namespace i_tarno_compiler::llr::structure
