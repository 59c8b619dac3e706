#include "net/url_session.hpp"

#include <curl/curl.h>

#include <array>
#include <cerrno>
#include <mutex>

namespace corvanta::desktop {
namespace {

void globalInit() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)code;
}

size_t appendBody(char* data, size_t size, size_t count, void* target) {
    static_cast<QByteArray*>(target)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

// Collects the header lines of the last response (a redirect or a 100 Continue starts over).
size_t appendHeader(char* data, size_t size, size_t count, void* target) {
    auto* headers = static_cast<QList<QPair<QByteArray, QByteArray>>*>(target);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        headers->clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        headers->append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return size * count;
}

HttpError::Reason failureReason(CURLcode code, long osError) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return HttpError::Reason::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
            return HttpError::Reason::cannotFindHost;
        case CURLE_COULDNT_CONNECT:
            // No route at all means the machine is off the network.
            return osError == ENETUNREACH || osError == ENETDOWN ? HttpError::Reason::notConnected
                                                                 : HttpError::Reason::cannotConnect;
        default:
            return HttpError::Reason::other;
    }
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

// Connections, name lookups and TLS sessions shared between requests, each kind under its
// own lock. Cookies are not shared, and no request turns the cookie engine on.
struct UrlSession::Shared {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Shared*>(self)->locks.at(static_cast<size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Shared*>(self)->locks.at(static_cast<size_t>(data)).unlock();
    }
};

UrlSession::UrlSession() : shared_(std::make_unique<Shared>()) {
    globalInit();
    shared_->handle = curl_share_init();
    if (shared_->handle) {
        curl_share_setopt(shared_->handle, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(shared_->handle, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        curl_share_setopt(shared_->handle, CURLSHOPT_USERDATA, shared_.get());
        curl_share_setopt(shared_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(shared_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(shared_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
}

UrlSession::~UrlSession() {
    if (shared_->handle) {
        curl_share_cleanup(shared_->handle);
    }
}

UrlSession& UrlSession::shared() {
    // Never destroyed: requests on other threads may outlive static destruction.
    static UrlSession* session = new UrlSession();
    return *session;
}

std::expected<HttpResponse, HttpError> UrlSession::send(const HttpRequest& request) const {
    const QString scheme = request.url.scheme();
    if (!request.url.isValid() || (scheme != u"http" && scheme != u"https")) {
        return std::unexpected(HttpError{QStringLiteral("unsupported address")});
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        return std::unexpected(HttpError{QStringLiteral("cannot start a request")});
    }
    CURL* e = easy.get();
    const QByteArray url = request.url.toEncoded();
    HttpResponse response;
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (request.followRedirects) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    } else {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    }
    if (shared_->handle) {
        curl_easy_setopt(e, CURLOPT_SHARE, shared_->handle);
    }
    if (request.timeout.count() > 0) {
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    }
    if (request.method == "POST" || !request.body.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.constData());
    }
    if (request.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" && request.method != "POST") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        // A line break or NUL in a header would let a value smuggle in headers of its own.
        const auto unsafe = [](const QByteArray& text) {
            return text.contains('\r') || text.contains('\n') || text.contains('\0');
        };
        if (name.isEmpty() || name.contains(':') || unsafe(name) || unsafe(value)) {
            return std::unexpected(HttpError{QStringLiteral("invalid header")});
        }
        const QByteArray line = name + ": " + value;
        curl_slist* grown = curl_slist_append(headers.get(), line.constData());
        if (!grown) {
            return std::unexpected(HttpError{QStringLiteral("cannot build the request")});
        }
        (void)headers.release();
        headers.reset(grown);
    }
    if (headers) {
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &appendHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &response.headers);

    const CURLcode code = curl_easy_perform(e);
    if (code != CURLE_OK) {
        long osError = 0;
        curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &osError);
        return std::unexpected(
            HttpError{QString::fromUtf8(curl_easy_strerror(code)), failureReason(code, osError)});
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    return response;
}

}  // namespace corvanta::desktop
