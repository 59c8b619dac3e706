#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <expected>
#include <memory>
#include <optional>

#include "cloud/api_client.hpp"
#include "cloud/api_error.hpp"
#include "models/instant.hpp"
#include "models/json_fields.hpp"

namespace corvanta::desktop::cloud {

// The unlock method that protects a wrapped copy of the account master key.
enum class WrappedKeyKind { recoveryCode, passphrase };
QString wrappedKeyKindText(WrappedKeyKind kind);
std::optional<WrappedKeyKind> wrappedKeyKindFromText(const QString& text);
// Every kind, in declaration order.
QList<WrappedKeyKind> allWrappedKeyKinds();

// One stored copy without its sealed bytes.
struct WrappedKeySummary {
    WrappedKeyKind kind = WrappedKeyKind::recoveryCode;
    qint32 version = 0;
    Instant createdAt;
    std::optional<Instant> lastUsedAt;

    friend bool operator==(const WrappedKeySummary&, const WrappedKeySummary&) = default;
};
JsonResult<WrappedKeySummary> readWrappedKeySummary(const QJsonValue& v);
QJsonValue writeWrappedKeySummary(const WrappedKeySummary& s);

// One stored copy with its sealed bytes (opaque here).
struct WrappedKeyBlob {
    WrappedKeyKind kind = WrappedKeyKind::recoveryCode;
    qint32 version = 0;
    QByteArray blob;
    Instant createdAt;

    friend bool operator==(const WrappedKeyBlob&, const WrappedKeyBlob&) = default;
};
JsonResult<WrappedKeyBlob> readWrappedKeyBlob(const QJsonValue& v);
QJsonValue writeWrappedKeyBlob(const WrappedKeyBlob& b);

// The cloud's store of wrapped master keys, as the encryption bootstrap holds it.
class WrappedKeyClientProtocol {
  public:
    virtual ~WrappedKeyClientProtocol() = default;
    // The stored copies; empty when the account has none.
    virtual QCoro::Task<std::expected<QList<WrappedKeySummary>, APIError>> list() = 0;
    // The copy of one kind; `notFound` when there is none.
    virtual QCoro::Task<std::expected<WrappedKeyBlob, APIError>> fetch(WrappedKeyKind kind) = 0;
    // Places the account's first copy: true when this call placed it, false when another claim
    // already had ("wrapped_key_claim_lost"); every other failure as it came.
    virtual QCoro::Task<std::expected<bool, APIError>> claim(WrappedKeyKind kind, QByteArray blob,
                                                             qint32 version) = 0;
};

// The client over the application's cloud client; keeps no state of its own.
class WrappedKeyClient : public WrappedKeyClientProtocol {
  public:
    explicit WrappedKeyClient(std::shared_ptr<APIClient> apiClient)
        : apiClient_(std::move(apiClient)) {}

    QCoro::Task<std::expected<QList<WrappedKeySummary>, APIError>> list() override;
    QCoro::Task<std::expected<WrappedKeyBlob, APIError>> fetch(WrappedKeyKind kind) override;
    QCoro::Task<std::expected<bool, APIError>> claim(WrappedKeyKind kind, QByteArray blob,
                                                     qint32 version) override;

  private:
    std::shared_ptr<APIClient> apiClient_;
};

}  // namespace corvanta::desktop::cloud
