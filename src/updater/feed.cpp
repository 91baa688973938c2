/*
 * Reads the update feed JSON into an UpdateFeed using the strict records reader. Each record is
 * described by a field table, and read_record calls the visitor with the index of every key it
 * meets in that table; the visitor reads that field's value and stores it. store moves a read
 * value into its field or passes the reader's error on unchanged. parse_update_feed runs read_feed
 * over the whole input through parse_whole.
 */
#include "updater/feed.h"

#include <expected>

namespace orvex::updater {
namespace {

using records::FieldPresence;
using records::FieldSpec;
using records::JsonReader;
using records::ReadResult;
using records::ReadStatus;
using records::RecordShape;

// The position of each entry is the index the visitor's switch receives in read_feed, so
// reordering entries changes which field every case fills.
constexpr FieldSpec kFeedFields[] = {{"version"},
                                     {"notes", FieldPresence::kOptional},
                                     {"pub_date", FieldPresence::kOptional},
                                     {"platforms"},
                                     {"channel", FieldPresence::kOptional}};
constexpr RecordShape kFeedShape{"UpdateFeed", kFeedFields};

// Index 0 is "url" and index 1 is "signature"; the ternary in read_entry depends on this order.
constexpr FieldSpec kEntryFields[] = {{"url"}, {"signature"}};
constexpr RecordShape kEntryShape{"FeedEntry", kEntryFields};

// Returns the error as it is, so the caller sees the reader's own message.
template <class T, class U>
ReadStatus store(ReadResult<T>&& result, U& field) {
  if (!result) return std::unexpected(std::move(result.error()));
  field = std::move(*result);
  return {};
}

ReadResult<FeedEntry> read_entry(JsonReader& reader) {
  FeedEntry entry;
  // Key order in the document does not matter: the index comes from the table, not from the key's
  // position.
  auto status = reader.read_record(kEntryShape, [&](std::size_t index) -> ReadStatus {
    return store(reader.read_string(), index == 0 ? entry.url : entry.signature);
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return entry;
}

ReadResult<UpdateFeed> read_feed(JsonReader& reader) {
  UpdateFeed feed;
  auto status = reader.read_record(kFeedShape, [&](std::size_t index) -> ReadStatus {
    switch (index) {
      case 0:
        return store(reader.read_string(), feed.version);
      case 1:
        return store(reader.read_optional_string(), feed.notes);
      case 2:
        return store(reader.read_optional_string(), feed.pub_date);
      case 3:
        // Each platform key is read as one entry record, and emplace_back keeps them in document
        // order.
        return reader.read_map([&](std::string_view target) -> ReadStatus {
          auto entry = read_entry(reader);
          if (!entry) return std::unexpected(std::move(entry.error()));
          feed.platforms.emplace_back(std::string(target), std::move(*entry));
          return {};
        });
      // Index 4, "channel": channel_present is set for any value, including null, while channel is
      // filled only for a string; any other value is skipped so the offer check can refuse it
      // later.
      default: {
        feed.channel_present = true;
        if (reader.peek() == '"') return store(reader.read_string(), feed.channel);
        auto skipped = reader.skip_value();
        if (!skipped) return std::unexpected(std::move(skipped.error()));
        return {};
      }
    }
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return feed;
}

}  // namespace

// Linear search that returns the first matching name, or nullptr when the table has none.
const FeedEntry* UpdateFeed::entry_for(std::string_view target) const {
  for (const auto& [name, entry] : platforms) {
    if (name == target) return &entry;
  }
  return nullptr;
}

ReadResult<UpdateFeed> parse_update_feed(std::string_view bytes) {
  return records::parse_whole<UpdateFeed>(bytes, read_feed);
}

}  // namespace orvex::updater
