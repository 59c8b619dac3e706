// The update notices of the application model and the release-notes sheet of the first
// launch of a new version. The system's package manager installs updates, so the notices
// arrive only when an updater reports progress; the status stays idle otherwise.

#include <QSettings>

#include "appmodel/app_data_model.hpp"
#include "live/queued_observer.hpp"
#include "shell/software_updates.hpp"

namespace corvanta::desktop {

namespace {

// These keys carry state from one process to the next: handleUpdateReady writes the two pending
// values before the relaunch, and checkPostUpdateWhatsNew reads them afterwards. A changed string
// would orphan what an installed copy has already stored.
const QString kUpdatesPendingVersion = QStringLiteral("whatsNew.pendingVersion");
const QString kUpdatesPendingHtml = QStringLiteral("whatsNew.pendingHTML");
const QString kUpdatesLastShown = QStringLiteral("whatsNew.lastShownVersion");

// Takes only a value that already is a string: a missing key gives an invalid QVariant and a
// number is not converted, so both end as none. An empty string still counts as present.
std::optional<QString> updatesText(const QVariantMap& info, const QString& key) {
    const QVariant v = info.value(key);
    if (v.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return v.toString();
}

}  // namespace

// Each call appends three more observers without checking for earlier ones, so a second call would
// register every handler twice.
void AppDataModel::observeUpdateNotifications() {
    ChangeCenter& center =
        env_.changeCenter != nullptr ? *env_.changeCenter : ChangeCenter::shared();
    notificationObservers_.push_back(observeQueued(
        center, QString::fromLatin1(SoftwareUpdates::kUpdateDownloading), this,
        [this](const ChangeNotification& n) { handleUpdateDownloading(n.userInfo); }));
    notificationObservers_.push_back(
        observeQueued(center, QString::fromLatin1(SoftwareUpdates::kUpdateReady), this,
                      [this](const ChangeNotification& n) { handleUpdateReady(n.userInfo); }));
    notificationObservers_.push_back(
        observeQueued(center, QString::fromLatin1(SoftwareUpdates::kUpdateCycleFinished), this,
                      [this](const ChangeNotification&) { handleUpdateCycleFinished(); }));
}

void AppDataModel::handleUpdateDownloading(const QVariantMap& userInfo) {
    updateStatus_ = UpdateStatus::downloading;
    emit updateStatusChanged();
    // A notice without a version keeps the one announced before. The status signal has already
    // gone out, so a directly connected slot still reads the former version there.
    if (auto version = updatesText(userInfo, QStringLiteral("version"))) {
        updateVersion_ = version;
        emit updateVersionChanged();
    }
}

void AppDataModel::handleUpdateReady(const QVariantMap& userInfo) {
    updateStatus_ = UpdateStatus::ready;
    emit updateStatusChanged();
    const auto version = updatesText(userInfo, QStringLiteral("version"));
    if (version) {
        updateVersion_ = version;
        emit updateVersionChanged();
    }
    const QVariant handler = userInfo.value(QStringLiteral("handler"));
    // Replaced on every notice: without a usable handler it becomes an empty function, which must
    // be tested before it is called.
    onRelaunchAndInstallUpdate_ = handler.canConvert<UpdateInstallAction>()
                                      ? handler.value<UpdateInstallAction>().run
                                      : std::function<void()>();
    pendingNotesHtml_ = updatesText(userInfo, QStringLiteral("notesHTML"));
    // The next launch matches stored notes by version, so without one nothing is written.
    if (version) {
        QSettings defaults;
        QSettings& settings = env_.settings != nullptr ? *env_.settings : defaults;
        settings.setValue(kUpdatesPendingVersion, *version);
        if (pendingNotesHtml_ && !pendingNotesHtml_->isEmpty()) {
            settings.setValue(kUpdatesPendingHtml, *pendingNotesHtml_);
        } else {
            // Drops the notes of an earlier notice. If 2.0 came with notes and 2.1 without, the
            // old text would otherwise be shown as that of 2.1.
            settings.remove(kUpdatesPendingHtml);
        }
    }
}

void AppDataModel::handleUpdateCycleFinished() {
    if (updateStatus_ != UpdateStatus::downloading) {
        return;  // a ready update stays announced until the relaunch
    }
    updateStatus_ = UpdateStatus::idle;
    emit updateStatusChanged();
    updateVersion_.reset();
    emit updateVersionChanged();
}

void AppDataModel::setWhatsNew(std::optional<WhatsNewPayload> payload) {
    whatsNew_ = std::move(payload);
    emit whatsNewChanged();
}

void AppDataModel::checkPostUpdateWhatsNew() {
    // The flag is set by the first call whatever its outcome, so the check runs once per model
    // object.
    if (std::exchange(didCheckPostUpdateWhatsNew_, true)) {
        return;
    }
    const QString current = env_.appVersion.isEmpty() ? QStringLiteral("0.0.0") : env_.appVersion;
    QSettings defaults;
    QSettings& settings = env_.settings != nullptr ? *env_.settings : defaults;
    const QVariant last = settings.value(kUpdatesLastShown);
    // With no recorded version there is nothing to compare, so the current one is stored and no
    // sheet appears.
    if (!last.isValid()) {
        settings.setValue(kUpdatesLastShown, current);
        return;
    }
    // Tests equality, not order, so going back to an older version also shows the sheet.
    if (last.toString() == current) {
        return;
    }
    WhatsNewPayload payload;
    payload.id = QUuid::createUuid();
    payload.version = current;
    const QVariant pendingHtml = settings.value(kUpdatesPendingHtml);
    // Stored notes count only for the running version. Otherwise the address is joined without a
    // separator, "notes/" and "1.4.0" giving "notes/1.4.0.html", so the base must bring its own
    // slash. With neither source the payload carries just id and version.
    if (settings.value(kUpdatesPendingVersion).toString() == current && pendingHtml.isValid()) {
        payload.html = pendingHtml.toString();
    } else if (!env_.releaseNotesBaseUrl.isEmpty()) {
        payload.url = env_.releaseNotesBaseUrl + current + QStringLiteral(".html");
    }
    setWhatsNew(std::move(payload));
    settings.setValue(kUpdatesLastShown, current);
}

}  // namespace corvanta::desktop
