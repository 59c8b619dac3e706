#pragma once

// The conversation row of every message list: what it shows (derived from the conversation on
// each read, never stored), the items of its context menu, and its actions, which load the
// whole conversation and make one message-service call with every message.

#include <QList>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "inbox/inbox_sources.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"
#include "models/message_thread.hpp"

namespace corvanta::desktop {

// What one row shows.
struct ThreadRowValues {
    // The newest message's sender name ("Unknown" without a sender), title and preview with
    // their character references decoded.
    QString sender;
    QString title;
    QString preview;
    // Loaded messages, else the stored row's count; the row shows it above 1.
    qint64 messageCount = 0;
    bool hasUnread = false;
    // Any message of the conversation (or, with none loaded, the stored row) is favourited.
    bool pinned = false;
    // The newest message's snooze when it ends after now.
    std::optional<Instant> activeSnoozeUntil;
    Message::MessageType kind = Message::MessageType::email;
    Message::Priority priority = Message::Priority::normal;
    bool hasSource = false;
    // The source cell's tooltip: the channel's name, else the source's, else "Unknown source".
    QString sourceTooltip;
    // The source's provider key for its logo (empty without a source).
    QString sourceKey;
    // Marked done (MessageThread::isDone): the menu offers "Unmark Done".
    bool done = false;
    Instant timestamp;
};

[[nodiscard]] ThreadRowValues threadRowValues(const MessageThread& thread, Instant now);

// The kind's and priority's names as the row's tooltips show them ("Email", "High").
[[nodiscard]] QString threadRowKindName(Message::MessageType kind);
[[nodiscard]] QString threadRowPriorityName(Message::Priority priority);

// A row action besides the pin: what it does to every message of the conversation.
struct ThreadRowAction {
    enum class Kind { snooze, markRead, unsnooze, archive, unarchive, trash, untrash };

    Kind kind = Kind::archive;
    // The wake date of `snooze`.
    Instant until;
    // For `markRead`: true marks read, false unread.
    bool read = true;

    // Snooze, unsnooze, archive, trash and untrash take the conversation out of the list.
    [[nodiscard]] bool takesOutOfList() const;
    friend bool operator==(const ThreadRowAction&, const ThreadRowAction&) = default;
};

// One entry of the row's context menu. `id` is what the row hands back when it is chosen:
// "pin", "unpin", "snooze" (the submenu of the presets), "unsnooze", "read", "unread", "done",
// "undone", "delete", "restore"; "-" is a divider.
struct ThreadRowMenuItem {
    QString id;
    QString title;
    QString symbol;
    bool destructive = false;

    friend bool operator==(const ThreadRowMenuItem&, const ThreadRowMenuItem&) = default;
};

// The menu for the row's current state; in the trash only "Restore to Inbox".
[[nodiscard]] QList<ThreadRowMenuItem> threadRowMenu(const ThreadRowValues& values, bool isTrash);
// The entries as the list's menu reads them: [{id, title, symbol, destructive}].
[[nodiscard]] QVariantList threadRowMenuEntries(const QList<ThreadRowMenuItem>& items);
// The action of a menu entry; none for the pin, the submenu, dividers and unknown ids.
[[nodiscard]] std::optional<ThreadRowAction> threadRowMenuAction(const QString& id);

// The row's actions over the data source's loads and the message service's writes.
class ThreadRowActions {
  public:
    struct Callbacks {
        // Before an action that takes the conversation out of the list, synchronously.
        std::function<void()> willRemove;
        // Such an action found nothing to act on, or its write was not committed.
        std::function<void()> resolutionFailed;
    };

    ThreadRowActions(std::shared_ptr<InboxDataSource> data,
                     std::shared_ptr<InboxMessageActions> actions);

    // Loads the conversation and makes one write with all its messages.
    void perform(const MessageThread& thread, const ThreadRowAction& action, Callbacks callbacks);
    // A pinned conversation loses every favourite; otherwise its newest message (the first of
    // equal timestamps in list order) is favourited. Silent when nothing loads.
    void togglePin(const MessageThread& thread);

  private:
    std::shared_ptr<InboxDataSource> data_;
    std::shared_ptr<InboxMessageActions> actions_;
};

}  // namespace corvanta::desktop
