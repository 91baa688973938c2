// The service's network profile and balance answers: the network, the member's wallet, the
// allowed recipients and the settlement groups; the native and per-group balances; and the
// lone product-token balance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/json.h"

namespace orvex::records {

struct Network {
  std::string chain_id;  // decimal digits, as text
  std::string name;
  std::string native_symbol;
  std::uint8_t native_decimals = 0;

  bool operator==(const Network&) const = default;
};

// The member's wallet as the service knows it.
struct Wallet {
  std::string address;
  std::string organization_id;
  std::string label;

  bool operator==(const Wallet&) const = default;
};

struct Recipient {
  std::string address;
  std::string label;

  bool operator==(const Recipient&) const = default;
};

// One settlement group. `recipients` distinguishes none (absent or null) from an empty list;
// it is read but never written.
struct Group {
  std::string id;
  std::string name;
  std::string forwarder;
  std::string token;
  std::string store;
  std::string symbol;
  std::uint8_t decimals = 0;
  std::optional<std::vector<Recipient>> recipients;

  bool operator==(const Group&) const = default;
};

// Answer of GET /v1/profile. `recipients` is read but never written.
struct Profile {
  Network network;
  Wallet wallet;
  std::optional<std::vector<Recipient>> recipients;
  std::vector<Group> groups;

  bool operator==(const Profile&) const = default;
};

// Answer of GET /v1/orvex/balance, and the native part of Balances.
struct Balance {
  std::string balance;  // decimal digits; the wallet core checks the form

  bool operator==(const Balance&) const = default;
};

struct GroupBalance {
  std::string group_id;
  std::string balance;

  bool operator==(const GroupBalance&) const = default;
};

// Answer of GET /v1/balances.
struct Balances {
  Balance native;
  std::vector<GroupBalance> private_balances;  // key "private"

  bool operator==(const Balances&) const = default;
};

// Readers. Each takes the object form (keys in any order, each once, no others) or the array
// form (elements in declared order) and gives the record or the ReadError of the first broken
// rule. Texts take only JSON strings; nativeDecimals and decimals only integers 0..255.
//
// Network: chainId, name, nativeSymbol (texts), nativeDecimals.
[[nodiscard]] ReadResult<Network> visit_network(JsonReader& reader);
// Wallet: address, organizationId, label.
[[nodiscard]] ReadResult<Wallet> visit_wallet(JsonReader& reader);
// Recipient: address, label.
[[nodiscard]] ReadResult<Recipient> visit_recipient(JsonReader& reader);
// Group: id, name, forwarder, token, store, symbol, decimals, recipients (null, an array of
// Recipient, or absent; the array form may stop after decimals, giving none).
[[nodiscard]] ReadResult<Group> visit_group(JsonReader& reader);
// Profile: network, wallet, recipients (null or an array; absent gives none in the object
// form; the array form needs the element), groups (an array, never null).
[[nodiscard]] ReadResult<Profile> visit_profile(JsonReader& reader);
// Balance: balance.
[[nodiscard]] ReadResult<Balance> visit_balance(JsonReader& reader);
// GroupBalance: groupId, balance.
[[nodiscard]] ReadResult<GroupBalance> visit_group_balance(JsonReader& reader);
// Balances: native (a Balance, never null), private (an array of GroupBalance, never null).
[[nodiscard]] ReadResult<Balances> visit_balances(JsonReader& reader);

// JSON arrays of the record; the first failing element fails the list; null fails.
[[nodiscard]] ReadResult<std::vector<Recipient>> read_recipient_list(JsonReader& reader);
[[nodiscard]] ReadResult<std::vector<Group>> read_group_list(JsonReader& reader);
[[nodiscard]] ReadResult<std::vector<GroupBalance>> read_group_balance_list(JsonReader& reader);
// null gives none; any other value must be an array of Recipient.
[[nodiscard]]
ReadResult<std::optional<std::vector<Recipient>>> read_optional_recipient_list(JsonReader& reader);
// null gives none; any other value must be a Group (the journal's copy of a group).
[[nodiscard]] ReadResult<std::optional<Group>> read_optional_group(JsonReader& reader);

// Byte entries: the whole of `bytes` must be the record, with only JSON white space around it.
[[nodiscard]] ReadResult<Profile> parse_profile_json(std::string_view bytes);
[[nodiscard]] ReadResult<Balances> parse_balances_json(std::string_view bytes);
[[nodiscard]] ReadResult<Balance> parse_balance_json(std::string_view bytes);

// Writers. Compact JSON, keys in declared order; they cannot fail. No writer writes a
// `recipients` key.
//
// The Group as an object with id, name, forwarder, token, store, symbol, decimals.
void write_group(const Group& group, std::string& out);
// One member of an open object: "," unless first, the key, then the Network as an object
// with chainId, name, nativeSymbol, nativeDecimals.
void write_network_field(std::string& out, std::string_view key, const Network& network);
// One member of an open object whose value is null without a profile, else an object with
// network, wallet (address, organizationId, label) and groups (each as write_group writes it).
void write_profile_entry(std::string& out, std::string_view key, const std::optional<Profile>& profile);
// One member of an open object whose value is null without balances, else
// {"native":{"balance":…},"private":[{"groupId":…,"balance":…},…]}.
void write_balances_entry(std::string& out, std::string_view key,
                          const std::optional<Balances>& balances);

// Equality of the first `count` entries of two lists, byte for byte, with no case folding or
// normalisation. Groups compare decimals, id, name, forwarder, token, store, symbol and
// recipients (none and an empty list differ) and stop at the first difference; recipients
// compare address, then label. A count of 0 gives true. Both lists must hold at least `count`
// entries; a shorter list compares unequal.
[[nodiscard]]
bool group_lists_equal(std::span<const Group> first, std::span<const Group> second, std::size_t count);
[[nodiscard]]
bool recipient_lists_equal(std::span<const Recipient> first, std::span<const Recipient> second,
                           std::size_t count);

}  // namespace orvex::records
