// The main window: a GTK window holding one WebKitWebView that shows only the program's own
// pages, served from the embedded assets under "orvex://localhost" with the content-security
// policy header. The page reaches the back end only through the script message handler
// "orvex" (with reply); the back end reaches the page only through its emit function.
// Navigation elsewhere, new windows, dropped files and links, and permission requests are
// refused. Main thread only, unless a function says otherwise.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/app_context.h"
#include "records/secret.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace orvex::platform::gtk {

// The script message handler's name, which the page's bridge posts to.
inline constexpr std::string_view kMessageHandlerName = "orvex";
// The page's function that receives events: __orvexEmit(eventName, payloadJsonText).
inline constexpr std::string_view kEmitFunctionName = "__orvexEmit";

// One message from a page, as the back end's entry point takes it.
struct IncomingMessage {
  std::string window_label;
  std::string origin;  // the origin of the page the view shows, "" when it has none
  bool main_frame = false;
  records::SecretString text;  // the message text ("" when the page sent anything but text)
};

// Hands one reply text back to the page that sent the message. Callable from any thread, once;
// the reply is delivered on the main thread.
using ReplySender = std::function<void(std::string reply_text)>;
using MessageHandler = std::function<void(IncomingMessage message, ReplySender reply)>;

// Why the page's web process ended.
enum class PageEnd {
  kCrashed,         // it crashed or was killed
  kMemoryLimit,     // the web engine ended it for using too much memory
  kEndedByProgram,  // it was ended through the web engine's own interface
};

// "crashed", "memory-limit" or "ended-by-program".
std::string_view page_end_text(PageEnd end) noexcept;

// What the window reports besides messages (test builds observe it; the program ignores most).
struct WindowObserver {
  // A navigation the web view was asked to make and refused.
  std::function<void(std::string_view uri)> navigation_refused;
  // A permission request (media, location, notifications...) that was denied.
  std::function<void()> permission_denied;
  // The page finished loading (main frame).
  std::function<void(std::string_view uri)> load_finished;
  // The window was presented at another instance's request.
  std::function<void()> presented;
  // The page's web process ended (reported before the window's own page-ended handler runs).
  std::function<void(PageEnd end)> page_ended;
};

struct WindowOptions {
  const config::AppContext* context = nullptr;  // outlives the window
  const config::WindowConfig* window = nullptr;  // entry of `context`
  std::filesystem::path webview_data_folder;     // local storage and caches of the web view
  bool disable_gpu = false;                      // no hardware acceleration
  bool developer_tools = false;                  // inspector and context menu (debug builds)
};

class AppWindow {
 public:
  // Builds the window and its web view (not yet shown or loaded). The data folder is created
  // owner-only. Returns the window, or a text saying what failed.
  // `on_message` is called on the main thread for every script message; `on_destroyed` once,
  // when the window has been destroyed.
  static std::expected<std::unique_ptr<AppWindow>, std::string> create(
      WindowOptions options, MessageHandler on_message, std::function<void()> on_destroyed);

  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  // Shows the window and loads the configured page from the program's origin.
  void show_and_load();
  // Loads the configured page again (in a new web process when the old one has ended).
  void load_page();
  // `handler` is called on the main thread whenever the page's web process has ended; the view
  // stays blank until a page is loaded again.
  void set_page_ended_handler(std::function<void(PageEnd end)> handler);
  // Brings the window forward (restoring it when minimised).
  void present();
  // Delivers one event to the page: calls its emit function with the name and the payload
  // text as string arguments (data, never script source). Does nothing before the page has
  // installed the function.
  void emit(std::string_view event, std::string_view payload_json);
  // Makes the view let go of the text of the text field that last had the keyboard focus,
  // which the web engine keeps in this process for input methods until a focused field reports
  // other text. An empty field nobody sees, outside the page's reach (no tab stop, hidden from
  // assistive technology), takes the focus for two painted frames and goes again; the focus
  // then returns to where it was, if that is still there. Runs in a script world of its own:
  // the page's script sees only the focus passing through.
  void release_typed_text();

  void set_observer(WindowObserver observer);
  const std::string& label() const noexcept;
  GtkWindow* gtk_window() const noexcept;
  WebKitWebView* web_view() const noexcept;

#if defined(ORVEX_TEST_HOOKS)
  // Test builds only: lets the next navigation to exactly `uri` past the navigation refusal,
  // so that a test can show a page of another origin and check what the back end does with
  // its messages.
  void let_one_navigation_through(std::string uri);
#endif

  struct State;

 private:
  explicit AppWindow(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The version of the WebKitGTK library the program runs with, e.g. "2.50.6".
std::string webkit_version_text();

}  // namespace orvex::platform::gtk
