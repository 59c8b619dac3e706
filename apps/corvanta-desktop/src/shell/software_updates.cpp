/*
 * Turns each updater callback into a log line followed by a notice posted to the change center,
 * which is held by reference and must outlive this object. Background scheduling is separate and
 * touches no instance state.
 */
#include "shell/software_updates.hpp"

#include <atomic>

#include "live/scheduler.hpp"
#include "log/app_log.hpp"

namespace corvanta::desktop {

SoftwareUpdates::SoftwareUpdates(ChangeCenter& changes) : changes_(changes) {}

bool SoftwareUpdates::scheduleBackgroundCheck(Scheduler& scheduler, std::function<void()> check) {
    static std::atomic<bool> scheduled{false};
    // The exchange sets the flag and reads its old value in one atomic step, so of two racing
    // callers exactly one sees false and schedules. Nothing resets the flag.
    if (scheduled.exchange(true)) {
        return false;
    }
    scheduler.after(kBackgroundCheckDelay, std::move(check));
    return true;
}

void SoftwareUpdates::willDownload(const QString& version) {
    appLog("Updater delegate: Will download update: " + version);
    changes_.post(
        {QString::fromLatin1(kUpdateDownloading), {{QStringLiteral("version"), version}}, {}});
}

bool SoftwareUpdates::willInstallOnQuit(const QString& version,
                                        const std::optional<QString>& notesHtml,
                                        std::function<void()> installNow) {
    appLog("Updater delegate: Update ready for install: " + version);
    // QVariant can carry the action because the header declares UpdateInstallAction as a metatype.
    QVariantMap info{{QStringLiteral("version"), version},
                     {QStringLiteral("handler"),
                      QVariant::fromValue(UpdateInstallAction{std::move(installNow)})}};
    if (notesHtml && !notesHtml->isEmpty()) {
        info.insert(QStringLiteral("notesHTML"), *notesHtml);
    }
    changes_.post({QString::fromLatin1(kUpdateReady), info, {}});
    return true;
}

void SoftwareUpdates::cycleFinished(const std::optional<QString>& error) {
    appLog(error ? "Updater delegate: Update cycle finished with error: " + *error
                 : QStringLiteral("Updater delegate: Update cycle finished"));
    // Success and failure post the same empty notice; the error text goes only to the log.
    changes_.post({QString::fromLatin1(kUpdateCycleFinished), {}, {}});
}

}  // namespace corvanta::desktop
