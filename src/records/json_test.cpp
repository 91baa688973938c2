/*
 * Checks the strict JSON reader and writers through table-driven cases. A small Sample record,
 * read by visit_sample through read_record and wrapped by parse_whole, carries the white-space,
 * record-driver, presence and diagnostic tests. The helpers read_integer and read_text run one
 * read and then finish, so any trailing byte other than white space counts as a failure. Later
 * tests cover nesting depth, skip_value, lists, enums, maps and the writers, whose output is read
 * back to confirm the round trip.
 */
#include "records/json.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace orvex::records {
namespace {

// A small record that exercises every field presence of the record driver.
struct Sample {
  std::string name;
  // Stays empty when the key is absent, because the driver leaves fields that are not given
  // untouched; a JSON null also gives none.
  std::optional<std::string> note;
  bool flag = false;  // defaulted
};

// This order fixes the indices visit_sample switches on (0 name, 1 note, 2 flag) and the element
// order of the array form.
constexpr std::array<FieldSpec, 3> kSampleFields = {{
    {"name"},
    {"note", FieldPresence::kOptional},
    {"flag", FieldPresence::kDefaulted},
}};
constexpr RecordShape kSampleShape{"Sample", kSampleFields};

ReadResult<Sample> visit_sample(JsonReader& reader) {
  Sample sample;
  auto status = reader.read_record(kSampleShape, [&](std::size_t field) -> ReadStatus {
    switch (field) {
      // Appends to the name, which starts empty; a second "name" key makes the driver refuse the
      // read, so no successful result holds text appended twice.
      case 0: return reader.read_string_into(sample.name);
      case 1: {
        auto note = reader.read_optional_string();
        if (!note) return std::unexpected(note.error());
        sample.note = std::move(*note);
        return {};
      }
      // Index 2 (flag): the driver calls only with indices of declared fields, so no other value
      // arrives here.
      default: {
        auto flag = reader.read_bool();
        if (!flag) return std::unexpected(flag.error());
        sample.flag = *flag;
        return {};
      }
    }
  });
  if (!status) return std::unexpected(status.error());
  return sample;
}

ReadResult<Sample> parse_sample(std::string_view bytes) {
  return parse_whole<Sample>(bytes, visit_sample);
}

// Only space, tab, line feed and carriage return may surround the record. A byte-order mark, form
// feed, vertical tab or NUL at either end fails, and so does input that holds no value at all.
TEST(JsonReader, WhiteSpaceAndTrailingContent) {
  struct Case {
    std::string input;
    bool ok;
  };
  const std::string record = R"({"name":"a","note":null})";
  const Case cases[] = {
      {record, true},
      {" \t\r\n" + record + "\r\n", true},
      {record + "    ", true},
      {record + "x", false},
      {record + record, false},
      {record + ",", false},
      {"\xEF\xBB\xBF" + record, false},  // byte-order mark
      {"\f" + record, false},            // form feed is not JSON white space
      {record + "\v", false},
      {"", false},
      {" \n\t ", false},
      {std::string(1, '\0') + record, false},
      {record + std::string(1, '\0'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_sample(c.input).has_value(), c.ok) << c.input;
  }
}

// Covers both record forms. In the array form the defaulted flag may be dropped at the end, so
// ["a",null] reads. The optional note still needs its element, so ["a"] fails, and [] fails as a
// short array.
TEST(JsonReader, RecordDriverRules) {
  struct Case {
    const char* input;
    bool ok;
  };
  const Case cases[] = {
      {R"({"note":"n","name":"a"})", true},           // any order
      {R"({"name":"a"})", true},                      // optional and defaulted absent
      {R"({"name":"a","note":null,"flag":true})", true},
      {R"({"name":"a","name":"b"})", false},          // duplicate
      {R"({"note":null,"name":"a","note":"x"})", false},  // duplicate after a null first value
      {R"({"name":"a","extra":null})", false},        // unknown key, even with null
      {R"({"note":"x"})", false},                     // missing required
      {R"({"name":"a",})", false},                    // comma before the brace
      {R"({,"name":"a"})", false},
      {R"({"name" "a"})", false},
      {R"({name:"a"})", false},
      {R"({"name":"a"}})", false},
      {R"(null)", false},
      {R"("name")", false},
      {R"(["a",null,false])", true},                  // array form
      {R"(["a",null])", true},                        // a defaulted field may be left off at the end
      {R"(["a"])", false},                            // an optional one may not
      {R"(["a",null,false,1])", false},
      {R"(["a",null,false,])", false},
      {R"([])", false},
      {R"({"name":5})", false},
      {R"({"name":null})", false},
      {R"({"name":"a","flag":1})", false},
      {R"({"name":"a","flag":"true"})", false},
      {R"({"name":"a","note":5})", false},
      {R"({"name":"a","note":nul})", false},
      {R"({"name":"a","note":nulll})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_sample(c.input).has_value(), c.ok) << c.input;
  }
}

// Absent keys keep the values Sample starts with (no note, false flag). An empty string and the
// text "null" are both present values, not none.
TEST(JsonReader, OptionalAndDefaultedValues) {
  auto absent = parse_sample(R"({"name":""})");
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->name, "");
  EXPECT_FALSE(absent->note.has_value());
  EXPECT_FALSE(absent->flag);

  auto empty = parse_sample(R"({"name":"x","note":""})");
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->note.has_value());  // an empty string is present
  EXPECT_EQ(*empty->note, "");

  auto null_text = parse_sample(R"({"name":"x","note":"null"})");
  ASSERT_TRUE(null_text);
  EXPECT_EQ(null_text->note, std::optional<std::string>("null"));
}

TEST(JsonReader, DiagnosticsNamePositionAndKindButNoStringContent) {
  auto missing = parse_sample("{\n  \"note\": \"x\"\n}");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("missing field `name`"), std::string::npos);
  EXPECT_NE(missing.error().message.find("line 3"), std::string::npos);

  auto unknown = parse_sample(R"({"name":"a","s3cr3t-key":1})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message.find("s3cr3t"), std::string::npos) << unknown.error().message;
  EXPECT_NE(unknown.error().message.find("`name`, `note`, `flag`"), std::string::npos);

  auto bad_value = parse_sample(R"({"name":"tok-EN-value","flag":"tok-EN-value"})");
  ASSERT_FALSE(bad_value);
  EXPECT_EQ(bad_value.error().message.find("tok-EN"), std::string::npos) << bad_value.error().message;

  // An empty array gives zero of the three elements. Only the defaulted flag may be left off, so
  // the length check fails and names 0 and 3.
  auto short_array = parse_sample(R"([])");
  ASSERT_FALSE(short_array);
  EXPECT_NE(short_array.error().message.find("invalid length 0, expected struct Sample with 3 elements"),
            std::string::npos)
      << short_array.error().message;
}

// Runs one integer read, chosen by member pointer, and then finish. A value followed by anything
// but white space therefore gives nullopt, just like a failed read.
template <class T>
std::optional<T> read_integer(std::string_view text, ReadResult<T> (JsonReader::*read)()) {
  JsonReader reader(text);
  auto value = (reader.*read)();
  if (!value || !reader.finish()) return std::nullopt;
  return *value;
}

// Each width is tested at its largest value and one past it. "-0" reads as 0 for the signed width
// but is refused by the unsigned ones, whose grammar has no minus sign.
TEST(JsonReader, IntegerGrammarAndRanges) {
  using R = JsonReader;
  EXPECT_EQ(read_integer<std::uint32_t>("4294967295", &R::read_u32), 4294967295u);
  EXPECT_EQ(read_integer<std::uint32_t>("4294967296", &R::read_u32), std::nullopt);
  EXPECT_EQ(read_integer<std::uint8_t>("255", &R::read_u8), 255);
  EXPECT_EQ(read_integer<std::uint8_t>("256", &R::read_u8), std::nullopt);
  EXPECT_EQ(read_integer<std::uint64_t>("18446744073709551615", &R::read_u64), UINT64_MAX);
  EXPECT_EQ(read_integer<std::uint64_t>("18446744073709551616", &R::read_u64), std::nullopt);
  EXPECT_EQ(read_integer<std::uint64_t>("0", &R::read_u64), 0u);
  EXPECT_EQ(read_integer<std::int64_t>("-1", &R::read_i64), -1);
  EXPECT_EQ(read_integer<std::int64_t>("-0", &R::read_i64), 0);
  EXPECT_EQ(read_integer<std::int64_t>("-9223372036854775808", &R::read_i64), INT64_MIN);
  EXPECT_EQ(read_integer<std::int64_t>("9223372036854775807", &R::read_i64), INT64_MAX);
  EXPECT_EQ(read_integer<std::int64_t>("9223372036854775808", &R::read_i64), std::nullopt);
  EXPECT_EQ(read_integer<std::int64_t>("-9223372036854775809", &R::read_i64), std::nullopt);

  // Some of these, such as "0x5" or "5.", could fail either in the read or only at finish. The
  // helper treats both as failure, so the test does not depend on which.
  for (const char* bad : {"05", "5.0", "5e0", "5E0", "\"5\"", "-0", "-5", "+5", "", "-", "true", "null",
                          "0x5", ".5", "5."}) {
    EXPECT_EQ(read_integer<std::uint32_t>(bad, &R::read_u32), std::nullopt) << bad;
    EXPECT_EQ(read_integer<std::uint64_t>(bad, &R::read_u64), std::nullopt) << bad;
  }
  for (const char* bad : {"05", "-05", "5.0", "-1e3", "\"-1\"", "--1", "- 1"}) {
    EXPECT_EQ(read_integer<std::int64_t>(bad, &R::read_i64), std::nullopt) << bad;
  }
}

TEST(JsonReader, BooleansAreExactLiterals) {
  for (const char* bad : {"0", "1", "null", "\"true\"", "True", "tru", "fals"}) {
    JsonReader reader(bad);
    EXPECT_FALSE(reader.read_bool()) << bad;
  }
  JsonReader reader(" false");
  auto value = reader.read_bool();
  ASSERT_TRUE(value);
  EXPECT_FALSE(*value);
}

std::optional<std::string> read_text(std::string_view json) {
  JsonReader reader(json);
  auto text = reader.read_string();
  if (!text || !reader.finish()) return std::nullopt;
  return *text;
}

TEST(JsonReader, StringEscapesAndUtf8) {
  struct Case {
    std::string json;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {R"("a\"b\\c\/d\b\f\n\r\t")", std::string("a\"b\\c/d\b\f\n\r\t")},
      {R"("\u0041\u00e9\u20AC")", std::string("A\xC3\xA9\xE2\x82\xAC")},
      {R"("\ud83d\ude00")", std::string("\xF0\x9F\x98\x80")},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", std::string("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")},
      {"\"\x7F\"", std::string("\x7F")},
      {R"("\ud800")", std::nullopt},          // lone leading surrogate
      {R"("\udc00")", std::nullopt},          // lone trailing surrogate
      {R"("\ud800\u0041")", std::nullopt},    // leading surrogate without its pair
      {R"("\ud800\ud800")", std::nullopt},
      {R"("\x41")", std::nullopt},            // escape JSON does not define
      {R"("\u12")", std::nullopt},
      {R"("\u12G4")", std::nullopt},
      {"\"a\x01\"", std::nullopt},            // raw control byte
      {std::string("\"a\0b\"", 5), std::nullopt},  // raw NUL
      {"\"\xC0\x80\"", std::nullopt},         // overlong encoding
      {"\"\xE0\x80\x80\"", std::nullopt},     // overlong three-byte form
      {"\"\xED\xA0\x80\"", std::nullopt},     // an encoded surrogate
      {"\"\xF4\x90\x80\x80\"", std::nullopt}, // above U+10FFFF
      {"\"\xF5\x80\x80\x80\"", std::nullopt},
      {"\"\xC3\"", std::nullopt},             // truncated sequence
      {"\"\x80\"", std::nullopt},             // lone continuation byte
      {"\"abc", std::nullopt},                // unterminated
      {"abc", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_text(c.json), c.text) << c.json;
  }
}

// Gives depth opening brackets and then depth closing ones; depth 3 yields [[[]]].
std::string nested(char open, char close, std::size_t depth) {
  return std::string(depth, open) + std::string(depth, close);
}

// Depth counts every container: 127 levels read and 128 fail, for arrays and objects alike.
TEST(JsonReader, NestingLimitWithoutRecursion) {
  for (auto [open, close] : {std::pair{'[', ']'}, std::pair{'{', '}'}}) {
    // Only arrays can nest bare; objects need keys, so build {"a":{"a":...}} for those.
    auto build = [&](std::size_t depth) {
      if (open == '[') return nested('[', ']', depth);
      std::string text;
      // Writes depth - 1 wrappers of {"a": around an innermost {} and then the matching closers,
      // so depth 3 gives {"a":{"a":{}}}.
      for (std::size_t i = 1; i < depth; ++i) text += "{\"a\":";
      text += "{}";
      text += std::string(depth - 1, '}');
      return text;
    };
    const std::string at_limit = build(127);
    const std::string over_limit = build(128);
    JsonReader fits(at_limit);
    EXPECT_TRUE(fits.skip_value()) << open;
    JsonReader too_deep(over_limit);
    EXPECT_FALSE(too_deep.skip_value()) << open;
  }
  // Far beyond any stack: the reader stops at the limit.
  const std::string deep = nested('[', ']', 1'000'000);
  JsonReader reader(deep);
  auto result = reader.skip_value();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("recursion limit"), std::string::npos);

  // The limit counts the record's own container: a value skipped inside a record at level 1 may
  // nest 126 deeper.
  const std::array<FieldSpec, 1> fields = {{{"v"}}};
  const RecordShape shape{"Holder", fields};
  // The record's braces take one level. 126 nested arrays make 127 levels in all and read, while
  // 127 make 128 and fail.
  for (auto [depth, ok] : {std::pair{126, true}, std::pair{127, false}}) {
    std::string text = "{\"v\":" + nested('[', ']', static_cast<std::size_t>(depth)) + "}";
    JsonReader holder(text);
    auto status = holder.read_record(shape, [&](std::size_t) -> ReadStatus {
      auto raw = holder.skip_value();
      if (!raw) return std::unexpected(raw.error());
      return {};
    });
    EXPECT_EQ(status.has_value(), ok) << depth;
  }
}

// skip_value returns the value's own bytes, keeping inner white space and dropping surrounding
// white space, and stops after one value. The trailing comma in the first case is left unread,
// since no finish follows.
TEST(JsonReader, SkipValueGivesRawBytesOfAnyValidValue) {
  struct Case {
    std::string json;
    std::optional<std::string> raw;
  };
  const Case cases[] = {
      {R"(  {"a" : [1, -2.5e+3, true, false, null, "x\"y"], "b": {}} ,)",
       std::string(R"({"a" : [1, -2.5e+3, true, false, null, "x\"y"], "b": {}})")},
      {"0", std::string("0")},
      {"-0.0E-0", std::string("-0.0E-0")},
      {"[]", std::string("[]")},
      {"[1,]", std::nullopt},
      {"{\"a\":1,}", std::nullopt},
      {"{\"a\" 1}", std::nullopt},
      {"{1:1}", std::nullopt},
      {"[1 2]", std::nullopt},
      {"01", std::nullopt},  // a leading zero is refused where it stands
      {"1.", std::nullopt},
      {"1e", std::nullopt},
      {"nul", std::nullopt},
      {"[\"\\ud800\"]", std::nullopt},
      {"", std::nullopt},
      {"]", std::nullopt},
  };
  for (const auto& c : cases) {
    JsonReader reader(c.json);
    auto raw = reader.skip_value();
    if (!c.raw) {
      EXPECT_FALSE(raw) << c.json;
      continue;
    }
    // The message is streamed only when the assertion fails, which is when raw holds an error, so
    // error() is never called on a value.
    ASSERT_TRUE(raw) << c.json << ": " << raw.error().message;
    EXPECT_EQ(std::string(*raw), *c.raw);
  }
}

// An enum reads from an exact name string or from an object with one name key whose value is null.
// A change of case, a shorter name, a trailing space, a second key, a non-null value, a number,
// null and an array all fail.
TEST(JsonReader, ListsAndEnums) {
  const std::array<std::string_view, 2> names = {"native", "private"};
  struct Case {
    const char* json;
    std::optional<std::size_t> index;
  };
  const Case cases[] = {
      {R"("native")", 0},
      {R"("private")", 1},
      {R"({"native":null})", 0},
      {R"( { "private" : null } )", 1},
      {R"("Native")", std::nullopt},
      {R"("nativ")", std::nullopt},
      {R"("native ")", std::nullopt},
      {R"({"native":1})", std::nullopt},
      {R"({"native":null,"private":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"other":null})", std::nullopt},
      {R"(0)", std::nullopt},
      {R"(null)", std::nullopt},
      {R"(["native"])", std::nullopt},
  };
  for (const auto& c : cases) {
    JsonReader reader(c.json);
    auto index = reader.read_enum("TransferKind", names);
    std::optional<std::size_t> got;
    // got stays empty unless the read succeeds and nothing but white space follows.
    if (index && reader.finish()) got = *index;
    EXPECT_EQ(got, c.index) << c.json;
  }

  std::vector<std::uint64_t> values;
  // White space around the brackets and commas is allowed, and the elements arrive in order.
  JsonReader list(" [ 1 , 2,3 ] ");
  ASSERT_TRUE(list.read_list([&]() -> ReadStatus {
    auto v = list.read_u64();
    if (!v) return std::unexpected(v.error());
    values.push_back(*v);
    return {};
  }));
  EXPECT_EQ(values, (std::vector<std::uint64_t>{1, 2, 3}));
  // A trailing or leading comma, a missing comma or bracket, null and an object all fail the list.
  for (const char* bad : {"[1,]", "[,1]", "null", "{}", "[1 2]", "[1"}) {
    JsonReader reader(bad);
    EXPECT_FALSE(reader.read_list([&]() -> ReadStatus {
      auto v = reader.read_u64();
      if (!v) return std::unexpected(v.error());
      return {};
    })) << bad;
  }
  JsonReader empty("[]");
  int calls = 0;
  ASSERT_TRUE(empty.read_list([&]() -> ReadStatus {
    ++calls;
    return {};
  }));
  EXPECT_EQ(calls, 0);
}

// A table keyed by name: keys in input order (escaped keys decoded), a repeated key refused even
// when only its escape differs, and only an object accepted.
TEST(JsonReader, MapsKeyedByName) {
  // Reads a map of u64 values and then requires the input to end, collecting each decoded key with
  // its value in input order.
  const auto read_pairs = [](std::string_view text)
      -> ReadResult<std::vector<std::pair<std::string, std::uint64_t>>> {
    std::vector<std::pair<std::string, std::uint64_t>> pairs;
    JsonReader reader(text);
    auto status = reader.read_map([&](std::string_view key) -> ReadStatus {
      auto value = reader.read_u64();
      if (!value) return std::unexpected(std::move(value.error()));
      pairs.emplace_back(std::string(key), *value);
      return {};
    });
    if (!status) return std::unexpected(std::move(status.error()));
    if (auto done = reader.finish(); !done) return std::unexpected(std::move(done.error()));
    return pairs;
  };
  const auto pairs = read_pairs(R"( {"b": 2, "a\u0062": 1, "" : 3} )");
  ASSERT_TRUE(pairs.has_value()) << pairs.error().message;
  const std::vector<std::pair<std::string, std::uint64_t>> expected{{"b", 2}, {"ab", 1}, {"", 3}};
  EXPECT_EQ(*pairs, expected);

  const auto empty = read_pairs("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  for (const std::string_view bad : {R"({"a":1,"a":2})", R"({"a":1,"\u0061":2})", "null", "[]",
                                     R"({"a":1,})", R"({"a" 1})", R"({"a":1)", R"({a:1})",
                                     R"({"a":"1"})"}) {
    EXPECT_FALSE(read_pairs(bad).has_value()) << bad;
  }
}

// Each output must match exactly and also read back to the original text, so the writer's escapes
// stay within what the reader decodes.
TEST(JsonWriter, EscapesExactlyTheTable) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x01\x1f\x00\x0b", 4), R"("\u0001\u001f\u0000\u000b")"},
      {"/", R"("/")"},
      {"\x7F", "\"\x7F\""},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    std::string out;
    write_string(out, c.text);
    EXPECT_EQ(out, c.json);
    EXPECT_EQ(read_text(out), c.text) << "round trip of " << c.json;
  }
}

// The buffer starts with "{", so the first member gets no comma and each later one does. The
// caller closes the object, and an absent optional string is written as null.
TEST(JsonWriter, NumbersAndMembers) {
  std::string out = "{";
  write_u64_field(out, "max", UINT64_MAX);
  write_i64_field(out, "min", INT64_MIN);
  write_u64_field(out, "zero", 0);
  write_bool_field(out, "yes", true);
  write_optional_string_field(out, "none", std::nullopt);
  write_string_field(out, "text", "v");
  out += "}";
  EXPECT_EQ(out,
            R"({"max":18446744073709551615,"min":-9223372036854775808,"zero":0,"yes":true,)"
            R"("none":null,"text":"v"})");
}

}  // namespace
}  // namespace orvex::records
