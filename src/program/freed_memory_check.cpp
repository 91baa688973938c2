// Built without sanitizers (they bring an allocator of their own that ignores the settings):
// checks on glibc's allocator and on the web engine's that start_with_wiping_allocators() and
// wipe_freed_heap_memory() leave nothing of a freed block's contents behind.
//
// The first image, started without the settings, shows that the measures can see what they
// look for: a freed small block still holds its text, and the JavaScript engine's strings do
// not come from glibc. It then calls start_with_wiping_allocators(), which starts the check
// anew with the settings; the new image checks, on the main thread and on a worker, that blocks
// of every size class keep no eight bytes of their text once freed, and that the JavaScript
// engine now allocates its strings from glibc. Exits 0 when all of it holds.
//
// One gap is known and left out of the check: glibc's fill stops 8 bytes short of the end of a
// block, whose last 8 bytes double as the next block's header and keep their contents until that
// header is written.
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "program/process_settings.h"

namespace {

constexpr char kText[] = "not-left-behind:";  // 16 bytes, repeated through each block
constexpr std::size_t kSizes[] = {24, 100, 500, 1000, 4000, 60000};

// How many 8-byte pieces of the text a block of `size` bytes still holds once freed. Reading a
// freed block is what this check is about; it is built without the sanitizers that would stop
// it, and the compiler is kept from assuming anything about the block after free.
std::size_t left_after_free(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size));
  if (block == nullptr) std::abort();
  for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(kText[i % 16]);
  // The address passes through an empty asm statement, so that neither the compiler's warning
  // nor its optimiser treats the reads below as reads of a freed object.
  auto address = reinterpret_cast<std::uintptr_t>(block);
  std::free(block);
  asm volatile("" : "+r"(address)::"memory");
  const volatile unsigned char* seen = reinterpret_cast<const volatile unsigned char*>(address);
  // glibc fills a freed block except its last 8 bytes, which it lends to the next block's
  // header and which are overwritten only when that header is written: those are not looked at.
  std::size_t pieces = 0;
  for (std::size_t i = 0; i + 16 <= size; i += 8) {
    bool same = true;
    for (std::size_t j = 0; j < 8 && same; ++j) {
      same = seen[i + j] == static_cast<unsigned char>(kText[(i + j) % 16]);
    }
    if (same) ++pieces;
  }
  return pieces;
}

// KiB that glibc's heap grows by while the JavaScript engine makes 2 MiB of strings.
std::size_t engine_strings_from_glibc_kib() {
  const struct mallinfo2 before = ::mallinfo2();
  JSCContext* context = jsc_context_new();
  JSCValue* value = jsc_context_evaluate(
      context, "var kept = []; for (let i = 0; i < 20000; i++) kept.push('x'.repeat(100) + i); kept.length", -1);
  const struct mallinfo2 after = ::mallinfo2();
  g_object_unref(value);
  g_object_unref(context);
  const std::size_t grown = (after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd);
  return grown / 1024;
}

constexpr std::size_t kEngineMinimumKib = 1024;

int check_in_force() {
  int failures = 0;
  if (!orvex::program::wipe_freed_heap_memory()) {
    std::fprintf(stderr, "the allocator refused the fill of freed blocks\n");
    ++failures;
  }
  const auto check_sizes = [&failures](const char* where) {
    for (const std::size_t size : kSizes) {
      // Several rounds: a cache of freed blocks, if there were one, takes the first few.
      for (int round = 0; round < 10; ++round) {
        const std::size_t left = left_after_free(size);
        if (left != 0) {
          std::fprintf(stderr, "%s: a freed block of %zu bytes kept %zu pieces of its text\n", where,
                       size, left);
          ++failures;
          break;
        }
      }
    }
  };
  check_sizes("main thread");
  std::thread worker([&] { check_sizes("worker thread"); });
  worker.join();
  const std::size_t engine = engine_strings_from_glibc_kib();
  if (engine < kEngineMinimumKib) {
    std::fprintf(stderr, "the JavaScript engine's strings grew glibc's heap by %zu KiB only\n", engine);
    ++failures;
  }
  if (std::getenv(std::string(orvex::program::kEngineMallocVariable).c_str()) != nullptr) {
    std::fprintf(stderr, "the engine's allocator setting is still in the environment for children\n");
    ++failures;
  }
  if (failures == 0) std::puts("freed memory check: passed");
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int /*argc*/, char** argv) {
  // Linked and loaded as in the program: the web engine's library sets its allocator up while
  // it loads, before main.
  if (webkit_get_major_version() < 2) return 1;
  if (std::getenv("GLIBC_TUNABLES") == nullptr &&
      std::getenv(std::string(orvex::program::kEngineMallocVariable).c_str()) == nullptr) {
    // The first image: the measures must see the contents without the settings.
    if (left_after_free(100) == 0) {
      std::fprintf(stderr, "without the settings a freed block already kept nothing: the check sees nothing\n");
      return 1;
    }
    if (engine_strings_from_glibc_kib() >= kEngineMinimumKib) {
      std::fprintf(stderr, "without the settings the engine's strings already came from glibc\n");
      return 1;
    }
  }
  if (!orvex::program::start_with_wiping_allocators(argv)) {
    std::fprintf(stderr, "the check could not start itself anew with the settings\n");
    return 1;
  }
  return check_in_force();
}
