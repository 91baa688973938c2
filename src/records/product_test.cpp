/*
 * Tests for the product-token records. Operations and the pending file must read and write back
 * byte for byte. The tests cover key order, absent optionals, object and array forms, and each
 * kind of refused input. They also check that number widths are bounded, that the token is
 * normalized when written, and that the two request bodies put each text under its own key.
 */
#include "records/product.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex::records {
namespace {

// Written in exactly the writer's form: keys in declared order, compact, and failureCode as null.
// Writing the parsed record must therefore give these bytes back.
constexpr std::string_view kOperation =
    R"({"operationId":"0b6f6c52-2f43-4a39-9c1e-6a0d8f3b9e21","status":"submitted","direction":"outgoing",)"
    R"("from":"0x00000000000000000000000000000000000000a1","recipient":"0x00000000000000000000000000000000000000b2",)"
    R"("amount":"12500","createdAt":"2026-01-02T03:04:05Z","updatedAt":"2026-01-02T03:04:09Z",)"
    R"("transactionHash":"0xabc","failureCode":null})";

// Gathers the writer's output so the tests can compare it with one literal.
std::string written(const OperationV& operation) {
  std::string out;
  write_operation_v(operation, out);
  return out;
}

TEST(OperationV, RoundTripsByteForByte) {
  auto operation = parse_operation_v_json(kOperation);
  ASSERT_TRUE(operation) << operation.error().message;
  EXPECT_EQ(operation->status, OperationStatus::kSubmitted);
  EXPECT_EQ(operation->direction, OperationDirection::kOutgoing);
  EXPECT_EQ(operation->transaction_hash, "0xabc");
  EXPECT_EQ(operation->failure_code, std::nullopt);
  // Round-trip check: parse, then write, must reproduce kOperation exactly.
  EXPECT_EQ(written(*operation), kOperation);
}

TEST(OperationV, AbsentOptionalsAreWrittenAsNullInDeclaredOrder) {
  // Keys reversed, both optionals missing, and direction in its one-key object form. The writer
  // still emits declared order, with null for both optionals.
  auto operation = parse_operation_v_json(
      R"({"updatedAt":"u","createdAt":"c","amount":"1","recipient":"r","from":"f",)"
      R"("direction":{"incoming":null},"status":"queued","operationId":"id"})");
  ASSERT_TRUE(operation) << operation.error().message;
  EXPECT_EQ(operation->direction, OperationDirection::kIncoming);
  EXPECT_EQ(operation->status, OperationStatus::kQueued);
  EXPECT_EQ(written(*operation),
            R"({"operationId":"id","status":"queued","direction":"incoming","from":"f","recipient":"r",)"
            R"("amount":"1","createdAt":"c","updatedAt":"u","transactionHash":null,"failureCode":null})");

  // The array form has no absent keys. All ten elements must be present, with null standing in for
  // an empty transactionHash.
  auto array = parse_operation_v_json(R"(["id","failed","incoming","f","r","1","c","u",null,"E_FAIL"])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(array->status, OperationStatus::kFailed);
  EXPECT_EQ(array->failure_code, "E_FAIL");
}

TEST(OperationV, RefusedShapes) {
  // Refused cases: eight and eleven array elements, a wrongly cased direction and status, an
  // object direction with a non-null value, a numeric amount, a missing updatedAt, a numeric
  // transactionHash, and a repeated failureCode (even when both values are null).
  const std::string_view cases[] = {
      R"(["id","failed","incoming","f","r","1","c","u"])",
      R"(["id","failed","incoming","f","r","1","c","u",null,null,null])",
      R"({"operationId":"id","status":"queued","direction":"Incoming","from":"f","recipient":"r","amount":"1","createdAt":"c","updatedAt":"u"})",
      R"({"operationId":"id","status":"QUEUED","direction":"incoming","from":"f","recipient":"r","amount":"1","createdAt":"c","updatedAt":"u"})",
      R"({"operationId":"id","status":"queued","direction":{"incoming":1},"from":"f","recipient":"r","amount":"1","createdAt":"c","updatedAt":"u"})",
      R"({"operationId":"id","status":"queued","direction":"incoming","from":"f","recipient":"r","amount":1,"createdAt":"c","updatedAt":"u"})",
      R"({"operationId":"id","status":"queued","direction":"incoming","from":"f","recipient":"r","amount":"1","createdAt":"c"})",
      R"({"operationId":"id","status":"queued","direction":"incoming","from":"f","recipient":"r","amount":"1","createdAt":"c","updatedAt":"u","transactionHash":5})",
      R"({"operationId":"id","status":"queued","direction":"incoming","from":"f","recipient":"r","amount":"1","createdAt":"c","updatedAt":"u","failureCode":null,"failureCode":null})",
  };
  for (const auto text : cases) EXPECT_FALSE(parse_operation_v_json(text)) << text;
}

// The pending-transfer file exactly as the wallet writes it: it must come back unchanged.
constexpr std::string_view kPendingFile =
    R"({"token":"0x00000000000000000000000000000000000000c3","address":"0x00000000000000000000000000000000000000a1",)"
    R"("pending":[{"id":"0b6f6c52-2f43-4a39-9c1e-6a0d8f3b9e21","recipient":"0x00000000000000000000000000000000000000b2",)"
    R"("amount":"12500","createdAt":"2026-01-02T03:04:05.123Z","expiresAt":1767323645},)"
    R"({"id":"1c7a7d63-3054-4b4a-8d2f-7b1e9a4cab32","recipient":"0x00000000000000000000000000000000000000b3",)"
    R"("amount":"1","createdAt":"2026-01-02T03:05:00.000Z","expiresAt":18446744073709551615}]})";

std::string written(const JournalV& journal) {
  std::string out;
  write_journal_v(journal, out);
  return out;
}

TEST(JournalV, PendingFileRoundTripsByteForByte) {
  auto journal = parse_journal_v_json(kPendingFile);
  ASSERT_TRUE(journal) << journal.error().message;
  ASSERT_EQ(journal->pending.size(), 2u);
  // The first expiresAt is an ordinary integer read as u64.
  EXPECT_EQ(journal->pending[0].expires_at, 1767323645u);
  // The second entry holds 2^64-1, the top of the u64 range. It must read and write back
  // unchanged.
  EXPECT_EQ(journal->pending[1].expires_at, 18446744073709551615u);
  EXPECT_EQ(written(*journal), kPendingFile);

  // An empty pending list is written as `[]` and must read back equal to the record that produced
  // it.
  JournalV empty{journal->token, journal->address, {}};
  EXPECT_EQ(written(empty),
            R"({"token":"0x00000000000000000000000000000000000000c3","address":"0x00000000000000000000000000000000000000a1","pending":[]})");
  EXPECT_EQ(parse_journal_v_json(written(empty)).value(), empty);
}

TEST(JournalV, TokenFormsAreNormalisedOnWrite) {
  const std::string tail = R"(,"address":"a","pending":[]})";
  const std::string lower = "0x" + std::string(38, 'a') + "b1";
  // Three spellings of one token: an uppercase "0X" prefix with uppercase digits, digits without a
  // prefix, and an array of twenty byte numbers. Each must be written as the single lowercase text
  // in `lower`.
  const std::string forms[] = {
      "\"0X" + std::string(38, 'A') + "B1\"",
      "\"" + std::string(38, 'a') + "b1\"",
      "[170,170,170,170,170,170,170,170,170,170,170,170,170,170,170,170,170,170,170,177]",
  };
  for (const auto& form : forms) {
    auto journal = parse_journal_v_json("{\"token\":" + form + tail);
    ASSERT_TRUE(journal) << form << ": " << journal.error().message;
    EXPECT_EQ(written(*journal), "{\"token\":\"" + lower + "\"" + tail) << form;
  }
}

TEST(JournalV, RefusedContents) {
  const std::string token = "\"0x" + std::string(40, 'c') + "\"";
  const std::string saved_head = R"({"id":"i","recipient":"r","amount":"1","createdAt":"c","expiresAt":)";
  // Refused cases: a null pending, a missing pending, tokens of 39 and 41 digits, a non-hex digit,
  // and an expiresAt that is quoted, negative, fractional or 2^64. Also refused: an unknown key
  // inside a Saved, and bytes after the record.
  const std::string cases[] = {
      "{\"token\":" + token + ",\"address\":\"a\",\"pending\":null}",
      "{\"token\":" + token + ",\"address\":\"a\"}",
      "{\"token\":\"0x" + std::string(39, 'c') + "\",\"address\":\"a\",\"pending\":[]}",
      "{\"token\":\"0x" + std::string(41, 'c') + "\",\"address\":\"a\",\"pending\":[]}",
      "{\"token\":\"0x" + std::string(39, 'c') + "z\",\"address\":\"a\",\"pending\":[]}",
      "{\"token\":" + token + ",\"address\":\"a\",\"pending\":[" + saved_head + "\"5\"}]}",
      "{\"token\":" + token + ",\"address\":\"a\",\"pending\":[" + saved_head + "-5}]}",
      "{\"token\":" + token + ",\"address\":\"a\",\"pending\":[" + saved_head + "5.5}]}",
      "{\"token\":" + token + ",\"address\":\"a\",\"pending\":[" + saved_head + "18446744073709551616}]}",
      "{\"token\":" + token + ",\"address\":\"a\",\"pending\":[" + saved_head + "5,\"note\":\"x\"}]}",
      "{\"token\":" + token + ",\"address\":\"a\",\"pending\":[]}x",
  };
  for (const auto& text : cases) EXPECT_FALSE(parse_journal_v_json(text)) << text;
}

TEST(ChallengeV, AbsentOrNullChallengeIsNotReadyAndAnythingElseMustBeAChallenge) {
  // Four inputs that mean "not ready": an absent key, an explicit null, the same with white space,
  // and the array form holding one null.
  for (const std::string_view text : {R"({})", R"({"challenge":null})", R"( { "challenge" : null } )", R"([null])"}) {
    auto answer = parse_challenge_v_json(text);
    ASSERT_TRUE(answer) << text << ": " << answer.error().message;
    EXPECT_FALSE(answer->challenge.has_value()) << text;
  }
  // A minimal TransferChallenge with empty inputs and outputs, enough to read as present. Only
  // operation_id is checked afterwards.
  const std::string challenge =
      R"({"operationId":"op","chainId":263031,"token":")" + std::string(40, '1') +
      R"(","expiresAt":1,"digest":")" + std::string(64, '2') + R"(","inputs":[],"outputs":[]})";
  auto ready = parse_challenge_v_json("{\"challenge\":" + challenge + "}");
  ASSERT_TRUE(ready) << ready.error().message;
  ASSERT_TRUE(ready->challenge.has_value());
  EXPECT_EQ(ready->challenge->operation_id, "op");

  // Refused cases: a repeated key, even when null; an unknown key; an empty object, which is not a
  // TransferChallenge; a string; arrays of zero and two elements; and a repeated full challenge.
  const std::string refused[] = {
      R"({"challenge":null,"challenge":null})",
      R"({"draft":null})",
      R"({"challenge":{}})",
      R"({"challenge":"pending"})",
      R"([])",
      R"([null,null])",
      "{\"challenge\":" + challenge + ",\"challenge\":" + challenge + "}",
  };
  for (const auto& text : refused) EXPECT_FALSE(parse_challenge_v_json(text)) << text;
}

TEST(HistoryV, OperationsAreRequiredAndOneBadElementRefusesAll) {
  // An empty operations array is valid and gives an empty history.
  auto empty = parse_history_v_json(R"({"operations":[]})");
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->operations.empty());

  auto two = parse_history_v_json("{\"operations\":[" + std::string(kOperation) + "," + std::string(kOperation) + "]}");
  ASSERT_TRUE(two) << two.error().message;
  ASSERT_EQ(two->operations.size(), 2u);
  // The second element written alone must equal kOperation, so list reading keeps each element
  // whole.
  EXPECT_EQ(written(two->operations[1]), kOperation);

  // Refused cases: the key missing, null, or an object instead of an array; one empty element
  // after a valid one; and an extra key beside operations.
  const std::string refused[] = {
      R"({})",
      R"({"operations":null})",
      R"({"operations":{}})",
      "{\"operations\":[" + std::string(kOperation) + ",{}]}",
      "{\"operations\":[" + std::string(kOperation) + "],\"next\":null}",
  };
  for (const auto& text : refused) EXPECT_FALSE(parse_history_v_json(text)) << text;
}

TEST(ProfileV, ReadsNumbersAsNumbersWithinTheirWidths) {
  // protocol 255 is the top of its 0..255 range and must be accepted. The address is any text, not
  // an Address.
  auto profile = parse_profile_v_json(
      R"({"protocol":255,"chainId":263031,"token":"0x00000000000000000000000000000000000000c3","symbol":"V","decimals":4,"address":"0xa1"})");
  ASSERT_TRUE(profile) << profile.error().message;
  EXPECT_EQ(profile->protocol, 255);
  EXPECT_EQ(profile->chain_id, 263031u);
  EXPECT_EQ(hex_text(profile->token), "0x00000000000000000000000000000000000000c3");
  EXPECT_EQ(profile->symbol, "V");
  EXPECT_EQ(profile->decimals, 4);
  EXPECT_EQ(profile->address, "0xa1");

  // Refused cases: decimals and protocol of 256, numbers given as quoted text, a null token, and a
  // missing address.
  const std::string_view refused[] = {
      R"({"protocol":1,"chainId":263031,"token":"0x00000000000000000000000000000000000000c3","symbol":"V","decimals":256,"address":"a"})",
      R"({"protocol":256,"chainId":263031,"token":"0x00000000000000000000000000000000000000c3","symbol":"V","decimals":4,"address":"a"})",
      R"({"protocol":1,"chainId":"263031","token":"0x00000000000000000000000000000000000000c3","symbol":"V","decimals":4,"address":"a"})",
      R"({"protocol":1,"chainId":263031,"token":"0x00000000000000000000000000000000000000c3","symbol":"V","decimals":"4","address":"a"})",
      R"({"protocol":1,"chainId":263031,"token":null,"symbol":"V","decimals":4,"address":"a"})",
      R"({"protocol":1,"chainId":263031,"token":"0x00000000000000000000000000000000000000c3","symbol":"V","decimals":4})",
  };
  for (const auto text : refused) EXPECT_FALSE(parse_profile_v_json(text)) << text;
}

TEST(RequestBodies, KeysInOrderAndSignaturesNeverSwapped) {
  std::string prepare;
  write_prepare_request_v({"0b6f6c52-2f43-4a39-9c1e-6a0d8f3b9e21", "0x00000000000000000000000000000000000000b2", "12500"},
                          prepare);
  EXPECT_EQ(prepare,
            R"({"operationId":"0b6f6c52-2f43-4a39-9c1e-6a0d8f3b9e21","recipient":"0x00000000000000000000000000000000000000b2","amount":"12500"})");

  const std::string transfer_signature = "0x" + std::string(128, '1') + "00";
  const std::string approval_signature = "0x" + std::string(128, '2') + "01";
  std::string submit;
  write_submit_request_v({transfer_signature, approval_signature}, submit);
  EXPECT_EQ(submit, "{\"signature\":\"" + transfer_signature + "\",\"approval\":\"" + approval_signature + "\"}");
}

}  // namespace
}  // namespace orvex::records
