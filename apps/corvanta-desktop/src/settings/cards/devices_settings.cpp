/*
 * Lists the account's devices for the settings page and signs other devices out.
 * DevicesSettingsController runs the listing and the sign-outs as coroutines over its services,
 * and hands the results to DeviceListModel, which turns them into display text role by role. A
 * sign-out goes through requestSignOut(), which keeps a copy of the device, and then
 * confirmSignOut() or cancelSignOut(). Loads and sign-outs may overlap, so numbered loads keep a
 * stale listing from bringing a removed device back.
 */
#include "settings/cards/devices_settings.hpp"

#include <QDateTime>
#include <QPointer>
#include <algorithm>

#include "models/display/bidi_text.hpp"
#include "ui/date_formats.hpp"

namespace corvanta::desktop {

// Matches without regard to case against the known names. An unknown type gets the placeholder
// symbol and its own text with a capital first letter, so watch becomes Watch; an empty type keeps
// an empty label.
DeviceTypeLook deviceTypeLook(const QString& deviceType) {
    struct Entry {
        std::initializer_list<const char*> types;
        const char* symbol;
        const char* label;
    };
    static const Entry table[] = {
        {{"desktop", "macos", "mac"}, "desktopcomputer", "Mac"},
        {{"mobile", "ios", "iphone"}, "iphone", "iPhone"},
        {{"tablet", "ipad"}, "ipad", "iPad"},
        {{"android"}, "candybarphone", "Android"},
        {{"windows"}, "pc", "Windows"},
        {{"linux"}, "pc", "Linux"},
        {{"web", "browser"}, "globe", "Web"},
    };
    const QString lower = deviceType.toLower();
    for (const Entry& e : table) {
        for (const char* t : e.types) {
            if (lower == QLatin1String(t)) {
                return {QString::fromLatin1(e.symbol), QString::fromLatin1(e.label)};
            }
        }
    }
    QString label = deviceType;
    // at(0) must not be called on an empty string.
    if (!label.isEmpty()) {
        label.replace(0, 1, label.at(0).toUpper());
    }
    return {QStringLiteral("questionmark.app.dashed"), label};
}

namespace {

// "m3_pro" → "Apple M3 Pro" (the chip identifiers of the account's Apple devices); "intel" or
// none → "Intel"; any other name (a processor's model name) as given.
QString chipLabel(const QString& chip) {
    if (chip.isEmpty() || chip == u"intel") {
        return QStringLiteral("Intel");
    }
    // A single capital, blank or other sign marks the text as a model name, which is then shown
    // unchanged.
    const bool identifier = std::all_of(chip.begin(), chip.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
    });
    if (!identifier) {
        return chip;
    }
    QStringList parts;
    // Empty parts are skipped because part.at(0) below needs at least one character, as with a
    // doubled underscore.
    for (const QString& part : chip.split(u'_', Qt::SkipEmptyParts)) {
        const bool mNumber = part.size() > 1 && part.at(0) == u'm' &&
                             std::all_of(part.begin() + 1, part.end(),
                                         [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (mNumber) {
            parts << part.toUpper();
        } else {
            parts << part.at(0).toUpper() + part.mid(1);
        }
    }
    return QStringLiteral("Apple ") + parts.join(u' ');
}

}  // namespace

QString deviceCapabilitySummary(const DeviceCapabilities& c) {
    // A model name passes through chipLabel() unchanged, so control characters in it are removed
    // here.
    QStringList items{withoutBidiControls(chipLabel(c.chip))};
    // Less than 1 GB is left out. A chip m3_pro with 16 GB and a neural engine gives "Apple M3 Pro
    // · 16 GB · Neural Engine".
    if (c.totalMemoryGb >= 1) {
        items << QString::number(c.totalMemoryGb) + QStringLiteral(" GB");
    }
    if (c.neuralEngine) {
        items << QStringLiteral("Neural Engine");
    }
    return items.join(QStringLiteral(" \u00B7 "));
}

// The current device comes first and the others follow from newest to oldest. The sort is stable,
// so devices created at the same instant keep the order of the listing.
QList<DeviceListItem> devicesInDisplayOrder(QList<DeviceListItem> devices) {
    std::stable_sort(devices.begin(), devices.end(),
                     [](const DeviceListItem& a, const DeviceListItem& b) {
                         if (a.current != b.current) {
                             return a.current;
                         }
                         return a.createdAt > b.createdAt;
                     });
    return devices;
}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
    // A list has no children, so a valid parent must report no rows.
    return parent.isValid() ? 0 : static_cast<int>(devices_.size());
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= devices_.size()) {
        return {};
    }
    const DeviceListItem& d = devices_.at(index.row());
    switch (role) {
        case deviceIdRole:
            // The form without braces is one QUuid parses again, which requestSignOut() relies on
            // when it is handed an id as text.
            return d.id.toString(QUuid::WithoutBraces);
        case accessibleIdRole:
            return QStringLiteral("settings.devices.row.") +
                   d.id.toString(QUuid::WithoutBraces).toLower();
        case nameRole:
            return withoutBidiControls(d.name);
        case typeLabelRole:
            // An unknown type's label is the device's own text, so it is filtered like the name.
            return withoutBidiControls(deviceTypeLook(d.deviceType).label);
        case typeSymbolRole:
            return deviceTypeLook(d.deviceType).symbol;
        case isCurrentRole:
            return d.current;
        case hasPushRole:
            return d.pushPlatform.has_value();
        case capabilitiesRole:
            return d.capabilities ? deviceCapabilitySummary(*d.capabilities) : QString();
        case firstSeenRole:
            // Measured against the time given to reset(), so all rows of one listing share the
            // same reference point.
            return QStringLiteral("First seen ") + relativeTimeString(d.createdAt, now_);
        case lastSyncedRole:
            return d.lastSyncAt
                       ? QStringLiteral("Last synced ") + relativeTimeString(*d.lastSyncAt, now_)
                       : QStringLiteral("Hasn't synced yet");
        case isSigningOutRole:
            return signingOut_.contains(d.id);
        default:
            return {};
    }
}

QHash<int, QByteArray> DeviceListModel::roleNames() const {
    return {{deviceIdRole, "deviceId"},
            {accessibleIdRole, "accessibleId"},
            {nameRole, "name"},
            {typeLabelRole, "typeLabel"},
            {typeSymbolRole, "typeSymbol"},
            {isCurrentRole, "isCurrent"},
            {hasPushRole, "hasPush"},
            {capabilitiesRole, "capabilities"},
            {firstSeenRole, "firstSeen"},
            {lastSyncedRole, "lastSynced"},
            {isSigningOutRole, "isSigningOut"}};
}

void DeviceListModel::reset(QList<DeviceListItem> devices, Instant now) {
    beginResetModel();
    devices_ = std::move(devices);
    now_ = now;
    endResetModel();
}

void DeviceListModel::setSigningOut(const QSet<QUuid>& ids) {
    signingOut_ = ids;
    // An empty list has no last row to name in the signal. Otherwise the whole range is announced,
    // but for this one role, so the other texts are not read again.
    if (!devices_.isEmpty()) {
        emit dataChanged(index(0), index(static_cast<int>(devices_.size()) - 1),
                         {isSigningOutRole});
    }
}

DevicesSettingsController::DevicesSettingsController(DevicesSettingsServices services,
                                                     QObject* parent)
    : SettingsPageController(parent), services_(std::move(services)) {}

Instant DevicesSettingsController::now() const {
    // A supplied clock takes precedence; without one the system time is used, in seconds with the
    // milliseconds as a fraction.
    if (services_.now) {
        return services_.now();
    }
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

QString DevicesSettingsController::signOutMessage() const {
    if (!pendingSignOut_) {
        return {};
    }
    return withoutBidiControls(pendingSignOut_->name) +
           QStringLiteral(" will be signed out and its local data wiped on its next wake. ") +
           QStringLiteral("You can sign it back in any time by re-registering it.");
}

void DevicesSettingsController::appear() {
    // A confirmation left open by an earlier page is not asked again.
    if (pendingSignOut_) {
        pendingSignOut_.reset();
        emit stateChanged();
    }
    // The load carries the current visibility number, so it can tell on its return whether the
    // page has left. Dropping the task object does not stop the coroutine.
    auto task = runLoad(visibility_);
    Q_UNUSED(task);
}

void DevicesSettingsController::disappear() {
    // Makes the number held by loads from appear() out of date. Running sign-outs do not look at
    // it and carry on.
    ++visibility_;
}

void DevicesSettingsController::load() {
    // -1 ties the load to no visit of the page, so its result is used even after disappear().
    auto task = runLoad(-1);
    Q_UNUSED(task);
}

// The controller can be destroyed while the listing is awaited, so after the wait no member may be
// touched until self has been checked.
QCoro::Task<> DevicesSettingsController::runLoad(int visibility) {
    QPointer<DevicesSettingsController> self(this);
    // The number of this load, later compared with the numbers recorded by sign-outs.
    const int started = ++loadsStarted_;
    ++running_;
    isLoading_ = true;
    loadError_.reset();
    emit stateChanged();
    auto listing = services_.listDevices();
    auto listed = co_await std::move(listing);
    if (!self) {
        co_return;
    }
    // Counted down before the visibility check, so that a dropped load counts as ended too.
    --running_;
    // A load tied to the page's visibility is dropped once the page has left.
    if (visibility >= 0 && visibility != visibility_) {
        co_return;
    }
    if (listed) {
        QList<DeviceListItem> kept;
        for (const DeviceListItem& d : *listed) {
            // A listing that began before a sign-out succeeded may still name that device. If load
            // 3 was the latest started when the sign-out finished, 3 is recorded: load 3 leaves
            // the device out, while load 4 shows it again if the account still lists it.
            const auto removed = signedOutBefore_.constFind(d.id);
            if (removed == signedOutBefore_.cend() || *removed < started) {
                kept << d;
            }
        }
        model_.reset(devicesInDisplayOrder(std::move(kept)), now());
    } else {
        // A failed load leaves the earlier rows in place and only sets the error.
        loadError_ = listed.error().description();
    }
    isLoading_ = false;
    emit stateChanged();
}

void DevicesSettingsController::requestSignOut(const QString& deviceId) {
    const QUuid id(deviceId);
    for (const DeviceListItem& d : model_.devices()) {
        // The device in use cannot be signed out from here; for it, or for an unknown id, nothing
        // is asked and no signal is sent.
        if (d.id == id && !d.current) {
            // A copy, so the question keeps its device even if a load replaces the list meanwhile.
            pendingSignOut_ = d;
            emit stateChanged();
            return;
        }
    }
}

void DevicesSettingsController::cancelSignOut() {
    pendingSignOut_.reset();
    emit stateChanged();
}

void DevicesSettingsController::confirmSignOut() {
    if (!pendingSignOut_) {
        return;
    }
    DeviceListItem device = *pendingSignOut_;
    pendingSignOut_.reset();
    // A second confirmation during a running sign-out only closes the question; it sends no second
    // request.
    if (signOutInFlight_.contains(device.id)) {
        emit stateChanged();
        return;
    }
    auto task = runSignOut(std::move(device));
    Q_UNUSED(task);
}

// Takes the device by value because the coroutine still uses it after the wait, when the caller's
// copy is gone.
QCoro::Task<> DevicesSettingsController::runSignOut(DeviceListItem device) {
    QPointer<DevicesSettingsController> self(this);
    ++running_;
    signOutInFlight_.insert(device.id);
    // Marks the row as busy before the request goes out.
    model_.setSigningOut(signOutInFlight_);
    emit stateChanged();
    auto deactivating = services_.deactivateDevice(device.id);
    const auto done = co_await std::move(deactivating);
    if (!self) {
        co_return;
    }
    --running_;
    if (done) {
        // Records the latest load started so far; runLoad() drops this device from that load and
        // earlier ones.
        signedOutBefore_.insert(device.id, loadsStarted_);
        // The row is removed at once without another listing; the remaining devices keep their
        // order.
        QList<DeviceListItem> rest;
        for (const DeviceListItem& d : model_.devices()) {
            if (d.id != device.id) {
                rest << d;
            }
        }
        model_.reset(std::move(rest), now());
    } else {
        // The device stays in the list and its row becomes usable again below; the error stays
        // until it is dismissed or replaced by a later one.
        signOutError_ = done.error().description();
    }
    signOutInFlight_.remove(device.id);
    model_.setSigningOut(signOutInFlight_);
    emit stateChanged();
}

void DevicesSettingsController::dismissSignOutError() {
    signOutError_.reset();
    emit stateChanged();
}

}  // namespace corvanta::desktop

#include "moc_devices_settings.cpp"
