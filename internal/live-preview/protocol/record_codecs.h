// Codecs of the records both message sets carry (`VersionedUrl`,
// `PreviewComponent`, `PreviewTarget`). Private to the library.
#pragma once

#include "live-preview/protocol/lsp_to_preview.h"
#include "live-preview/protocol/message_codec.h"
#include "live-preview/protocol/preview_target.h"

namespace i_tarno_live_preview::protocol {

// The constraint strips const, so one overload serves a const record being written and a mutable
// one being read. The order of the calls is the field order of the array form and of the compact
// bytes: swapping the two lines changes both formats.
template <class M, class F>
  requires std::same_as<std::remove_const_t<M>, VersionedUrl>
void each_field(M& m, F&& f) {
  f(codec::Url{}, std::string_view("url"), m.url);
  f(codec::Optional<codec::I32>{}, std::string_view("version"), m.version);
}

// Same contract as for `VersionedUrl`: url first, then the optional component.
template <class M, class F>
  requires std::same_as<std::remove_const_t<M>, PreviewComponent>
void each_field(M& m, F&& f) {
  f(codec::Url{}, std::string_view("url"), m.url);
  f(codec::Optional<codec::Text>{}, std::string_view("component"), m.component);
}

namespace codec {

struct VersionedUrlName {
  static constexpr std::string_view value = "VersionedUrl";
};
struct PreviewComponentName {
  static constexpr std::string_view value = "PreviewComponent";
};
using VersionedUrlRecord = Record<VersionedUrl, VersionedUrlName>;
using PreviewComponentRecord = Record<PreviewComponent, PreviewComponentName>;

// A name in a string, or an object whose one member is named by it with null.
template <class Enum, std::size_t N>
Result<Enum> read_enum_name(const boost::json::value& v, const std::array<std::string_view, N>& names) {
  auto name = codec::read_unit_name(v);
  if (!name) return tl::unexpected(name.error());
  // The index of the matching name is cast to the enum, so `names` must follow the enumerators
  // from 0 without gaps: "embedded-wasm" at index 1 gives the enumerator of value 1.
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == *name) return static_cast<Enum>(i);
  std::string text = "unknown variant `" + *name + "`, expected one of ";
  for (std::size_t i = 0; i < N; ++i) text += (i > 0 ? ", `" : "`") + std::string(names[i]) + "`";
  return tl::unexpected(text);
}

struct Target {
  using Type = PreviewTarget;
  static constexpr bool missing_is_default = false;
  // The size of this list is also the bound of the compact tag in `get`.
  static constexpr std::array<std::string_view, 3> names = {"child-process", "embedded-wasm", "dummy"};
  // The spelling comes from `to_string`, while `read` compares with `names`; a round trip needs
  // both to agree.
  static void text(TextOut& o, Type v) { append_json_string(o.out, to_string(v)); }
  static Result<Type> read(const boost::json::value& v) { return read_enum_name<PreviewTarget>(v, names); }
  static void put(CompactOut& o, Type v) { o.writer.varint(static_cast<std::uint32_t>(v)); }
  static CompactResult<Type> get(CompactReader& r) {
    auto index = r.u32();
    if (!index) return tl::unexpected(index.error());
    // Checked before the cast, so no value without an enumerator gets out: tag 2 reads as Dummy,
    // tag 3 is refused.
    if (*index >= names.size()) return tl::unexpected(CompactDecodeError::InvalidValue);
    return static_cast<PreviewTarget>(*index);
  }
  static void debug(std::string& o, Type v) { o += debug_name(v); }
};

}  // namespace codec
}  // namespace i_tarno_live_preview::protocol
