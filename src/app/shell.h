// The application handle handed to commands and tasks (the `app` argument): the runtime and
// the desktop seams. It outlives every task.
#pragma once

#include "app/runtime.h"
#include "platform/desktop.h"

namespace orvex::app {

struct Shell {
  Runtime& runtime;
  platform::EventSink& events;
  platform::Clipboard& clipboard;
  platform::LinkOpener& links;
  platform::FileDialogs& dialogs;
};

}  // namespace orvex::app
