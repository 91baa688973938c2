/*
 * Tests the native transfer path against outside vectors and a published replay-protection
 * example. It then checks the field values and error order of build_native_transaction and drives
 * verify_native_payload through many altered payloads. NativeFixture holds one genuine stored
 * transfer, and forged, with_signature_items and the local lambdas make variants of it: re-signed
 * changed transactions, hand-built v, r and s items, and edited texts. stored_form gives every
 * byte variant a hash of its own bytes, so a case fails on what it changed rather than on a stale
 * hash. Outcomes are compared as the text that outcome produces for a result.
 */
#include "signer/native.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "signer/canonical.h"
#include "signer/hash.h"
#include "signer/rlp.h"
#include "signer/transfer_test_support.h"

namespace orvex::signer {
namespace {

using testing::key_from_hex;
using testing::kGroupOrder;
using testing::outcome;
using testing::transfer_vectors;
using testing::upper_first_letter;

// Pairs the bytes with the hash of those same bytes, as sign_native_transfer does, so the hash
// comparison never masks the field a case changes.
SignedNativeTransfer stored_form(const std::vector<std::uint8_t>& raw) {
  return {hex_prefixed(raw), hex_prefixed(keccak256(raw).bytes)};
}

// value() throws when the text is not hexadecimal. It is used only on texts this file produced.
std::vector<std::uint8_t> raw_bytes(const SignedNativeTransfer& stored) {
  return hex_decode(stored.raw_transaction).value();
}

// The v field of a signed transaction.
std::uint64_t v_of(const SignedNativeTransfer& stored) {
  // Any malformed step throws through value() or at(), which fails the calling test rather than
  // returning a wrong v.
  const std::vector<std::uint8_t> raw = raw_bytes(stored);
  const auto list = rlp_decode(raw).value();
  return rlp_uint64(rlp_list_items(list.payload).value().at(6)).value();
}

TEST(NativeTransfer, MatchesAnIndependentImplementation) {
  // Each vector gives a key and three texts, and the raw transaction and hash an independent
  // implementation produced for them.
  for (const auto& c : transfer_vectors().at("native")) {
    SCOPED_TRACE(c.dump());
    const WalletSigner key = key_from_hex(c.at("key"));
    const auto signed_transfer = sign_native_transfer(key, c.at("recipient").get<std::string>(),
                                                      c.at("amount").get<std::string>(),
                                                      c.at("nonce").get<std::string>());
    ASSERT_TRUE(signed_transfer) << signed_transfer.error();
    EXPECT_EQ(signed_transfer->raw_transaction, c.at("raw_transaction"));
    EXPECT_EQ(signed_transfer->transaction_hash, c.at("transaction_hash"));
    const std::uint64_t v = v_of(*signed_transfer);
    // 263031 × 2 + 35 = 526097 for parity 0 and 526098 for parity 1, so v shows the transaction is
    // bound to the network's chain.
    EXPECT_TRUE(v == 526097 || v == 526098) << v;

    // Each vector must also pass the payload check against its own from address, so signing and
    // verifying agree.
    EXPECT_EQ(outcome(verify_native_payload(*signed_transfer, c.at("from").get<std::string>(),
                                            c.at("recipient").get<std::string>(),
                                            c.at("amount").get<std::string>(),
                                            c.at("nonce").get<std::string>())),
              "ok");
  }
}

TEST(NativeTransfer, ReproducesThePublishedReplayProtectionExample) {
  // The well-known example on chain 1 with key bytes all 0x46. Any change to field order, to v, or
  // to the minimal integer encoding would alter the expected hex.
  LegacyTransaction transaction;
  transaction.chain_id = 1;
  transaction.nonce = 9;
  transaction.gas_price = U256::from_u64(20'000'000'000);
  transaction.gas_limit = 21000;
  Address to;
  to.bytes.fill(0x35);
  transaction.to = to;
  transaction.value = U256::from_u64(1'000'000'000'000'000'000);

  std::array<std::uint8_t, 32> key_bytes;
  key_bytes.fill(0x46);
  const SecretKey key(key_bytes);
  const auto signature = sign_recoverable(key, native_signing_hash(transaction));
  ASSERT_TRUE(signature);
  // r and s are part of the expected text, so the match also depends on sign_recoverable giving
  // this exact signature for this key and hash.
  EXPECT_EQ(hex_encode(encode_signed_native_transaction(transaction, *signature)),
            "f86c098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a764000080"
            "25a028ef61340bd939bc2195fe537567866003e1a15d3c71ff63e1590620aa636276a067cbe9d8997f761a"
            "ecb703304b3800ccf555c9f3dc64214b297fb1966a3b6d83");
}

TEST(NativeTransfer, BuildsOnlyTheNetworksTransferAndChecksInOrder) {
  const std::string to = "0x" + std::string(40, 'a');
  const auto built = build_native_transaction(to, "5", "7");
  ASSERT_TRUE(built);
  // The chain comes from kOrvexChainId, not from any text, and gas price, gas limit and data are
  // fixed whatever the caller passes.
  EXPECT_EQ(built->chain_id, 263031u);
  EXPECT_EQ(built->nonce, 7u);
  EXPECT_TRUE(built->gas_price.is_zero());
  EXPECT_EQ(built->gas_limit, 21000u);
  EXPECT_EQ(built->to, parse_lowercase_address(to).value());
  EXPECT_EQ(built->value, U256::from_u64(5));
  EXPECT_TRUE(built->data.empty());

  struct Case {
    std::string recipient;
    std::string amount;
    std::string nonce;
    std::string expected;
  };
  const std::string upper = "0x" + std::string(39, 'a') + "A";
  // 2^64 − 1 is the largest nonce accepted, and 2^64 parses but overflows. 79 digits exceed any
  // 256-bit value, whose maximum has 78 digits. Leading zeros and signs are refused as text.
  const Case cases[] = {
      {to, "1", "18446744073709551615", "ok"},
      {to, "1", "0", "ok"},
      {to, "1", "18446744073709551616", "native nonce overflow"},
      {to, "1", std::string(79, '1'), "integer out of range"},
      {to, "0", "1", "zero amount"},
      {to, "00", "1", "invalid decimal integer"},
      {to, "01", "1", "invalid decimal integer"},
      {to, std::string(79, '9'), "1", "integer out of range"},
      {to, "1", "-1", "invalid decimal integer"},
      {upper, "1", "1", "noncanonical address"},
      {"0x" + std::string(40, '0'), "1", "1", "zero address forbidden"},
      // The first failing check decides.
      {"0x1234", "0", "1", "invalid address"},
      {to, "0", "18446744073709551616", "native nonce overflow"},
      {to, "x", "y", "invalid decimal integer"},
  };
  // The last three rows each break two checks at once. The reported error must be the earlier one:
  // recipient before amount, nonce before zero amount, and amount before nonce.
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(build_native_transaction(c.recipient, c.amount, c.nonce)), c.expected)
        << c.recipient << " " << c.amount << " " << c.nonce;
  }
}

TEST(NativeTransfer, AWipedKeySignsNothing) {
  WalletSigner key = key_from_hex(transfer_vectors().at("native").at(0).at("key"));
  // After wipe the key refuses to sign, but texts are still checked first, as the second
  // expectation shows.
  key.wipe();
  EXPECT_EQ(outcome(sign_native_transfer(key, "0x" + std::string(40, 'a'), "1", "0")), "native signing failed");
  // The texts are checked before the key is asked for anything.
  EXPECT_EQ(outcome(sign_native_transfer(key, "0x" + std::string(40, 'a'), "0", "0")), "zero amount");
}

// One valid stored transfer, and everything needed to forge variants of it.
struct NativeFixture {
  // key signs the stored transfer, and other_key supplies a second signer and a second owner
  // address.
  WalletSigner key = key_from_hex(transfer_vectors().at("native").at(1).at("key"));
  WalletSigner other_key = key_from_hex(transfer_vectors().at("native").at(2).at("key"));
  std::string owner = address_text(key.address());
  std::string recipient = "0x" + std::string(40, 'b');
  std::string amount = "1000";
  std::string nonce = "3";
  // The expected transaction for the fixture's texts; forged and with_signature_items start from
  // it.
  LegacyTransaction transaction = build_native_transaction(recipient, amount, nonce).value();
  SignedNativeTransfer stored = sign_native_transfer(key, recipient, amount, nonce).value();

  // Signs a changed transaction with `signer` and stores it as the wallet would.
  SignedNativeTransfer forged(const std::function<void(LegacyTransaction&)>& change,
                              const WalletSigner& signer) const {
    // The result is canonically encoded and carries its own hash, so only the changed field or the
    // other signer can make the check fail.
    LegacyTransaction changed = transaction;
    change(changed);
    const auto signature = signer.sign_digest(native_signing_hash(changed)).value();
    return stored_form(encode_signed_native_transaction(changed, signature));
  }

  // Encodes the transaction's fields with the given v, r and s items appended, no checks.
  SignedNativeTransfer with_signature_items(const std::vector<std::uint8_t>& v_r_s) const {
    // Repeats the six common fields by hand, with to dereferenced because the built transaction
    // always has one. v, r and s can then be any RLP items, including spellings
    // encode_signed_native_transaction never writes.
    std::vector<std::uint8_t> payload;
    rlp_append_uint(payload, transaction.nonce);
    rlp_append_uint(payload, transaction.gas_price.to_be_bytes().bytes);
    rlp_append_uint(payload, transaction.gas_limit);
    rlp_append_bytes(payload, transaction.to->bytes);
    rlp_append_uint(payload, transaction.value.to_be_bytes().bytes);
    rlp_append_bytes(payload, transaction.data);
    payload.insert(payload.end(), v_r_s.begin(), v_r_s.end());
    return stored_form(rlp_list(payload));
  }

  // A fresh valid signature of the unchanged transaction, used as the base for the r, s and v
  // edits below.
  RecoverableSignature signature() const {
    return key.sign_digest(native_signing_hash(transaction)).value();
  }
};

TEST(NativePayload, RefusesEveryChangeToTheStoredTransfer) {
  const NativeFixture f;
  const std::string other_owner = address_text(f.other_key.address());
  const std::string other_recipient = "0x" + std::string(40, 'c');

  auto with_raw = [&](std::string raw) { return SignedNativeTransfer{std::move(raw), f.stored.transaction_hash}; };
  auto with_hash = [&](std::string hash) { return SignedNativeTransfer{f.stored.raw_transaction, std::move(hash)}; };
  auto appended = [&](std::uint8_t extra) {
    std::vector<std::uint8_t> raw = raw_bytes(f.stored);
    raw.push_back(extra);
    return stored_form(raw);
  };
  const RecoverableSignature good = f.signature();
  auto with_rs = [&](const Bytes32& r, const Bytes32& s, std::uint8_t parity) {
    return stored_form(encode_signed_native_transaction(f.transaction, RecoverableSignature{r, s, parity}));
  };
  Bytes32 all_ones;
  all_ones.bytes.fill(0xff);
  // n − s is the other s for the same r. With the parity flipped, it recovers the same key.
  const Bytes32 high_s = kGroupOrder.checked_sub(U256::from_be_bytes(good.s)).value().to_be_bytes();
  std::vector<std::uint8_t> huge_v;  // a v of 2^64, then r and s
  // The nine bytes 01 followed by eight zeros are 2^64, one past what a 64-bit v can hold.
  rlp_append_uint(huge_v, std::vector<std::uint8_t>{0x01, 0, 0, 0, 0, 0, 0, 0, 0});
  rlp_append_uint(huge_v, good.r.bytes);
  rlp_append_uint(huge_v, good.s.bytes);
  // 29 lies in the gap between 28 and 35 that no form uses.
  std::vector<std::uint8_t> v29;
  rlp_append_uint(v29, std::uint64_t{29});
  rlp_append_uint(v29, good.r.bytes);
  rlp_append_uint(v29, good.s.bytes);
  std::vector<std::uint8_t> padded_r;  // r with a leading zero byte: a second spelling
  // v is the correct 526097 + parity, so the only flaw is r's 33-byte, zero-led spelling.
  rlp_append_uint(padded_r, std::uint64_t{526097} + good.parity);
  std::vector<std::uint8_t> r_bytes(good.r.bytes.begin(), good.r.bytes.end());
  r_bytes.insert(r_bytes.begin(), 0);
  rlp_append_bytes(padded_r, r_bytes);
  rlp_append_uint(padded_r, good.s.bytes);

  struct Case {
    std::string name;
    SignedNativeTransfer stored;
    std::string owner;
    std::string recipient;
    std::string amount;
    std::string nonce;
    std::string expected;
  };
  const auto& s = f.stored;
  // Rows cover, in turn: changed expected texts, re-signed changed transactions, edited hex texts,
  // undecodable bytes, bad signature values and bad owner texts. Each expected outcome is the
  // first check that fails in verify_native_payload's order.
  const Case cases[] = {
      {"as signed", s, f.owner, f.recipient, f.amount, f.nonce, "ok"},
      {"another recipient", s, f.owner, other_recipient, f.amount, f.nonce, "native payload mismatch"},
      {"another amount", s, f.owner, f.recipient, "1001", f.nonce, "native payload mismatch"},
      {"another nonce", s, f.owner, f.recipient, f.amount, "4", "native payload mismatch"},
      {"another owner", s, other_owner, f.recipient, f.amount, f.nonce, "native payload mismatch"},
      {"signed by another key", f.forged([](LegacyTransaction&) {}, f.other_key), f.owner, f.recipient,
       f.amount, f.nonce, "native payload mismatch"},
      {"chain 1", f.forged([](LegacyTransaction& t) { t.chain_id = 1; }, f.key), f.owner, f.recipient,
       f.amount, f.nonce, "native payload mismatch"},
      {"no replay protection", f.forged([](LegacyTransaction& t) { t.chain_id.reset(); }, f.key), f.owner,
       f.recipient, f.amount, f.nonce, "native payload mismatch"},
      {"contract creation", f.forged([](LegacyTransaction& t) { t.to.reset(); }, f.key), f.owner,
       f.recipient, f.amount, f.nonce, "native payload mismatch"},
      {"with data", f.forged([](LegacyTransaction& t) { t.data = {0x01}; }, f.key), f.owner, f.recipient,
       f.amount, f.nonce, "native payload mismatch"},
      {"a gas price", f.forged([](LegacyTransaction& t) { t.gas_price = U256::from_u64(1); }, f.key), f.owner,
       f.recipient, f.amount, f.nonce, "native payload mismatch"},
      {"more gas", f.forged([](LegacyTransaction& t) { t.gas_limit = 21001; }, f.key), f.owner, f.recipient,
       f.amount, f.nonce, "native payload mismatch"},
      {"uppercase digit in raw", with_raw(upper_first_letter(s.raw_transaction)), f.owner, f.recipient,
       f.amount, f.nonce, "native payload mismatch"},
      {"uppercase digit in hash", with_hash(upper_first_letter(s.transaction_hash)), f.owner, f.recipient,
       f.amount, f.nonce, "native payload mismatch"},
      {"raw without prefix", with_raw(s.raw_transaction.substr(2)), f.owner, f.recipient, f.amount,
       f.nonce, "native payload mismatch"},
      {"raw with prefix 0X", with_raw("0X" + s.raw_transaction.substr(2)), f.owner, f.recipient,
       f.amount, f.nonce, "native payload mismatch"},
      {"hash of another transaction", with_hash(transfer_vectors().at("native").at(0).at("transaction_hash")),
       f.owner, f.recipient, f.amount, f.nonce, "native payload mismatch"},
      {"a byte after the transaction", appended(0x00), f.owner, f.recipient, f.amount, f.nonce,
       "native payload mismatch"},
      {"a non-hexadecimal character", with_raw(s.raw_transaction.substr(0, s.raw_transaction.size() - 1) + "g"),
       f.owner, f.recipient, f.amount, f.nonce, "invalid native payload"},
      {"an odd number of digits", with_raw(s.raw_transaction + "0"), f.owner, f.recipient, f.amount,
       f.nonce, "invalid native payload"},
      {"2049 characters", with_raw(s.raw_transaction + std::string(2049 - s.raw_transaction.size(), '0')),
       f.owner, f.recipient, f.amount, f.nonce, "invalid native payload"},
      {"not a transaction", with_raw("0x80"), f.owner, f.recipient, f.amount, f.nonce,
       "invalid native payload"},
      {"v of 2^64", f.with_signature_items(huge_v), f.owner, f.recipient, f.amount, f.nonce,
       "invalid native payload"},
      {"v of 29", f.with_signature_items(v29), f.owner, f.recipient, f.amount, f.nonce,
       "invalid native payload"},
      {"r with a leading zero byte", f.with_signature_items(padded_r), f.owner, f.recipient, f.amount,
       f.nonce, "invalid native payload"},
      {"r of zero", with_rs(Bytes32{}, good.s, good.parity), f.owner, f.recipient, f.amount, f.nonce,
       "invalid signature"},
      {"r above the order", with_rs(all_ones, good.s, good.parity), f.owner, f.recipient, f.amount,
       f.nonce, "invalid signature"},
      // The upper-half twin names the same key; this check reads it in its lower form.
      {"s in the upper half", with_rs(good.r, high_s, good.parity ^ 1), f.owner, f.recipient, f.amount,
       f.nonce, "ok"},
      {"owner not canonical", s, upper_first_letter(f.owner), f.recipient, f.amount, f.nonce,
       "noncanonical address"},
      {"owner not an address", s, "0x", f.recipient, f.amount, f.nonce, "invalid address"},
      // The expected transaction is built first; its errors come before anything stored is read.
      {"zero amount", with_raw("zz"), f.owner, f.recipient, "0", f.nonce, "zero amount"},
  };
  // The case name is streamed with each failure so a failing row can be identified.
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(verify_native_payload(c.stored, c.owner, c.recipient, c.amount, c.nonce)), c.expected)
        << c.name;
  }
}

// The stored bytes must decode as one signed legacy transaction: nine fields, each a string of
// the width its field allows. Anything else is not a payload at all, whatever it might mean.
TEST(NativePayload, RefusesWhatIsNotOneSignedLegacyTransaction) {
  const NativeFixture f;
  using Items = std::vector<std::vector<std::uint8_t>>;
  Items good_items;
  {
    // Re-encodes each decoded item separately so that one can be swapped while the rest stay as
    // signed.
    const std::vector<std::uint8_t> raw = raw_bytes(f.stored);
    const std::vector<RlpItem> items = rlp_list_items(rlp_decode(raw).value().payload).value();
    for (const RlpItem& item : items) {
      std::vector<std::uint8_t> encoded;
      if (item.is_list) {
        encoded = rlp_list(item.payload);
      } else {
        rlp_append_bytes(encoded, item.payload);
      }
      good_items.push_back(std::move(encoded));
    }
  }
  // Guards the indices used below: the fixture's transaction must decode to nine items.
  ASSERT_EQ(good_items.size(), 9u);
  auto string_of = [](std::size_t length, std::uint8_t fill) {
    std::vector<std::uint8_t> out;
    rlp_append_bytes(out, std::vector<std::uint8_t>(length, fill));
    return out;
  };
  // An empty list, placed where a string is required, tests item kind rather than width.
  const std::vector<std::uint8_t> empty_list = rlp_list({});
  auto replaced = [&](std::size_t index, std::vector<std::uint8_t> item) {
    Items items = good_items;
    items.at(index) = std::move(item);
    return items;
  };

  struct Case {
    std::string name;
    Items items;
    std::string expected;
  };
  // An extra empty string, or a dropped s, changes only the item count.
  Items ten = good_items;
  ten.push_back(string_of(0, 0));
  Items eight = good_items;
  eight.pop_back();
  // Each row puts one item past its width or kind. A nine-byte nonce exceeds 64 bits and a
  // seventeen-byte gas price exceeds 128. The recipient gets nineteen or twenty-one bytes. v gets
  // 26 and 34, on either side of the accepted 27 and 28.
  const Case cases[] = {
      {"the items as signed", good_items, "ok"},
      {"ten fields", ten, "invalid native payload"},
      {"eight fields", eight, "invalid native payload"},
      {"nonce of nine bytes", replaced(0, string_of(9, 0x01)), "invalid native payload"},
      {"gas price of seventeen bytes", replaced(1, string_of(17, 0x01)), "invalid native payload"},
      {"gas limit as a list", replaced(2, empty_list), "invalid native payload"},
      {"to of nineteen bytes", replaced(3, string_of(19, 0xbb)), "invalid native payload"},
      {"to of twenty-one bytes", replaced(3, string_of(21, 0xbb)), "invalid native payload"},
      {"to as a list", replaced(3, empty_list), "invalid native payload"},
      {"value of thirty-three bytes", replaced(4, string_of(33, 0x01)), "invalid native payload"},
      {"data as a list", replaced(5, empty_list), "invalid native payload"},
      {"v of 26", replaced(6, string_of(1, 26)), "invalid native payload"},
      {"v of 34", replaced(6, string_of(1, 34)), "invalid native payload"},
      {"r of thirty-three bytes", replaced(7, string_of(33, 0x01)), "invalid native payload"},
      {"s as a list", replaced(8, empty_list), "invalid native payload"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> payload;
    // Rejoins the items into a list with a matching hash. The untouched row passing shows that the
    // reassembly itself changes nothing.
    for (const auto& item : c.items) payload.insert(payload.end(), item.begin(), item.end());
    EXPECT_EQ(outcome(verify_native_payload(stored_form(rlp_list(payload)), f.owner, f.recipient, f.amount,
                                            f.nonce)),
              c.expected)
        << c.name;
  }
  // The same fields as a plain string rather than a list.
  std::vector<std::uint8_t> payload;
  // The same nine items wrapped as one RLP string, since a list is required at the top.
  for (const auto& item : good_items) payload.insert(payload.end(), item.begin(), item.end());
  std::vector<std::uint8_t> as_string;
  rlp_append_bytes(as_string, payload);
  EXPECT_EQ(outcome(verify_native_payload(stored_form(as_string), f.owner, f.recipient, f.amount, f.nonce)),
            "invalid native payload");
}

TEST(NativePayload, AcceptsTheLongestTextItReads) {
  // A payload exactly at the length limit is read (and here refused only for its content).
  const NativeFixture f;
  // Pads with zeros to exactly 2048 characters. The padding count is even, so the text still
  // decodes; the length check passes, and the extra bytes after the list make the outcome a
  // mismatch rather than an invalid payload.
  const std::string at_limit = f.stored.raw_transaction + std::string(2048 - f.stored.raw_transaction.size(), '0');
  EXPECT_EQ(outcome(verify_native_payload({at_limit, f.stored.transaction_hash}, f.owner, f.recipient,
                                          f.amount, f.nonce)),
            "native payload mismatch");
}

}  // namespace
}  // namespace orvex::signer
