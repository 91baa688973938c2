// A test build's window into the running program (CMake option ORVEX_TEST_HOOKS). When the
// variable ORVEX_TEST_HOOK_FD names an open socket (or, without it, ORVEX_TEST_HOOK_SOCKET names
// a listening Unix socket, which the program connects to), the program writes one line per
// event a test waits for (the page loaded, each command answered, a navigation refused, the
// window presented, the page's process ended, a start-up report) and reads commands from it
// (navigate, load a page of another origin, take a screenshot, probe the page's policy, move the
// idle clock in a build with ORVEX_TEST_CLOCK, close).
//
// Everything the program does for a test lives behind these few calls, in one unit
// (test_hook.cpp) that only a test build compiles: the hook with ORVEX_TEST_HOOKS (and the
// movable clock of ORVEX_TEST_CLOCK through it), the scripted file dialogs with
// ORVEX_TEST_DIALOGS, which a build may carry without the hook. A build without an option gets
// the inline stand-ins below, which do what the program does when no test is attached, and
// holds nothing of what the option brings: without ORVEX_TEST_HOOKS nothing reads either
// variable.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "core/clock.h"
#include "platform/desktop.h"
#include "platform/linux/app_window.h"
#include "records/secret.h"

namespace orvex::program::test_hook {

#if defined(ORVEX_TEST_DIALOGS)

// The file dialogs the back end uses: they answer from a script the test writes into the data
// folder when there is one, and show `real` otherwise. Called once; `real` outlives the program.
[[nodiscard]] platform::FileDialogs& file_dialogs(platform::FileDialogs& real);

// Names the data folder, which holds the dialogs' script. Main thread, before the window exists.
void use_data_folder(const std::filesystem::path& folder);

#else

inline platform::FileDialogs& file_dialogs(platform::FileDialogs& real) { return real; }
inline void use_data_folder(const std::filesystem::path&) {}

#endif

#if defined(ORVEX_TEST_HOOKS)

// The clock the program runs on (the wallet core's and the page restarts'): with
// ORVEX_TEST_CLOCK one whose elapsed time the hook moves forward, else the system's.
[[nodiscard]] std::shared_ptr<const core::Clock> program_clock();

// Hands a start-up report (its stage and detail) to the test instead of a message box nobody
// would close. Returns false when no test listens: the caller shows the message.
[[nodiscard]] bool take_report(std::string_view stage, std::string_view detail);

// Wraps the reply to one page message so that the test hears the answer, named by the page's
// origin and the message's command (never its arguments, which may hold a password).
[[nodiscard]] platform::gtk::ReplySender observe_reply(std::string_view origin,
                                                       const records::SecretString& text,
                                                       platform::gtk::ReplySender reply);

// Reports what the window does and carries out the test's commands on it. Main thread; the
// window lives as long as the program.
void attach(platform::gtk::AppWindow& window);

// The program now answers a second start (it owns its name on the session bus).
void instance_ready();

#else

inline std::shared_ptr<const core::Clock> program_clock() { return core::make_system_clock(); }
inline bool take_report(std::string_view, std::string_view) { return false; }
inline platform::gtk::ReplySender observe_reply(std::string_view, const records::SecretString&,
                                                platform::gtk::ReplySender reply) {
  return reply;
}
inline void attach(platform::gtk::AppWindow&) {}
inline void instance_ready() {}

#endif

}  // namespace orvex::program::test_hook
