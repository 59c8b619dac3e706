/*
 * Runs messages through Python's standard email package in a python3 child process and rebuilds
 * the answer as a tree of ParsedPart values. Messages travel as base64 strings in a JSON file, the
 * script prints JSON on stdout, and read_part turns each element of that JSON back into C++ data.
 * The lookups on ParsedPart then work on header values as Python presents them. raw_headers takes
 * a separate path: it splits the header text in C++ and decodes nothing, so it shows the values as
 * they were written.
 */
#include "provider_sync/action/mime_parse_testutil.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/temp_dir_testutil.hpp"
#include "base/text.hpp"

namespace corvanta_core::provider_action::testing {

namespace json = corvanta_base::json;

namespace {

// Header values pass through str() one at a time, so a value that raises becomes a placeholder and
// the rest of the message is still reported. A multipart node carries "parts" and a leaf carries
// "payload", never both; the keys written here must match those read_part looks up.
constexpr std::string_view kScript = R"(import sys, json, base64, email
from email import policy

def header_text(value):
    try:
        return str(value)
    except Exception as e:
        return "<unreadable header: %s>" % type(e).__name__

def part(p):
    out = {"headers": [[k, header_text(v)] for k, v in p.items()],
           "content_type": p.get_content_type(),
           "defects": [type(d).__name__ for d in p.defects]}
    name = p.get_filename()
    if name is not None:
        out["filename"] = name
    boundary = p.get_boundary()
    if boundary is not None:
        out["boundary"] = boundary
    if p.is_multipart():
        out["parts"] = [part(s) for s in p.get_payload()]
    else:
        out["payload"] = base64.b64encode(p.get_payload(decode=True) or b"").decode()
    return out

# stdin: a JSON array of messages, each as standard base64 of its bytes; stdout: the parts.
messages = json.load(sys.stdin)
sys.stdout.write(json.dumps([part(email.message_from_bytes(base64.b64decode(m),
                                                           policy=policy.default))
                             for m in messages]))
)";

std::string lower(std::string_view s) {
    return corvanta_base::text::ascii_lower(s);
}

// Absent optional keys are tolerated, but a malformed header pair, undecodable payload or bad
// child gives nullopt. Because the call is recursive, one bad descendant rejects the whole tree
// above it.
std::optional<ParsedPart> read_part(const json::Value& value) {
    const json::Object* object = value.if_object();
    if (object == nullptr) {
        return std::nullopt;
    }
    ParsedPart out;
    auto text = [&](std::string_view name) -> std::optional<std::string> {
        const json::Value* v = object->find(name);
        return v != nullptr && v->if_string() != nullptr ? std::optional(*v->if_string())
                                                         : std::nullopt;
    };
    if (const json::Value* headers = object->find("headers"); headers && headers->if_array()) {
        for (const json::Value& pair : *headers->if_array()) {
            const json::Array* items = pair.if_array();
            if (items == nullptr || items->size() != 2 || !(*items)[0].is_string() ||
                !(*items)[1].is_string()) {
                return std::nullopt;
            }
            out.headers.emplace_back(*(*items)[0].if_string(), *(*items)[1].if_string());
        }
    }
    out.content_type = text("content_type").value_or("");
    out.filename = text("filename");
    out.boundary = text("boundary");
    // A multipart node has no payload key, so its payload stays empty.
    if (auto payload = text("payload")) {
        auto bytes = corvanta_base::base64::decode(*payload);
        if (!bytes) {
            return std::nullopt;
        }
        out.payload.assign(bytes->begin(), bytes->end());
    }
    if (const json::Value* defects = object->find("defects"); defects && defects->if_array()) {
        for (const json::Value& d : *defects->if_array()) {
            if (d.is_string()) {
                out.defects.push_back(*d.if_string());
            }
        }
    }
    if (const json::Value* parts = object->find("parts"); parts && parts->if_array()) {
        for (const json::Value& p : *parts->if_array()) {
            auto child = read_part(p);
            if (!child) {
                return std::nullopt;
            }
            out.parts.push_back(std::move(*child));
        }
    }
    return out;
}

}  // namespace

// Matches names without regard to ASCII case and keeps message order, so repeated headers all come
// back in sequence.
std::vector<std::string> ParsedPart::all(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : headers) {
        if (lower(n) == lower(name)) {
            out.push_back(v);
        }
    }
    return out;
}

// The first occurrence wins. A header present with an empty value gives an empty string, while an
// absent one gives nullopt.
std::optional<std::string> ParsedPart::header(std::string_view name) const {
    auto values = all(name);
    return values.empty() ? std::nullopt : std::optional(values.front());
}

std::vector<std::string> ParsedPart::names() const {
    std::vector<std::string> out;
    for (const auto& [n, v] : headers) {
        out.push_back(n);
    }
    return out;
}

// The shell probe runs once per process, on the first call; later calls return the stored answer
// even if the environment has changed.
bool mime_parser_available() {
    static const bool available = std::system("python3 -c 'import email' >/dev/null 2>&1") == 0;
    return available;
}

// The result has one slot per message, in input order, and starts out all nullopt. A failure of
// the child process or of its overall output leaves every slot empty, whereas a tree that
// read_part rejects empties only its own slot.
std::vector<std::optional<ParsedPart>> parse_mime_all(const std::vector<std::string>& messages) {
    std::vector<std::optional<ParsedPart>> out(messages.size());
    corvanta_base::testutil::TempDir dir("corvanta-mime");
    const std::string script = (dir.path() / "parse.py").string();
    const std::string input = (dir.path() / "messages.json").string();
    {
        json::Array encoded;
        for (const std::string& m : messages) {
            // JSON strings cannot hold arbitrary bytes, so base64 carries 8-bit or invalid UTF-8
            // content unchanged.
            encoded.emplace_back(corvanta_base::base64::encode(m));
        }
        // Each temporary stream is destroyed at the end of its statement, which flushes and closes
        // the file before the child opens it.
        std::ofstream(script, std::ios::binary) << kScript;
        std::ofstream(input, std::ios::binary) << json::write_ordered(json::Value(encoded)).value();
    }
    const std::string command = "python3 '" + script + "' < '" + input + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    std::string output;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, n);
    }
    // pclose waits for the child and returns its status; an uncaught Python exception exits
    // non-zero, so partial output is never parsed.
    if (pclose(pipe) != 0) {
        return out;
    }
    auto value = json::parse(output);
    const json::Array* parts = value ? value->if_array() : nullptr;
    // Equal counts are what let the loop below pair results with messages by index.
    if (parts == nullptr || parts->size() != messages.size()) {
        return out;
    }
    for (std::size_t i = 0; i < parts->size(); ++i) {
        out[i] = read_part((*parts)[i]);
    }
    return out;
}

std::optional<ParsedPart> parse_mime(std::string_view message) {
    return std::move(parse_mime_all({std::string(message)}).front());
}

// Folded lines are joined by dropping the CRLF and keeping the leading whitespace: "Subject: a\r\n
// b\r\nTo: c\r\n\r\nbody" gives {"Subject", "a b"} and {"To", "c"}.
std::vector<std::pair<std::string, std::string>> raw_headers(std::string_view message) {
    const std::size_t end = message.find("\r\n\r\n");
    // Without a blank line end is npos, and the whole message counts as headers.
    std::string_view head = message.substr(0, end);
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t pos = 0;
    while (pos <= head.size()) {
        std::size_t next = head.find("\r\n", pos);
        const std::string_view line =
            head.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        // An indented first line has no header to continue, so it is handled as a header line
        // itself.
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !out.empty()) {
            out.back().second.append(line);
        } else {
            // With no ": " in the line, the whole line becomes the name and the value is empty.
            const std::size_t colon = line.find(": ");
            out.emplace_back(std::string(line.substr(0, colon)),
                             colon == std::string_view::npos ? std::string()
                                                             : std::string(line.substr(colon + 2)));
        }
        if (next == std::string_view::npos) {
            break;
        }
        pos = next + 2;
    }
    return out;
}

}  // namespace corvanta_core::provider_action::testing
