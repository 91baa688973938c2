#include "program/page_debugging.h"

#include <cstdlib>

namespace orvex::program {

void close_page_debugging(bool keep_driver_channel) {
  if (!keep_driver_channel) ::unsetenv("WEBKIT_INSPECTOR_SERVER");
  // The HTTP form serves the page's debugger to any browser; no build of ours needs it.
  ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

}  // namespace orvex::program
