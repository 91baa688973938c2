// Internal to the updater: the system calls of the installation, reached through one table so
// that tests can make a single one fail (tests run as root, for whom a read-only folder is
// writable). Every entry behaves like the call of its name: -1 and errno on failure.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace orvex::updater::sys {

struct InstallCalls {
  int (*mkdir)(const char* path, mode_t mode);
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* buffer, std::size_t size);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*execv)(const char* path, char* const argv[]);
};

// The table in use: the real calls unless a test replaced it.
const InstallCalls& calls() noexcept;
const InstallCalls& real_calls() noexcept;
// Test hook: use `table` from now on; nullptr restores the real calls. Set only while no
// installation runs.
void set_calls(const InstallCalls* table) noexcept;

}  // namespace orvex::updater::sys
