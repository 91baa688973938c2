/*
 * Reads and writes submission bodies, a native body or a private body with a nested
 * PrivateRequest. The JsonReader path reads a Submission without a tag by skipping the value once
 * and then trying the native shape and then the private shape on its bytes. A second path reads a
 * PrivateRequest from an already parsed nlohmann::json value, as an object or an 8-element array.
 * kRequestMembers ties each request field's position to its member, and the writer and both
 * request readers walk it.
 */
#include "records/submission.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "records/record_io.h"

namespace orvex::records {
namespace {

using enum FieldPresence;

// Both native fields are required; a body lacking rawTransaction cannot read as native, which is
// what lets the private shape be tried next.
enum class NativeBodyField : std::size_t { kOperationId, kRawTransaction };
constexpr FieldSpec kNativeBodyFields[] = {{"operationId", kRequired},
                                           {"rawTransaction", kRequired}};
constexpr RecordShape kNativeBodyShape{"NativeBody", kNativeBodyFields};
static_assert(std::size(kNativeBodyFields) ==
              std::to_underlying(NativeBodyField::kRawTransaction) + 1);

enum class PrivateBodyField : std::size_t { kOperationId, kGroupId, kRequest };
constexpr FieldSpec kPrivateBodyFields[] = {
    {"operationId", kRequired}, {"groupId", kRequired}, {"request", kRequired}};
constexpr RecordShape kPrivateBodyShape{"PrivateBody", kPrivateBodyFields};
static_assert(std::size(kPrivateBodyFields) == std::to_underlying(PrivateBodyField::kRequest) + 1);

// Sizes the key table, the member table, the bitset of seen keys and the array length check; the
// array error text spells out 8 separately.
constexpr std::size_t kRequestFieldCount = 8;
constexpr FieldSpec kPrivateRequestFields[kRequestFieldCount] = {
    {"from", kRequired},  {"to", kRequired},       {"value", kRequired}, {"gas", kRequired},
    {"nonce", kRequired}, {"deadline", kRequired}, {"data", kRequired},  {"signature", kRequired},
};
constexpr RecordShape kPrivateRequestShape{"PrivateRequest", kPrivateRequestFields};

// The request's fields in declared order, so that every reader and the writer walk one table.
constexpr std::array<std::string PrivateRequest::*, kRequestFieldCount> kRequestMembers = {
    &PrivateRequest::from,  &PrivateRequest::to,       &PrivateRequest::value,
    &PrivateRequest::gas,   &PrivateRequest::nonce,    &PrivateRequest::deadline,
    &PrivateRequest::data,  &PrivateRequest::signature,
};

// Exact, case-sensitive scan; the position found indexes both kPrivateRequestFields and
// kRequestMembers.
[[nodiscard]] std::optional<std::size_t> private_request_field_id(std::string_view key) noexcept {
  for (std::size_t i = 0; i < kRequestFieldCount; ++i) {
    if (kPrivateRequestFields[i].key == key) return i;
  }
  return std::nullopt;
}

// Diagnostics of the parsed-value reader. They name what was expected, never a value's text.
ReadError parsed_error(std::string text) { return ReadError{std::move(text)}; }

// Builds "`from`, `to`, ..., `signature`" in declared order for the unknown-field error.
std::string expected_keys() {
  std::string keys;
  for (const FieldSpec& field : kPrivateRequestFields) {
    if (!keys.empty()) keys += ", ";
    keys += '`';
    keys += field.key;
    keys += '`';
  }
  return keys;
}

// Rejects every non-string, null included, and names only the JSON type found, never the value; a
// string is copied into out.
[[nodiscard]] ReadStatus read_request_string(const nlohmann::json& value, std::string& out) {
  if (!value.is_string()) {
    return std::unexpected(parsed_error(std::string("invalid type: ") + value.type_name() +
                                        ", expected a string"));
  }
  out = value.get_ref<const std::string&>();
  return {};
}

}  // namespace

// Writes the eight keys in declared order from the shared tables, so a new field needs only the
// two tables.
void write_private_request(const PrivateRequest& request, std::string& out) {
  out += '{';
  for (std::size_t i = 0; i < kRequestFieldCount; ++i) {
    write_string_field(out, kPrivateRequestFields[i].key, request.*kRequestMembers[i]);
  }
  out += '}';
}

// A native body writes two keys; otherwise the private body writes its two texts and then nests
// the request object under "request".
void write_submission(const Submission& submission, std::string& out) {
  out += '{';
  if (const auto* native = std::get_if<NativeBody>(&submission)) {
    write_string_field(out, "operationId", native->operation_id);
    write_string_field(out, "rawTransaction", native->raw_transaction);
  } else {
    const auto& body = std::get<PrivateBody>(submission);
    write_string_field(out, "operationId", body.operation_id);
    write_string_field(out, "groupId", body.group_id);
    begin_member(out, "request");
    write_private_request(body.request, out);
  }
  out += '}';
}

// Only two fields exist, so any index other than operationId goes to raw_transaction.
ReadResult<NativeBody> visit_native_body(JsonReader& reader) {
  NativeBody body;
  auto status = reader.read_record(kNativeBodyShape, [&](std::size_t field) -> ReadStatus {
    if (static_cast<NativeBodyField>(field) == NativeBodyField::kOperationId) {
      return detail::store(reader.read_string(), body.operation_id);
    }
    return detail::store(reader.read_string(), body.raw_transaction);
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return body;
}

ReadResult<PrivateBody> visit_private_body(JsonReader& reader) {
  PrivateBody body;
  auto status = reader.read_record(kPrivateBodyShape, [&](std::size_t field) -> ReadStatus {
    using enum PrivateBodyField;
    switch (static_cast<PrivateBodyField>(field)) {
      case kOperationId: return detail::store(reader.read_string(), body.operation_id);
      case kGroupId: return detail::store(reader.read_string(), body.group_id);
      case kRequest: return detail::store(visit_private_request(reader), body.request);
    }
    // Reached only for an index outside the enum; it gives a ReadError instead of leaving the
    // lambda without a result.
    return std::unexpected(reader.error("unreachable field"));
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return body;
}

ReadResult<PrivateRequest> visit_private_request(JsonReader& reader) {
  PrivateRequest request;
  auto status = reader.read_record(kPrivateRequestShape, [&](std::size_t field) -> ReadStatus {
    // The index from read_record selects the member directly, so every request field is read as a
    // required string.
    return detail::store(reader.read_string(), request.*kRequestMembers[field]);
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return request;
}

ReadResult<Submission> read_submission(JsonReader& reader) {
  // The value is validated and its depth counted on the caller's reader first; only then are
  // the variants tried on its bytes. Each attempt re-reads those bytes with a reader of its
  // own, so a failed native attempt leaves nothing behind for the private one.
  auto raw = reader.skip_value();
  if (!raw) return std::unexpected(std::move(raw.error()));
  // The native shape is tried first, so a value that both shapes could read becomes native.
  if (auto native = parse_whole<NativeBody>(*raw, visit_native_body)) {
    return Submission{std::move(*native)};
  }
  if (auto body = parse_whole<PrivateBody>(*raw, visit_private_body)) {
    return Submission{std::move(*body)};
  }
  // The errors of both attempts are dropped; the reported error comes from the caller's reader.
  return std::unexpected(reader.error("data did not match any variant of untagged enum Submission"));
}

// Dispatches on the JSON type; anything neither object nor array fails with its type named.
ReadResult<PrivateRequest> read_private_request(const nlohmann::json& value) {
  if (value.is_object()) return visit_private_request_object(value);
  if (value.is_array()) return read_private_request_array(value);
  return std::unexpected(parsed_error(std::string("invalid type: ") + value.type_name() +
                                      ", expected struct PrivateRequest"));
}

ReadResult<PrivateRequest> visit_private_request_object(const nlohmann::json& object) {
  if (!object.is_object()) {
    return std::unexpected(parsed_error(std::string("invalid type: ") + object.type_name() +
                                        ", expected struct PrivateRequest"));
  }
  PrivateRequest request;
  // One bit per field in declared order, set as keys are read and checked once the loop has ended.
  std::bitset<kRequestFieldCount> seen;
  for (const auto& [key, value] : object.items()) {
    auto field = private_request_field_id(key);
    if (!field) {
      // Any key outside the eight fails at once, before the remaining keys are read.
      return std::unexpected(parsed_error("unknown field, expected one of " + expected_keys()));
    }
    seen.set(*field);
    if (auto status = read_request_string(value, request.*kRequestMembers[*field]); !status) {
      return std::unexpected(std::move(status.error()));
    }
  }
  // The first field not seen in declared order is reported; for an object lacking only signature
  // this gives "missing field `signature`".
  for (std::size_t i = 0; i < kRequestFieldCount; ++i) {
    if (!seen.test(i)) {
      return std::unexpected(parsed_error(std::string("missing field `") +
                                          std::string(kPrivateRequestFields[i].key) + "`"));
    }
  }
  return request;
}

ReadResult<PrivateRequest> read_private_request_array(const nlohmann::json& array) {
  if (!array.is_array()) {
    return std::unexpected(parsed_error(std::string("invalid type: ") + array.type_name() +
                                        ", expected struct PrivateRequest"));
  }
  // Only exactly 8 elements are accepted; for 7 the text reads "invalid length 7, ...".
  if (array.size() != kRequestFieldCount) {
    return std::unexpected(parsed_error("invalid length " + std::to_string(array.size()) +
                                        ", expected struct PrivateRequest with 8 elements"));
  }
  PrivateRequest request;
  // Element i fills kRequestMembers[i], so the array must list the values in declared order, and
  // the first non-string stops the read.
  for (std::size_t i = 0; i < kRequestFieldCount; ++i) {
    if (auto status = read_request_string(array[i], request.*kRequestMembers[i]); !status) {
      return std::unexpected(std::move(status.error()));
    }
  }
  return request;
}

}  // namespace orvex::records
