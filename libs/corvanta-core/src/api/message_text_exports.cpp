// The message utilities of the public API: thin wrappers over the message text area, its records
// copied field for field.

#include "base/json.hpp"
#include "corvanta/compose.hpp"
#include "corvanta/html_text.hpp"
#include "corvanta/message_links.hpp"
#include "corvanta/mime_bodies.hpp"
#include "message_text/compose.hpp"
#include "message_text/conference.hpp"
#include "message_text/display_text.hpp"
#include "message_text/html_text.hpp"
#include "message_text/icalendar.hpp"
#include "message_text/message_body.hpp"
#include "message_text/message_links.hpp"

#include <utility>

namespace corvanta_core {

std::string decode_html_entities(std::string_view text) {
    return message_text::decode_html_entities(text);
}

// The limit goes through unchanged, with no clamping or zero check at this level.
std::string strip_html_and_condense(std::string_view text, std::uint32_t max_length) {
    return message_text::strip_html_and_condense(text, max_length);
}

std::string html_to_plain_text(std::string_view text) {
    return message_text::html_to_plain_text(text);
}

// Returns the bodies as one record instead of through output parameters. Text that fails to parse
// and JSON whose top value isn't an object, such as [1], both give the record as it was
// constructed, so the caller sees no separate error.
MimeBodies mime_part_bodies(std::string_view part_json) {
    MimeBodies out;
    auto parsed = corvanta_base::json::parse(part_json);
    // The parse result has to be tested first: if_object is reached through it, and && skips that
    // step when parsing failed.
    if (parsed && parsed->if_object() != nullptr) {
        // Both strings of out are handed over for the collector to fill.
        message_text::collect_mime_part_text(*parsed, out.text, out.html);
    }
    return out;
}

std::string single_line_display_text(std::string_view text) {
    return message_text::single_line_display_text(text);
}

std::string plain_text_as_html_fragment(std::string_view text) {
    return message_text::plain_text_as_html_fragment(text);
}

ComposeThreadingMetadata compose_threading_metadata(
    std::string_view mode, std::optional<std::string_view> thread_id,
    std::optional<std::string_view> message_id, std::optional<std::string_view> references_header) {
    auto metadata =
        message_text::compose_threading_metadata(mode, thread_id, message_id, references_header);
    // The braces fill the public record by position, so these three values have to stay in the
    // order that record expects. Moving is fine because metadata is a local that isn't read again.
    return {std::move(metadata.thread_id), std::move(metadata.in_reply_to),
            std::move(metadata.references)};
}

QuotedReplyBody append_reply_quote(std::string_view body, bool is_html,
                                   std::string_view attribution,
                                   std::optional<std::string_view> original_html,
                                   std::optional<std::string_view> original_text) {
    auto quoted =
        message_text::append_reply_quote(body, is_html, attribution, original_html, original_text);
    // The format flag comes from the result rather than from the is_html argument, so callers
    // should go by the returned flag when they use the new body.
    return {std::move(quoted.body), quoted.is_html};
}

std::string signature_html_escape(std::string_view text) {
    return message_text::signature_html_escape(text);
}

std::string default_signature_html() {
    return message_text::default_signature_html();
}

SignedBody append_signature(std::string_view signature, std::string_view body, bool is_html) {
    auto signed_body = message_text::append_signature(signature, body, is_html);
    // As in append_reply_quote, the flag is the one reported with the new body, not an echo of the
    // parameter.
    return {std::move(signed_body.body), signed_body.is_html};
}

std::vector<ExtractedMessageLink> extract_message_links(std::optional<std::string_view> html,
                                                        std::optional<std::string_view> text,
                                                        std::string_view preview,
                                                        std::string_view title) {
    std::vector<ExtractedMessageLink> out;
    // The non-const reference lets the strings be moved out of the links. Links are neither
    // filtered nor reordered here.
    for (auto& link : message_text::extract_message_links(html, text, preview, title)) {
        out.push_back({std::move(link.url), std::move(link.title)});
    }
    return out;
}

std::string message_link_fallback_label(std::string_view url) {
    return message_text::message_link_fallback_label(url);
}

std::optional<ConferenceProviderInfo> detect_conference_provider(std::string_view url) {
    auto found = message_text::detect_conference_provider(url);
    // An empty result has to leave here, because the lines below dereference found.
    if (!found) {
        return std::nullopt;
    }
    return ConferenceProviderInfo{std::move(found->id), std::move(found->label),
                                  std::move(found->action_title), std::move(found->deep_link)};
}

std::optional<ConferenceJoinAction> conference_join_action(
    std::optional<std::string_view> conference_url) {
    // The optional URL is passed on even when absent; an empty answer becomes nullopt below.
    auto action = message_text::conference_join_action(conference_url);
    if (!action) {
        return std::nullopt;
    }
    return ConferenceJoinAction{std::move(action->label), std::move(action->url)};
}

std::optional<std::string> extract_icalendar_uid(std::string_view content) {
    return message_text::extract_icalendar_uid(content);
}

// Takes the payload as JSON text and leaves the reading of it to message_text, unlike
// mime_part_bodies, which parses before it calls.
std::optional<std::string> extract_uid_from_gmail_payload(std::string_view payload_json) {
    return message_text::extract_uid_from_gmail_payload(payload_json);
}

std::optional<std::string> extract_uid_from_outlook_attachments(std::string_view attachments_json) {
    return message_text::extract_uid_from_outlook_attachments(attachments_json);
}

}  // namespace corvanta_core
