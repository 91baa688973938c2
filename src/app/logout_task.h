// The background log-out that wallet_lock starts when it locked a wallet that had a session.
#pragma once

#include <memory>

#include <asio/awaitable.hpp>

#include "api/client.h"
#include "app/app_state.h"
#include "core/ticket.h"

namespace orvex::app {

// Tells the service that the ticket's session token is no longer used: POST /v1/auth/logout
// with "{}" and the token as bearer. Takes no network permit, no wallet-core mutex and makes no
// generation check, so it runs beside everything else. The outcome is dropped unread and never
// retried or reported. Once the request has ended, wipes the ticket's token, has the client close
// its kept connections (and their TLS buffers, which held the token), then releases the gate
// count and the client.
asio::awaitable<void> logout_task(std::shared_ptr<const api::ApiClient> client, core::Ticket ticket,
                                  UpdateSharedGuard gate);

}  // namespace orvex::app
