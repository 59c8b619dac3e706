#pragma once

// A change read by the data manager merged into the inbox's loaded page of conversations, so
// that a change from sync is read once rather than once more as a whole page.

#include <QList>
#include <optional>

#include "models/inbox_thread_change.hpp"
#include "models/message_thread.hpp"
#include "models/query_scopes.hpp"

namespace corvanta::desktop {

// The page `page` (summary threads as the thread query gave them for `scope`, newest first)
// after `change`, exactly as reading the page again would give it; none when the change cannot
// be merged exactly, so the page must be read again: the change is not complete, the scope
// narrows to a label or by anything the change's read did not (only a channel is followed), a
// conversation merged with its mirrors in other accounts is listed or would be, a placed row
// has no summary, or rows beyond the page would be needed.
std::optional<QList<MessageThread>> mergeThreadChange(const QList<MessageThread>& page,
                                                      const InboxThreadChange& change,
                                                      const ThreadsQueryScope& scope);

}  // namespace corvanta::desktop
