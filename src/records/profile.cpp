/*
 * Reads and writes the profile and balance records as JSON. Each record is described by a
 * RecordShape table of keys plus an enum giving each key's index. The reader's read_record calls a
 * per-record lambda with the index of each field it meets, and that lambda reads the value into
 * the record being built. Records made only of text go through detail::read_text_record and
 * write_text_record with a table of member pointers instead. Writers emit compact JSON in table
 * order and skip every recipients field. The list-equality helpers compare records field by field
 * up to a given count.
 */
#include "records/profile.h"

#include <expected>
#include <utility>

#include "records/record_io.h"

namespace orvex::records {
namespace {

using detail::key;

// Each enum value is the position of its key in the matching FieldSpec array. The static_assert
// below fails the build when the two differ in length, but not when entries are reordered, so both
// must be edited together and kept in the same order.
enum class NetworkField : std::size_t { kChainId, kName, kNativeSymbol, kNativeDecimals };
constexpr FieldSpec kNetworkFields[] = {{"chainId"}, {"name"}, {"nativeSymbol"}, {"nativeDecimals"}};
constexpr RecordShape kNetworkShape{"Network", kNetworkFields};
static_assert(std::size(kNetworkFields) == std::to_underlying(NetworkField::kNativeDecimals) + 1);

enum class WalletField : std::size_t { kAddress, kOrganizationId, kLabel };
constexpr FieldSpec kWalletFields[] = {{"address"}, {"organizationId"}, {"label"}};
constexpr RecordShape kWalletShape{"Wallet", kWalletFields};
static_assert(std::size(kWalletFields) == std::to_underlying(WalletField::kLabel) + 1);
// Member pointers in the same order as kWalletFields, so entry i holds the text for key i.
// read_text_record and write_text_record pair keys and members by position.
constexpr std::string Wallet::* kWalletMembers[] = {&Wallet::address, &Wallet::organization_id,
                                                    &Wallet::label};

enum class RecipientField : std::size_t { kAddress, kLabel };
constexpr FieldSpec kRecipientFields[] = {{"address"}, {"label"}};
constexpr RecordShape kRecipientShape{"Recipient", kRecipientFields};
static_assert(std::size(kRecipientFields) == std::to_underlying(RecipientField::kLabel) + 1);
constexpr std::string Recipient::* kRecipientMembers[] = {&Recipient::address, &Recipient::label};

enum class GroupField : std::size_t {
  kId, kName, kForwarder, kToken, kStore, kSymbol, kDecimals, kRecipients,
};
// recipients is the only defaulted field here. As the tests show, a group may leave it out in the
// object form and may stop after decimals in the array form; either way recipients stays empty as
// std::nullopt.
constexpr FieldSpec kGroupFields[] = {{"id"},       {"name"},   {"forwarder"}, {"token"},
                                      {"store"},    {"symbol"}, {"decimals"},
                                      {"recipients", FieldPresence::kDefaulted}};
constexpr RecordShape kGroupShape{"Group", kGroupFields};
static_assert(std::size(kGroupFields) == std::to_underlying(GroupField::kRecipients) + 1);
// The text fields come first, in declared order, up to the decimals.
constexpr std::string Group::* kGroupTextMembers[] = {&Group::id,    &Group::name,  &Group::forwarder,
                                                      &Group::token, &Group::store, &Group::symbol};
// Checks that the text members end exactly where decimals begins, at index 6. visit_group and
// write_group rely on this when they treat every index below this table's size as a text field.
static_assert(std::size(kGroupTextMembers) == std::to_underlying(GroupField::kDecimals));

enum class ProfileField : std::size_t { kNetwork, kWallet, kRecipients, kGroups };
// Profile recipients is optional rather than defaulted. The tests accept its absence in the object
// form but refuse an array that leaves out its element.
constexpr FieldSpec kProfileFields[] = {
    {"network"}, {"wallet"}, {"recipients", FieldPresence::kOptional}, {"groups"}};
constexpr RecordShape kProfileShape{"Profile", kProfileFields};
static_assert(std::size(kProfileFields) == std::to_underlying(ProfileField::kGroups) + 1);

enum class BalanceField : std::size_t { kBalance };
constexpr FieldSpec kBalanceFields[] = {{"balance"}};
constexpr RecordShape kBalanceShape{"Balance", kBalanceFields};
static_assert(std::size(kBalanceFields) == std::to_underlying(BalanceField::kBalance) + 1);
constexpr std::string Balance::* kBalanceMembers[] = {&Balance::balance};

enum class GroupBalanceField : std::size_t { kGroupId, kBalance };
constexpr FieldSpec kGroupBalanceFields[] = {{"groupId"}, {"balance"}};
constexpr RecordShape kGroupBalanceShape{"GroupBalance", kGroupBalanceFields};
static_assert(std::size(kGroupBalanceFields) ==
              std::to_underlying(GroupBalanceField::kBalance) + 1);
constexpr std::string GroupBalance::* kGroupBalanceMembers[] = {&GroupBalance::group_id,
                                                                &GroupBalance::balance};

enum class BalancesField : std::size_t { kNative, kPrivate };
constexpr FieldSpec kBalancesFields[] = {{"native"}, {"private"}};
constexpr RecordShape kBalancesShape{"Balances", kBalancesFields};
static_assert(std::size(kBalancesFields) == std::to_underlying(BalancesField::kPrivate) + 1);


// Writes the four network fields in shape order. native_decimals is widened for the 64-bit writer,
// so a value of 18 comes out as the bare integer 18.
void write_network(const Network& network, std::string& out) {
  const RecordShape& s = kNetworkShape;
  using enum NetworkField;
  out.push_back('{');
  write_string_field(out, key(s, kChainId), network.chain_id);
  write_string_field(out, key(s, kName), network.name);
  write_string_field(out, key(s, kNativeSymbol), network.native_symbol);
  write_u64_field(out, key(s, kNativeDecimals), network.native_decimals);
  out.push_back('}');
}

void write_group_balance(const GroupBalance& balance, std::string& out) {
  detail::write_text_record(balance, kGroupBalanceShape, kGroupBalanceMembers, out);
}

[[nodiscard]] bool recipients_equal(const Recipient& a, const Recipient& b) {
  return a.address == b.address && a.label == b.label;
}

// Two absent lists are equal. An absent and a present list never are, even when the present one is
// empty. Present lists must have equal length first, because recipient_lists_equal only checks the
// first count entries.
[[nodiscard]]
bool optional_recipients_equal(const std::optional<std::vector<Recipient>>& a,
                               const std::optional<std::vector<Recipient>>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->size() == b->size() && recipient_lists_equal(*a, *b, a->size());
}

// decimals is compared first, then the texts, then the recipient lists. The && chain stops at the
// first field that differs.
[[nodiscard]] bool groups_equal(const Group& a, const Group& b) {
  return a.decimals == b.decimals && a.id == b.id && a.name == b.name &&
         a.forwarder == b.forwarder && a.token == b.token && a.store == b.store &&
         a.symbol == b.symbol && optional_recipients_equal(a.recipients, b.recipients);
}

}  // namespace

ReadResult<Network> visit_network(JsonReader& reader) {
  Network network;
  // read_record calls this lambda once per field, with that field's index in kNetworkShape. Each
  // case reads the next JSON value with the same reader. A failing read, such as a null
  // nativeDecimals, fails the whole record.
  auto status = reader.read_record(kNetworkShape, [&](std::size_t index) -> ReadStatus {
    using enum NetworkField;
    switch (static_cast<NetworkField>(index)) {
      case kChainId: return detail::store(reader.read_string(), network.chain_id);
      case kName: return detail::store(reader.read_string(), network.name);
      case kNativeSymbol: return detail::store(reader.read_string(), network.native_symbol);
      // read_u8 limits the value to 0..255; the Group decimals test shows 256, -1, 18.0 and 1e1
      // refused by the same call.
      case kNativeDecimals: return detail::store(reader.read_u8(), network.native_decimals);
    }
    // Reached only for an index outside the enum. It keeps every path of the lambda returning a
    // status.
    return std::unexpected(reader.error("unreachable field"));
  });
  // The network is returned only when every field was read. Otherwise the first error is passed on
  // and the partly filled record is dropped.
  if (!status) return std::unexpected(std::move(status.error()));
  return network;
}

ReadResult<Wallet> visit_wallet(JsonReader& reader) {
  return detail::read_text_record<Wallet>(reader, kWalletShape, kWalletMembers);
}

ReadResult<Recipient> visit_recipient(JsonReader& reader) {
  return detail::read_text_record<Recipient>(reader, kRecipientShape, kRecipientMembers);
}

ReadResult<Group> visit_group(JsonReader& reader) {
  Group group;
  auto status = reader.read_record(kGroupShape, [&](std::size_t index) -> ReadStatus {
    // Indices 0 to 5 are the six text fields. For example, index 3 ("token") stores into
    // group.*kGroupTextMembers[3], which is group.token.
    if (index < std::size(kGroupTextMembers)) {
      return detail::store(reader.read_string(), group.*kGroupTextMembers[index]);
    }
    if (static_cast<GroupField>(index) == GroupField::kDecimals) {
      return detail::store(reader.read_u8(), group.decimals);
    }
    // Any remaining index is recipients, the last field: null gives none, and an array gives the
    // list.
    return detail::store(read_optional_recipient_list(reader), group.recipients);
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return group;
}

ReadResult<Profile> visit_profile(JsonReader& reader) {
  Profile profile;
  // Nested records are read by calling the other visitors on the same reader. The network and
  // wallet values are consumed in place, and their errors fail the profile.
  auto status = reader.read_record(kProfileShape, [&](std::size_t index) -> ReadStatus {
    using enum ProfileField;
    switch (static_cast<ProfileField>(index)) {
      case kNetwork: return detail::store(visit_network(reader), profile.network);
      case kWallet: return detail::store(visit_wallet(reader), profile.wallet);
      case kRecipients: return detail::store(read_optional_recipient_list(reader), profile.recipients);
      // read_group_list refuses null, so groups must always be an array.
      case kGroups: return detail::store(read_group_list(reader), profile.groups);
    }
    return std::unexpected(reader.error("unreachable field"));
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return profile;
}

ReadResult<Balance> visit_balance(JsonReader& reader) {
  return detail::read_text_record<Balance>(reader, kBalanceShape, kBalanceMembers);
}

ReadResult<GroupBalance> visit_group_balance(JsonReader& reader) {
  return detail::read_text_record<GroupBalance>(reader, kGroupBalanceShape, kGroupBalanceMembers);
}

ReadResult<Balances> visit_balances(JsonReader& reader) {
  Balances balances;
  auto status = reader.read_record(kBalancesShape, [&](std::size_t index) -> ReadStatus {
    // Balances has exactly two fields, so any index other than native is private.
    if (static_cast<BalancesField>(index) == BalancesField::kNative) {
      return detail::store(visit_balance(reader), balances.native);
    }
    return detail::store(read_group_balance_list(reader), balances.private_balances);
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return balances;
}

ReadResult<std::vector<Recipient>> read_recipient_list(JsonReader& reader) {
  return detail::read_vector<Recipient>(reader, visit_recipient);
}

ReadResult<std::vector<Group>> read_group_list(JsonReader& reader) {
  return detail::read_vector<Group>(reader, visit_group);
}

ReadResult<std::vector<GroupBalance>> read_group_balance_list(JsonReader& reader) {
  return detail::read_vector<GroupBalance>(reader, visit_group_balance);
}

// read_null reports whether the next value is null, and a failure there is passed on. True gives
// none. Otherwise the value must be a recipient array, so [] gives a present but empty list.
ReadResult<std::optional<std::vector<Recipient>>> read_optional_recipient_list(JsonReader& reader) {
  auto is_null = reader.read_null();
  if (!is_null) return std::unexpected(std::move(is_null.error()));
  if (*is_null) return std::optional<std::vector<Recipient>>{};
  auto list = read_recipient_list(reader);
  if (!list) return std::unexpected(std::move(list.error()));
  return std::optional<std::vector<Recipient>>(std::move(*list));
}

// Same pattern as read_optional_recipient_list, with a single group as the non-null value.
ReadResult<std::optional<Group>> read_optional_group(JsonReader& reader) {
  auto is_null = reader.read_null();
  if (!is_null) return std::unexpected(std::move(is_null.error()));
  if (*is_null) return std::optional<Group>{};
  auto group = visit_group(reader);
  if (!group) return std::unexpected(std::move(group.error()));
  return std::optional<Group>(std::move(*group));
}

// parse_whole runs the visitor over all of bytes; the balance test accepts one space before and
// after the record.
ReadResult<Profile> parse_profile_json(std::string_view bytes) {
  return parse_whole<Profile>(bytes, visit_profile);
}

ReadResult<Balances> parse_balances_json(std::string_view bytes) {
  return parse_whole<Balances>(bytes, visit_balances);
}

ReadResult<Balance> parse_balance_json(std::string_view bytes) {
  return parse_whole<Balance>(bytes, visit_balance);
}

void write_group(const Group& group, std::string& out) {
  out.push_back('{');
  // Writes the six text fields by position using the shape's keys directly, so key i always labels
  // member i. recipients is never written, so a group read with recipients writes back as one
  // without them.
  for (std::size_t i = 0; i < std::size(kGroupTextMembers); ++i) {
    write_string_field(out, kGroupShape.fields[i].key, group.*kGroupTextMembers[i]);
  }
  // decimals follows the texts, matching its place in kGroupFields.
  write_u64_field(out, key(kGroupShape, GroupField::kDecimals), group.decimals);
  out.push_back('}');
}

void write_network_field(std::string& out, std::string_view key_text, const Network& network) {
  begin_member(out, key_text);
  write_network(network, out);
}

void write_profile_entry(std::string& out, std::string_view key_text,
                         const std::optional<Profile>& profile) {
  begin_member(out, key_text);
  // Without a profile, the member's value is written as null right after its key.
  if (!profile) {
    write_null(out);
    return;
  }
  const RecordShape& s = kProfileShape;
  using enum ProfileField;
  // Members are written in shape order except that recipients is skipped. The output holds
  // network, wallet and groups only, so a profile read with recipients writes the same bytes as
  // one without.
  out.push_back('{');
  write_network_field(out, key(s, kNetwork), profile->network);
  begin_member(out, key(s, kWallet));
  detail::write_text_record(profile->wallet, kWalletShape, kWalletMembers, out);
  begin_member(out, key(s, kGroups));
  detail::write_array(profile->groups, out, write_group);
  out.push_back('}');
}

void write_balances_entry(std::string& out, std::string_view key_text,
                          const std::optional<Balances>& balances) {
  begin_member(out, key_text);
  // Without balances, the member's value is null.
  if (!balances) {
    write_null(out);
    return;
  }
  const RecordShape& s = kBalancesShape;
  using enum BalancesField;
  // An empty private list still writes [], as in {"native":{"balance":"7"},"private":[]}.
  out.push_back('{');
  begin_member(out, key(s, kNative));
  detail::write_text_record(balances->native, kBalanceShape, kBalanceMembers, out);
  begin_member(out, key(s, kPrivate));
  detail::write_array(balances->private_balances, out, write_group_balance);
  out.push_back('}');
}

bool group_lists_equal(std::span<const Group> first, std::span<const Group> second, std::size_t count) {
  // A list shorter than count compares unequal instead of being read past its end. A count of 0
  // gives true for any lists, since the loop never runs.
  if (first.size() < count || second.size() < count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!groups_equal(first[i], second[i])) return false;
  }
  return true;
}

bool recipient_lists_equal(std::span<const Recipient> first, std::span<const Recipient> second,
                           std::size_t count) {
  // Same rule as group_lists_equal. Entries past count are ignored, so the lists may differ in
  // length and still compare equal.
  if (first.size() < count || second.size() < count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!recipients_equal(first[i], second[i])) return false;
  }
  return true;
}

}  // namespace orvex::records
