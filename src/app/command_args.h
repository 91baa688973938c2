// The JSON arguments of one command call, as the page sent them.
//
// The page's message text is read once by the strict reader (a repeated key is refused, not
// resolved last-wins; text that is not UTF-8 or nests deeper than the reader allows is
// refused). The arguments object is kept as text in wiping storage, and each command reads
// the keys it takes from it: secrets (passwords, access codes) straight into wiping storage,
// so no plain copy of them is ever made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/interface.h"
#include "records/secret.h"

namespace orvex::app {

// The JSON argument keys any command takes.
enum class ArgKey : std::uint8_t { kPassword, kAccessCode, kInput, kDraftId, kOperationId };
inline constexpr std::size_t kArgKeyCount = 5;
// The key's text: "password", "accessCode", "input", "draftId", "operationId".
std::string_view arg_key_text(ArgKey key) noexcept;

// A set of keys, one bit per ArgKey.
using ArgKeys = std::uint8_t;
constexpr ArgKeys arg_bit(ArgKey key) noexcept { return static_cast<ArgKeys>(1u << static_cast<unsigned>(key)); }

// The shell's own argument error: a plain message that names the key and what was wrong,
// never the value (it may be a password). It reaches the page as a JSON string.
struct ArgError {
  std::string message;
};
template <class T>
using ArgResult = std::expected<T, ArgError>;

class CommandArgs {
 public:
  CommandArgs() = default;
  CommandArgs(CommandArgs&&) noexcept = default;
  CommandArgs& operator=(CommandArgs&&) noexcept = default;

  // Reads `object_text`, the raw text of the message's "args" value (already checked by the
  // strict reader): an object whose keys are each one of `allowed`, each at most once.
  // Errors: an ArgError naming the first fault (not an object, an unknown or repeated key).
  [[nodiscard]] static ArgResult<CommandArgs> parse(std::string_view object_text, ArgKeys allowed);

  [[nodiscard]]
  bool has(ArgKey key) const noexcept { return slots_[static_cast<std::size_t>(key)].has_value(); }

  // A required text, into wiping storage. Errors: missing, or not a string.
  [[nodiscard]] ArgResult<records::SecretString> secret_text(ArgKey key) const;
  // A text that may be absent or null (none); into wiping storage. Errors: another type.
  [[nodiscard]]
  ArgResult<std::optional<records::SecretString>> optional_secret_text(ArgKey key) const;
  // A required text that is no secret (ids). Errors: missing, or not a string.
  [[nodiscard]] ArgResult<std::string> text(ArgKey key) const;
  // A required value of any JSON type, parsed (for readers that work on a parsed value).
  // Errors: missing; not JSON; a key repeated inside it.
  [[nodiscard]] ArgResult<nlohmann::json> json(ArgKey key) const;
  // A required transfer input, as an object or as the array of its four fields in order.
  // Errors: those of json(); the input reader's refusal, with its message.
  [[nodiscard]] ArgResult<records::TransferInput> transfer_input(ArgKey key) const;

  // Reads each key of `keys` by the one rule its key has in every command (password, draftId,
  // operationId: a required text; accessCode: a text, null or absent; input: a transfer
  // input) and keeps nothing. Errors: the first fault, as the reading command would give it.
  [[nodiscard]] ArgResult<void> check(ArgKeys keys) const;

 private:
  struct Slot {
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  std::string_view raw(ArgKey key) const;

  records::SecretString text_;  // the whole "args" object text
  std::array<std::optional<Slot>, kArgKeyCount> slots_{};
};

}  // namespace orvex::app
