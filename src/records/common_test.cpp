/*
 * Tests the shared enum readers and writers and the DraftView record. Each enum is read both as a
 * string and as a one-key object, and names are matched case-sensitively. A DraftView is written,
 * checked against exact JSON text and read back to an equal value, in both the object form and the
 * nine-element array form.
 */
#include "records/common.h"

#include <gtest/gtest.h>

namespace orvex::records {
namespace {

[[nodiscard]] ReadResult<DraftView> parse_draft_view(std::string_view bytes) {
  return parse_whole<DraftView>(bytes, visit_draft_view);
}

DraftView sample_view() {
  // The group name holds quotes so the written text must escape them, and the time has millisecond
  // digits beyond what fits in 32 bits.
  return DraftView{"d-1", TransferKind::kPrivate, "0xgroup", "Group \"A\"", "V",
                   "0x00000000000000000000000000000000000000aa", "1.5", "15000", 1700000000123};
}

TEST(TransferKind, NamesAndShapes) {
  struct Case {
    const char* json;
    std::optional<TransferKind> kind;
  };
  // The object form needs exactly one key whose value is null; a non-null value, a second key or
  // no key fails, and names are case-sensitive.
  const Case cases[] = {
      {R"("native")", TransferKind::kNative},
      {R"({"native":null})", TransferKind::kNative},
      {R"({ "native" : null })", TransferKind::kNative},
      {R"("private")", TransferKind::kPrivate},
      {R"("Native")", std::nullopt},
      {R"({"native":1})", std::nullopt},
      {R"({"native":null,"private":null})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto kind = parse_whole<TransferKind>(c.json, read_transfer_kind);
    EXPECT_EQ(kind ? std::optional(*kind) : std::nullopt, c.kind) << c.json;
  }
  EXPECT_EQ(transfer_kind_variant_id("private"), TransferKind::kPrivate);
  EXPECT_EQ(transfer_kind_variant_id("privatE"), std::nullopt);
}

TEST(OperationStatus, NamesFinalityAndBothEnumForms) {
  const std::pair<const char*, OperationStatus> names[] = {
      {"saved", OperationStatus::kSaved},         {"queued", OperationStatus::kQueued},
      {"submitted", OperationStatus::kSubmitted}, {"unknown", OperationStatus::kUnknown},
      {"confirmed", OperationStatus::kConfirmed}, {"failed", OperationStatus::kFailed},
  };
  for (auto [name, status] : names) {
    std::string json;
    write_operation_status(status, json);
    EXPECT_EQ(json, std::string("\"") + name + "\"");
    auto read = parse_whole<OperationStatus>(json, read_operation_status);
    ASSERT_TRUE(read) << name;
    EXPECT_EQ(*read, status);
    // Only the last two enumerators are final; is_final clears the lowest bit, so values 4 and 5
    // both compare equal to 4.
    const bool final = status == OperationStatus::kConfirmed || status == OperationStatus::kFailed;
    EXPECT_EQ(is_final(status), final) << name;
  }
  // Pins the numeric value of queued to 1, since stored values rely on the declared order.
  EXPECT_EQ(static_cast<int>(*parse_whole<OperationStatus>(R"("queued")", read_operation_status)), 1);

  struct Case {
    const char* json;
    std::optional<OperationStatus> status;
  };
  const Case forms[] = {
      {R"({"queued":null})", OperationStatus::kQueued},
      {R"( { "failed" : null } )", OperationStatus::kFailed},
      {R"("QUEUED")", std::nullopt},
      {R"({"QUEUED":null})", std::nullopt},
      {R"({"queued":1})", std::nullopt},
      {R"({"queued":null,"failed":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(1)", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const auto& c : forms) {
    auto read = parse_whole<OperationStatus>(c.json, read_operation_status);
    EXPECT_EQ(read ? std::optional(*read) : std::nullopt, c.status) << c.json;
  }
}

TEST(DraftView, WritesDeclaredOrderAndReadsBack) {
  std::string out;
  write_draft_view(sample_view(), out);
  EXPECT_EQ(out,
            R"({"draftId":"d-1","kind":"private","groupId":"0xgroup","groupName":"Group \"A\"",)"
            R"("asset":"V","recipient":"0x00000000000000000000000000000000000000aa","amount":"1.5",)"
            R"("amountBaseUnits":"15000","expiresAt":1700000000123})");
  auto back = parse_draft_view(out);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, sample_view());

  // The no-group variant checks that absent groups are written as null and read back as absent,
  // and that a negative time survives.
  DraftView no_group = sample_view();
  no_group.kind = TransferKind::kNative;
  no_group.group_id.reset();
  no_group.group_name.reset();
  no_group.expires_at = -1;
  std::string plain;
  write_draft_view(no_group, plain);
  EXPECT_NE(plain.find(R"("groupId":null,"groupName":null)"), std::string::npos);
  EXPECT_NE(plain.find(R"("expiresAt":-1})"), std::string::npos);
  auto plain_back = parse_draft_view(plain);
  ASSERT_TRUE(plain_back);
  EXPECT_EQ(*plain_back, no_group);
}

TEST(DraftView, ArrayFormAndGroupPresence) {
  const std::string nine =
      R"(["d","native",null,null,"V","0xr","1","10",5])";
  auto view = parse_draft_view(nine);
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_FALSE(view->group_id);
  EXPECT_EQ(view->expires_at, 5);

  // The array form needs exactly nine elements: eight fails with an error naming the length, and
  // ten fails too.
  auto eight = parse_draft_view(R"(["d","native",null,null,"V","0xr","1","10"])");
  ASSERT_FALSE(eight);
  EXPECT_NE(eight.error().message.find("invalid length 8"), std::string::npos);
  EXPECT_FALSE(parse_draft_view(R"(["d","native",null,null,"V","0xr","1","10",5,6])"));

  // base lacks both group keys, which shows that they may be left out of an object.
  const std::string base = R"("draftId":"d","kind":"native","asset":"V","recipient":"r","amount":"1","amountBaseUnits":"1","expiresAt":1)";
  auto empty_group = parse_draft_view("{" + base + R"(,"groupId":""})");
  ASSERT_TRUE(empty_group);
  // An empty string is kept as a present group, distinct from null.
  EXPECT_EQ(empty_group->group_id, std::optional<std::string>(""));
  auto null_group = parse_draft_view("{" + base + R"(,"groupId":null})");
  ASSERT_TRUE(null_group);
  EXPECT_FALSE(null_group->group_id);
  // A repeated key fails, whether it is an optional key or a required one already in base.
  EXPECT_FALSE(parse_draft_view("{" + base + R"(,"groupId":null,"groupId":"x"})"));
  EXPECT_FALSE(parse_draft_view("{" + base + R"(,"expiresAt":1})"));
}

}  // namespace
}  // namespace orvex::records
