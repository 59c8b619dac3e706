/*
 * Lists, fetches and claims wrapped keys over the shared API client, and converts their records to
 * and from JSON. Each call first has the client build a request and returns early if that fails,
 * then sends it with a response type that holds the matching reader. The summary and blob readers
 * share the helpers for kind and version, so both refuse the same values. Kind texts come from one
 * function that serves JSON, the request path and the reverse lookup.
 */
#include "cloud/wrapped_key_client.hpp"

#include <QJsonObject>
#include <limits>

#include "cloud/cloud_json.hpp"
#include "models/strict_base64.hpp"

namespace corvanta::desktop::cloud {
namespace {

JsonResult<WrappedKeyKind> readWrappedKeyKind(const QJsonValue& v) {
    auto text = readText(v);
    if (!text) {
        return std::unexpected(text.error());
    }
    // Text that matches no known kind is an error and does not fall back to the default kind of
    // the record.
    const auto kind = wrappedKeyKindFromText(*text);
    if (!kind) {
        return std::unexpected(JsonError{QStringLiteral("unknown kind")});
    }
    return *kind;
}

JsonResult<qint32> readVersion(const QJsonValue& v) {
    auto n = readInteger(v);
    if (!n) {
        return std::unexpected(n.error());
    }
    // The range is checked on the wide integer before the cast. Without it 2147483648 would turn
    // into -2147483648 and pass as a version.
    if (*n < std::numeric_limits<qint32>::min() || *n > std::numeric_limits<qint32>::max()) {
        return std::unexpected(JsonError{QStringLiteral("not a 32-bit integer")});
    }
    return static_cast<qint32>(*n);
}

JsonResult<QByteArray> readBlobText(const QJsonValue& v) {
    auto bytes = readBase64Bytes(v);
    if (!bytes) {
        // Replaces the reason given by `readBase64Bytes`, so a blob that is not a string at all
        // reports the same sentence as one with bad characters.
        return std::unexpected(JsonError{QStringLiteral("blob is not valid base64")});
    }
    return *bytes;
}

}  // namespace

QString wrappedKeyKindText(WrappedKeyKind kind) {
    switch (kind) {
        case WrappedKeyKind::recoveryCode:
            return QStringLiteral("recovery_code");
        case WrappedKeyKind::passphrase:
            // Leaves the switch for the return at the end, which gives the function a result on
            // every path.
            break;
    }
    return QStringLiteral("passphrase");
}

std::optional<WrappedKeyKind> wrappedKeyKindFromText(const QString& text) {
    // Compares with the texts that are written, so reading and writing cannot drift apart. The
    // match is exact, including case. A new kind must also be added to `allWrappedKeyKinds`, or
    // its text is never recognized here.
    for (const WrappedKeyKind kind : allWrappedKeyKinds()) {
        if (wrappedKeyKindText(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

QList<WrappedKeyKind> allWrappedKeyKinds() {
    return {WrappedKeyKind::recoveryCode, WrappedKeyKind::passphrase};
}

JsonResult<WrappedKeySummary> readWrappedKeySummary(const QJsonValue& v) {
    auto r = JsonReader::open(v, JsonCoder{});
    if (!r) {
        return std::unexpected(r.error());
    }
    WrappedKeySummary s;
    s.kind = r->required(QStringLiteral("kind"), readWrappedKeyKind);
    s.version = r->required(QStringLiteral("version"), readVersion);
    s.createdAt = r->required(QStringLiteral("created_at"), readCloudDate);
    // Null and a missing member both leave this empty, while the three members above must be
    // present.
    s.lastUsedAt = r->optional(QStringLiteral("last_used_at"), readCloudDate);
    return r->finish(std::move(s));
}

QJsonValue writeWrappedKeySummary(const WrappedKeySummary& s) {
    JsonWriter w(JsonCoder{});
    w.put(QStringLiteral("kind"), wrappedKeyKindText(s.kind));
    w.put(QStringLiteral("version"), static_cast<qint64>(s.version));
    w.put(QStringLiteral("created_at"), writeCloudDate(s.createdAt));
    // An unset time is left out of the object and not written as null.
    if (s.lastUsedAt) {
        w.put(QStringLiteral("last_used_at"), writeCloudDate(*s.lastUsedAt));
    }
    return w.take();
}

JsonResult<WrappedKeyBlob> readWrappedKeyBlob(const QJsonValue& v) {
    auto r = JsonReader::open(v, JsonCoder{});
    if (!r) {
        return std::unexpected(r.error());
    }
    WrappedKeyBlob b;
    b.kind = r->required(QStringLiteral("kind"), readWrappedKeyKind);
    b.version = r->required(QStringLiteral("version"), readVersion);
    b.createdAt = r->required(QStringLiteral("created_at"), readCloudDate);
    b.blob = r->required(QStringLiteral("blob"), readBlobText);
    return r->finish(std::move(b));
}

QJsonValue writeWrappedKeyBlob(const WrappedKeyBlob& b) {
    JsonWriter w(JsonCoder{});
    w.put(QStringLiteral("kind"), wrappedKeyKindText(b.kind));
    w.put(QStringLiteral("version"), static_cast<qint64>(b.version));
    w.put(QStringLiteral("blob"), encodeBase64(b.blob));
    w.put(QStringLiteral("created_at"), writeCloudDate(b.createdAt));
    return w.take();
}

QCoro::Task<std::expected<QList<WrappedKeySummary>, APIError>> WrappedKeyClient::list() {
    auto built = co_await apiClient_->makeRequest(QStringLiteral("/account/keys"), "GET");
    if (!built) {
        // Building can already fail, for example with `invalidURL`; nothing has been passed to
        // `request` at this point.
        co_return std::unexpected(std::move(built.error()));
    }
    // The array reader applies the summary reader to the elements, and an empty array is a valid,
    // empty list.
    ResponseType<QList<WrappedKeySummary>> type{
        [](const QJsonValue& v) { return readArray<WrappedKeySummary>(v, readWrappedKeySummary); }};
    co_return co_await apiClient_->request(std::move(*built), std::move(type));
}

QCoro::Task<std::expected<WrappedKeyBlob, APIError>> WrappedKeyClient::fetch(WrappedKeyKind kind) {
    auto built = co_await apiClient_->makeRequest(
        QStringLiteral("/account/keys/") + wrappedKeyKindText(kind), "GET");
    if (!built) {
        co_return std::unexpected(std::move(built.error()));
    }
    // The kind in the answer is not compared with the one asked for; a caller that depends on a
    // match checks it itself.
    ResponseType<WrappedKeyBlob> type{readWrappedKeyBlob};
    co_return co_await apiClient_->request(std::move(*built), std::move(type));
}

QCoro::Task<std::expected<bool, APIError>> WrappedKeyClient::claim(WrappedKeyKind kind,
                                                                   QByteArray blob,
                                                                   qint32 version) {
    // Built before any suspension: g++ 12 cannot keep a braced list across a co_await.
    QList<QPair<QString, QJsonValue>> members;
    members.append({QStringLiteral("kind"), wrappedKeyKindText(kind)});
    members.append({QStringLiteral("version"), version});
    members.append({QStringLiteral("blob"), encodeBase64(blob)});
    // The ordered form keeps kind, version, blob in the sequence appended above.
    JsonBody body = orderedJsonObject(members);
    auto built = co_await apiClient_->makeRequest(QStringLiteral("/account/keys/claim"), "POST",
                                                  std::move(body));
    if (!built) {
        co_return std::unexpected(std::move(built.error()));
    }
    auto sent = co_await apiClient_->request(std::move(*built), emptyResponse());
    if (sent) {
        co_return true;
    }
    // Both the error kind and the code must match before a refusal counts as a lost claim. A
    // client error with the code "busy", or with no code, compares unequal and is returned as an
    // error below.
    if (sent.error().kind == APIErrorKind::clientError &&
        sent.error().code == std::optional<QString>(QStringLiteral("wrapped_key_claim_lost"))) {
        co_return false;
    }
    co_return std::unexpected(std::move(sent.error()));
}

}  // namespace corvanta::desktop::cloud
