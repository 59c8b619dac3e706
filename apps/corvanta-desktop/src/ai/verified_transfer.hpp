#pragma once

#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>

namespace corvanta::desktop {

class UrlSession;

// How a verified transfer failed.
struct VerifiedTransferFailure {
    enum class Kind {
        // `url` is the address an allow check turned down (the first, or a redirect's target).
        refusedAddress,
        // The exchange failed; `message` says how.
        transport,
        // The final response had a status outside 200 to 299.
        status,
        // The body's digest (`digest`) is not the expected one.
        mismatch,
        // The destination could not be written or replaced; `message` says why.
        file,
    };
    Kind kind = Kind::transport;
    QString message;
    QUrl url;
    int status = 0;
    QString digest;
};

struct VerifiedTransferRequest {
    QUrl url;
    // Where the file goes; it appears there only once its digest matched.
    QString destination;
    // 64 hexadecimal digits, either case.
    QString expectedSha256;
    std::function<bool(const QUrl&)> allowUrl;
    std::chrono::milliseconds stallTimeout{60000};
    std::chrono::milliseconds timeout{0};
    // A fraction from 0 to 1 now and then (about every hundredth); on the transfer's thread.
    std::function<void(double)> progress;
    // Set: the transfer ends as a transport failure at the next piece.
    const std::atomic<bool>* stopping = nullptr;
};

struct VerifiedTransferResult {
    int status = 0;
    QUrl finalUrl;
};

// Streams the body into a save file beside the destination while hashing it, and puts it in
// place only when the digest matches; otherwise nothing is left behind. Blocks.
[[nodiscard]] std::expected<VerifiedTransferResult, VerifiedTransferFailure> transferVerified(
    const UrlSession& session, const VerifiedTransferRequest& request);

// The address for logs and messages: no credentials, query or fragment.
[[nodiscard]] QString transferUrlText(const QUrl& url);

}  // namespace corvanta::desktop
