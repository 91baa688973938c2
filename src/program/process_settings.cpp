#include "program/process_settings.h"

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace orvex::program {

bool keep_freed_heap_memory() {
  return ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapTrimThreshold)) == 1;
}

bool wipe_freed_heap_memory() { return ::mallopt(M_PERTURB, kFreedMemoryFill) == 1; }

namespace {

std::vector<std::string_view> split_tunables(std::string_view text) {
  std::vector<std::string_view> entries;
  while (!text.empty()) {
    const std::size_t end = text.find(':');
    const std::string_view entry = text.substr(0, end);
    if (!entry.empty()) entries.push_back(entry);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return entries;
}

std::string join_tunables(const std::vector<std::string_view>& entries) {
  std::string text;
  for (const std::string_view entry : entries) {
    if (!text.empty()) text.push_back(':');
    text.append(entry);
  }
  return text;
}

bool is_cache_count(std::string_view entry) {
  constexpr std::string_view kName = "glibc.malloc.tcache_count=";
  return entry.starts_with(kName);
}

}  // namespace

AllocatorStart allocator_start(const std::optional<std::string>& tunables,
                               const std::optional<std::string>& engine_malloc) {
  const std::string given = tunables.value_or("");
  std::vector<std::string_view> entries = split_tunables(given);
  // glibc takes the last setting of a tunable, so only the last count decides.
  std::string_view cache_count;
  for (const std::string_view entry : entries) {
    if (is_cache_count(entry)) cache_count = entry;
  }
  const bool in_force = cache_count == kCacheOffTunable && engine_malloc == kEngineMallocSystem;
  AllocatorStart start{.in_force = in_force, .tunables = std::nullopt};
  if (in_force) {
    // Ours was appended last at the restart; the caller's own settings are handed on.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (*it == kCacheOffTunable) {
        entries.erase(std::next(it).base());
        break;
      }
    }
    if (!entries.empty()) start.tunables = join_tunables(entries);
  } else {
    entries.push_back(kCacheOffTunable);
    start.tunables = join_tunables(entries);
  }
  return start;
}

bool start_with_wiping_allocators(char** argv) {
  const auto variable = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  const std::string engine_variable(kEngineMallocVariable);
  const std::optional<std::string> tunables = variable("GLIBC_TUNABLES");
  const std::optional<std::string> engine_malloc = variable(engine_variable.c_str());
  const AllocatorStart start = allocator_start(tunables, engine_malloc);
  const auto hand_on = [&](const std::optional<std::string>& value,
                           const std::optional<std::string>& engine) {
    if (value) {
      ::setenv("GLIBC_TUNABLES", value->c_str(), 1);
    } else {
      ::unsetenv("GLIBC_TUNABLES");
    }
    if (engine) {
      ::setenv(engine_variable.c_str(), engine->c_str(), 1);
    } else {
      ::unsetenv(engine_variable.c_str());
    }
  };
  if (start.in_force) {
    hand_on(start.tunables, std::nullopt);
    return true;
  }
  hand_on(start.tunables, std::string(kEngineMallocSystem));
  ::execv("/proc/self/exe", argv);
  // Not restarted: the environment is left as it was found.
  hand_on(tunables, engine_malloc);
  return false;
}

bool hardware_acceleration_disabled(const std::optional<std::string>& disable_gpu) {
  return disable_gpu.has_value() && *disable_gpu == "1";
}

bool renders_in_software(const std::optional<std::vector<std::string>>& device_extensions,
                         const std::optional<std::string>& libgl_always_software) {
  if (libgl_always_software) {
    std::string value(*libgl_always_software);
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (value == "1" || value == "true" || value == "yes" || value == "y") return true;
  }
  if (!device_extensions || device_extensions->empty()) return false;
  for (const std::string& extensions : *device_extensions) {
    // Whole names only: the list is separated by spaces.
    const std::string padded = " " + extensions + " ";
    if (padded.find(" EGL_MESA_device_software ") == std::string::npos) return false;
  }
  return true;
}

bool forbid_core_dumps_and_tracing() {
  const struct rlimit no_core {0, 0};
  const bool no_core_file = ::setrlimit(RLIMIT_CORE, &no_core) == 0;
  const bool not_dumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return no_core_file && not_dumpable;
}

}  // namespace orvex::program
