/*
 * Parses a command's JSON arguments object once, into byte ranges over a wiping copy of its text,
 * then decodes each key on demand by that key's own rule. parse checks the object with the strict
 * record reader and records where each known key's value sits. It then refuses any key the command
 * does not allow. The typed readers each rescan only their key's slice. check runs the matching
 * reader for each requested key and keeps nothing, so a command can have all its arguments
 * validated before it acts.
 */
#include "app/command_args.h"

#include <utility>

#include "records/json.h"

namespace orvex::app {

namespace {

// Indexed by the ArgKey's numeric value, so this order must match the enum's: kPassword is 0 and
// kOperationId is 4.
constexpr std::array<std::string_view, kArgKeyCount> kArgKeyTexts = {
    "password", "accessCode", "input", "draftId", "operationId"};

// Only the key's name and the fault go into the message, never the value, which may be a password.
ArgError arg_error(ArgKey key, std::string_view what) {
  return ArgError{"invalid argument \"" + std::string(arg_key_text(key)) + "\": " + std::string(what)};
}

// Whether a read succeeded, without what it read.
template <class T>
ArgResult<void> outcome_of(const ArgResult<T>& read) {
  // Carries over only the error; a value that was read stays with the caller's temporary result.
  if (!read) return std::unexpected(read.error());
  return {};
}

}  // namespace

std::string_view arg_key_text(ArgKey key) noexcept {
  return kArgKeyTexts[static_cast<std::size_t>(key)];
}

ArgResult<CommandArgs> CommandArgs::parse(std::string_view object_text, ArgKeys allowed) {
  CommandArgs args;
  // The arguments text is copied into wiping storage first, and every slot is an offset and length
  // into this copy rather than into the caller's text.
  args.text_.assign(object_text);
  const std::string_view text = args.text_.view();

  // Every key the dispatcher knows, optional, so the strict record driver refuses unknown and
  // repeated keys; a key this command does not take is refused afterwards.
  static constexpr std::array<records::FieldSpec, kArgKeyCount> kFields = {{
      {"password", records::FieldPresence::kOptional},
      {"accessCode", records::FieldPresence::kOptional},
      {"input", records::FieldPresence::kOptional},
      {"draftId", records::FieldPresence::kOptional},
      {"operationId", records::FieldPresence::kOptional},
  }};
  static constexpr records::RecordShape kShape{"command arguments", kFields};

  records::JsonReader reader(text);
  if (reader.peek() != '{') return std::unexpected(ArgError{"invalid arguments: expected an object"});
  // For each key found, the callback records where its value starts (after leading whitespace) and
  // how long it is, instead of decoding it; index follows kFields, which is in ArgKey order. For
  // example, in {"draftId": "a1"} the draftId slot covers the 4 bytes "a1" including its quotes.
  auto read = reader.read_record(kShape, [&](std::size_t index) -> records::ReadStatus {
    reader.skip_whitespace();
    const std::size_t start = reader.position();
    auto value = reader.skip_value();
    if (!value) return std::unexpected(std::move(value.error()));
    args.slots_[index] = Slot{start, value->size()};
    return {};
  });
  if (!read) return std::unexpected(ArgError{"invalid arguments: " + read.error().message});
  if (auto done = reader.finish(); !done) {
    return std::unexpected(ArgError{"invalid arguments: " + done.error().message});
  }
  // The record reader already refused unknown and repeated keys; this refuses a known key outside
  // `allowed`, naming the first such key in ArgKey order.
  for (std::size_t i = 0; i < kArgKeyCount; ++i) {
    const auto key = static_cast<ArgKey>(i);
    if (args.slots_[i] && (allowed & arg_bit(key)) == 0) {
      return std::unexpected(arg_error(key, "not taken by this command"));
    }
  }
  return args;
}

std::string_view CommandArgs::raw(ArgKey key) const {
  const auto& slot = slots_[static_cast<std::size_t>(key)];
  // An absent key gives an empty view; the readers check has() before calling this.
  if (!slot) return {};
  return text_.view().substr(slot->offset, slot->length);
}

ArgResult<records::SecretString> CommandArgs::secret_text(ArgKey key) const {
  if (!has(key)) return std::unexpected(arg_error(key, "missing"));
  const std::string_view value = raw(key);
  records::SecretString out;
  // Decoded text is never longer than its JSON form, so the buffer never moves (and no
  // unwiped copy is left behind).
  out.reserve(value.size());
  records::JsonReader reader(value);
  // Decodes the quoted JSON string straight into the secret's buffer; any other JSON type fails as
  // "expected a string".
  if (!reader.read_string_into(out.raw())) return std::unexpected(arg_error(key, "expected a string"));
  return out;
}

ArgResult<std::optional<records::SecretString>> CommandArgs::optional_secret_text(ArgKey key) const {
  // Both an absent key and a literal null give an empty optional, not an error.
  if (!has(key) || raw(key) == "null") return std::optional<records::SecretString>();
  auto text = secret_text(key);
  // A present, non-null value that is not a string gets this message in place of secret_text's.
  if (!text) return std::unexpected(arg_error(key, "expected a string or null"));
  return std::optional<records::SecretString>(std::move(*text));
}

ArgResult<std::string> CommandArgs::text(ArgKey key) const {
  if (!has(key)) return std::unexpected(arg_error(key, "missing"));
  records::JsonReader reader(raw(key));
  auto value = reader.read_string();
  if (!value) return std::unexpected(arg_error(key, "expected a string"));
  return std::move(*value);
}

ArgResult<nlohmann::json> CommandArgs::json(ArgKey key) const {
  if (!has(key)) return std::unexpected(arg_error(key, "missing"));
  // The strict reader has already checked this text (UTF-8, depth); repeated keys inside it
  // are refused by the envelope's reader only at the top level, so refuse them here too.
  bool repeated = false;
  // One list of seen names per open object, so a name is compared only with its siblings:
  // {"a":{"a":1}} passes, while {"a":1,"a":2} is refused.
  std::vector<std::vector<std::string>> keys_seen;
  auto value = nlohmann::json::parse(
      raw(key),
      [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        switch (event) {
          case nlohmann::json::parse_event_t::object_start: keys_seen.emplace_back(); break;
          case nlohmann::json::parse_event_t::object_end: keys_seen.pop_back(); break;
          case nlohmann::json::parse_event_t::key: {
            const auto& name = parsed.get_ref<const std::string&>();
            for (const auto& seen : keys_seen.back()) {
              if (seen == name) repeated = true;
            }
            keys_seen.back().push_back(name);
            break;
          }
          default: break;
        }
        // Returning true keeps every parsed value, so the callback only observes.
        return true;
      },
      /*allow_exceptions=*/false);
  // With exceptions turned off, a parse failure yields a discarded value instead of throwing.
  if (value.is_discarded()) return std::unexpected(arg_error(key, "not JSON"));
  if (repeated) return std::unexpected(arg_error(key, "repeated key"));
  return value;
}

ArgResult<records::TransferInput> CommandArgs::transfer_input(ArgKey key) const {
  auto value = json(key);
  if (!value) return std::unexpected(std::move(value.error()));
  auto input = records::read_transfer_input(*value);
  // The input reader's own message is wrapped so that it names the key.
  if (!input) return std::unexpected(arg_error(key, input.error().message));
  return std::move(*input);
}

// Keys are checked in ArgKey order, so the fault reported is the first failing key in that order,
// not in the order the text lists them.
ArgResult<void> CommandArgs::check(ArgKeys keys) const {
  for (std::size_t i = 0; i < kArgKeyCount; ++i) {
    const auto key = static_cast<ArgKey>(i);
    if ((keys & arg_bit(key)) == 0) continue;
    ArgResult<void> read;
    switch (key) {
      case ArgKey::kPassword: read = outcome_of(secret_text(key)); break;
      case ArgKey::kAccessCode: read = outcome_of(optional_secret_text(key)); break;
      case ArgKey::kInput: read = outcome_of(transfer_input(key)); break;
      case ArgKey::kDraftId:
      case ArgKey::kOperationId: read = outcome_of(text(key)); break;
    }
    if (!read) return read;
  }
  return {};
}

}  // namespace orvex::app
