// WebKit starts a remote inspector in any program whose environment names an address in
// WEBKIT_INSPECTOR_SERVER or WEBKIT_INSPECTOR_HTTP_SERVER, and lists the program's page there:
// any local process that reaches the address could read the page and run script in it, and so
// call every command of an unlocked wallet. The program removes both variables before WebKit
// starts. Only a test build made for WebDriver (CMake option ORVEX_TEST_AUTOMATION) keeps
// WEBKIT_INSPECTOR_SERVER, the channel its driver speaks through.
#pragma once

namespace orvex::program {

#if defined(ORVEX_TEST_AUTOMATION)
inline constexpr bool kAutomationBuild = true;
#else
inline constexpr bool kAutomationBuild = false;
#endif

// Removes the inspector variables from this process's environment; keeps WEBKIT_INSPECTOR_SERVER
// when `keep_driver_channel`. Call while the process has one thread.
void close_remote_inspection(bool keep_driver_channel);

}  // namespace orvex::program
