/*
 * Turns the stored JSON of a message into text that can be searched and embedded.
 * message_body_text tries the flat fields first and then reads the same JSON object as a MIME part
 * tree, which part_bodies walks recursively; join_pieces puts the children of a mixed part back
 * together. A part's result is a pair of optional texts, plain and HTML, and an absent one may
 * still be filled by another part while an empty one counts as found. message_embedding_text puts
 * the first line of the content before the cleaned body, and chunk_text cuts a text by code
 * points. No state is kept between calls.
 */
#include "message_text/message_body.hpp"

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "message_text/html_text.hpp"
#include "message_text/mime_text.hpp"
#include "message_text/search_content.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace corvanta_core::message_text {

namespace {

// Counted in code points, not bytes, as chunk_text works on a UTF-32 copy.
constexpr std::size_t kChunkChars = 500;
// The earliest place, counted from a chunk's start, where it may be cut at white space. It must
// stay above kChunkOverlap: the shortest cut chunk then still moves the next start on by 250 - 50
// = 200.
constexpr std::size_t kChunkBoundaryWindow = 250;
constexpr std::size_t kChunkOverlap = 50;

}  // namespace

namespace {

namespace json = corvanta_base::json;

// Parts nested deeper than this are passed over (a message nests a few levels; this bounds the
// stack the walk takes).
constexpr int kMaxPartDepth = 32;

// Gives null both for a missing key and for a value that is not a string, so callers treat a
// wrongly typed field as absent. The pointer refers into the parsed JSON and lives as long as that
// does.
const std::string* string_field(const json::Object& object, std::string_view key) {
    const json::Value* value = object.find(key);
    return value != nullptr ? value->if_string() : nullptr;
}

// The value of the part's first header `name` (ASCII case ignored).
const std::string* part_header(const json::Object& part, std::string_view name) {
    const json::Value* headers = part.find("headers");
    const json::Array* list = headers != nullptr ? headers->if_array() : nullptr;
    if (list == nullptr) {
        return nullptr;
    }
    for (const json::Value& h : *list) {
        const json::Object* header = h.if_object();
        if (header == nullptr) {
            continue;
        }
        const std::string* n = string_field(*header, "name");
        const std::string* v = string_field(*header, "value");
        // A header whose name matches but whose value is not a string does not end the search; a
        // later header of the same name can still be found.
        if (n != nullptr && v != nullptr &&
            corvanta_base::text::ascii_lower(*n) == corvanta_base::text::ascii_lower(name)) {
            return v;
        }
    }
    return nullptr;
}

// Base64url (or standard Base64) body data, padding and line breaks optional.
std::optional<std::string> decode_body_data(std::string_view data) {
    // Rewrites the data into the standard alphabet and drops any padding and blanks, so that one
    // decoder serves both forms: "aGk=" loses its "=" here and gets it back below.
    std::string standard;
    standard.reserve(data.size() + 3);
    for (const char c : data) {
        if (c == '-') {
            standard.push_back('+');
        } else if (c == '_') {
            standard.push_back('/');
        } else if (c != '=' && c != '\r' && c != '\n' && c != ' ' && c != '\t') {
            standard.push_back(c);
        }
    }
    // Two characters gain "==" and three gain "=". A length of 4n + 1 gains three signs, which is
    // no valid Base64, so the decoder refuses it and the part counts as having no body.
    while (standard.size() % 4 != 0) {
        standard.push_back('=');
    }
    auto bytes = corvanta_base::base64::decode(standard);
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// The two forms of a part's text. Absent means not found, so that a sibling or child may supply
// it; an empty string is a found body and stops the search for that form.
struct PartBodies {
    std::optional<std::string> plain;
    std::optional<std::string> html;
};

// One piece of a mixed body in its order: the bodies of a part, or an inline picture.
struct Piece {
    PartBodies bodies;
    // Also tells the two kinds of piece apart: join_pieces takes a piece with an empty id as text,
    // so a picture must never be stored without one.
    std::string content_id;  // set for a picture
    std::string filename;
};

// Leaves the single quote as it is, so the result belongs between double quotes, as join_pieces
// writes it.
std::string attribute_escaped(std::string_view s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// The Content-ID of an inline picture part (an image with an attachment id and a Content-ID),
// without its angle brackets; empty for any other part.
std::string inline_picture_id(const json::Object& part, std::string_view type) {
    // The type is compared as given, so the caller has to pass it in lower case.
    if (!type.starts_with("image/")) {
        return {};
    }
    const json::Value* body_value = part.find("body");
    const json::Object* body = body_value != nullptr ? body_value->if_object() : nullptr;
    if (body == nullptr || !body->contains("attachmentId")) {
        return {};
    }
    const std::string* id = part_header(part, "Content-ID");
    if (id == nullptr) {
        return {};
    }
    // " <logo1> " becomes "logo1". An id made of brackets alone becomes empty, and the part is
    // then handled as no picture.
    std::string_view c = corvanta_base::text::trim_unicode_whitespace(*id);
    while (c.starts_with('<')) {
        c.remove_prefix(1);
    }
    while (c.ends_with('>')) {
        c.remove_suffix(1);
    }
    return std::string(c);
}

PartBodies part_bodies(const json::Value& part, int depth);

// The text parts of a mixed body one after another, and its inline pictures where they stand:
// the plain text joins the parts' texts (an HTML-only part's converted), the HTML joins the
// parts' HTML (a plain part's as a preformatted fragment) with each picture as an image of its
// Content-ID. A body with one text part and no picture after it is that part's.
PartBodies join_pieces(const std::vector<Piece>& pieces) {
    // A first pass counts the texts and looks for a picture that follows one. Pictures before the
    // first text are not counted, so picture-then-text stays a single-text body, while
    // text-then-picture has to be joined.
    std::size_t texts = 0;
    bool any_html = false;
    bool picture_among_text = false;
    for (const Piece& piece : pieces) {
        if (piece.content_id.empty()) {
            ++texts;
            any_html = any_html || piece.bodies.html.has_value();
        } else if (texts > 0) {
            picture_among_text = true;
        }
    }
    if (texts == 0) {
        return {};
    }
    // Hands the single text on with its forms untouched. An HTML-only part thus keeps its plain
    // form absent, and the caller decides about converting it.
    if (texts == 1 && !picture_among_text) {
        for (const Piece& piece : pieces) {
            if (piece.content_id.empty()) {
                return piece.bodies;
            }
        }
    }
    PartBodies out;
    std::string plain;
    for (const Piece& piece : pieces) {
        if (!piece.content_id.empty()) {
            continue;
        }
        // A part that offers both forms adds just its plain one here, so its words do not appear
        // twice in the joined text.
        std::string text = piece.bodies.plain ? *piece.bodies.plain
                                              : html_to_plain_text(piece.bodies.html.value_or(""));
        if (text.empty()) {
            continue;
        }
        // The separator depends on what was joined so far, and empty texts were skipped above, so
        // "hi", "" and "bye" give "hi", one blank line, "bye".
        if (!plain.empty()) {
            plain += "\n\n";
        }
        plain += text;
    }
    // Set even when the joined text is empty. message_body_text then returns that empty text and
    // does not turn to the HTML.
    out.plain = std::move(plain);
    // Plain parts alone yield no HTML, which leaves that form open for another part of the tree to
    // fill.
    if (any_html || picture_among_text) {
        std::string html;
        for (const Piece& piece : pieces) {
            // Pieces are taken in their stored order, since the position of a picture between the
            // texts is all that says where it belongs. A picture reached while the HTML is still
            // empty is left out.
            if (!piece.content_id.empty()) {
                // A picture the HTML so far already shows by its Content-ID is not shown twice.
                if (!html.empty() && html.find("cid:" + piece.content_id) == std::string::npos) {
                    html += "<img src=\"cid:" + attribute_escaped(piece.content_id) + "\" alt=\"" +
                            attribute_escaped(piece.filename) + "\">";
                }
            } else if (piece.bodies.html) {
                html += *piece.bodies.html;
            } else if (piece.bodies.plain) {
                html += plain_text_as_html_fragment(*piece.bodies.plain);
            }
        }
        out.html = std::move(html);
    }
    return out;
}

// Reads the part's own body first and then its children, one level deeper per call. A mixed part
// joins its children; any other part fills the forms its own body left absent. Depths 0 to 32 are
// read and depth 33 gives an empty result.
PartBodies part_bodies(const json::Value& part, int depth) {
    const json::Object* object = part.if_object();
    if (object == nullptr || object->empty() || depth > kMaxPartDepth) {
        return {};
    }
    std::string type;
    if (const std::string* mime = string_field(*object, "mimeType")) {
        type = corvanta_base::text::ascii_lower(*mime);
    }
    PartBodies out;
    const json::Value* body_value = object->find("body");
    const json::Object* body = body_value != nullptr ? body_value->if_object() : nullptr;
    // A part without a type counts as plain text. The type must match exactly, so "text/plain;
    // charset=utf-8" is read as neither form. An attachmentId rules the body out even when data
    // stands beside it.
    if (body != nullptr && !body->contains("attachmentId") &&
        (type.empty() || type == "text/plain" || type == "text/html")) {
        const std::string* data = string_field(*body, "data");
        if (data != nullptr && !data->empty()) {
            if (auto bytes = decode_body_data(*data)) {
                const std::string* content_type = part_header(*object, "Content-Type");
                // The charset comes from the part's own Content-Type header, not from mimeType.
                // Without the header or the parameter, decode_charset receives an empty name.
                const std::optional<std::string> charset =
                    content_type != nullptr ? header_parameter(*content_type, "charset")
                                            : std::nullopt;
                std::string text = decode_charset(*bytes, charset.value_or(""));
                if (type == "text/html") {
                    out.html = std::move(text);
                } else {
                    out.plain = std::move(text);
                }
            }
        }
    }
    const json::Value* parts_value = object->find("parts");
    const json::Array* parts = parts_value != nullptr ? parts_value->if_array() : nullptr;
    if (parts == nullptr) {
        return out;
    }
    // A container without a type, such as a bare object with "parts", is not mixed: it takes the
    // path below and gives the first text found, not all of them.
    const bool mixed = type.starts_with("multipart/") && type != "multipart/alternative" &&
                       type != "multipart/related";
    if (mixed && !out.plain && !out.html) {
        std::vector<Piece> pieces;
        for (const auto& child : *parts) {
            const json::Object* child_object = child.if_object();
            if (child_object == nullptr) {
                continue;
            }
            std::string child_type;
            if (const std::string* mime = string_field(*child_object, "mimeType")) {
                child_type = corvanta_base::text::ascii_lower(*mime);
            }
            // Checked before the recursion, because part_bodies gives nothing for an image and its
            // place in the order would be lost. Direct children are tested here; a picture inside
            // a nested mixed part is placed by that part's own join.
            if (std::string id = inline_picture_id(*child_object, child_type); !id.empty()) {
                const std::string* filename = string_field(*child_object, "filename");
                pieces.push_back({{}, std::move(id), filename != nullptr ? *filename : ""});
                continue;
            }
            PartBodies bodies = part_bodies(child, depth + 1);
            // Attachments and undecodable parts add no piece, so they neither count as a text nor
            // turn a single-text body into a joined one.
            if (bodies.plain || bodies.html) {
                pieces.push_back({std::move(bodies), {}, {}});
            }
        }
        return join_pieces(pieces);
    }
    // An alternative body: its alternatives go from the plainest to the one the writer
    // prefers, so the last text and the last HTML found count. A related body (whose first part
    // is the one shown), or a part with a body of its own: the first text and the first HTML
    // found, depth first.
    auto take = [&](const json::Value& child) {
        // The child is walked in full, but fills just the forms still absent. A body of the part's
        // own was stored in out earlier and so wins over its children's. The result is true once
        // both forms are there, which ends the loop.
        PartBodies bodies = part_bodies(child, depth + 1);
        if (!out.plain) {
            out.plain = std::move(bodies.plain);
        }
        if (!out.html) {
            out.html = std::move(bodies.html);
        }
        return out.plain && out.html;
    };
    const bool last_first = type == "multipart/alternative";
    for (std::size_t n = 0; n < parts->size(); ++n) {
        // With three alternatives the indexes run 2, 1, 0. As the first form found is kept,
        // walking backwards makes the last one win.
        if (take((*parts)[last_first ? parts->size() - 1 - n : n])) {
            break;
        }
    }
    return out;
}

}  // namespace

void collect_mime_part_text(const corvanta_base::json::Value& part,
                            std::optional<std::string>& plain, std::optional<std::string>& html) {
    // The tree is walked even when the caller has already set both forms; values set beforehand
    // are kept.
    PartBodies bodies = part_bodies(part, 0);
    if (!plain) {
        plain = std::move(bodies.plain);
    }
    if (!html) {
        html = std::move(bodies.html);
    }
}

// The sources are tried in the order "text", "html", "content", part tree. A flat field that is
// blank, or whose HTML converts to nothing, passes on to the next source. JSON whose top level is
// not an object gives an absent result.
std::optional<std::string> message_body_text(std::string_view data) {
    auto parsed = corvanta_base::json::parse(data);
    if (!parsed) {
        return std::nullopt;
    }
    const corvanta_base::json::Object* object = parsed->if_object();
    if (object == nullptr) {
        return std::nullopt;
    }
    auto string_member = [&](std::string_view key) -> const std::string* {
        const corvanta_base::json::Value* value = object->find(key);
        return value != nullptr ? value->if_string() : nullptr;
    };

    if (const std::string* text = string_member("text")) {
        const std::string_view trimmed = corvanta_base::text::trim_unicode_whitespace(*text);
        if (!trimmed.empty()) {
            return std::string(trimmed);
        }
    }
    if (const std::string* html = string_member("html")) {
        std::string converted = html_to_plain_text(*html);
        if (!converted.empty()) {
            return converted;
        }
    }
    // Without a string contentType the content is plain, so markup in it is kept as text:
    // "<b>x</b>" stays as it is, but becomes "x" when the type is "HTML".
    if (const std::string* content = string_member("content")) {
        bool is_html = false;
        if (const std::string* kind = string_member("contentType"); kind != nullptr) {
            // "html" itself, or any longer type naming html ("text/html; charset=utf-8").
            is_html = corvanta_base::text::ascii_lower(*kind).find("html") != std::string::npos;
        }
        if (is_html) {
            std::string converted = html_to_plain_text(*content);
            if (!converted.empty()) {
                return converted;
            }
        } else {
            const std::string_view trimmed = corvanta_base::text::trim_unicode_whitespace(*content);
            if (!trimmed.empty()) {
                return std::string(trimmed);
            }
        }
    }

    // The top-level object itself serves as the root part, so "mimeType", "body" and "parts" may
    // stand beside the flat fields.
    std::optional<std::string> plain;
    std::optional<std::string> html;
    collect_mime_part_text(*parsed, plain, html);
    // Returned untrimmed, unlike the flat fields. There is no source after the tree, so an empty
    // text, or HTML that converts to an empty one, is given back as "" and not as absent.
    if (plain) {
        return plain;
    }
    if (html) {
        return html_to_plain_text(*html);
    }
    return std::nullopt;
}

// For the content "Subject\r\nPreview" and a body that cleans to "Body line" the result is
// "Subject\nBody line"; the preview gives way to the body.
std::string message_embedding_text(std::string_view content, std::optional<std::string_view> data) {
    std::string cleaned;
    if (data) {
        if (auto body = message_body_text(*data)) {
            cleaned = normalize_for_search(*body);
        }
    }
    // Reached without data, without a body, and also when cleaning removes everything, as for a
    // message of quoted lines alone. The whole content then stands in.
    if (cleaned.empty()) {
        return std::string(corvanta_base::text::trim_unicode_whitespace(content));
    }
    // Without a line feed find gives npos, and substr then takes all of the content as the first
    // line.
    std::string_view first_line = content.substr(0, content.find('\n'));
    if (first_line.ends_with('\r')) {
        first_line.remove_suffix(1);
    }
    first_line = corvanta_base::text::trim_unicode_whitespace(first_line);
    if (first_line.empty()) {
        return cleaned;
    }
    std::string out(first_line);
    out.push_back('\n');
    out += cleaned;
    return out;
}

// Works on code points, so that a cut never falls inside a UTF-8 sequence and the limits count
// characters.
std::vector<std::string> chunk_text(std::string_view text) {
    const std::u32string chars =
        corvanta_base::text::to_code_points(corvanta_base::text::trim_unicode_whitespace(text));
    const std::size_t n = chars.size();
    std::vector<std::string> chunks;
    if (n == 0) {
        return chunks;
    }
    // Trims by moving the two positions inwards. The chunk loop keeps its own start and end, so
    // trimming does not shift the overlap.
    auto trimmed_piece = [&](std::size_t from, std::size_t to) {
        while (from < to && corvanta_base::text::is_unicode_whitespace(chars[from])) {
            ++from;
        }
        while (to > from && corvanta_base::text::is_unicode_whitespace(chars[to - 1])) {
            --to;
        }
        return corvanta_base::text::from_code_points(
            std::u32string_view(chars).substr(from, to - from));
    };
    std::size_t start = 0;
    for (;;) {
        std::size_t end = std::min(n, start + kChunkChars);
        // The last stretch of up to 500 characters is taken whole; white space is looked for just
        // when more text follows.
        if (start + kChunkChars < n) {
            // The comparison comes before the decrement, so with start 0 the positions tested run
            // from 499 down to 250. When none is white space, the chunk is cut at the full 500,
            // within a word if need be.
            for (std::size_t p = end; p-- > start + kChunkBoundaryWindow;) {
                if (corvanta_base::text::is_unicode_whitespace(chars[p])) {
                    end = p;
                    break;
                }
            }
        }
        if (std::string piece = trimmed_piece(start, end); !piece.empty()) {
            chunks.push_back(std::move(piece));
        }
        if (end == n) {
            break;
        }
        // Steps back 50 characters for the overlap: 1200 characters without a blank give the
        // starts 0, 450 and 900. A chunk that is not the last has an end of at least start + 250,
        // so the subtraction cannot wrap and the loop moves on.
        start = end - kChunkOverlap > start ? end - kChunkOverlap : end;
    }
    return chunks;
}

}  // namespace corvanta_core::message_text
