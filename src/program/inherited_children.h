// Child processes that a new program image inherits. An update restarts the program by
// replacing the process image (execv) in the same process: the web engine's helper processes of
// the old image end once their connections close, but nothing in the new image started them or
// waits for them, so without this they would stay behind as unreaped processes until the program
// ends, two more with every update.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvex::program {

// The whole text of a small file under /proc, or nothing when it cannot be opened or read (a
// process that ends while it is read answers with an error). Never throws.
[[nodiscard]] std::optional<std::string> read_proc_text(const std::filesystem::path& path);

// The processes whose parent is `parent`, read from /proc; those that end while it is read may
// or may not be listed.
[[nodiscard]] std::vector<pid_t> child_processes_of(pid_t parent);

// Hands every child this process has at the moment of the call to GLib's child watch on the
// default main context, which reaps each when it ends (and calls `on_reaped` with its pid, on
// the main loop). Called once, before the program starts any process of its own, so that every
// child it finds was inherited. Returns the pids watched.
std::vector<pid_t> reap_inherited_children(std::function<void(pid_t)> on_reaped = {});

}  // namespace orvex::program
