#include "provider_sync/http/transfer.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace corvanta_core::provider_http::detail {

namespace {

bool global_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// An easy handle, cleaned up with its owner (the thread, or one pinned exchange).
class EasyHandle {
  public:
    EasyHandle() : handle_(global_ready() ? curl_easy_init() : nullptr) {}
    ~EasyHandle() {
        if (handle_ != nullptr) {
            curl_easy_cleanup(handle_);
        }
    }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;
    [[nodiscard]] CURL* get() const noexcept { return handle_; }

  private:
    CURL* handle_;
};

CURL* thread_handle() {
    thread_local EasyHandle handle;
    return handle.get();
}

// Frees a header or resolve list on every way out.
struct SList {
    curl_slist* list = nullptr;
    SList() = default;
    SList(const SList&) = delete;
    SList& operator=(const SList&) = delete;
    ~SList() { curl_slist_free_all(list); }
    bool append(const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr) {
            return false;
        }
        list = next;
        return true;
    }
};

struct Sink {
    std::string* body = nullptr;
    bool keep = true;
    bool too_large = false;
    std::optional<std::string>* retry_after = nullptr;
    std::size_t max_bytes = kMaxResponseBytes;
    CURL* curl = nullptr;
    bool reserved = false;
};

// Keeps the body as it arrives and abandons the exchange (returning less than it was handed)
// as soon as the body grows past the cap: a long body is never read whole.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    if (!sink->keep) {
        return n;
    }
    if (n > sink->max_bytes - sink->body->size()) {
        sink->too_large = true;
        return 0;
    }
    if (!sink->reserved) {
        // An announced length within the cap is allocated once instead of by doubling.
        sink->reserved = true;
        curl_off_t announced = -1;
        if (curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                CURLE_OK &&
            announced > 0 && static_cast<std::uint64_t>(announced) <= sink->max_bytes) {
            sink->body->reserve(static_cast<std::size_t>(announced));
        }
    }
    sink->body->append(data, n);
    return n;
}

bool iequals_prefix(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new response (after an interim one): only the last one's headers count.
        sink->retry_after->reset();
    } else if (iequals_prefix(line, "retry-after:")) {
        std::string value(line.substr(12));
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) {
            value.pop_back();
        }
        *sink->retry_after = std::move(value);
    }
    return n;
}

}  // namespace

bool has_header_breaking_byte(std::string_view text) noexcept {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::expected<void, std::string> ensure_handle() {
    if (thread_handle() == nullptr) {
        return std::unexpected(std::string("libcurl could not be initialised"));
    }
    return {};
}

std::expected<Reply, TransferError> perform(const Exchange& exchange) {
    // A pinned exchange gets a handle of its own, so that its addresses never reach the DNS
    // cache of the thread's shared handle (nor that cache this exchange).
    std::optional<EasyHandle> own;
    if (!exchange.pinned.empty()) {
        own.emplace();
    }
    CURL* curl = own ? own->get() : thread_handle();
    if (curl == nullptr) {
        return std::unexpected(
            TransferError{TransferFailure::NoHandle, "libcurl could not be initialised"});
    }
    curl_easy_reset(curl);

    Reply reply;
    Sink sink{
        &reply.body, exchange.keep_body, false, &reply.retry_after, exchange.max_body_bytes, curl,
        false};
    SList headers;
    SList pinned;
    bool ok = true;
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(curl, option, value) == CURLE_OK;
    };

    set(CURLOPT_URL, exchange.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, exchange.protocols.c_str());
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    if (exchange.fresh_connection) {
        set(CURLOPT_FRESH_CONNECT, 1L);
    }
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(exchange.timeout.count() * 1000));
    if (exchange.connect_timeout) {
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(exchange.connect_timeout->count() * 1000));
    }
    if (exchange.no_proxy) {
        set(CURLOPT_PROXY, "");
        set(CURLOPT_NOPROXY, "*");
    }
    for (const std::string& entry : exchange.pinned) {
        ok = ok && pinned.append(entry);
    }
    if (pinned.list != nullptr) {
        set(CURLOPT_RESOLVE, pinned.list);
    }
    if (exchange.keep_body) {
        // A response that announces a longer body is refused before any of it is read.
        set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(exchange.max_body_bytes));
    }
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&sink));

    for (const auto& [name, value] : exchange.headers) {
        // libcurl drops "Name:" with nothing after it; "Name;" sends the header empty.
        ok = ok && headers.append(value.empty() ? name + ";" : name + ": " + value);
    }
    // No "Expect: 100-continue" round trip for large bodies.
    ok = ok && headers.append("Expect:");

    if (exchange.method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (exchange.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        set(CURLOPT_CUSTOMREQUEST, exchange.method.c_str());
        // libcurl reads the body from this pointer while the exchange runs: it must point into
        // `exchange`, which outlives the transfer, never into a temporary.
        const char* data = exchange.body ? exchange.body->c_str() : "";
        const std::size_t size = exchange.body ? exchange.body->size() : 0;
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        set(CURLOPT_POSTFIELDS, data);
        if (!exchange.body) {
            // An empty body carries no form content type.
            ok = ok && headers.append("Content-Type:");
        }
    }
    set(CURLOPT_HTTPHEADER, headers.list);
    if (!ok) {
        return std::unexpected(
            TransferError{TransferFailure::Transport, "the request could not be set up"});
    }

    const CURLcode code = curl_easy_perform(curl);
    // The handle keeps pointers to this call's lists and buffers: drop them before returning.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(curl, CURLOPT_RESOLVE, static_cast<curl_slist*>(nullptr));
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        return std::unexpected(
            TransferError{TransferFailure::BodyTooLarge, "response body too large"});
    }
    if (code != CURLE_OK) {
        return std::unexpected(TransferError{TransferFailure::Transport, curl_easy_strerror(code)});
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    reply.status = status;
    return reply;
}

}  // namespace corvanta_core::provider_http::detail
