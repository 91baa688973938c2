// The update feed: the JSON document the update endpoint serves, read with the strict reader.
//
//   {"version": "0.4.0", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64>"}, ...},
//    "channel": "stable"}
//
// "version" and "platforms" are required; "notes" and "pub_date" may be absent or null;
// "channel" may be any JSON value here (the offer's test refuses all but the right string).
// Unknown keys, repeated keys and values of another type are refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/json.h"

namespace orvex::updater {

// The target this program asks the feed for.
inline constexpr std::string_view kUpdateTarget = "linux-x86_64";

struct FeedEntry {
  std::string url;
  std::string signature;  // base64 of a minisign signature file
};

struct UpdateFeed {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::vector<std::pair<std::string, FeedEntry>> platforms;  // in document order
  std::optional<std::string> channel;  // set only when "channel" is a JSON string
  bool channel_present = false;        // "channel" given with any value

  // The entry for `target`, if the table has one.
  const FeedEntry* entry_for(std::string_view target) const;
};

records::ReadResult<UpdateFeed> parse_update_feed(std::string_view bytes);

}  // namespace orvex::updater
