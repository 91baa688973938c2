/*
 * Table tests for the core validators: Unicode white-space trimming, labels, recipient lists,
 * group records, the allow-list check and decimal amounts. Each case runs one validator and
 * compares either the accepted value or the exact CoreError. Comparing exact errors also pins
 * which rule answers first when an input breaks several.
 */
#include "core/validation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex::core {
namespace {

// Builds "0x" plus 40 copies of one digit, which is a well-formed lowercase address; address('0')
// gives the zero address that the list and group rules forbid.
std::string address(char digit) { return "0x" + std::string(40, digit); }

TEST(TrimUnicodeWhiteSpace, EveryWhiteSpaceCharacterAtEitherEndAndNothingElse) {
  // Every code point of the White_Space property, as UTF-8.
  const std::vector<std::string> white = {
      "\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001",
      "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009",
      "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
  // Each white-space character goes once before the text and twice after it. Trimming must
  // therefore repeat at the end and must leave the inner ASCII space of "a b" alone.
  for (const std::string& w : white) {
    EXPECT_EQ(trim_unicode_white_space(w + "a b" + w + w), "a b") << "code point " << w;
  }
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // Trimming stops at the first byte that does not begin a complete, well-formed white-space
  // sequence. Zero-width and malformed bytes at either end therefore survive, while a leading
  // space before them is still removed.
  const Case cases[] = {
      {"", ""},
      {" \u3000 ", ""},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not white space
      {"\u180ex", "\u180ex"},                 // nor is the Mongolian vowel separator
      {" x\xc2", "x\xc2"},                     // a truncated sequence at the end stops trimming
      {"\xc2\xa0", ""},                       // U+00A0 alone
      {"\xa0 x", "\xa0 x"},                     // a lone continuation byte is not white space
      {"\xc0\xa0x", "\xc0\xa0x"},               // an overlong space is not white space
  };
  for (const Case& c : cases) EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed);
}

TEST(IsValidLabel, LengthInCharactersAndControlCharacters) {
  // Each copy is two bytes, so these strings separate a character count from a byte count: 100
  // copies are 200 bytes and still pass.
  const std::string cyrillic_a = "\xD0\xB0";  // U+0430, two bytes
  struct Case {
    std::string text;
    bool valid;
  };
  // The cases pin every boundary: 100 characters pass and 101 fail, C0 controls, DEL and C1
  // controls fail, U+00A0 passes, and a cut sequence fails instead of counting as one character.
  const Case cases[] = {
      {"", true},
      {"Склад №1", true},
      {std::string(100, 'x'), true},
      {std::string(101, 'x'), false},
      // 100 characters of 200 bytes: the limit counts characters, not bytes.
      {[&] { std::string s; for (int i = 0; i < 100; ++i) s += cyrillic_a; return s; }(), true},
      {[&] { std::string s; for (int i = 0; i < 101; ++i) s += cyrillic_a; return s; }(), false},
      {"tab\there", false},
      {std::string("nul\0", 4), false},
      {"del\x7F", false},
      {"next line \xC2\x85", false},   // U+0085
      {"last C1 \xC2\x9F", false},     // U+009F
      {"no-break \xC2\xA0", true},     // U+00A0, the first character after the C1 controls
      {"cut \xD0", false},             // malformed UTF-8
  };
  for (const Case& c : cases) {
    // Streaming c.text names the failing case in the message.
    EXPECT_EQ(is_valid_label(c.text), c.valid) << c.text;
  }
}

TEST(ValidateRecipientList, Rules) {
  using List = std::vector<records::Recipient>;
  struct Case {
    const char* name;
    List list;
    std::optional<CoreError> expected;  // none: the list passes
  };
  const std::optional<CoreError> ok;
  // List-level rules answer with WalletErrorCode values, while address-format failures keep the
  // signer's own codes. "TooMany" entries fail on both address and label, so seeing kProfileLimit
  // shows which rule answers first.
  std::vector<Case> cases = {
      {"Empty", {}, ok},
      {"Two", {{address('1'), "a"}, {address('2'), ""}}, ok},
      {"RepeatedAddress", {{address('1'), "a"}, {address('1'), "b"}}, WalletErrorCode::kInvalidRecipients},
      {"BadLabel", {{address('1'), "a\nb"}}, WalletErrorCode::kInvalidRecipients},
      {"MixedCase", {{"0x" + std::string(39, 'a') + "A", "a"}}, signer::SignerError::kNoncanonicalAddress},
      {"Zero", {{address('0'), "a"}}, signer::SignerError::kZeroAddressForbidden},
      {"Short", {{"0x1234", "a"}}, signer::SignerError::kInvalidAddress},
      // 1001 entries, all bad: the count is refused before any entry is read.
      {"TooMany", List(1001, records::Recipient{"bad", "\n"}), WalletErrorCode::kProfileLimit},
  };
  // ASSERT_FALSE returns from the whole test, so one failing case skips the cases after it. The
  // streamed result.error() is evaluated only when the assertion fails, so it is never read from a
  // success.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = validate_recipient_list(c.list);
    if (!c.expected) {
      EXPECT_TRUE(result) << result.error();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *c.expected);
    }
  }
}

TEST(ValidateRecipientList, ThousandDistinctEntriesPass) {
  std::vector<records::Recipient> list;
  // Zero-pads the decimal index to 40 digits: i = 7 gives "0x", 39 zeros and "7". Starting at 1
  // keeps the zero address out, so exactly the limit of 1000 distinct entries must pass.
  for (int i = 1; i <= 1000; ++i) {
    std::string text = std::to_string(i);
    list.push_back({"0x" + std::string(40 - text.size(), '0') + text, ""});
  }
  EXPECT_TRUE(validate_recipient_list(list));
}

// Forwarder, token and store use different nonzero digits, so the group passes validate_group.
// Each case below changes one field, which ties its error to that field alone.
records::Group valid_group() {
  records::Group group;
  group.id = "0x" + std::string(64, 'a');
  group.name = "Группа";
  group.forwarder = address('f');
  group.token = address('e');
  group.store = address('d');
  group.symbol = "ZRP";
  group.decimals = 18;
  return group;
}

TEST(ValidateGroup, Rules) {
  struct Case {
    const char* name;
    void (*change)(records::Group&);
    std::optional<CoreError> expected;
  };
  // Format failures of the id and the addresses keep signer codes. Relations between fields and a
  // symbol, decimals or name that breaks the rules answer kInvalidGroup. Recipient problems answer
  // kInvalidRecipients. An empty but present recipient list and an empty name both pass.
  const Case cases[] = {
      {"Valid", [](records::Group&) {}, std::nullopt},
      {"EmptyName", [](records::Group& g) { g.name = ""; }, std::nullopt},
      {"EmptyRecipients", [](records::Group& g) { g.recipients.emplace(); }, std::nullopt},
      {"IdUpperCase", [](records::Group& g) { g.id = "0x" + std::string(64, 'A'); },
       signer::SignerError::kNoncanonicalGroup},
      {"IdShort", [](records::Group& g) { g.id = "0xab"; }, signer::SignerError::kInvalidGroup},
      {"ForwarderZero", [](records::Group& g) { g.forwarder = address('0'); },
       signer::SignerError::kZeroAddressForbidden},
      {"StoreShort", [](records::Group& g) { g.store = "0x12"; }, signer::SignerError::kInvalidAddress},
      {"ForwarderIsToken", [](records::Group& g) { g.forwarder = g.token; }, WalletErrorCode::kInvalidGroup},
      {"Decimals6", [](records::Group& g) { g.decimals = 6; }, WalletErrorCode::kInvalidGroup},
      {"SymbolLowerCase", [](records::Group& g) { g.symbol = "zrp"; }, WalletErrorCode::kInvalidGroup},
      {"NameWithTab", [](records::Group& g) { g.name = "a\tb"; }, WalletErrorCode::kInvalidGroup},
      {"ForwarderAmongRecipients",
       [](records::Group& g) { g.recipients = {{address('1'), ""}, {g.forwarder, "f"}}; },
       WalletErrorCode::kInvalidRecipients},
      {"RecipientsRepeated",
       [](records::Group& g) { g.recipients = {{address('1'), ""}, {address('1'), ""}}; },
       WalletErrorCode::kInvalidRecipients},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh valid group, so one case's change cannot leak into the next.
    records::Group group = valid_group();
    c.change(group);
    auto result = validate_group(group);
    if (!c.expected) {
      EXPECT_TRUE(result) << result.error();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *c.expected);
    }
  }
}

TEST(IsRecipientAllowed, NoListAllowsAllEmptyListAllowsNone) {
  const std::string a = address('a');
  // No list allows every address, and an empty list allows none. Matching is exact text, so the
  // uppercase form of a listed address is refused.
  EXPECT_TRUE(is_recipient_allowed(std::nullopt, a));
  EXPECT_FALSE(is_recipient_allowed(std::vector<records::Recipient>{}, a));
  const std::vector<records::Recipient> list = {{address('b'), ""}, {a, "x"}};
  EXPECT_TRUE(is_recipient_allowed(list, a));
  EXPECT_FALSE(is_recipient_allowed(list, "0x" + std::string(40, 'A')));
}

TEST(ParseDecimalAmount, Table) {
  // The expected amount pairs the base-unit integer text with a normalised display text. The error
  // defaults to kInvalidAmount, so only the range failures name a code.
  struct Case {
    std::string text;
    std::uint8_t decimals;
    std::optional<DecimalAmount> amount;
    CoreError error = WalletErrorCode::kInvalidAmount;
  };
  const std::string max_256 =
      "115792089237316195423570985008687907853269984665640564039457584007913129639935";
  // "001.500" at 4 decimals displays as "1.5" and scales to 1.5 × 10^4 = 15000 base units. More
  // fraction digits than decimals, zero, empty, signs, spaces, exponents, commas and a bare point
  // are invalid, as is any fraction at 0 decimals. 101 digits is invalid, but 79 nines and the
  // value one above max_256 are out of range.
  const Case cases[] = {
      {"001.500", 4, DecimalAmount{"15000", "1.5"}},
      {"2", 4, DecimalAmount{"20000", "2"}},
      {"1.2345", 4, DecimalAmount{"12345", "1.2345"}},
      {"0.0001", 4, DecimalAmount{"1", "0.0001"}},
      {"1.50", 18, DecimalAmount{"1500000000000000000", "1.5"}},
      {"0.000000000000000001", 18, DecimalAmount{"1", "0.000000000000000001"}},
      {max_256, 0, DecimalAmount{max_256, max_256}},
      {"0.00005", 4, std::nullopt},
      {"0.0000", 4, std::nullopt},
      {"0", 4, std::nullopt},
      {"", 4, std::nullopt},
      {std::string(101, '1'), 0, std::nullopt},
      {"1.", 4, std::nullopt},
      {".5", 4, std::nullopt},
      {"1.2.3", 4, std::nullopt},
      {"1,5", 4, std::nullopt},
      {"-1", 4, std::nullopt},
      {"+1", 4, std::nullopt},
      {" 1", 4, std::nullopt},
      {"1e3", 4, std::nullopt},
      {"1", 0, DecimalAmount{"1", "1"}},
      {"1.0", 0, std::nullopt},
      {std::string(79, '9'), 0, std::nullopt, signer::SignerError::kIntegerOutOfRange},
      {"115792089237316195423570985008687907853269984665640564039457584007913129639936", 0,
       std::nullopt, signer::SignerError::kIntegerOutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = parse_decimal_amount(c.text, c.decimals);
    if (c.amount) {
      // ASSERT_TRUE stops the test at the first failing case, so *result is only read from a
      // success.
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, *c.amount);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace orvex::core
