// parse_rfc3339_millis (declared in canonical.h).
#include <cstdint>
#include <string_view>

#include "signer/canonical.h"

namespace orvex::signer {
namespace {

constexpr std::size_t kMaxTimestampSize = 50;
constexpr std::int64_t kSecondsPerDay = 86'400;

__extension__ typedef __int128 Wide;  // __extension__: the compiler's own 128-bit type

[[nodiscard]] constexpr bool is_leap_year(std::int64_t year) noexcept {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr int days_in_month(std::int64_t year, int month) noexcept {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar. Counting in
// 400-year eras (146,097 days each) whose years start in March puts the leap day last.
constexpr std::int64_t days_from_civil(std::int64_t year, int month, int day) noexcept {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146'097 + day_of_era - 719'468;
}

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

// The inverse of days_from_civil.
constexpr CivilDate civil_from_days(std::int64_t days) noexcept {
  days += 719'468;
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const std::int64_t day_of_era = days - era * 146'097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(civil_from_days(-1).year == 1969 && civil_from_days(-1).day == 31);

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Reads the date-time grammar left to right; every accessor fails once the text runs out.
class Cursor {
 public:
  explicit Cursor(std::string_view text) noexcept : text_(text) {}

  // Reads exactly `count` decimal digits into `out`.
  bool digits(std::size_t count, int& out) noexcept {
    if (text_.size() - pos_ < count) return false;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    out = value;
    return true;
  }
  // Reads two digits within [low, high].
  bool number(int low, int high, int& out) noexcept {
    return digits(2, out) && out >= low && out <= high;
  }
  bool literal(char expected) noexcept {
    if (pos_ >= text_.size() || text_[pos_] != expected) return false;
    ++pos_;
    return true;
  }
  bool any_byte() noexcept {
    if (pos_ >= text_.size()) return false;
    ++pos_;
    return true;
  }
  bool peek(char& out) const noexcept {
    if (pos_ >= text_.size()) return false;
    out = text_[pos_];
    return true;
  }
  bool at_end() const noexcept { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Reads "." and one or more digits; the first nine give nanoseconds, the rest are ignored.
[[nodiscard]] bool read_fraction(Cursor& cursor, std::int64_t& nanoseconds) noexcept {
  int digit = 0;
  if (!cursor.digits(1, digit)) return false;
  std::int64_t value = digit;
  int read = 1;
  while (cursor.digits(1, digit)) {
    if (read < 9) value = value * 10 + digit;
    ++read;
  }
  for (; read < 9; ++read) value *= 10;
  nanoseconds = value;
  return true;
}

// Reads "Z", "z", "+hh:mm" or "-hh:mm"; gives the offset east of UTC in seconds.
[[nodiscard]] bool read_offset(Cursor& cursor, std::int64_t& seconds) noexcept {
  if (cursor.literal('Z') || cursor.literal('z')) {
    seconds = 0;
    return true;
  }
  int sign = 0;
  if (cursor.literal('+')) {
    sign = 1;
  } else if (cursor.literal('-')) {
    sign = -1;
  } else {
    return false;
  }
  int hours = 0;
  int minutes = 0;
  if (!cursor.number(0, 23, hours) || !cursor.literal(':') || !cursor.number(0, 59, minutes)) {
    return false;
  }
  seconds = sign * (hours * 3'600 + minutes * 60);
  return true;
}

}  // namespace

SignerResult<std::int64_t> parse_rfc3339_millis(std::string_view text) {
  const auto invalid = std::unexpected(SignerError::kInvalidTimestamp);
  if (text.size() > kMaxTimestampSize) return invalid;

  Cursor cursor(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!cursor.digits(4, year) || !cursor.literal('-') || !cursor.number(1, 12, month) ||
      !cursor.literal('-') || !cursor.number(1, days_in_month(year, month), day) ||
      !cursor.any_byte() || !cursor.number(0, 23, hour) || !cursor.literal(':') ||
      !cursor.number(0, 59, minute) || !cursor.literal(':') || !cursor.number(0, 60, second)) {
    return invalid;
  }
  std::int64_t nanoseconds = 0;
  if (cursor.literal('.') && !read_fraction(cursor, nanoseconds)) return invalid;
  std::int64_t offset = 0;
  if (!read_offset(cursor, offset) || !cursor.at_end()) return invalid;

  const bool leap_second = second == 60;
  const std::int64_t local = days_from_civil(year, month, day) * kSecondsPerDay + hour * 3'600 +
                             minute * 60 + (leap_second ? 59 : second);
  const std::int64_t utc = local - offset;
  if (leap_second) {
    // A leap second is only ever inserted as 23:59:60 UTC at the end of a month; anywhere else
    // the text names no instant at all.
    const std::int64_t utc_day = floor_div(utc, kSecondsPerDay);
    const CivilDate date = civil_from_days(utc_day);
    if (utc - utc_day * kSecondsPerDay != kSecondsPerDay - 1 ||
        date.day != days_in_month(date.year, date.month)) {
      return invalid;
    }
    nanoseconds = 999'999'999;
  }
  // Nanoseconds of the years 0000..9999 overflow 64 bits, so the sum is formed in 128.
  const Wide total = Wide{utc} * 1'000'000'000 + nanoseconds;
  return static_cast<std::int64_t>(total / 1'000'000);  // division truncates toward zero
}

}  // namespace orvex::signer
