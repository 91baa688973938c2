// Internal to the storage module: what each platform back end supplies besides the public
// primitives of files.h and private_files.h and the lock of app_data.h.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace orvex::storage {

// The folder that holds `path`: its parent, or "." when it has none.
std::filesystem::path folder_of(const std::filesystem::path& path);

// The absolute path of `path` with every link resolved; none when it cannot be resolved.
[[nodiscard]]
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);

}  // namespace orvex::storage
