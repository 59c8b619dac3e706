#include "provider_sync/action/mail_builder.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <span>
#include <utility>

#include "base/base64.hpp"
#include "base/clock.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "message_text/html_text.hpp"
#include "message_text/message_recipients.hpp"

namespace corvanta_core::provider_action {

namespace json = corvanta_base::json;
namespace text = corvanta_base::text;
namespace base64 = corvanta_base::base64;
namespace uuid = corvanta_base::uuid;
using corvanta_base::rfc3339::UnixTime;

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kMaxLine = 78;
constexpr std::size_t kMaxLineLimit = 998;
constexpr std::size_t kMaxBoundary = 70;
constexpr std::string_view kOctetStream = "application/octet-stream";

// ---- Header inputs ---------------------------------------------------------------------------

// Every C0 control byte but TAB becomes a space, so no value can end its header line.
std::string header_safe(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t') {
            c = ' ';
        }
    }
    return out;
}

// An address entry holding a control byte (a pasted line break, NUL, DEL) is refused whole:
// blanked like other header text it could still read as an address group that adds recipients.
bool is_refused_address(std::string_view entry) {
    return std::ranges::any_of(entry, [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

std::vector<std::string> accepted_addresses(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (const std::string& entry : entries) {
        if (!is_refused_address(entry)) {
            out.push_back(entry);
        }
    }
    return out;
}

std::string trimmed(std::string_view value) {
    return std::string(text::trim_unicode_whitespace(value));
}

bool is_tspecial(char c) {
    return std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos;
}

// An RFC 2045 token: at least one printable ASCII byte, none of them a tspecial.
bool is_token(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b > 0x20 && b < 0x7F && !is_tspecial(c);
    });
}

// "type/subtype", each an RFC 2045 token of at most 127 characters (RFC 6838).
bool is_media_type(std::string_view s) {
    constexpr std::size_t kMaxName = 127;
    const std::size_t slash = s.find('/');
    return slash != std::string_view::npos && slash <= kMaxName &&
           s.size() - slash - 1 <= kMaxName && is_token(s.substr(0, slash)) &&
           is_token(s.substr(slash + 1));
}

std::string media_type(std::string_view mime_type) {
    std::string safe = header_safe(mime_type);
    return is_media_type(safe) ? safe : std::string(kOctetStream);
}

// 1 to 70 characters of RFC 2046's bchars, not ending in a space.
bool is_boundary(std::string_view s) {
    if (s.empty() || s.size() > kMaxBoundary || s.back() == ' ') {
        return false;
    }
    return std::ranges::all_of(s, [](char c) {
        return text::is_ascii_alpha(static_cast<unsigned char>(c)) ||
               text::is_ascii_digit(static_cast<unsigned char>(c)) ||
               std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
    });
}

// A text usable on either side of a Message-ID's "@": no white space, brackets or controls.
bool is_id_text(std::string_view s) {
    return !s.empty() && std::ranges::none_of(s, [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F || c == '<' || c == '>';
    });
}

// "<left@right>", short enough for its header line.
bool is_message_id(std::string_view s) {
    constexpr std::size_t kMaxId = 986;  // 998 less "Message-ID: "
    if (s.size() < 5 || s.size() > kMaxId || s.front() != '<' || s.back() != '>') {
        return false;
    }
    const std::string_view inner = s.substr(1, s.size() - 2);
    const std::size_t at = inner.rfind('@');
    return at != std::string_view::npos && is_id_text(inner.substr(0, at)) &&
           is_id_text(inner.substr(at + 1));
}

bool is_domain_text(std::string_view s) {
    return is_id_text(s) && s.find('@') == std::string_view::npos;
}

// ---- Randomness ------------------------------------------------------------------------------

std::string hex32(const uuid::Uuid& id) {
    static constexpr std::string_view kHex = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (const std::uint8_t b : id.bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

// 32 hex digits of a random UUID. Should the random source fail, a name-based UUID of the time
// and a process counter keeps the value unique (it need not be secret).
std::string random_hex32() {
    if (auto id = uuid::new_v4()) {
        return hex32(*id);
    }
    static std::atomic<std::uint64_t> counter{0};
    const std::string name = "corvanta-mail:" + std::to_string(corvanta_base::clock::now_millis()) +
                             ":" + std::to_string(counter.fetch_add(1));
    return hex32(uuid::v5(uuid::kNamespaceOid, name));
}

// ---- Dates -----------------------------------------------------------------------------------

constexpr std::int64_t kMinSeconds = -62167219200;  // 0000-01-01T00:00:00Z
constexpr std::int64_t kMaxSeconds = 253402300799;  // 9999-12-31T23:59:59Z

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Proleptic Gregorian date of a day count from 1970-01-01.
Civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<std::uint64_t>(z - era * 146097);
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::uint64_t mp = (5 * doy + 2) / 153;
    const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

void append_padded(std::string& out, std::int64_t value, int width) {
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width) {
        out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    }
    out += digits;
}

std::string format_date(std::int64_t seconds) {
    if (seconds < kMinSeconds || seconds > kMaxSeconds) {
        seconds = floor_div(corvanta_base::clock::now_millis(), 1000);
    }
    static constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                              "Thu", "Fri", "Sat"};
    static constexpr std::array<std::string_view, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::int64_t days = floor_div(seconds, 86400);
    const std::int64_t in_day = seconds - days * 86400;
    const Civil civil = civil_from_days(days);
    const auto weekday = static_cast<std::size_t>(((days % 7) + 7 + 4) % 7);  // 1970-01-01: Thu

    std::string out;
    out.reserve(31);
    out += kDays[weekday];
    out += ", ";
    append_padded(out, civil.day, 2);
    out += ' ';
    out += kMonths[civil.month - 1];
    out += ' ';
    append_padded(out, civil.year, 4);
    out += ' ';
    append_padded(out, in_day / 3600, 2);
    out += ':';
    append_padded(out, (in_day / 60) % 60, 2);
    out += ':';
    append_padded(out, in_day % 60, 2);
    out += " +0000";
    return out;
}

// ---- Headers and parts -----------------------------------------------------------------------

using Header = std::pair<std::string, std::string>;

struct Part {
    std::vector<Header> headers;
    std::string body;
};

bool is_fold_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The fold points of a rest of a header value: white space that is not its first byte and has
// something other than white space before it, so that no line is left blank.
bool is_fold_point(std::string_view rest, std::size_t i) {
    return i > 0 && i < rest.size() && is_fold_space(rest[i]) &&
           std::ranges::any_of(rest.substr(0, i), [](char c) { return !is_fold_space(c); });
}

// The length of a cut within `max` bytes that splits no UTF-8 sequence (at least one byte).
std::size_t whole_characters(std::string_view rest, std::size_t max) {
    std::size_t cut = std::min(max, rest.size());
    while (cut > 1 && cut < rest.size() && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::max<std::size_t>(cut, 1);
}

// "Name: value", folded before white space: each line ends at the last fold point that keeps it
// within 78 bytes, or, where a run without white space is longer, at the first one after it, so
// one long word never keeps the rest of the value from folding. A run that would still make a
// line longer than 998 bytes is broken there: nothing in the value may outgrow RFC 5322's limit.
std::string header_line(const Header& header) {
    std::string line = header.first + ": ";
    std::string_view rest = header.second;
    std::size_t used = line.size();
    while (used + rest.size() > kMaxLine) {
        std::size_t cut = 0;
        for (std::size_t i = 1; i < rest.size(); ++i) {
            if (is_fold_point(rest, i) && (used + i <= kMaxLine || cut == 0)) {
                cut = i;
            }
            if (used + i >= kMaxLine && cut != 0) {
                break;
            }
        }
        if (cut == 0 && used + rest.size() <= kMaxLineLimit) {
            break;
        }
        if (cut == 0 || used + cut > kMaxLineLimit) {
            cut = whole_characters(rest, kMaxLineLimit - used);
            line.append(rest.substr(0, cut)).append(kCrLf).append(" ");
            used = 1;
        } else {
            line.append(rest.substr(0, cut)).append(kCrLf);
            used = 0;
        }
        rest.remove_prefix(cut);
    }
    return line.append(rest);
}

std::string serialize(const std::vector<Header>& headers, std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (i > 0) {
            out += kCrLf;
        }
        out += header_line(headers[i]);
    }
    out += kCrLf;
    out += kCrLf;
    out += body;
    return out;
}

std::string multipart_body(const std::vector<Part>& parts, std::string_view boundary) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += kCrLf;
        }
        out.append("--").append(boundary).append(kCrLf);
        out += serialize(parts[i].headers, parts[i].body);
    }
    out.append(kCrLf).append("--").append(boundary).append("--").append(kCrLf);
    return out;
}

// In double quotes, with '"' and '\' escaped.
std::string quoted_string(std::string_view value) {
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

// RFC 5322 atext.
bool is_atext(char c) {
    return text::is_ascii_alpha(static_cast<unsigned char>(c)) ||
           text::is_ascii_digit(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Atoms separated by single spaces: a phrase a reader takes word for word without quotes.
bool is_plain_phrase(std::string_view s) {
    if (s.empty() || s.front() == ' ' || s.back() == ' ' ||
        s.find("  ") != std::string_view::npos) {
        return false;
    }
    return std::ranges::all_of(s, [](char c) { return c == ' ' || is_atext(c); });
}

// Whether header text must go as encoded-words to read back as typed: it is not ASCII, holds a
// control byte or DEL, or holds "=?", which a reader could take for the start of an encoded-word.
bool needs_encoded_words(std::string_view s) {
    return s.find("=?") != std::string_view::npos || std::ranges::any_of(s, [](char c) {
               const auto b = static_cast<unsigned char>(c);
               return b >= 0x7F || (b < 0x20 && c != '\t');
           });
}

// "=?UTF-8?B?...?=" words of whole characters, at most 42 bytes of text each, joined by a space.
// With `at_spaces` a word ends after the last space that fits rather than inside a word of the
// text: readers that keep the blank between two encoded-words of a name then only double a
// space instead of splitting a word.
std::string encoded_words(std::string_view value, bool at_spaces) {
    constexpr std::size_t kMaxChunk = 42;
    std::string out;
    const auto emit = [&](std::string_view chunk) {
        if (!out.empty()) {
            out += ' ';
        }
        out.append("=?UTF-8?B?").append(base64::encode(chunk)).append("?=");
    };
    std::size_t start = 0;
    std::size_t pos = 0;
    std::size_t after_space = 0;  // the end of the chunk's last space, or 0
    while (pos < value.size()) {
        const std::size_t length = std::max<std::size_t>(1, text::decode_at(value, pos).length);
        if (pos > start && pos + length - start > kMaxChunk) {
            const bool at_space =
                at_spaces && after_space > start && pos + length - after_space <= kMaxChunk;
            const std::size_t end = at_space ? after_space : pos;
            emit(value.substr(start, end - start));
            start = end;
        }
        pos += length;
        if (value[pos - 1] == ' ') {
            after_space = pos;
        }
    }
    if (pos > start) {
        emit(value.substr(start, pos - start));
    }
    return out;
}

// A display name as an RFC 5322 phrase that reads back as the same text. ASCII goes as plain
// words, or as one quoted-string when it holds specials or runs of blanks. A name that needs
// encoded-words keeps its plain words as they are and encodes each run of the others with the
// blanks inside the run, so a blank between two such words stays part of the text.
std::string display_phrase(std::string_view name) {
    if (!needs_encoded_words(name)) {
        return is_plain_phrase(name) ? std::string(name) : quoted_string(name);
    }
    const auto is_atom = [](std::string_view w) {
        return !w.empty() && std::ranges::all_of(w, is_atext) && !needs_encoded_words(w);
    };
    std::string out;
    std::size_t pos = 0;
    while (pos < name.size()) {
        const std::size_t word_end = std::min(name.find(' ', pos), name.size());
        const std::string_view word = name.substr(pos, word_end - pos);
        if (!out.empty()) {
            out += ' ';
        }
        if (is_atom(word)) {
            out += word;
            pos = name.find_first_not_of(' ', word_end);
            pos = pos == std::string_view::npos ? name.size() : pos;
            continue;
        }
        // The run: this word and every following one up to the next plain word.
        std::size_t run_end = word_end;
        for (std::size_t next = name.find_first_not_of(' ', run_end);
             next != std::string_view::npos;) {
            const std::size_t next_end = std::min(name.find(' ', next), name.size());
            if (is_atom(name.substr(next, next_end - next))) {
                break;
            }
            run_end = next_end;
            next = name.find_first_not_of(' ', run_end);
        }
        out += encoded_words(name.substr(pos, run_end - pos), true);
        pos = name.find_first_not_of(' ', run_end);
        pos = pos == std::string_view::npos ? name.size() : pos;
    }
    return out;
}

std::string from_value(const EmailEnvelope& envelope) {
    const std::string address = header_safe(
        envelope.from_email ? std::string_view(*envelope.from_email) : kPlaceholderSender);
    const std::string name = trimmed(header_safe(envelope.from_display_name));
    if (name.empty() || name == address) {
        return address;
    }
    return display_phrase(name) + " <" + address + ">";
}

// One recipient, read as message_text::read_recipient_entry reads an entry: the address is the
// angle-addr that ends it (found outside quoted strings, comments and encoded words), the name
// what comes before it, decoded once. The name goes as a phrase (plain words, a quoted-string or
// encoded-words), so commas, quotes, backslashes and brackets stay inside the one mailbox, and an
// encoded word given in it is encoded again only as the text it stands for. An entry without an
// address is written as it is.
std::string address_entry(std::string_view raw) {
    const std::string entry = trimmed(header_safe(raw));
    const std::optional<message_text::Mailbox> mailbox = message_text::read_recipient_entry(entry);
    if (!mailbox) {
        return entry;
    }
    if (mailbox->name.empty()) {
        // A bare address stays bare, one given in brackets keeps them.
        return entry.find('<') == std::string::npos ? mailbox->address
                                                    : "<" + mailbox->address + ">";
    }
    return display_phrase(mailbox->name) + " <" + mailbox->address + ">";
}

std::string address_list(const std::vector<std::string>& entries) {
    std::string out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += address_entry(entries[i]);
    }
    return out;
}

Part text_part(std::string_view media, std::string_view content) {
    return Part{{{"Content-Type", std::string(media) + "; charset=utf-8"},
                 {"Content-Transfer-Encoding", "quoted-printable"}},
                quoted_printable_encode(content)};
}

Part body_part(const EmailEnvelope& envelope, std::string_view boundary) {
    if (!envelope.is_html) {
        return text_part("text/plain", envelope.body);
    }
    const std::string alternative = std::string(boundary) + "_alternative";
    const std::string html = text::ascii_lower(envelope.body).find("<html") != std::string::npos
                                 ? envelope.body
                                 : "<!DOCTYPE html><html><body>" + envelope.body + "</body></html>";
    std::vector<Part> parts;
    parts.push_back(text_part("text/plain", message_text::html_to_plain_text(envelope.body)));
    parts.push_back(text_part("text/html", html));
    return Part{{{"Content-Type", "multipart/alternative; boundary=" + quoted_string(alternative)}},
                multipart_body(parts, alternative)};
}

std::string base64_lines(std::span<const std::uint8_t> data) {
    const std::string encoded = base64::encode(data);
    std::string out;
    out.reserve(encoded.size() + encoded.size() / 76 * 2);
    for (std::size_t at = 0; at < encoded.size(); at += 76) {
        if (at > 0) {
            out += kCrLf;
        }
        out += std::string_view(encoded).substr(at, 76);
    }
    return out;
}

// RFC 2231 attribute-char: what a parameter value may hold unencoded.
bool is_attribute_char(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b > 0x20 && b < 0x7F && !is_tspecial(c) && c != '*' && c != '\'' && c != '%';
}

// The "filename" parameter. A short printable ASCII name that holds nothing a reader could take
// for an encoded-word goes as a quoted-string; any other name in RFC 2231's extended form
// (UTF-8, percent-encoded), cut into numbered sections of whole characters when long, so the
// header folds between them.
std::string filename_parameter(std::string_view name) {
    constexpr std::size_t kMaxPlain = 60;
    constexpr std::size_t kMaxSection = 48;
    const bool plain = name.size() <= kMaxPlain && name.find("=?") == std::string_view::npos &&
                       std::ranges::all_of(name, [](char c) {
                           const auto b = static_cast<unsigned char>(c);
                           return b >= 0x20 && b < 0x7F;
                       });
    if (plain) {
        return "filename=" + quoted_string(name);
    }
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    std::vector<std::string> sections(1);
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t length = std::min(
            std::max<std::size_t>(1, text::decode_at(name, pos).length), name.size() - pos);
        std::string encoded;
        for (const char c : name.substr(pos, length)) {
            if (is_attribute_char(c)) {
                encoded += c;
            } else {
                const auto b = static_cast<unsigned char>(c);
                encoded.append({'%', kHex[b >> 4], kHex[b & 0x0F]});
            }
        }
        if (!sections.back().empty() && sections.back().size() + encoded.size() > kMaxSection) {
            sections.emplace_back();
        }
        sections.back() += encoded;
        pos += length;
    }
    if (sections.size() == 1) {
        return "filename*=utf-8''" + sections.front();
    }
    std::string out;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i > 0) {
            out += "; ";
        }
        out.append("filename*").append(std::to_string(i)).append("*=");
        if (i == 0) {
            out += "utf-8''";
        }
        out += sections[i];
    }
    return out;
}

// Content-Type's "name" keeps the encoded-words that older readers look for; the disposition's
// "filename", which readers take first, is written by the MIME parameter rules.
Part attachment_part(const EmailAttachment& attachment) {
    const std::string filename = header_safe(attachment.filename);
    const std::string name = quoted_string(rfc2047_encode(filename));
    return Part{{{"Content-Type", media_type(attachment.mime_type) + "; name=" + name},
                 {"Content-Transfer-Encoding", "base64"},
                 {"Content-Disposition", "attachment; " + filename_parameter(filename)}},
                base64_lines(attachment.data)};
}

// ---- Graph JSON ------------------------------------------------------------------------------

std::string json_text(std::string_view value) {
    return text::is_valid_utf8(value) ? std::string(value) : text::repair_utf8(value);
}

// One recipient as address_entry reads it: {"emailAddress": {"address", "name"}}, the name only
// when there is one; an entry without an address goes whole as the address.
json::Value graph_recipient(std::string_view raw) {
    const std::string entry = trimmed(raw);
    const std::optional<message_text::Mailbox> mailbox = message_text::read_recipient_entry(entry);
    json::Value email =
        json::Value::object({{"address", json_text(mailbox ? mailbox->address : entry)}});
    if (mailbox && !mailbox->name.empty()) {
        email.set("name", json_text(mailbox->name));
    }
    return json::Value::object({{"emailAddress", std::move(email)}});
}

json::Value graph_recipients(const std::vector<std::string>& entries) {
    json::Array out;
    out.reserve(entries.size());
    for (const std::string& entry : entries) {
        out.push_back(graph_recipient(entry));
    }
    return json::Value(std::move(out));
}

}  // namespace

// ---- Encodings -------------------------------------------------------------------------------

std::string rfc2047_encode(std::string_view value) {
    constexpr std::size_t kMaxAscii = 60;
    const bool ascii =
        std::ranges::all_of(value, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Text holding "=?" is encoded too: written as it is, a reader could take part of it for an
    // encoded-word and show something else than was typed.
    if (ascii && value.size() <= kMaxAscii && value.find("=?") == std::string_view::npos) {
        return std::string(value);
    }
    return encoded_words(value, false);
}

std::string quoted_printable_encode(std::string_view value) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() + value.size() / 8);
    std::size_t line = 0;
    const auto literal = [&](char c) {
        if (line >= 75) {
            out += "=\r\n";
            line = 0;
        }
        out += c;
        line += 1;
    };
    const auto encoded = [&](unsigned char b) {
        if (line >= 73) {
            out += "=\r\n";
            line = 0;
        }
        out += '=';
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
        line += 3;
    };
    const auto at = [&](std::size_t i) { return i < value.size() ? value[i] : '\0'; };
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const auto b = static_cast<unsigned char>(c);
        if (c == '\n' || (c == '\r' && at(i + 1) == '\n')) {
            out += kCrLf;
            line = 0;
            i += c == '\r' ? 1 : 0;
        } else if (c == ' ' || c == '\t') {
            const bool last = i + 1 == value.size();
            const bool before_break = at(i + 1) == '\n' || (at(i + 1) == '\r' && at(i + 2) == '\n');
            if (last || before_break) {
                encoded(b);
            } else {
                literal(c);
            }
        } else if (b >= 0x21 && b <= 0x7E && c != '=') {
            literal(c);
        } else {
            encoded(b);
        }
    }
    return out;
}

std::string to_base64url(std::string_view value) {
    return base64::encode_url(value);
}

std::string generate_message_id(std::string_view domain) {
    const std::string safe = header_safe(domain);
    const std::string_view host =
        is_domain_text(safe) ? std::string_view(safe) : kPlaceholderDomain;
    // Appended in turn: GCC 12 reports a false overflow for "<" + std::string at -O2.
    std::string out = "<";
    out.append(random_hex32()).append("@").append(host).append(">");
    return out;
}

std::string default_boundary() {
    return "=_corvanta_" + random_hex32();
}

std::string rfc5322_date(UnixTime date) {
    return format_date(date.seconds);
}

std::string rfc5322_date(std::int64_t epoch_ms) {
    return format_date(floor_div(epoch_ms, 1000));
}

// ---- Builders --------------------------------------------------------------------------------

namespace {

std::string build_message(const EmailEnvelope& envelope, std::string date,
                          std::optional<std::string_view> message_id,
                          std::string_view boundary_in) {
    const std::string boundary =
        is_boundary(boundary_in) ? std::string(boundary_in) : default_boundary();
    std::string id;
    if (message_id) {
        id = header_safe(*message_id);
    }
    if (!is_message_id(id)) {
        id = generate_message_id(envelope.message_id_domain);
    }

    // The first headers in one list: GCC 12 takes the growth of an empty vector by emplace_back
    // for a write out of bounds at -O3.
    std::vector<Header> headers{{"MIME-Version", "1.0"},
                                {"Date", std::move(date)},
                                {"Message-ID", std::move(id)},
                                {"From", from_value(envelope)}};
    const std::pair<const char*, const std::vector<std::string>*> lists[] = {
        {"To", &envelope.to}, {"Cc", &envelope.cc}, {"Bcc", &envelope.bcc}};
    for (const auto& [name, entries] : lists) {
        const std::vector<std::string> accepted = accepted_addresses(*entries);
        if (!accepted.empty()) {
            headers.emplace_back(name, address_list(accepted));
        }
    }
    if (!envelope.subject.empty()) {
        headers.emplace_back("Subject", rfc2047_encode(header_safe(envelope.subject)));
    }
    if (envelope.in_reply_to && !envelope.in_reply_to->empty()) {
        headers.emplace_back("In-Reply-To", header_safe(*envelope.in_reply_to));
    }
    if (envelope.references && !envelope.references->empty()) {
        headers.emplace_back("References", header_safe(*envelope.references));
    }

    Part body = body_part(envelope, boundary);
    if (envelope.attachments.empty()) {
        headers.insert(headers.end(), std::make_move_iterator(body.headers.begin()),
                       std::make_move_iterator(body.headers.end()));
        return serialize(headers, body.body);
    }
    std::vector<Part> parts;
    parts.reserve(envelope.attachments.size() + 1);
    parts.push_back(std::move(body));
    for (const EmailAttachment& attachment : envelope.attachments) {
        parts.push_back(attachment_part(attachment));
    }
    headers.emplace_back("Content-Type", "multipart/mixed; boundary=" + quoted_string(boundary));
    return serialize(headers, multipart_body(parts, boundary));
}

}  // namespace

std::string build_rfc5322(const EmailEnvelope& envelope, UnixTime date,
                          std::optional<std::string_view> message_id, std::string_view boundary) {
    return build_message(envelope, rfc5322_date(date), message_id, boundary);
}

std::string build_rfc5322_message(const EmailEnvelope& envelope, std::int64_t now_epoch_ms,
                                  std::optional<std::string_view> message_id,
                                  std::string_view boundary) {
    return build_message(envelope, rfc5322_date(now_epoch_ms), message_id, boundary);
}

json::Value build_graph_draft_message(const EmailEnvelope& envelope) {
    // Members are set in ascending byte order of their names.
    json::Value message = json::Value::object();
    if (!envelope.attachments.empty()) {
        json::Array attachments;
        for (const EmailAttachment& a : envelope.attachments) {
            attachments.push_back(json::Value::object({
                {"@odata.type", "#microsoft.graph.fileAttachment"},
                {"contentBytes", base64::encode(a.data)},
                {"contentType", media_type(a.mime_type)},
                {"name", json_text(a.filename)},
            }));
        }
        message.set("attachments", json::Value(std::move(attachments)));
    }
    if (const auto bcc = accepted_addresses(envelope.bcc); !bcc.empty()) {
        message.set("bccRecipients", graph_recipients(bcc));
    }
    message.set("body", json::Value::object({
                            {"content", json_text(envelope.body)},
                            {"contentType", envelope.is_html ? "HTML" : "Text"},
                        }));
    if (const auto cc = accepted_addresses(envelope.cc); !cc.empty()) {
        message.set("ccRecipients", graph_recipients(cc));
    }
    if (envelope.in_reply_to && !envelope.in_reply_to->empty()) {
        // These become raw header lines at the provider: controls go as in the MIME message.
        json::Array headers;
        headers.push_back(json::Value::object(
            {{"name", "In-Reply-To"}, {"value", json_text(header_safe(*envelope.in_reply_to))}}));
        if (envelope.references && !envelope.references->empty()) {
            headers.push_back(json::Value::object(
                {{"name", "References"}, {"value", json_text(header_safe(*envelope.references))}}));
        }
        message.set("internetMessageHeaders", json::Value(std::move(headers)));
    }
    message.set("subject", json_text(header_safe(envelope.subject)));
    message.set("toRecipients", graph_recipients(accepted_addresses(envelope.to)));
    return message;
}

json::Value build_graph_message(const EmailEnvelope& envelope, bool save_to_sent_items) {
    return json::Value::object({
        {"message", build_graph_draft_message(envelope)},
        {"saveToSentItems", save_to_sent_items},
    });
}

std::string build_graph_send_mail_json(const EmailEnvelope& envelope, bool save_to_sent_items) {
    // Every text was made valid UTF-8 and no float is written, so writing cannot fail.
    return json::write_sorted(build_graph_message(envelope, save_to_sent_items)).value_or("{}");
}

std::string build_graph_draft_json(const EmailEnvelope& envelope) {
    return json::write_sorted(build_graph_draft_message(envelope)).value_or("{}");
}

}  // namespace corvanta_core::provider_action
