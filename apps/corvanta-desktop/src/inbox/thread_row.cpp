#include "inbox/thread_row.hpp"

#include <QPointer>
#include <QVariantMap>
#include <algorithm>
#include <corvanta/html_text.hpp>
#include <corvanta/text_keys.hpp>

#include "inbox/visible_threads.hpp"

namespace corvanta::desktop {

namespace {

QString decoded(const QString& text) {
    return QString::fromStdString(corvanta_core::decode_html_entities(text.toStdString()));
}

QString oneLine(const QString& text) {
    return QString::fromStdString(corvanta_core::single_line_display_text(text.toStdString()));
}

bool threadIsPinned(const MessageThread& thread) {
    if (!thread.messages.isEmpty()) {
        return std::ranges::any_of(thread.messages, [](const Message& m) { return m.isFavorited; });
    }
    return thread.threadRow && thread.threadRow->hasFavorited;
}

}  // namespace

ThreadRowValues threadRowValues(const MessageThread& thread, Instant now) {
    const Message latest = thread.latestMessage(now);
    ThreadRowValues v;
    v.sender =
        latest.sender
            ? QString::fromStdString(corvanta_core::extract_name(latest.sender->toStdString()))
            : QStringLiteral("Unknown");
    // A mail subject is plain text: "&amp;" in it was typed so. Other kinds keep the decoding.
    v.title =
        oneLine(latest.type == Message::MessageType::email ? latest.title : decoded(latest.title));
    v.preview = decoded(latest.preview);
    v.messageCount = !thread.messages.isEmpty() ? thread.messages.size()
                     : thread.threadRow         ? thread.threadRow->messageCount
                                                : 0;
    v.hasUnread = countsAsUnread(thread);
    v.pinned = threadIsPinned(thread);
    if (latest.snoozedUntil && latest.snoozedUntil->secondsSince1970 > now.secondsSince1970) {
        v.activeSnoozeUntil = latest.snoozedUntil;
    }
    v.kind = latest.type;
    v.priority = latest.priority;
    v.hasSource = latest.source.has_value();
    if (latest.source) {
        v.sourceTooltip = latest.channel ? latest.channel->name : latest.source->name;
        v.sourceKey = latest.source->slug;
    } else {
        v.sourceTooltip = QStringLiteral("Unknown source");
    }
    v.done = thread.isDone(now);
    v.timestamp = latest.timestamp;
    return v;
}

QString threadRowKindName(Message::MessageType kind) {
    switch (kind) {
        case Message::MessageType::email:
            return QStringLiteral("Email");
        case Message::MessageType::message:
            return QStringLiteral("Message");
        case Message::MessageType::notification:
            return QStringLiteral("Notification");
        case Message::MessageType::task:
            return QStringLiteral("Task");
        case Message::MessageType::reminder:
            return QStringLiteral("Reminder");
    }
    return {};
}

QString threadRowPriorityName(Message::Priority priority) {
    switch (priority) {
        case Message::Priority::high:
            return QStringLiteral("High");
        case Message::Priority::normal:
            return QStringLiteral("Normal");
        case Message::Priority::low:
            return QStringLiteral("Low");
    }
    return {};
}

bool ThreadRowAction::takesOutOfList() const {
    return kind != Kind::markRead && kind != Kind::unarchive;
}

QList<ThreadRowMenuItem> threadRowMenu(const ThreadRowValues& values, bool isTrash) {
    if (isTrash) {
        return {{"restore", "Restore to Inbox", "arrow.uturn.backward"}};
    }
    QList<ThreadRowMenuItem> menu;
    menu << (values.pinned ? ThreadRowMenuItem{"unpin", "Unpin from top", "star.slash"}
                           : ThreadRowMenuItem{"pin", "Pin to top", "star.fill"});
    menu << (values.activeSnoozeUntil ? ThreadRowMenuItem{"unsnooze", "Unsnooze", "alarm"}
                                      : ThreadRowMenuItem{"snooze", "Snooze", "moon.zzz"});
    menu << ThreadRowMenuItem{"-", {}, {}};
    menu << (values.hasUnread ? ThreadRowMenuItem{"read", "Mark as Read", "envelope.open"}
                              : ThreadRowMenuItem{"unread", "Mark as Unread", "envelope.badge"});
    menu << (values.done ? ThreadRowMenuItem{"undone", "Unmark Done", "arrow.uturn.backward"}
                         : ThreadRowMenuItem{"done", "Mark Done", "checkmark.circle"});
    menu << ThreadRowMenuItem{"-", {}, {}};
    menu << ThreadRowMenuItem{"delete", "Delete", "trash", true};
    return menu;
}

QVariantList threadRowMenuEntries(const QList<ThreadRowMenuItem>& items) {
    QVariantList out;
    out.reserve(items.size());
    for (const ThreadRowMenuItem& item : items) {
        out << QVariantMap{{QStringLiteral("id"), item.id},
                           {QStringLiteral("title"), item.title},
                           {QStringLiteral("symbol"), item.symbol},
                           {QStringLiteral("destructive"), item.destructive}};
    }
    return out;
}

std::optional<ThreadRowAction> threadRowMenuAction(const QString& id) {
    using Kind = ThreadRowAction::Kind;
    if (id == QLatin1String("unsnooze")) {
        return ThreadRowAction{Kind::unsnooze};
    }
    if (id == QLatin1String("read") || id == QLatin1String("unread")) {
        return ThreadRowAction{Kind::markRead, {}, id == QLatin1String("read")};
    }
    if (id == QLatin1String("done")) {
        return ThreadRowAction{Kind::archive};
    }
    if (id == QLatin1String("undone")) {
        return ThreadRowAction{Kind::unarchive};
    }
    if (id == QLatin1String("delete")) {
        return ThreadRowAction{Kind::trash};
    }
    if (id == QLatin1String("restore")) {
        return ThreadRowAction{Kind::untrash};
    }
    return std::nullopt;
}

ThreadRowActions::ThreadRowActions(std::shared_ptr<InboxDataSource> data,
                                   std::shared_ptr<InboxMessageActions> actions)
    : data_(std::move(data)), actions_(std::move(actions)) {}

void ThreadRowActions::perform(const MessageThread& thread, const ThreadRowAction& action,
                               Callbacks callbacks) {
    const bool removes = action.takesOutOfList();
    if (removes && callbacks.willRemove) {
        callbacks.willRemove();
    }
    const auto failed = [removes, failedCallback = callbacks.resolutionFailed] {
        if (removes && failedCallback) {
            failedCallback();
        }
    };
    // The load answers later; the actions object lives as long as the call.
    data_->conversationMessages(
        {thread}, [actions = actions_, action, failed](QList<Message> messages) {
            if (messages.isEmpty() || !actions) {
                failed();
                return;
            }
            const auto done = [failed](bool committed) {
                if (!committed) {
                    failed();
                }
            };
            using Kind = ThreadRowAction::Kind;
            switch (action.kind) {
                case Kind::snooze:
                    actions->snooze(messages, action.until, done);
                    break;
                case Kind::markRead:
                    actions->markRead(messages, action.read, done);
                    break;
                case Kind::unsnooze:
                    actions->unsnooze(messages, done);
                    break;
                case Kind::archive:
                    actions->changeStatus(messages, Message::Status::archived,
                                          QStringLiteral("archive"), done);
                    break;
                case Kind::unarchive:
                    actions->changeStatus(messages, Message::Status::pending,
                                          QStringLiteral("unarchive"), done);
                    break;
                case Kind::trash:
                    actions->changeStatus(messages, Message::Status::deleted,
                                          QStringLiteral("trash"), done);
                    break;
                case Kind::untrash:
                    actions->untrash(messages, done);
                    break;
            }
        });
}

void ThreadRowActions::togglePin(const MessageThread& thread) {
    data_->conversationMessages({thread}, [actions = actions_](const QList<Message>& messages) {
        if (messages.isEmpty() || !actions) {
            return;
        }
        QList<Message> favourites;
        for (const Message& m : messages) {
            if (m.isFavorited) {
                favourites << m;
            }
        }
        // Pinned by any message: every favourite is cleared, in one write, or an older one
        // keeps the conversation on top.
        if (!favourites.isEmpty()) {
            actions->unfavorite(favourites, [](bool) {});
            return;
        }
        const Message* newest = &messages.first();
        for (const Message& m : messages) {
            if (m.timestamp.secondsSince1970 > newest->timestamp.secondsSince1970) {
                newest = &m;
            }
        }
        actions->toggleFavorite(*newest, [](bool) {});
    });
}

}  // namespace corvanta::desktop
