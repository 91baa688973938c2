// The system calls of the storage module's Linux back end and of the file toolkit built on it
// (storage/files.h), reached through one table so that tests can make any single call fail
// (tests run as root, for whom permission checks never fail). It is the one such seam of the
// program: the updater's restart goes through it as well, so that tests record the restart
// instead of making it. Outside src/storage only that restart and tests include this header.
//
// Every entry behaves like the system call of its name: -1 (or null) and errno on failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "storage/files.h"

namespace orvex::storage::posix {

struct SysCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int dir, const char* name, int flags, mode_t mode);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* st);
  int (*fstatat)(int dir, const char* name, struct stat* st, int flags);
  int (*fchmod)(int fd, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, std::size_t size);
  ssize_t (*write)(int fd, const void* buffer, std::size_t size);
  int (*fsync)(int fd);
  int (*mkdir)(const char* path, mode_t mode);
  char* (*mkdtemp)(char* path_template);
  char* (*realpath)(const char* path, char* resolved);
  int (*renameat)(int old_dir, const char* old_name, int new_dir, const char* new_name);
  int (*renameat2)(int old_dir, const char* old_name, int new_dir, const char* new_name,
                   unsigned flags);
  int (*linkat)(int old_dir, const char* old_name, int new_dir, const char* new_name, int flags);
  int (*unlinkat)(int dir, const char* name, int flags);
  int (*flock)(int fd, int operation);
  // Fills the whole buffer from the system's random source; 0, or -1 and errno.
  int (*fill_random)(void* buffer, std::size_t size);
  // Replaces the process image; returns only on failure.
  int (*execv)(const char* path, char* const argv[]);
};

// The table in use: the real calls unless a test replaced it.
const SysCalls& sys() noexcept;

// The real calls, for tests that wrap a few of them.
const SysCalls& real_sys_calls() noexcept;

// Test hook: use `table` from now on; nullptr restores the real calls. Not thread-safe; tests
// set it while no storage call runs.
void set_sys_calls(const SysCalls* table) noexcept;

using storage::UniqueFd;

// Owned by the current effective user and no access bits for group or others. With a POSIX
// access list the group bits hold the list's mask, so a zero mask also leaves any named
// entries without effect.
[[nodiscard]] bool is_private(const struct stat& st) noexcept;

}  // namespace orvex::storage::posix
