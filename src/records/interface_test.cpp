/*
 * Checks the interface records byte for byte. A signed-out snapshot and a full snapshot are
 * compared against literal JSON, the prepare reply as the state followed by the draft, and command
 * errors as one-member objects. The transfer input is tested through its writer and through every
 * accepted and refused read shape. The read helper parses text first, so these cases also cover
 * how the parsed value presents repeated and reordered keys to the readers.
 */
#include "records/interface.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace orvex::records {
namespace {

// The network text the writer produces for Network{"263031", "Orvex", "V", 4}, shared by both
// snapshot tests.
constexpr std::string_view kProductNetwork = R"({"chainId":"263031","name":"Orvex","nativeSymbol":"V","nativeDecimals":4})";

// A wallet that exists and is locked, with no session, profile, balances or operations. Its
// product section is enabled but not ready.
WalletSnapshot signed_out_snapshot() {
  WalletSnapshot snapshot;
  snapshot.revision = 7;
  snapshot.wallet.has_wallet = true;
  snapshot.wallet.backup_required = true;
  snapshot.wallet.address = "0x00000000000000000000000000000000000000a1";
  snapshot.wallet.locked = true;
  snapshot.wallet.network = Network{"263031", "Orvex", "V", 4};
  snapshot.wallet.orvex.enabled = true;
  return snapshot;
}

// Every absent optional shows up as null and every empty list as [], with no key left out.
TEST(WalletSnapshot, WithoutASessionEveryKeyIsWrittenInOrderWithNulls) {
  EXPECT_EQ(wallet_state_event_bytes(signed_out_snapshot()),
            R"({"revision":7,"wallet":{"hasWallet":true,"backupRequired":true,)"
            R"("address":"0x00000000000000000000000000000000000000a1","locked":true,"authenticated":false,)"
            R"("sessionExpiresAt":null,"network":)" + std::string(kProductNetwork) +
                R"(,"profile":null,"balances":null,"operations":[],"storageBlocked":false,)"
                R"("orvex":{"enabled":true,"ready":false,"balance":null,"operations":[],"legacyPending":false}},)"
                R"("lastSyncAt":null,"syncError":null})");

  // A default snapshot with locked turned false. Only the leading characters are compared, enough
  // to cover the zero revision and the first three wallet keys.
  WalletSnapshot empty;
  empty.wallet.locked = false;
  const std::string written = wallet_state_event_bytes(empty);
  EXPECT_EQ(written.substr(0, 80),
            R"({"revision":0,"wallet":{"hasWallet":false,"backupRequired":false,"address":null,)");
}

TEST(WalletSnapshot, FullViewWithEverySection) {
  WalletSnapshot snapshot = signed_out_snapshot();
  // The largest revision checks that all 20 digits of an unsigned 64-bit value are written.
  snapshot.revision = std::numeric_limits<std::uint64_t>::max();
  snapshot.last_sync_at = 1767323645123;
  snapshot.sync_error = "NETWORK_ERROR";
  WalletView& view = snapshot.wallet;
  view.backup_required = false;
  view.locked = false;
  view.authenticated = true;
  // A negative expiry exercises the signed integer path.
  view.session_expires_at = -5;
  view.storage_blocked = true;
  view.profile = Profile{Network{"263031", "Orvex", "ORX", 18},
                         Wallet{"0xa1", "org", "Касса"},
                         std::vector<Recipient>{{"0xb2", "never written"}},
                         {Group{"0x11", "G", "f", "t", "s", "gUSD", 6, std::nullopt}}};
  view.balances = Balances{{"10"}, {{"0x11", "3"}}};
  view.operations.push_back(OperationView{
      "op-1",
      DraftView{"draft-1", TransferKind::kPrivate, "0x11", "G", "gUSD", "0xb2", "1.5", "1500000", -1},
      OperationStatus::kConfirmed,
      "0xhash",
      std::nullopt,
      "E\tX"});
  view.orvex.ready = true;
  view.orvex.balance = "12500";
  view.orvex.legacy_pending = true;
  // Product-token operations are written with direction, from and timestamps, a different shape
  // from the journal operation above.
  view.orvex.operations.push_back(OperationV{"op-2", OperationStatus::kUnknown, OperationDirection::kIncoming, "0xf",
                                             "0xa1", "1", "c", "u", std::nullopt, std::nullopt});

  EXPECT_EQ(
      wallet_state_event_bytes(snapshot),
      R"({"revision":18446744073709551615,"wallet":{"hasWallet":true,"backupRequired":false,)"
      R"("address":"0x00000000000000000000000000000000000000a1","locked":false,"authenticated":true,)"
      R"("sessionExpiresAt":-5,"network":)" + std::string(kProductNetwork) +
          R"(,"profile":{"network":{"chainId":"263031","name":"Orvex","nativeSymbol":"ORX","nativeDecimals":18},)"
          R"("wallet":{"address":"0xa1","organizationId":"org","label":"Касса"},)"
          R"("groups":[{"id":"0x11","name":"G","forwarder":"f","token":"t","store":"s","symbol":"gUSD","decimals":6}]},)"
          R"("balances":{"native":{"balance":"10"},"private":[{"groupId":"0x11","balance":"3"}]},)"
          R"("operations":[{"operationId":"op-1","transfer":{"draftId":"draft-1","kind":"private","groupId":"0x11",)"
          R"("groupName":"G","asset":"gUSD","recipient":"0xb2","amount":"1.5","amountBaseUnits":"1500000","expiresAt":-1},)"
          R"("status":"confirmed","transactionHash":"0xhash","pelmoraTransactionId":null,"failureCode":"E\tX"}],)"
          R"("storageBlocked":true,"orvex":{"enabled":true,"ready":true,"balance":"12500","operations":[)"
          R"({"operationId":"op-2","status":"unknown","direction":"incoming","from":"0xf","recipient":"0xa1","amount":"1",)"
          R"("createdAt":"c","updatedAt":"u","transactionHash":null,"failureCode":null}],"legacyPending":true}},)"
          R"("lastSyncAt":1767323645123,"syncError":"NETWORK_ERROR"})");
}

TEST(PrepareReply, StateThenDraft) {
  const DraftView draft{"draft-9", TransferKind::kNative, std::nullopt, std::nullopt, "V", "0xb2", "1.25", "12500",
                        1767323645000};
  // The expected state is produced by the writer itself, so this test checks only the wrapping and
  // the draft text.
  std::string state;
  write_wallet_state_event(signed_out_snapshot(), state);
  // Unlike the transfer input, a draft writes an absent groupId and groupName as null.
  EXPECT_EQ(write_state_and_draft(PrepareReply{signed_out_snapshot(), draft}),
            "{\"state\":" + state +
                R"(,"draft":{"draftId":"draft-9","kind":"native","groupId":null,"groupName":null,"asset":"V",)"
                R"("recipient":"0xb2","amount":"1.25","amountBaseUnits":"12500","expiresAt":1767323645000}})");
}

TEST(CommandError, CarriesTheCodeAsAOneMemberObject) {
  const CommandError error = command_error("LOCKED");
  ASSERT_TRUE(error.value.is_object());
  ASSERT_EQ(error.value.size(), 1u);
  EXPECT_EQ(error.value.at("code"), "LOCKED");
  EXPECT_EQ(error.value.dump(), R"({"code":"LOCKED"})");
  // Any text is accepted as a code, including spaces; the shown code checks only that it is UTF-8.
  EXPECT_EQ(error_code_value("invalid keystore or password").dump(), R"({"code":"invalid keystore or password"})");
}

// Writes one transfer input into a fresh string for comparison.
std::string written(const TransferInput& input) {
  std::string out;
  write_transfer_input(input, out);
  return out;
}

TEST(TransferInput, GroupIdIsLeftOutWhenAbsent) {
  EXPECT_EQ(written({TransferKind::kNative, std::nullopt, "0xb2", "1.5"}),
            R"({"kind":"native","recipient":"0xb2","amount":"1.5"})");
  EXPECT_EQ(written({TransferKind::kPrivate, "0x11", "0xb2", "1.5"}),
            R"({"kind":"private","groupId":"0x11","recipient":"0xb2","amount":"1.5"})");
  // Presence, not emptiness, decides: an empty group id is still written.
  EXPECT_EQ(written({TransferKind::kPrivate, "", "0xb2", "1.5"}),
            R"({"kind":"private","groupId":"","recipient":"0xb2","amount":"1.5"})");
}

[[nodiscard]]
ReadResult<TransferInput> read(std::string_view text) { return read_transfer_input(nlohmann::json::parse(text)); }

TEST(TransferInput, EqualInputsInEveryAcceptedShape) {
  const TransferInput expected{TransferKind::kNative, std::nullopt, "0xb2", "1.5"};
  // Key order, an explicit null groupId, the map form of kind and the array form all read as the
  // same input.
  const std::string_view shapes[] = {
      R"({"kind":"native","recipient":"0xb2","amount":"1.5"})",
      R"({"amount":"1.5","recipient":"0xb2","groupId":null,"kind":"native"})",
      R"({"kind":{"native":null},"recipient":"0xb2","amount":"1.5"})",
      R"(["native",null,"0xb2","1.5"])",
      R"([{"native":null},null,"0xb2","1.5"])",
      // The parse that built the value kept the last of the repeated keys.
      R"({"kind":"private","kind":"native","recipient":"0xb2","amount":"1.5"})",
  };
  for (const auto text : shapes) {
    auto input = read(text);
    // On failure the message is printed, showing which check refused the shape.
    ASSERT_TRUE(input) << text << ": " << input.error().message;
    EXPECT_EQ(*input, expected) << text;
  }
  // A canonical input goes through reading and writing unchanged.
  constexpr std::string_view with_group = R"({"kind":"private","groupId":"0x11","recipient":"0xb2","amount":"2"})";
  // value() throws if the read failed, and the test reports the throw as an error.
  EXPECT_EQ(written(read(with_group).value()), with_group);
}

TEST(TransferInput, RefusedShapesCarryAMessage) {
  // Refused here: wrong element counts, an unknown key, kind in another case, as a number or as a
  // malformed map, non-string amounts, a numeric groupId, a null recipient, missing keys, and
  // values that are neither an object nor an array.
  const std::string_view cases[] = {
      R"(["native",null,"0xb2"])",
      R"(["native",null,"0xb2","1.5","x"])",
      R"(["native","0xb2","1.5"])",
      R"({"kind":"native","recipient":"0xb2","amount":"1.5","note":null})",
      R"({"kind":"Native","recipient":"0xb2","amount":"1.5"})",
      R"({"kind":"NATIVE","recipient":"0xb2","amount":"1.5"})",
      R"({"kind":{"native":1},"recipient":"0xb2","amount":"1.5"})",
      R"({"kind":{"native":null,"private":null},"recipient":"0xb2","amount":"1.5"})",
      R"({"kind":{},"recipient":"0xb2","amount":"1.5"})",
      R"({"kind":0,"recipient":"0xb2","amount":"1.5"})",
      R"({"kind":"native","recipient":"0xb2","amount":1.5})",
      R"({"kind":"native","recipient":"0xb2","amount":15})",
      R"({"kind":"native","groupId":5,"recipient":"0xb2","amount":"1.5"})",
      R"({"kind":"native","recipient":null,"amount":"1.5"})",
      R"({"kind":"native","amount":"1.5"})",
      R"({"recipient":"0xb2","amount":"1.5"})",
      R"({})",
      R"("native")",
      R"(null)",
  };
  for (const auto text : cases) {
    auto input = read(text);
    ASSERT_FALSE(input) << text;
    EXPECT_FALSE(input.error().message.empty()) << text;
  }
  // The missing-field message names the key that is missing.
  EXPECT_NE(read(R"({"kind":"native","amount":"1.5"})").error().message.find("recipient"), std::string::npos);

  // A value built in memory with bytes that are not UTF-8 never reaches a writer.
  nlohmann::json built = {{"kind", "native"}, {"recipient", "\xff"}, {"amount", "1"}};
  EXPECT_FALSE(read_transfer_input_object(built));
  // Each form's reader refuses the other container type when called directly.
  EXPECT_FALSE(read_transfer_input_object(nlohmann::json::array()));
  EXPECT_FALSE(read_transfer_input_array(nlohmann::json::object()));
}

}  // namespace
}  // namespace orvex::records
