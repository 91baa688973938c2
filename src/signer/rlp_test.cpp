/*
 * Tests the encoder against fixed hex, checks that each encoding decodes back to the same bytes,
 * and checks that the decoder refuses non-canonical and truncated forms. The helpers build
 * encodings only through the public functions, so the tests notice if either direction drifts from
 * the other.
 */
#include "signer/rlp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "signer/bytes.h"

namespace orvex::signer {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A malformed hex literal in a case throws from value(), so it cannot pass silently as some other
// byte string.
Bytes unhex(std::string_view text) { return hex_decode(text).value(); }

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes string_item(const Bytes& bytes) {
  Bytes out;
  rlp_append_bytes(out, bytes);
  return out;
}

// Concatenates already-encoded elements and wraps them, the same way a caller builds a list.
Bytes list_of(std::initializer_list<Bytes> encoded) {
  Bytes payload;
  for (const auto& item : encoded) payload.insert(payload.end(), item.begin(), item.end());
  return rlp_list(payload);
}

// The published examples of the encoding, plus the boundaries between the short and long forms.
TEST(Rlp, EncodesThePublishedExamplesAndDecodesThemBack) {
  const Bytes lorem = text_bytes("Lorem ipsum dolor sit amet, consectetur adipisicing elit");
  const Bytes empty_list = rlp_list({});
  struct Case {
    std::string name;
    Bytes encoded;
    std::string expected_hex;
  };
  // The 55- and 56-byte cases straddle the short/long boundary: 55 bytes get the header b7, while
  // 56 bytes get b8 38. The 1024-byte case needs two length bytes, 04 00.
  const Case cases[] = {
      {"dog", string_item(text_bytes("dog")), "83646f67"},
      {"cat dog", list_of({string_item(text_bytes("cat")), string_item(text_bytes("dog"))}),
       "c88363617483646f67"},
      {"empty string", string_item({}), "80"},
      {"empty list", empty_list, "c0"},
      {"byte 00", string_item({0x00}), "00"},
      {"byte 7f", string_item({0x7f}), "7f"},
      {"byte 80", string_item({0x80}), "8180"},
      {"set of three", list_of({empty_list, list_of({empty_list}), list_of({empty_list, list_of({empty_list})})}),
       "c7c0c1c0c3c0c1c0"},
      {"56-byte string", string_item(lorem),
       "b838" + std::string("4c6f72656d20697073756d20646f6c6f722073697420616d65742c20636f6e73656374657475722061646970697369636"
                            "96e6720656c6974")},
      {"55-byte string", string_item(Bytes(55, 0xaa)), "b7" + std::string(110, 'a')},
      {"1024-byte string", string_item(Bytes(1024, 0xbb)), "b90400" + std::string(2048, 'b')},
      {"56-byte list", rlp_list(Bytes(56, 0x01)), "f838" + [] { std::string s; for (int i = 0; i < 56; ++i) s += "01"; return s; }()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.encoded, unhex(c.expected_hex)) << c.name;
    auto item = rlp_decode(c.encoded);
    ASSERT_TRUE(item) << c.name;
    // Encoding the decoded item again gives the same bytes.
    Bytes again = item->is_list ? rlp_list(item->payload) : string_item(Bytes(item->payload.begin(), item->payload.end()));
    EXPECT_EQ(again, c.encoded) << c.name;
  }
}

TEST(Rlp, IntegersUseTheirMinimalBigEndianBytes) {
  struct Case {
    std::uint64_t value;
    std::string expected_hex;
  };
  // 0x7f is the largest value written bare and 0x80 the smallest that needs a header. Zero becomes
  // the empty string 80, and the maximum uses all eight bytes with header 0x80+8=0x88.
  const Case cases[] = {
      {0, "80"}, {1, "01"}, {0x7f, "7f"}, {0x80, "8180"}, {1024, "820400"},
      {std::numeric_limits<std::uint64_t>::max(), "88ffffffffffffffff"},
  };
  for (const auto& c : cases) {
    Bytes out;
    rlp_append_uint(out, c.value);
    EXPECT_EQ(out, unhex(c.expected_hex)) << c.value;
    auto item = rlp_decode(out);
    ASSERT_TRUE(item) << c.value;
    EXPECT_EQ(rlp_uint64(*item), c.value);
  }
  // Leading zero bytes of a wider integer are dropped before encoding.
  Bytes out;
  // A 32-byte input shows that the span overload accepts integers wider than eight bytes.
  rlp_append_uint(out, unhex("0000000000000000000000000000000000000000000000000000000000000400"));
  EXPECT_EQ(out, unhex("820400"));
}

// Every second spelling of a value is refused, as is anything truncated or followed by more.
TEST(Rlp, RefusesNonCanonicalAndTruncatedEncodings) {
  struct Case {
    std::string name;
    std::string hex;
  };
  // Each case breaks one rule. b837 uses the long form for 55 bytes, which the short form can
  // still say. bf claims eight length bytes whose value exceeds any input, so it tests that the
  // length check cannot overflow. c3c0c0 declares three payload bytes but holds two.
  const Case cases[] = {
      {"empty input", ""},
      {"single byte wrapped as a string", "8100"},
      {"single byte 7f wrapped as a string", "817f"},
      {"long form for a short string", "b80161"},
      {"long form for a 55-byte string", "b837" + std::string(110, 'a')},
      {"long form length with a leading zero", "b90038" + std::string(112, 'a')},
      {"long form for a short list", "f800"},
      {"list long form length with a leading zero", "f90038" + std::string(112, '0') },
      {"string shorter than its header says", "83646f"},
      {"list shorter than its header says", "c3c0c0"},
      {"length bytes missing", "b9"},
      {"long length far past the input", "bf7fffffffffffffff00"},
      {"trailing byte after a string", "83646f6700"},
      {"trailing byte after a list", "c0c0"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(rlp_decode(unhex(c.hex))) << c.name;
  }
}

TEST(Rlp, PrefixDecodingHandsBackWhatFollows) {
  // c4 wraps 83 64 6f 67, a four-byte list holding one three-byte string; c0 ff follow it and must
  // come back unchanged in rest.
  const Bytes input = unhex("c483646f67c0ff");
  std::span<const std::uint8_t> rest;
  auto item = rlp_decode_prefix(input, rest);
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->is_list);
  EXPECT_EQ(Bytes(rest.begin(), rest.end()), unhex("c0ff"));

  auto items = rlp_list_items(item->payload);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(Bytes((*items)[0].payload.begin(), (*items)[0].payload.end()), text_bytes("dog"));

  // A non-canonical element inside a list fails the list.
  EXPECT_FALSE(rlp_list_items(unhex("8100")));
  // A truncated element fails the whole list as well, so list decoding never returns partial
  // results.
  EXPECT_FALSE(rlp_list_items(unhex("83646f")));
}

TEST(Rlp, IntegerReadingRefusesLeadingZerosListsAndExcessWidth) {
  struct Case {
    std::string name;
    std::string hex;
    std::size_t max_bytes;
    bool accepted;
  };
  // Zero must be the empty string 80; the bare byte 00 is a valid item but counts as a leading
  // zero for an integer. The nine-byte case passes only when the width allows it, so max_bytes is
  // the only width limit.
  const Case cases[] = {
      {"zero as the empty string", "80", 8, true},
      {"zero as byte 00", "00", 8, false},
      {"leading zero byte", "820001", 8, false},
      {"eight bytes", "88ffffffffffffffff", 8, true},
      {"nine bytes", "89010000000000000000", 8, false},
      {"nine bytes allowed by a wider width", "89010000000000000000", 16, true},
      {"a list", "c0", 8, false},
  };
  for (const auto& c : cases) {
    const Bytes encoded = unhex(c.hex);
    auto item = rlp_decode(encoded);
    ASSERT_TRUE(item) << c.name;
    // Only acceptance is compared here, not the bytes returned.
    EXPECT_EQ(rlp_uint_bytes(*item, c.max_bytes).has_value(), c.accepted) << c.name;
  }
}

}  // namespace
}  // namespace orvex::signer
