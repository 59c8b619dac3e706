#include "message_text/message_body.hpp"

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "message_text/html_text.hpp"
#include "message_text/search_content.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace corvanta_core::message_text {

namespace {

constexpr std::size_t kChunkChars = 500;
constexpr std::size_t kChunkBoundaryWindow = 250;
constexpr std::size_t kChunkOverlap = 50;

}  // namespace

void collect_mime_part_text(const corvanta_base::json::Value& part,
                            std::optional<std::string>& plain, std::optional<std::string>& html) {
    const corvanta_base::json::Object* object = part.if_object();
    if (object == nullptr || object->empty()) {
        return;
    }
    std::optional<std::string> type;
    if (const auto* mime = object->find("mimeType")) {
        if (const std::string* text = mime->if_string(); text != nullptr && !text->empty()) {
            type = corvanta_base::text::ascii_lower(*text);
        }
    }
    const corvanta_base::json::Value* body_value = object->find("body");
    const corvanta_base::json::Object* body =
        body_value != nullptr ? body_value->if_object() : nullptr;
    if (body != nullptr && !body->contains("attachmentId")) {
        const corvanta_base::json::Value* data_value = body->find("data");
        const std::string* data = data_value != nullptr ? data_value->if_string() : nullptr;
        if (data != nullptr && !data->empty()) {
            std::string standard = *data;
            std::replace(standard.begin(), standard.end(), '-', '+');
            std::replace(standard.begin(), standard.end(), '_', '/');
            while (standard.size() % 4 != 0) {
                standard.push_back('=');
            }
            if (auto bytes = corvanta_base::base64::decode(standard)) {
                std::string text = corvanta_base::text::repair_utf8(
                    std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
                if (type == "text/html" && !html) {
                    html = std::move(text);
                } else if (!plain && (!type || type == "text/plain")) {
                    plain = std::move(text);
                }
            }
        }
    }
    if (const auto* parts_value = object->find("parts")) {
        if (const corvanta_base::json::Array* parts = parts_value->if_array()) {
            for (const auto& child : *parts) {
                collect_mime_part_text(child, plain, html);
                if (plain && html) {
                    break;
                }
            }
        }
    }
}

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

    std::optional<std::string> plain;
    std::optional<std::string> html;
    collect_mime_part_text(*parsed, plain, html);
    if (plain) {
        return plain;
    }
    if (html) {
        return html_to_plain_text(*html);
    }
    return std::nullopt;
}

std::string message_embedding_text(std::string_view content, std::optional<std::string_view> data) {
    std::string cleaned;
    if (data) {
        if (auto body = message_body_text(*data)) {
            cleaned = normalize_for_search(*body);
        }
    }
    if (cleaned.empty()) {
        return std::string(corvanta_base::text::trim_unicode_whitespace(content));
    }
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

std::vector<std::string> chunk_text(std::string_view text) {
    const std::u32string chars =
        corvanta_base::text::to_code_points(corvanta_base::text::trim_unicode_whitespace(text));
    const std::size_t n = chars.size();
    std::vector<std::string> chunks;
    if (n == 0) {
        return chunks;
    }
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
        if (start + kChunkChars < n) {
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
        start = end - kChunkOverlap > start ? end - kChunkOverlap : end;
    }
    return chunks;
}

}  // namespace corvanta_core::message_text
