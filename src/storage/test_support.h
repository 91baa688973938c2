// For the tests of the storage module and of the modules that make their system calls through
// it: file inspection helpers and ways to make single system calls fail (the scratch folder and
// the file writer are in files_test_support.h). Tests run as root, where no permission check ever fails,
// so failures are provoked through the system-call table instead.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "storage/files_test_support.h"
#include "storage/posix_sys.h"

namespace orvex::storage::testing {

namespace fs = std::filesystem;

// The bytes of the plain file at `path` (links not followed), read with plain stream I/O; none
// for anything else, so that a pipe at the name cannot block the test.
[[nodiscard]] inline std::optional<std::string> slurp(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(path, error))) return std::nullopt;
  return try_read_file(path);
}

// The permission bits of the object at `path` itself (links not followed).
inline mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return static_cast<mode_t>(-1);
  return st.st_mode & 07777;
}

inline std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

inline void chown_to_other_user(const fs::path& path) {
  if (::lchown(path.c_str(), 65534, 65534) != 0) throw std::system_error(errno, std::generic_category());
}

// Uses `table` for every storage system call while it lives.
class ScopedSysCalls {
 public:
  explicit ScopedSysCalls(const posix::SysCalls& table) : table_(table) {
    posix::set_sys_calls(&table_);
  }
  ~ScopedSysCalls() { posix::set_sys_calls(nullptr); }
  ScopedSysCalls(const ScopedSysCalls&) = delete;
  ScopedSysCalls& operator=(const ScopedSysCalls&) = delete;

 private:
  posix::SysCalls table_;
};

enum class Call : std::uint8_t {
  kOpen, kOpenat, kFstat, kFstatat, kFchmod, kRead, kWrite, kFsync, kMkdir, kMkdtemp,
  kRealpath, kRenameat, kRenameat2, kLinkat, kUnlinkat, kFlock, kFillRandom, kExecv, kCount,
};

// The `nth` call (counted from 1) of `call` fails with `error`; an `nth` of 0 fails every call.
struct Fault {
  Call call;
  int nth;
  int error;
};

// Makes the listed calls fail while it lives; every other call goes to `base` (the system's
// calls unless given; it must outlive the plan). One plan at a time.
class FaultPlan {
 public:
  explicit FaultPlan(std::vector<Fault> faults,
                     const posix::SysCalls& base = posix::real_sys_calls())
      : faults_(std::move(faults)) {
    base_ = &base;
    active_ = this;
    posix::set_sys_calls(&kTable);
  }
  ~FaultPlan() {
    posix::set_sys_calls(nullptr);
    active_ = nullptr;
    base_ = &posix::real_sys_calls();
  }
  FaultPlan(const FaultPlan&) = delete;
  FaultPlan& operator=(const FaultPlan&) = delete;

  int calls(Call call) const { return counts_[static_cast<std::size_t>(call)]; }

 private:
  [[nodiscard]] static bool fails(Call call) {
    FaultPlan& plan = *active_;
    const int count = ++plan.counts_[static_cast<std::size_t>(call)];
    for (const Fault& fault : plan.faults_) {
      if (fault.call == call && (fault.nth == 0 || fault.nth == count)) {
        errno = fault.error;
        return true;
      }
    }
    return false;
  }
  static const posix::SysCalls& real() { return *base_; }

  static constexpr posix::SysCalls kTable = {
      .open = [](const char* p, int f, mode_t m) { return fails(Call::kOpen) ? -1 : real().open(p, f, m); },
      .openat = [](int d, const char* n, int f,
                   mode_t m) { return fails(Call::kOpenat) ? -1 : real().openat(d, n, f, m); },
      .close = [](int fd) { return real().close(fd); },
      .fstat = [](int fd, struct stat* st) { return fails(Call::kFstat) ? -1 : real().fstat(fd, st); },
      .fstatat = [](int d, const char* n, struct stat* st,
                    int f) { return fails(Call::kFstatat) ? -1 : real().fstatat(d, n, st, f); },
      .fchmod = [](int fd, mode_t m) { return fails(Call::kFchmod) ? -1 : real().fchmod(fd, m); },
      .read = [](int fd, void* b, std::size_t n) -> ssize_t {
        return fails(Call::kRead) ? -1 : real().read(fd, b, n);
      },
      .write = [](int fd, const void* b, std::size_t n) -> ssize_t {
        return fails(Call::kWrite) ? -1 : real().write(fd, b, n);
      },
      .fsync = [](int fd) { return fails(Call::kFsync) ? -1 : real().fsync(fd); },
      .mkdir = [](const char* p, mode_t m) { return fails(Call::kMkdir) ? -1 : real().mkdir(p, m); },
      .mkdtemp = [](char* t) { return fails(Call::kMkdtemp) ? nullptr : real().mkdtemp(t); },
      .realpath = [](const char* p,
                     char* r) { return fails(Call::kRealpath) ? nullptr : real().realpath(p, r); },
      .renameat = [](int od, const char* on, int nd, const char* nn) {
        return fails(Call::kRenameat) ? -1 : real().renameat(od, on, nd, nn);
      },
      .renameat2 = [](int od, const char* on, int nd, const char* nn, unsigned f) {
        return fails(Call::kRenameat2) ? -1 : real().renameat2(od, on, nd, nn, f);
      },
      .linkat = [](int od, const char* on, int nd, const char* nn, int f) {
        return fails(Call::kLinkat) ? -1 : real().linkat(od, on, nd, nn, f);
      },
      .unlinkat = [](int d, const char* n,
                     int f) { return fails(Call::kUnlinkat) ? -1 : real().unlinkat(d, n, f); },
      .flock = [](int fd, int op) { return fails(Call::kFlock) ? -1 : real().flock(fd, op); },
      .fill_random = [](void* b, std::size_t n) {
        return fails(Call::kFillRandom) ? -1 : real().fill_random(b, n);
      },
      .execv = [](const char* p, char* const a[]) { return fails(Call::kExecv) ? -1 : real().execv(p, a); },
  };

  static inline FaultPlan* active_ = nullptr;
  static inline const posix::SysCalls* base_ = nullptr;
  std::vector<Fault> faults_;
  std::array<int, static_cast<std::size_t>(Call::kCount)> counts_{};
};

// Names for table rows in failure messages.
inline const char* call_name(Call call) {
  static constexpr std::array<const char*, static_cast<std::size_t>(Call::kCount)> kNames = {
      "open", "openat", "fstat", "fstatat", "fchmod", "read", "write", "fsync", "mkdir",
      "mkdtemp", "realpath", "renameat", "renameat2", "linkat", "unlinkat", "flock", "fill_random", "execv"};
  return kNames[static_cast<std::size_t>(call)];
}

}  // namespace orvex::storage::testing
