#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include "models/message_thread.hpp"
#include "models/query_scopes.hpp"
#include "models/thread.hpp"

namespace corvanta::desktop {

// What a change from sync did to the inbox's conversations, as the data manager read it once
// (the touched messages, then the inbox rows of their conversations): the list of the
// conversations shown in the inbox takes it in place of reading its page again.
struct InboxThreadChange {
    // False when the read could not say everything that changed (a touched message is gone, a
    // read failed): a list must read its rows again.
    bool complete = true;
    // The conversations the change touched; each one's old row, if it had one, is replaced by
    // its row in `rows`, or leaves the inbox when it has none there.
    QSet<AccountThreadKey> touched;
    // The touched conversations' rows that still have mail in the inbox (hydrated), in any
    // order.
    QList<Thread> rows;
    // Summary threads (the newest message of each, no mirrored conversations merged) of the
    // newest of `rows`, by row id; a row without one cannot be placed in a list.
    QHash<QUuid, MessageThread> summaries;
};

}  // namespace corvanta::desktop
