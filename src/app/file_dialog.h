// Awaiting a native file dialog from a command task.
#pragma once

#include <asio/awaitable.hpp>

#include "platform/desktop.h"

namespace orvex::app {

// Shows the dialog through `dialogs` and suspends the calling task (no thread waits, no time
// limit) until it answers; resumes on the task's own executor. A completion the dialog drops
// without calling answers kFailed.
asio::awaitable<platform::FileDialogAnswer> await_file_dialog(platform::FileDialogs& dialogs,
                                                              platform::FileDialogRequest request);

}  // namespace orvex::app
