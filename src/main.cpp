// The program's entry point: process settings and hardening, then the program's whole life in
// run_app.
#include <sys/prctl.h>
#include <sys/resource.h>

#include "program/process_settings.h"
#include "program/program.h"

int main() {
  (void)orvex::program::keep_freed_heap_memory();
#if defined(NDEBUG)
  // The unlocked key lives in this process's memory: a crash must never write it to a core
  // file, and no other process of the user may attach to read it.
  const struct rlimit no_core {0, 0};
  (void)setrlimit(RLIMIT_CORE, &no_core);
  (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  orvex::program::run_app();
}
