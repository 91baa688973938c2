/*
 * Reads the pending-transfer file into an OrvexState, checks its entries field by field, turns
 * that state into the product-token part of the wallet view, drops the session-only parts when a
 * session ends, and writes epoch milliseconds as RFC 3339 text. load_pending_journal produces the
 * state. build_orvex_view only reads it. clear_orvex_session empties everything but the pending
 * list and the token address. The time formatter stands apart and relies on two floor-dividing
 * helpers and the four-digit-year bounds fixed at compile time.
 */
#include "core/orvex_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <utility>

#include "core/response.h"
#include "signer/canonical.h"
#include "storage/app_data.h"

namespace orvex::core {

namespace {

// Converts day counts to seconds and back, both for the year bounds and for splitting a second
// into day and time of day.
constexpr std::int64_t kSecondsPerDay = 86'400;

// Rounds toward negative infinity, where plain C++ division truncates toward zero. For example,
// floor_div(-1, 1000) gives quotient 0 and remainder -1, so it returns -1. Only positive divisors
// are passed here.
constexpr std::int64_t floor_div(std::int64_t value, std::int64_t divisor) noexcept {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// Days from the epoch to 1 January of `year`, times 86,400. Being constexpr lets the bounds below
// be checked by static_assert.
constexpr std::int64_t seconds_at_new_year(int year) noexcept {
  using namespace std::chrono;
  return sys_days{std::chrono::year{year} / January / 1}.time_since_epoch().count() *
         kSecondsPerDay;
}

// The representable range of a four-digit year: 0000-01-01T00:00:00Z up to, not including,
// 10000-01-01T00:00:00Z.
constexpr std::int64_t kFirstSecond = seconds_at_new_year(0);
// One past the last second of year 9999, so that %04d always prints exactly four digits.
constexpr std::int64_t kEndSecond = seconds_at_new_year(10000);
static_assert(kFirstSecond == -62'167'219'200);
static_assert(kEndSecond == 253'402'300'800);

// Linear search by id, which is enough for a pending list capped at kMaxPendingEntries.
[[nodiscard]]
bool lists_operation(const std::vector<records::OperationV>& operations, std::string_view id) {
  return std::any_of(operations.begin(), operations.end(),
                     [&](const records::OperationV& operation) { return operation.operation_id == id; });
}

}  // namespace

CoreResult<OrvexState> load_pending_journal(const std::filesystem::path& storage_root,
                                            const std::optional<std::string>& wallet_address) {
  // The token address is parsed before the file is read, so even an absent file yields a state
  // with token_address set.
  auto token = signer::parse_lowercase_address(kOrvexTokenAddressText);
  if (!token) return std::unexpected(CoreError(token.error()));

  OrvexState state;
  state.token_address = *token;

  // The outer result carries a storage failure. An empty inner optional means the file does not
  // exist, which is not an error.
  auto bytes = storage::read_storage_file(storage_root, kPendingFileName);
  if (!bytes) return std::unexpected(CoreError(bytes.error()));
  // With no file, the wallet address is never examined, so a wallet without an address still
  // opens.
  if (!bytes->has_value()) return state;

  auto file = read_response_body(**bytes, records::parse_journal_v_json);
  if (!file) return std::unexpected(file.error());

  // A file that belongs to another token or another wallet, or that this program could not have
  // written, is refused rather than adopted or dropped: its entries may be transfers that are
  // still in flight, and only the user can decide what the file is.
  const bool fits = file->token == state.token_address && wallet_address.has_value() &&
                    file->address == *wallet_address &&
                    file->pending.size() <= kMaxPendingEntries &&
                    validate_pending_entries(file->pending);
  if (!fits) return std::unexpected(CoreError(WalletErrorCode::kOrvexJournalMismatch));

  state.pending = std::move(file->pending);
  return state;
}

bool validate_pending_entries(const std::vector<records::Saved>& entries) {
  // all_of gives true for an empty list. Each && stops at the first failed field, and expires_at
  // and repeated ids are not checked.
  return std::all_of(entries.begin(), entries.end(), [](const records::Saved& entry) {
    return signer::is_canonical_operation_id(entry.id) &&
           signer::parse_lowercase_address(entry.recipient).has_value() &&
           signer::parse_intent_decimal(entry.amount).has_value() &&
           signer::parse_rfc3339_millis(entry.created_at).has_value();
  });
}

records::OrvexView build_orvex_view(const OrvexState& state,
                                    const std::optional<std::string>& wallet_address,
                                    bool legacy_pending) {
  records::OrvexView view;
  view.enabled = true;
  view.ready = state.profile.has_value();
  view.balance = state.balance;
  view.legacy_pending = legacy_pending;

  // Pending transfers the service has not listed yet are shown first, so a transfer signed here
  // never disappears from the user's sight while its outcome is unknown.
  std::vector<records::OperationV> shown_pending;
  // Without a profile or an address, only the service history is shown, and no pending entry
  // appears.
  if (wallet_address.has_value() && state.profile.has_value()) {
    for (const records::Saved& entry : state.pending) {
      // The service's own report wins over the local entry. Repeated pending ids keep only their
      // first occurrence.
      if (lists_operation(state.history, entry.id) || lists_operation(shown_pending, entry.id)) {
        continue;
      }
      records::OperationV operation;
      operation.operation_id = entry.id;
      // No service report exists yet, so the status is unknown and the update time falls back to
      // the creation time.
      operation.status = records::OperationStatus::kUnknown;
      operation.direction = records::OperationDirection::kOutgoing;
      operation.from = *wallet_address;
      operation.recipient = entry.recipient;
      operation.amount = entry.amount;
      operation.created_at = entry.created_at;
      operation.updated_at = entry.created_at;
      shown_pending.push_back(std::move(operation));
    }
  }
  view.operations.reserve(shown_pending.size() + state.history.size());
  // The reverse iterators put the most recently added entry first. For pending A, B, C with B in
  // history, shown_pending is A, C and the view becomes C, A, B.
  view.operations.insert(view.operations.end(), shown_pending.rbegin(), shown_pending.rend());
  view.operations.insert(view.operations.end(), state.history.begin(), state.history.end());
  return view;
}

void clear_orvex_session(OrvexState& state) {
  state.profile.reset();
  state.balance.reset();
  state.draft.reset();
  state.history.clear();
}

CoreResult<std::string> format_unix_millis_rfc3339(std::int64_t millis) {
  // Floor division keeps the fraction non-negative, so -1 ms becomes second -1 with fraction 999
  // ("23:59:59.999").
  const std::int64_t seconds = floor_div(millis, 1000);
  // Checked before any chrono conversion, so the year always fits four digits and the buffer.
  if (seconds < kFirstSecond || seconds >= kEndSecond) {
    return std::unexpected(CoreError(WalletErrorCode::kInvalidTime));
  }
  const auto fraction = static_cast<int>(millis - seconds * 1000);
  // second_of_day ends up in 0..86399, and for negative instants it still counts forward from
  // midnight.
  const std::int64_t day = floor_div(seconds, kSecondsPerDay);
  const auto second_of_day = static_cast<int>(seconds - day * kSecondsPerDay);
  const std::chrono::year_month_day date{
      std::chrono::sys_days{std::chrono::days{static_cast<std::chrono::days::rep>(day)}}};

  // The fixed part is 19 characters, which 40 bytes hold with room to spare.
  char buffer[40];
  int length = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d",
                             static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                             static_cast<unsigned>(date.day()), second_of_day / 3600,
                             second_of_day / 60 % 60, second_of_day % 60);
  std::string text(buffer, static_cast<std::size_t>(length));
  if (fraction != 0) {
    // Three zero-padded digits with trailing zeros trimmed: 10 gives "010" and then "01". The loop
    // stops because a non-zero fraction has a non-zero digit.
    char digits[4] = {static_cast<char>('0' + fraction / 100),
                      static_cast<char>('0' + fraction / 10 % 10),
                      static_cast<char>('0' + fraction % 10), '\0'};
    std::string_view shown(digits, 3);
    while (shown.back() == '0') shown.remove_suffix(1);
    text.push_back('.');
    text.append(shown);
  }
  text.push_back('Z');
  return text;
}

}  // namespace orvex::core
