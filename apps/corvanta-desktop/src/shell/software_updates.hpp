#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "live/change_center.hpp"

namespace corvanta::desktop {

class Scheduler;

// The "handler" of the ready notice: installs the update now and relaunches.
struct UpdateInstallAction {
    std::function<void()> run;
};

// The update notices the application model shows, and the updater they come from. The
// application does not install updates itself (the system's package manager does): the
// updater is disabled, its checks find nothing, and the notices are posted only when an
// updater reports progress.
class SoftwareUpdates {
  public:
    static constexpr auto kUpdateDownloading = "app.updater.updateDownloading";
    static constexpr auto kUpdateReady = "app.updater.updateReady";
    static constexpr auto kUpdateCycleFinished = "app.updater.updateCycleFinished";
    static constexpr std::chrono::seconds kBackgroundCheckDelay{60};

    explicit SoftwareUpdates(ChangeCenter& changes = ChangeCenter::shared());

    // The updater is disabled on this platform.
    [[nodiscard]] static bool isEnabled() { return false; }

    // Schedules the process's one background check 60 s from now; later calls (also from
    // another instance) schedule nothing. True when this call scheduled it.
    static bool scheduleBackgroundCheck(Scheduler& scheduler, std::function<void()> check);

    // Updater progress, turned into the notices.
    void willDownload(const QString& version);
    // Posts the ready notice with the action that installs the update now; answers true (the
    // application presents the ready update itself). "notesHTML" only for notes that are not
    // empty.
    bool willInstallOnQuit(const QString& version, const std::optional<QString>& notesHtml,
                           std::function<void()> installNow);
    void cycleFinished(const std::optional<QString>& error);

  private:
    ChangeCenter& changes_;
};

}  // namespace corvanta::desktop

Q_DECLARE_METATYPE(corvanta::desktop::UpdateInstallAction)
