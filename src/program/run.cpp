#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "api/client.h"
#include "app/dispatcher.h"
#include "app/refresh.h"
#include "app/runtime.h"
#include "config/app_context.h"
#include "core/wallet_core.h"
#include "platform/linux/app_window.h"
#include "platform/linux/desktop_gtk.h"
#include "platform/linux/message_box.h"
#include "platform/linux/single_instance.h"
#include "program/data_folder.h"
#include "program/inherited_children.h"
#include "program/page_debugging.h"
#include "program/page_restarts.h"
#include "program/process_settings.h"
#include "program/program.h"
#include "program/startup_report.h"
#include "program/test_hook.h"
#include "updater/commands.h"
#include "updater/state.h"

namespace orvex::program {
namespace {

namespace gtk = platform::gtk;

constexpr std::size_t kContextStackBytes = 8'388'608;
// How long a second start waits for the running instance to answer before it reports "busy".
constexpr std::chrono::milliseconds kPresentTimeout{3000};

// What every report of this process names.
struct ReportTexts {
  std::optional<std::filesystem::path> folder;
  std::string product_name;
  std::string identifier;
  std::string version;
};

// Everything the program keeps for its whole life. Never destroyed: the process ends with the
// window, without waiting for tasks or tearing anything down.
struct Program {
  const config::AppContext* context = nullptr;
  ReportTexts report;
  std::unique_ptr<app::Runtime> runtime;
  gtk::GtkEventSink events;
  gtk::GtkClipboardSeam clipboard;
  gtk::GtkLinkOpener links;
  gtk::GtkFileDialogs dialogs;
  std::unique_ptr<app::Backend> backend;
  std::unique_ptr<gtk::AppWindow> window;
  std::unique_ptr<gtk::InstanceService> instance;
  // The wallet core's clock, made when the core is opened; it also times the page restarts.
  std::shared_ptr<const core::Clock> clock;
  std::unique_ptr<PageRestarts> page_restarts;
};

void show_report_message(const ReportMessage& message, std::string_view stage,
                         std::string_view detail) {
  if (test_hook::take_report(stage, detail)) return;
  gtk::show_error_message(message.caption, message.text);
}

[[noreturn]] void report_and_exit(const ReportTexts& texts, std::string_view stage,
                                  std::string detail) {
  const StartupFailure failure{texts.folder, texts.product_name, texts.identifier, texts.version,
                               stage, std::move(detail)};
  report_startup_failure(failure, current_report_environment(gtk::webkit_version_text()),
                         [&](const ReportMessage& m) { show_report_message(m, stage, failure.detail); });
  std::_Exit(kExitReported);
}

// Setup may also fail "back to the shell" (no home folder to put the data in): the shell ends
// the program with its own message and no report.
[[noreturn]] void shell_failure(std::string_view what) {
  std::cerr << "orvex: " << what << std::endl;
  std::_Exit(kExitReported);
}

void handle_page_message(Program& program, gtk::IncomingMessage incoming, gtk::ReplySender reply) {
  app::PageMessage message{std::move(incoming.window_label), std::move(incoming.origin),
                           incoming.main_frame, std::move(incoming.text)};
  reply = test_hook::observe_reply(message.origin, message.text, std::move(reply));
  program.backend->handle_page_message(std::move(message), std::move(reply));
}

// The page's process ended and the window is blank. The back end holds every state the page
// shows, and a newly loaded page takes the next snapshot whatever its revision: the page is
// simply loaded again. A second end soon after the first means the web engine cannot run the
// page here; that is reported as a failure of the web view.
void on_page_ended(Program& program, gtk::PageEnd end) {
  if (program.page_restarts->on_end() == PageRestarts::Decision::kReload) {
    program.window->load_page();
    return;
  }
  report_and_exit(program.report, kStageWebview,
                  "the page's process ended again within " + std::to_string(kQuickPageEnd.count()) +
                      " s: " + std::string(gtk::page_end_text(end)));
}

std::optional<std::string> probe_wallet(const std::filesystem::path& folder) {
  auto core = core::open_wallet_core(folder);
  if (!core) return std::string(core.error().text());
  return std::nullopt;  // closed again here: the lock is released with the core
}

// The setup hook: runs once on the main thread before the event loop takes over. Failures the
// user can act on are reported and end the process.
void setup_app(Program& program) {
  const config::AppContext& context = *program.context;
  const std::string& identifier = context.identity.identifier;
  const EnvLookup env = process_env;

  auto folder = choose_app_data_folder(identifier, env, probe_wallet);
  if (!folder) {
    if (folder.error().kind == FolderFailure::Kind::kNoPlatformFolder) {
      shell_failure("the user's data folder cannot be resolved (no home folder)");
    }
    report_and_exit(program.report, folder.error().stage, folder.error().detail);
  }

  test_hook::use_data_folder(*folder);

  program.clock = test_hook::program_clock();
  auto core = core::open_wallet_core_with_clock(*folder, program.clock);
  if (!core) {
    const std::string code(core.error().text());
    if (core.error() == storage::StorageError::kAppDataBusy) {
      // The running instance holds the lock: bring its window forward, or say it is busy.
      if (gtk::present_running_instance(identifier, kPresentTimeout)) std::_Exit(kExitPresented);
      report_and_exit(program.report, kStageBusy, code);
    }
    report_and_exit(program.report, kStageStorage, code);
  }

  auto client = api::ApiClient::create(api::ApiClientSettings{
      std::string(config::kServiceBaseUrl), std::string(config::kTestCaFile)});
  if (!client) report_and_exit(program.report, kStageHttp, "HTTP_INIT_FAILED");

  auto host = std::make_shared<app::AppState>(std::shared_ptr<const api::ApiClient>(std::move(*client)),
                                              std::move(*core));
  program.backend->manage(host);

  // The updater's state and commands. The context lives as long as the process, so the
  // updater shares it without owning it.
  auto updater_state = std::make_shared<updater::UpdaterState>(context, program.events);
  updater::UpdaterSetup updater_setup;
  updater_setup.context = std::shared_ptr<const config::AppContext>(std::shared_ptr<void>(), &context);
  updater_setup.transport.ca_file = std::string(config::kTestCaFile);
  program.backend->manage_updater(
      std::make_shared<updater::UpdaterCommandSet>(std::move(updater_state), std::move(updater_setup)));

  const auto state_folder = platform_state_folder(identifier, env);
  if (!state_folder) shell_failure("the user's state folder cannot be resolved (no home folder)");
  gtk::WindowOptions options;
  options.context = &context;
  options.window = &context.main_window();
  options.webview_data_folder = webview_data_folder(*state_folder, ::geteuid() == 0);
  options.disable_gpu = hardware_acceleration_disabled(env("ORVEX_DISABLE_GPU"));
#if !defined(NDEBUG)
  options.developer_tools = true;
#endif
  auto window = gtk::AppWindow::create(
      options,
      [&program](gtk::IncomingMessage message, gtk::ReplySender reply) {
        handle_page_message(program, std::move(message), std::move(reply));
      },
      [&program] {
        program.backend->on_window_event(program.context->main_window().label,
                                         app::WindowEvent::kDestroyed);
        program.events.remove_window(program.window.get());
        gtk_main_quit();
      });
  if (!window) report_and_exit(program.report, kStageWebview, window.error());
  program.window = std::move(*window);
  program.events.add_window(program.window.get());
  program.dialogs.set_parent(program.window->gtk_window());
  program.page_restarts = std::make_unique<PageRestarts>(program.clock);
  program.window->set_page_ended_handler([&program](gtk::PageEnd end) { on_page_ended(program, end); });
  test_hook::attach(*program.window);
  program.window->show_and_load();

  // The wallet-state ticker and the background refresh, for the life of the process.
  app::start_background_tasks(program.backend->app(), host);

  // The name is taken only now that there is a window to present.
  program.instance = gtk::InstanceService::start(
      identifier, [&program] { program.window->present(); },
      [] { test_hook::instance_ready(); });
}

}  // namespace

[[noreturn]] void run_app() {
  // Before anything of WebKit exists: its debugging server would otherwise open the page to any
  // local process that reaches the address these variables name.
  close_page_debugging(kAutomationBuild);

  // The configuration is built on a thread of its own with a generous stack, and handed back
  // whole.
  struct ContextJob {
    std::optional<config::AppContext> context;
  } job;
  pthread_attr_t attributes;
  pthread_t thread;
  if (pthread_attr_init(&attributes) != 0 ||
      pthread_attr_setstacksize(&attributes, kContextStackBytes) != 0 ||
      pthread_create(
          &thread, &attributes,
          [](void* data) -> void* {
            auto* work = static_cast<ContextJob*>(data);
            auto built = config::build_app_context(config::embedded_asset_table());
            if (built) work->context = std::move(*built);
            return nullptr;
          },
          &job) != 0) {
    std::cerr << "unable to create thread with 8MiB stack" << std::endl;
    std::_Exit(kExitContextFailed);
  }
  pthread_setname_np(thread, "orvex-context");
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  if (!job.context) {
    std::cerr << "orvex: the generated context failed while it was being created" << std::endl;
    std::_Exit(kExitContextFailed);
  }

  static Program program;  // lives until the process ends
  static const config::AppContext context = std::move(*job.context);
  program.context = &context;
  const std::string& identifier = context.identity.identifier;
  program.report = ReportTexts{platform_state_folder(identifier, process_env),
                               context.identity.product_name.empty()
                                   ? std::string("Orvex")
                                   : context.identity.product_name,
                               identifier, std::string(config::kVersionText)};

  // After an update this is a new image of the same process: the old image's web engine
  // processes are still its children, and are reaped as they end.
  reap_inherited_children();

  // The application: the toolkit (which needs a display) and the runtime.
  if (!gtk_init_check(nullptr, nullptr)) {
    report_and_exit(program.report, kStageRuntime, "cannot open the display");
  }
  try {
    program.runtime = std::make_unique<app::Runtime>();
  } catch (const std::exception& e) {
    report_and_exit(program.report, kStageRuntime, e.what());
  }
  program.backend = std::make_unique<app::Backend>(
      app::Shell{*program.runtime, program.events, program.clipboard, program.links,
                 test_hook::file_dialogs(program.dialogs)},
      context.security.permissions);

  setup_app(program);
  gtk_main();
  // The window is gone: end at once, without waiting for tasks or flushing anything.
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace orvex::program
