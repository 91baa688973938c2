// Shared by the GTK tests of the program: runs the default main loop until a condition holds.
#pragma once
#include <glib.h>

#include <chrono>

namespace orvex::testing {

inline constexpr std::chrono::seconds kMainLoopDeadline{60};

// Runs the main loop until `done` holds or the deadline passes; returns `done()`.
template <typename Done>
bool run_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kMainLoopDeadline;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
  }
  return done();
}

}  // namespace orvex::testing
