/*
 * Derives the card and its text from the update source on each read and keeps no copy, so passing
 * on the source's signal is enough to refresh QML.
 */
#include "workspace/update_banner.hpp"

#include "log/app_log.hpp"

namespace corvanta::desktop {

UpdateBanner::UpdateBanner(UpdateStatusSource& source, QObject* parent)
    : QObject(parent), source_(source) {
    connect(&source_, &UpdateStatusSource::changed, this, &UpdateBanner::changed);
}

UpdateBanner::Card UpdateBanner::card() const {
    switch (source_.status()) {
        case UpdateStatusSource::Status::idle:
            return Card::None;
        case UpdateStatusSource::Status::downloading:
            return Card::Downloading;
        case UpdateStatusSource::Status::ready:
            return source_.relaunchHandler() ? Card::Restart : Card::None;
    }
    return Card::None;
}

QString UpdateBanner::versionLine() const {
    return QStringLiteral("Corvanta v") + source_.version().value_or(QString());
}

void UpdateBanner::restart() {
    // Asked for again at the click, since the handler may have gone after the card was shown; the
    // local copy stays valid during the call.
    if (const auto relaunch = source_.relaunchHandler()) {
        relaunch();
        return;
    }
    appLogText(QStringLiteral("Update: relaunch requested (Preview/Dev Mode)"));
    source_.setIdle();
}

}  // namespace corvanta::desktop

#include "moc_update_banner.cpp"
