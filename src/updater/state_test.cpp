// The updater state: transitions, the snapshot writer (absent keys left out), the event, and
// a poisoned mutex.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "app/testing/headless_host.h"
#include "config/assets.h"
#include "platform/fakes.h"
#include "updater/check.h"
#include "updater/commands.h"
#include "updater/state.h"

namespace orvex::updater {
namespace {

// The offer carries only a version; the tests compare offered_update() with this pointer, so they
// check that the same shared object is handed back.
std::shared_ptr<const UpdateOffer> offer_of(std::string version) {
  UpdateOffer offer;
  offer.version = std::move(version);
  return std::make_shared<const UpdateOffer>(std::move(offer));
}


using platform::testing::FakeEventSink;

std::string json_of(const UpdaterSnapshot& s) { return updater_snapshot_bytes(s); }

// An identifier with an extra suffix (".beta2") is not the beta one and falls back to stable; only
// the exact ".beta" identifier gives "beta".
TEST(UpdaterState, FreshStateHasOnlyTheThreeFixedKeysAndChannelFollowsTheIdentifier) {
  FakeEventSink events;
  UpdaterState stable("0.3.0", "ru.quandrel.orvex", events);
  EXPECT_EQ(json_of(*stable.snapshot()), R"({"status":"idle","currentVersion":"0.3.0","channel":"stable"})");
  UpdaterState other("0.3.0", "ru.quandrel.orvex.beta2", events);
  EXPECT_EQ(other.snapshot()->channel, "stable");
  UpdaterState beta("0.3.0", "ru.quandrel.orvex.beta", events);
  EXPECT_EQ(beta.snapshot()->channel, "beta");
  EXPECT_EQ(events.count(), 0u);  // building and reading publish nothing
  // The busy lock starts with its single permit free.
  EXPECT_EQ(beta.busy_lock().available(), 1u);
}

TEST(UpdaterState, FromTheApplicationContext) {
  FakeEventSink events;
  auto context = config::build_app_context(config::embedded_asset_table());
  ASSERT_TRUE(context);
  UpdaterState state(*context, events);
  EXPECT_EQ(state.snapshot()->current_version, config::semver_text(context->package.version));
}

TEST(UpdaterState, CheckResultsAndTheirEvents) {
  FakeEventSink events;
  UpdaterState state("0.3.0", "ru.quandrel.orvex", events);
  ASSERT_TRUE(state.set_checking());
  auto offer = offer_of("0.4.0");
  auto available = state.set_check_result(CheckedUpdate{"0.4.0", std::nullopt, offer});
  ASSERT_TRUE(available);
  // No notes: "version" without "notes".
  EXPECT_EQ(json_of(*available), R"({"status":"available","currentVersion":"0.3.0","channel":"stable","version":"0.4.0"})");
  EXPECT_EQ(state.offered_update().value(), offer);

  // Each transition published exactly its own snapshot, in order.
  auto published = events.events_named("updater-state");
  // Two events, one from set_checking and one from set_check_result, each carrying the snapshot
  // that its transition returned.
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[0].payload, R"({"status":"checking","currentVersion":"0.3.0","channel":"stable"})");
  EXPECT_EQ(published[1].payload, json_of(*available));

  // A new check clears the offer at once.
  ASSERT_TRUE(state.set_check_result(CheckedUpdate{"0.5.0", "notes", offer}));
  // The 0.5.0 result puts an offer back first, so this set_checking has a live offer and version
  // to clear.
  ASSERT_TRUE(state.set_checking());
  EXPECT_EQ(state.offered_update().value(), nullptr);
  EXPECT_FALSE(state.snapshot()->version);
  auto none = state.set_up_to_date();
  EXPECT_EQ(json_of(*none), R"({"status":"upToDate","currentVersion":"0.3.0","channel":"stable"})");
}

TEST(UpdaterState, DownloadProgressAndAnErrorKeepWhatWasReached) {
  FakeEventSink events;
  UpdaterState state("0.3.0", "ru.quandrel.orvex", events);
  auto offer = offer_of("0.4.0");
  ASSERT_TRUE(state.set_check_result(CheckedUpdate{"0.4.0", "Fixes", offer}));
  ASSERT_TRUE(state.set_downloading());
  // set_downloading resets the count to zero, and zero is present rather than absent.
  EXPECT_EQ(state.snapshot()->downloaded, 0u);
  ASSERT_TRUE(state.add_download_progress(100, 350));
  ASSERT_TRUE(state.add_download_progress(200, 350));
  auto last = state.add_download_progress(50, 350);
  // 100 + 200 + 50 = 350; total follows the length each call reports.
  EXPECT_EQ(last->downloaded, 350u);
  EXPECT_EQ(last->total, 350u);
  // No announced length: "total" is left out.
  auto unannounced = state.add_download_progress(1, std::nullopt);
  // 350 + 1 = 351; the call passed no length, so total is empty and its key is dropped.
  EXPECT_EQ(json_of(*unannounced),
            R"({"status":"downloading","currentVersion":"0.3.0","channel":"stable","version":"0.4.0","notes":"Fixes","downloaded":351})");

  EXPECT_EQ(state.set_updater_error(UpdateErrorCode::kDownloadFailed).text(), "UPDATE_DOWNLOAD_FAILED");
  EXPECT_EQ(json_of(*state.snapshot()),
            R"({"status":"error","currentVersion":"0.3.0","channel":"stable","version":"0.4.0","notes":"Fixes","downloaded":351,"error":"UPDATE_DOWNLOAD_FAILED"})");
  EXPECT_EQ(state.offered_update().value(), offer);  // still on offer: the install can be repeated

  // A new download clears the error and restarts the count.
  auto again = state.set_downloading();
  EXPECT_FALSE(again->error);
  EXPECT_EQ(again->downloaded, 0u);
  // A new download drops the earlier call's missing length and any stale error together with the
  // count.
  EXPECT_FALSE(again->total);
  EXPECT_EQ(state.set_installing()->status, UpdaterStatus::kInstalling);
}

TEST(UpdaterState, PublicationFailureDoesNotFailTheTransition) {
  FakeEventSink events;
  // Every emit fails, yet the transition returns and stores the new status.
  events.set_failing(true);
  UpdaterState state("0.3.0", "ru.quandrel.orvex", events);
  auto checking = state.set_checking();
  ASSERT_TRUE(checking);
  EXPECT_EQ(checking->status, UpdaterStatus::kChecking);
  EXPECT_EQ(state.snapshot()->status, UpdaterStatus::kChecking);
}

TEST(UpdaterState, APoisonedMutexRefusesEverythingAndPublishesNothing) {
  FakeEventSink events;
  UpdaterState state("0.3.0", "ru.quandrel.orvex", events);
  // The status is changed before the throw; because the state is then poisoned, that half-made
  // change is never read back or published.
  EXPECT_THROW((void)state.transition([](UpdaterRecord& r) {
    r.fields.status = UpdaterStatus::kDownloading;
    throw std::runtime_error("holder failed");
  }),
               std::runtime_error);
  EXPECT_EQ(events.count(), 0u);
  EXPECT_EQ(state.snapshot().error().text(), "CORE_UNAVAILABLE");
  EXPECT_EQ(state.set_checking().error().text(), "CORE_UNAVAILABLE");
  EXPECT_EQ(state.add_download_progress(1, 1).error().text(), "CORE_UNAVAILABLE");
  // The code passed in is replaced by "CORE_UNAVAILABLE" because the state is poisoned.
  EXPECT_EQ(state.set_updater_error(UpdateErrorCode::kDownloadFailed).text(), "CORE_UNAVAILABLE");
  EXPECT_EQ(events.count(), 0u);
}

TEST(UpdaterState, TheUpdaterStateCommandAnswersTheSnapshotOrCoreUnavailable) {
  app::testing::HeadlessHost harness;
  // The beta identifier, so the reply shows "channel":"beta".
  auto state = std::make_shared<UpdaterState>("0.3.0", "ru.quandrel.orvex.beta", harness.events);
  harness.backend().manage_updater(std::make_shared<UpdaterCommandSet>(state));
  auto reply = harness.call("updater_state");
  ASSERT_TRUE(reply.ok()) << reply.text;
  EXPECT_EQ(reply.text, R"({"ok":true,"value":{"status":"idle","currentVersion":"0.3.0","channel":"beta"}})");
  // While an update installation holds the gate it still answers.
  harness.host().update_gate->counter.store(app::kGateExclusive);
  EXPECT_TRUE(harness.call("updater_state").ok());
  harness.host().update_gate->counter.store(0);

  // Poisoning the shared state through transition makes the command answer with the
  // CORE_UNAVAILABLE error envelope.
  EXPECT_THROW((void)state->transition([](UpdaterRecord&) { throw std::runtime_error("x"); }), std::runtime_error);
  auto refused = harness.call("updater_state");
  EXPECT_EQ(refused.text, R"({"ok":false,"error":{"code":"CORE_UNAVAILABLE"}})");
}

TEST(UpdaterState, UpdaterCommandsWithoutManagedUpdaterAreRefusedByTheShell) {
  app::testing::HeadlessHost harness;
  // manage_updater is never called, so the host refuses the command before any updater code runs.
  auto reply = harness.call("updater_state");
  EXPECT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "state not managed");
}

}  // namespace
}  // namespace orvex::updater
