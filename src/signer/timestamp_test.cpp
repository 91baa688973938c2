#include <gtest/gtest.h>

#include <ctime>
#include <iomanip>
#include <random>
#include <sstream>

#include "signer/canonical.h"

namespace orvex::signer {
namespace {

TEST(Rfc3339, ReadsTheStandardsExamplesAndTheEdgesOfTheForm) {
  // Expected instants from an independent source (GNU date), milliseconds truncated toward zero.
  struct Case {
    const char* text;
    std::int64_t millis;
  };
  const Case cases[] = {
      {"1985-04-12T23:20:50.52Z", 482196050520},
      {"1996-12-19T16:39:57-08:00", 851042397000},
      {"1937-01-01T12:00:27.87+00:20", -1041337172130},
      // A leap second exists only as 23:59:60 UTC on a month's last day, and reads as
      // 23:59:59.999999999 whatever fraction it carries.
      {"1990-12-31T23:59:60Z", 662687999999},
      {"1990-12-31T15:59:60-08:00", 662687999999},
      {"1991-01-01T00:59:60+01:00", 662687999999},
      {"1990-12-31T23:59:60.5Z", 662687999999},
      {"2024-02-29T23:59:60Z", 1709251199999},
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:00.0019Z", 1},
      {"1970-01-01T01:00:00+01:00", 0},
      {"1970-01-01 01:00:00+01:00", 0},  // any one byte separates date and time
      {"1970-01-01X00:00:00Z", 0},
      {"1970-01-01t00:00:00z", 0},
      {"1969-12-31T23:59:59.9995Z", 0},  // -0.5 ms truncates toward zero
      {"1969-12-31T23:59:59.998Z", -2},
      {"1970-01-01T00:00:00.123456789999Z", 123},  // digits after the ninth are ignored
      {"1970-01-01T00:00:00.00000000000000000000000000001Z", 0},  // exactly 50 bytes
      {"2000-02-29T00:00:00Z", 951782400000},
      {"0000-01-01T00:00:00Z", -62167219200000},
      {"9999-12-31T23:59:59.999Z", 253402300799999},
      {"9999-12-31T23:59:59.999-23:59", 253402387139999},
  };
  for (const Case& c : cases) {
    const SignerResult<std::int64_t> millis = parse_rfc3339_millis(c.text);
    ASSERT_TRUE(millis.has_value()) << c.text;
    EXPECT_EQ(*millis, c.millis) << c.text;
  }
}

TEST(Rfc3339, RefusesEverythingElseWithOneText) {
  const char* refused[] = {
      "1970-01-01T00:00:00.000000000000000000000000000001Z",  // 51 bytes, otherwise valid
      "2023-02-30T00:00:00Z", "2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z",
      "1970-04-31T00:00:00Z", "1970-13-01T00:00:00Z", "1970-00-01T00:00:00Z",
      "1970-01-00T00:00:00Z", "1970-01-32T00:00:00Z",
      "1970-01-01T24:00:00Z", "1970-01-01T00:60:00Z", "1970-01-01T00:00:61Z",
      "1990-12-30T23:59:60Z",        // leap second not on the month's last day
      "1990-12-31T23:58:60Z",        // nor at 23:59
      "1990-12-31T23:59:60+01:00",   // 22:59:60 in UTC
      "1990-12-31T23:59:60-01:00",   // 00:59:60 of the next day in UTC
      "1970-01-01T00:00:00",         // no offset
      "1970-01-01T00:00:00.Z",       // a point without digits
      "1970-01-01T00:00:00+01", "1970-01-01T00:00:00+0100", "1970-01-01T00:00:00+24:00",
      "1970-01-01T00:00:00+01:60", "1970-01-01T00:00:00+01:00:00", "1970-01-01T00:00:00Z ",
      "1970-01-01T00:00:00ZZ", " 1970-01-01T00:00:00Z", "70-01-01T00:00:00Z",
      "+1970-01-01T00:00:00Z", "1970-1-01T00:00:00Z", "1970-01-01T0:00:00Z",
      "1970-01-01T0a:00:00Z", "1970/01/01T00:00:00Z", "1970-01-01T00:00Z",
      "1970-01-01", "1970-01-01T", "",
  };
  for (const char* text : refused) {
    const SignerResult<std::int64_t> millis = parse_rfc3339_millis(text);
    ASSERT_FALSE(millis.has_value()) << text << " gave " << *millis;
    EXPECT_EQ(signer_error_text(millis.error()), "invalid timestamp") << text;
  }
}

// Random date-times with random offsets and fractions, against the C library's calendar.
TEST(Rfc3339, AgreesWithTheCLibraryCalendar) {
  std::mt19937_64 random(20240229);
  auto draw = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int i = 0; i < 20000; ++i) {
    std::tm tm{};
    const int year = draw(1, 9999);
    const int month = draw(1, 12);
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = draw(1, 28);
    tm.tm_hour = draw(0, 23);
    tm.tm_min = draw(0, 59);
    tm.tm_sec = draw(0, 59);
    const int offset_hours = draw(0, 23);
    const int offset_minutes = draw(0, 59);
    const bool east = draw(0, 1) == 1;
    const int fraction_digits = draw(0, 12);
    std::string fraction;
    for (int d = 0; d < fraction_digits; ++d) fraction.push_back(static_cast<char>('0' + draw(0, 9)));

    std::ostringstream text;
    text << std::setfill('0') << std::setw(4) << year << '-' << std::setw(2) << month << '-'
         << std::setw(2) << tm.tm_mday << 'T' << std::setw(2) << tm.tm_hour << ':' << std::setw(2)
         << tm.tm_min << ':' << std::setw(2) << tm.tm_sec;
    if (!fraction.empty()) text << '.' << fraction;
    text << (east ? '+' : '-') << std::setw(2) << offset_hours << ':' << std::setw(2)
         << offset_minutes;

    // timegm normalises the shifted minutes into the UTC date and time.
    const int offset = (east ? 1 : -1) * (offset_hours * 60 + offset_minutes);
    tm.tm_min -= offset;
    const std::int64_t seconds = timegm(&tm);
    std::int64_t nanos = 0;
    for (int d = 0; d < 9; ++d) nanos = nanos * 10 + (d < fraction_digits ? fraction[d] - '0' : 0);
    // Truncation toward zero: before the epoch a partial millisecond rounds up.
    const std::int64_t partial = seconds < 0 && nanos % 1'000'000 != 0 ? 1 : 0;
    const std::int64_t expected = seconds * 1000 + nanos / 1'000'000 + partial;

    const SignerResult<std::int64_t> millis = parse_rfc3339_millis(text.str());
    ASSERT_TRUE(millis.has_value()) << text.str();
    ASSERT_EQ(*millis, expected) << text.str();
  }
}

}  // namespace
}  // namespace orvex::signer
