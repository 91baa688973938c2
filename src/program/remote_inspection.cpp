#include "program/remote_inspection.h"

#include <cstdlib>

namespace orvex::program {

void close_remote_inspection(bool keep_driver_channel) {
  if (!keep_driver_channel) ::unsetenv("WEBKIT_INSPECTOR_SERVER");
  // The HTTP form serves an inspector to any browser; no build of ours needs it.
  ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

}  // namespace orvex::program
