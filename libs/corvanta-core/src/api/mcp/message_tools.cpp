/*
 * Answers the messages.search tool: search() describes the arguments and registers run_search as
 * the handler. run_search turns the arguments into a search scope, queries the index, then loads
 * the message row behind each hit and renders it as JSON. One list of email accounts, fetched per
 * call, serves both ends of that path: it resolves the account argument to channel ids and later
 * supplies the account names in the results. Bad arguments and storage failures travel back as a
 * ToolError, and nothing is kept between calls.
 */
#include "api/mcp/message_tools.hpp"

#include "api/handle_impl.hpp"
#include "api/mcp/tool_context.hpp"
#include "api/mcp/tool_schema.hpp"
#include "base/text.hpp"
#include "message_text/message_body.hpp"
#include "store/search/search.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvanta_core::mcp::messages {

namespace json = corvanta_base::json;
namespace text = corvanta_base::text;

namespace {

constexpr std::int64_t kDefaultLimit = 20;
// The schema and the handler both take the maximum from here, but the description text in search()
// spells out 20 and 50 as literals and has to be changed along with these constants.
constexpr std::int64_t kMaxLimit = 50;
// Applies only when the body was asked for: a text of 10000 characters comes back as its first
// 4000.
constexpr std::size_t kBodyChars = 4000;
// Kept in lower case because checked_status compares them with folded input. The enum in search()
// repeats the same four values, so both lists must change together.
constexpr std::array<std::string_view, 4> kStatuses = {"pending", "archived", "deleted", "draft"};

// The separator goes in front of an item once there is output, so {"a", "b"} gives "a, b" and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out;
}

// The ids of the accounts named `wanted` (by name or external id, Unicode case ignored), or
// the error that lists the names there are.
std::expected<std::vector<std::string>, ToolError> account_channel_ids(
    const std::vector<Channel>& accounts, const std::string& wanted) {
    const std::string folded = text::to_lower(wanted);
    std::vector<std::string> ids;
    for (const Channel& a : accounts) {
        // There is no early exit, since names need not be unique: with two accounts called "work",
        // the name yields both ids, while an external id can still single out one of them.
        if (text::to_lower(a.name) == folded || text::to_lower(a.external_id) == folded) {
            ids.push_back(a.id);
        }
    }
    if (!ids.empty()) {
        return ids;
    }
    // Handled apart because the message further down would otherwise end in an empty list of
    // names.
    if (accounts.empty()) {
        return std::unexpected(ToolError::invalid_params(
            "no account matches `" + wanted + "`; this user has no connected message accounts"));
    }
    std::vector<std::string> names;
    for (const Channel& a : accounts) {
        names.push_back(a.name);
    }
    // std::unique drops only neighbouring duplicates, so the sort has to come first: work, Zed,
    // work becomes Zed, work. The order is by byte, which puts capitals ahead of small letters.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return std::unexpected(ToolError::invalid_params(
        "no account matches `" + wanted + "`; connected accounts are: " + joined(names)));
}

// Returns the folded spelling, so "DRAFT" reaches the search as "draft". The error quotes the
// status as the caller wrote it and lists the accepted values.
std::expected<std::string, ToolError> checked_status(const std::string& status) {
    std::string folded = text::to_lower(status);
    if (std::find(kStatuses.begin(), kStatuses.end(), folded) != kStatuses.end()) {
        return folded;
    }
    return std::unexpected(ToolError::invalid_params(
        "unknown status `" + status + "`; valid values are: " +
        joined(std::vector<std::string>(kStatuses.begin(), kStatuses.end()))));
}

// A missing value becomes an explicit null, so the key is present in the result either way.
json::Value or_null(const std::optional<std::string>& s) {
    return s ? json::Value(*s) : json::Value();
}

// Builds one result entry. The account is null both for a message without a channel and for one
// whose channel is not in account_names, such as a chat channel.
json::Value render(const Message& m, const SearchHit& hit,
                   const std::unordered_map<std::string, std::string>& account_names,
                   bool include_body) {
    json::Value account;
    if (m.channel_id) {
        if (auto it = account_names.find(*m.channel_id); it != account_names.end()) {
            account = json::Value(it->second);
        }
    }
    // The text from the hit is preferred, and the message preview steps in only when that is
    // blank. The view points into hit or m, so it must not outlive them.
    std::string_view snippet = text::trim_unicode_whitespace(hit.content);
    if (snippet.empty()) {
        snippet = text::trim_unicode_whitespace(m.preview);
    }
    // JSON has no notation for NaN or infinity, so a timestamp or score that is not finite is
    // given as null.
    json::Value out = json::Value::object(
        {{"id", m.id},
         {"subject", m.title},
         {"sender", or_null(m.sender)},
         {"timestamp", std::isfinite(m.timestamp) ? json::Value(m.timestamp) : json::Value()},
         {"account", std::move(account)},
         {"status", m.status},
         {"type", m.type},
         {"is_read", m.is_read},
         {"thread_id", or_null(m.thread_id)},
         {"snippet", snippet},
         {"score", std::isfinite(hit.score) ? json::Value(hit.score) : json::Value()}});
    // The key is absent when bodies were not requested, and null when they were but the message
    // has no data or no text could be taken from it.
    if (include_body) {
        std::optional<std::string> body =
            m.data ? message_text::message_body_text(*m.data) : std::nullopt;
        out.set("body",
                body ? json::Value(text::truncate_chars(*body, kBodyChars)) : json::Value());
    }
    return out;
}

// The order matters for errors: the query is checked before storage is touched, and the account
// and status before the index is searched, so a bad argument never costs a search.
ToolResult run_search(const ToolContext& ctx, const json::Object& args) {
    auto query = required_str(args, "query");
    if (!query) {
        return std::unexpected(query.error());
    }
    const std::int64_t limit = bounded_limit(args, "limit", kDefaultLimit, kMaxLimit);
    const bool include_body = optional_bool(args, "include_body", false);

    ChannelFilter channel_filter;
    channel_filter.capability = "email";
    channel_filter.exclude_deleted = true;
    // Fetched even when no account argument is given, because the names are needed for rendering.
    auto accounts = ctx.storage->list_channels(channel_filter);
    if (!accounts) {
        return std::unexpected(storage_tool_error(accounts.error()));
    }

    // A filter that is not given stays unset and restricts nothing, so a plain query also reaches
    // chat messages and messages without a channel, although the account list holds only email
    // channels.
    store::MessageSearchScope scope;
    if (std::optional<std::string> account = optional_str(args, "account")) {
        auto ids = account_channel_ids(*accounts, *account);
        if (!ids) {
            return std::unexpected(ids.error());
        }
        scope.channel_ids = std::move(*ids);
    }
    if (std::optional<std::string> status = optional_str(args, "status")) {
        auto checked = checked_status(*status);
        if (!checked) {
            return std::unexpected(checked.error());
        }
        scope.status = std::move(*checked);
    }
    // Unlike the status, type and sender are passed on without a check against known values, so an
    // unknown one is not an argument error.
    scope.message_type = optional_str(args, "type");
    scope.sender = optional_str(args, "from");

    const auto& impl = api::HandleFactory::impl(*ctx.storage);
    // The limit has been bounded to at most 50 above, so narrowing it to 32 bits loses nothing.
    auto hits = impl.search.search_messages(*query, scope, static_cast<std::uint32_t>(limit));
    if (!hits) {
        return std::unexpected(storage_tool_error(hits.error()));
    }

    std::unordered_map<std::string, std::string> account_names;
    for (const Channel& a : *accounts) {
        account_names.emplace(a.id, a.name);
    }
    json::Value found = json::Value::array();
    // Counts the entries rendered, not the hits: if one of 20 hits has no readable message, the
    // answer says 19.
    std::int64_t count = 0;
    for (const SearchHit& hit : *hits) {
        auto message = ctx.storage->get_message(hit.entity_id);
        if (!message) {
            continue;  // gone since it was indexed, or unreadable: left out
        }
        found.push(render(*message, hit, account_names, include_body));
        ++count;
    }
    return json::Value::object(
        {{"count", count}, {"include_body", include_body}, {"messages", std::move(found)}});
}

}  // namespace

// Only query is required by the schema. The property names must match the keys run_search reads,
// where "from" fills the sender filter.
ToolRegistration search() {
    json::Object properties{
        {"query",
         schema::property("string", "Search terms. Matches subject, sender, and message body.")},
        {"account", schema::property("string",
                                     "Restrict to one connected account, by its address (e.g. "
                                     "'me@example.com'). Omit to search every account at once.")},
        {"status",
         schema::property("string",
                          "Restrict by triage state. 'pending' means the user has not "
                          "dealt with it yet; 'archived' means they have. Omit to "
                          "search all states.")
             .set("enum", json::Value::array({"pending", "archived", "deleted", "draft"}))},
        {"from", schema::property(
                     "string",
                     "Restrict to senders containing this text — an address, a name, or a domain "
                     "like 'example.com'. Case-insensitive. Useful for separating real "
                     "correspondence from automated notifications that arrive at the same "
                     "address.")},
        {"type", schema::property("string",
                                  "Restrict by message type, e.g. 'email'. Omit unless "
                                  "the user distinguishes mail from other message "
                                  "sources.")},
        {"limit",
         schema::limit_property("Maximum messages to return. Defaults to 20, max 50.", kMaxLimit)},
        {"include_body", schema::property("boolean",
                                          "Return the full message text instead of just "
                                          "a snippet. Defaults to false. Use sparingly.")}};
    return ToolRegistration{
        "messages.search",
        "Search the user's messages in Corvanta, which consolidates every messaging and mail "
        "account they have connected into one searchable inbox. Returns sender, subject, "
        "timestamp, the account it arrived on, and a matching snippet. Narrow with account, "
        "status, from, or type — filters are applied inside the search, so `limit` counts "
        "results you actually receive. Use status='pending' for mail the user has not dealt with "
        "yet. Set include_body to true only when the full text is genuinely needed — the default "
        "keeps responses small. Search is entirely on-device; queries are never sent to any "
        "provider.",
        schema::object(std::move(properties), {"query"}), Scope::MessagesRead, run_search};
}

}  // namespace corvanta_core::mcp::messages
