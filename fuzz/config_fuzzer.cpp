// Fuzz target: the JSON configuration readers. Any text read as session
// overrides (as the preview receives them) or as the compiler's overrides
// gives overrides or a message, and overrides written and read again are the
// same; any JSON array read as the editor's answer to the configuration
// request gives overrides that, too, travel to the preview unchanged.
// Crashes, hangs and unbounded recursion are found by the fuzzer itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <boost/json/parse.hpp>

#include "compiler/loader/project_file.h"
#include "editor-preview/session_config.h"
#include "lsp/language/configuration.h"
#include "property.h"

namespace {

namespace ep = i_tarno_editor_preview;

using tarno_fuzz::fail;

void check_session_round_trip(const ep::SessionConfigOverrides& overrides) {
  auto again = ep::read_session_config_overrides(ep::write_session_config_overrides(overrides));
  if (!again) fail("written session overrides do not read back");
  if (again->debug_string() != overrides.debug_string()) fail("session overrides change on their way");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto session = ep::read_session_config_overrides(text)) {
    check_session_round_trip(*session);
  } else if (session.error().empty()) {
    fail("session overrides refused without a message");
  }

  if (auto compiler = i_tarno_compiler::read_overrides(text)) {
    auto again = i_tarno_compiler::read_overrides(i_tarno_compiler::write_overrides(*compiler));
    if (!again) fail("written compiler overrides do not read back");
    if (again->debug_string() != compiler->debug_string()) fail("compiler overrides change on their way");
  }

  boost::system::error_code error;
  boost::json::value answer = boost::json::parse(text, error);
  if (error) return 0;
  boost::json::array sections;
  if (answer.is_array()) sections = answer.get_array();
  else sections.push_back(answer);
  auto parsed = tarno_lsp::language::parse_configuration(sections);
  for (const std::string& warning : parsed.warnings)
    if (warning.empty()) fail("an empty warning");
  check_session_round_trip(parsed.overrides);
  return 0;
}
