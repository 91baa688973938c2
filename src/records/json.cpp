/*
 * Parses and writes the JSON used for records, with typed reads that each skip leading whitespace
 * and consume exactly one value at the cursor `pos_`. Every failure comes back as a `ReadError`
 * carrying the byte's line and column. Lists, maps and records are walked by `read_list_impl`,
 * `read_map_impl` and `read_record_impl`, which call back once per element, entry or field index
 * with an opaque `context` pointer. They share a nesting budget through `enter_container` and
 * `leave_container`, which `skip_value` also uses when it steps over a value to return its raw
 * text. Names from `read_name` may point into the input or into `scratch_`, so such a view lasts
 * only until the next decoding read, and `finish` must follow the top-level value to reject
 * anything after it. The writers append compact JSON to a `std::string`, and `begin_member` places
 * the commas between object members.
 */
#include "records/json.h"

#include <array>
#include <bitset>
#include <charconv>
#include <cstring>
#include <vector>

#include "records/secret.h"
#include "records/utf8.h"

namespace orvex::records {
namespace {

constexpr bool is_whitespace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Returns -1 for any byte that is not a hex digit; `read_hex4` treats a negative result as a
// failed escape.
int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point as one to four UTF-8 bytes, chosen by its range. A null `out` makes this
// a no-op, which lets the validating path of `parse_string_body_to` share the escape decoder.
void append_utf8(std::string* out, std::uint32_t cp) {
  if (out == nullptr) return;
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The index of the first byte at or after `from` that needs attention inside a string: a
// quotation mark, a reverse solidus, a control byte or a non-ASCII byte (or the end). Plain
// runs are passed eight bytes at a time.
std::size_t plain_run_end(std::string_view s, std::size_t from) noexcept {
  // `kOnes * b` repeats byte `b` in all eight lanes; `kHigh` selects each lane's top bit.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  // Nonzero exactly when some byte of `v` is zero. XORing the word with a repeated quote or
  // backslash turns those bytes into zeros first.
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  std::size_t i = from;
  while (s.size() - i >= 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    // A lane below 0x20 or at or above 0x80 also sets a bit. A borrow can flag a harmless lane,
    // but a flagged word only falls through to the byte loop below, which decides each byte
    // exactly, so the word test must never miss and may over-report.
    const std::uint64_t special = has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\')) |
                                  ((word - kOnes * 0x20) & ~word & kHigh) | (word & kHigh);
    if (special != 0) break;
    i += 8;
  }
  // Finishes the tail of fewer than eight bytes and locates the exact stopping byte inside a
  // flagged word.
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    ++i;
  }
  return i;
}

// For fields `a` and `b` this builds the text "`a`, `b`", with each key in backticks.
std::string expected_keys(const RecordShape& shape) {
  std::string text;
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    text += i == 0 ? "`" : ", `";
    text += shape.fields[i].key;
    text += '`';
  }
  return text;
}

// For a shape named P with one field this gives "struct P with 1 element"; the plural is used for
// any other count, including zero.
std::string length_text(const RecordShape& shape) {
  std::string text = "struct ";
  text += shape.name;
  text += " with ";
  text += std::to_string(shape.fields.size());
  text += shape.fields.size() == 1 ? " element" : " elements";
  return text;
}

}  // namespace

JsonReader::JsonReader(std::string_view input) noexcept : input_(input) {}

JsonReader::~JsonReader() {
  // Keys and enum names decoded here may sit next to a session token in the same answer;
  // nothing of the input outlives the read.
  wipe_string(scratch_);
}

ReadError JsonReader::error(std::string_view what) const {
  std::size_t line = 1;
  std::size_t column = 1;
  const std::size_t end = pos_ < input_.size() ? pos_ : input_.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (input_[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  std::string message(what);
  message += " at line ";
  message += std::to_string(line);
  message += " column ";
  message += std::to_string(column);
  return ReadError{std::move(message)};
}

void JsonReader::skip_whitespace() noexcept {
  while (pos_ < input_.size() && is_whitespace(input_[pos_])) ++pos_;
}

// Call after the top-level value: only whitespace may remain, so "{} x" fails here even though the
// value itself read cleanly.
ReadStatus JsonReader::finish() {
  skip_whitespace();
  if (pos_ != input_.size()) return std::unexpected(error("trailing characters"));
  return {};
}

// Returns the next non-whitespace byte without consuming it, or nothing at the end of input. Only
// the whitespace is consumed.
std::optional<char> JsonReader::peek() {
  skip_whitespace();
  if (pos_ >= input_.size()) return std::nullopt;
  return input_[pos_];
}

// Refuses once one level or fewer remains, so `depth_left_` never drops below one. Each success
// must be matched by `leave_container` when the container closes.
ReadStatus JsonReader::enter_container() {
  if (depth_left_ <= 1) return std::unexpected(error("recursion limit exceeded"));
  --depth_left_;
  return {};
}

// Capped at `kMaxDepth` so an extra call cannot raise the budget above its limit.
void JsonReader::leave_container() noexcept {
  if (depth_left_ < kMaxDepth) ++depth_left_;
}

// Decodes the string whose opening quotation mark was just consumed. With `out` null the
// string is only validated.
ReadStatus JsonReader::parse_string_body_to(std::string* out) {
  const std::size_t size = input_.size();
  // `run_start` marks the first byte not yet copied to `out`. Plain ASCII and validated multibyte
  // sequences stay in the run and are copied in one `flush`; only escapes break the run.
  std::size_t run_start = pos_;
  const auto flush = [&] {
    if (out != nullptr && pos_ > run_start) out->append(input_.data() + run_start, pos_ - run_start);
  };
  while (true) {
    pos_ = plain_run_end(input_, pos_);
    if (pos_ >= size) return std::unexpected(error("EOF while parsing a string"));
    const auto c = static_cast<unsigned char>(input_[pos_]);
    if (c == '"') {
      flush();
      ++pos_;
      return {};
    }
    // plain_run_end stops only at a quotation mark, a control byte, a non-ASCII byte or a
    // reverse solidus.
    if (c < 0x20) return std::unexpected(error("control character while parsing a string"));
    // A multibyte sequence is checked by `utf8_sequence_length` and then stays in the current run;
    // zero means the bytes are not valid UTF-8 here.
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence_length(input_.substr(pos_));
      if (length == 0) return std::unexpected(error("invalid UTF-8 in string"));
      pos_ += length;
      continue;
    }
    // An escape.
    flush();
    ++pos_;
    if (pos_ >= size) return std::unexpected(error("EOF while parsing a string"));
    const char e = input_[pos_++];
    char plain = 0;
    switch (e) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': break;
      default: return std::unexpected(error("invalid escape"));
    }
    // Each short escape yields one byte, and the raw run restarts just after the escape.
    if (e != 'u') {
      if (out != nullptr) out->push_back(plain);
      run_start = pos_;
      continue;
    }
    const auto read_hex4 = [&]() -> std::optional<std::uint32_t> {
      if (size - pos_ < 4) return std::nullopt;
      std::uint32_t value = 0;
      for (int i = 0; i < 4; ++i) {
        const int digit = hex_value(input_[pos_ + i]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
      }
      pos_ += 4;
      return value;
    };
    auto unit = read_hex4();
    if (!unit) return std::unexpected(error("invalid escape"));
    std::uint32_t cp = *unit;
    // A low surrogate may only follow a high one, and that case is consumed inside the pair branch
    // below.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error("lone trailing surrogate in escape"));
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (size - pos_ < 2 || input_[pos_] != '\\' || input_[pos_ + 1] != 'u') {
        return std::unexpected(error("unpaired leading surrogate in escape"));
      }
      pos_ += 2;
      auto low = read_hex4();
      if (!low) return std::unexpected(error("invalid escape"));
      if (*low < 0xDC00 || *low > 0xDFFF) {
        return std::unexpected(error("unpaired leading surrogate in escape"));
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_utf8(out, cp);
    run_start = pos_;
  }
}

ReadStatus JsonReader::read_string_into(std::string& out) {
  skip_whitespace();
  if (pos_ >= input_.size()) return std::unexpected(error("EOF while parsing a value"));
  if (input_[pos_] != '"') return std::unexpected(error("invalid type: expected a string"));
  ++pos_;
  return parse_string_body_to(&out);
}

ReadResult<std::string> JsonReader::read_string() {
  std::string text;
  if (auto status = read_string_into(text); !status) return std::unexpected(std::move(status.error()));
  return text;
}

// Reads a string that the reader only compares (a key or an enum name). Without escapes it is a
// view into the input; with escapes it is decoded into the scratch buffer.
ReadResult<std::string_view> JsonReader::read_name() {
  skip_whitespace();
  if (pos_ >= input_.size()) return std::unexpected(error("EOF while parsing a value"));
  if (input_[pos_] != '"') return std::unexpected(error("invalid type: expected a string"));
  ++pos_;
  const std::size_t start = pos_;
  // Keys and names without escapes or non-ASCII bytes are compared in place; the scan validates
  // them as it goes. Anything else is decoded into the scratch buffer.
  const std::size_t end = plain_run_end(input_, start);
  // The scan stopped at the closing quote, so the name needs no decoding and the view is returned
  // directly into `input_`, valid as long as the input is.
  if (end < input_.size() && input_[end] == '"') {
    pos_ = end + 1;
    return input_.substr(start, end - start);
  }
  // `scratch_` is reused for each decoded name, so a view returned from the previous call becomes
  // invalid here.
  wipe_string(scratch_);
  if (auto status = parse_string_body_to(&scratch_); !status) {
    return std::unexpected(std::move(status.error()));
  }
  return std::string_view(scratch_);
}

ReadResult<bool> JsonReader::read_null() {
  skip_whitespace();
  // No `n` means no null, and nothing is consumed, so the caller can go on to read the real value.
  // An `n` that does not begin "null" is an error rather than a `false`.
  if (pos_ >= input_.size() || input_[pos_] != 'n') return false;
  if (input_.substr(pos_, 4) != "null") return std::unexpected(error("expected ident"));
  pos_ += 4;
  return true;
}

// A JSON null gives an empty optional; any other value must be a string.
ReadResult<std::optional<std::string>> JsonReader::read_optional_string() {
  auto is_null = read_null();
  if (!is_null) return std::unexpected(std::move(is_null.error()));
  if (*is_null) return std::optional<std::string>();
  auto text = read_string();
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

// After the digits of an integer: a fraction or an exponent makes it a non-integer number.
ReadStatus JsonReader::reject_fraction() {
  if (pos_ < input_.size()) {
    const char c = input_[pos_];
    if (c == '.' || c == 'e' || c == 'E') {
      return std::unexpected(error("invalid type: floating point number, expected an integer"));
    }
  }
  return {};
}

ReadResult<std::uint64_t> JsonReader::read_magnitude(std::uint64_t max, std::string_view type_name) {
  if (pos_ >= input_.size() || !is_digit(input_[pos_])) {
    return std::unexpected(error("invalid number"));
  }
  // Rejects "01" but accepts a lone "0".
  if (input_[pos_] == '0' && pos_ + 1 < input_.size() && is_digit(input_[pos_ + 1])) {
    return std::unexpected(error("invalid number: leading zero"));
  }
  std::uint64_t value = 0;
  while (pos_ < input_.size() && is_digit(input_[pos_])) {
    const auto digit = static_cast<std::uint64_t>(input_[pos_] - '0');
    // Checks before multiplying, so `value` never wraps. With max 255: value 25 and digit 6 gives
    // (255-6)/10 = 24 < 25, which is rejected because the result would be 256. Digit 5 gives
    // 250/10 = 25, which passes, and the result is 255.
    if (value > (max - digit) / 10) {
      std::string what = "invalid value: integer out of range for ";
      what += type_name;
      return std::unexpected(error(what));
    }
    value = value * 10 + digit;
    ++pos_;
  }
  // Digits followed by `.`, `e` or `E` fail instead of being left for the caller, so "1.0" is
  // never read as 1.
  if (auto status = reject_fraction(); !status) return std::unexpected(std::move(status.error()));
  return value;
}

ReadResult<std::uint64_t> JsonReader::read_unsigned(std::uint64_t max, std::string_view type_name) {
  skip_whitespace();
  if (pos_ >= input_.size()) return std::unexpected(error("EOF while parsing a value"));
  const char c = input_[pos_];
  // A minus sign gets its own message for unsigned targets rather than the generic type error.
  if (c == '-') {
    std::string what = "invalid value: negative integer, expected ";
    what += type_name;
    return std::unexpected(error(what));
  }
  if (!is_digit(c)) {
    std::string what = "invalid type: expected ";
    what += type_name;
    return std::unexpected(error(what));
  }
  return read_magnitude(max, type_name);
}

ReadResult<std::uint8_t> JsonReader::read_u8() {
  auto value = read_unsigned(0xFF, "u8");
  if (!value) return std::unexpected(std::move(value.error()));
  // `read_unsigned` has already bounded the value by 0xFF, so this narrowing cannot lose bits; the
  // same holds for the u32 read below.
  return static_cast<std::uint8_t>(*value);
}

ReadResult<std::uint32_t> JsonReader::read_u32() {
  auto value = read_unsigned(0xFFFFFFFFu, "u32");
  if (!value) return std::unexpected(std::move(value.error()));
  return static_cast<std::uint32_t>(*value);
}

ReadResult<std::uint64_t> JsonReader::read_u64() {
  return read_unsigned(UINT64_MAX, "u64");
}

ReadResult<std::int64_t> JsonReader::read_i64() {
  skip_whitespace();
  if (pos_ >= input_.size()) return std::unexpected(error("EOF while parsing a value"));
  const bool negative = input_[pos_] == '-';
  if (!negative && !is_digit(input_[pos_])) return std::unexpected(error("invalid type: expected i64"));
  if (negative) ++pos_;
  // A negative value may reach 2^63 and a positive one only 2^63-1. "-9223372036854775808" reads
  // magnitude 2^63, and its two's complement is INT64_MIN.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  auto magnitude = read_magnitude(limit, "i64");
  if (!magnitude) return std::unexpected(std::move(magnitude.error()));
  if (!negative) return static_cast<std::int64_t>(*magnitude);
  // -2^63 has no positive counterpart; negate in unsigned arithmetic.
  return static_cast<std::int64_t>(~*magnitude + 1);
}

ReadResult<bool> JsonReader::read_bool() {
  skip_whitespace();
  // `substr` past the end only shortens the view, so these comparisons are safe at end of input,
  // and the end-of-input message is chosen only after both fail.
  if (input_.substr(pos_, 4) == "true") {
    pos_ += 4;
    return true;
  }
  if (input_.substr(pos_, 5) == "false") {
    pos_ += 5;
    return false;
  }
  if (pos_ >= input_.size()) return std::unexpected(error("EOF while parsing a value"));
  return std::unexpected(error("invalid type: expected a boolean"));
}

// Accepts a variant either as a bare string, "Name", or as a one-entry object whose value is null,
// {"Name": null}. Returns the index of the name in `names`.
ReadResult<std::size_t> JsonReader::read_enum(std::string_view type_name,
                                              std::span<const std::string_view> names) {
  const auto unknown = [&] {
    std::string what = "unknown variant of ";
    what += type_name;
    what += ", expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      what += i == 0 ? "`" : ", `";
      what += names[i];
      what += '`';
    }
    return std::unexpected(error(what));
  };
  const auto match = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i].size() == name.size() && names[i] == name) return i;
    }
    return std::nullopt;
  };

  skip_whitespace();
  if (pos_ >= input_.size()) return std::unexpected(error("EOF while parsing a value"));
  if (input_[pos_] == '"') {
    auto name = read_name();
    if (!name) return std::unexpected(std::move(name.error()));
    if (auto index = match(*name)) return *index;
    return unknown();
  }
  if (input_[pos_] != '{') {
    std::string what = "invalid type: expected variant identifier of ";
    what += type_name;
    return std::unexpected(error(what));
  }
  // The object form counts as a container, so it consumes one level of the nesting budget until
  // the closing `}`.
  if (auto status = enter_container(); !status) return std::unexpected(std::move(status.error()));
  ++pos_;
  skip_whitespace();
  if (pos_ >= input_.size() || input_[pos_] != '"') {
    return std::unexpected(error("expected variant identifier"));
  }
  auto name = read_name();
  if (!name) return std::unexpected(std::move(name.error()));
  // An unknown name fails before the `:` and the value are examined.
  const auto index = match(*name);
  if (!index) return unknown();
  skip_whitespace();
  if (pos_ >= input_.size() || input_[pos_] != ':') return std::unexpected(error("expected `:`"));
  ++pos_;
  auto is_null = read_null();
  if (!is_null) return std::unexpected(std::move(is_null.error()));
  if (!*is_null) return std::unexpected(error("invalid type: expected unit variant"));
  skip_whitespace();
  if (pos_ >= input_.size() || input_[pos_] != '}') return std::unexpected(error("expected `}`"));
  ++pos_;
  leave_container();
  return *index;
}

// `callback` must consume exactly one element at the cursor. "[]" returns without calling it; in
// "[1,]" the callback is called at `]` and must report the error itself.
ReadStatus JsonReader::read_list_impl(void* context, ListCallback callback) {
  skip_whitespace();
  if (pos_ >= input_.size()) return std::unexpected(error("EOF while parsing a value"));
  if (input_[pos_] != '[') return std::unexpected(error("invalid type: expected a sequence"));
  if (auto status = enter_container(); !status) return status;
  ++pos_;
  skip_whitespace();
  if (pos_ < input_.size() && input_[pos_] == ']') {
    ++pos_;
    leave_container();
    return {};
  }
  while (true) {
    if (auto status = callback(context); !status) return status;
    skip_whitespace();
    if (pos_ >= input_.size()) return std::unexpected(error("EOF while parsing a list"));
    if (input_[pos_] == ',') {
      ++pos_;
      continue;
    }
    if (input_[pos_] == ']') {
      ++pos_;
      leave_container();
      return {};
    }
    return std::unexpected(error("expected `,` or `]`"));
  }
}

ReadStatus JsonReader::read_map_impl(void* context, EntryCallback callback) {
  skip_whitespace();
  if (pos_ >= input_.size()) return std::unexpected(error("EOF while parsing a value"));
  if (input_[pos_] != '{') return std::unexpected(error("invalid type: expected a map"));
  if (auto status = enter_container(); !status) return status;
  ++pos_;
  skip_whitespace();
  if (pos_ < input_.size() && input_[pos_] == '}') {
    ++pos_;
    leave_container();
    return {};
  }
  // Keys read so far, checked linearly so that a repeated key fails. A key is added only after its
  // value has been read successfully.
  std::vector<std::string> seen;
  while (true) {
    skip_whitespace();
    if (pos_ >= input_.size()) return std::unexpected(error("EOF while parsing an object"));
    if (input_[pos_] != '"') return std::unexpected(error("key must be a string"));
    auto name = read_name();
    if (!name) return std::unexpected(std::move(name.error()));
    // The key is copied out: the scratch buffer it may live in is reused by the value's read.
    std::string key(*name);
    for (const std::string& earlier : seen) {
      if (earlier == key) return std::unexpected(error("duplicate key in a map"));
    }
    skip_whitespace();
    if (pos_ >= input_.size() || input_[pos_] != ':') return std::unexpected(error("expected `:`"));
    ++pos_;
    // The callback reads the value and receives the copied key, not the view, since `scratch_` may
    // be overwritten during the value's read.
    if (auto status = callback(context, key); !status) return status;
    seen.push_back(std::move(key));
    skip_whitespace();
    if (pos_ >= input_.size()) return std::unexpected(error("EOF while parsing an object"));
    if (input_[pos_] == ',') {
      ++pos_;
      continue;
    }
    if (input_[pos_] == '}') {
      ++pos_;
      leave_container();
      return {};
    }
    return std::unexpected(error("expected `,` or `}`"));
  }
}

// A record may appear as an object keyed by field name or as an array in field order. `callback`
// receives the field index and must read that field's value at the cursor.
ReadStatus JsonReader::read_record_impl(const RecordShape& shape, void* context,
                                        FieldCallback callback) {
  const std::size_t count = shape.fields.size();
  skip_whitespace();
  if (pos_ >= input_.size()) return std::unexpected(error("EOF while parsing a value"));
  const char open = input_[pos_];
  if (open != '{' && open != '[') {
    std::string what = "invalid type: expected struct ";
    what += shape.name;
    return std::unexpected(error(what));
  }
  if (auto status = enter_container(); !status) return status;
  ++pos_;

  // Array form. For three fields where fields 1 and 2 are `kDefaulted`, "[x]" ends the loop early
  // at `]`. If field 1 is required, it fails as "invalid length 1, expected struct ... with 3
  // elements".
  if (open == '[') {
    for (std::size_t i = 0; i < count; ++i) {
      skip_whitespace();
      if (pos_ >= input_.size()) return std::unexpected(error("EOF while parsing a list"));
      if (input_[pos_] == ']') {
        bool rest_defaulted = true;
        for (std::size_t k = i; k < count; ++k) {
          rest_defaulted = rest_defaulted && shape.fields[k].presence == FieldPresence::kDefaulted;
        }
        if (rest_defaulted) break;
        std::string what = "invalid length ";
        what += std::to_string(i);
        what += ", expected ";
        what += length_text(shape);
        return std::unexpected(error(what));
      }
      // The comma comes before every element after the first, so a leading comma or a missing
      // separator fails here.
      if (i > 0) {
        if (input_[pos_] != ',') return std::unexpected(error("expected `,` or `]`"));
        ++pos_;
      }
      if (auto status = callback(context, i); !status) return status;
    }
    skip_whitespace();
    if (pos_ >= input_.size()) return std::unexpected(error("EOF while parsing a list"));
    // Fires when the array holds more elements than the shape has fields.
    if (input_[pos_] != ']') return std::unexpected(error("trailing characters: expected `]`"));
    ++pos_;
    leave_container();
    return {};
  }

  // `seen` records which field indices have been read, for the duplicate and missing checks.
  // `next_hint` is the index just after the last key matched.
  std::bitset<64> seen;
  std::size_t next_hint = 0;
  skip_whitespace();
  if (pos_ < input_.size() && input_[pos_] == '}') {
    ++pos_;
  } else {
    while (true) {
      skip_whitespace();
      if (pos_ >= input_.size()) return std::unexpected(error("EOF while parsing an object"));
      if (input_[pos_] != '"') return std::unexpected(error("key must be a string"));
      auto key = read_name();
      if (!key) return std::unexpected(std::move(key.error()));
      // Writers emit keys in declared order, so the field after the last one is tried first.
      std::size_t index = count;
      const auto matches = [&](std::size_t i) {
        return shape.fields[i].key.size() == key->size() && shape.fields[i].key == *key;
      };
      // When keys arrive in declared order, each lookup succeeds on the first comparison;
      // otherwise the full scan runs.
      if (next_hint < count && matches(next_hint)) {
        index = next_hint;
      } else {
        for (std::size_t i = 0; i < count; ++i) {
          if (matches(i)) {
            index = i;
            break;
          }
        }
      }
      // On an unknown key this becomes `count + 1`, but that is harmless because the function
      // returns just below.
      next_hint = index + 1;
      if (index == count) {
        // The unknown key itself is not repeated: it is outside input and may be anything.
        return std::unexpected(error("unknown field, expected one of " + expected_keys(shape)));
      }
      if (seen[index]) {
        std::string what = "duplicate field `";
        what += shape.fields[index].key;
        what += '`';
        return std::unexpected(error(what));
      }
      seen[index] = true;
      skip_whitespace();
      if (pos_ >= input_.size() || input_[pos_] != ':') return std::unexpected(error("expected `:`"));
      ++pos_;
      if (auto status = callback(context, index); !status) return status;
      skip_whitespace();
      if (pos_ >= input_.size()) return std::unexpected(error("EOF while parsing an object"));
      if (input_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (input_[pos_] == '}') {
        ++pos_;
        break;
      }
      return std::unexpected(error("expected `,` or `}`"));
    }
  }
  // Only `kRequired` fields must appear. Absent `kDefaulted` fields are never passed to the
  // callback, and whatever the callback would have set for them stays unchanged.
  for (std::size_t i = 0; i < count; ++i) {
    if (!seen[i] && shape.fields[i].presence == FieldPresence::kRequired) {
      std::string what = "missing field `";
      what += shape.fields[i].key;
      what += '`';
      return std::unexpected(error(what));
    }
  }
  leave_container();
  return {};
}

// Validates the JSON number grammar without converting it: an optional minus sign, an integer part
// without a leading zero, then an optional fraction and exponent, each needing at least one digit.
// "-0.5e+3" passes, while "1." and "1e" fail.
ReadStatus JsonReader::skip_number() {
  if (pos_ < input_.size() && input_[pos_] == '-') ++pos_;
  if (pos_ >= input_.size() || !is_digit(input_[pos_])) return std::unexpected(error("invalid number"));
  if (input_[pos_] == '0') {
    ++pos_;
    if (pos_ < input_.size() && is_digit(input_[pos_])) {
      return std::unexpected(error("invalid number: leading zero"));
    }
  } else {
    while (pos_ < input_.size() && is_digit(input_[pos_])) ++pos_;
  }
  if (pos_ < input_.size() && input_[pos_] == '.') {
    ++pos_;
    if (pos_ >= input_.size() || !is_digit(input_[pos_])) return std::unexpected(error("invalid number"));
    while (pos_ < input_.size() && is_digit(input_[pos_])) ++pos_;
  }
  if (pos_ < input_.size() && (input_[pos_] == 'e' || input_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < input_.size() && (input_[pos_] == '+' || input_[pos_] == '-')) ++pos_;
    if (pos_ >= input_.size() || !is_digit(input_[pos_])) return std::unexpected(error("invalid number"));
    while (pos_ < input_.size() && is_digit(input_[pos_])) ++pos_;
  }
  return {};
}

// Validates one value of any kind and returns its exact source text, without leading whitespace.
// Containers still count against the nesting budget while open.
ReadResult<std::string_view> JsonReader::skip_value() {
  // An explicit stack instead of recursion: the depth limit bounds it, and hostile input of any
  // depth cannot reach the end of the thread's stack.
  std::array<bool, kMaxDepth> in_object{};  // true: object, false: array
  // `depth` counts containers still open inside the skipped value. It grows only after
  // `enter_container` succeeds, so the budget bounds it and indexes into `in_object`.
  std::size_t depth = 0;
  const std::uint8_t depth_at_start = depth_left_;

  skip_whitespace();
  const std::size_t start = pos_;
  // On failure the budget is restored to its value on entry, since containers opened inside this
  // call are never closed.
  const auto fail = [&](ReadError e) -> ReadResult<std::string_view> {
    depth_left_ = depth_at_start;
    return std::unexpected(std::move(e));
  };
  const auto object_key = [&]() -> ReadStatus {
    skip_whitespace();
    if (pos_ >= input_.size() || input_[pos_] != '"') return std::unexpected(error("key must be a string"));
    ++pos_;
    if (auto status = parse_string_body_to(nullptr); !status) return status;
    skip_whitespace();
    if (pos_ >= input_.size() || input_[pos_] != ':') return std::unexpected(error("expected `:`"));
    ++pos_;
    return {};
  };

  while (true) {
    // A value is expected here.
    skip_whitespace();
    if (pos_ >= input_.size()) return fail(error("EOF while parsing a value"));
    const char c = input_[pos_];
    // `opened` means a non-empty container was entered and the cursor now sits at its first value.
    // For an object, its first key and `:` are already consumed.
    bool opened = false;
    if (c == '{' || c == '[') {
      if (auto status = enter_container(); !status) return fail(std::move(status.error()));
      ++pos_;
      in_object[depth++] = c == '{';
      skip_whitespace();
      // An empty container closes at once and is then treated like any finished value.
      if (pos_ < input_.size() && input_[pos_] == (c == '{' ? '}' : ']')) {
        ++pos_;
        --depth;
        leave_container();
      } else if (c == '{') {
        if (auto status = object_key(); !status) return fail(std::move(status.error()));
        opened = true;
      } else {
        opened = true;
      }
    } else if (c == '"') {
      ++pos_;
      if (auto status = parse_string_body_to(nullptr); !status) return fail(std::move(status.error()));
    } else if (c == '-' || is_digit(c)) {
      if (auto status = skip_number(); !status) return fail(std::move(status.error()));
    } else if (input_.substr(pos_, 4) == "true" || input_.substr(pos_, 4) == "null") {
      pos_ += 4;
    } else if (input_.substr(pos_, 5) == "false") {
      pos_ += 5;
    } else {
      return fail(error("expected value"));
    }
    // A newly opened container needs its first value read before any closing is attempted.
    if (opened) continue;

    // After a value: close containers or move to the next element.
    while (true) {
      // Depth zero means the outermost value is complete, so its text from `start` to the cursor
      // is returned.
      if (depth == 0) return input_.substr(start, pos_ - start);
      skip_whitespace();
      if (pos_ >= input_.size()) return fail(error("EOF while parsing a value"));
      const char next = input_[pos_];
      const bool object = in_object[depth - 1];
      if (next == ',') {
        ++pos_;
        if (object) {
          if (auto status = object_key(); !status) return fail(std::move(status.error()));
        }
        break;
      }
      // Closing one container leaves a finished value in its parent, so the loop checks again for
      // another `,` or closer at the new depth.
      if (next == (object ? '}' : ']')) {
        ++pos_;
        --depth;
        leave_container();
        continue;
      }
      return fail(error(object ? "expected `,` or `}`" : "expected `,` or `]`"));
    }
  }
}

// ---- Writers ----

void write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run_start, i - run_start);
    run_start = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
  }
  out.append(text.data() + run_start, text.size() - run_start);
  out.push_back('"');
}

void write_u64(std::string& out, std::uint64_t value) {
  // Twenty bytes hold the 20 digits of UINT64_MAX, so `to_chars` cannot run out of room. The same
  // size fits INT64_MIN's 19 digits plus its sign below.
  char digits[20];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void write_i64(std::string& out, std::int64_t value) {
  char digits[20];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void write_bool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

void write_null(std::string& out) { out.append("null"); }

void begin_member(std::string& out, std::string_view key) {
  // The comma is omitted only when the output is empty or ends in `{`, so each object's `{` must
  // be appended directly before its first member.
  if (!out.empty() && out.back() != '{') out.push_back(',');
  write_string(out, key);
  out.push_back(':');
}

void write_string_field(std::string& out, std::string_view key, std::string_view text) {
  begin_member(out, key);
  write_string(out, text);
}

void write_optional_string_field(std::string& out, std::string_view key,
                                 const std::optional<std::string>& text) {
  begin_member(out, key);
  // An absent value is written as null, which `read_optional_string` reads back as an empty
  // optional.
  if (text) {
    write_string(out, *text);
  } else {
    write_null(out);
  }
}

void write_u64_field(std::string& out, std::string_view key, std::uint64_t value) {
  begin_member(out, key);
  write_u64(out, value);
}

void write_i64_field(std::string& out, std::string_view key, std::int64_t value) {
  begin_member(out, key);
  write_i64(out, value);
}

void write_bool_field(std::string& out, std::string_view key, bool value) {
  begin_member(out, key);
  write_bool(out, value);
}

}  // namespace orvex::records
