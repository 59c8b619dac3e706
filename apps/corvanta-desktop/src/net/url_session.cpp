/*
 * Runs blocking HTTP requests through libcurl. A plain send collects the body in memory and leaves
 * redirects to curl, while a stream passes the body to a sink and follows redirects itself, so
 * that the caller can judge each address first. Both use a fresh easy handle per transfer,
 * attached to the session's share handle for reuse of connections, lookups and TLS sessions.
 * Transport failures come back as HttpError; an HTTP status such as 404 is an ordinary response.
 */
#include "net/url_session.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>

namespace corvanta::desktop {
namespace {

// The function-local static makes the initialisation run once, even when several threads create
// sessions together.
void globalInit() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)code;
}

// Called by curl for each piece of the body. Returning a number other than the bytes offered would
// abort the transfer.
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

// osError is the errno that curl kept from the failed connect; it matters for that one case.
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

// A line break would end the header early, and a NUL would cut the C string handed to curl.
bool unsafeHeaderText(const QByteArray& text) {
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

// One hop of a streamed exchange: the status and headers of the response as they arrive, its
// body to the sink only when it is a 2xx.
struct StreamHop {
    // Sink, progress and handle are borrowed; they have to outlive the transfer.
    BodySink* sink = nullptr;
    const std::function<void(qint64, qint64)>* progress = nullptr;
    CURL* easy = nullptr;
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Counts the bytes the sink has accepted, not those of skipped bodies.
    qint64 received = 0;
    bool sinkRefused = false;

    static size_t header(char* data, size_t size, size_t count, void* self) {
        auto* hop = static_cast<StreamHop*>(self);
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
        if (line.startsWith("HTTP/")) {
            hop->headers.clear();
            // "HTTP/1.1 302 Found" gives 302. The status is taken from this line because body
            // needs it while the transfer is still running.
            const QList<QByteArray> parts = line.split(' ');
            hop->status = parts.size() > 1 ? parts.at(1).toInt() : 0;
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            hop->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        return size * count;
    }

    static size_t body(char* data, size_t size, size_t count, void* self) {
        auto* hop = static_cast<StreamHop*>(self);
        const size_t bytes = size * count;
        if (hop->status < 200 || hop->status > 299) {
            // Claims the bytes of a redirect or error page as consumed, so the transfer goes on
            // but the sink never sees them.
            return bytes;
        }
        if (!hop->sink->write(data, static_cast<qsizetype>(bytes))) {
            // Returning 0 stops curl with a general write error; the flag records that the sink
            // was the cause.
            hop->sinkRefused = true;
            return 0;
        }
        hop->received += static_cast<qint64>(bytes);
        // Progress is optional, and an empty function must not be called.
        if (*hop->progress) {
            // The total stays -1 when the server announces no length.
            curl_off_t total = -1;
            curl_easy_getinfo(hop->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
            (*hop->progress)(hop->received, static_cast<qint64>(total));
        }
        return bytes;
    }

    // The first match wins, whatever its case. A missing header and an empty one both give an
    // empty value.
    [[nodiscard]] QByteArray headerValue(const char* name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                return value;
            }
        }
        return {};
    }
};

// Lets unique_ptr clean up the handle on each early return.
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// The request's headers as curl's list, refused when a name or value could smuggle in headers
// of its own (a line break or NUL, a colon in the name).
std::expected<HeaderList, HttpError> headerList(
    const QList<QPair<QByteArray, QByteArray>>& requestHeaders) {
    HeaderList headers;
    for (const auto& [name, value] : requestHeaders) {
        if (name.isEmpty() || name.contains(':') || unsafeHeaderText(name) ||
            unsafeHeaderText(value)) {
            return std::unexpected(HttpError{QStringLiteral("invalid header")});
        }
        const QByteArray line = name + ": " + value;
        // Appending to a null list starts a new one, and curl copies the text, so line may go away
        // after this round. On failure the old list is untouched and still owned by headers.
        curl_slist* grown = curl_slist_append(headers.get(), line.constData());
        if (!grown) {
            return std::unexpected(HttpError{QStringLiteral("cannot build the request")});
        }
        (void)headers.release();
        // The grown list contains the old one, which is why ownership was released first: a plain
        // reset would free the nodes being kept.
        headers.reset(grown);
    }
    return headers;
}

}  // namespace

// Connections, name lookups and TLS sessions shared between requests, each kind under its
// own lock. Cookies are not shared, and no request turns the cookie engine on.
struct UrlSession::Shared {
    CURLSH* handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    // Curl calls this around its use of the shared data, with the kind as index into the locks.
    // The access mode is ignored, so readers exclude each other as well.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Shared*>(self)->locks.at(static_cast<size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Shared*>(self)->locks.at(static_cast<size_t>(data)).unlock();
    }
};

UrlSession::UrlSession() : UrlSession(Options{}) {}

UrlSession::UrlSession(Options options)
    : shared_(std::make_unique<Shared>()), options_(std::move(options)) {
    // Has to precede the other curl calls.
    globalInit();
    shared_->handle = curl_share_init();
    // Without a share handle the session still works; its requests just reuse nothing from each
    // other.
    if (shared_->handle) {
        curl_share_setopt(shared_->handle, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(shared_->handle, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        // The callbacks get this pointer back as self. Shared lives on the heap, so its address
        // does not depend on where the session is.
        curl_share_setopt(shared_->handle, CURLSHOPT_USERDATA, shared_.get());
        curl_share_setopt(shared_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(shared_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(shared_->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
}

// Requests have to be finished by now, since curl refuses to free a share that an easy handle
// still uses.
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

// Blocks until the response is complete or the transfer fails; on failure the partial body is
// dropped.
std::expected<HttpResponse, HttpError> UrlSession::send(const HttpRequest& request) const {
    // QUrl keeps the scheme in lower case, so a plain comparison is enough.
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
    // Keeps curl from using signals for its timeouts, which would not suit a process with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Stops a redirect from leading to another protocol, such as a local file.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (request.followRedirects) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        // An eleventh redirect fails the request.
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    } else {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    }
    if (shared_->handle) {
        curl_easy_setopt(e, CURLOPT_SHARE, shared_->handle);
    }
    applyTrust(e);
    // Zero sets no limit on the total time.
    if (request.timeout.count() > 0) {
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    }
    if (request.method == "POST" || !request.body.isEmpty()) {
        // The explicit size lets a body contain NUL bytes and gives an empty POST a length of 0.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        // Curl keeps the pointer without copying, so the request's body must stay unchanged until
        // the transfer ends. Setting it also turns the request into a POST; for a PUT the custom
        // method below replaces the name.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.constData());
    }
    if (request.method == "HEAD") {
        // Tells curl to expect no body; with just the method name changed it would wait for the
        // announced length.
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET" && request.method != "POST") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }
    auto built = headerList(request.headers);
    if (!built) {
        return std::unexpected(std::move(built.error()));
    }
    // Curl borrows the list, so headers has to live until curl_easy_perform returns.
    HeaderList headers = std::move(*built);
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
    // Curl writes a long here, so the int field cannot be passed directly.
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    return response;
}

// With no certificates given, curl's default trust stays in place.
void UrlSession::applyTrust(void* easy) const {
    if (options_.caCertificatesPem.isEmpty()) {
        return;
    }
    curl_blob blob{};
    // The blob's pointer type is not const, but curl only reads the bytes, and the copy flag lets
    // the blob go out of use right after the call.
    blob.data = const_cast<char*>(options_.caCertificatesPem.constData());
    blob.len = static_cast<size_t>(options_.caCertificatesPem.size());
    blob.flags = CURL_BLOB_COPY;
    curl_easy_setopt(static_cast<CURL*>(easy), CURLOPT_CAINFO_BLOB, &blob);
}

// Follows redirects one hop at a time and returns the final response. After an error the sink may
// already hold part of a body, which the caller has to discard.
std::expected<StreamResponse, HttpError> UrlSession::stream(const StreamRequest& request,
                                                            BodySink& sink) const {
    // Built once, ahead of the loop, because the hops share the list.
    auto built = headerList(request.headers);
    if (!built) {
        return std::unexpected(std::move(built.error()));
    }
    HeaderList headers = std::move(*built);

    QUrl url = request.url;
    // Leaves by return; hopCount is the number of redirects followed so far.
    for (int hopCount = 0;; ++hopCount) {
        const QString scheme = url.scheme();
        if (!url.isValid() || (scheme != u"http" && scheme != u"https")) {
            return std::unexpected(HttpError{QStringLiteral("unsupported address")});
        }
        // Asked before a connection is made, for the first address and for each redirect target.
        if (request.allowUrl && !request.allowUrl(url)) {
            HttpError refused{
                QStringLiteral("address not allowed: ") +
                url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)};
            // The message shows the address without query, fragment and user information; the full
            // one is kept here for the caller.
            refused.refusedUrl = url;
            return std::unexpected(refused);
        }
        std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
        if (!easy) {
            return std::unexpected(HttpError{QStringLiteral("cannot start a request")});
        }
        CURL* e = easy.get();
        const QByteArray encoded = url.toEncoded();
        // New for each hop, so the headers and status of a redirect do not mix with those of the
        // next response.
        StreamHop hop;
        hop.sink = &sink;
        hop.progress = &request.progress;
        hop.easy = e;
        curl_easy_setopt(e, CURLOPT_URL, encoded.constData());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // If curl followed redirects here, allowUrl would not be asked about them.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        if (shared_->handle) {
            curl_easy_setopt(e, CURLOPT_SHARE, shared_->handle);
        }
        applyTrust(e);
        if (request.timeout.count() > 0) {
            // Applies to one hop, so a chain of redirects can take longer in total.
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
        }
        if (request.stallTimeout.count() > 0) {
            const long stallMs = static_cast<long>(request.stallTimeout.count());
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, stallMs);
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
            // Gives up when less than one byte per second arrives for this long. Curl counts whole
            // seconds: 2500 ms becomes 2, and 400 ms becomes 1, because 0 would turn the check
            // off.
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, stallMs / 1000));
        }
        if (headers) {
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
        }
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &StreamHop::body);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &StreamHop::header);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &hop);

        const CURLcode code = curl_easy_perform(e);
        // Checked before the curl code, which would report a refusal by the sink as a mere write
        // error.
        if (hop.sinkRefused) {
            return std::unexpected(HttpError{QStringLiteral("the body could not be stored")});
        }
        if (code != CURLE_OK) {
            long osError = 0;
            curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &osError);
            return std::unexpected(HttpError{QString::fromUtf8(curl_easy_strerror(code)),
                                             failureReason(code, osError)});
        }
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        const QByteArray location = hop.headerValue("Location");
        // A 3xx without a Location, such as 304, is returned as the final response.
        if (status >= 300 && status <= 399 && !location.isEmpty()) {
            // With maxRedirects 2, the redirects met at hopCount 0 and 1 are followed and the
            // third is an error; 0 refuses the first.
            if (hopCount >= request.maxRedirects) {
                return std::unexpected(HttpError{QStringLiteral("too many redirects")});
            }
            url = url.resolved(QUrl::fromEncoded(location));
            continue;
        }
        // The address returned is the one that answered, after redirects.
        return StreamResponse{static_cast<int>(status), url, std::move(hop.headers)};
    }
}

}  // namespace corvanta::desktop
