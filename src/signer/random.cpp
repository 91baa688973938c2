#include "signer/random.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>

namespace orvex::signer {

void fill_random(std::span<std::uint8_t> out) noexcept {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // A call may return fewer bytes than asked (older kernels cap one call at 32 MiB) or be
    // interrupted by a signal before it returns any.
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fputs("orvex: the system random source is unavailable; stopping\n", stderr);
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
}

}  // namespace orvex::signer
