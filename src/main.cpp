// The program's entry point: process settings, then the program's whole life in run_app.
#include "program/process_settings.h"
#include "program/program.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer brings an allocator of its own, which ignores glibc's settings; this is
// its way of filling every freed block, so that a sanitizer build keeps no more of what was
// freed than the shipped one.
extern "C" const char* __asan_default_options() { return "max_free_fill_size=2147483647"; }
#endif

int main() {
  // The web engine's allocator and the clearing of freed blocks are already set by the time main
  // runs (wiping_allocators.cpp, linked into this executable).
  (void)orvex::program::keep_freed_heap_memory();
  (void)orvex::program::wipe_freed_heap_memory();
#if defined(NDEBUG)
  // A release build holds real keys; test builds stay dumpable so that their crashes can be
  // examined.
  (void)orvex::program::forbid_core_dumps_and_tracing();
#endif
  orvex::program::run_app();
}
