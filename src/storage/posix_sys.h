// Internal to the storage module's Linux back end: the system calls it makes, reached through
// one table so that tests can make any single call fail (tests run as root, for whom permission
// checks never fail). Nothing outside src/storage includes this header.
//
// Every entry behaves like the system call of its name: -1 (or null) and errno on failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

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
};

// The table in use: the real calls unless a test replaced it.
const SysCalls& sys() noexcept;

// The real calls, for tests that wrap a few of them.
const SysCalls& real_sys_calls() noexcept;

// Test hook: use `table` from now on; nullptr restores the real calls. Not thread-safe; tests
// set it while no storage call runs.
void set_sys_calls(const SysCalls* table) noexcept;

// An owned descriptor, closed through the table when dropped.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

// Owned by the current effective user and no access bits for group or others. With a POSIX
// access list the group bits hold the list's mask, so a zero mask also leaves any named
// entries without effect.
[[nodiscard]] bool is_private(const struct stat& st) noexcept;

}  // namespace orvex::storage::posix
