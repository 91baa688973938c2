// A writer killed at any moment must leave the old or the new content at the name: never a
// part of either, never nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <thread>

#include "storage/app_data.h"
#include "storage/test_support.h"

namespace orvex::storage {
namespace {

using testing::ScratchFolder;

TEST(AtomicReplace, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewContent) {
  ScratchFolder root;
  // Different lengths and bytes, so that a torn or truncated file cannot pass for either.
  const std::string first = "first:" + std::string(40000, '1');
  const std::string second = "second:" + std::string(120000, '2');
  ASSERT_EQ(write_new_storage_file(root.path(), "orvex-pending.json", first),
            (std::expected<void, StorageError>{}));

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause_us(0, 8000);

  for (int round = 0; round < 150; ++round) {
    int started[2];
    ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(started[0]);
      for (unsigned i = 0;; ++i) {
        (void)replace_storage_file(root.path(), "orvex-pending.json", i % 2 == 0 ? second : first);
        if (i == 0) {
          const char byte = 's';
          (void)!::write(started[1], &byte, 1);
          ::close(started[1]);
        }
      }
    }
    ::close(started[1]);
    // Once the child has finished one replace it is inside its loop; the kill then lands at a
    // random point of a later write.
    char byte = 0;
    const ssize_t got = ::read(started[0], &byte, 1);
    ::close(started[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, 1) << "the writer ended before its first replace";
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto content = read_storage_file(root.path(), "orvex-pending.json");
    ASSERT_TRUE(content.has_value()) << storage_error_code(content.error());
    ASSERT_TRUE(content->has_value()) << "round " << round << ": the file is missing";
    ASSERT_TRUE(**content == first || **content == second)
        << "round " << round << ": torn content of " << (*content)->size() << " bytes";
  }
}

}  // namespace
}  // namespace orvex::storage
