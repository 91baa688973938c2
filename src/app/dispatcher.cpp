#include "app/dispatcher.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "app/commands.h"
#include "core/wallet_core.h"
#include "records/json.h"

namespace orvex::app {

namespace {

// What a command needs before its body runs: the managed states it is handed, and a shared
// count of the update gate (every wallet command but wallet_state and the four that also
// supersede work in flight, which take their count together with the generation).
enum Needs : unsigned { kHost = 1, kUpdater = 2, kGate = 4 };

// Exactly one of the two handlers is set: `sync` runs inside the dispatcher, `task` as a
// runtime task.
struct CommandEntry {
  std::string_view name;
  unsigned needs;
  ArgKeys keys;
  SyncHandler sync = nullptr;
  TaskHandler task = nullptr;
};

constexpr ArgKeys kNoKeys = 0;
constexpr ArgKeys kPassword = arg_bit(ArgKey::kPassword);
constexpr ArgKeys kAccessCode = arg_bit(ArgKey::kAccessCode);
constexpr ArgKeys kInput = arg_bit(ArgKey::kInput);
constexpr ArgKeys kDraftId = arg_bit(ArgKey::kDraftId);
constexpr ArgKeys kOperationId = arg_bit(ArgKey::kOperationId);
constexpr unsigned kGatedHost = kHost | kGate;

// The seventeen commands. Names are matched byte for byte: no case folding, no trimming.
const std::array<CommandEntry, 17> kTable = {{
    {"wallet_state", kHost, kNoKeys, &wallet_state},
    {"wallet_lock", kGatedHost, kNoKeys, &wallet_lock},
    {"wallet_activity", kGatedHost, kNoKeys, &wallet_activity},
    {"wallet_copy_address", kGatedHost, kNoKeys, &wallet_copy_address},
    {"wallet_open_explorer", kGatedHost, kOperationId, &wallet_open_explorer},
    {"wallet_confirm", kGatedHost, kDraftId, &wallet_confirm},
    {"updater_state", kUpdater, kNoKeys, &updater_state},
    {"wallet_create", kHost, kPassword, nullptr, &wallet_create},
    {"wallet_import", kHost, kPassword, nullptr, &wallet_import},
    {"wallet_export", kGatedHost, kNoKeys, nullptr, &wallet_export},
    {"wallet_unlock", kHost, kPassword, nullptr, &wallet_unlock},
    {"wallet_login", kHost, kAccessCode, nullptr, &wallet_login},
    {"wallet_refresh", kGatedHost, kNoKeys, nullptr, &wallet_refresh},
    {"wallet_prepare", kGatedHost, kInput, nullptr, &wallet_prepare},
    {"wallet_cancel_draft", kGatedHost, kDraftId, nullptr, &wallet_cancel_draft},
    {"updater_check", kUpdater, kNoKeys, nullptr, &updater_check},
    {"updater_install", kHost | kUpdater, kNoKeys, nullptr, &updater_install},
}};

constexpr std::size_t kShortestName = 11;
constexpr std::size_t kLongestName = 20;

const CommandEntry* find_command(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (const auto& entry : kTable) {
    if (entry.name.size() == name.size() && entry.name == name) return &entry;
  }
  return nullptr;
}

// The start every gated command shares: its arguments are read first (a fault is the shell's
// argument error, also while an installation holds the gate), then its count of the update
// gate is taken into `ctx.gate` ("UPDATE_IN_PROGRESS" when refused: nothing else happens).
// Returns the answer that ends the call before the command's body, or none.
[[nodiscard]]
std::optional<CommandResult> begin_command(const CommandEntry& entry, CommandContext& ctx,
                                           const CommandArgs& args) {
  if ((entry.needs & kGate) == 0) return std::nullopt;
  if (auto read = args.check(entry.keys); !read) return shell_argument_error(read.error());
  auto gate = acquire_update_shared(ctx.host->update_gate);
  if (!gate) return command_failure(gate.error());
  ctx.gate = std::move(*gate);
  return std::nullopt;
}

// Runs a task command and answers its call. An exception escaping the handler destroys this
// frame, and the resolver's destructor gives the abnormal-end answer.
asio::awaitable<void> run_task(const CommandEntry& entry, CommandContext ctx, CommandArgs args,
                               Resolver resolver) {
  if (auto refused = begin_command(entry, ctx, args)) {
    resolver.finish(std::move(*refused));
    co_return;
  }
  // The context, and with it a gate count the command did not hand on, ends with the handler's
  // frame, before the answer goes out.
  CommandResult result = co_await entry.task(std::move(ctx), std::move(args));
  resolver.finish(std::move(result));
}

struct Envelope {
  std::string command;
  std::string_view args_text;
};

// {"command": <string>, "args": <object>}, object form only, each key once, nothing else.
[[nodiscard]] records::ReadResult<Envelope> read_envelope(std::string_view text) {
  static constexpr std::array<records::FieldSpec, 2> kFields = {{{"command"}, {"args"}}};
  static constexpr records::RecordShape kShape{"command message", kFields};
  Envelope envelope;
  return records::parse_whole<Envelope>(text, [&](records::JsonReader& reader) -> records::ReadResult<Envelope> {
    if (reader.peek() != '{') return std::unexpected(reader.error("expected an object"));
    auto read = reader.read_record(kShape, [&](std::size_t index) -> records::ReadStatus {
      if (index == 0) {
        auto name = reader.read_string();
        if (!name) return std::unexpected(std::move(name.error()));
        envelope.command = std::move(*name);
        return {};
      }
      if (reader.peek() != '{') return std::unexpected(reader.error("expected an arguments object"));
      auto raw = reader.skip_value();
      if (!raw) return std::unexpected(std::move(raw.error()));
      envelope.args_text = *raw;
      return {};
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return std::move(envelope);
  });
}

[[nodiscard]] bool is_command_name(std::string_view name) {
  return std::find(config::kCommands.begin(), config::kCommands.end(), name) != config::kCommands.end();
}

}  // namespace

Backend::Backend(Shell app, config::PermissionSet permissions)
    : app_(app), permissions_(std::move(permissions)) {}

void Backend::handle_page_message(PageMessage message, ReplyFunction reply) {
  Resolver resolver(std::move(reply));
  auto envelope = read_envelope(message.text.view());
  if (!envelope) {
    resolver.reject_shell(kInvalidMessageMessage);
    return;
  }
  // Only the main frame of a window the capability names, on the page's own origin.
  if (!message.main_frame ||
      !config::caller_permitted(permissions_, message.window_label, message.origin)) {
    resolver.reject_shell(kNotPermittedMessage);
    return;
  }
  if (!config::operation_permitted(permissions_, envelope->command)) {
    resolver.reject_shell(is_command_name(envelope->command) ? kNotPermittedMessage
                                                             : kUnknownCommandMessage);
    return;
  }
  CommandCall call{std::move(envelope->command), envelope->args_text, std::move(resolver)};
  if (!invoke_handler(call)) call.resolver.reject_shell(kUnknownCommandMessage);
  // `message.text` (and with it the raw arguments) is wiped as it goes out of scope; the
  // command holds its own wiping copy of the arguments.
}

bool Backend::invoke_handler(CommandCall& call) {
  const CommandEntry* entry = find_command(call.command);
  if (entry == nullptr) return false;

  if (((entry->needs & kHost) != 0 && !host_) || ((entry->needs & kUpdater) != 0 && !updater_)) {
    call.resolver.reject_shell(kStateNotManagedMessage);
    return true;
  }
  auto args = CommandArgs::parse(call.args_text, entry->keys);
  if (!args) {
    call.resolver.reject(records::CommandError{nlohmann::json(args.error().message)});
    return true;
  }
  CommandContext ctx{app_, host_, updater_, {}};
  if (entry->sync != nullptr) {
    std::optional<CommandResult> result;
    try {
      result = begin_command(*entry, ctx, *args);
      if (!result) result = entry->sync(ctx, *args);
    } catch (...) {
      // Nothing may escape into the toolkit's main loop; the command ended abnormally (and a
      // wallet-core guard it held has poisoned the mutex on the way out).
      result.reset();
    }
    // A gate count the command did not hand on is given back before the answer goes out.
    ctx.gate.release();
    if (result) {
      call.resolver.finish(std::move(*result));
    } else {
      call.resolver.reject_shell(kAbnormalEndMessage);
    }
    return true;
  }
  // The whole call moves into the task; its handle is dropped at once.
  app_.runtime.spawn(run_task(*entry, std::move(ctx), std::move(*args), std::move(call.resolver)));
  return true;
}

void Backend::on_window_event(std::string_view /*window_label*/, WindowEvent event) {
  if (event != WindowEvent::kDestroyed) return;
  if (!host_) return;
  host_->action_generation.fetch_add(1);
  if (auto guard = lock_core(*host_)) core::lock_wallet((*guard)->core);
}

}  // namespace orvex::app
