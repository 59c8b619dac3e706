#pragma once

// The devices page: every device signed in to the account, this one first, and the sign-out of
// the others after a confirmation. Device names come from the cloud: the rows show them without
// bidirectional controls, as plain text.

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

#include "account/auth_error.hpp"
#include "account/device_records.hpp"
#include "models/instant.hpp"
#include "pairing/pairing_screens.hpp"
#include "settings/settings_page_controller.hpp"

namespace corvanta::desktop {

// The icon and the label of a device type (compared lower-cased): "desktop" → "desktopcomputer"
// and "Mac", ... an unknown type → "questionmark.app.dashed" and the type with its first
// character upper-cased.
struct DeviceTypeLook {
    QString symbol;
    QString label;
};
[[nodiscard]] DeviceTypeLook deviceTypeLook(const QString& deviceType);
// One line of the hardware: the processor, the memory ("16 GB" from 1 GB up) and "Neural
// Engine", joined by " · ".
[[nodiscard]] QString deviceCapabilitySummary(const DeviceCapabilities& c);
// This device first, then the latest first seen; ties keep the cloud's order.
[[nodiscard]] QList<DeviceListItem> devicesInDisplayOrder(QList<DeviceListItem> devices);

struct DevicesSettingsServices {
    std::function<QCoro::Task<std::expected<QList<DeviceListItem>, AuthError>>()> listDevices;
    std::function<QCoro::Task<std::expected<void, AuthError>>(QUuid id)> deactivateDevice;
    // Seconds since 1970; the system clock when empty.
    std::function<Instant()> now;
};

class DeviceListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the devices page's controller makes it")

  public:
    enum Role {
        deviceIdRole = Qt::UserRole + 1,
        accessibleIdRole,
        nameRole,
        typeLabelRole,
        typeSymbolRole,
        isCurrentRole,
        hasPushRole,
        capabilitiesRole,
        firstSeenRole,
        lastSyncedRole,
        isSigningOutRole
    };
    using QAbstractListModel::QAbstractListModel;
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void reset(QList<DeviceListItem> devices, Instant now);
    void setSigningOut(const QSet<QUuid>& ids);
    [[nodiscard]] const QList<DeviceListItem>& devices() const { return devices_; }

  private:
    QList<DeviceListItem> devices_;
    QSet<QUuid> signingOut_;
    Instant now_;
};

class DevicesSettingsController : public corvanta::desktop::SettingsPageController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's settings area makes it")
    Q_PROPERTY(corvanta::desktop::DeviceListModel* devices READ devicesModel CONSTANT)
    Q_PROPERTY(int deviceCount READ deviceCount NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY stateChanged)
    Q_PROPERTY(bool hasLoadError READ hasLoadError NOTIFY stateChanged)
    Q_PROPERTY(bool hasPendingSignOut READ hasPendingSignOut NOTIFY stateChanged)
    Q_PROPERTY(QString signOutMessage READ signOutMessage NOTIFY stateChanged)
    Q_PROPERTY(QString signOutError READ signOutError NOTIFY stateChanged)
    Q_PROPERTY(bool hasSignOutError READ hasSignOutError NOTIFY stateChanged)
    Q_PROPERTY(corvanta::desktop::HolderPairingController* pairing READ pairing NOTIFY stateChanged)

  public:
    explicit DevicesSettingsController(DevicesSettingsServices services, QObject* parent = nullptr);

    [[nodiscard]] DeviceListModel* devicesModel() { return &model_; }
    [[nodiscard]] const QList<DeviceListItem>& devices() const { return model_.devices(); }
    [[nodiscard]] int deviceCount() const { return static_cast<int>(model_.devices().size()); }
    [[nodiscard]] bool isLoading() const { return isLoading_; }
    [[nodiscard]] QString loadError() const { return loadError_.value_or(QString()); }
    [[nodiscard]] bool hasLoadError() const { return loadError_.has_value(); }
    [[nodiscard]] bool hasPendingSignOut() const { return pendingSignOut_.has_value(); }
    // "<name> will be signed out and its local data wiped on its next wake. You can sign it back
    // in any time by re-registering it."
    [[nodiscard]] QString signOutMessage() const;
    [[nodiscard]] QString signOutError() const { return signOutError_.value_or(QString()); }
    [[nodiscard]] bool hasSignOutError() const { return signOutError_.has_value(); }
    [[nodiscard]] bool isSigningOut(const QUuid& id) const { return signOutInFlight_.contains(id); }
    // Pairing a new device from this one; none: the page offers no pairing.
    [[nodiscard]] HolderPairingController* pairing() const { return pairing_; }
    void setPairing(HolderPairingController* controller) {
        pairing_ = controller;
        emit stateChanged();
    }

    // The page came into view: a load whose answer is dropped if the page leaves first. A
    // sign-out that waited for its confirmation on an earlier page is dropped.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    // Refresh and Retry: a load of its own. Overlapping loads each apply their answer when it
    // comes, so the last to finish decides the list.
    Q_INVOKABLE void load();
    Q_INVOKABLE void requestSignOut(const QString& deviceId);
    Q_INVOKABLE void cancelSignOut();
    Q_INVOKABLE void confirmSignOut();
    Q_INVOKABLE void dismissSignOutError();

    [[nodiscard]] int runningTasks() const { return running_; }

  signals:
    void stateChanged();

  private:
    QCoro::Task<> runLoad(int visibility);
    QCoro::Task<> runSignOut(DeviceListItem device);
    [[nodiscard]] Instant now() const;

    DevicesSettingsServices services_;
    DeviceListModel model_;
    bool isLoading_ = true;
    std::optional<QString> loadError_;
    QSet<QUuid> signOutInFlight_;
    std::optional<DeviceListItem> pendingSignOut_;
    std::optional<QString> signOutError_;
    // Raised when the page leaves the view; a visible load carries the value it started with.
    int visibility_ = 0;
    // Devices signed out, by the number of loads started before; a load that started before a
    // sign-out ended leaves that device out of its answer.
    QHash<QUuid, int> signedOutBefore_;
    int loadsStarted_ = 0;
    int running_ = 0;
    QPointer<HolderPairingController> pairing_;
};

}  // namespace corvanta::desktop
