// The page's way in: envelope, permission, the name rule, argument reading and the
// exactly-once answer, through the headless host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/testing/headless_host.h"
#include "core/orvex_test_support.h"
#include "core/test_support.h"

namespace orvex::app {
namespace {

using testing::HeadlessHost;
using testing::parse_reply;

TEST(Dispatcher, FirstSnapshotIsRevisionOneAndEachCallAdvancesByOne) {
  HeadlessHost harness;
  for (std::uint64_t expected = 1; expected <= 3; ++expected) {
    auto reply = harness.call("wallet_state");
    ASSERT_TRUE(reply.ok()) << reply.text;
    EXPECT_EQ(reply.value().at("revision").get<std::uint64_t>(), expected);
    EXPECT_EQ(reply.value().at("wallet").at("hasWallet"), false);
    EXPECT_TRUE(reply.value().at("lastSyncAt").is_null());
  }
}

TEST(Dispatcher, NamesOutsideTheCommandListAreNotHandled) {
  HeadlessHost harness;
  // Other letter case, a prefix, a longer name, a name of a length no command has.
  for (const char* name : {"Wallet_state", "WALLET_STATE", "wallet_stat", "wallet_state_", "wallet",
                           "wallet_open_explorerX", ""}) {
    SCOPED_TRACE(name);
    auto reply = harness.call(name);
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "unknown command");
  }
  // Nothing was built meanwhile: the next snapshot is still the first.
  EXPECT_EQ(harness.call("wallet_state").value().at("revision"), 1);
}

TEST(Dispatcher, InvokeHandlerReportsUnknownNamesWithoutAnswering) {
  HeadlessHost harness;
  std::vector<std::string> answers;
  CommandCall call{"wallet_statE", "{}", Resolver([&](std::string t) { answers.push_back(t); })};
  EXPECT_FALSE(harness.backend().invoke_handler(call));
  EXPECT_TRUE(answers.empty());
  CommandCall known{"wallet_state", "{}", Resolver([&](std::string t) { answers.push_back(t); })};
  EXPECT_TRUE(harness.backend().invoke_handler(known));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(parse_reply(answers[0]).ok());
}

TEST(Dispatcher, RefusesCallersOutsideTheCapability) {
  HeadlessHost harness;
  struct Case {
    const char* window;
    const char* origin;
    bool main_frame;
  };
  for (const Case& c : {Case{"other", "orvex://localhost", true}, Case{"main", "https://evil.example", true},
                        Case{"main", "orvex://localhost", false}, Case{"main", "orvex://localhost.", true}}) {
    SCOPED_TRACE(std::string(c.window) + " " + c.origin);
    auto reply = parse_reply(harness.send(R"({"command":"wallet_lock","args":{}})", c.window, c.origin,
                                       c.main_frame)->wait());
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "command not allowed from this page");
  }
  // None of them reached the wallet: no event, and the first snapshot is still revision 1.
  EXPECT_EQ(harness.events.count(), 0u);
  EXPECT_EQ(harness.call("wallet_state").value().at("revision"), 1);
}

TEST(Dispatcher, RefusesMessagesThatAreNotOneStrictEnvelope) {
  HeadlessHost harness;
  for (const char* text : {
           R"({"command":"wallet_state","command":"wallet_lock","args":{}})",  // repeated key
           R"({"command":"wallet_state"})",                                    // no args
           R"({"command":"wallet_state","args":[]})",                          // args not an object
           R"(["wallet_state",{}])",                                           // array form
           R"({"command":"wallet_state","args":{},"extra":1})",                // unknown key
           R"({"command":"wallet_state","args":{}} x)",                        // trailing text
           "{\"command\":\"wallet_state\",\"args\":{\"password\":\"\xff\"}}",  // not UTF-8
           R"({"command":1,"args":{}})",
       }) {
    SCOPED_TRACE(text);
    auto reply = parse_reply(harness.send(text)->wait());
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "invalid command message");
  }
  std::string deep = R"({"command":"wallet_open_explorer","args":{"operationId":)";
  deep += std::string(200, '[') + std::string(200, ']') + "}}";
  EXPECT_EQ(parse_reply(harness.send(deep)->wait()).error(), "invalid command message");
  EXPECT_EQ(harness.call("wallet_state").value().at("revision"), 1);
}

TEST(Dispatcher, ArgumentErrorsStopTheCommandBeforeItsBody) {
  HeadlessHost harness;
  struct Case {
    const char* command;
    const char* args;
  };
  for (const Case& c : {Case{"wallet_open_explorer", "{}"}, Case{"wallet_open_explorer", R"({"operationId":7})"},
                        Case{"wallet_open_explorer", R"({"operationId":null})"},
                        Case{"wallet_open_explorer", R"({"operationId":"a","operationId":"b"})"},
                        Case{"wallet_state", R"({"password":"x"})"},  // a key it does not take
                        Case{"wallet_state", R"({"bogus":1})"}}) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    auto reply = harness.call(c.command, c.args);
    EXPECT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error().is_string()) << reply.text;
  }
  // No body ran: the explorer command would have built a snapshot.
  EXPECT_EQ(harness.call("wallet_state").value().at("revision"), 1);
}

TEST(Dispatcher, ThePrepareInputIsReadAlikeAsAnObjectOrAsTheArrayOfItsFourFields) {
  auto clock = core::testing::make_fake_clock();
  HeadlessHost harness(testing::with_clock(clock));
  // Unlocked, logged in and with a product-token profile, so the wallet core checks every field
  // of the input; the service is unreachable, so an input it accepts ends in API_UNAVAILABLE.
  harness.with_core([&](CoreState& s) {
    core::testing::install_test_key(s.core, core::testing::test_signer());
    core::testing::start_test_session(s.core, clock->wall_millis() + 600'000);
    s.core.orvex.profile = core::testing::orvex_profile(*s.core.wallet_address);
  });
  const std::string to = "\"" + core::testing::test_address(0x22) + "\"";
  const std::string self = "\"" + core::testing::test_address() + "\"";
  struct Case {
    std::string object;
    std::string array;
    // The wallet core's code, or "" for the shell's argument error (a JSON string).
    std::string code;
  };
  const std::vector<Case> cases = {
      {R"({"kind":"private","recipient":)" + to + R"(,"amount":"1"})", R"(["private",null,)" + to + R"(,"1"])",
       "API_UNAVAILABLE"},
      {R"({"kind":"private","recipient":)" + to + R"(,"amount":"0"})", R"(["private",null,)" + to + R"(,"0"])",
       "INVALID_AMOUNT"},
      // Recipient and amount in each other's place: the elements are read in declared order.
      {R"({"kind":"private","recipient":"1","amount":)" + to + "}", R"(["private",null,"1",)" + to + "]",
       "INVALID_AMOUNT"},
      {R"({"kind":"private","recipient":)" + self + R"(,"amount":"1"})", R"(["private",null,)" + self + R"(,"1"])",
       "SELF_TRANSFER"},
      {R"({"kind":"native","recipient":)" + to + R"(,"amount":"1"})", R"(["native",null,)" + to + R"(,"1"])",
       "INVALID_ORVEX_REQUEST"},
      {R"({"kind":"private","groupId":"0x11","recipient":)" + to + R"(,"amount":"1"})",
       R"(["private","0x11",)" + to + R"(,"1"])", "INVALID_ORVEX_REQUEST"},
      {R"({"kind":"private","recipient":"0xzz","amount":"1"})", R"(["private",null,"0xzz","1"])",
       "INVALID_RECIPIENT"},
      // Faults of the input itself are the shell's, in either form.
      {R"({"kind":"private","recipient":)" + to + "}", R"(["private",null,)" + to + "]", ""},
      {R"({"kind":"private","recipient":)" + to + R"(,"amount":"1","note":null})",
       R"(["private",null,)" + to + R"(,"1","x"])", ""},
      {R"({"kind":"Private","recipient":)" + to + R"(,"amount":"1"})", R"(["Private",null,)" + to + R"(,"1"])", ""},
      {R"({"kind":0,"recipient":)" + to + R"(,"amount":"1"})", R"([0,null,)" + to + R"(,"1"])", ""},
      {R"({"kind":"private","groupId":5,"recipient":)" + to + R"(,"amount":"1"})", R"(["private",5,)" + to + R"(,"1"])",
       ""},
      {R"({"kind":"private","recipient":1,"amount":"1"})", R"(["private",null,1,"1"])", ""},
      {R"({"kind":"private","recipient":)" + to + R"(,"amount":1})", R"(["private",null,)" + to + R"(,1])", ""},
  };
  for (const Case& c : cases) {
    for (const std::string* input : {&c.object, &c.array}) {
      SCOPED_TRACE(*input);
      const auto reply = harness.call("wallet_prepare", R"({"input":)" + *input + "}");
      ASSERT_FALSE(reply.ok()) << reply.text;
      if (c.code.empty()) {
        EXPECT_TRUE(reply.error().is_string()) << reply.text;
      } else {
        EXPECT_EQ(reply.code(), c.code) << reply.text;
      }
    }
  }
  // Neither an object nor an array.
  for (const char* input : {R"("private")", "null", "4"}) {
    EXPECT_TRUE(harness.call("wallet_prepare", std::string(R"({"input":)") + input + "}").error().is_string()) << input;
  }
}

}  // namespace
}  // namespace orvex::app
