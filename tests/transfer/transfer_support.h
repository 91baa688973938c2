// What the transfer scenarios share: a wallet made ready to send on the headless host against
// the reference service, reading the harness's replies and the service's request log.
//
// The wallet is created, backed up, unlocked and logged in through the wallet core and the
// harness's own API client, exactly as those steps leave it; the transfer itself then goes through
// the commands, as the page sends them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/testing/headless_host.h"
#include "records/product.h"
#include "reference_service.h"

namespace orvex::testing {

inline constexpr std::string_view kWalletPassword = "a transfer test password";

// The harness's options: the service at `base_url` trusted through `ca_file`; the system clock
// and real timers unless given.
app::testing::HeadlessOptions host_options(std::string base_url, std::string ca_file,
                                           std::shared_ptr<const core::Clock> clock = nullptr,
                                           std::shared_ptr<app::Timers> timers = nullptr);

// Creates the wallet in the harness's folder and exports its backup beside it; gives the address.
std::string create_wallet(app::testing::HeadlessHost& harness);
// The two-step unlock with kWalletPassword.
void unlock_wallet(app::testing::HeadlessHost& harness);
// The log-in exchange with the service (with an access code for a wallet not yet registered).
void log_in(app::testing::HeadlessHost& harness, const std::optional<std::string>& access_code);

// A reply that must have succeeded: its value. Fails the calling test (throws) otherwise.
nlohmann::json ok_value(const app::testing::Reply& reply);

// wallet_refresh until `done(state)` holds for the answered state or `max_passes` ran; gives
// the last state. Each pass is a full round with the service, never a timed wait.
template <class Done>
nlohmann::json refresh_until(app::testing::HeadlessHost& harness, Done done, int max_passes = 10) {
  nlohmann::json state;
  for (int pass = 0; pass < max_passes; ++pass) {
    state = ok_value(harness.call("wallet_refresh"));
    if (done(state)) break;
  }
  return state;
}

// The "orvex" part of a wallet-state payload.
inline const nlohmann::json& orvex_of(const nlohmann::json& state) { return state.at("wallet").at("orvex"); }

// The operation with `id` in the state's product-token operations, or null.
nlohmann::json operation_in(const nlohmann::json& state, std::string_view id);

// {"input": {...}} for wallet_prepare.
std::string prepare_args(std::string_view recipient, std::string_view amount);
// {"draftId": ...} for wallet_confirm and wallet_cancel_draft.
std::string draft_args(std::string_view draft_id);

// The pending entries "orvex-pending.json" holds in `folder` (none when there is no file), and
// their ids.
std::vector<records::Saved> pending_on_disk(const std::filesystem::path& folder);
std::vector<std::string> pending_ids_on_disk(const std::filesystem::path& folder);

// Logged requests whose path is exactly `path` (optionally only with `method`).
std::size_t count_requests(const nlohmann::json& log, std::string_view path,
                           std::optional<std::string_view> method = std::nullopt);

}  // namespace orvex::testing
