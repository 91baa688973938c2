#include "records/challenge.h"

#include <expected>
#include <utility>

#include "records/record_io.h"

namespace orvex::records {
namespace {

constexpr FieldSpec kCoinWireFields[] = {{"salt"}, {"owner"}, {"amount"}};
constexpr RecordShape kCoinWireShape{"CoinWire", kCoinWireFields};

constexpr FieldSpec kTransferChallengeFields[] = {{"operationId"}, {"chainId"}, {"token"},
                                                  {"expiresAt"},   {"digest"},  {"inputs"},
                                                  {"outputs"}};
constexpr RecordShape kTransferChallengeShape{"TransferChallenge", kTransferChallengeFields};

}  // namespace

ReadResult<CoinWire> visit_coin_wire(JsonReader& reader) {
  CoinWire coin;
  auto status = reader.read_record(kCoinWireShape, [&](std::size_t index) -> ReadStatus {
    switch (index) {
      case 0: return detail::store(read_bytes32(reader), coin.salt);
      case 1: return detail::store(read_address(reader), coin.owner);
      default: return detail::store(reader.read_string(), coin.amount);
    }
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
    switch (index) {
      case 0: return detail::store(reader.read_string(), challenge.operation_id);
      case 1: return detail::store(reader.read_u64(), challenge.chain_id);
      case 2: return detail::store(read_address(reader), challenge.token);
      case 3: return detail::store(reader.read_u64(), challenge.expires_at);
      case 4: return detail::store(read_bytes32(reader), challenge.digest);
      case 5: return detail::store(read_coin_wire_list(reader), challenge.inputs);
      default: return detail::store(read_coin_wire_list(reader), challenge.outputs);
    }
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return challenge;
}

ReadResult<std::optional<TransferChallenge>> read_optional_transfer_challenge(JsonReader& reader) {
  auto is_null = reader.read_null();
  if (!is_null) return std::unexpected(std::move(is_null.error()));
  if (*is_null) return std::optional<TransferChallenge>{};
  auto challenge = visit_transfer_challenge(reader);
  if (!challenge) return std::unexpected(std::move(challenge.error()));
  return std::optional<TransferChallenge>(std::move(*challenge));
}

}  // namespace orvex::records
