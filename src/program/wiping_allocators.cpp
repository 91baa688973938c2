// Freed memory keeps nothing, whoever frees it. Linked into the wallet's executable itself (never
// into a library): a definition in the executable comes first in every symbol lookup of the
// process, so the toolkit, the web engine, the HTTP and TLS libraries and the C++ runtime all
// free through these functions, libraries loaded later included.
//
// Two allocators keep what they are handed back unless told otherwise, and neither can be told
// from main:
// - glibc keeps small freed blocks in per-thread caches, and its fill of freed blocks
//   (wipe_freed_heap_memory) skips those and stops 8 bytes short of every block's end. free and
//   realloc below clear a block's whole usable size before glibc takes it back.
// - The web engine's own allocator holds its JavaScript strings (the text of every page message,
//   passwords among them) and never clears them. It allocates through glibc instead when it
//   finds its variable set, which it reads while its libraries load, before any code of ours
//   runs. getenv below answers that variable for this process alone; the environment is not
//   changed, so the web engine's processes and every other child keep their usual allocators.
//
// The sanitizer builds bring an allocator of their own in place of glibc's (with its own fill
// of freed memory, see main.cpp): there free and realloc are theirs, and only getenv is ours.
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "program/process_settings.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVEX_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVEX_SANITIZER_ALLOCATOR 1
#endif

extern "C" {

// glibc's own entry points, under the names it exports for code that wraps it.
void __libc_free(void* block) noexcept;                   // NOLINT(bugprone-reserved-identifier)
void* __libc_realloc(void* block, size_t size) noexcept;  // NOLINT(bugprone-reserved-identifier)

// The process's environment, read as glibc reads it, except that the web engine's allocator
// variable is answered from here. Called before main, by the libraries' initialisers, so it
// uses nothing that needs initialising.
char* getenv(const char* name) noexcept {
  if (*name == '\0' || std::strchr(name, '=') != nullptr) return nullptr;
  const std::string_view wanted(name);
  if (wanted == orvex::program::kEngineMallocVariable) {
    static char system_allocator[orvex::program::kEngineMallocSystem.size() + 1] = {};
    orvex::program::kEngineMallocSystem.copy(system_allocator, orvex::program::kEngineMallocSystem.size());
    return system_allocator;
  }
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, name, wanted.size()) == 0 && (*entry)[wanted.size()] == '=') {
      return *entry + wanted.size() + 1;
    }
  }
  return nullptr;
}

#if !defined(ORVEX_SANITIZER_ALLOCATOR)

void free(void* block) noexcept {
  if (block == nullptr) return;
  ::explicit_bzero(block, ::malloc_usable_size(block));
  __libc_free(block);
}

// glibc's realloc frees a block it moves without clearing it, and hands the tail of a block it
// shrinks back the same way: a block that grows moves here, through free above, and the tail of
// one that shrinks is cleared first.
void* realloc(void* block, size_t size) noexcept {
  if (block == nullptr) return std::malloc(size);
  if (size == 0) {
    free(block);
    return nullptr;
  }
  const size_t usable = ::malloc_usable_size(block);
  if (size <= usable) {
    ::explicit_bzero(static_cast<unsigned char*>(block) + size, usable - size);
    return __libc_realloc(block, size);
  }
  void* moved = std::malloc(size);
  if (moved == nullptr) return nullptr;  // the block stays as it was, as realloc promises
  std::memcpy(moved, block, usable);
  free(block);
  return moved;
}

// glibc's reallocarray reaches its realloc directly, past the one above.
void* reallocarray(void* block, size_t count, size_t size) noexcept {
  size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(block, bytes);
}

#endif  // !ORVEX_SANITIZER_ALLOCATOR

}  // extern "C"
