// Received mail as the application reads it, for the comparison with a reference reader
// (mail_reference/compare.py): each raw message file named on the command line goes through
// the demo provider's reader into the provider's message format, then through the
// transforms and address readers the mail catalogue uses. One JSON line per file on standard
// output: "file", "subject" (the stored title), "from_name" and "from_email" (as the message
// views show the sender), "text" and "html" (the stored bodies, null when absent).

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "base/json.hpp"
#include "base/text.hpp"
#include "demo/demo_mail.hpp"
#include "message_text/message_recipients.hpp"
#include "transform/transform.hpp"

namespace {

namespace json = corvanta_base::json;
namespace transform = corvanta_core::transform;
using corvanta_base::json::Value;

Value subject_of(const Value& payload) {
    const std::string raw = corvanta_cloud_dev::demo::payload_header(payload, "Subject");
    auto decoded = transform::apply("decode_mime_header", {}, Value(raw));
    // Without the transform the title is the header as the provider hands it.
    return decoded ? *decoded : Value(corvanta_base::text::repair_utf8(raw));
}

}  // namespace

int main(int argc, char** argv) {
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
            auto bodies = transform::apply("parse_gmail_body", {}, mail->payload);
            const json::Object* object = bodies ? bodies->if_object() : nullptr;
            const Value* text = object != nullptr ? object->find("text") : nullptr;
            const Value* html = object != nullptr ? object->find("html") : nullptr;
            line.set("text", text != nullptr ? *text : Value());
            line.set("html", html != nullptr ? *html : Value());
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
