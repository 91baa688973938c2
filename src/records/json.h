// The strict JSON core that every record reader and writer of the wallet is built on.
//
// Readers accept exactly the keys of their record, each at most once, with values of exactly
// the declared JSON types, and nothing but JSON white space (space, tab, line feed, carriage
// return) after the value. Writers produce compact JSON with the keys in declared order.
//
// A reader is called with the position at or before its value (white space may come first)
// and leaves the position just after its value. The first broken rule ends the read with a
// ReadError; nothing read before it survives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace orvex::records {

// The single failure of every reader. `message` names the kind of fault, what was expected
// and the line and column; it never repeats the content of a string from the input (a string
// may be a session token). Callers only test for failure and never branch on the text.
struct ReadError {
  std::string message;
};

template <class T>
using ReadResult = std::expected<T, ReadError>;
using ReadStatus = std::expected<void, ReadError>;

// How a record field behaves when it is not given.
enum class FieldPresence : std::uint8_t {
  kRequired,   // a missing key fails the read
  kOptional,   // a missing key (object form) gives none; the array form still needs an element
  kDefaulted,  // a missing key gives the field's default; the array form may leave it off at the end
};

struct FieldSpec {
  std::string_view key;
  FieldPresence presence = FieldPresence::kRequired;
};

// The shape of one record: its name for diagnostics ("struct Journal") and its fields in
// declared order. At most 64 fields.
struct RecordShape {
  std::string_view name;
  std::span<const FieldSpec> fields;
};

// The reading state of one byte entry: the borrowed input, the read position, the remaining
// nesting depth (128 at the start: containers nested 127 deep read, the 128th level fails) and
// a scratch buffer for strings with escapes, wiped when the reader is destroyed.
class JsonReader {
 public:
  static constexpr std::uint8_t kMaxDepth = 128;

  explicit JsonReader(std::string_view input) noexcept;
  ~JsonReader();
  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  std::string_view input() const noexcept { return input_; }
  std::size_t position() const noexcept { return pos_; }

  // A ReadError at the current position: "<what> at line L column C".
  ReadError error(std::string_view what) const;

  // Passes over JSON white space.
  void skip_whitespace() noexcept;
  // Skips white space and fails unless the input ends there ("trailing characters").
  ReadStatus finish();
  // Skips white space and gives the next byte without consuming it; none at the end of input.
  std::optional<char> peek();

  // Text: a JSON string, escapes decoded, UTF-8 validated; anything else is a wrong type.
  ReadResult<std::string> read_string();
  // The same, appending the decoded text to `out` (which may be a secret's buffer).
  ReadStatus read_string_into(std::string& out);
  // null gives none, a string gives its text, anything else fails.
  ReadResult<std::optional<std::string>> read_optional_string();
  // Skips white space; at "null" consumes it and gives true; at any other "n..." fails; at any
  // other byte consumes nothing and gives false. The optional-value rule of every optional field.
  ReadResult<bool> read_null();

  // Integers by the JSON grammar within the width's range; fractions, exponents, leading zeros,
  // quoted numbers and (for unsigned widths) a minus sign fail.
  ReadResult<std::uint8_t> read_u8();
  ReadResult<std::uint32_t> read_u32();
  ReadResult<std::uint64_t> read_u64();
  ReadResult<std::int64_t> read_i64();
  // Exactly true or false.
  ReadResult<bool> read_bool();

  // An enum: a JSON string equal (byte for byte) to one of `names`, or an object whose only key
  // is one of `names` with the value null. Gives the index into `names`. `type_name` is used in
  // the diagnostic ("variant identifier of <type_name>").
  ReadResult<std::size_t> read_enum(std::string_view type_name,
                                    std::span<const std::string_view> names);

  // A JSON array whose elements `read_element()` reads one at a time; it must consume exactly
  // one value and return ReadStatus. An empty array gives no calls; null fails.
  template <class F>
  ReadStatus read_list(F&& read_element) {
    return read_list_impl(&read_element, [](void* f) -> ReadStatus {
      return (*static_cast<std::remove_reference_t<F>*>(f))();
    });
  }

  // A record in the object form ({"key": value, ...}, any order) or the array form ([v1, v2, ...]
  // in declared order). For every field present, calls `read_field(index)`, which reads that
  // field's value and returns ReadStatus. The driver refuses unknown keys, repeated keys (also
  // after a null first value), a missing required field (the first in declared order is named),
  // a short array (invalid length) and a long one. Optional and defaulted fields that are not
  // given are left as the caller initialised them.
  template <class F>
  ReadStatus read_record(const RecordShape& shape, F&& read_field) {
    return read_record_impl(shape, &read_field, [](void* f, std::size_t index) -> ReadStatus {
      return (*static_cast<std::remove_reference_t<F>*>(f))(index);
    });
  }

  // A JSON object whose keys are data rather than field names (a table keyed by name). For
  // every member, in input order, calls `read_entry(key)` with the decoded key, which must read
  // exactly that member's value and return ReadStatus. A repeated key fails, so that no entry
  // can be shadowed by a later one; null and any other type fail.
  template <class F>
  ReadStatus read_map(F&& read_entry) {
    return read_map_impl(&read_entry, [](void* f, std::string_view key) -> ReadStatus {
      return (*static_cast<std::remove_reference_t<F>*>(f))(key);
    });
  }

  // Reads any one JSON value with full validation (strings, numbers, literals, nesting depth)
  // without building it, and gives its raw bytes from the input (no surrounding white space).
  // Never recurses: any depth of input is safe.
  ReadResult<std::string_view> skip_value();

  // Container bookkeeping for readers that walk a structure themselves: opening takes one unit
  // of depth and fails when none would be left; closing gives it back.
  ReadStatus enter_container();
  void leave_container() noexcept;

 private:
  using ListCallback = ReadStatus (*)(void*);
  using FieldCallback = ReadStatus (*)(void*, std::size_t);
  using EntryCallback = ReadStatus (*)(void*, std::string_view);
  ReadStatus read_list_impl(void* context, ListCallback callback);
  ReadStatus read_record_impl(const RecordShape& shape, void* context, FieldCallback callback);
  ReadStatus read_map_impl(void* context, EntryCallback callback);
  ReadStatus parse_string_body_to(std::string* out);
  ReadResult<std::string_view> read_name();
  ReadStatus reject_fraction();
  ReadStatus skip_number();
  ReadResult<std::uint64_t> read_magnitude(std::uint64_t max, std::string_view type_name);
  ReadResult<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view type_name);

  std::string_view input_;
  std::size_t pos_ = 0;
  std::uint8_t depth_left_ = kMaxDepth;
  std::string scratch_;
};

// Runs `read` (JsonReader& -> ReadResult<T>) over the whole of `bytes`: white space before the
// value is allowed, anything but white space after it fails. The byte entries are built on it.
template <class T, class F>
ReadResult<T> parse_whole(std::string_view bytes, F&& read) {
  JsonReader reader(bytes);
  ReadResult<T> value = read(reader);
  if (!value) return value;
  if (auto done = reader.finish(); !done) return std::unexpected(std::move(done.error()));
  return value;
}

// ---- Writers. They append to a caller-owned buffer and cannot fail. ----

// A JSON string: quotation marks around the text with exactly these escapes: \" \\ \b \t \n \f \r
// and \u00xx (lowercase hex) for the other bytes 0x00-0x1F. Everything else, the solidus, 0x7F
// and UTF-8, is written unchanged.
void write_string(std::string& out, std::string_view text);
void write_u64(std::string& out, std::uint64_t value);
void write_i64(std::string& out, std::int64_t value);
void write_bool(std::string& out, bool value);
void write_null(std::string& out);

// Starts one object member: "," unless the member is the first (the buffer ends with "{"),
// the key as a JSON string, and ":". The value is then appended by the caller.
void begin_member(std::string& out, std::string_view key);

// Convenience members built on begin_member.
void write_string_field(std::string& out, std::string_view key, std::string_view text);
void write_optional_string_field(std::string& out, std::string_view key,
                                 const std::optional<std::string>& text);
void write_u64_field(std::string& out, std::string_view key, std::uint64_t value);
void write_i64_field(std::string& out, std::string_view key, std::int64_t value);
void write_bool_field(std::string& out, std::string_view key, bool value);

}  // namespace orvex::records
