// The allocator's settings, which jemalloc reads from this symbol when the
// program starts. Pages freed and not used again for a second go back to the
// system, rather than after ten: each edit frees a whole document's worth,
// so with the default the resident set holds the last edits' garbage beside
// the documents; typing reuses its pages well within the second, so it
// costs no speed.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "dirty_decay_ms:1000";
}
