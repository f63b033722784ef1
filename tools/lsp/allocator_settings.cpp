// The allocator's settings, which jemalloc reads from this symbol when the
// program starts. Pages freed and not used again for a second go back to the
// system, rather than after ten: each edit frees a whole document's worth,
// so with the default the resident set holds the last edits' garbage beside
// the documents; typing reuses its pages well within the second, so it
// costs no speed.
//
// Freed pages are reused whatever the size of the free range around them:
// by default a new slab is not cut from a free range more than 64 times its
// size, and a freed document leaves ranges of megabytes, so the next compile
// took fresh pages (a page fault each, a third of inlining's time) while the
// freed ones waited for the purge.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "dirty_decay_ms:1000,lg_extent_max_active_fit:16";
}
