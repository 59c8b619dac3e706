/*
 * Turns a numeric HTTP status into display text by scanning a fixed compile-time table from the
 * front and joining the number to the phrase found. A code without a phrase still yields text, so
 * callers get a non-empty string for any value, negative ones included. The table is constant, so
 * concurrent calls share no mutable state.
 */
#include "provider_sync/http/status_text.hpp"

#include <array>
#include <string_view>

namespace corvanta_core::provider_http {

namespace {

struct Phrase {
    long code;
    // Views a string literal, which lives as long as the program, so the table owns no text.
    std::string_view text;
};

// The size must cover every row: one initializer too many does not compile, while missing ones
// would be zero-filled and skipped by the lookup like the closing zero row.
constexpr std::array<Phrase, 63> kPhrases{{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
    {0, ""},
}};

}  // namespace

std::string status_text(long code) {
    for (const Phrase& p : kPhrases) {
        // The second test keeps the zero row from matching: status 0 gives "0 <unknown status
        // code>", not "0 " with an empty phrase.
        if (p.code == code && p.code != 0) {
            return std::to_string(code) + " " + std::string(p.text);
        }
    }
    return std::to_string(code) + " <unknown status code>";
}

}  // namespace corvanta_core::provider_http
