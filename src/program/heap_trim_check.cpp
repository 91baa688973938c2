// Built without sanitizers (they bring an allocator of their own that ignores the setting):
// checks on glibc's allocator that keep_freed_heap_memory() stops a runtime thread's heap from
// being handed back to the system each time a reply-sized burst of memory is freed.
//
// On a worker thread, as the runtime's tasks run: 1 MiB in 16 KiB blocks is allocated and
// freed, once with the default setting (the heap shrinks: this shows the measure can see a
// trim) and once after the call (the heap keeps its size). Exits 0 when both hold.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "program/process_settings.h"

namespace {

constexpr std::size_t kBlock = 16 * 1024;
constexpr std::size_t kBlocks = 64;

// Bytes the heap shrinks by when the burst is freed.
std::size_t shrink_after_burst() {
  std::vector<void*> blocks;
  blocks.reserve(kBlocks);
  for (std::size_t i = 0; i < kBlocks; ++i) {
    void* block = std::malloc(kBlock);
    if (block == nullptr) std::abort();
    static_cast<volatile char*>(block)[0] = 1;
    blocks.push_back(block);
  }
  const std::size_t before = ::mallinfo2().arena;
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
  const std::size_t after = ::mallinfo2().arena;
  return before > after ? before - after : 0;
}

}  // namespace

int main() {
  int failures = 0;
  std::thread worker([&failures] {
    const std::size_t burst = kBlock * kBlocks;
    const std::size_t by_default = shrink_after_burst();
    if (by_default < burst / 2) {
      std::fprintf(stderr, "with the default setting the heap should shrink by about %zu bytes, shrank by %zu\n",
                   burst, by_default);
      ++failures;
    }
    if (!orvex::program::keep_freed_heap_memory()) {
      std::fprintf(stderr, "the allocator refused the trim threshold\n");
      ++failures;
    }
    const std::size_t kept = shrink_after_burst();
    if (kept != 0) {
      std::fprintf(stderr, "after keep_freed_heap_memory() the heap still shrank by %zu bytes\n", kept);
      ++failures;
    }
  });
  worker.join();
  if (failures == 0) std::puts("heap trim check: passed");
  return failures == 0 ? 0 : 1;
}
