// WebKit opens a debugging server in any program whose environment names an address in one of
// two variables, and lists the program's page there: any local process that reaches the address
// could read the page and run script in it, and so call every command of an unlocked wallet.
// The program removes both variables before WebKit starts. Only a build made for WebDriver
// (CMake option ORVEX_TEST_AUTOMATION) keeps the first one, the channel its driver speaks through.
#pragma once

namespace orvex::program {

#if defined(ORVEX_TEST_AUTOMATION)
inline constexpr bool kAutomationBuild = true;
#else
inline constexpr bool kAutomationBuild = false;
#endif

// Removes WebKit's debugging-server variables from this process's environment, keeping the
// driver's channel when `keep_driver_channel`. Call while the process has one thread.
void close_page_debugging(bool keep_driver_channel);

}  // namespace orvex::program
