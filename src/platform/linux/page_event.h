// The script that hands one back-end event to the page.
#pragma once

#include <string>
#include <string_view>

namespace orvex::platform::gtk {

// A script that calls the page's event function `function_name(event, payload)` when the page
// has one, and does nothing otherwise. The event's name and its payload (valid UTF-8, JSON text
// from the back end, which may hold text from the service) become string literals in it: every
// character that could end or change a literal is escaped, so the page receives both texts
// exactly as given and nothing in them is ever run.
//
// One plain evaluation per event: a call with arguments instead wraps the call in an async
// function, compiled anew each time, whose promise the engine settles and reports back. With an
// event every second, that costs an idle web process a few per cent more of its time.
std::string page_event_script(std::string_view function_name, std::string_view event,
                              std::string_view payload);

}  // namespace orvex::platform::gtk
