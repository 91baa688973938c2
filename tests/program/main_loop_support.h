// Shared by the GTK tests of the program: runs the default main loop until a condition holds.
#pragma once
#include <glib.h>

#include <chrono>

namespace orvex::testing {

inline constexpr std::chrono::seconds kMainLoopDeadline{60};

// Runs the main loop until `done` holds or the deadline passes; returns `done()`. The loop
// sleeps between events rather than spinning; a short timer wakes it so that a condition that
// changes outside the loop (WebKit's own threads releasing memory, say) and the deadline are
// still seen.
template <typename Done>
bool run_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kMainLoopDeadline;
  const guint waker = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(waker);
  return done();
}

}  // namespace orvex::testing
