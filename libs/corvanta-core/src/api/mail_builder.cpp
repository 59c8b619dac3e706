/*
 * Exposes the mail building functions of the provider layer under the core library's own names and
 * envelope type. Functions that take an envelope first convert it with builder_envelope; the
 * others pass their arguments straight through. Nothing is stored between calls, so they can be
 * called in any order.
 */
#include "corvanta/mail_builder.hpp"

#include "provider_sync/action/mail_builder.hpp"

namespace corvanta_core {

namespace {

// The two envelope types share a name but are separate, so each field is copied by hand. A field
// added to both and forgotten here would be dropped from outgoing mail without a compile error.
provider_action::EmailEnvelope builder_envelope(const EmailEnvelope& envelope) {
    provider_action::EmailEnvelope out;
    out.from_display_name = envelope.from_display_name;
    out.from_email = envelope.from_email;
    out.to = envelope.to;
    out.cc = envelope.cc;
    out.bcc = envelope.bcc;
    out.subject = envelope.subject;
    out.body = envelope.body;
    out.is_html = envelope.is_html;
    out.in_reply_to = envelope.in_reply_to;
    out.references = envelope.references;
    out.attachments.reserve(envelope.attachments.size());
    for (const auto& attachment : envelope.attachments) {
        // The values are matched by position, so their order must follow the member order of the
        // provider layer's attachment type.
        out.attachments.push_back({attachment.filename, attachment.mime_type, attachment.data});
    }
    out.message_id_domain = envelope.message_id_domain;
    return out;
}

}  // namespace

std::string build_rfc5322_message(const EmailEnvelope& envelope, std::int64_t now_epoch_ms,
                                  std::optional<std::string_view> message_id,
                                  std::string_view boundary) {
    // The time and the optional message id are passed on unchanged, so a missing id is handled by
    // the provider layer.
    return provider_action::build_rfc5322_message(builder_envelope(envelope), now_epoch_ms,
                                                  message_id, boundary);
}

std::string email_to_base64url(std::string_view rfc5322) {
    return provider_action::to_base64url(rfc5322);
}

std::string build_graph_send_mail_json(const EmailEnvelope& envelope, bool save_to_sent_items) {
    return provider_action::build_graph_send_mail_json(builder_envelope(envelope),
                                                       save_to_sent_items);
}

std::string build_graph_draft_json(const EmailEnvelope& envelope) {
    return provider_action::build_graph_draft_json(builder_envelope(envelope));
}

std::string email_generate_message_id(std::string_view domain) {
    return provider_action::generate_message_id(domain);
}

std::string email_default_boundary() {
    return provider_action::default_boundary();
}

std::string email_quoted_printable_encode(std::string_view text) {
    return provider_action::quoted_printable_encode(text);
}

std::string email_rfc2047_encode(std::string_view text) {
    return provider_action::rfc2047_encode(text);
}

std::string email_rfc5322_date(std::int64_t now_epoch_ms) {
    return provider_action::rfc5322_date(now_epoch_ms);
}

}  // namespace corvanta_core
