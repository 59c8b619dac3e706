// Received mail as the application reads it, for the comparison with a reference reader
// (mail_reference/compare.py): each raw message file named on the command line goes through
// the demo provider's reader into the provider's message format, then through the
// transforms and address readers the mail catalogue uses. One JSON line per file on standard
// output: "file", "subject" (the stored title), "from_name" and "from_email" (as the message
// views show the sender), "text" and "html" (the stored bodies, null when absent), and a reply
// to the sender as it goes out ("reply_message", "reply_graph"; see add_reply).

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/text.hpp"
#include "demo/demo_mail.hpp"
#include "message_text/html_text.hpp"
#include "message_text/message_recipients.hpp"
#include "provider_sync/action/mail_builder.hpp"
#include "transform/transform.hpp"

namespace {

namespace json = corvanta_base::json;
namespace transform = corvanta_core::transform;
using corvanta_base::json::Value;

// The file names of the message's attachments as the mail catalogue stores them
// (parse_gmail_attachments over the demo provider's payload).
Value attachments_of(const Value& payload) {
    json::Array names;
    auto attachments = transform::apply("parse_gmail_attachments", {}, payload);
    const json::Array* list = attachments ? attachments->if_array() : nullptr;
    for (const Value& a : list != nullptr ? *list : json::Array{}) {
        const json::Object* object = a.if_object();
        const Value* name = object != nullptr ? object->find("filename") : nullptr;
        if (name != nullptr && name->if_string() != nullptr && !name->if_string()->empty()) {
            names.push_back(*name);
        }
    }
    return Value(std::move(names));
}

// `--html-text`: each line of standard input a JSON string of HTML, each line of standard
// output the JSON string html_to_plain_text makes of it (null for a line that is no string).
int html_text_lines() {
    std::string in;
    while (std::getline(std::cin, in)) {
        auto parsed = json::parse(in);
        const std::string* html = parsed ? parsed->if_string() : nullptr;
        auto written = json::write_sorted(
            html != nullptr ? Value(corvanta_core::message_text::html_to_plain_text(*html))
                            : Value());
        std::cout << (written ? *written : std::string("null")) << "\n";
    }
    return 0;
}

Value subject_of(const Value& payload) {
    const std::string raw = corvanta_cloud_dev::demo::payload_header(payload, "Subject");
    auto decoded = transform::apply("decode_mime_header", {}, Value(raw));
    // Without the transform the title is the header as the provider hands it.
    return decoded ? *decoded : Value(corvanta_base::text::repair_utf8(raw));
}

// A reply to the message the way the application writes one: the recipients of a reply
// (the user being "me@example.org"), put into a compose field joined by ", ", read out of it
// as the compose window reads the field, then built by the mail builder. "reply_message" is
// the built RFC 5322 message, "reply_graph" the Graph recipients as [name, address] pairs.
void add_reply(json::Object& line, const std::string& from) {
    namespace action = corvanta_core::provider_action;
    namespace mt = corvanta_core::message_text;
    const std::vector<std::string> self = {"me@example.org"};
    std::string field;
    for (const std::string& entry : mt::reply_recipients(from, {}, self)) {
        field += (field.empty() ? "" : ", ") + entry;
    }
    action::EmailEnvelope envelope;
    envelope.from_email = "me@example.org";
    envelope.to = mt::split_typed_recipients(field);
    envelope.subject = "Re";
    envelope.body = "x";
    envelope.message_id_domain = "example.org";
    line.set("reply_message",
             corvanta_base::text::repair_utf8(action::build_rfc5322_message(
                 envelope, 1700000000000, "<reply@example.org>", "=_reply_boundary")));
    json::Array graph;
    const Value message = action::build_graph_draft_message(envelope);
    const json::Object* object = message.if_object();
    const Value* to = object != nullptr ? object->find("toRecipients") : nullptr;
    const json::Array* recipients = to != nullptr ? to->if_array() : nullptr;
    for (const Value& r : recipients != nullptr ? *recipients : json::Array{}) {
        const json::Object* outer = r.if_object();
        const Value* email = outer != nullptr ? outer->find("emailAddress") : nullptr;
        const json::Object* inner = email != nullptr ? email->if_object() : nullptr;
        const Value* name = inner != nullptr ? inner->find("name") : nullptr;
        const Value* address = inner != nullptr ? inner->find("address") : nullptr;
        graph.push_back(Value(json::Array{name != nullptr ? *name : Value(""),
                                          address != nullptr ? *address : Value("")}));
    }
    line.set("reply_graph", Value(std::move(graph)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--html-text") {
        return html_text_lines();
    }
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string raw((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        json::Object line;
        line.set("file", std::string(argv[i]));
        auto mail = corvanta_cloud_dev::demo::read_mail(raw, "m" + std::to_string(i));
        if (!mail) {
            line.set("error", "no header block");
        } else {
            Value subject = subject_of(mail->payload);
            if (const std::string* s = subject.if_string()) {
                subject = Value(corvanta_base::text::repair_utf8(*s));
            }
            line.set("subject", std::move(subject));
            const std::string from =
                corvanta_cloud_dev::demo::payload_header(mail->payload, "From");
            line.set("from_name", corvanta_core::message_text::extract_name(from));
            line.set("from_email", corvanta_base::text::repair_utf8(
                                       corvanta_core::message_text::extract_email(from)));
            add_reply(line, from);
            auto bodies = transform::apply("parse_gmail_body", {}, mail->payload);
            const json::Object* object = bodies ? bodies->if_object() : nullptr;
            const Value* text = object != nullptr ? object->find("text") : nullptr;
            const Value* html = object != nullptr ? object->find("html") : nullptr;
            line.set("text", text != nullptr ? *text : Value());
            line.set("html", html != nullptr ? *html : Value());
            line.set("attachments", attachments_of(mail->payload));
        }
        auto written = json::write_sorted(Value(std::move(line)));
        if (!written) {
            std::cout << "{\"file\":\"?\",\"error\":\"not writable\"}\n";
            continue;
        }
        std::cout << *written << "\n";
    }
    return 0;
}
