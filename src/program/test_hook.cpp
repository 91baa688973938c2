// Built only with ORVEX_TEST_HOOKS or ORVEX_TEST_DIALOGS (see test_hook.h).
#include "program/test_hook.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#if defined(ORVEX_TEST_DIALOGS)
#include "platform/linux/scripted_dialogs.h"
#endif
#include "program/startup_report.h"
#if defined(ORVEX_TEST_CLOCK)
#include "program/test_clock.h"
#endif

namespace orvex::program::test_hook {

namespace gtk = platform::gtk;

#if defined(ORVEX_TEST_DIALOGS)

namespace {
gtk::ScriptedFileDialogs* scripted_dialogs = nullptr;  // set once, main thread
}  // namespace

platform::FileDialogs& file_dialogs(platform::FileDialogs& real) {
  scripted_dialogs = new gtk::ScriptedFileDialogs(real);  // lives as long as the process
  return *scripted_dialogs;
}

void use_data_folder(const std::filesystem::path& folder) {
  if (scripted_dialogs != nullptr) scripted_dialogs->set_script(folder / gtk::kDialogScriptName);
}

#endif

#if defined(ORVEX_TEST_HOOKS)

namespace {

// The socket to the test: lines out, command lines in.
class Hook {
 public:
  explicit Hook(int fd) : fd_(fd) {}

  // Writes `line` and a line feed in one write. Any thread.
  void send(std::string_view line) {
    static std::mutex mutex;
    std::string text(line);
    text.push_back('\n');
    const std::lock_guard lock(mutex);
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  // Calls `handler` on the main thread for every command line received. Main thread.
  void listen(std::function<void(std::string_view)> handler) {
    handler_ = std::move(handler);
    GIOChannel* channel = g_io_channel_unix_new(fd_);
    g_io_add_watch(
        channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](GIOChannel* source, GIOCondition, gpointer data) -> gboolean {
          auto* hook = static_cast<Hook*>(data);
          static std::string pending;
          char buffer[4096];
          const ssize_t n = ::read(g_io_channel_unix_get_fd(source), buffer, sizeof buffer);
          if (n <= 0) return G_SOURCE_REMOVE;
          pending.append(buffer, static_cast<std::size_t>(n));
          std::size_t newline;
          while ((newline = pending.find('\n')) != std::string::npos) {
            const std::string command = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            if (hook->handler_) hook->handler_(command);
          }
          return G_SOURCE_CONTINUE;
        },
        this);
    g_io_channel_unref(channel);
  }

 private:
  int fd_;
  std::function<void(std::string_view)> handler_;
};

// A program started by another launcher (a WebDriver, which passes no descriptors), or started
// again by its own update (descriptors are closed on exec), finds the test by the path of its
// listening socket instead.
int connect_to_socket(const char* path) {
  if (path == nullptr) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(path);
  if (length == 0 || length >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path, length);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The hook of this process, set up on first use; none when neither variable leads to a test.
Hook* active() {
  static Hook* hook = []() -> Hook* {
    const char* text = std::getenv("ORVEX_TEST_HOOK_FD");
    if (text == nullptr) {
      const int fd = connect_to_socket(std::getenv("ORVEX_TEST_HOOK_SOCKET"));
      return fd < 0 ? nullptr : new Hook(fd);
    }
    int fd = -1;
    const auto [end, error] = std::from_chars(text, text + std::strlen(text), fd);
    if (error != std::errc() || *end != '\0' || fd < 3 || ::fcntl(fd, F_GETFD) < 0) return nullptr;
    // The web view's helper processes must not inherit the test's socket.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return new Hook(fd);
  }();
  return hook;
}

#if defined(ORVEX_TEST_CLOCK)
// Lives as long as the process: the wallet core and the page restarts share it.
const std::shared_ptr<AdjustableClock>& adjustable_clock() {
  static const auto clock = std::make_shared<AdjustableClock>();
  return clock;
}
#endif

// The first line of a message names its command ({"command":"<name>",...} as the page's bridge
// writes it); the answer is reported by that name without reading the arguments.
std::string command_of(const records::SecretString& text) {
  constexpr std::string_view prefix = "{\"command\":\"";
  const std::string_view view = text.view();
  if (!view.starts_with(prefix)) return "?";
  const std::size_t end = view.find('"', prefix.size());
  if (end == std::string_view::npos || end - prefix.size() > 32) return "?";
  return std::string(view.substr(prefix.size(), end - prefix.size()));
}

// ---- the commands a test sends, each "<verb> <argument>" --------------------------------------

void navigate(Hook&, gtk::AppWindow& window, const std::string& uri) {
  // The window's navigation rule judges the load like any other.
  if (WebKitWebView* view = window.web_view()) webkit_web_view_load_uri(view, uri.c_str());
}

void load_foreign_page(Hook&, gtk::AppWindow& window, const std::string& base_uri) {
  // A page of another origin that asks for the wallet state the way the real page does.
  static const char kHtml[] =
      "<!doctype html><script>window.webkit.messageHandlers.orvex.postMessage("
      "'{\"command\":\"wallet_state\",\"args\":{}}');</script>";
  WebKitWebView* view = window.web_view();
  if (view == nullptr) return;
  window.let_one_navigation_through(base_uri);
  webkit_web_view_load_html(view, kHtml, base_uri.c_str());
}

void screenshot(Hook&, gtk::AppWindow& window, const std::string& file) {
  webkit_web_view_get_snapshot(
      window.web_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        auto* target = static_cast<std::string*>(data);
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        const bool saved = surface != nullptr &&
                           cairo_surface_write_to_png(surface, target->c_str()) == CAIRO_STATUS_SUCCESS;
        if (surface != nullptr) cairo_surface_destroy(surface);
        if (Hook* h = active()) h->send(saved ? "screenshot-saved" : "screenshot-failed");
        delete target;
      },
      new std::string(file));
}

void probe_inline_script(Hook&, gtk::AppWindow& window, const std::string&) {
  // Whether the page's policy lets an inline script run (only the development form does).
  static const char kProbe[] =
      "const s = document.createElement('script');"
      "s.textContent = 'window.__orvexInlineProbe = true;';"
      "document.head.appendChild(s); s.remove();"
      "const ran = window.__orvexInlineProbe === true;"
      "delete window.__orvexInlineProbe; return ran;";
  webkit_web_view_call_async_javascript_function(
      window.web_view(), kProbe, -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        std::string outcome = "error";
        if (value != nullptr) {
          outcome = jsc_value_to_boolean(value) ? "ran" : "blocked";
          g_object_unref(value);
        }
        g_clear_error(&error);
        if (Hook* h = active()) h->send("inline-script " + outcome);
      },
      nullptr);
}

#if defined(ORVEX_TEST_CLOCK)
void advance_clock(Hook& hook, gtk::AppWindow&, const std::string& seconds) {
  // The next wallet-state tick applies the idle rule to the moved clock.
  if (const auto step = parse_clock_step(seconds)) {
    hook.send("clock-advanced " + std::to_string(adjustable_clock()->advance(*step).count()));
  } else {
    hook.send("clock-refused " + seconds);
  }
}
#endif

void close_window(Hook&, gtk::AppWindow& window, const std::string&) {
  if (GtkWindow* gtk_window = window.gtk_window()) gtk_widget_destroy(GTK_WIDGET(gtk_window));
}

struct Verb {
  std::string_view name;
  void (*run)(Hook& hook, gtk::AppWindow& window, const std::string& argument);
};

constexpr Verb kVerbs[] = {
    {"navigate", navigate},
    {"foreign-page", load_foreign_page},
    {"screenshot", screenshot},
    {"probe-inline-script", probe_inline_script},
#if defined(ORVEX_TEST_CLOCK)
    {"clock-advance", advance_clock},
#endif
    {"close", close_window},
};

}  // namespace

std::shared_ptr<const core::Clock> program_clock() {
#if defined(ORVEX_TEST_CLOCK)
  return adjustable_clock();
#else
  return core::make_system_clock();
#endif
}

bool take_report(std::string_view stage, std::string_view detail) {
  Hook* hook = active();
  if (hook == nullptr) return false;
  // A test reads the report from the log file and this line.
  hook->send("report " + std::string(stage) + " " + flatten_line_breaks(detail));
  return true;
}

gtk::ReplySender observe_reply(std::string_view origin, const records::SecretString& text,
                               gtk::ReplySender reply) {
  Hook* hook = active();
  if (hook == nullptr) return reply;
  return [hook, inner = std::move(reply), command = command_of(text),
          origin = std::string(origin)](std::string answer) {
    hook->send("reply " + origin + " " + command + " " + answer);
    inner(std::move(answer));
  };
}

void attach(gtk::AppWindow& window) {
  Hook* hook = active();
  if (hook == nullptr) return;
  gtk::WindowObserver observer;
  observer.navigation_refused = [hook](std::string_view uri) {
    hook->send("navigation-refused " + std::string(uri));
  };
  observer.permission_denied = [hook] { hook->send("permission-denied"); };
  observer.load_finished = [hook](std::string_view uri) { hook->send("loaded " + std::string(uri)); };
  observer.presented = [hook] { hook->send("presented"); };
  observer.page_ended = [hook](gtk::PageEnd end) {
    hook->send("page-ended " + std::string(gtk::page_end_text(end)));
  };
  window.set_observer(std::move(observer));
  hook->listen([&window, hook](std::string_view line) {
    const std::size_t space = line.find(' ');
    const std::string_view name = line.substr(0, space);
    const std::string argument(space == std::string_view::npos ? "" : line.substr(space + 1));
    for (const Verb& verb : kVerbs) {
      if (verb.name == name) {
        verb.run(*hook, window, argument);
        return;
      }
    }
    hook->send("unknown-command " + std::string(name));
  });
}

void instance_ready() {
  if (Hook* hook = active()) hook->send("instance-ready");
}

#endif

}  // namespace orvex::program::test_hook
