/*
 * Tests the profile and balance readers and writers against literal JSON. They check that what is
 * read writes back byte for byte, and that recipients are read in every form but never written.
 * They also cover which object and array shapes are refused, and how the list-equality helpers
 * treat order, letter case, count and short lists. The fixtures hold a non-ASCII label and an
 * escaped quote, so the round trips also cover those texts.
 */
#include "records/profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex::records {
namespace {

// Keys are in shape order with no white space, the form the writers produce, so these strings
// serve both as inputs and as expected outputs.
constexpr std::string_view kNetwork = R"({"chainId":"263031","name":"Orvex","nativeSymbol":"ORX","nativeDecimals":18})";
constexpr std::string_view kWallet = R"({"address":"0x00000000000000000000000000000000000000a1","organizationId":"org-7","label":"Касса"})";
constexpr std::string_view kGroup =
    R"({"id":"0x1111111111111111111111111111111111111111111111111111111111111111","name":"Settlement \"A\"",)"
    R"("forwarder":"0x00000000000000000000000000000000000000f1","token":"0x00000000000000000000000000000000000000f2",)"
    R"("store":"0x00000000000000000000000000000000000000f3","symbol":"gUSD","decimals":6})";

// recipients_member is spliced between wallet and groups and must carry its own leading comma. An
// empty string leaves the key out.
std::string profile_text(std::string_view recipients_member, std::string_view groups) {
  return "{\"network\":" + std::string(kNetwork) + ",\"wallet\":" + std::string(kWallet) +
         std::string(recipients_member) + ",\"groups\":" + std::string(groups) + "}";
}

// write_profile_entry writes one member of an already open object, so this helper opens and closes
// the braces around it.
std::string profile_entry(const std::optional<Profile>& profile) {
  std::string out = "{";
  write_profile_entry(out, "profile", profile);
  return out + "}";
}

TEST(Profile, RoundTripsByteForByteWithoutRecipients) {
  // Two copies of the same group. The expected output is this exact text as the value of
  // "profile".
  const std::string text = profile_text("", "[" + std::string(kGroup) + "," + std::string(kGroup) + "]");
  auto profile = parse_profile_json(text);
  ASSERT_TRUE(profile) << profile.error().message;
  EXPECT_EQ(profile->network.native_decimals, 18);
  EXPECT_EQ(profile->wallet.label, "Касса");
  EXPECT_FALSE(profile->recipients.has_value());
  ASSERT_EQ(profile->groups.size(), 2u);
  EXPECT_EQ(profile->groups[0].name, "Settlement \"A\"");
  EXPECT_EQ(profile_entry(*profile), "{\"profile\":" + text + "}");
  EXPECT_EQ(profile_entry(std::nullopt), R"({"profile":null})");
}

TEST(Profile, RecipientsAreNoneEmptyOrListAndNeverWritten) {
  auto absent = parse_profile_json(profile_text("", "[]"));
  auto null = parse_profile_json(profile_text(",\"recipients\":null", "[]"));
  auto empty = parse_profile_json(profile_text(",\"recipients\":[]", "[]"));
  // The empty label shows an empty text is kept as "" rather than treated as missing.
  auto listed = parse_profile_json(profile_text(R"(,"recipients":[{"address":"0xb2","label":""}])", "[]"));
  ASSERT_TRUE(absent && null && empty && listed);
  EXPECT_EQ(absent->recipients, std::nullopt);
  EXPECT_EQ(null->recipients, std::nullopt);
  ASSERT_TRUE(empty->recipients.has_value());
  EXPECT_TRUE(empty->recipients->empty());
  ASSERT_EQ(listed->recipients->size(), 1u);
  EXPECT_EQ((*listed->recipients)[0].label, "");
  // None of them writes a recipients key.
  EXPECT_EQ(profile_entry(*listed), "{\"profile\":" + profile_text("", "[]") + "}");

  // Array form: network, wallet, recipients as null, then groups as an empty array. It must read
  // equal to the object form with recipients absent.
  auto array = parse_profile_json("[" + std::string(kNetwork) + "," + std::string(kWallet) + ",null,[]]");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(*array, *absent);
}

TEST(Profile, RefusedShapes) {
  // In order: an array missing its last two elements, an array missing groups, a repeated
  // recipients key, null groups, a null group element, an object without groups, a null network, a
  // null nativeDecimals, a null organizationId, and a key that differs only in letter case.
  const std::string cases[] = {
      "[" + std::string(kNetwork) + "," + std::string(kWallet) + "]",
      "[" + std::string(kNetwork) + "," + std::string(kWallet) + ",[]]",
      profile_text(",\"recipients\":null,\"recipients\":null", "[]"),
      profile_text("", "null"),
      profile_text("", "[null]"),
      "{\"network\":" + std::string(kNetwork) + ",\"wallet\":" + std::string(kWallet) + "}",
      "{\"network\":null,\"wallet\":" + std::string(kWallet) + ",\"groups\":[]}",
      R"({"network":{"chainId":"1","name":"n","nativeSymbol":"s","nativeDecimals":null},"wallet":)" +
          std::string(kWallet) + ",\"groups\":[]}",
      R"({"network":)" + std::string(kNetwork) +
          R"(,"wallet":{"address":"a","organizationId":null,"label":"l"},"groups":[]})",
      R"({"network":)" + std::string(kNetwork) + R"(,"wallet":{"address":"a","organizationId":"o","Label":"l"},"groups":[]})",
  };
  for (const auto& text : cases) EXPECT_FALSE(parse_profile_json(text)) << text;
}

[[nodiscard]] ReadResult<std::optional<Group>> parse_group(std::string_view text) {
  return parse_whole<std::optional<Group>>(text, read_optional_group);
}

TEST(Group, DecimalsAcceptOnlyIntegersFromZeroTo255) {
  // Cuts kGroup just after "decimals": with its quotes, 11 characters ending at the colon. Each
  // case then appends only its value and the closing brace.
  const std::string head(kGroup.substr(0, kGroup.find("\"decimals\":") + 11));
  struct Case {
    std::string_view decimals;
    bool ok;
  };
  // The refused values cover the range edge 256, a sign, a fraction, an exponent, a quoted number
  // and null.
  const Case cases[] = {{"0", true},     {"255", true},  {"256", false}, {"-1", false},
                        {"18.0", false}, {"1e1", false}, {"\"6\"", false}, {"null", false}};
  for (const auto& c : cases) {
    auto group = parse_group(head + std::string(c.decimals) + "}");
    EXPECT_EQ(group.has_value(), c.ok) << c.decimals;
  }
}

TEST(Group, FormsRecipientsAndRoundTrip) {
  // A group in object form with no recipients key writes back as exactly kGroup.
  auto group = parse_group(kGroup);
  ASSERT_TRUE(group && group->has_value());
  EXPECT_FALSE((*group)->recipients.has_value());
  std::string out;
  write_group(**group, out);
  EXPECT_EQ(out, kGroup);

  // read_optional_group turns a bare null into an empty optional, not an error.
  auto none = parse_group("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  // Array forms: seven elements stop after decimals, and eight add recipients, here one recipient
  // in its own array form.
  const std::string seven = R"(["g","n","f","t","s","S",2])";
  const std::string eight = R"(["g","n","f","t","s","S",2,[["0xb2","Bob"]]])";
  auto from_seven = parse_group(seven);
  auto from_eight = parse_group(eight);
  ASSERT_TRUE(from_seven && from_eight);
  EXPECT_FALSE((*from_seven)->recipients.has_value());
  ASSERT_EQ((*from_eight)->recipients->size(), 1u);
  EXPECT_EQ((*from_eight)->recipients->at(0).label, "Bob");
  // A group read with recipients is written without them and reads back with none.
  out.clear();
  write_group(**from_eight, out);
  EXPECT_EQ(out, R"({"id":"g","name":"n","forwarder":"f","token":"t","store":"s","symbol":"S","decimals":2})");
  // The written group reads back equal to the seven-element one, with recipients none.
  EXPECT_EQ(parse_group(out).value(), *from_seven);

  // Refused: nine elements, six elements with decimals missing, an unknown key, recipients as an
  // object, and recipients given twice.
  const std::string_view refused[] = {
      R"(["g","n","f","t","s","S",2,null,null])",
      R"(["g","n","f","t","s","S"])",
      R"({"id":"g","name":"n","forwarder":"f","token":"t","store":"s","symbol":"S","decimals":2,"balance":"1"})",
      R"({"id":"g","name":"n","forwarder":"f","token":"t","store":"s","symbol":"S","decimals":2,"recipients":{}})",
      R"({"id":"g","name":"n","forwarder":"f","token":"t","store":"s","symbol":"S","decimals":2,"recipients":null,"recipients":[]})",
  };
  for (const auto text : refused) EXPECT_FALSE(parse_group(text)) << text;
}

std::string balances_entry(const std::optional<Balances>& balances) {
  std::string out = "{";
  write_balances_entry(out, "balances", balances);
  return out + "}";
}

TEST(Balances, RoundTripAndRefusals) {
  // Key order and form match the writer's, so the round trip compares exact bytes. The large
  // balance stays as text.
  constexpr std::string_view text =
      R"({"native":{"balance":"1000000000000000000"},"private":[{"groupId":"0x11","balance":"0"},{"groupId":"0x22","balance":"5"}]})";
  auto balances = parse_balances_json(text);
  ASSERT_TRUE(balances) << balances.error().message;
  ASSERT_EQ(balances->private_balances.size(), 2u);
  EXPECT_EQ(balances_entry(*balances), "{\"balances\":" + std::string(text) + "}");
  EXPECT_EQ(balances_entry(std::nullopt), R"({"balances":null})");
  // Balances{{"7"}, {}} sets native.balance to "7" with no private entries.
  EXPECT_EQ(balances_entry(Balances{{"7"}, {}}), R"({"balances":{"native":{"balance":"7"},"private":[]}})");

  // White space around the record is accepted.
  auto lone = parse_balance_json(R"( {"balance":"42"} )");
  ASSERT_TRUE(lone) << lone.error().message;
  EXPECT_EQ(lone->balance, "42");

  // Refused: private missing, private null, native null, a numeric balance, and a group balance
  // without its balance key.
  const std::string_view refused[] = {
      R"({"native":{"balance":"1"}})",
      R"({"native":{"balance":"1"},"private":null})",
      R"({"native":null,"private":[]})",
      R"({"native":{"balance":1},"private":[]})",
      R"({"native":{"balance":"1"},"private":[{"groupId":"g"}]})",
  };
  for (const auto t : refused) EXPECT_FALSE(parse_balances_json(t)) << t;
  // A repeated key, a key differing in case and a null value are each refused for the lone
  // balance.
  EXPECT_FALSE(parse_balance_json(R"({"balance":"1","balance":"2"})"));
  EXPECT_FALSE(parse_balance_json(R"({"Balance":"1"})"));
  EXPECT_FALSE(parse_balance_json(R"({"balance":null})"));
}

TEST(Network, WrittenAsAMemberOfAnOpenObject) {
  auto network = parse_whole<Network>(kNetwork, visit_network);
  ASSERT_TRUE(network) << network.error().message;
  std::string out = "{";
  // The second call is not the first member, so a comma precedes it, as the expected text shows.
  write_network_field(out, "network", *network);
  write_network_field(out, "again", *network);
  out += "}";
  EXPECT_EQ(out, "{\"network\":" + std::string(kNetwork) + ",\"again\":" + std::string(kNetwork) + "}");
}

TEST(GroupListsEqual, ComparesEveryFieldByteForByteAndInOrder) {
  // Aggregate order is id, name, forwarder, token, store, symbol, decimals, recipients.
  const Group base{"0x11", "A", "f", "t", "s", "gUSD", 6, std::nullopt};
  const Group other{"0x22", "B", "f", "t", "s", "gEUR", 6, std::nullopt};
  // Returns a copy of base with one change applied, so each case differs from base in a single
  // field.
  const auto changed = [&](auto change) {
    Group g = base;
    change(g);
    return g;
  };
  const std::vector<Group> one{base, other};
  struct Case {
    std::vector<Group> second;
    bool equal;
  };
  // Each case is compared with {base, other} at count 2. Swapped order, a case change in symbol,
  // decimals 7, a trailing space in store, and an empty recipients list where base has none all
  // compare unequal.
  const Case cases[] = {
      {{base, other}, true},
      {{other, base}, false},
      {{changed([](Group& g) { g.symbol = "GUSD"; }), other}, false},
      {{changed([](Group& g) { g.decimals = 7; }), other}, false},
      {{changed([](Group& g) { g.store = "s "; }), other}, false},
      {{changed([](Group& g) { g.recipients.emplace(); }), other}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(group_lists_equal(one, cases[i].second, 2), cases[i].equal) << "case " << i;
  }
  // count 0 gives true even for lists of different lengths, while a list shorter than count gives
  // false.
  EXPECT_TRUE(group_lists_equal({}, {}, 0));
  EXPECT_TRUE(group_lists_equal(one, std::vector<Group>{other}, 0));
  EXPECT_FALSE(group_lists_equal(one, std::vector<Group>{base}, 2)) << "a short list is never equal";

  Group with_bob = changed([](Group& g) { g.recipients = std::vector<Recipient>{{"0xb2", "Bob"}}; });
  Group with_rob = changed([](Group& g) { g.recipients = std::vector<Recipient>{{"0xb2", "Rob"}}; });
  // Recipients inside groups are compared too, so a label difference alone makes the groups
  // unequal.
  EXPECT_TRUE(group_lists_equal(std::vector<Group>{with_bob}, std::vector<Group>{with_bob}, 1));
  EXPECT_FALSE(group_lists_equal(std::vector<Group>{with_bob}, std::vector<Group>{with_rob}, 1));
}

TEST(RecipientListsEqual, AddressThenLabelByteForByte) {
  const std::vector<Recipient> list{{"0xb2", "Bob"}, {"0xc3", "Carol"}};
  EXPECT_TRUE(recipient_lists_equal(list, list, 2));
  // count 1 compares only the first entry, so the shorter second list still matches.
  EXPECT_TRUE(recipient_lists_equal(list, std::vector<Recipient>{{"0xb2", "Bob"}}, 1));
  // Addresses are compared without case folding, so "0xB2" differs from "0xb2".
  EXPECT_FALSE(recipient_lists_equal(list, std::vector<Recipient>{{"0xB2", "Bob"}, {"0xc3", "Carol"}}, 2));
  EXPECT_FALSE(recipient_lists_equal(list, std::vector<Recipient>{{"0xb2", "Bob"}, {"0xc3", "carol"}}, 2));
  EXPECT_TRUE(recipient_lists_equal({}, {}, 0));
}

}  // namespace
}  // namespace orvex::records
