#pragma once

// The sections of the split inbox list: what needs a reply, what is high priority, the rest.

#include <QList>
#include <QString>

#include "models/message_thread.hpp"

namespace corvanta::desktop {

struct InboxThreadSection {
    // "needs-reply", "priority" or "everything".
    QString id;
    QString title;
    QList<MessageThread> threads;

    // The non-empty sections in that order. Only the stored row decides, by the first rule
    // that matches (a high-priority conversation needing a reply is under "Needs reply"); the
    // input order is kept within each section.
    [[nodiscard]] static QList<InboxThreadSection> sections(const QList<MessageThread>& threads);
    // The threads' places in sections(): for each non-empty section in order, its id, its
    // title and the indexes of its threads in `threads` (a list model asks this of every list,
    // and needs no copies of the threads).
    struct Placed {
        QString id;
        QString title;
        QList<qsizetype> rows;
    };
    [[nodiscard]] static QList<Placed> placed(const QList<MessageThread>& threads);

    friend bool operator==(const InboxThreadSection&, const InboxThreadSection&) = default;
};

}  // namespace corvanta::desktop
