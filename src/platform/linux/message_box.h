// A modal error message for start-up failures: a GTK message dialog when a display can be
// opened, the standard error otherwise.
#pragma once

#include <string_view>

namespace orvex::platform::gtk {

// Shows `text` under `caption` with the error icon and one OK button, and returns once the
// user has closed it. Without a display, writes caption and text to the standard error.
void show_error_message(std::string_view caption, std::string_view text);

}  // namespace orvex::platform::gtk
