// Settings of the wallet's own process, made once at the start of main: how the allocators
// return and wipe memory, whether hardware acceleration is used, and the release build's
// refusal of core dumps and tracing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::program {

// Freed memory the allocator may keep at the top of a heap before it hands it back to the
// system. A wallet_state call with a full history frees more than glibc's default (128 KiB)
// at the top of its runtime thread's heap, so each call trimmed the heap and the next one
// faulted the pages back in, ten times the cost of the call's own work. The wallet's whole
// heap stays far below this bound: memory is kept only up to the peak the process reached.
inline constexpr std::size_t kHeapTrimThreshold = std::size_t{64} << 20;

// Sets the trim threshold above. True when the allocator took the setting.
bool keep_freed_heap_memory();

// Freed memory keeps nothing of what it held. The page's messages (the password among them),
// the service's access code and session token pass through buffers of the toolkit, the web
// engine, the HTTP and the TLS libraries, which free them without wiping; the wallet locks, but
// the freed blocks would keep the text until they happen to be reused. glibc's allocator
// overwrites every block it is handed back with this byte (and every block it hands out with
// its complement), which costs a fill of each block as it comes and goes.
inline constexpr int kFreedMemoryFill = 0xa5;

// Sets the fill above. True when the allocator took the setting.
bool wipe_freed_heap_memory();

// The web engine's own allocator keeps its JavaScript strings (a message's text among them) out
// of glibc's reach; it allocates through glibc when this variable has this value. The
// executable answers it for the process alone (wiping_allocators.cpp), together with a free that
// clears a block's whole usable size, which the fill above does not do for every block.
inline constexpr std::string_view kEngineMallocVariable = "Malloc";
inline constexpr std::string_view kEngineMallocSystem = "1";

// ORVEX_DISABLE_GPU set to exactly "1" turns hardware acceleration off (a workaround for
// graphics drivers that crash the web view); any other value, or none, leaves it on.
bool hardware_acceleration_disabled(const std::optional<std::string>& disable_gpu);

// Whether GL draws on the processor: Mesa is told to (LIBGL_ALWAYS_SOFTWARE, read as Mesa reads
// it), or every EGL device is Mesa's software renderer (its extensions name
// EGL_MESA_device_software). There the web view's compositing costs the page's process some
// 90 MB and a share of a core for every frame, and shows nothing a page drawn without it does
// not: hardware acceleration is turned off. Devices EGL could not list, or none, leave the
// choice to the web engine.
bool renders_in_software(const std::optional<std::vector<std::string>>& device_extensions,
                         const std::optional<std::string>& libgl_always_software);

// The unlocked key lives in this process's memory: after this call a crash writes no core
// file, and no other process of the user may attach to the process or read its memory. True
// when both settings took.
bool forbid_core_dumps_and_tracing();

}  // namespace orvex::program
