// What the application shell exchanges with the embedded user interface: the wallet state
// (payload of the "wallet-state" event and result of most commands), the prepare reply, the
// command errors, and the transfer input that the interface hands back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/common.h"
#include "records/json.h"
#include "records/product.h"
#include "records/profile.h"

namespace orvex::records {

// One operation of the older route's journal, as the interface shows it.
struct OperationView {
  std::string operation_id;
  DraftView transfer;
  OperationStatus status = OperationStatus::kSaved;
  std::optional<std::string> transaction_hash;
  std::optional<std::string> pelmora_transaction_id;
  std::optional<std::string> failure_code;

  bool operator==(const OperationView&) const = default;
};

// The product-token section of the wallet view.
struct OrvexView {
  bool enabled = false;
  bool ready = false;
  std::optional<std::string> balance;
  std::vector<OperationV> operations;  // history together with the pending transfers
  bool legacy_pending = false;

  bool operator==(const OrvexView&) const = default;
};

// The wallet core's state for the interface.
struct WalletView {
  bool has_wallet = false;
  bool backup_required = false;
  std::optional<std::string> address;
  bool locked = true;
  bool authenticated = false;
  std::optional<std::int64_t> session_expires_at;  // milliseconds since the Unix epoch
  Network network;
  std::optional<Profile> profile;
  std::optional<Balances> balances;
  std::vector<OperationView> operations;
  bool storage_blocked = false;
  OrvexView orvex;

  bool operator==(const WalletView&) const = default;
};

// The "wallet-state" payload.
struct WalletSnapshot {
  std::uint64_t revision = 0;
  WalletView wallet;
  std::optional<std::uint64_t> last_sync_at;  // milliseconds since the Unix epoch
  std::optional<std::string> sync_error;

  bool operator==(const WalletSnapshot&) const = default;
};

// The result of a successful wallet_prepare.
struct PrepareReply {
  WalletSnapshot state;
  DraftView draft;
};

// The `input` argument of wallet_prepare, also the body of POST /v1/transfers/prepare. The
// texts are taken as they come; the wallet core checks them.
struct TransferInput {
  TransferKind kind = TransferKind::kNative;
  std::optional<std::string> group_id;
  std::string recipient;
  std::string amount;

  bool operator==(const TransferInput&) const = default;
};

// A rejection of a command by error code; `value` is the JSON value the interface receives,
// {"code": <code>}.
struct CommandError {
  nlohmann::json value;
};

// Writers: compact JSON, keys in the order given, absent values as null. They cannot fail.
//
// {"revision","wallet","lastSyncAt","syncError"}; revision as up to 20 digits.
void write_wallet_state_event(const WalletSnapshot& snapshot, std::string& out);
// The twelve keys of the wallet view: hasWallet, backupRequired, address, locked,
// authenticated, sessionExpiresAt, network, profile, balances, operations, storageBlocked,
// orvex.
void write_status_snapshot(const WalletView& view, std::string& out);
// {"operationId","transfer","status","transactionHash","pelmoraTransactionId","failureCode"};
// the transfer as write_draft_view writes it.
void write_operation(const OperationView& operation, std::string& out);
// {"enabled","ready","balance","operations","legacyPending"}; operations by write_operation_v.
void write_orvex_section(const OrvexView& orvex, std::string& out);
// {"kind","groupId","recipient","amount"}; groupId is left out entirely when absent (the only
// absent value that is not written as null).
void write_transfer_input(const TransferInput& input, std::string& out);

// The result body of every command that answers with the wallet state: the snapshot written
// into a fresh buffer.
std::string wallet_state_event_bytes(WalletSnapshot snapshot);
// The result body of wallet_prepare: {"state": <snapshot>, "draft": <draft view>}.
std::string write_state_and_draft(PrepareReply reply);

// {"code": <code>}, the JSON value of a command's error. `code` is one of the program's own
// ASCII codes.
nlohmann::json error_code_value(std::string_view code);
// The command error that carries error_code_value(code).
CommandError command_error(std::string_view code);

// Readers of the `input` argument, which arrives already parsed (so a key repeated in the
// text has been reduced to its last occurrence). Object form: the keys kind, groupId,
// recipient, amount, no others; kind is "native" or "private" (or the one-key object with a
// null value); groupId is a text, null or absent; recipient and amount are texts. Array form:
// exactly four elements in that order (groupId null for none). Any other shape, type or count
// gives a ReadError whose message the shell passes to the interface.
[[nodiscard]] ReadResult<TransferInput> read_transfer_input_object(const nlohmann::json& value);
[[nodiscard]] ReadResult<TransferInput> read_transfer_input_array(const nlohmann::json& value);
// An object goes to the object reader, an array to the array reader; anything else fails.
[[nodiscard]] ReadResult<TransferInput> read_transfer_input(const nlohmann::json& value);

}  // namespace orvex::records
