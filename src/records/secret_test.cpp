/*
 * GoogleTest cases that wipe_string zeroes the full capacity in place, and that SecretString keeps
 * content across growth and empties the moved-from source.
 */
#include "records/secret.h"

#include <gtest/gtest.h>

namespace orvex::records {
namespace {

TEST(WipeString, ZeroesTheWholeCapacityAndEmpties) {
  std::string text(100, 'k');
  text.resize(10);  // the tail past size() still holds key bytes
  const char* data = text.data();
  const std::size_t capacity = text.capacity();
  wipe_string(text);
  EXPECT_TRUE(text.empty());
  ASSERT_EQ(text.data(), data) << "wiping must not move the buffer";
  for (std::size_t i = 0; i < capacity; ++i) ASSERT_EQ(data[i], '\0') << "byte " << i;
}

TEST(SecretString, GrowingKeepsContentAndMovingEmptiesTheSource) {
  SecretString secret("abc");
  // Fifty appends of ten bytes after "abc" give 3 + 500 = 503 bytes and force several
  // reallocations.
  for (int i = 0; i < 50; ++i) secret.append("0123456789");
  EXPECT_EQ(secret.size(), 503u);
  EXPECT_EQ(secret.view().substr(0, 5), "abc01");

  SecretString moved(std::move(secret));
  EXPECT_EQ(moved.size(), 503u);
  EXPECT_TRUE(secret.empty());  // NOLINT(bugprone-use-after-move): the source must be empty

  moved.clear();
  EXPECT_TRUE(moved.empty());
}

}  // namespace
}  // namespace orvex::records
