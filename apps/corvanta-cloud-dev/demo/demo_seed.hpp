#pragma once

// The demo provider's data set: made from one fixed seed and the time of the first start, so
// every fresh state file holds the same mailbox, calendar, address book and issues, dated
// relative to that start. Nothing here does input or output.
//
// Messages are in the provider's full message format (headers, nested MIME parts with
// base64url bodies, attachment references); attachments are small valid files made here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace corvanta_cloud_dev::demo {

using corvanta_base::json::Value;

// The seed's shape.
inline constexpr std::size_t kSeedMessages = 2043;
inline constexpr std::size_t kSeedThreads = 603;
inline constexpr std::size_t kSeedSenders = 80;
inline constexpr std::size_t kSeedEvents = 40;
inline constexpr std::size_t kSeedContacts = 150;
inline constexpr std::size_t kSeedIssues = 24;
inline constexpr int kSeedDays = 90;

// A grown mailbox (make_seed with more than kSeedMessages): the seed as above, and the rest
// realistic mail of the last two years: conversations of one to six messages and newsletters
// from 2,000 more senders (a few write often, most seldom), each with a text and an HTML part,
// the text's length log-normal with a median of about 900 characters.
inline constexpr std::size_t kGrownSenders = 2000;
inline constexpr int kGrownDays = 730;
inline constexpr double kGrownMedianText = 900.0;

struct SeedAttachment {
    std::string message_id;
    std::string attachment_id;
    std::string bytes;
};

struct SeedData {
    std::vector<Value> messages;  // oldest first; "historyId" set from the first history id
    std::vector<SeedAttachment> attachments;
    std::vector<Value> labels;    // the user labels (the system labels are fixed)
    std::vector<Value> events;    // of the one calendar, in start order
    std::vector<Value> contacts;  // people, in creation order
    std::vector<Value> issues;    // of the one repository, by number
    std::size_t senders = 0;      // distinct From addresses of received mail
};

// The data set for a first start at `start_ms` (milliseconds since the epoch). `history_id` is
// the history id every seeded message carries. `messages` above kSeedMessages grows the mailbox
// to that many messages; below it, the seed's own count is kept.
[[nodiscard]] SeedData make_seed(std::int64_t start_ms, std::string_view account_email,
                                 std::uint64_t history_id, std::size_t messages = kSeedMessages);

// Whether the `n`-th arrival is a newsletter (one in four); the others are conversations.
[[nodiscard]] constexpr bool arrival_is_newsletter(std::uint64_t n) {
    return n % 4 == 3;
}

// The `n`-th message that arrives after the first start, received at `at_ms`: a new
// conversation or newsletter from one of the seed's senders, in the inbox and unread.
[[nodiscard]] Value make_arrival(std::uint64_t n, std::int64_t at_ms,
                                 std::string_view account_email, std::uint64_t history_id,
                                 std::vector<SeedAttachment>& attachments);

// The one repository the issues belong to ("owner/name").
inline constexpr std::string_view kDemoRepository = "corvanta-demo/roadmap";

// The "Date" header form of an instant (RFC 5322, UTC).
[[nodiscard]] std::string mail_date(std::int64_t ms);
// Small valid files: a PNG of `size` x `size` pixels of one colour, a one-page PDF with a line
// of text.
[[nodiscard]] std::string tiny_png(std::uint32_t rgb, std::uint32_t size);
[[nodiscard]] std::string tiny_pdf(std::string_view line);

}  // namespace corvanta_cloud_dev::demo
