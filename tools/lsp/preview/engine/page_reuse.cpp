#include "lsp/preview/engine/page_reuse.h"

#include <cstddef>
#include <string>

// jemalloc's control entry; null unless the program is linked with it.
extern "C" int mallctl(const char* name, void* old_value, std::size_t* old_size, void* new_value, std::size_t new_size)
    __attribute__((weak));

namespace tarno_lsp::preview {

namespace {

// jemalloc's default, which the server shortens to a second.
constexpr long kFreedPagesKeptMs = 10000;

}  // namespace

void keep_freed_pages_between_builds() {
  if (mallctl == nullptr) return;
  long decay = kFreedPagesKeptMs;
  // Arenas made from now on (a thread's first allocation may make one), then
  // those that exist.
  (void)mallctl("arenas.dirty_decay_ms", nullptr, nullptr, &decay, sizeof decay);
  unsigned arenas = 0;
  std::size_t size = sizeof arenas;
  if (mallctl("arenas.narenas", &arenas, &size, nullptr, 0) != 0) return;
  for (unsigned arena = 0; arena < arenas; ++arena) {
    const std::string name = "arena." + std::to_string(arena) + ".dirty_decay_ms";
    // An arena index not in use yet answers an error: it takes the default above.
    (void)mallctl(name.c_str(), nullptr, nullptr, &decay, sizeof decay);
  }
}

}  // namespace tarno_lsp::preview
