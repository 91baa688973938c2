/*
 * Checks parse_update_feed on a full feed, on bare feeds with absent or null optional fields and a
 * non-string channel, and on a list of inputs that must each be refused. The tests confirm that
 * missing, extra, repeated or mistyped keys, trailing text and empty input all fail.
 */
#include "updater/feed.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex::updater {
namespace {

TEST(UpdateFeed, ReadsEveryField) {
  auto feed = parse_update_feed(R"({
    "version": "0.4.0", "notes": "Faster sync", "pub_date": "2026-12-01T10:00:00Z",
    "platforms": {
      "windows-x86_64": {"url": "https://h/w.exe", "signature": "c2ln"},
      "linux-x86_64": {"signature": "bGludXg=", "url": "https://h/orvex-wallet"}
    },
    "channel": "stable"})");
  ASSERT_TRUE(feed.has_value()) << feed.error().message;
  EXPECT_EQ(feed->version, "0.4.0");
  EXPECT_EQ(feed->notes, "Faster sync");
  EXPECT_EQ(feed->pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(feed->channel, "stable");
  ASSERT_EQ(feed->platforms.size(), 2u);
  const FeedEntry* ours = feed->entry_for(kUpdateTarget);
  ASSERT_NE(ours, nullptr);
  EXPECT_EQ(ours->url, "https://h/orvex-wallet");
  EXPECT_EQ(ours->signature, "bGludXg=");
  // A target that has no entry in the table gives nullptr rather than an error.
  EXPECT_EQ(feed->entry_for("darwin-aarch64"), nullptr);
}

TEST(UpdateFeed, OptionalFieldsAndAnyChannelValue) {
  auto bare = parse_update_feed(R"({"version":"1.0.0","platforms":{}})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_FALSE(bare->notes.has_value());
  EXPECT_FALSE(bare->channel_present);
  EXPECT_FALSE(bare->channel.has_value());
  EXPECT_EQ(bare->entry_for(kUpdateTarget), nullptr);

  // An object as "channel" still parses: channel_present is true while channel stays empty,
  // leaving the refusal to the offer check.
  auto nulls = parse_update_feed(R"({"version":"1.0.0","notes":null,"pub_date":null,
                                     "platforms":{},"channel":{"name":"stable"}})");
  ASSERT_TRUE(nulls.has_value());
  EXPECT_FALSE(nulls->notes.has_value());
  EXPECT_TRUE(nulls->channel_present);
  EXPECT_FALSE(nulls->channel.has_value());
}

TEST(UpdateFeed, RefusesWhatIsNotAFeed) {
  // Beyond the marked cases, the list includes platforms as an array, an entry without
  // "signature", an entry with an extra key, a platform named twice, trailing text, a key with no
  // value and empty input.
  const char* const cases[] = {
      R"({"platforms":{}})",                                            // no version
      R"({"version":"1.0.0"})",                                         // no platforms
      R"({"version":1,"platforms":{}})",                                // wrong type
      R"({"version":"1.0.0","platforms":[]})",
      R"({"version":"1.0.0","platforms":{},"extra":1})",                // unknown key
      R"({"version":"1.0.0","version":"2.0.0","platforms":{}})",        // repeated key
      R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://a"}}})",
      R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://a","signature":"s","x":1}}})",
      R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://a","signature":"s"},
                                         "linux-x86_64":{"url":"https://b","signature":"s"}}})",
      R"({"version":"1.0.0","platforms":{}} trailing)",
      R"({"version":"1.0.0","platforms":{},"channel":})",
      "",
  };
  for (const char* text : cases) EXPECT_FALSE(parse_update_feed(text).has_value()) << text;
}

}  // namespace
}  // namespace orvex::updater
