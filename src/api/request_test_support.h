// For tests and benchmarks that drive the API client from a plain thread: one request run to
// its end. Nothing here reaches the client's internals, so any test may include it.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <exception>
#include <optional>
#include <utility>

#include "api/client.h"

namespace orvex::api::testing {

// Runs one request to its end on a fresh execution context (the caller's own thread); an
// exception the request throws comes out here.
[[nodiscard]] inline ApiResult run(asio::awaitable<ApiResult> request) {
  asio::io_context context;
  std::optional<ApiResult> result;
  asio::co_spawn(context, std::move(request), [&](std::exception_ptr error, ApiResult value) {
    if (error) std::rethrow_exception(error);
    result = std::move(value);
  });
  context.run();
  return std::move(*result);
}

}  // namespace orvex::api::testing
