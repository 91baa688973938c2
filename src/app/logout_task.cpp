#include "app/logout_task.h"

#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "api/paths.h"

namespace orvex::app {

asio::awaitable<void> logout_task(std::shared_ptr<const api::ApiClient> client, core::Ticket ticket,
                                  UpdateSharedGuard gate) {
  {
    // The token goes to the request core by copy into wiping storage; the ticket's own copy is
    // wiped when the ticket goes.
    records::SecretString token(ticket.session_token.view());
    api::ApiResult answer = co_await api::post_json(*client, std::string(api::kLogoutPath),
                                                    nlohmann::json::object(), std::move(token));
    // Success or failure, the answer is dropped unread (a secret buffer: wiped as it goes).
  }
  ticket.session_token.clear();
  // The session is over at both ends: the connections that carried its token go too.
  client->end_kept_connections();
  gate.release();
  client.reset();
}

}  // namespace orvex::app
