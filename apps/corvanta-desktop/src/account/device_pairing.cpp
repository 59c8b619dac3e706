#include "account/device_pairing.hpp"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>
#include <qrencode.h>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "account/account_manager.hpp"
#include "account/sync_key_manager.hpp"

namespace corvanta::desktop {

namespace {

constexpr int kPairingQuietZone = 4;
constexpr int kPairingModulePixels = 10;

struct PairingDevice {
    QUuid id;
    QString name;
};

// The watch's list: devices under "data", each with "id", "name" and "status".
JsonResult<QList<PairingDevice>> readPairingDevices(const QJsonValue& v) {
    const QJsonValue data = v.toObject().value(QStringLiteral("data"));
    if (!data.isArray()) {
        return std::unexpected(JsonError{QStringLiteral("\"data\": required key missing")});
    }
    QList<PairingDevice> out;
    for (const QJsonValue& item : data.toArray()) {
        const QJsonObject o = item.toObject();
        auto id = readUuid(o.value(QStringLiteral("id")));
        if (!id || !o.value(QStringLiteral("name")).isString() ||
            !o.value(QStringLiteral("status")).isString()) {
            return std::unexpected(JsonError{QStringLiteral("\"data\": unreadable device")});
        }
        out.append(PairingDevice{*id, o.value(QStringLiteral("name")).toString()});
    }
    return out;
}

// A device's published public key (a wrapper: the coroutine machinery cannot carry a bare
// QByteArray inside std::expected).
struct PairingPublicKey {
    QByteArray bytes;
};

struct PairingCodeResponse {
    QString code;
    QString deviceId;
};

JsonResult<PairingCodeResponse> readPairingCode(const QJsonValue& v) {
    const QJsonObject o = v.toObject();
    const QJsonValue code = o.value(QStringLiteral("code"));
    QJsonValue device = o.value(QStringLiteral("device_id"));
    if (device.isUndefined()) {
        device = o.value(QStringLiteral("deviceId"));
    }
    QJsonValue expires = o.value(QStringLiteral("expires_in"));
    if (expires.isUndefined()) {
        expires = o.value(QStringLiteral("expiresIn"));
    }
    if (!code.isString() || !device.isString() || !readInteger(expires)) {
        return std::unexpected(JsonError{QStringLiteral("not a pairing code")});
    }
    return PairingCodeResponse{code.toString(), device.toString()};
}

}  // namespace

QString pairingLink(const QString& deviceId, const QString& code) {
    return QStringLiteral("corvanta://pair?device=") + deviceId + QStringLiteral("&code=") + code;
}

QImage makePairingQRCode(const QString& deviceId, const QString& code) {
    const QByteArray text = pairingLink(deviceId, code).toUtf8();
    QRcode* qr = QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (qr == nullptr) {
        return {};
    }
    const int modules = qr->width + 2 * kPairingQuietZone;
    QImage image(modules * kPairingModulePixels, modules * kPairingModulePixels,
                 QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < qr->width; ++y) {
        for (int x = 0; x < qr->width; ++x) {
            if ((qr->data[y * qr->width + x] & 1) == 0) {
                continue;
            }
            for (int dy = 0; dy < kPairingModulePixels; ++dy) {
                auto* line = image.scanLine((y + kPairingQuietZone) * kPairingModulePixels + dy);
                std::fill_n(line + (x + kPairingQuietZone) * kPairingModulePixels,
                            kPairingModulePixels, 0);
            }
        }
    }
    QRcode_free(qr);
    return image;
}

QString pairingFingerprint(const QByteArray& publicKey) {
    const QByteArray hex =
        QCryptographicHash::hash(publicKey, QCryptographicHash::Sha256).left(8).toHex();
    QStringList groups;
    for (int i = 0; i < hex.size(); i += 4) {
        groups.append(QString::fromLatin1(hex.mid(i, 4)));
    }
    return groups.join(QLatin1Char(' '));
}

DevicePairingViewModel::DevicePairingViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
    if (!deps_.wait) {
        deps_.wait = [](std::chrono::milliseconds d) -> QCoro::Task<> {
            return QCoro::sleepFor(d);
        };
    }
    account_ = deps_.account;
    KeyExchangeService::Dependencies exchange;
    exchange.apiClient = deps_.account->api();
    exchange.makeKeyPair = deps_.makeKeyPair;
    exchange.log = deps_.log;
    KeyExchangeDevice& device = *this;
    keyExchange_ = std::make_unique<KeyExchangeService>(device, std::move(exchange));
}

DevicePairingViewModel::~DevicePairingViewModel() = default;

std::optional<QUuid> DevicePairingViewModel::deviceId() {
    return account_ ? account_->deviceId() : std::nullopt;
}

std::optional<SecretBytes> DevicePairingViewModel::cachedMasterKey() {
    const auto key = deps_.keys->cachedKey();
    return key ? std::optional<SecretBytes>(key->rawKey()) : std::nullopt;
}

void DevicePairingViewModel::set(bool& field, bool value) {
    field = value;
    emit changed();
}

void DevicePairingViewModel::stopWaiting() {
    set(isWaitingForPairing_, false);
}

QCoro::Task<> DevicePairingViewModel::generatePairingCode() {
    const std::optional<QUuid> device = deps_.account->deviceId();
    if (!device) {
        errorMessage_ = QStringLiteral("Device not registered");
        emit changed();
        co_return;
    }
    QPointer<DevicePairingViewModel> self(this);
    errorMessage_.reset();
    set(isGenerating_, true);
    auto api = deps_.account->api();
    QCoro::Task<std::expected<HttpRequest, cloud::APIError>> making = api->makeRequest(
        QStringLiteral("/account/devices/") + device->toString(QUuid::WithoutBraces).toLower() +
            QStringLiteral("/pairing-code"),
        "POST", cloud::jsonBody(QJsonObject()));
    auto request = co_await std::move(making);
    std::expected<PairingCodeResponse, cloud::APIError> answer;
    if (!request) {
        answer = std::unexpected(request.error());
    } else {
        cloud::ResponseType<PairingCodeResponse> type;
        type.read = readPairingCode;
        type.sensitive = true;
        QCoro::Task<std::expected<PairingCodeResponse, cloud::APIError>> sending =
            api->request(std::move(*request), std::move(type));
        answer = co_await std::move(sending);
    }
    if (!self) {
        co_return;
    }
    if (!answer) {
        errorMessage_ = QStringLiteral("Failed to generate pairing code");
        set(isGenerating_, false);
        co_return;
    }
    pairingCode_ = answer->code;
    qrCodeImage_ = makePairingQRCode(answer->deviceId, answer->code);
    isGenerating_ = false;
    declined_.clear();
    set(isWaitingForPairing_, true);
    QCoro::Task<> watching = waitForNewDevice();
    co_await std::move(watching);
}

QCoro::Task<> DevicePairingViewModel::waitForNewDevice() {
    QPointer<DevicePairingViewModel> self(this);
    auto api = deps_.account->api();
    for (int cycle = 0; self && isWaitingForPairing_;) {
        QCoro::Task<std::expected<HttpRequest, cloud::APIError>> making =
            api->makeRequest(QStringLiteral("/account/devices"), "GET");
        auto request = co_await std::move(making);
        QList<PairingDevice> devices;
        if (request) {
            cloud::ResponseType<QList<PairingDevice>> type;
            type.read = readPairingDevices;
            QCoro::Task<std::expected<QList<PairingDevice>, cloud::APIError>> sending =
                api->request(std::move(*request), std::move(type));
            auto listed = co_await std::move(sending);
            if (listed) {
                devices = std::move(*listed);
            }
        }
        for (const PairingDevice& device : devices) {
            if (!self || !isWaitingForPairing_) {
                co_return;
            }
            if (device.id == deps_.account->deviceId() || declined_.contains(device.id)) {
                continue;
            }
            // Only a device with a pending key request is asked about.
            QCoro::Task<std::expected<HttpRequest, cloud::APIError>> asking =
                api->makeRequest(QStringLiteral("/account/devices/") +
                                     device.id.toString(QUuid::WithoutBraces).toLower() +
                                     QStringLiteral("/key-request"),
                                 "GET");
            auto keyRequest = co_await std::move(asking);
            if (!keyRequest) {
                continue;
            }
            cloud::ResponseType<PairingPublicKey> keyType;
            keyType.read = [](const QJsonValue& v) -> JsonResult<PairingPublicKey> {
                auto bytes =
                    cloud::readBase64Bytes(v.toObject().value(QStringLiteral("public_key")));
                if (!bytes) {
                    return std::unexpected(bytes.error());
                }
                return PairingPublicKey{*bytes};
            };
            QCoro::Task<std::expected<PairingPublicKey, cloud::APIError>> fetching =
                api->request(std::move(*keyRequest), std::move(keyType));
            const auto publicKey = co_await std::move(fetching);
            if (!self || !isWaitingForPairing_) {
                co_return;
            }
            if (!publicKey) {
                continue;
            }
            QCoro::Task<bool> confirming = deps_.confirm(
                PairingRequest{device.id, device.name, pairingFingerprint(publicKey->bytes)});
            const bool confirmed = co_await std::move(confirming);
            if (!self) {
                co_return;
            }
            if (!confirmed) {
                declined_.insert(device.id);
                continue;
            }
            confirmedDevice_ = device.id;
            QCoro::Task<KeyExchangeResult<void>> sendingKey =
                keyExchange_->sendMasterKey(device.id);
            const auto sent = co_await std::move(sendingKey);
            if (!self) {
                co_return;
            }
            confirmedDevice_.reset();
            if (sent) {
                keySentTo_ = device.id;
                set(isWaitingForPairing_, false);
                co_return;
            }
        }
        if (!self || !isWaitingForPairing_) {
            co_return;
        }
        QCoro::Task<> waiting = deps_.wait(kCycleWait);
        co_await std::move(waiting);
        if (!self) {
            co_return;
        }
        if (++cycle >= kMaxCycles) {
            set(isWaitingForPairing_, false);
        }
    }
}

QCoro::Task<> DevicePairingViewModel::startPairing() {
    if (isPairing_) {
        co_return;
    }
    QPointer<DevicePairingViewModel> self(this);
    errorMessage_.reset();
    requestFingerprint_.clear();
    receptionStopped_ = false;
    set(isPairing_, true);
    const auto fail = [this](const QString& description) {
        errorMessage_ = QStringLiteral("Pairing failed: ") + description;
        set(isPairing_, false);
    };
    QCoro::Task<KeyExchangeResult<void>> publishing = keyExchange_->requestMasterKey();
    const auto published = co_await std::move(publishing);
    if (!self) {
        co_return;
    }
    if (!published) {
        fail(published.error().description());
        co_return;
    }
    if (const auto posted = keyExchange_->pendingPublicKey()) {
        requestFingerprint_ = pairingFingerprint(
            QByteArray(reinterpret_cast<const char*>(posted->data()), posted->size()));
        emit changed();
    }
    for (int poll = 0;;) {
        QCoro::Task<KeyExchangeResult<std::optional<SecretBytes>>> polling =
            keyExchange_->receiveMasterKey();
        auto received = co_await std::move(polling);
        if (!self) {
            co_return;
        }
        if (receptionStopped_) {
            set(isPairing_, false);
            co_return;
        }
        if (!received) {
            fail(received.error().description());
            co_return;
        }
        if (*received) {
            auto key = SyncMasterKey::fromRawKey((*received)->bytes());
            if (!key) {
                fail(key.error().description());
                co_return;
            }
            deps_.keys->store(*key);
            if (const std::shared_ptr<MasterKeyHomes> homes = deps_.keyHomes) {
                homes->installMasterKey(key->rawKey());
                const SecretBytes bytes = key->rawKey();
                QFuture<KeyStoreResult<void>> storing =
                    QtConcurrent::run([homes, bytes] { return homes->storeMasterKey(bytes); });
                const auto stored = co_await storing;
                if (!self) {
                    co_return;
                }
                if (!stored) {
                    fail(QString::fromStdString(stored.error().display()));
                    co_return;
                }
            }
            pairingComplete_ = true;
            set(isPairing_, false);
            co_return;
        }
        QCoro::Task<> waiting = deps_.wait(kCycleWait);
        co_await std::move(waiting);
        if (!self) {
            co_return;
        }
        if (receptionStopped_) {
            set(isPairing_, false);
            co_return;
        }
        if (++poll >= kMaxCycles) {
            errorMessage_ = QStringLiteral("Pairing timed out. Please try again.");
            set(isPairing_, false);
            co_return;
        }
    }
}

}  // namespace corvanta::desktop

#include "moc_device_pairing.cpp"
