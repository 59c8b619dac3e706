#pragma once

// The JSON conventions of every exchange with the cloud: snake-case keys (each reader and writer
// names its keys in that form), dates as RFC 3339 text, bytes as strict base64.

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include "models/instant.hpp"
#include "models/json_fields.hpp"

namespace corvanta::desktop::cloud {

// A date from the cloud: a JSON string holding an RFC 3339 date-time with or without fractional
// seconds, or a "yyyy-MM-dd" date read as midnight in the device's time zone. The error says
// why, never the text it read.
JsonResult<Instant> readCloudDate(const QJsonValue& v);
// RFC 3339 in UTC with "Z" and whole seconds (the fraction is dropped).
QString writeCloudDate(Instant t);

// Bytes as strict standard base64 text.
JsonResult<QByteArray> readBase64Bytes(const QJsonValue& v);

// The cloud's error body.
struct ErrorResponse {
    QString message;
    std::optional<QString> code;

    friend bool operator==(const ErrorResponse&, const ErrorResponse&) = default;
};
JsonResult<ErrorResponse> readErrorResponse(const QJsonValue& v);
QJsonValue writeErrorResponse(const ErrorResponse& e);

// The answer of calls whose body is not used: any success body is accepted.
struct EmptyResponse {
    friend bool operator==(const EmptyResponse&, const EmptyResponse&) = default;
};

// A request body's JSON text, compact.
struct JsonBody {
    QByteArray text;
};
// An object with its members in the order given (request bodies keep declaration order).
JsonBody orderedJsonObject(const QList<QPair<QString, QJsonValue>>& members);
JsonBody jsonBody(const QJsonValue& value);

// Parses a body as JSON (object, array or scalar); the error gives the parser's reason and the
// offset, never the body.
JsonResult<QJsonValue> parseJsonBody(const QByteArray& body);

}  // namespace corvanta::desktop::cloud
