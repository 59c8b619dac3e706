/*
 * Turns configured endpoints and outside values into the parts of a provider request: an encoded
 * path, a full URL, a method and headers. Path values are checked and encoded before they are
 * filled in; request_url then joins the filled path to the base URL and encodes the query pairs
 * itself. After a response, next_page_cursor picks out text that can go back into request_url as
 * the cursor. Nothing is kept between calls, and a refused path value is reported by its
 * parameter's name, not its text.
 */
#include "provider_config/request.hpp"

#include <algorithm>

namespace corvanta_core::provider_config {

namespace json = corvanta_base::json;

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool is_sub_delim(unsigned char c) {
    return c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' ||
           c == '+' || c == ',' || c == ';' || c == '=';
}

// Writes "%" and two hex digits: 0xE9 has the nibbles 14 and 9 and gives "%E9". The byte is
// unsigned so that values above 0x7F cannot produce a negative index.
void append_encoded(std::string& out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

bool is_token_char(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F) {
        return false;
    }
    return std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
}

bool iequals(std::string_view a, std::string_view b) {
    // The sizes must be compared first, as std::equal reads as many characters of `b` as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// The search resumes after the inserted text, so a `to` that contains `from` is not expanded again
// and the loop ends. `from` must not be empty; the callers here pass at least a pair of braces.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::expected<std::string, RequestError> encode_path_value(std::string_view value,
                                                           std::string_view what) {
    const auto refuse = [&](std::string_view why) {
        return std::unexpected(
            RequestError{RequestError::Kind::UnsafePathValue,
                         "unsafe path value for " + std::string(what) + ": " + std::string(why)});
    };
    if (value.empty()) {
        return refuse("empty");
    }
    std::size_t start = 0;
    // Checks the raw segments before anything is encoded. "a/../b" stops at its second segment;
    // "trailing/" leaves `start` equal to the size, where substr gives an empty last segment that
    // is refused.
    while (true) {
        const std::size_t slash = value.find('/', start);
        const std::string_view segment = value.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (segment.empty()) {
            return refuse("empty segment");
        }
        if (segment == "." || segment == "..") {
            return refuse("dot segment");
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        // "%" is not in the kept set, so input that is already encoded gets encoded again: "%2e"
        // becomes "%252e" and does not decode to a dot in one pass.
        if (is_unreserved(c) || is_sub_delim(c) || c == ':' || c == '@' || c == '/') {
            out += ch;
        } else {
            append_encoded(out, c);
        }
    }
    return out;
}

std::string encode_query_component(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        // Stricter than the path rule: "&", "=", "+" and "/" are encoded too, so a value cannot
        // end its pair or start another. A space becomes "%20", not "+".
        if (is_unreserved(c)) {
            out += ch;
        } else {
            append_encoded(out, c);
        }
    }
    return out;
}

std::expected<std::string, RequestError> fill_path_params(
    std::string_view path, const std::map<std::string, std::string>& params) {
    std::string out(path);
    for (const auto& [key, value] : params) {
        // Each entry is encoded even when the path has no placeholder for it, so one refused value
        // fails the whole call.
        auto encoded = encode_path_value(value, "path parameter `" + key + "`");
        if (!encoded) {
            return std::unexpected(std::move(encoded.error()));
        }
        // Encoded values hold no braces, so no replacement can form another placeholder.
        replace_all(out, "{" + key + "}", *encoded);
    }
    return out;
}

std::string query_param_text(const json::Value& value) {
    switch (value.type()) {
        case json::Value::Type::Null:
            return {};
        case json::Value::Type::String:
            return *value.if_string();
        case json::Value::Type::Bool:
            return *value.if_bool() ? "true" : "false";
        default:
            break;
    }
    // Numbers, arrays and objects arrive here; one that cannot be written as JSON gives empty
    // text.
    auto text = json::write_sorted(value);
    return text ? std::move(*text) : std::string();
}

std::string request_method(const EndpointConfig& endpoint, std::string_view fallback) {
    // An unset method gives `fallback`, while one that is set but empty or holds a non-token
    // character gives "GET". The empty test is needed because all_of is true for an empty range.
    if (!endpoint.method || endpoint.method->empty() ||
        !std::all_of(endpoint.method->begin(), endpoint.method->end(), is_token_char)) {
        return endpoint.method ? "GET" : std::string(fallback);
    }
    return *endpoint.method;
}

std::vector<std::pair<std::string, std::string>> configured_headers(const ApiConfig& api,
                                                                    std::string_view access_token) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, value] : api.headers) {
        if (iequals(name, "Authorization")) {
            continue;
        }
        std::string filled = value;
        replace_all(filled, "{{access_token}}", access_token);
        out.emplace_back(name, std::move(filled));
    }
    return out;
}

std::expected<std::string, RequestError> request_url(const ApiConfig& api,
                                                     const EndpointConfig& endpoint,
                                                     std::string_view filled_path,
                                                     const std::optional<std::string>& cursor) {
    // With a base URL that ends at its host, a path not starting with "/" (or "?") would become
    // part of the host name.
    const std::size_t scheme_end = api.base_url.find("://");
    // The search starts after "://" so that its own slashes do not count. A base without "://" is
    // treated as having no path, which keeps the check below active.
    const bool base_has_path = scheme_end != std::string::npos &&
                               api.base_url.find('/', scheme_end + 3) != std::string::npos;
    if (!base_has_path && !filled_path.empty() && filled_path.front() != '/' &&
        filled_path.front() != '?') {
        return std::unexpected(RequestError{RequestError::Kind::UnsafeAddress,
                                            "endpoint path would change the request host"});
    }
    std::string url = api.base_url + std::string(filled_path);
    char sep = url.find('?') == std::string::npos ? '?' : '&';
    const auto add = [&](std::string_view name, std::string_view value) {
        url += sep;
        sep = '&';
        url += encode_query_component(name);
        url += '=';
        url += encode_query_component(value);
    };
    for (const auto& [name, value] : endpoint.params) {
        add(name, query_param_text(value));
    }
    if (cursor) {
        const std::string param = endpoint.pagination && endpoint.pagination->request_param
                                      ? *endpoint.pagination->request_param
                                      : std::string("pageToken");
        add(param, *cursor);
    }
    return url;
}

std::optional<std::string> next_page_cursor(const EndpointConfig& endpoint,
                                            const json::Value& response) {
    if (!endpoint.pagination || !endpoint.pagination->response_field) {
        return std::nullopt;
    }
    const json::Object* obj = response.if_object();
    if (obj == nullptr) {
        return std::nullopt;
    }
    const json::Value* v = obj->find(*endpoint.pagination->response_field);
    // A number or null under this name gives no cursor, just as a missing member does, whereas an
    // empty string is returned as one.
    if (v == nullptr || !v->is_string()) {
        return std::nullopt;
    }
    return *v->if_string();
}

}  // namespace corvanta_core::provider_config
