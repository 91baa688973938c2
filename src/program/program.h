// The program's life: start-up (the configuration built on a thread of its own, the toolkit and
// the runtime), setup (data folder, lock, service client, shared states, window, background
// tasks) and the event loop until the window is gone.
#pragma once

namespace orvex::program {

// Exit codes of the process.
inline constexpr int kExitPresented = 0;        // a second start brought the running window forward
inline constexpr int kExitReported = 1;         // a start-up failure was reported
inline constexpr int kExitContextFailed = 101;  // the configuration could not be built

// The whole life of the process; never returns. Called by main() on the main thread.
[[noreturn]] void run_app();

}  // namespace orvex::program
