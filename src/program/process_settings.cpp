/*
 * Thin wrappers over glibc's mallopt, the core-file limit and the dumpable flag, plus two pure
 * checks on given environment values.
 */
#include "program/process_settings.h"

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cctype>
#include <vector>

namespace orvex::program {

bool keep_freed_heap_memory() {
  // mallopt returns 1 on success; 64 MiB fits in an int.
  return ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapTrimThreshold)) == 1;
}

bool wipe_freed_heap_memory() { return ::mallopt(M_PERTURB, kFreedMemoryFill) == 1; }

bool hardware_acceleration_disabled(const std::optional<std::string>& disable_gpu) {
  return disable_gpu.has_value() && *disable_gpu == "1";
}

bool renders_in_software(const std::optional<std::vector<std::string>>& device_extensions,
                         const std::optional<std::string>& libgl_always_software) {
  if (libgl_always_software) {
    std::string value(*libgl_always_software);
    // Lowercased first, so "YES" counts as "yes".
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (value == "1" || value == "true" || value == "yes" || value == "y") return true;
  }
  // Unlisted or zero devices return false here, leaving the choice to the engine.
  if (!device_extensions || device_extensions->empty()) return false;
  for (const std::string& extensions : *device_extensions) {
    // Whole names only: the list is separated by spaces.
    const std::string padded = " " + extensions + " ";
    // Any device without the whole name means a real card is present. "EGL_MESA_device_software_x"
    // does not match, because the padding needs a space after it.
    if (padded.find(" EGL_MESA_device_software ") == std::string::npos) return false;
  }
  return true;
}

bool forbid_core_dumps_and_tracing() {
  const struct rlimit no_core {0, 0};
  const bool no_core_file = ::setrlimit(RLIMIT_CORE, &no_core) == 0;
  const bool not_dumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  // Both settings are tried before the results are combined, so one failing does not skip the
  // other.
  return no_core_file && not_dumpable;
}

}  // namespace orvex::program
