#pragma once

// The shared services the inbox screen talks to besides its reads and writes: the application
// model's triage keys, focus request and toasts; the account-wide search; the saved views; the
// inbox-wide sweeps. Each is a small interface so that the controller runs headless; every
// callback answers once, on the calling thread, now or later.

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <corvanta/sweep_records.hpp>
#include <expected>
#include <functional>
#include <optional>

#include "commands/shortcut_action.hpp"
#include "data/sender_sweeps.hpp"
#include "data/triage_keys.hpp"
#include "filters/saved_inbox_view.hpp"
#include "filters/scoped_inbox_search.hpp"
#include "models/message_filter.hpp"
#include "models/message_thread.hpp"
#include "models/query_scopes.hpp"

namespace corvanta::desktop {

// The application model's side of the list: the mirrored selection, the order for
// next/previous, the thread opening and the reply to a thread's newest message.
class InboxNavigation {
  public:
    virtual ~InboxNavigation() = default;

    virtual void mirrorSelection(const QSet<QString>& threadIds) = 0;
    virtual void publishThreadOrder(const QList<MessageThread>& threads) = 0;
    virtual void openThread(const MessageThread& thread) = 0;
    virtual void openReply(const MessageThread& thread) = 0;
};

// The application model as the inbox uses it: who holds the triage keys, the focus request
// that waits for the inbox, and toasts.
class InboxAppModel {
  public:
    virtual ~InboxAppModel() = default;

    [[nodiscard]] virtual TriageKeyContext triageKeyContext() const = 0;
    [[nodiscard]] virtual std::optional<QUuid> triageKeyContextOwner() const = 0;
    virtual void claimTriageKeys(TriageKeyContext context, const QUuid& owner) = 0;
    // Releases them only while `owner` still holds them.
    virtual void releaseTriageKeys(const QUuid& owner) = 0;
    [[nodiscard]] virtual bool pendingInboxFocusTop() const = 0;
    virtual void setPendingInboxFocusTop(bool pending) = 0;
    virtual void showToast(const QString& text) = 0;
};

// The search over the local index; the answer is (empty, false) while the index is not ready.
class InboxCorpusSearch {
  public:
    virtual ~InboxCorpusSearch() = default;

    virtual void search(const QString& query, const ThreadsQueryScope& scope,
                        const MessageFilter& filter, const QSet<QUuid>& accountFilter,
                        std::function<void(InboxSearchResult)> done) = 0;
};

// The saved views as the inbox uses them.
class InboxSavedViews {
  public:
    virtual ~InboxSavedViews() = default;

    [[nodiscard]] virtual std::optional<QUuid> pendingOpenId() const = 0;
    virtual std::optional<SavedInboxView> takePendingOpen() = 0;
    [[nodiscard]] virtual qsizetype viewCount() const = 0;
    virtual void reload() = 0;
    // The error is the user-facing reason of a failed save.
    virtual void save(const SavedInboxView& view,
                      std::function<void(std::expected<void, QString>)> done) = 0;
    // Called whenever the pending view changes.
    virtual void observePendingOpen(std::function<void()> changed) = 0;
};

// Inbox-wide sweeps over a scope, with their undo.
class InboxSweeps {
  public:
    virtual ~InboxSweeps() = default;

    virtual void count(const InboxSweepScope& scope, std::function<void(qint64)> done) = 0;
    virtual void execute(const InboxSweepScope& scope, corvanta_core::SweepOp operation,
                         qint64 confirmedCount, std::function<void(SenderSweepExecution)> done) = 0;
    virtual void undo(const QString& sweepId, std::function<void(bool)> done) = 0;
};

// The user's shortcut map as the inbox shows it.
class InboxShortcuts {
  public:
    virtual ~InboxShortcuts() = default;

    // The chord bound to the action; none when the map holds none.
    [[nodiscard]] virtual std::optional<AppKeyboardShortcut> shortcut(
        ShortcutAction action) const = 0;
    // `changed` runs after every change of the map while `context` lives.
    virtual void observe(QObject* context, std::function<void()> changed) = 0;
};

// A sweep that waits for the user's confirmation.
struct PendingInboxSweep {
    InboxSweepScope scope;
    corvanta_core::SweepOp operation = corvanta_core::SweepOp::Archive;
    // The verb the alert shows: "Archive", "Mark read", "Mark unread" or "Delete".
    QString label;
    qint64 count = 0;
    QUuid id;
};

}  // namespace corvanta::desktop
