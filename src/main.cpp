// The program's entry point: process settings, then the program's whole life in run_app.
#include "program/process_settings.h"
#include "program/program.h"

int main() {
  (void)orvex::program::keep_freed_heap_memory();
#if defined(NDEBUG)
  // A release build holds real keys; test builds stay dumpable so that their crashes can be
  // examined.
  (void)orvex::program::forbid_core_dumps_and_tracing();
#endif
  orvex::program::run_app();
}
