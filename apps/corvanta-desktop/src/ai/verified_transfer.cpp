/*
 * Downloads a file and lets it replace the destination only after its SHA-256 matched. The session
 * pushes the body through a sink that hashes and writes each piece; the status is then checked,
 * then the digest, and only then is the save file committed. Each earlier exit leaves an existing
 * file at the destination as it was.
 */
#include "ai/verified_transfer.hpp"

#include <QSaveFile>
#include <algorithm>

#include "base/hash.hpp"
#include "net/url_session.hpp"

namespace corvanta::desktop {
namespace {

// Writes the body into the save file while hashing it, so the file is read once.
class TransferHashingSink : public BodySink {
  public:
    TransferHashingSink(QSaveFile& file, const std::atomic<bool>* stopping)
        : file_(file), stopping_(stopping) {}

    bool write(const char* data, qsizetype size) override {
        // Looked at once per piece, before it is hashed or written, so a stop takes effect when
        // the next data arrives.
        if (stopping_ != nullptr && stopping_->load()) {
            return false;
        }
        hash_.update(std::string_view(data, static_cast<size_t>(size)));
        // A short write counts as failure, since the hash already covers the whole piece.
        return file_.write(data, size) == size;
    }
    [[nodiscard]] QString finishDigest() { return QString::fromStdString(hash_.finish_hex()); }

  private:
    QSaveFile& file_;
    const std::atomic<bool>* stopping_;
    corvanta_base::hash::Sha256Hasher hash_;
};

}  // namespace

QString transferUrlText(const QUrl& url) {
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

std::expected<VerifiedTransferResult, VerifiedTransferFailure> transferVerified(
    const UrlSession& session, const VerifiedTransferRequest& request) {
    using Kind = VerifiedTransferFailure::Kind;
    QSaveFile file(request.destination);
    if (!file.open(QIODevice::WriteOnly)) {
        return std::unexpected(VerifiedTransferFailure{Kind::file, file.errorString()});
    }
    TransferHashingSink sink(file, request.stopping);
    StreamRequest stream;
    stream.url = request.url;
    stream.stallTimeout = request.stallTimeout;
    stream.timeout = request.timeout;
    stream.allowUrl = request.allowUrl;
    double reported = 0;
    stream.progress = [&](qint64 received, qint64 total) {
        // Without a known total there is no fraction, so nothing is reported.
        if (!request.progress || total <= 0) {
            return;
        }
        const double fraction = std::min(1.0, static_cast<double>(received) / total);
        // After 0.50, 0.505 is skipped and 0.51 or so is reported. The second condition lets 1.0
        // through once, even after 0.995.
        if (fraction - reported >= 0.01 || (fraction == 1.0 && reported < 1.0)) {
            reported = fraction;
            request.progress(fraction);
        }
    };
    const auto response = session.stream(stream, sink);
    if (!response) {
        file.cancelWriting();
        if (!response.error().refusedUrl.isEmpty()) {
            VerifiedTransferFailure failure{Kind::refusedAddress};
            failure.url = response.error().refusedUrl;
            return std::unexpected(failure);
        }
        return std::unexpected(VerifiedTransferFailure{Kind::transport, response.error().message});
    }
    // Checked before the digest, so an error page is reported by its status and not as a mismatch.
    if (response->status < 200 || response->status > 299) {
        file.cancelWriting();
        VerifiedTransferFailure failure{Kind::status};
        failure.status = response->status;
        failure.url = response->url;
        return std::unexpected(failure);
    }
    const QString digest = sink.finishDigest();
    // Only the expected digest is lowered; the computed one has to be lowercase already.
    if (digest != request.expectedSha256.toLower()) {
        file.cancelWriting();
        VerifiedTransferFailure failure{Kind::mismatch};
        failure.digest = digest;
        return std::unexpected(failure);
    }
    if (!file.commit()) {
        return std::unexpected(VerifiedTransferFailure{Kind::file, file.errorString()});
    }
    return VerifiedTransferResult{response->status, response->url};
}

}  // namespace corvanta::desktop
