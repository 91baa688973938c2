#include "program/process_settings.h"

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace orvex::program {

bool keep_freed_heap_memory() {
  return ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapTrimThreshold)) == 1;
}

bool hardware_acceleration_disabled(const std::optional<std::string>& disable_gpu) {
  return disable_gpu.has_value() && *disable_gpu == "1";
}

bool forbid_core_dumps_and_tracing() {
  const struct rlimit no_core {0, 0};
  const bool no_core_file = ::setrlimit(RLIMIT_CORE, &no_core) == 0;
  const bool not_dumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return no_core_file && not_dumpable;
}

}  // namespace orvex::program
