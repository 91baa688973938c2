// Built without sanitizers (they bring an allocator of their own): checks that the executable's
// allocation functions (wiping_allocators.cpp), with the allocator settings main makes, leave
// nothing of a freed block's contents behind, on glibc's allocator and on the web engine's.
//
// Built twice. The control has the settings but not the functions, and shows that the measures
// see what they look for: a freed small block keeps its text (glibc's per-thread cache skips the
// fill), and the JavaScript engine's strings do not come from glibc. The check has both: blocks
// of every size class, freed or moved by realloc, on the main thread and on a worker, keep no
// eight bytes of their text, their last eight included; the engine's strings come from glibc;
// the environment that children inherit names no allocator; and getenv reads every other
// variable as glibc does. Exits 0 when all of it holds.
#include <jsc/jsc.h>
#include <malloc.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "program/process_settings.h"

namespace {

constexpr char kText[] = "not-left-behind:";  // 16 bytes, repeated through each block
constexpr std::size_t kSizes[] = {24, 100, 500, 1000, 4000, 60000};

void fill(unsigned char* block, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(kText[i % 16]);
}

// How many 8-byte pieces of the text are left in [from, to) of a block that has been freed or
// shrunk. Reading there is what this check is about; it is built without sanitizers that would
// stop it, and the address passes through an empty asm statement so that neither the compiler's
// warnings nor its optimiser treat the reads as reads of a freed object.
std::size_t pieces_left(std::uintptr_t address, std::size_t from, std::size_t to) {
  asm volatile("" : "+r"(address)::"memory");
  const volatile unsigned char* seen = reinterpret_cast<const volatile unsigned char*>(address);
  std::size_t pieces = 0;
  for (std::size_t i = from; i + 8 <= to; i += 8) {
    bool same = true;
    for (std::size_t j = 0; j < 8 && same; ++j) {
      same = seen[i + j] == static_cast<unsigned char>(kText[(i + j) % 16]);
    }
    if (same) ++pieces;
  }
  return pieces;
}

std::size_t left_after_free(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size));
  if (block == nullptr) std::abort();
  fill(block, size);
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  std::free(block);
  return pieces_left(address, 0, size);
}

// Resizes a block of `size` bytes filled with the text to `new_size` bytes, and counts the
// pieces of the text left where the block no longer reaches: all of its old place when it moved,
// the tail it handed back when it stayed. Exits when realloc lost the contents it kept.
std::size_t left_after_realloc(std::size_t size, std::size_t new_size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size));
  if (block == nullptr) std::abort();
  fill(block, size);
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  auto* resized = static_cast<unsigned char*>(std::realloc(block, new_size));
  if (resized == nullptr) std::abort();
  const std::size_t kept = std::min(size, new_size);
  for (std::size_t i = 0; i < kept; ++i) {
    if (resized[i] != static_cast<unsigned char>(kText[i % 16])) {
      std::fprintf(stderr, "realloc of a block of %zu bytes to %zu lost its contents\n", size, new_size);
      std::exit(1);
    }
  }
  const bool moved = reinterpret_cast<std::uintptr_t>(resized) != address;
  const std::size_t left = pieces_left(address, moved ? 0 : ::malloc_usable_size(resized), size);
  std::free(resized);
  return left;
}

// A block that grows past its usable size moves: the old place must keep nothing.
std::size_t left_after_growth(std::size_t size) {
  return left_after_realloc(size, size * 2 + 64);
}

// A block that shrinks hands its tail back: the tail must keep nothing.
std::size_t left_after_shrinking(std::size_t size) { return left_after_realloc(size, size / 4); }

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

[[maybe_unused]] int control() {
  if (left_after_free(100) == 0) {
    std::fprintf(stderr, "without the allocation functions a freed block already kept nothing: the check sees nothing\n");
    return 1;
  }
  if (engine_strings_from_glibc_kib() >= kEngineMinimumKib) {
    std::fprintf(stderr, "without the allocation functions the engine's strings already came from glibc\n");
    return 1;
  }
  std::puts("freed memory control: the measures see what the check looks for");
  return 0;
}

int check_environment() {
  int failures = 0;
  const std::string engine_variable(orvex::program::kEngineMallocVariable);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, engine_variable.c_str(), engine_variable.size()) == 0 &&
        (*entry)[engine_variable.size()] == '=') {
      std::fprintf(stderr, "the engine's allocator variable is in the environment children inherit\n");
      ++failures;
    }
  }
  const char* engine = std::getenv(engine_variable.c_str());
  if (engine == nullptr || engine != orvex::program::kEngineMallocSystem) {
    std::fprintf(stderr, "getenv does not answer the engine's allocator variable\n");
    ++failures;
  }
  // Every other name reads as glibc reads it: secure_getenv is glibc's own, and in a process
  // that did not change user it answers as glibc's getenv does.
  ::setenv("ORVEX_CHECK_VALUE", "plain", 1);
  ::setenv("ORVEX_CHECK_VALUE_LONGER", "longer", 1);
  ::setenv("ORVEX_CHECK_EMPTY", "", 1);
  ::setenv("ORVEX_CHECK_GONE", "soon", 1);
  ::unsetenv("ORVEX_CHECK_GONE");
  const char* const names[] = {"PATH", "ORVEX_CHECK_VALUE", "ORVEX_CHECK_VALUE_LONGER", "ORVEX_CHECK_VALU",
                               "ORVEX_CHECK_EMPTY", "ORVEX_CHECK_GONE", "ORVEX_CHECK_VALUE=plain", "",
                               "MallocX", "Mallo"};
  for (const char* name : names) {
    const char* ours = std::getenv(name);
    const char* glibc = ::secure_getenv(name);
    const bool same = ours == nullptr ? glibc == nullptr : glibc != nullptr && std::strcmp(ours, glibc) == 0;
    if (!same) {
      std::fprintf(stderr, "getenv(\"%s\") gave %s where glibc gives %s\n", name, ours ? ours : "nothing",
                   glibc ? glibc : "nothing");
      ++failures;
    }
  }
  return failures;
}

[[maybe_unused]] int check() {
  int failures = 0;
  const auto check_sizes = [&failures](const char* where) {
    for (const std::size_t size : kSizes) {
      // Several rounds: a cache of freed blocks takes the first few.
      for (int round = 0; round < 10; ++round) {
        const std::size_t freed = left_after_free(size);
        const std::size_t grown = left_after_growth(size);
        const std::size_t shrunk = left_after_shrinking(size);
        if (freed + grown + shrunk != 0) {
          std::fprintf(stderr, "%s: blocks of %zu bytes kept pieces of their text: %zu freed, %zu moved, %zu shrunk\n",
                       where, size, freed, grown, shrunk);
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
  failures += check_environment();
  if (failures == 0) std::puts("freed memory check: passed");
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main() {
  // Linked and loaded as in the program, with the settings main makes there.
  if (webkit_get_major_version() < 2) return 1;
  if (!orvex::program::keep_freed_heap_memory() || !orvex::program::wipe_freed_heap_memory()) {
    std::fprintf(stderr, "the allocator refused its settings\n");
    return 1;
  }
#if defined(ORVEX_FREED_MEMORY_CONTROL)
  return control();
#else
  return check();
#endif
}
