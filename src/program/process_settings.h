// Settings of the wallet's own process, made once at the start of main.
#pragma once

#include <cstddef>

namespace orvex::program {

// Freed memory the allocator may keep at the top of a heap before it hands it back to the
// system. A wallet_state call with a full history frees more than glibc's default (128 KiB)
// at the top of its runtime thread's heap, so each call trimmed the heap and the next one
// faulted the pages back in, ten times the cost of the call's own work. The wallet's whole
// heap stays far below this bound: memory is kept only up to the peak the process reached.
inline constexpr std::size_t kHeapTrimThreshold = std::size_t{64} << 20;

// Sets the trim threshold above. True when the allocator took the setting.
bool keep_freed_heap_memory();

}  // namespace orvex::program
