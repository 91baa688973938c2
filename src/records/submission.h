// The signed body of a confirmed transfer on the older route, as kept in the journal and sent
// to the service: a native transaction or a private transfer's forwarder request.
//
// A Submission carries no tag on the wire: it is the variant's own object, and a reader tells
// the variants apart by which one the value fits. The two variants reject each other's keys,
// so an object never fits both; a value with a repeated or an extra key fits neither.
#pragma once

#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "records/json.h"

namespace orvex::records {

// The signed forwarder request of a private transfer. The first seven fields are the request
// the local signer signed, in its text forms; here they are opaque texts.
struct PrivateRequest {
  std::string from;
  std::string to;  // the contract the forwarded call goes to (the group's token)
  std::string value;
  std::string gas;
  std::string nonce;
  std::string deadline;
  std::string data;       // call data, hexadecimal
  std::string signature;  // typed-data signature of the request

  bool operator==(const PrivateRequest&) const = default;
};

struct NativeBody {
  std::string operation_id;
  std::string raw_transaction;  // the signed legacy transaction, 0x-prefixed hexadecimal

  bool operator==(const NativeBody&) const = default;
};

struct PrivateBody {
  std::string operation_id;
  std::string group_id;
  PrivateRequest request;

  bool operator==(const PrivateBody&) const = default;
};

using Submission = std::variant<NativeBody, PrivateBody>;

// Appends the variant's object, compact, keys in declared order, with no tag or wrapper:
// {"operationId","rawTransaction"} or {"operationId","groupId","request"}. The journal entry
// and the submission request body are written by this one function, so they are the same bytes.
void write_submission(const Submission& submission, std::string& out);
// Appends {"from","to","value","gas","nonce","deadline","data","signature"} in that order.
void write_private_request(const PrivateRequest& request, std::string& out);

// Reads one Submission at the reader's position. The value is first validated whole (nesting
// counted against the reader's depth, never recursing) and then tried as a NativeBody and, if
// that fails, as a PrivateBody. Gives the variant that fits, or one ReadError saying that no
// variant matched (the errors of the two attempts are dropped).
[[nodiscard]] ReadResult<Submission> read_submission(JsonReader& reader);

// Strict readers of each record, object form (any key order, each key once) or array form
// (exactly 2, 3 or 8 elements). Every field is a JSON string, except `request`, which is a
// PrivateRequest. Give the record or a ReadError.
[[nodiscard]] ReadResult<NativeBody> visit_native_body(JsonReader& reader);
[[nodiscard]] ReadResult<PrivateBody> visit_private_body(JsonReader& reader);
[[nodiscard]] ReadResult<PrivateRequest> visit_private_request(JsonReader& reader);

// Reads a PrivateRequest from an already parsed value (the local signer's document): an object
// goes to visit_private_request_object, an array to read_private_request_array, anything else
// fails as a wrong type. The parse that built the value kept the last of repeated keys, so a
// key repeated in its source text is not an error here. Gives the record or a ReadError for an
// unknown or missing key, a value that is not a string, or an array not of exactly 8 elements.
[[nodiscard]] ReadResult<PrivateRequest> read_private_request(const nlohmann::json& value);
[[nodiscard]] ReadResult<PrivateRequest> visit_private_request_object(const nlohmann::json& object);
[[nodiscard]] ReadResult<PrivateRequest> read_private_request_array(const nlohmann::json& array);

}  // namespace orvex::records
