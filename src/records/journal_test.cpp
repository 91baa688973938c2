/*
 * Tests the journal and metadata readers and writers, the lookups, profile_equals and the deep
 * copies declared in journal.h. Two hand-written records, kNativeRecord and kPrivateRecord, are
 * the canonical compact bytes: most tests read them, write them back and require the same bytes.
 * Failure cases are built by replacing one exact fragment of a fixture through replaced(), which
 * itself fails the test if the fragment is not found exactly once. Lookup, profile and copy tests
 * build their values with the small helpers group(), sample_profile() and operation().
 */
#include "records/journal.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::records {
namespace {

// A native transfer that was submitted and has no answer yet. Written by hand in the exact
// compact form the writers must give back.
const std::string kNativeRecord =
    R"({"view":{"draftId":"draft-1","kind":"native","groupId":null,"groupName":null,)"
    R"("asset":"ORX","recipient":"0x22","amount":"1.5","amountBaseUnits":"1500000000000000000",)"
    R"("expiresAt":-1},)"
    R"("prepared":{"kind":"native","groupId":null,"chainId":"263031","from":"0x11",)"
    R"("recipient":"0x22","amount":"1500000000000000000","balance":"2000000000000000000",)"
    R"("nonce":"7","gas":"21000","gasPrice":"1000000000","deadline":null,"forwarder":null,)"
    R"("token":null},)"
    R"("group":null,)"
    R"("submission":{"operationId":"op-1","rawTransaction":"0xf86b07"},)"
    R"("expectedHash":"0xaaaa","status":"submitted","remote":null})";

// A confirmed private transfer with its group, its request and the service's answer. Texts
// carry the escapes the writer must produce, a solidus and non-ASCII text it must leave alone.
const std::string kPrivateRecord =
    R"({"view":{"draftId":"draft-2","kind":"private","groupId":"0x33",)"
    R"("groupName":"Север \"A\"\t\u0001/","asset":"GRP","recipient":"0x44","amount":"2",)"
    R"("amountBaseUnits":"2000000000000000000","expiresAt":1700000000000},)"
    R"("prepared":{"kind":"private","groupId":"0x33","chainId":"263031","from":"0x11",)"
    R"("recipient":"0x44","amount":"2000000000000000000","balance":"5000000000000000000",)"
    R"("nonce":"0","gas":"90000","gasPrice":"0","deadline":"1700000600","forwarder":"0x55",)"
    R"("token":"0x66"},)"
    R"("group":{"id":"0x33","name":"Север \"A\"\t\u0001/","forwarder":"0x55","token":"0x66",)"
    R"("store":"0x77","symbol":"GRP","decimals":18},)"
    R"("submission":{"operationId":"op-2","groupId":"0x33","request":{"from":"0x11",)"
    R"("to":"0x66","value":"0","gas":"90000","nonce":"0","deadline":"1700000600",)"
    R"("data":"0xa9059cbb","signature":"0x5151"}},)"
    R"("expectedHash":null,"status":"confirmed",)"
    R"("remote":{"operationId":"op-2","kind":"private","groupId":"0x33","from":"0x11",)"
    R"("recipient":"0x44","amount":"2000000000000000000","status":"confirmed",)"
    R"("transactionHash":"0xbbbb","pelmoraTransactionId":"ptx-9","failureCode":null,)"
    R"("createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-01T10:00:07.5+02:00"}})";

// Ends with the opening bracket of the records array, so tests can append records; the "records
// null" case cuts that last byte off with substr(0, size - 1) to put null in its place.
const std::string kJournalHead = R"({"version":1,"chainId":"263031","owner":"0x11","records":[)";
// The canonical journal holding both fixtures; every test that reads another form of the journal
// must write exactly these bytes back.
const std::string kJournal = kJournalHead + kNativeRecord + "," + kPrivateRecord + "]}";

// A whole-input entry for a single record, which journal.h offers only for the journal and the
// metadata files.
[[nodiscard]] ReadResult<Record> parse_record(std::string_view text) {
  return parse_whole<Record>(text, visit_record);
}

// `text` with its one occurrence of `from` replaced by `to`; fails the test if `from` is not
// there exactly once, so that a case cannot silently test the unchanged fixture.
std::string replaced(const std::string& text, std::string_view from, std::string_view to) {
  // Only the first occurrence is replaced; the second search starts at at + 1, so an occurrence
  // overlapping the first one is also caught as a repeat.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
  // EXPECT_NE has already recorded the failure but does not stop the test, so the text is returned
  // unchanged rather than calling replace with npos.
  if (at == std::string::npos) return text;
  std::string out = text;
  out.replace(at, from.size(), to);
  return out;
}

// Byte equality checks the key order, the null members, the escapes and the untouched solidus all
// at once; the field checks below then confirm the values behind those bytes.
TEST(JournalTest, ReadsAndWritesBackTheExactBytes) {
  auto journal = parse_journal_json(kJournal);
  ASSERT_TRUE(journal.has_value()) << journal.error().message;
  std::string out;
  write_journal(*journal, out);
  EXPECT_EQ(out, kJournal);

  ASSERT_EQ(journal->records.size(), 2u);
  const Record& native = journal->records[0];
  // A negative expiresAt is kept as it is, not clamped or dropped.
  EXPECT_EQ(native.view.expires_at, -1);
  EXPECT_FALSE(native.group.has_value());
  EXPECT_EQ(native.status, OperationStatus::kSubmitted);
  ASSERT_TRUE(std::holds_alternative<NativeBody>(native.submission));
  EXPECT_EQ(std::get<NativeBody>(native.submission).raw_transaction, "0xf86b07");

  const Record& priv = journal->records[1];
  ASSERT_TRUE(priv.group.has_value());
  EXPECT_EQ(priv.group->decimals, 18);
  // The JSON escapes decode to a real quote, tab and 0x01 byte in memory; writing them back must
  // re-escape them exactly as in the fixture.
  EXPECT_EQ(priv.group->name, "Север \"A\"\t\x01/");
  ASSERT_TRUE(std::holds_alternative<PrivateBody>(priv.submission));
  EXPECT_EQ(std::get<PrivateBody>(priv.submission).request.data, "0xa9059cbb");
  ASSERT_TRUE(priv.remote.has_value());
  EXPECT_EQ(priv.remote->status, RemoteStatus::kConfirmed);
  EXPECT_FALSE(priv.expected_hash.has_value());
}

TEST(JournalTest, EachRecordWritesBackItsExactBytes) {
  // Each record is also checked on its own, outside a journal, so a difference shows which record
  // caused it.
  for (const std::string& text : {kNativeRecord, kPrivateRecord}) {
    auto record = parse_record(text);
    ASSERT_TRUE(record.has_value()) << record.error().message;
    std::string out;
    write_record(*record, out);
    EXPECT_EQ(out, text);
  }
}

// Another key order, the array forms, white space and escapes that decode to the same text all
// give the same records, written back in the one canonical form.
TEST(JournalTest, OtherFormsOfTheSameJournalWriteTheCanonicalBytes) {
  // The native record in array form: its view is an object with keys in another order, its
  // prepared member is an array, and its expected hash is spelled with a unicode escape. The
  // output must still equal kJournal, so that escape has to decode to the canonical hash.
  const std::string native_as_array =
      "[ {\"kind\":\"native\",\"draftId\":\"draft-1\",\"groupId\":null,\"groupName\":null,"
      "\"asset\":\"ORX\",\"recipient\":\"0x22\",\"amount\":\"1.5\","
      "\"amountBaseUnits\":\"1500000000000000000\",\"expiresAt\":-1},\n"
      "  [{\"native\":null},null,\"263031\",\"0x11\",\"0x22\",\"1500000000000000000\","
      "\"2000000000000000000\",\"7\",\"21000\",\"1000000000\",null,null,null],\n"
      "  null, [\"op-1\", \"0xf86b07\"], \"0x\\u0061aaa\", \"submitted\", null ]";
  // Array form of the journal with CR LF and spaces around the value, mixing an array-form record
  // with an object-form one.
  const std::string journal_as_array =
      "\r\n[ 1 , \"263031\", \"0x11\",\n [" + native_as_array + ",\n" + kPrivateRecord + "] ]\n ";
  // The same journal with its four keys in reverse order.
  const std::string journal_reordered = "{\"records\":[" + native_as_array + "," + kPrivateRecord +
                                        "],\"owner\":\"0x11\",\"chainId\":\"263031\",\"version\":1}";
  for (const std::string& text : {journal_as_array, journal_reordered}) {
    auto journal = parse_journal_json(text);
    ASSERT_TRUE(journal.has_value()) << journal.error().message;
    std::string out;
    write_journal(*journal, out);
    EXPECT_EQ(out, kJournal);
  }
}

TEST(JournalTest, EmptyJournalIsWrittenWithAllFourMembers) {
  // Aggregate initialisation in declared order: version 1, chainId, owner and no records.
  const Journal empty{1, "263031", "0x11", {}};
  std::string out;
  write_journal(empty, out);
  EXPECT_EQ(out, R"({"version":1,"chainId":"263031","owner":"0x11","records":[]})");
  auto back = parse_journal_json(out);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  // An empty records array reads back as an empty vector, equal to the value that was written.
  EXPECT_EQ(*back, empty);
}

// One broken rule anywhere, in the journal or in any one of its records, makes the whole
// journal unreadable: reading it in part would drop an operation that may still settle.
TEST(JournalTest, AnyBrokenRuleFailsTheWholeJournal) {
  struct Case {
    std::string name;
    std::string text;
  };
  // The longer anchor is needed because "status":"confirmed" also appears in the remote answer,
  // and replaced() insists on a single match; only the private record has a null expectedHash
  // directly before its status.
  const std::string second_record_status = R"("expectedHash":null,"status":"confirmed")";
  // Each case breaks a single rule. For example, 4294967296 is 2^32, one above the largest 32-bit
  // unsigned value, and decimals 256 is one above what 8 bits can hold. The submission case gives
  // the native body a groupId, so it fits neither the native nor the private body.
  const Case cases[] = {
      {"version with a fraction", replaced(kJournal, R"("version":1,)", R"("version":1.0,)")},
      {"version as a string", replaced(kJournal, R"("version":1,)", R"("version":"1",)")},
      {"negative version", replaced(kJournal, R"("version":1,)", R"("version":-1,)")},
      {"version beyond 32 bits", replaced(kJournal, R"("version":1,)", R"("version":4294967296,)")},
      {"chainId as a number", replaced(kJournal, R"("chainId":"263031","owner")", R"("chainId":263031,"owner")")},
      {"missing owner", replaced(kJournal, R"("owner":"0x11",)", "")},
      {"records null", kJournalHead.substr(0, kJournalHead.size() - 1) + "null}"},
      {"extra key in a record", replaced(kJournal, R"("group":null,)", R"("group":null,"note":null,)")},
      {"status in capitals", replaced(kJournal, second_record_status, R"("expectedHash":null,"status":"CONFIRMED")")},
      {"remote status unknown to the service",
       replaced(kJournal, R"("status":"confirmed","transactionHash")", R"("status":"settled","transactionHash")")},
      {"submission fitting neither variant",
       replaced(kJournal, R"("rawTransaction":"0xf86b07"})", R"("rawTransaction":"0xf86b07","groupId":"0x33"})")},
      {"submission with a repeated key",
       replaced(kJournal, R"({"operationId":"op-1",)", R"({"operationId":"op-1","operationId":"op-1",)")},
      {"group decimals out of range", replaced(kJournal, R"("decimals":18)", R"("decimals":256)")},
      {"trailing comma in records", kJournalHead + kNativeRecord + ",]}"},
      {"trailing characters", kJournal + "x"},
      {"second journal after the first", kJournal + kJournal},
      {"byte-order mark", "\xEF\xBB\xBF" + kJournal},
      {"empty input", " \n"},
  };
  // The unmodified fixture must read, so that each failure below comes from its own change and not
  // from the fixture.
  ASSERT_TRUE(parse_journal_json(kJournal).has_value());
  for (const Case& c : cases) {
    EXPECT_FALSE(parse_journal_json(c.text).has_value()) << c.name;
  }
}

TEST(RecordTest, AbsentOptionalsReadAsNoneAndAreWrittenAsNull) {
  // group and expectedHash are removed with their trailing comma; remote is the last member, so
  // its leading comma is removed to keep the object valid.
  std::string without = replaced(kNativeRecord, R"("group":null,)", "");
  without = replaced(without, R"("expectedHash":"0xaaaa",)", "");
  without = replaced(without, R"(,"remote":null)", "");
  auto record = parse_record(without);
  ASSERT_TRUE(record.has_value()) << record.error().message;
  EXPECT_FALSE(record->group.has_value());
  EXPECT_FALSE(record->expected_hash.has_value());
  EXPECT_FALSE(record->remote.has_value());
  std::string out;
  write_record(*record, out);
  // group and remote were already null in the fixture, so the only change in the written bytes is
  // the expected hash, which is now null.
  EXPECT_EQ(out, replaced(kNativeRecord, R"("expectedHash":"0xaaaa")", R"("expectedHash":null)"));
}

TEST(RecordTest, ArrayFormNeedsAllSevenElements) {
  auto canonical = parse_record(kNativeRecord);
  ASSERT_TRUE(canonical.has_value()) << canonical.error().message;
  // The view object starts at offset 8, right after the 8 bytes of {"view":, and ends where
  // ,"prepared": begins.
  const std::size_t view_end = kNativeRecord.find(R"(,"prepared":)");
  const std::string view = kNativeRecord.substr(8, view_end - 8);
  // Prepared in array form, here with its kind written as a plain string.
  const std::string prepared =
      R"(["native",null,"263031","0x11","0x22","1500000000000000000","2000000000000000000",)"
      R"("7","21000","1000000000",null,null,null])";
  // Six elements, with the closing bracket left off; the calls below add a seventh null remote, no
  // seventh element, or two extra nulls.
  const std::string six = "[" + view + "," + prepared + R"(,null,["op-1","0xf86b07"],"0xaaaa","submitted")";

  auto seven = parse_record(six + ",null]");
  ASSERT_TRUE(seven.has_value()) << seven.error().message;
  EXPECT_EQ(*seven, *canonical);
  // Neither six nor eight elements are accepted: the array form needs exactly seven.
  EXPECT_FALSE(parse_record(six + "]").has_value());
  EXPECT_FALSE(parse_record(six + ",null,null]").has_value());
}

TEST(RecordTest, GroupRecipientsAreNeverWritten) {
  // Adds a recipients list to the private record's group, which the reader accepts although the
  // writer never emits it.
  const std::string with_recipients =
      replaced(kPrivateRecord, R"("decimals":18})",
               R"("decimals":18,"recipients":[{"address":"0x44","label":"Склад"}]})");
  auto record = parse_record(with_recipients);
  ASSERT_TRUE(record.has_value()) << record.error().message;
  ASSERT_TRUE(record->group->recipients.has_value());
  EXPECT_EQ(record->group->recipients->size(), 1u);
  std::string out;
  write_record(*record, out);
  // The written bytes are the plain fixture: the recipients list is dropped.
  EXPECT_EQ(out, kPrivateRecord);
  auto back = parse_record(out);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_FALSE(back->group->recipients.has_value());
  // Putting the recipients back makes the records equal, so the recipients are the only thing lost
  // in the round trip.
  back->group->recipients = record->group->recipients;
  EXPECT_EQ(*back, *record);
}

// The shell sends the submission with write_submission and the journal keeps it with
// write_record; the service and the journal must see the same bytes.
TEST(RecordTest, SubmissionMemberIsTheRequestBody) {
  for (const std::string& text : {kNativeRecord, kPrivateRecord}) {
    auto record = parse_record(text);
    ASSERT_TRUE(record.has_value()) << record.error().message;
    std::string body;
    write_submission(record->submission, body);
    std::string journal_entry;
    write_record(*record, journal_entry);
    // The body is searched with both neighbouring keys around it, so the whole submission member
    // must equal the body, not just a prefix of it.
    EXPECT_NE(journal_entry.find(R"("submission":)" + body + R"(,"expectedHash":)"),
              std::string::npos)
        << body;
  }
}

// The column in a ReadError's diagnostic, or none.
[[nodiscard]] std::optional<std::size_t> error_column(const ReadError& error) {
  // Takes the number after the last " column " in the message; 8 is the length of " column ". A
  // message ending in " column 42" gives 42, and std::stoul stops at the first non-digit.
  const std::size_t at = error.message.rfind(" column ");
  if (at == std::string::npos) return std::nullopt;
  return std::stoul(error.message.substr(at + 8));
}

// A submission is buffered before it is matched, so it is the one place a record accepts an
// arbitrary value. Its nesting still counts against the journal's limit: the journal object,
// the records array and the record are levels 1 to 3, so the 125th bracket of the submission
// opens level 128 and must fail there, on one line, at that bracket's column.
TEST(RecordTest, DeepSubmissionFailsAtTheNestingLimitWithoutRecursing) {
  // prefix runs up to the submission value and suffix starts at the comma before expectedHash,
  // followed by "]}", which closes the records array and the journal object.
  const std::size_t submission_at = kNativeRecord.find(R"({"operationId":"op-1")");
  const std::size_t submission_end = kNativeRecord.find(R"(,"expectedHash")");
  const std::string prefix = kJournalHead + kNativeRecord.substr(0, submission_at);
  const std::string suffix = kNativeRecord.substr(submission_end) + "]}";
  // Builds a submission of `brackets` nested empty arrays, all on one line.
  auto journal_with_depth = [&](std::size_t brackets) {
    return prefix + std::string(brackets, '[') + std::string(brackets, ']') + suffix;
  };
  // The prefix and suffix wrap an ordinary array-form submission into a readable journal, so the
  // failures below come from the nesting alone.
  ASSERT_TRUE(parse_journal_json(prefix + R"(["op-1","0xf86b07"])" + suffix).has_value());

  // With P = prefix.size(), the k-th bracket sits at zero-based offset P + k - 1, which is column
  // P + k; the 125th bracket (3 + 125 = 128) is expected at column P + 125.
  auto at_limit = parse_journal_json(journal_with_depth(125));
  ASSERT_FALSE(at_limit.has_value());
  EXPECT_EQ(error_column(at_limit.error()), prefix.size() + 125) << at_limit.error().message;

  // One level less is read whole and then fits neither variant: it fails after the value.
  auto below_limit = parse_journal_json(journal_with_depth(124));
  ASSERT_FALSE(below_limit.has_value());
  // 124 opening and 124 closing brackets end at column P + 248, so a failure reported after the
  // value lies beyond that.
  EXPECT_GT(error_column(below_limit.error()), prefix.size() + 124 * 2)
      << below_limit.error().message;

  // Very deep inputs must fail by returning an error; a recursive reader would exhaust the stack
  // here. The object chain is also left unclosed, so it ends inside the nesting.
  for (std::size_t depth : {10'000u, 1'000'000u}) {
    EXPECT_FALSE(parse_journal_json(journal_with_depth(depth)).has_value()) << depth;
    std::string objects = prefix;
    for (std::size_t i = 0; i < depth; ++i) objects += R"({"a":)";
    EXPECT_FALSE(parse_journal_json(objects).has_value()) << depth;
  }
}

TEST(MetadataTest, FormsAndDefault) {
  struct Case {
    std::string text;
    std::optional<Metadata> expected;
  };
  // An empty optional means the text must fail to read. The key names are case-sensitive, camel
  // case is not accepted, a repeated key fails even with the same value, and a bare string is
  // neither the object nor the array form.
  const Case cases[] = {
      {R"({"address":"0xab"})", Metadata{"0xab", false}},
      {R"({"backup_saved":true,"address":"0xab"})", Metadata{"0xab", true}},
      {R"({"address":"0xab","backup_saved":false})", Metadata{"0xab", false}},
      {R"(["0xab"])", Metadata{"0xab", false}},
      {R"([ "0xab" , true ])", Metadata{"0xab", true}},
      {R"({"address":"0xab","backup_saved":null})", std::nullopt},
      {R"({"address":"0xab","backup_saved":0})", std::nullopt},
      {R"({"address":"0xab","backup_saved":"true"})", std::nullopt},
      {R"({"address":"0xab","backup_saved":true,"backup_saved":true})", std::nullopt},
      {R"({"backup_saved":true})", std::nullopt},
      {R"({"Address":"0xab"})", std::nullopt},
      {R"({"address":"0xab","backupSaved":true})", std::nullopt},
      {R"({"address":null})", std::nullopt},
      {R"([])", std::nullopt},
      {R"(["0xab",true,true])", std::nullopt},
      {R"(["0xab",null])", std::nullopt},
      {R"("0xab")", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = parse_metadata_json(c.text);
    if (c.expected) {
      ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().message;
      EXPECT_EQ(*read, *c.expected) << c.text;
    } else {
      EXPECT_FALSE(read.has_value()) << c.text;
    }
  }
}

TEST(MetadataTest, WritesBothMembers) {
  for (bool saved : {false, true}) {
    // The quote in the address checks that the writer escapes it and that it reads back as the
    // same text.
    const Metadata metadata{"0xab\"", saved};
    std::string out;
    write_metadata(metadata, out);
    EXPECT_EQ(out, std::string(R"({"address":"0xab\"","backup_saved":)") +
                       (saved ? "true" : "false") + "}");
    auto back = parse_metadata_json(out);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, metadata);
  }
}

// A minimal group for lookups and profiles; every member not set here keeps Group's default.
Group group(std::string id, std::string name) {
  Group g;
  g.id = std::move(id);
  g.name = std::move(name);
  g.symbol = "GRP";
  g.decimals = 18;
  return g;
}

TEST(LookupTest, GroupsAndRecipientsMatchExactlyAndTheFirstWins) {
  // Two groups share the id "0xab" and one differs only in case, so the lookups show both the
  // first match winning and case-sensitive comparison.
  const std::vector<Group> groups = {group("0xab", "first"), group("0xAB", "upper"),
                                     group("0xab", "second")};
  EXPECT_EQ(find_group_by_id(groups, "0xab"), &groups[0]);
  EXPECT_EQ(find_group_by_id(groups, "0xAB"), &groups[1]);
  // A different mix of case and a trailing space both miss: the comparison is byte for byte, with
  // no trimming.
  EXPECT_EQ(find_group_by_id(groups, "0xaB"), nullptr);
  EXPECT_EQ(find_group_by_id(groups, "0xab "), nullptr);
  EXPECT_EQ(find_group_by_id({}, "0xab"), nullptr);

  const std::vector<Recipient> recipients = {{"0xabc", "a"}, {"0xdef", "b"}};
  EXPECT_TRUE(recipients_contain_address(recipients, "0xdef"));
  EXPECT_FALSE(recipients_contain_address(recipients, "0xDEF"));
  EXPECT_FALSE(recipients_contain_address(recipients, "0xde"));
  // An empty list gives false even for an empty address.
  EXPECT_FALSE(recipients_contain_address({}, ""));
}

Profile sample_profile() {
  Profile p;
  p.network = Network{"263031", "Orvex", "ORX", 18};
  p.wallet = Wallet{"0x11", "org-1", "Касса"};
  p.recipients = std::vector<Recipient>{{"0x22", "a"}, {"0x44", "b"}};
  Group second = group("0x34", "second");
  // Only the second group gets an explicitly empty recipients list, so the "empty versus none"
  // case can reset it to none.
  second.recipients = std::vector<Recipient>{};
  p.groups = {group("0x33", "first"), second};
  return p;
}

// Every part the wallet core relies on to notice a change of profile: one difference anywhere,
// including list order and a missing versus an empty list, makes the profiles unequal.
TEST(ProfileEqualsTest, AnyDifferenceIsAChange) {
  struct Case {
    std::string name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(Profile&);
  };
  const Case cases[] = {
      {"chain id", [](Profile& p) { p.network.chain_id = "263032"; }},
      {"network name", [](Profile& p) { p.network.name = "orvex"; }},
      {"native symbol", [](Profile& p) { p.network.native_symbol = "ORY"; }},
      {"native decimals", [](Profile& p) { p.network.native_decimals = 17; }},
      {"wallet address", [](Profile& p) { p.wallet.address = "0x12"; }},
      {"organisation", [](Profile& p) { p.wallet.organization_id = "org-2"; }},
      {"wallet label", [](Profile& p) { p.wallet.label = "Касса "; }},
      {"recipients none", [](Profile& p) { p.recipients.reset(); }},
      {"recipients empty", [](Profile& p) { p.recipients->clear(); }},
      {"recipient dropped", [](Profile& p) { p.recipients->pop_back(); }},
      {"recipient label", [](Profile& p) { (*p.recipients)[1].label = "B"; }},
      {"recipients reordered", [](Profile& p) { std::swap((*p.recipients)[0], (*p.recipients)[1]); }},
      {"groups reordered", [](Profile& p) { std::swap(p.groups[0], p.groups[1]); }},
      {"group dropped", [](Profile& p) { p.groups.pop_back(); }},
      {"group symbol case", [](Profile& p) { p.groups[0].symbol = "grp"; }},
      {"group decimals", [](Profile& p) { p.groups[1].decimals = 6; }},
      {"group recipients empty versus none", [](Profile& p) { p.groups[1].recipients.reset(); }},
  };
  const Profile base = sample_profile();
  // Two separately built profiles compare equal, so equality is by value, not by identity.
  EXPECT_TRUE(profile_equals(base, sample_profile()));
  for (const Case& c : cases) {
    Profile changed = sample_profile();
    c.change(changed);
    EXPECT_FALSE(profile_equals(base, changed)) << c.name;
    // Each case is checked in both orders, so a comparison that only looks one way would be
    // caught.
    EXPECT_FALSE(profile_equals(changed, base)) << c.name;
  }
  // The recipients list being absent in both profiles counts as equal, unlike absent in one and
  // empty in the other.
  Profile no_recipients = sample_profile();
  no_recipients.recipients.reset();
  Profile also_none = sample_profile();
  also_none.recipients.reset();
  EXPECT_TRUE(profile_equals(no_recipients, also_none));
}

OperationV operation(std::string id, std::string amount) {
  OperationV op;
  op.operation_id = std::move(id);
  op.amount = std::move(amount);
  op.status = OperationStatus::kQueued;
  return op;
}

TEST(LookupTest, OperationsMatchExactlyAndTheFirstWins) {
  // Again a duplicate id and a case variant, with distinct amounts so the returned pointer shows
  // which element matched.
  const std::vector<OperationV> operations = {operation("6f1c-a", "1"), operation("6F1C-A", "2"),
                                              operation("6f1c-a", "3")};
  EXPECT_EQ(find_operation_by_id(operations, "6f1c-a"), &operations[0]);
  EXPECT_EQ(find_operation_by_id(operations, "6F1C-A"), &operations[1]);
  EXPECT_EQ(find_operation_by_id(operations, "6f1C-a"), nullptr);
  EXPECT_EQ(find_operation_by_id({}, "6f1c-a"), nullptr);
  EXPECT_FALSE(operation_id_absent(operations, "6f1c-a"));
  // A prefix of an existing id is not a match.
  EXPECT_TRUE(operation_id_absent(operations, "6f1c-"));
  // An empty list makes any id absent, including the empty one.
  EXPECT_TRUE(operation_id_absent({}, ""));
}

TEST(TokenCharTest, OnlyAsciiLettersDigitsDashAndUnderscore) {
  EXPECT_FALSE(has_invalid_token_char(""));
  EXPECT_FALSE(has_invalid_token_char(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"));
  // The embedded NUL needs an explicit length of 3, because a bare literal would end at the NUL;
  // \xFF is a single non-ASCII byte.
  const std::string_view bad_texts[] = {"abc+", "a/b", "abc=", "a b", "a.b", "ab\n",
                                        "токен", "ab\xFF", std::string_view("a\0b", 3)};
  for (std::string_view bad : bad_texts) {
    EXPECT_TRUE(has_invalid_token_char(bad)) << bad;
  }
}

TEST(CloneTest, CopiesStayUnchangedWhenTheOriginalChanges) {
  // The group gets a recipients list so that clone_group must copy it as well.
  auto original = parse_record(replaced(kPrivateRecord, R"("decimals":18})",
                                        R"("decimals":18,"recipients":[{"address":"0x44","label":"x"}]})"));
  ASSERT_TRUE(original.has_value()) << original.error().message;
  // A working copy; `original` stays untouched as the reference for the checks after the changes.
  Record source = *original;
  const NativeBody native_source{"op-1", "0xf86b07"};

  OperationV operation_source = operation("op-9", "5");
  operation_source.transaction_hash = "0xcc";
  TransferInput input_source{TransferKind::kPrivate, "0x33", "0x44", "2"};

  OperationV copied_operation = clone_operation_v(operation_source);
  TransferInput input = clone_transfer_input(input_source);
  DraftView view = clone_draft_view(source.view);
  Prepared prepared = clone_prepared(source.prepared);
  Group copied_group = clone_group(*source.group);
  NativeBody native = clone_native_body(native_source);
  EXPECT_EQ(view, source.view);
  EXPECT_EQ(prepared, source.prepared);
  EXPECT_EQ(copied_group, *source.group);
  ASSERT_TRUE(copied_group.recipients.has_value());
  EXPECT_EQ(native, native_source);
  EXPECT_EQ(copied_operation, operation_source);
  EXPECT_EQ(input, input_source);

  // Each source is changed in place, including inside optionals and the recipients list, and then
  // the whole record is replaced. A copy that still shared anything with its source would no
  // longer equal `original`.
  source.view.group_name->assign("changed");
  source.prepared.token.reset();
  (*source.group->recipients)[0].label = "changed";
  source = Record{};
  operation_source.transaction_hash.reset();
  operation_source.amount = "6";
  input_source.group_id->append("ff");
  EXPECT_EQ(copied_operation.transaction_hash, "0xcc");
  EXPECT_EQ(copied_operation.amount, "5");
  EXPECT_EQ(input.group_id, "0x33");
  EXPECT_EQ(view, original->view);
  EXPECT_EQ(prepared, original->prepared);
  EXPECT_EQ(copied_group, *original->group);
}

}  // namespace
}  // namespace orvex::records
