#pragma once

// The inbox list's narrowing of the conversations its thread query returned, by the selected
// filter and by snoozing.

#include <QList>

#include "models/instant.hpp"
#include "models/message_filter.hpp"
#include "models/message_thread.hpp"

namespace corvanta::desktop {

// The conversations of `threads` (in order) that the filter keeps: for `snoozed` only those
// whose latest message is snoozed past `now`; for every other case those are left out, and the
// case's own rule applies (stored row or loaded messages). `trash` narrows nothing (the inbox
// lists the trash pages instead).
QList<MessageThread> narrowInboxThreads(const MessageFilter& filter,
                                        const QList<MessageThread>& threads, Instant now);

}  // namespace corvanta::desktop
