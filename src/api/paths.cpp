/*
 * Builds the endpoint paths that carry an id by joining a fixed prefix, the id exactly as given,
 * and an optional action suffix. joined reserves the final length first, so the string does not
 * reallocate while the parts are appended.
 */
#include "api/paths.h"

namespace orvex::api {
namespace {

std::string joined(std::string_view prefix, std::string_view id, std::string_view suffix = {}) {
  std::string path;
  path.reserve(prefix.size() + id.size() + suffix.size());
  path.append(prefix).append(id).append(suffix);
  return path;
}

constexpr std::string_view kOperationsPrefix = "/v1/orvex/operations/";
constexpr std::string_view kDraftsPrefix = "/v1/orvex/drafts/";

}  // namespace

std::string operation_path(std::string_view operation_id) {
  return joined(kOperationsPrefix, operation_id);
}

std::string draft_path(std::string_view operation_id) { return joined(kDraftsPrefix, operation_id); }

std::string cancel_draft_path(std::string_view draft_id) {
  // Example: draft id "d1" gives "/v1/orvex/drafts/d1/cancel".
  return joined(kDraftsPrefix, draft_id, "/cancel");
}

std::string submit_draft_path(std::string_view draft_id) {
  return joined(kDraftsPrefix, draft_id, "/submit");
}

}  // namespace orvex::api
