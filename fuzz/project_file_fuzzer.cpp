// Fuzz target: any bytes read as a project file give either a project file
// whose edition is supported, or one diagnostic inside the text; comments
// are blanked without moving a byte. Crashes, hangs and unbounded recursion
// (deep nesting) are found by the fuzzer itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiler/loader/project_file.h"
#include "property.h"

namespace {

using namespace i_tarno_compiler;

using tarno_fuzz::fail;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string blanked = text;
  i_tarno_compiler::blank_comments(blanked);
  if (blanked.size() != text.size()) fail("blanking comments changed the length");
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((text[i] == '\n') != (blanked[i] == '\n')) fail("blanking comments moved a line break");

  auto path = i_tarno_compiler::SourcePath::file("/p/tarno-project.json");
  auto parsed = i_tarno_compiler::ProjectFile::parse(path, text);
  if (parsed) {
    if (i_tarno_compiler::check_supported(parsed->edition, "edition", "")) fail("accepted an unsupported edition");
    return 0;
  }
  auto diagnostic = i_tarno_compiler::project_load_error(path, std::move(parsed.error()), text);
  if (diagnostic.message.empty()) fail("a rejection without a message");
  if (diagnostic.location.span.offset > text.size()) fail("a rejection outside the text");
  return 0;
}
