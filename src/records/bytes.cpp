#include "records/bytes.h"

#include <expected>
#include <optional>
#include <span>
#include <utility>

namespace orvex::records {
namespace {

[[nodiscard]] std::optional<std::uint8_t> hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

template <std::size_t N>
[[nodiscard]]
ReadStatus decode_hex_text(JsonReader& reader, std::string_view text, FixedBytes<N>& value) {
  // The odd-length test comes first so that "0x" plus an odd digit count is refused as such.
  if (text.size() % 2 != 0) return std::unexpected(reader.error("invalid length of hexadecimal text"));
  if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.size() != 2 * N) return std::unexpected(reader.error("invalid length of hexadecimal text"));
  for (std::size_t i = 0; i < N; ++i) {
    const auto high = hex_digit_value(text[2 * i]);
    const auto low = hex_digit_value(text[2 * i + 1]);
    if (!high || !low) return std::unexpected(reader.error("invalid hexadecimal digit"));
    value.bytes[i] = static_cast<std::uint8_t>((*high << 4) | *low);
  }
  return {};
}

template <std::size_t N>
[[nodiscard]]
ReadResult<FixedBytes<N>> read_fixed_bytes(JsonReader& reader, std::string_view expected) {
  FixedBytes<N> value;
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
  if (!next) return std::unexpected(reader.error("end of input, expected a value"));
  return std::unexpected(reader.error(std::string("invalid type, expected ") + std::string(expected)));
}

void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "0x";
  for (const std::uint8_t byte : bytes) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0f]);
  }
}

template <std::size_t N>
void write_fixed_bytes(std::string& out, const FixedBytes<N>& value) {
  // Hex digits need no escaping, so the string is assembled directly.
  out.push_back('"');
  append_hex(out, value.bytes);
  out.push_back('"');
}

}  // namespace

ReadResult<Address> read_address(JsonReader& reader) {
  return read_fixed_bytes<20>(reader, "an address (40 hexadecimal digits or 20 bytes)");
}

ReadResult<Bytes32> read_bytes32(JsonReader& reader) {
  return read_fixed_bytes<32>(reader, "a 32-byte value (64 hexadecimal digits or 32 bytes)");
}

std::string hex_text(const Address& value) {
  std::string out;
  append_hex(out, value.bytes);
  return out;
}

std::string hex_text(const Bytes32& value) {
  std::string out;
  append_hex(out, value.bytes);
  return out;
}

void write_address(std::string& out, const Address& value) { write_fixed_bytes(out, value); }
void write_bytes32(std::string& out, const Bytes32& value) { write_fixed_bytes(out, value); }

}  // namespace orvex::records
