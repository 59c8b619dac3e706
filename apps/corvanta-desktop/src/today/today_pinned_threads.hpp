#pragma once

// The agenda's pinned conversations as the inbox draws them (a tap opens through the screen):
// the rows over the inbox list's own model (the same roles and row cells), the one selected
// conversation by id, and the rows' own actions (the pin star, the context menu with its snooze
// presets and the custom snooze date) through the inbox's row actions. The rows leave or change
// only as the favourites' query follows the writes. GUI thread only.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "inbox/inbox_sources.hpp"
#include "inbox/thread_row.hpp"
#include "models/calendar/calendar.hpp"
#include "models/instant.hpp"
#include "models/message_thread.hpp"

namespace corvanta::desktop {

class InboxThreadListModel;

class TodayPinnedThreads : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the Today controller makes it")
    // The rows' model: an InboxThreadListModel fed by this object.
    Q_PROPERTY(corvanta::desktop::InboxThreadListModel* rows READ model CONSTANT)
    // The custom snooze date sheet of a row's "Pick a date…".
    Q_PROPERTY(bool snoozeSheetVisible READ snoozeSheetVisible NOTIFY snoozeSheetVisibleChanged)

  public:
    struct Environment {
        // The loads and writes of the row actions; without them the actions do nothing.
        std::shared_ptr<InboxDataSource> data;
        std::shared_ptr<InboxMessageActions> actions;
        std::function<Instant()> now;
        std::function<Calendar()> calendar;
    };

    explicit TodayPinnedThreads(Environment environment, QObject* parent = nullptr);

    [[nodiscard]] InboxThreadListModel* model() const { return model_; }
    [[nodiscard]] bool snoozeSheetVisible() const { return sheetKey_.has_value(); }

    void setThreads(const QList<MessageThread>& threads);
    // The conversation the workspace shows; only its id counts.
    void setSelectedId(const std::optional<QString>& id);
    // The rows' relative times and snooze badges are redrawn.
    void refreshTimes();

    // The row's context menu, as the inbox's: [{id, title, symbol, destructive}].
    Q_INVOKABLE QVariantList rowMenu(const QString& key) const;
    Q_INVOKABLE void chooseRowMenuItem(const QString& key, const QString& id);
    // A snooze preset by its menu position; the last opens the date sheet.
    Q_INVOKABLE void chooseRowSnoozePreset(const QString& key, int preset);
    Q_INVOKABLE void toggleRowPin(const QString& key);
    // The date sheet's answers.
    Q_INVOKABLE void snoozeUntil(double secondsSince1970);
    Q_INVOKABLE void cancelCustomSnooze();

  signals:
    void snoozeSheetVisibleChanged();

  private:
    [[nodiscard]] std::optional<MessageThread> thread(const QString& key) const;
    [[nodiscard]] Instant now() const;
    void perform(const QString& key, const ThreadRowAction& action);
    void setSheetKey(std::optional<QString> key);

    Environment env_;
    InboxThreadListModel* model_;
    // The row whose "Pick a date…" opened the sheet.
    std::optional<QString> sheetKey_;
};

}  // namespace corvanta::desktop
