// The background submission that wallet_confirm starts once the pending entry is on disk.
#pragma once

#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "app/app_state.h"
#include "app/shell.h"
#include "core/ticket.h"
#include "records/product.h"

namespace orvex::app {

// Waits for the network lock, then sends the confirmed transfer once: POST
// "/v1/orvex/drafts/<draft id>/submit" with the two signatures and the ticket's session token,
// unless the ticket is no longer current (a lock, log-out or new log-in since the
// confirmation), in which case nothing is sent, refreshed or emitted. After a submission,
// whatever its answer, runs a refresh and emits "wallet-state". A refused submission is left to
// the refresh and the pending-transfer rules; it is never retried or reported directly (a 401,
// or a 403 "WALLET_UNREGISTERED", ends the session). Releases the network lock, then the gate
// count carried over from the confirmation, then its reference to the state.
asio::awaitable<void> submit_draft_task(Shell app, core::Ticket ticket, records::SubmitRequestV request,
                                        std::string draft_id, UpdateSharedGuard gate,
                                        std::shared_ptr<AppState> host);

}  // namespace orvex::app
