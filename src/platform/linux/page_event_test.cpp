#include "platform/linux/page_event.h"

#include <jsc/jsc.h>

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// The script engine keeps small allocations of its own for the life of the process (caches of
// its threads and machines) that the leak check of sanitizer builds cannot tell from leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libjavascriptcoregtk-4.1.so\n";
}

namespace orvex::platform::gtk {
namespace {

constexpr std::string_view kFunction = "__orvexEmit";

struct ContextDeleter {
  void operator()(JSCContext* context) const { g_object_unref(context); }
};
using Context = std::unique_ptr<JSCContext, ContextDeleter>;

// One virtual machine for the whole test program, never released, as in a web process: the
// engine's tear-down of a machine runs a shared-pointer release that this program's sanitizer
// build resolves to its own instrumented copy, which cannot see the engine's types.
JSCVirtualMachine* machine() {
  static JSCVirtualMachine* const vm = jsc_virtual_machine_new();
  return vm;
}

// Runs `script` in a fresh script context whose window has `__orvexEmit` (when `with_function`)
// recording what it was called with; returns the recorded "event|payload", or "none".
std::string run_in_page(const std::string& script, bool with_function = true) {
  Context context(jsc_context_new_with_virtual_machine(machine()));
  const std::string setup = std::string("var window = globalThis; var got = 'none';") +
                            (with_function ? "window.__orvexEmit = function (e, p) { got = e + '|' + p; };" : "");
  g_object_unref(jsc_context_evaluate(context.get(), setup.c_str(), static_cast<gssize>(setup.size())));
  g_object_unref(jsc_context_evaluate(context.get(), script.c_str(), static_cast<gssize>(script.size())));
  if (JSCException* exception = jsc_context_get_exception(context.get())) {
    return std::string("exception: ") + jsc_exception_get_message(exception);
  }
  const char probe[] = "typeof pwned === 'undefined' ? got : 'ran: ' + pwned";
  JSCValue* value = jsc_context_evaluate(context.get(), probe, -1);
  char* text = jsc_value_to_string(value);
  std::string result(text);
  g_free(text);
  g_object_unref(value);
  return result;
}

TEST(PageEvent, ThePageReceivesEveryTextExactlyAsGiven) {
  const std::string_view payloads[] = {
      R"({"revision":7,"wallet":{"address":"0xab"},"lastSyncAt":null,"syncError":null})",
      "",
      R"(quote " backslash \ both \" and \\ )",
      R"("); pwned = 1; (")",
      "'); pwned = 1; ('",
      "`${pwned = 1}`",
      "line\nfeed\rreturn\ttab\x01\x1f\x7f end",
      "separators \u2028 and \u2029 inside",
      "</script><script>pwned = 1</script>",
      "Синхронизировано · 12:00 😀",
      "\\u0041 stays six characters",
  };
  for (const std::string_view payload : payloads) {
    const std::string script = page_event_script(kFunction, "wallet-state", payload);
    EXPECT_EQ(run_in_page(script), "wallet-state|" + std::string(payload)) << script;
  }
}

TEST(PageEvent, TheEventNameIsALiteralToo) {
  const std::string_view event = "x\"); pwned = 1; (\"";
  EXPECT_EQ(run_in_page(page_event_script(kFunction, event, "{}")), std::string(event) + "|{}");
}

TEST(PageEvent, APageWithoutTheFunctionIsLeftAlone) {
  // A page that has not installed its bridge yet (or a foreign one) neither fails nor runs anything.
  EXPECT_EQ(run_in_page(page_event_script(kFunction, "wallet-state", "{}"), false), "none");
}

}  // namespace
}  // namespace orvex::platform::gtk
