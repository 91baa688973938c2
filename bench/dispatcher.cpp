// A wallet_state call through the page's entry point (envelope, permission, dispatch, the
// snapshot under the wallet-core mutex, the reply text) against the bare cost of what the call
// must do anyway: status_snapshot and write_wallet_state_event on the same core. The view
// holds a full product-token history (100 operations, the most a refresh accepts). The
// allocators are set up as the program sets them up at start, so that the figure is the shipped
// one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/dispatcher.h"
#include "app/runtime.h"
#include "ratio.h"
#include "config/permissions.h"
#include "core/fake_clock.h"
#include "core/orvex_test_support.h"
#include "core/test_support.h"
#include "core/wallet_view.h"
#include "platform/fakes.h"
#include "program/process_settings.h"

namespace {

using namespace orvex;

constexpr int kHistory = 100;

void fill_wallet(core::WalletCore& core, std::int64_t now) {
  core::testing::install_test_key(core, core::testing::test_signer());
  core::testing::start_test_session(core, now + 1'000'000);
  core.orvex.profile = core::testing::orvex_profile(*core.wallet_address);
  core.orvex.balance = "123456789";
  for (int i = 0; i < kHistory; ++i) {
    records::OperationV op;
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    op.operation_id = id;
    op.status = records::OperationStatus::kConfirmed;
    op.from = *core.wallet_address;
    op.recipient = core::testing::test_address(0x22);
    op.amount = "1000000";
    op.created_at = "2026-01-01T00:00:00.125Z";
    op.updated_at = "2026-01-01T00:01:00Z";
    op.transaction_hash = "0x" + std::string(64, 'b');
    core.orvex.history.push_back(std::move(op));
  }
}

struct Fixture {
  Fixture() {
    auto clock = core::testing::make_fake_clock();
    auto opened = core::open_wallet_core_with_clock(folder.path(), clock);
    if (!opened) std::abort();
    fill_wallet(*opened, clock->wall_millis());
    auto client = api::ApiClient::create({.base_url = "https://127.0.0.1:9", .ca_file = ""});
    if (!client) std::abort();
    host = std::make_shared<app::AppState>(std::shared_ptr<const api::ApiClient>(std::move(*client)),
                                            std::move(*opened));
    backend = std::make_unique<app::Backend>(app::Shell{runtime, events, clipboard, links, dialogs},
                                             config::wallet_permissions());
    backend->manage(host);
  }
  storage::testing::ScratchFolder folder;
  app::Runtime runtime{{.threads = 2, .blocking_threads = 1, .timers = nullptr}};
  platform::testing::FakeEventSink events;
  platform::testing::FakeClipboard clipboard;
  platform::testing::FakeLinkOpener links;
  platform::testing::FakeFileDialogs dialogs;
  std::shared_ptr<app::AppState> host;
  std::unique_ptr<app::Backend> backend;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_WalletStateThroughDispatcher(benchmark::State& st) {
  auto& f = fixture();
  std::size_t size = 0;
  for (auto _ : st) {
    app::PageMessage message{"main", "orvex://localhost", true,
                             records::SecretString(R"({"command":"wallet_state","args":{}})")};
    f.backend->handle_page_message(std::move(message), [&](std::string reply) { size = reply.size(); });
    benchmark::DoNotOptimize(size);
  }
  if (size < 100 * kHistory) st.SkipWithError("the reply does not carry the history");
}
BENCHMARK(BM_WalletStateThroughDispatcher);

void BM_BareSnapshotAndWriter(benchmark::State& st) {
  auto& f = fixture();
  auto guard = app::lock_core(*f.host);  // held for the whole run: the bare path takes no lock
  if (!guard) std::abort();
  std::uint64_t revision = 0;
  for (auto _ : st) {
    records::WalletSnapshot snapshot;
    snapshot.wallet = core::status_snapshot((*guard)->core);
    snapshot.revision = ++revision;
    std::string out;
    records::write_wallet_state_event(snapshot, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BareSnapshotAndWriter);

}  // namespace

int main(int argc, char** argv) {
  // The allocators as the program sets them up, the wiping of freed memory included (this
  // benchmark is linked with the program's allocation functions).
  if (!orvex::program::wipe_freed_heap_memory()) std::fprintf(stderr, "the allocator refused the fill of freed blocks\n");
  if (!orvex::program::keep_freed_heap_memory()) std::fprintf(stderr, "the allocator refused the trim threshold\n");
  return orvex::bench::run_with_ratio(argc, argv, "BM_WalletStateThroughDispatcher", "BM_BareSnapshotAndWriter",
                                      "dispatcher round trip / bare snapshot and writer",
                                      orvex::bench::RatioKind::kTime);
}
