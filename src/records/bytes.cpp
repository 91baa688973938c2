/*
 * Reads and writes the fixed-size byte values of bytes.h in JSON. One template pair serves both
 * widths: read_fixed_bytes peeks at the next JSON value and takes either a hexadecimal string,
 * checked by decode_hex_text, or an array of exactly N bytes. write_fixed_bytes produces only the
 * prefixed string form. The public functions fix N at 20 or 32 and pass the wording used in error
 * messages.
 */
#include "records/bytes.h"

#include <expected>
#include <optional>
#include <span>
#include <utility>

#include "records/hex.h"

namespace orvex::records {
namespace {

// Fills `value` in place. It refuses a total length that is odd, then strips the prefix and
// requires exactly 2*N digits. For example, 42 characters with "0x" leave 40 digits, which is
// right for N = 20.
template <std::size_t N>
[[nodiscard]]
ReadStatus decode_hex_text(JsonReader& reader, std::string_view text, FixedBytes<N>& value) {
  // The odd-length test comes first so that "0x" plus an odd digit count is refused as such.
  if (text.size() % 2 != 0) return std::unexpected(reader.error("invalid length of hexadecimal text"));
  text = skip_hex_prefix(text);
  if (text.size() != 2 * N) return std::unexpected(reader.error("invalid length of hexadecimal text"));
  if (!hex_decode_digits(text, value.bytes)) {
    return std::unexpected(reader.error("invalid hexadecimal digit"));
  }
  return {};
}

template <std::size_t N>
[[nodiscard]]
ReadResult<FixedBytes<N>> read_fixed_bytes(JsonReader& reader, std::string_view expected) {
  FixedBytes<N> value;
  // The peeked character alone picks the form, so anything other than a string or an array gets
  // the type error below.
  const std::optional<char> next = reader.peek();
  if (next == '"') {
    auto text = reader.read_string();
    if (!text) return std::unexpected(std::move(text.error()));
    if (auto decoded = decode_hex_text(reader, *text, value); !decoded) {
      return std::unexpected(std::move(decoded.error()));
    }
    return value;
  }
  if (next == '[') {
    std::size_t count = 0;
    // The check runs before each element is stored, so the N+1th element is refused without
    // writing past the array; the check after the list catches arrays that are too short.
    auto status = reader.read_list([&]() -> ReadStatus {
      if (count == N) {
        return std::unexpected(reader.error(std::string("invalid length, expected ") + std::string(expected)));
      }
      auto byte = reader.read_u8();
      if (!byte) return std::unexpected(std::move(byte.error()));
      value.bytes[count++] = *byte;
      return {};
    });
    if (!status) return std::unexpected(std::move(status.error()));
    if (count != N) {
      return std::unexpected(reader.error(std::string("invalid length, expected ") + std::string(expected)));
    }
    return value;
  }
  // An empty peek means the input ended where a value was due, which gets its own message.
  if (!next) return std::unexpected(reader.error("end of input, expected a value"));
  return std::unexpected(reader.error(std::string("invalid type, expected ") + std::string(expected)));
}

template <std::size_t N>
void write_fixed_bytes(std::string& out, const FixedBytes<N>& value) {
  // Hex digits need no escaping, so the string is assembled directly.
  out.push_back('"');
  append_hex_prefixed(out, value.bytes);
  out.push_back('"');
}

}  // namespace

// The `expected` text appears in both the length and the type errors.
ReadResult<Address> read_address(JsonReader& reader) {
  return read_fixed_bytes<20>(reader, "an address (40 hexadecimal digits or 20 bytes)");
}

ReadResult<Bytes32> read_bytes32(JsonReader& reader) {
  return read_fixed_bytes<32>(reader, "a 32-byte value (64 hexadecimal digits or 32 bytes)");
}

std::string hex_text(const Address& value) { return hex_prefixed(value.bytes); }

std::string hex_text(const Bytes32& value) { return hex_prefixed(value.bytes); }

void write_address(std::string& out, const Address& value) { write_fixed_bytes(out, value); }
void write_bytes32(std::string& out, const Bytes32& value) { write_fixed_bytes(out, value); }

}  // namespace orvex::records
