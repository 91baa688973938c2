// The key-file step of wallet creation and import, run on the blocking pool.
//
// Deriving the key-file key is slow, so the step leaves the runtime's threads free; it holds
// the wallet-core mutex for the whole step (the file is written and the key installed as one
// change), and checks the action generation before and after it, so that a lock, the window's
// closing or another command that started meanwhile wins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "app/app_state.h"
#include "app/errors.h"
#include "app/runtime.h"
#include "records/interface.h"
#include "records/secret.h"

namespace orvex::app {

// What the blocking job takes over whole.
struct KeystoreJob {
  records::SecretString password;            // handed on to the wallet core, which wipes it
  std::optional<std::filesystem::path> source;  // none: create; a backup file: import
  UpdateSharedGuard gate;                    // the job's own count of the update gate
  std::shared_ptr<AppState> host;
  std::uint64_t generation = 0;              // the command's recorded action generation
};

// The job itself, on a blocking-pool thread: under the wallet-core mutex, "STALE_ACTION" when
// the generation is no longer the job's; otherwise create_wallet or import_wallet; then, if the
// generation moved during the step, the wallet is locked again and the answer is
// "STALE_ACTION" (a key file written stays); otherwise the step's error, or the snapshot built
// under the same hold. Releases the mutex, then the gate count, then the state.
// Errors: "CORE_UNAVAILABLE"; "STALE_ACTION"; those of create_wallet / import_wallet.
AppResult<records::WalletSnapshot> keystore_task_finish(KeystoreJob job);

// Takes a second count of the update gate and runs keystore_task_finish on the blocking pool,
// waiting for it without time limit.
// Errors: "UPDATE_IN_PROGRESS" (second count refused); "NATIVE_TASK_FAILED" (the job ended
// without a result); those of keystore_task_finish.
asio::awaitable<AppResult<records::WalletSnapshot>> run_keystore_task(
    Runtime& runtime, records::SecretString password, std::optional<std::filesystem::path> source,
    std::shared_ptr<AppState> host, std::uint64_t generation);

}  // namespace orvex::app
