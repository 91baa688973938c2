/*
 * Reads the service's transfer challenge and its coins from JSON through JsonReader::read_record.
 * Each record has a field enum, a FieldSpec table in the same order, and a RecordShape that names
 * both. read_record calls a visitor with the index of each field it meets. The visitor switches on
 * that index, reads the value with the matching reader and stores it into the record being built.
 * read_optional_transfer_challenge wraps the challenge reader so that a JSON null yields no
 * challenge.
 */
#include "records/challenge.h"

#include <expected>
#include <utility>

#include "records/record_io.h"

namespace orvex::records {
namespace {

enum class CoinWireField : std::size_t { kSalt, kOwner, kAmount };
constexpr FieldSpec kCoinWireFields[] = {{"salt"}, {"owner"}, {"amount"}};
constexpr RecordShape kCoinWireShape{"CoinWire", kCoinWireFields};
// The enum must match kCoinWireFields position by position, because the visitor casts the field
// index straight to the enum; this assert catches a table and an enum of different lengths.
static_assert(std::size(kCoinWireFields) == std::to_underlying(CoinWireField::kAmount) + 1);

enum class TransferChallengeField : std::size_t {
  kOperationId, kChainId, kToken, kExpiresAt, kDigest, kInputs, kOutputs,
};
constexpr FieldSpec kTransferChallengeFields[] = {{"operationId"}, {"chainId"}, {"token"},
                                                  {"expiresAt"},   {"digest"},  {"inputs"},
                                                  {"outputs"}};
constexpr RecordShape kTransferChallengeShape{"TransferChallenge", kTransferChallengeFields};
static_assert(std::size(kTransferChallengeFields) ==
              std::to_underlying(TransferChallengeField::kOutputs) + 1);

}  // namespace

ReadResult<CoinWire> visit_coin_wire(JsonReader& reader) {
  CoinWire coin;
  auto status = reader.read_record(kCoinWireShape, [&](std::size_t index) -> ReadStatus {
    using enum CoinWireField;
    switch (static_cast<CoinWireField>(index)) {
      case kSalt: return detail::store(read_bytes32(reader), coin.salt);
      case kOwner: return detail::store(read_address(reader), coin.owner);
      case kAmount: return detail::store(reader.read_string(), coin.amount);
    }
    // Reached only for an index that matches no case above; it turns that index into a read error
    // instead of returning with the field unset.
    return std::unexpected(reader.error("unreachable field"));
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return coin;
}

ReadResult<std::vector<CoinWire>> read_coin_wire_list(JsonReader& reader) {
  return detail::read_vector<CoinWire>(reader, visit_coin_wire);
}

ReadResult<TransferChallenge> visit_transfer_challenge(JsonReader& reader) {
  TransferChallenge challenge;
  auto status = reader.read_record(kTransferChallengeShape, [&](std::size_t index) -> ReadStatus {
    using enum TransferChallengeField;
    switch (static_cast<TransferChallengeField>(index)) {
      case kOperationId: return detail::store(reader.read_string(), challenge.operation_id);
      case kChainId: return detail::store(reader.read_u64(), challenge.chain_id);
      case kToken: return detail::store(read_address(reader), challenge.token);
      case kExpiresAt: return detail::store(reader.read_u64(), challenge.expires_at);
      case kDigest: return detail::store(read_bytes32(reader), challenge.digest);
      case kInputs: return detail::store(read_coin_wire_list(reader), challenge.inputs);
      case kOutputs: return detail::store(read_coin_wire_list(reader), challenge.outputs);
    }
    return std::unexpected(reader.error("unreachable field"));
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return challenge;
}

ReadResult<std::optional<TransferChallenge>> read_optional_transfer_challenge(JsonReader& reader) {
  // Null is checked first, and only a non-null value goes to visit_transfer_challenge, so a null
  // means no challenge yet rather than a malformed record.
  auto is_null = reader.read_null();
  if (!is_null) return std::unexpected(std::move(is_null.error()));
  if (*is_null) return std::optional<TransferChallenge>{};
  auto challenge = visit_transfer_challenge(reader);
  if (!challenge) return std::unexpected(std::move(challenge.error()));
  return std::optional<TransferChallenge>(std::move(*challenge));
}

}  // namespace orvex::records
