/*
 * Holds the table of real system calls and the one pointer that sys() reads, which set_sys_calls
 * redirects to a test table and back. getrandom is wrapped so that a short or interrupted read is
 * completed.
 */
#include "storage/posix_sys.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

namespace orvex::storage::posix {
namespace {

int fill_random(void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  // getrandom may return fewer bytes or fail with EINTR; both lead to another call for the rest.
  while (size > 0) {
    const ssize_t got = ::getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return 0;
}

constexpr SysCalls kReal = {
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .openat = [](int dir, const char* name, int flags,
                 mode_t mode) { return ::openat(dir, name, flags, mode); },
    .close = ::close,
    .fstat = ::fstat,
    .fstatat = ::fstatat,
    .fchmod = ::fchmod,
    .read = ::read,
    .write = ::write,
    .fsync = ::fsync,
    .mkdir = ::mkdir,
    .mkdtemp = ::mkdtemp,
    .realpath = ::realpath,
    .renameat = ::renameat,
    .renameat2 = ::renameat2,
    .linkat = ::linkat,
    .unlinkat = ::unlinkat,
    .flock = ::flock,
    .fill_random = fill_random,
    .execv = ::execv,
};

const SysCalls* g_table = &kReal;

}  // namespace

const SysCalls& sys() noexcept { return *g_table; }
const SysCalls& real_sys_calls() noexcept { return kReal; }
// nullptr goes back to kReal, so sys() never dereferences null.
void set_sys_calls(const SysCalls* table) noexcept { g_table = table != nullptr ? table : &kReal; }

// Example: mode 0640 gives 0640 & 077 = 040, so it is not private.
bool is_private(const struct stat& st) noexcept {
  return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace orvex::storage::posix
