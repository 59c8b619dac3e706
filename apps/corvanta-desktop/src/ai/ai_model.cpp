/*
 * Words the AI errors and turns the catalogue answer into models. An AIServiceError keeps its
 * message and cause as UTF-8 strings, and error_format picks the wording for its kind.
 * decodeModelCatalog reads strictly: it gives the whole list or one sentence about the first thing
 * wrong.
 */
#include "ai/ai_model.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace corvanta::desktop {

corvanta_base::error::Format error_format(AIServiceErrorKind kind) noexcept {
    using corvanta_base::error::prefixed;
    switch (kind) {
        case AIServiceErrorKind::generationFailed:
            return prefixed("AI generation failed: ");
        case AIServiceErrorKind::downloadFailed:
            return prefixed("Model download failed: ");
        case AIServiceErrorKind::modelNotFound:
            return prefixed("Unknown model: ");
        case AIServiceErrorKind::checksumMismatch:
            return corvanta_base::error::with_cause(
                "Model integrity check failed: expected SHA256 ", ", got ");
        case AIServiceErrorKind::untrustedDownloadDomain:
            return prefixed("Download URL domain not allowed: ");
        case AIServiceErrorKind::modelNotLoaded:
            return prefixed("AI model is not loaded");
        case AIServiceErrorKind::parsingFailed:
            return prefixed("Failed to parse AI response");
        case AIServiceErrorKind::catalogUnavailable:
            return prefixed("Model catalog is not available");
    }
    // Reached only by a value outside the enumeration, since the named kinds all return above.
    return corvanta_base::error::kPlain;
}

AIServiceError AIServiceError::make(AIServiceErrorKind kind, const QString& message,
                                    const QString& cause) {
    AIServiceError error;
    error.kind = kind;
    error.message = message.toStdString();
    error.cause = cause.toStdString();
    return error;
}

namespace {

// A missing key reads as an undefined value, so absent, null and numeric entries fail the same
// test and share one message. An empty string passes.
std::expected<QString, QString> catalogueText(const QJsonObject& entry, const char* key) {
    const QJsonValue value = entry.value(QLatin1String(key));
    if (!value.isString()) {
        return std::unexpected(
            QStringLiteral("models: \"%1\" is missing or not text").arg(QLatin1String(key)));
    }
    return value.toString();
}

}  // namespace

std::expected<QList<AIModel>, QString> decodeModelCatalog(const QByteArray& body) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // The second test is needed because a bare JSON array parses without error.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return std::unexpected(QStringLiteral("the answer is not a JSON object"));
    }
    const QJsonValue models = document.object().value(QStringLiteral("models"));
    if (!models.isArray()) {
        return std::unexpected(QStringLiteral("\"models\" is missing or not a list"));
    }
    QList<AIModel> out;
    for (const QJsonValue& item : models.toArray()) {
        if (!item.isObject()) {
            return std::unexpected(QStringLiteral("models: an entry is not an object"));
        }
        const QJsonObject entry = item.toObject();
        AIModel model;
        // The pointers lead into this round's `model`, so a text lands in its field at once. The
        // order of the pairs decides which key is reported when several are wrong.
        for (const auto& [key, field] :
             {std::pair{"id", &model.id}, std::pair{"name", &model.name},
              std::pair{"size", &model.size}, std::pair{"download_url", &model.downloadUrl},
              std::pair{"filename", &model.filename}, std::pair{"description", &model.description},
              std::pair{"sha256_checksum", &model.sha256Checksum}}) {
            auto text = catalogueText(entry, key);
            if (!text) {
                return std::unexpected(text.error());
            }
            *field = *text;
        }
        // Tested before use because toBool gives false for a value of another type, which would
        // hide a missing key.
        const QJsonValue recommended = entry.value(QStringLiteral("is_recommended"));
        if (!recommended.isBool()) {
            return std::unexpected(
                QStringLiteral("models: \"is_recommended\" is missing or not a Boolean"));
        }
        model.isRecommended = recommended.toBool();
        const QJsonValue score = entry.value(QStringLiteral("quality_score"));
        const double number = score.toDouble();
        // JSON numbers are doubles here: 20.0 passes, 20.5 does not, and 1e16 is too large. The
        // bound lies just under 2^53, below which a double holds whole numbers exactly.
        if (!score.isDouble() || number != std::trunc(number) || std::abs(number) > 9.0e15) {
            return std::unexpected(
                QStringLiteral("models: \"quality_score\" is missing or not a whole number"));
        }
        model.qualityScore = score.toInteger();
        out.append(std::move(model));
    }
    // An empty "models" list is a success with no models, not an error.
    return out;
}

}  // namespace corvanta::desktop
