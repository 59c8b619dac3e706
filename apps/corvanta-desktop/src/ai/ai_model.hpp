#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "base/error.hpp"
#include "records/ai_model.hpp"
#include "records/device_capabilities.hpp"

namespace corvanta::desktop {

// What a caller needs a language model for.
enum class AIModelMode { fast, balanced, best, enrichment };

// The download state of one model.
struct AIModelDownloadState {
    enum class Kind { notDownloaded, downloading, downloaded, failed };
    Kind kind = Kind::notDownloaded;
    // `downloading`: the fraction done, 0 to 1.
    double progress = 0;
    // `failed`: the user-facing description of the error.
    QString message;

    static AIModelDownloadState notDownloaded() { return {}; }
    static AIModelDownloadState downloaded() { return {Kind::downloaded, 0, {}}; }
    static AIModelDownloadState downloading(double fraction) {
        return {Kind::downloading, fraction, {}};
    }
    static AIModelDownloadState failed(QString text) { return {Kind::failed, 0, std::move(text)}; }

    friend bool operator==(const AIModelDownloadState&, const AIModelDownloadState&) = default;
};

enum class AIServiceErrorKind {
    generationFailed,
    downloadFailed,
    modelNotFound,
    checksumMismatch,
    untrustedDownloadDomain,
    modelNotLoaded,
    parsingFailed,
    catalogUnavailable,
};
corvanta_base::error::Format error_format(AIServiceErrorKind kind) noexcept;

// `checksumMismatch`: the message is the expected digest, the cause the computed one.
struct AIServiceError : corvanta_base::error::Error<AIServiceErrorKind> {
    static AIServiceError make(AIServiceErrorKind kind, const QString& message = {},
                               const QString& cause = {});
    [[nodiscard]] QString description() const { return QString::fromStdString(display()); }
};

// The catalogue answer's "models": every entry needs all nine keys with their types, or the
// whole answer is refused.
[[nodiscard]] std::expected<QList<AIModel>, QString> decodeModelCatalog(const QByteArray& body);

}  // namespace corvanta::desktop
