// Settings of the wallet's own process, made once at the start of main: how the allocator
// returns memory, whether hardware acceleration is used, and the release build's refusal of
// core dumps and tracing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace orvex::program {

// Freed memory the allocator may keep at the top of a heap before it hands it back to the
// system. A wallet_state call with a full history frees more than glibc's default (128 KiB)
// at the top of its runtime thread's heap, so each call trimmed the heap and the next one
// faulted the pages back in, ten times the cost of the call's own work. The wallet's whole
// heap stays far below this bound: memory is kept only up to the peak the process reached.
inline constexpr std::size_t kHeapTrimThreshold = std::size_t{64} << 20;

// Sets the trim threshold above. True when the allocator took the setting.
bool keep_freed_heap_memory();

// ORVEX_DISABLE_GPU set to exactly "1" turns hardware acceleration off (a workaround for
// graphics drivers that crash the web view); any other value, or none, leaves it on.
bool hardware_acceleration_disabled(const std::optional<std::string>& disable_gpu);

// The unlocked key lives in this process's memory: after this call a crash writes no core
// file, and no other process of the user may attach to the process or read its memory. True
// when both settings took.
bool forbid_core_dumps_and_tracing();

}  // namespace orvex::program
