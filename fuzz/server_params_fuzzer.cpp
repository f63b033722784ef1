// Fuzz target: the server's decoders of what an editor sends. Any JSON read
// as the parameters of initialize, of the document notifications and of the
// language requests gives a record or a message; accepted initialize
// parameters give capabilities and the workspace folders to search; records that have a
// JSON form read back the same from it. Crashes, hangs and unbounded
// recursion are found by the fuzzer itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <boost/json/parse.hpp>

#include "common/protocol/records.h"
#include "lsp/language/host_language_search.h"
#include "lsp/language/request_params.h"
#include "lsp/server.h"
#include "property.h"

namespace {

namespace protocol = i_tarno_common::protocol;
namespace language = tarno_lsp::language;

using tarno_fuzz::fail;

template <class Decoded>
void refused_with_a_message(const Decoded& decoded) {
  if (!decoded && decoded.error().empty()) fail("a refusal without a message");
}

// Decoded, written and decoded again: the same record.
template <class Decode>
void check_round_trip(const boost::json::value& value, Decode decode) {
  auto decoded = decode(value);
  refused_with_a_message(decoded);
  if (!decoded) return;
  auto again = decode(protocol::to_json(*decoded));
  if (!again || !(*again == *decoded)) fail("a record does not read back from its JSON form");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  boost::system::error_code error;
  boost::json::value value = boost::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (error) return -1;  // the transport refuses it before any decoder

  if (!tarno_lsp::initialize_params_problem(value)) {
    tarno_lsp::server_capabilities(value);
    language::resolve_workspace_folders(value);
  }

  {
    boost::json::value copy = value;
    refused_with_a_message(protocol::decode_did_open(copy));
  }
  {
    boost::json::value copy = value;
    auto changed = protocol::decode_did_change(copy);
    refused_with_a_message(changed);
  }
  refused_with_a_message(protocol::decode_did_close(value));
  refused_with_a_message(protocol::decode_did_change_watched_files(value));
  refused_with_a_message(protocol::decode_show_message(value));

  check_round_trip(value, protocol::decode_position);
  check_round_trip(value, protocol::decode_range);
  check_round_trip(value, protocol::decode_diagnostic);
  check_round_trip(value, protocol::decode_text_edit);
  check_round_trip(value, protocol::decode_workspace_edit);

  refused_with_a_message(language::decode_text_document_only(value));
  refused_with_a_message(language::decode_text_document_position(value));
  refused_with_a_message(language::decode_code_action(value));
  refused_with_a_message(language::decode_execute_command(value));
  refused_with_a_message(language::decode_color_presentation(value));
  refused_with_a_message(language::decode_rename(value));
  refused_with_a_message(language::decode_formatting(value));
  return 0;
}
