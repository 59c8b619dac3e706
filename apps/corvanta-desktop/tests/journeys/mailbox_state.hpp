#pragma once

// What the demo provider's mailbox holds, read from its state file, and what changed in it
// between two readings: for the journey steps that write, so that a step checks it changed what
// the person changed and nothing else. Beside it, reading the application's own account
// database.

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>

#include "journey_support.hpp"
#include "store/core_bootstrap.hpp"

namespace corvanta::desktop::journey {

struct MailboxMessage {
    QString threadId;
    QStringList labels;  // sorted
};

// Every message of the mailbox by its id; `readable` is false when the file could not be read.
struct MailboxState {
    QMap<QString, MailboxMessage> messages;
    bool readable = false;
};

inline MailboxState readMailboxState(const QString& file) {
    MailboxState state;
    const QStringList rows = readColumn(
        file, QStringLiteral("SELECT json_object('id', id, 'threadId', json_extract(doc, "
                             "'$.threadId'), 'labelIds', json_extract(doc, '$.labelIds')) "
                             "FROM message"));
    state.readable = !rows.isEmpty();
    for (const QString& row : rows) {
        const QJsonObject m = QJsonDocument::fromJson(row.toUtf8()).object();
        MailboxMessage message;
        message.threadId = m.value(QStringLiteral("threadId")).toString();
        for (const QJsonValue& l : m.value(QStringLiteral("labelIds")).toArray()) {
            message.labels << l.toString();
        }
        message.labels.sort();
        state.messages.insert(m.value(QStringLiteral("id")).toString(), message);
    }
    return state;
}

// One message that differs between two readings: added, removed, or with labels added and
// removed.
struct MailboxChange {
    enum class Kind { added, removed, relabelled };
    Kind kind = Kind::relabelled;
    QString id;
    QString threadId;
    QStringList labels;  // of the message after the change (before, when removed)
    QStringList labelsAdded;
    QStringList labelsRemoved;
};

inline QList<MailboxChange> mailboxChanges(const MailboxState& before, const MailboxState& after) {
    QList<MailboxChange> out;
    for (auto it = after.messages.cbegin(); it != after.messages.cend(); ++it) {
        const auto was = before.messages.constFind(it.key());
        if (was == before.messages.cend()) {
            out << MailboxChange{
                MailboxChange::Kind::added, it.key(), it->threadId, it->labels, it->labels, {}};
            continue;
        }
        MailboxChange change{
            MailboxChange::Kind::relabelled, it.key(), it->threadId, it->labels, {}, {}};
        for (const QString& l : it->labels) {
            if (!was->labels.contains(l)) {
                change.labelsAdded << l;
            }
        }
        for (const QString& l : was->labels) {
            if (!it->labels.contains(l)) {
                change.labelsRemoved << l;
            }
        }
        if (!change.labelsAdded.isEmpty() || !change.labelsRemoved.isEmpty()) {
            out << change;
        }
    }
    for (auto it = before.messages.cbegin(); it != before.messages.cend(); ++it) {
        if (!after.messages.contains(it.key())) {
            out << MailboxChange{
                MailboxChange::Kind::removed, it.key(), it->threadId, it->labels, {}, {}};
        }
    }
    return out;
}

inline QString describe(const MailboxChange& c) {
    switch (c.kind) {
        case MailboxChange::Kind::added:
            return QStringLiteral("%1 added to conversation %2 under %3")
                .arg(c.id, c.threadId, c.labels.join(u','));
        case MailboxChange::Kind::removed:
            return QStringLiteral("%1 removed").arg(c.id);
        case MailboxChange::Kind::relabelled:
            return QStringLiteral("%1 of conversation %2: +[%3] -[%4]")
                .arg(c.id, c.threadId, c.labelsAdded.join(u','), c.labelsRemoved.join(u','));
    }
    return {};
}

// The changes `expected` does not account for, described for a failure's message (empty when
// there are none).
inline QStringList unexpectedChanges(const QList<MailboxChange>& changes,
                                     const std::function<bool(const MailboxChange&)>& expected) {
    QStringList out;
    for (const MailboxChange& c : changes) {
        if (!expected(c)) {
            out << describe(c);
        }
    }
    return out;
}

// Opening a conversation reads it: its messages lose UNREAD and nothing else.
inline bool isReadingOf(const MailboxChange& c, const QString& threadId) {
    return c.kind == MailboxChange::Kind::relabelled && c.threadId == threadId &&
           c.labelsAdded.isEmpty() && c.labelsRemoved == QStringList{QStringLiteral("UNREAD")};
}

// What `sql` answers from the account database (the first one of the data folder that answers
// anything), as readColumn reads it.
inline QStringList localStore(const QString& sql, const QStringList& arguments = {}) {
    const QDir data(CorvantaCoreBootstrap::dataDirectory());
    for (const QString& file : data.entryList({QStringLiteral("*.sqlite")}, QDir::Files)) {
        const QStringList rows = readColumn(data.filePath(file), sql, arguments);
        if (!rows.isEmpty()) {
            return rows;
        }
    }
    return {};
}

// The local store's queue has nothing due left to do: no write of the person's waits to reach
// the provider and no sync waits to run (a write waits behind a sync under way, the first one
// of a mailbox too, which takes minutes on a loaded machine).
inline bool queueIsIdle() {
    const QStringList count =
        localStore(QStringLiteral("SELECT COUNT(*) FROM action_queue WHERE status IN ('queued', "
                                  "'processing') AND (scheduled_for IS NULL OR scheduled_for <= "
                                  "CAST(strftime('%s', 'now') AS REAL))"));
    return !count.isEmpty() && count.front() == QLatin1String("0");
}

}  // namespace corvanta::desktop::journey
