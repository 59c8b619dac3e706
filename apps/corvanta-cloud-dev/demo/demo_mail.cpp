/*
 * Turns the raw text of a mail into a JSON tree of its parts, along with its attachments, its
 * first plain text and its recipients. read_mail splits the top headers from the body and hands
 * both to a Reader, which calls itself for the children of a multipart and decodes the leaves.
 * Attachments and text gather in the Reader during that walk, so they are taken from it once the
 * tree is built. Bodies stay views into the raw text until a leaf is decoded. payload_header reads
 * a header back out of such a tree.
 */
#include "demo/demo_mail.hpp"

#include <utility>

#include "base/base64.hpp"
#include "base/text.hpp"
#include "message_text/mime_text.hpp"

namespace corvanta_cloud_dev::demo {

namespace json = corvanta_base::json;
namespace base64 = corvanta_base::base64;

namespace {

// Bounds the recursion on nested input: multiparts at depths 0 to 15 are opened, one at depth 16
// is kept as a leaf with its body undivided.
constexpr std::size_t kMaxDepth = 16;

using corvanta_base::text::ascii_lower;
using corvanta_base::text::hex_digit_value;

// The name keeps the case it was written in, so lookups compare without case; the value is
// unfolded and trimmed.
struct Header {
    std::string name;
    std::string value;
};

// Line breaks are taken off the end only, blanks and tabs off both ends.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// Splits a part into its unfolded headers and its body; none without a header block end.
std::optional<std::pair<std::vector<Header>, std::string_view>> split(std::string_view part) {
    // A part that starts with its blank line has no headers (its type is text/plain).
    if (part.starts_with("\r\n")) {
        return std::pair{std::vector<Header>{}, part.substr(2)};
    }
    if (part.starts_with("\n")) {
        return std::pair{std::vector<Header>{}, part.substr(1)};
    }
    std::size_t end = part.find("\r\n\r\n");
    std::size_t skip = 4;
    // The earlier blank line wins, so a mail with bare line feeds in its headers is not cut at a
    // later CRLF pair in its body. In "A: b\n\nx\r\n\r\ny" the bare pair is at 4 and the other at
    // 7, so the body starts at 6, with the x.
    const std::size_t bare = part.find("\n\n");
    if (end == std::string_view::npos || (bare != std::string_view::npos && bare < end)) {
        end = bare;
        skip = 2;
    }
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<Header> headers;
    std::string_view block = part.substr(0, end);
    while (!block.empty()) {
        std::size_t nl = block.find('\n');
        std::string_view line = block.substr(0, nl);
        block = nl == std::string_view::npos ? std::string_view() : block.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Unfolding takes the line break away and keeps the white space after it.
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
            headers.back().value.append(line);
            continue;
        }
        // A line with no colon, or with nothing before it, names no header and is passed over
        // without failing the part.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            continue;
        }
        headers.push_back(
            {std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))});
    }
    // The blanks around an unfolded value are layout: the space after the colon, or a fold
    // right after it.
    for (Header& h : headers) {
        h.value = std::string(trim(h.value));
    }
    return std::pair{std::move(headers), part.substr(end + skip)};
}

// The first header of that name wins. A missing header and an empty one both give an empty string,
// so callers need no separate check.
std::string find(const std::vector<Header>& headers, std::string_view name) {
    for (const Header& h : headers) {
        if (ascii_lower(h.name) == ascii_lower(name)) {
            return h.value;
        }
    }
    return {};
}

// Encodings other than the two handled here, and a missing one, return the body unchanged. Base64
// that cannot be decoded gives an empty string.
std::string decode(std::string_view body, std::string_view encoding) {
    const std::string e = ascii_lower(trim(encoding));
    if (e == "base64") {
        // Mail wraps base64 over lines, so the white space goes before decoding.
        std::string compact;
        for (const char c : body) {
            if (c != '\r' && c != '\n' && c != ' ' && c != '\t') {
                compact.push_back(c);
            }
        }
        auto bytes = base64::decode(compact);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }
    if (e == "quoted-printable") {
        std::string out;
        for (std::size_t i = 0; i < body.size(); ++i) {
            // An equals sign at a line end is a soft break and vanishes with it: "ab=\r\ncd" gives
            // "abcd". The index moves to the last character consumed, and the loop's own increment
            // steps past it.
            if (body[i] == '=' && i + 1 < body.size() &&
                (body[i + 1] == '\r' || body[i + 1] == '\n')) {
                i += body[i + 1] == '\r' && i + 2 < body.size() && body[i + 2] == '\n' ? 2 : 1;
            } else if (body[i] == '=' && i + 2 < body.size() && hex_digit_value(body[i + 1]) >= 0 &&
                       hex_digit_value(body[i + 2]) >= 0) {
                // "=41" gives 4 * 16 + 1 = 65, the letter A. An equals sign without two hex digits
                // after it falls through and is kept as it stands.
                out.push_back(static_cast<char>(hex_digit_value(body[i + 1]) * 16 +
                                                hex_digit_value(body[i + 2])));
                i += 2;
            } else {
                out.push_back(body[i]);
            }
        }
        return out;
    }
    return std::string(body);
}

// The parts between the boundaries of a multipart body.
std::vector<std::string_view> children(std::string_view body, const std::string& boundary) {
    std::vector<std::string_view> out;
    const std::string delimiter = "--" + boundary;
    // Whatever precedes the first delimiter is preamble and belongs to no part.
    std::size_t at = body.find(delimiter);
    while (at != std::string_view::npos) {
        std::size_t start = at + delimiter.size();
        // Two more dashes mark the closing delimiter, so the text after it is not read.
        if (body.substr(start, 2) == "--") {
            break;
        }
        start = body.find('\n', start);
        if (start == std::string_view::npos) {
            break;
        }
        ++start;
        const std::size_t next = body.find(delimiter, start);
        if (next == std::string_view::npos) {
            break;
        }
        std::size_t end = next;
        // The line break before a delimiter belongs to the delimiter. With boundary b,
        // "--b\r\n\r\nhi\r\n--b--" gives the part "\r\nhi", which split reads as no headers and
        // the body "hi".
        if (end > start && body[end - 1] == '\n') {
            --end;
        }
        if (end > start && body[end - 1] == '\r') {
            --end;
        }
        out.push_back(body.substr(start, end - start));
        at = next;
    }
    return out;
}

// The addresses of a header value ("A <a@x>, b@y").
void addresses(std::string_view value, std::vector<std::string>& out) {
    std::size_t start = 0;
    bool quoted = false;
    // Runs one step past the end so that the last address is taken without a comma after it. A
    // comma inside quotes does not separate: "A, B" <a@x>, b@y gives a@x and b@y.
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i < value.size() && value[i] == '"') {
            quoted = !quoted;
        }
        if (i == value.size() || (value[i] == ',' && !quoted)) {
            std::string_view one = trim(value.substr(start, i - start));
            const std::size_t lt = one.rfind('<');
            const std::size_t gt = one.rfind('>');
            if (lt != std::string_view::npos && gt != std::string_view::npos && gt > lt) {
                one = one.substr(lt + 1, gt - lt - 1);
            }
            // Drops entries that hold no address, among them the single empty one that an empty
            // header value yields.
            if (one.find('@') != std::string_view::npos) {
                out.push_back(ascii_lower(trim(one)));
            }
            start = i + 1;
        }
    }
}

// Walks one message. The attachments and the text are shared by all levels of the recursion, so
// each message needs a fresh Reader. The id is held by reference and must outlive it.
class Reader {
  public:
    explicit Reader(const std::string& id) : id_(id) {}

    // Builds the JSON of one part and, for a multipart, of those below it. The top part has an
    // empty id, its children are "0", "1" and so on, and the children of "1" are "1.0", "1.1".
    Value part(const std::vector<Header>& headers, std::string_view body, std::string part_id,
               std::size_t depth) {
        std::string type = find(headers, "Content-Type");
        // Drops the parameters: "Text/HTML; charset=x" becomes "text/html". Without a semicolon
        // the whole value is taken.
        std::string mime = ascii_lower(trim(std::string_view(type).substr(0, type.find(';'))));
        if (mime.empty()) {
            mime = "text/plain";
        }
        json::Array header_list;
        for (const Header& h : headers) {
            header_list.push_back(Value::object({{"name", h.name}, {"value", h.value}}));
        }
        Value out = Value::object({{"partId", part_id},
                                   {"mimeType", mime},
                                   {"filename", ""},
                                   {"headers", Value(std::move(header_list))}});
        if (mime.starts_with("multipart/") && depth < kMaxDepth) {
            json::Array parts;
            const std::string boundary =
                corvanta_core::message_text::header_parameter(type, "boundary").value_or("");
            std::size_t n = 0;
            for (std::string_view child : children(body, boundary)) {
                auto split_child = split(child);
                // A child without a header block end is left out and uses up no number, so the ids
                // of its siblings have no gap.
                if (!split_child) {
                    continue;
                }
                const std::string child_id =
                    part_id.empty() ? std::to_string(n) : part_id + "." + std::to_string(n);
                parts.push_back(part(split_child->first, split_child->second, child_id, depth + 1));
                ++n;
            }
            out.set("body", Value::object({{"size", 0}}));
            out.set("parts", Value(std::move(parts)));
            return out;
        }
        const std::string bytes = decode(body, find(headers, "Content-Transfer-Encoding"));
        const std::string filename =
            corvanta_core::message_text::part_filename(find(headers, "Content-Disposition"), type);
        // A file name makes the part an attachment whatever its type, so a named text/plain part
        // never becomes the message's text. The tree carries just its id and size, the bytes go to
        // files.
        if (!filename.empty()) {
            // Numbered from 1 across all levels: for the id "m7" the first two are "m7-1" and
            // "m7-2". The id must be built before the push, which changes the count.
            const std::string attachment_id = id_ + "-" + std::to_string(files.size() + 1);
            files.push_back({"", attachment_id, bytes});
            out.set("filename", filename);
            out.set("body",
                    Value::object({{"attachmentId", attachment_id}, {"size", bytes.size()}}));
            return out;
        }
        // The first text/plain part that gives some text is kept; an empty one leaves the place to
        // the next.
        if (mime == "text/plain" && text.empty()) {
            // The snippet is text, whatever set the part is written in.
            text = corvanta_core::message_text::decode_charset(
                bytes, corvanta_core::message_text::header_parameter(type, "charset").value_or(""));
        }
        // The data holds the bytes in the part's own charset, unlike text, and the size counts
        // them before base64.
        out.set("body",
                Value::object({{"size", bytes.size()}, {"data", base64::encode_url(bytes)}}));
        return out;
    }

    std::vector<SeedAttachment> files;
    std::string text;

  private:
    const std::string& id_;
};

}  // namespace

std::optional<ReadMail> read_mail(std::string_view raw, const std::string& id) {
    auto top = split(raw);
    // A child part may lack headers, but a whole mail without a single one is refused.
    if (!top || top->first.empty()) {
        return std::nullopt;
    }
    Reader reader(id);
    ReadMail mail;
    mail.payload = reader.part(top->first, top->second, "", 0);
    // Both are filled by the call to part above, so they can be moved out only after it.
    mail.files = std::move(reader.files);
    mail.text = std::move(reader.text);
    // Recipients come in the order To, Cc, Bcc, and an address named twice is listed twice.
    for (const char* name : {"To", "Cc", "Bcc"}) {
        addresses(find(top->first, name), mail.recipients);
    }
    return mail;
}

// Accepts a value of any shape: a payload that is no object, or has no header array, gives an
// empty string, and entries without a text name and value are skipped. The first match wins, as in
// find.
std::string payload_header(const Value& payload, std::string_view name) {
    const json::Object* object = payload.if_object();
    const Value* headers = object != nullptr ? object->find("headers") : nullptr;
    const json::Array* list = headers != nullptr ? headers->if_array() : nullptr;
    if (list == nullptr) {
        return {};
    }
    for (const Value& h : *list) {
        const json::Object* o = h.if_object();
        const Value* n = o != nullptr ? o->find("name") : nullptr;
        const Value* v = o != nullptr ? o->find("value") : nullptr;
        if (n != nullptr && v != nullptr && n->if_string() != nullptr &&
            v->if_string() != nullptr && ascii_lower(*n->if_string()) == ascii_lower(name)) {
            return *v->if_string();
        }
    }
    return {};
}

}  // namespace corvanta_cloud_dev::demo
