/*
 * GoogleTest cases for the route records: each reader must accept the object and array forms,
 * absent or null optionals and the object form of a status, and must reject every malformed
 * variant listed. The writers must reproduce fixed texts byte for byte, and what they write must
 * read back equal. The last case ties the remote status names to the operation status names one
 * position higher.
 */
#include "records/route.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orvex::records {
namespace {

// A private Prepared with every key present and in declared order, so that write_prepared must
// give back exactly this text.
constexpr std::string_view kPreparedPrivate =
    R"({"kind":"private","groupId":"0xg","chainId":"263031","from":"0xa","recipient":"0xb",)"
    R"("amount":"10","balance":"25","nonce":"3","gas":"90000","gasPrice":"0",)"
    R"("deadline":"1700000000","forwarder":"0xf","token":"0xt"})";

// What write_prepared gives for native_prepared(): absent optionals appear as null rather than
// being left out.
constexpr std::string_view kPreparedNativeWritten =
    R"({"kind":"native","groupId":null,"chainId":"263031","from":"0xa","recipient":"0xb",)"
    R"("amount":"10","balance":"25","nonce":"3","gas":"21000","gasPrice":"1000000000",)"
    R"("deadline":null,"forwarder":null,"token":null})";

// transactionHash is an empty but present text, and pelmoraTransactionId holds an escaped quote,
// which checks the string escaping on write and on read back.
constexpr std::string_view kRemoteWritten =
    R"({"operationId":"op-1","kind":"private","groupId":"0xg","from":"0xa","recipient":"0xb",)"
    R"("amount":"10","status":"confirmed","transactionHash":"","pelmoraTransactionId":"tx\"1",)"
    R"("failureCode":null,"createdAt":"2024-01-01T00:00:00Z","updatedAt":"2024-01-01T00:00:05Z"})";

// The expected native record: the four optionals are never set and stay nullopt.
Prepared native_prepared() {
  Prepared p;
  p.kind = TransferKind::kNative;
  p.chain_id = "263031";
  p.from = "0xa";
  p.recipient = "0xb";
  p.amount = "10";
  p.balance = "25";
  p.nonce = "3";
  p.gas = "21000";
  p.gas_price = "1000000000";
  return p;
}

// The first input leaves out the optional keys and shuffles the rest; the second gives them as
// null, adds white space around the value and uses the object form {"native":null} for the kind.
TEST(PreparedTest, AbsentAndNullOptionalsReadAsNoneAndAreWrittenAsNull) {
  const std::string without_keys =
      R"({"gasPrice":"1000000000","kind":"native","chainId":"263031","from":"0xa",)"
      R"("recipient":"0xb","amount":"10","balance":"25","nonce":"3","gas":"21000"})";
  const std::string with_nulls =
      " \r\n{ \"deadline\" : null , \"groupId\":null,\"forwarder\":null,\"token\":null,"
      "\"kind\":{\"native\":null},\"chainId\":\"263031\",\"from\":\"0xa\",\"recipient\":\"0xb\","
      "\"amount\":\"10\",\"balance\":\"25\",\"nonce\":\"3\",\"gas\":\"21000\","
      "\"gasPrice\":\"1000000000\"}\t ";
  // Both texts must read to the same record as native_prepared(), so absent and null optionals are
  // indistinguishable after reading.
  for (const std::string& text : {without_keys, with_nulls}) {
    auto read = parse_prepared_json(text);
    ASSERT_TRUE(read.has_value()) << text << ": " << read.error().message;
    EXPECT_EQ(*read, native_prepared());
  }
  std::string out;
  write_prepared(native_prepared(), out);
  EXPECT_EQ(out, kPreparedNativeWritten);
}

// The array form carries the same values by position in declared order and must read equal to the
// object form.
TEST(PreparedTest, PrivateObjectAndArrayFormsReadTheSameAndWriteBackExactly) {
  const std::string array_form =
      R"(["private","0xg","263031","0xa","0xb","10","25","3","90000","0",)"
      R"("1700000000","0xf","0xt"])";
  auto from_object = parse_prepared_json(kPreparedPrivate);
  auto from_array = parse_prepared_json(array_form);
  ASSERT_TRUE(from_object.has_value()) << from_object.error().message;
  ASSERT_TRUE(from_array.has_value()) << from_array.error().message;
  EXPECT_EQ(*from_object, *from_array);
  EXPECT_EQ(from_object->kind, TransferKind::kPrivate);
  EXPECT_EQ(from_object->deadline, "1700000000");
  std::string out;
  write_prepared(*from_object, out);
  EXPECT_EQ(out, kPreparedPrivate);
}

TEST(PreparedTest, MalformedAnswersFail) {
  // Everything but "kind" and "gasPrice", so that each case can supply those two its own way.
  const std::string rest =
      R"("chainId":"263031","from":"0xa","recipient":"0xb","amount":"10",)"
      R"("balance":"25","nonce":"3","gas":"21000")";
  const std::string complete = R"({"kind":"native",)" + rest + R"(,"gasPrice":"1")";
  // Twelve elements with the array left open: adding ",null]" gives the valid thirteen, "]" gives
  // 12 and ",null,null]" gives 14.
  const std::string twelve = R"(["native",null,"1","0xa","0xb","1","1","1","1","1",null,null)";
  struct Case {
    std::string name;
    std::string text;
  };
  // "repeated optional after null" shows that a null still counts as the key being seen; "required
  // text null" shows that null is accepted only for optional fields.
  const Case cases[] = {
      {"missing gasPrice", R"({"kind":"native",)" + rest + "}"},
      {"gasPrice as number", R"({"kind":"native",)" + rest + R"(,"gasPrice":1000000000})"},
      {"repeated key", complete + R"(,"nonce":"3"})"},
      {"repeated optional after null", complete + R"(,"token":null,"token":"0xt"})"},
      {"unknown key in complete record", complete + R"(,"memo":null})"},
      {"key in other case", R"({"kind":"native",)" + rest + R"(,"GasPrice":"1"})"},
      {"kind in other case", R"({"kind":"Native",)" + rest + R"(,"gasPrice":"1"})"},
      {"required text null", R"({"kind":"native","gasPrice":null,)" + rest + "}"},
      {"array of 12", twelve + "]"},
      {"array of 14", twelve + ",null,null]"},
      {"string instead of record", R"("prepared")"},
      {"null instead of record", "null"},
      {"number instead of record", "13"},
      {"trailing comma in object", complete + ",}"},
      {"second value after record", complete + "} {}"},
  };
  ASSERT_TRUE(parse_prepared_json(complete + "}").has_value());
  ASSERT_TRUE(parse_prepared_json(twelve + ",null]").has_value());
  for (const Case& c : cases) {
    EXPECT_FALSE(parse_prepared_json(c.text).has_value()) << c.name << ": " << c.text;
  }
}

// Builds an operation with an empty hash and an escaped quote, writes it, checks the exact text,
// then reads it back and expects equality.
TEST(RemoteOperationTest, WritesAllKeysInOrderAndReadsBackEqual) {
  RemoteOperation op;
  op.operation_id = "op-1";
  op.kind = TransferKind::kPrivate;
  op.group_id = "0xg";
  op.from = "0xa";
  op.recipient = "0xb";
  op.amount = "10";
  op.status = RemoteStatus::kConfirmed;
  op.transaction_hash = "";
  op.pelmora_transaction_id = "tx\"1";
  op.created_at = "2024-01-01T00:00:00Z";
  op.updated_at = "2024-01-01T00:00:05Z";
  std::string out;
  write_remote_operation(op, out);
  EXPECT_EQ(out, kRemoteWritten);
  auto back = parse_remote_operation_json(out);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, op);
  // An empty hash is a present, empty text, not an absent one.
  ASSERT_TRUE(back->transaction_hash.has_value());
  EXPECT_EQ(*back->transaction_hash, "");
}

// The prefix puts status last so that only the status text varies; the object form is accepted
// only as {"failed":null}, with any white space but no other key or value.
TEST(RemoteOperationTest, StatusNamesAndShapes) {
  const std::string prefix =
      R"({"operationId":"op","kind":"native","groupId":null,"from":"0xa","recipient":"0xb",)"
      R"("amount":"1","transactionHash":null,"pelmoraTransactionId":null,"failureCode":"E",)"
      R"("createdAt":"t0","updatedAt":"t1","status":)";
  struct Case {
    std::string status;
    std::optional<RemoteStatus> expected;
  };
  const Case cases[] = {
      {R"("queued")", RemoteStatus::kQueued},
      {R"("submitted")", RemoteStatus::kSubmitted},
      {R"("unknown")", RemoteStatus::kUnknown},
      {R"("confirmed")", RemoteStatus::kConfirmed},
      {R"({ "failed" : null })", RemoteStatus::kFailed},
      {R"("Confirmed")", std::nullopt},
      {R"("saved")", std::nullopt},
      {R"("confirmed ")", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"failed":1})", std::nullopt},
      {R"({"failed":null,"queued":null})", std::nullopt},
      {"3", std::nullopt},
      {"null", std::nullopt},
  };
  // Cases with an expected status must read to that status; all others must fail the whole record.
  for (const Case& c : cases) {
    auto read = parse_remote_operation_json(prefix + c.status + "}");
    if (c.expected) {
      ASSERT_TRUE(read.has_value()) << c.status << ": " << read.error().message;
      EXPECT_EQ(read->status, *c.expected) << c.status;
    } else {
      EXPECT_FALSE(read.has_value()) << c.status;
    }
  }
}

// eleven plus "t1" gives the valid twelve elements; eleven alone, thirteen, or a trailing comma
// after the twelfth must fail.
TEST(RemoteOperationTest, ArrayFormNeedsExactlyTwelveElements) {
  const std::string eleven =
      R"("op","native",null,"0xa","0xb","1","queued",null,null,null,"t0")";
  auto twelve = parse_remote_operation_json("[" + eleven + R"(,"t1"])");
  ASSERT_TRUE(twelve.has_value()) << twelve.error().message;
  EXPECT_EQ(twelve->updated_at, "t1");
  EXPECT_FALSE(twelve->group_id.has_value());
  EXPECT_FALSE(parse_remote_operation_json("[" + eleven + "]").has_value());
  EXPECT_FALSE(parse_remote_operation_json("[" + eleven + R"(,"t1","t2"])").has_value());
  EXPECT_FALSE(parse_remote_operation_json("[" + eleven + R"(,"t1",])").has_value());
}

// Runs read_optional_remote_operation through parse_whole; " null " gives none, and near misses
// such as "nul", "nulls" or the string "null" fail, as do [] and {}, which are read as records.
TEST(RemoteOperationTest, OptionalOperationReadsNullAsNone) {
  auto read = [](std::string_view text) {
    return parse_whole<std::optional<RemoteOperation>>(text, read_optional_remote_operation);
  };
  auto none = read(" null ");
  ASSERT_TRUE(none.has_value()) << none.error().message;
  EXPECT_FALSE(none->has_value());
  auto some = read(kRemoteWritten);
  ASSERT_TRUE(some.has_value()) << some.error().message;
  ASSERT_TRUE(some->has_value());
  EXPECT_EQ((*some)->operation_id, "op-1");
  for (std::string_view bad : {"nul", "nulls", "\"null\"", "[]", "{}"}) {
    EXPECT_FALSE(read(bad).has_value()) << bad;
  }
}

// The wallet core records an accepted remote status as the operation status one higher; the
// two name tables must line up for that to keep meaning the same state.
TEST(RemoteStatusTest, EachStatusNamesTheOperationStatusOneHigher) {
  // For v from 0 to 4 the remote status name must equal the operation status name at v + 1, and
  // each name must map back to its own status.
  for (std::uint8_t v = 0; v <= 4; ++v) {
    const auto remote = static_cast<RemoteStatus>(v);
    const auto recorded = static_cast<OperationStatus>(v + 1);
    EXPECT_EQ(remote_status_name(remote), operation_status_name(recorded));
    EXPECT_EQ(remote_status_variant_id(remote_status_name(remote)), remote);
  }
  // "queue" is a prefix of "queued" and must still not match.
  EXPECT_FALSE(remote_status_variant_id("saved").has_value());
  EXPECT_FALSE(remote_status_variant_id("queue").has_value());
}

}  // namespace
}  // namespace orvex::records
