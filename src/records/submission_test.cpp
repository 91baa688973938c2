/*
 * Tests the Submission readers and writer. A tagless value is recognised as the native or the
 * private variant only by the keys and shapes it carries, and writing gives the declared key order
 * whatever order the input had. The strict text reader refuses wrong, missing or extra fields. The
 * reader of an already parsed value accepts repeated keys but still names missing ones in declared
 * order. Each text case goes through parse_whole with a reader function, so it is checked as one
 * JSON value.
 */
#include "records/submission.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace orvex::records {
namespace {

// The request in declared key order, compact: the exact text write_private_request is expected to
// produce for sample_request(), so tests compare written output against it byte for byte.
constexpr std::string_view kRequest =
    R"({"from":"0xa","to":"0xt","value":"0","gas":"90000","nonce":"4","deadline":"1700000000",)"
    R"("data":"0xa9059cbb","signature":"0x5151"})";

// The same eight values as kRequest in a different key order with spaces between tokens, to show
// the object readers accept any key order and ignore white space.
constexpr std::string_view kRequestShuffled =
    R"({ "signature":"0x5151", "data":"0xa9059cbb", "to":"0xt", "from":"0xa", "nonce":"4",)"
    R"( "gas":"90000", "deadline":"1700000000", "value":"0" })";

// Field values in declared order (from, to, value, gas, nonce, deadline, data, signature),
// matching the values in kRequest and kRequestShuffled.
PrivateRequest sample_request() {
  return PrivateRequest{"0xa", "0xt", "0", "90000", "4", "1700000000", "0xa9059cbb", "0x5151"};
}

// Reads the whole text as one Submission through read_submission, so the cases below exercise the
// variant choice, not the single-record visitors.
[[nodiscard]] ReadResult<Submission> read(std::string_view text) {
  return parse_whole<Submission>(text, read_submission);
}

// Which variant a value is recognised as, without a tag: 0 native, 1 private, none when the
// value fits neither.
TEST(SubmissionTest, VariantIsRecognisedByItsFields) {
  const std::string request(kRequest);
  const std::string request_array =
      R"(["0xa","0xt","0","90000","4","1700000000","0xa9059cbb","0x5151"])";
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::size_t> variant;
  };
  // Each case gives the expected variant index or nullopt. "keys of both" fits neither variant
  // because each refuses the other's keys. "repeated key inside request" is built by dropping the
  // request's closing brace and appending a second "from". "request of 7 strings" fails because
  // the array form needs exactly 8 elements.
  const Case cases[] = {
      {"native object", R"({"operationId":"op","rawTransaction":"0xf86b"})", 0},
      {"native object, keys reversed", R"({"rawTransaction":"0xf86b","operationId":"op"})", 0},
      {"private object", R"({"operationId":"op","groupId":"0xg","request":)" + request + "}", 1},
      {"private object, request as array",
       R"({"request":)" + request_array + R"(,"groupId":"0xg","operationId":"op"})", 1},
      {"native array", R"(["op","0xf86b"])", 0},
      {"private array", R"(["op","0xg",)" + request + "]", 1},
      {"neither: empty object", "{}", std::nullopt},
      {"neither: only operationId", R"({"operationId":"op"})", std::nullopt},
      {"neither: keys of both", R"({"operationId":"op","rawTransaction":"0x","groupId":"0xg"})",
       std::nullopt},
      {"extra key", R"({"operationId":"op","rawTransaction":"0xf86b","memo":"x"})", std::nullopt},
      {"repeated key in native",
       R"({"operationId":"op","operationId":"op","rawTransaction":"0xf86b"})", std::nullopt},
      {"repeated key in private",
       R"({"operationId":"op","groupId":"0xg","groupId":"0xg","request":)" + request + "}",
       std::nullopt},
      {"repeated key inside request",
       R"({"operationId":"op","groupId":"0xg","request":)" + request.substr(0, request.size() - 1) +
           R"(,"from":"0xa"}})",
       std::nullopt},
      {"array of 4", R"(["op","0xg",)" + request + R"(,"x"])", std::nullopt},
      {"array of 1", R"(["op"])", std::nullopt},
      {"native text null", R"({"operationId":"op","rawTransaction":null})", std::nullopt},
      {"request of 7 strings",
       R"({"operationId":"op","groupId":"0xg","request":["0xa","0xt","0","9","4","1","0x"]})",
       std::nullopt},
      {"a string", R"("op")", std::nullopt},
      {"null", "null", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = read(c.text);
    if (c.variant) {
      // ASSERT stops the test at the first text that should parse but does not, and prints the
      // reader's error message with the case name.
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message;
      EXPECT_EQ(got->index(), *c.variant) << c.name;
    } else {
      EXPECT_FALSE(got.has_value()) << c.name;
    }
  }
}

// Reads a private body whose outer keys and request keys are both out of order, then writes it
// back: the output must be in declared order and equal to kRequest inside. A native body read with
// a JSON escape inside rawTransaction comes back with the character written plainly.
TEST(SubmissionTest, WrittenWithDeclaredKeyOrderWhateverTheInputOrder) {
  const std::string private_text =
      "{\"request\":" + std::string(kRequestShuffled) + ",\"groupId\":\"0xg\",\"operationId\":\"op\"}";
  auto body = read(private_text);
  ASSERT_TRUE(body.has_value()) << body.error().message;
  ASSERT_TRUE(std::holds_alternative<PrivateBody>(*body));
  EXPECT_EQ(std::get<PrivateBody>(*body).request, sample_request());
  std::string out;
  write_submission(*body, out);
  EXPECT_EQ(out, R"({"operationId":"op","groupId":"0xg","request":)" + std::string(kRequest) + "}");

  // The escape inside the string is decoded by the reader, so the written text holds the plain
  // character and matches the unescaped expected output.
  auto native = read(R"({"rawTransaction":"0xf8\u0036b","operationId":"op"})");
  ASSERT_TRUE(native.has_value()) << native.error().message;
  out.clear();
  write_submission(*native, out);
  EXPECT_EQ(out, R"({"operationId":"op","rawTransaction":"0xf86b"})");
}

// visit_private_request reads the object directly from text. The refused inputs are, in order: a
// number for nonce, null for data, signature missing, and an extra chainId key.
TEST(PrivateRequestTest, StrictReaderRefusesWrongFields) {
  auto read_request = [](std::string_view text) {
    return parse_whole<PrivateRequest>(text, visit_private_request);
  };
  auto good = read_request(kRequestShuffled);
  ASSERT_TRUE(good.has_value()) << good.error().message;
  EXPECT_EQ(*good, sample_request());
  const std::string bad[] = {
      R"({"from":"0xa","to":"0xt","value":"0","gas":"90000","nonce":4,"deadline":"1",)"
      R"("data":"0x","signature":"0x5151"})",
      R"({"from":"0xa","to":"0xt","value":"0","gas":"90000","nonce":"4","deadline":"1",)"
      R"("data":null,"signature":"0x5151"})",
      R"({"from":"0xa","to":"0xt","value":"0","gas":"90000","nonce":"4","deadline":"1",)"
      R"("data":"0x"})",
      R"({"from":"0xa","to":"0xt","value":"0","gas":"90000","nonce":"4","deadline":"1",)"
      R"("data":"0x","signature":"0x5151","chainId":"1"})",
  };
  for (const std::string& text : bad) {
    EXPECT_FALSE(read_request(text).has_value()) << text;
  }
}

// The signer hands over a parsed value: its object keeps the last of repeated keys and visits
// keys sorted, so these readers see neither duplicates nor the text's key order.
TEST(PrivateRequestTest, ParsedValueReader) {
  // The text is first parsed by nlohmann::json, so read_private_request only ever sees the parsed
  // value and never the original text.
  auto from_text = [](std::string_view text) {
    return read_private_request(nlohmann::json::parse(text));
  };
  auto object = from_text(kRequestShuffled);
  ASSERT_TRUE(object.has_value()) << object.error().message;
  EXPECT_EQ(*object, sample_request());

  auto array = from_text(R"(["0xa","0xt","0","90000","4","1700000000","0xa9059cbb","0x5151"])");
  ASSERT_TRUE(array.has_value()) << array.error().message;
  EXPECT_EQ(*array, sample_request());

  // nonce appears twice, first as "1" and last as "4". The parse keeps the last value, so the
  // reader succeeds and sees "4".
  auto repeated = from_text(R"({"from":"0xa","to":"0xt","value":"0","gas":"90000","nonce":"1",)"
                            R"("deadline":"1700000000","data":"0xa9059cbb","signature":"0x5151",)"
                            R"("nonce":"4"})");
  ASSERT_TRUE(repeated.has_value()) << repeated.error().message;
  EXPECT_EQ(repeated->nonce, "4");

  // Refused parsed values: a number where a string belongs, null data, a missing key, an extra
  // key, a key differing only in case ("From"), arrays of 7 and of 9 elements, an array holding a
  // number, a bare string, and null.
  const std::string_view bad[] = {
      R"({"from":"0xa","to":"0xt","value":"0","gas":"9","nonce":4,"deadline":"1","data":"0x","signature":"0x"})",
      R"({"from":"0xa","to":"0xt","value":"0","gas":"9","nonce":"4","deadline":"1","data":null,"signature":"0x"})",
      R"({"from":"0xa","to":"0xt","value":"0","gas":"9","nonce":"4","deadline":"1","data":"0x"})",
      R"({"from":"0xa","to":"0xt","value":"0","gas":"9","nonce":"4","deadline":"1","data":"0x","signature":"0x","x":"1"})",
      R"({"From":"0xa","to":"0xt","value":"0","gas":"9","nonce":"4","deadline":"1","data":"0x","signature":"0x"})",
      R"(["0xa","0xt","0","9","4","1","0x"])",
      R"(["0xa","0xt","0","9","4","1","0x","0x","0x"])",
      R"(["0xa","0xt","0","9",4,"1","0x","0x"])",
      R"("0xa")",
      "null",
  };
  for (std::string_view text : bad) {
    EXPECT_FALSE(from_text(text).has_value()) << text;
  }
}

// Missing keys are named in declared order, not in the sorted order the parsed object is
// visited in: with both "to" and "data" missing, "to" is the one named.
TEST(PrivateRequestTest, ParsedValueReaderNamesFirstMissingFieldInDeclaredOrder) {
  // Both "to" and "data" are absent. In sorted order "data" would be met first, so finding only
  // "to" in the message shows the check follows declared order.
  auto missing = read_private_request(nlohmann::json::parse(
      R"({"from":"0xa","value":"0","gas":"9","nonce":"4","deadline":"1","signature":"0x"})"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().message.find("`to`"), std::string::npos) << missing.error().message;
  EXPECT_EQ(missing.error().message.find("`data`"), std::string::npos) << missing.error().message;
}

}  // namespace
}  // namespace orvex::records
