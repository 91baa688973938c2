// What the web view keeps in the program's process of the text typed into the page, through a
// real window and web view under a virtual display. The engine hands the focused text field's
// text to the view's input method and keeps it there; a field disabled while it holds a secret
// never replaces it. The window's release makes the view let go of it without disturbing the
// page. The input method here is a recording one, which sees exactly what the engine hands over.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "config/app_context.h"
#include "config/assets.h"
#include "main_loop_support.h"
#include "platform/linux/app_window.h"

namespace {

// What the engine last handed to the input method. Main thread only.
struct Handed {
  std::optional<std::string> surrounding;  // none until the engine reports any text
};
Handed handed;

struct RecordingContext {
  WebKitInputMethodContext parent_instance;
};
struct RecordingContextClass {
  WebKitInputMethodContextClass parent_class;
};

G_DEFINE_TYPE(RecordingContext, recording_context, WEBKIT_TYPE_INPUT_METHOD_CONTEXT)

void recording_context_init(RecordingContext*) {}

void recording_context_class_init(RecordingContextClass* klass) {
  auto* context_class = WEBKIT_INPUT_METHOD_CONTEXT_CLASS(klass);
  context_class->notify_surrounding = [](WebKitInputMethodContext*, const gchar* text, guint length,
                                         guint, guint) { handed.surrounding = std::string(text, length); };
}

}  // namespace

namespace orvex::platform::gtk {
namespace {

using orvex::testing::run_until;

// WebKit lets go of the script context that carries results once it has been idle for a while,
// which destroys a script engine whose library was built without the type information this
// sanitized test's checks read (a false report that ends the test). A test that waits long,
// failing, would run into it: every such context is kept for the life of the test process.
void keep_context_of(JSCValue* value) {
  static JSCContext* kept = nullptr;
  JSCContext* context = jsc_value_get_context(value);
  if (context != nullptr && context != kept) kept = JSC_CONTEXT(g_object_ref(context));
}

// Runs a function body in the page's own world and gives its result as text ("" for none).
std::optional<std::string> page_script(WebKitWebView* view, const std::string& script) {
  struct Outcome {
    bool done = false;
    std::string text;
  } outcome;
  webkit_web_view_call_async_javascript_function(
      view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value != nullptr) {
          keep_context_of(value);
          if (!jsc_value_is_undefined(value)) {
            char* text = jsc_value_to_string(value);
            out->text = text != nullptr ? text : "";
            g_free(text);
          }
          g_object_unref(value);
        }
        out->done = true;
      },
      &outcome);
  if (!run_until([&] { return outcome.done; })) return std::nullopt;
  return outcome.text;
}

class TypedText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    auto context = config::build_app_context(config::embedded_asset_table());
    ASSERT_TRUE(context.has_value());
    context_.emplace(std::move(*context));
    ASSERT_NE(mkdtemp(scratch_), nullptr);
    WindowOptions options;
    options.context = &*context_;
    options.window = &context_->main_window();
    options.webview_data_folder = std::filesystem::path(scratch_) / "webview";
    options.disable_gpu = true;
    auto window = AppWindow::create(options, [](IncomingMessage, ReplySender) {}, [] {});
    ASSERT_TRUE(window.has_value()) << window.error();
    window_ = std::move(*window);
    bool loaded = false;
    WindowObserver observer;
    observer.load_finished = [&loaded](std::string_view) { loaded = true; };
    window_->set_observer(std::move(observer));
    window_->show_and_load();
    ASSERT_TRUE(run_until([&] { return loaded; })) << "the page never finished loading";
    view_ = window_->web_view();
    handed = {};
    GObject* recorder = G_OBJECT(g_object_new(recording_context_get_type(), nullptr));
    webkit_web_view_set_input_method_context(view_, WEBKIT_INPUT_METHOD_CONTEXT(recorder));
    g_object_unref(recorder);
  }

  void TearDown() override {
    window_.reset();
    std::filesystem::remove_all(scratch_);
  }

  // How many fields hidden from assistive technology the document holds: the page has none of
  // its own, so any is one the release left behind.
  std::optional<std::string> leftovers() {
    return page_script(view_, "return String(document.querySelectorAll('input[aria-hidden]').length);");
  }

  std::optional<config::AppContext> context_;
  char scratch_[32] = "/tmp/orvex-typed-XXXXXX";
  std::unique_ptr<AppWindow> window_;
  WebKitWebView* view_ = nullptr;
};

// A code typed into a text field, then the log-in button clicked (the focus moves to it) and
// the field disabled and emptied, as the log-in screen does: the engine keeps the code for the
// input method, as nothing focused and editable reports other text, until the release.
TEST_F(TypedText, TheReleaseReplacesTheCodeOfAFieldThatLostTheFocusWithNothing) {
  const std::string code = "b7e1c0de5a7e4b1f9d2c3a4b5c6d7e8f";
  ASSERT_TRUE(page_script(view_,
                          "const field = document.createElement('input'); field.id = 'code';"
                          "const button = document.createElement('button'); button.id = 'log-in';"
                          "button.textContent = 'log in'; document.body.append(field, button);"
                          "field.focus(); document.execCommand('insertText', false, '" + code + "');"));
  ASSERT_TRUE(run_until([&] { return handed.surrounding == code; }))
      << "the engine never handed the typed code over: " << handed.surrounding.value_or("(nothing)");
  // After two painted frames each step has been handed over, if the engine hands anything.
  const std::string two_frames =
      "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));";
  ASSERT_TRUE(page_script(view_, "document.getElementById('log-in').focus();" + two_frames));
  ASSERT_TRUE(page_script(view_,
                          "const field = document.getElementById('code');"
                          "field.disabled = true; field.value = '';" + two_frames));
  // The fault the release mends: nothing the page did replaced the code.
  EXPECT_EQ(handed.surrounding, code);

  window_->release_typed_text();
  ASSERT_TRUE(run_until([&] { return handed.surrounding == std::string(); }))
      << "the input method still holds " << handed.surrounding.value_or("(nothing)");
  // The page is as it was: its field disabled and empty, nothing added.
  EXPECT_EQ(page_script(view_, "const f = document.getElementById('code'); return f.disabled + ' ' + f.value.length;"),
            "true 0");
  ASSERT_TRUE(run_until([&] { return leftovers() == "0"; })) << "the release left " << leftovers().value_or("?");
}

// The focus passes through and comes back to the element that had it, as long as the page did
// not move it meanwhile; where the page moves it, the page's choice stands.
TEST_F(TypedText, TheFocusReturnsWhereItWasUnlessThePageMovedIt) {
  ASSERT_TRUE(page_script(view_,
                          "for (const id of ['first', 'second']) {"
                          "  const button = document.createElement('button'); button.id = id;"
                          "  button.textContent = id; document.body.append(button); }"
                          "document.getElementById('first').focus();"));
  struct Case {
    const char* after_release;  // what the page does right after the release starts
    const char* focused;        // the id of the element that has the focus once it is over
  };
  for (const Case& c : {Case{"", "first"},
                        Case{"document.getElementById('second').focus();", "second"}}) {
    SCOPED_TRACE(c.after_release);
    ASSERT_TRUE(page_script(view_, "document.getElementById('first').focus();"));
    window_->release_typed_text();
    // Runs after the release's own script has put its field in place and focused it.
    ASSERT_TRUE(page_script(view_, std::string("window.sawField = document.activeElement.tagName === 'INPUT';") +
                                       c.after_release));
    ASSERT_TRUE(run_until([&] { return leftovers() == "0"; })) << "the release left " << leftovers().value_or("?");
    EXPECT_EQ(page_script(view_, "return String(window.sawField);"), "true");
    EXPECT_EQ(page_script(view_, "return document.activeElement.id;"), c.focused);
  }
}

}  // namespace
}  // namespace orvex::platform::gtk
