#pragma once

// The one list the inbox shows, derived from its state on every read, and the choice lists
// the filter and account menus offer from the loaded threads.

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/instant.hpp"
#include "models/message_filter.hpp"
#include "models/message_thread.hpp"

namespace corvanta::desktop {

struct VisibleThreadsInput {
    // After the search field's debounce; not trimmed.
    QString debouncedSearchText;
    bool corpusSearchIndexReady = false;
    QList<MessageThread> corpusSearchThreads;
    MessageFilter selectedFilter;
    QList<MessageThread> threadListResult;
    QList<MessageThread> trashThreads;
    QSet<QString> hiddenThreadIds;
    // Channel ids, also matched against source ids; empty narrows nothing.
    QSet<QUuid> accountFilter;
    // Taken once per computation.
    Instant now;
};

// Source (corpus results, the trash page or the thread query), hidden keys, text, snooze
// state, filter, accounts, favourites first; every step keeps the order of what it keeps. A key
// that the source repeats is kept at its first place only.
QList<MessageThread> visibleThreads(const VisibleThreadsInput& input);

// Whether the row's source, else any message's, is `source` (by id).
bool threadMatchesSource(const MessageThread& thread, const Source& source);

// Threads whose row or any message names one of the ids as its channel, source id or source.
QList<MessageThread> applyAccountFilter(const QList<MessageThread>& threads,
                                        const QSet<QUuid>& accountFilter);

// Stable partition: favourite threads first.
QList<MessageThread> favoritesFirst(const QList<MessageThread>& threads);

// The lower-cased, composed form that search compares, on both sides.
QString searchFoldedText(const QString& text);
// A conversation counts as unread when a loaded message is unread, or, with nothing loaded,
// unless its row says every message is read (no row: unread).
[[nodiscard]] bool countsAsUnread(const MessageThread& thread);

}  // namespace corvanta::desktop
