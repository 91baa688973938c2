// The clock, the identifiers, the answer-size rule and the error texts.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <set>
#include <string>

#include "core/clock.h"
#include "core/errors.h"
#include "core/response.h"
#include "core/uuid.h"
#include "records/json.h"
#include "records/product.h"
#include "signer/canonical.h"

namespace orvex::core {
namespace {

using namespace std::chrono_literals;
// The top of the millisecond range, used below to check that wall_millis_from_parts saturates
// rather than overflows.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(Clock, WallMillisFromParts) {
  struct Case {
    std::int64_t seconds, nanoseconds, millis;
  };
  // The nanoseconds join the seconds, and the total is cut toward zero. For example, -1 s plus
  // 999,999,999 ns is -1 ns, which gives 0, not -1. At the top, kMax / 1000 s plus 807 ms is
  // exactly kMax, and 808 ms would be kMax + 1, so that case is clamped to kMax.
  const Case cases[] = {
      {0, 0, 0},
      {0, 999'999, 0},
      {0, 1'000'000, 1},
      {1'700'000'000, 123'999'999, 1'700'000'000'123},
      {-1, 999'999'999, 0},  // before the epoch
      {kMax / 1000, 807'999'999, kMax},
      {kMax / 1000, 808'000'000, kMax},  // one millisecond past the top saturates
      {kMax, 0, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wall_millis_from_parts(c.seconds, c.nanoseconds), c.millis)
        << c.seconds << " s " << c.nanoseconds << " ns";
  }
}

// elapsed_between clamps at zero, so an end read earlier than the start yields no time instead of
// a negative span.
TEST(Clock, ElapsedNeverNegative) {
  EXPECT_EQ(elapsed_between(10s, 12s), 2s);
  EXPECT_EQ(elapsed_between(10s, 10s), 0s);
  EXPECT_EQ(elapsed_between(10s, 9s), 0s);
}

// Two back-to-back reads must not go backward.
TEST(Clock, SystemClockReadsForwardFromZero) {
  auto clock = make_system_clock();
  const Elapsed first = clock->elapsed();
  const Elapsed second = clock->elapsed();
  EXPECT_GE(first, Elapsed{0});
  EXPECT_GE(second, first);
  // After 2023-11-14, the date this code was written.
  EXPECT_GT(clock->wall_millis(), 1'700'000'000'000);
}

// Byte 6 keeps its low nibble under a forced 4, so 0xcd prints as 4d. Byte 8 keeps its low six
// bits under the forced pattern 10, so 0xff becomes bf, 0x00 becomes 80 and 0x01 becomes 81.
TEST(Uuid, VersionAndVariantBitsAreForced) {
  std::array<std::uint8_t, 16> ones{};
  ones.fill(0xFF);
  EXPECT_EQ(uuid_v4_text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(uuid_v4_text({}), "00000000-0000-4000-8000-000000000000");
  EXPECT_EQ(uuid_v4_text({0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67,
                          0x89, 0xab, 0xcd, 0xef}),
            "01234567-89ab-4def-8123-456789abcdef");
}

TEST(Uuid, NewIdsAreCanonicalVersion4) {
  std::set<std::string> seen;
  // Each of the 64 ids must have the 36-character hyphenated form, with 4 at index 14. The set
  // then checks that no two of them repeat.
  for (int i = 0; i < 64; ++i) {
    const std::string id = new_uuid_text();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(signer::is_canonical_operation_id(id)) << id;
    EXPECT_EQ(id[14], '4');
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(ReadResponseBody, SizeLimitComesBeforeTheReader) {
  int calls = 0;
  auto counting_reader = [&](std::string_view bytes) {
    ++calls;
    return records::parse_history_v_json(bytes);
  };
  // The body is padded with trailing spaces to exactly kMaxResponseBytes, which is the largest
  // size still handed to the reader, and the reader accepts the padding.
  std::string body = R"({"operations":[]})";
  body.resize(kMaxResponseBytes, ' ');
  auto read = read_response_body(body, counting_reader);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->operations.empty());
  EXPECT_EQ(calls, 1);

  // At one byte over the cap, the call count stays at 1, which shows the size check returns before
  // the reader runs.
  body.push_back(' ');
  auto too_large = read_response_body(body, counting_reader);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error(), WalletErrorCode::kResponseTooLarge);
  EXPECT_EQ(calls, 1);

  // The body is well-formed JSON, but the reader refuses a null operations list. Only the code
  // kInvalidResponse reaches the caller.
  auto invalid = read_response_body(R"({"operations":null})", records::parse_history_v_json);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), WalletErrorCode::kInvalidResponse);
}

TEST(Errors, TextsOfTheThreeSources) {
  // Wallet and storage codes print as upper-case names. The signer code prints its own lower-case
  // phrase.
  EXPECT_EQ(CoreError(WalletErrorCode::kStorageBlockedReopenRequired).text(),
            "STORAGE_BLOCKED_REOPEN_REQUIRED");
  EXPECT_EQ(CoreError(WalletErrorCode::kMissingReceiptId).text(), "MISSING_RECEIPT_ID");
  EXPECT_EQ(CoreError(storage::StorageError::kAppDataBusy).text(), "APP_DATA_BUSY");
  EXPECT_EQ(CoreError(signer::SignerError::kNoncanonicalAddress).text(), "noncanonical address");
}

// The shell branches on the code of a failure, so a CoreError must carry its source and code, and
// the same number in two sources must not compare equal.
TEST(Errors, CallersCompareCodes) {
  const CoreError stale = WalletErrorCode::kStaleTicket;
  EXPECT_EQ(stale.source(), CoreError::Source::kWallet);
  EXPECT_EQ(stale.wallet_code(), WalletErrorCode::kStaleTicket);
  EXPECT_FALSE(stale.storage_error());
  EXPECT_FALSE(stale.signer_error());
  EXPECT_EQ(stale, WalletErrorCode::kStaleTicket);
  EXPECT_NE(stale, WalletErrorCode::kLocked);

  const CoreError busy = storage::StorageError::kAppDataBusy;
  EXPECT_EQ(busy.source(), CoreError::Source::kStorage);
  EXPECT_EQ(busy.storage_error(), storage::StorageError::kAppDataBusy);
  EXPECT_FALSE(busy.wallet_code());
  EXPECT_FALSE(busy.signer_error());
  EXPECT_EQ(busy, storage::StorageError::kAppDataBusy);
  EXPECT_NE(busy, storage::StorageError::kProcessLockFailed);

  const CoreError refused = signer::SignerError::kInvalidSignature;
  EXPECT_EQ(refused.source(), CoreError::Source::kSigner);
  EXPECT_EQ(refused.signer_error(), signer::SignerError::kInvalidSignature);
  EXPECT_FALSE(refused.wallet_code());
  EXPECT_FALSE(refused.storage_error());

  // The first code of each source has the same number.
  const CoreError wallet_first = static_cast<WalletErrorCode>(0);
  const CoreError storage_first = static_cast<storage::StorageError>(0);
  const CoreError signer_first = static_cast<signer::SignerError>(0);
  // All three hold the number 0, so comparison must also look at the source for these to differ.
  EXPECT_NE(wallet_first, storage_first);
  EXPECT_NE(wallet_first, signer_first);
  EXPECT_NE(storage_first, signer_first);
}

// Every core code keeps its own code and text through a CoreError, and no two share a text.
TEST(Errors, EveryWalletCodeHasItsOwnText) {
  std::set<std::string_view> texts;
  // The loop runs from 0 through the value of kInvalidTimestamp, so it treats that code as the
  // highest one. Codes above it are not visited.
  const auto last = static_cast<int>(WalletErrorCode::kInvalidTimestamp);
  for (int value = 0; value <= last; ++value) {
    const auto code = static_cast<WalletErrorCode>(value);
    const CoreError error = code;
    EXPECT_EQ(error.wallet_code(), code);
    EXPECT_EQ(error.text(), wallet_error_code_text(code));
    // A code whose text comes out as UNKNOWN_ERROR fails here. The set insert fails on any text
    // shared by two codes.
    EXPECT_NE(error.text(), "UNKNOWN_ERROR") << value;
    EXPECT_TRUE(texts.insert(error.text()).second) << error.text();
  }
}

}  // namespace
}  // namespace orvex::core
