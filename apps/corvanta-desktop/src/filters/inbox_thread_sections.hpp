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

    friend bool operator==(const InboxThreadSection&, const InboxThreadSection&) = default;
};

}  // namespace corvanta::desktop
