/*
 * Feeds the pinned conversations to an inbox list model and carries out the actions of their rows.
 * The actions come in by row key, which thread() looks up in the current rows, so an action for a
 * conversation that has left the list does nothing. Custom snoozing takes two steps: the preset
 * stores the key in sheetKey_, and snoozeUntil or cancelCustomSnooze clears it again.
 */
#include "today/today_pinned_threads.hpp"

#include <chrono>

#include "inbox/inbox_thread_list_model.hpp"
#include "notifications/snooze.hpp"

namespace corvanta::desktop {

TodayPinnedThreads::TodayPinnedThreads(Environment environment, QObject* parent)
    : QObject(parent),
      env_(std::move(environment)),
      // Unbound: no inbox controller behind it; the pinned list feeds it.
      model_(new InboxThreadListModel(
          nullptr, [this] { return now(); }, this)) {}

Instant TodayPinnedThreads::now() const {
    // An injected clock comes first, which lets tests fix the time; otherwise the system clock
    // gives seconds since 1970 with their fraction.
    if (env_.now) {
        return env_.now();
    }
    using namespace std::chrono;
    return Instant{duration<double>(system_clock::now().time_since_epoch()).count()};
}

void TodayPinnedThreads::setThreads(const QList<MessageThread>& threads) {
    model_->setThreads(threads);
    // A row that left takes its date sheet with it.
    if (sheetKey_ && model_->rowOfKey(*sheetKey_) < 0) {
        setSheetKey(std::nullopt);
    }
}

void TodayPinnedThreads::setSelectedId(const std::optional<QString>& id) {
    model_->setSelectedKeys(id ? QSet<QString>{*id} : QSet<QString>{});
}

void TodayPinnedThreads::refreshTimes() {
    model_->refreshTimes();
}

std::optional<MessageThread> TodayPinnedThreads::thread(const QString& key) const {
    const int row = model_->rowOfKey(key);
    return row >= 0 ? std::optional(model_->threads().at(row)) : std::nullopt;
}

QVariantList TodayPinnedThreads::rowMenu(const QString& key) const {
    const std::optional<MessageThread> t = thread(key);
    return t ? threadRowMenuEntries(threadRowMenu(threadRowValues(*t, now()), false))
             : QVariantList{};
}

void TodayPinnedThreads::chooseRowMenuItem(const QString& key, const QString& id) {
    // Both ids lead to the same toggle, which works from the conversation's current state rather
    // than from the wording of the entry.
    if (id == QLatin1String("pin") || id == QLatin1String("unpin")) {
        toggleRowPin(key);
        return;
    }
    if (const std::optional<ThreadRowAction> action = threadRowMenuAction(id)) {
        perform(key, *action);
    }
}

void TodayPinnedThreads::chooseRowSnoozePreset(const QString& key, int preset) {
    // The index comes from QML, so it is checked against the preset array before it is used, and
    // the row must still be there.
    if (preset < 0 || preset >= int(std::size(kAllSnoozePresets)) || !thread(key)) {
        return;
    }
    const SnoozePreset chosen = kAllSnoozePresets[preset];
    if (chosen == SnoozePreset::custom) {
        setSheetKey(key);
        return;
    }
    const std::optional<Instant> wake =
        snoozeWakeDate(chosen, now(), env_.calendar ? env_.calendar() : Calendar::current());
    // A preset may have no wake date for the present time; then nothing is written.
    if (wake) {
        perform(key, {ThreadRowAction::Kind::snooze, *wake});
    }
}

void TodayPinnedThreads::toggleRowPin(const QString& key) {
    const std::optional<MessageThread> t = thread(key);
    if (t && env_.data) {
        ThreadRowActions(env_.data, env_.actions).togglePin(*t);
    }
}

void TodayPinnedThreads::snoozeUntil(double secondsSince1970) {
    // The key is copied first because closing the sheet clears it. The sheet closes even if the
    // row is gone by then and perform writes nothing.
    const std::optional<QString> key = sheetKey_;
    setSheetKey(std::nullopt);
    if (key) {
        perform(*key, {ThreadRowAction::Kind::snooze, Instant{secondsSince1970}});
    }
}

void TodayPinnedThreads::cancelCustomSnooze() {
    setSheetKey(std::nullopt);
}

void TodayPinnedThreads::perform(const QString& key, const ThreadRowAction& action) {
    const std::optional<MessageThread> t = thread(key);
    if (!t || !env_.data) {
        return;
    }
    // Nothing is hidden or restored here: the pinned list follows the write through its query.
    ThreadRowActions(env_.data, env_.actions).perform(*t, action, {});
}

void TodayPinnedThreads::setSheetKey(std::optional<QString> key) {
    const bool was = sheetKey_.has_value();
    sheetKey_ = std::move(key);
    // Only a change between hidden and shown is announced. Moving the sheet from one row's key to
    // another's keeps it visible and emits nothing.
    if (was != sheetKey_.has_value()) {
        emit snoozeSheetVisibleChanged();
    }
}

}  // namespace corvanta::desktop

#include "moc_today_pinned_threads.cpp"
