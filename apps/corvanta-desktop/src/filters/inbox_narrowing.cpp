/*
 * Makes one pass over the conversations, in order, and copies the kept ones into a new list.
 * Snoozing is settled first, from the latest message; after that a visitor over the filter's
 * selection picks the rule to apply. The rules read the stored row, the loaded messages or both,
 * and treat an absent row or an empty message list as ordinary input.
 */
#include "filters/inbox_narrowing.hpp"

#include <type_traits>

namespace corvanta::desktop {
namespace {

// The comparison is strict: with snoozedUntil at 1000 seconds, a now of 999 counts as snoozed and
// a now of 1000 no longer does.
bool snoozedPast(const MessageThread& thread, Instant now) {
    const Message latest = thread.latestMessage(now);
    return latest.snoozedUntil && latest.snoozedUntil->secondsSince1970 > now.secondsSince1970;
}

template <class Predicate>
bool anyMessage(const MessageThread& thread, Predicate predicate) {
    for (const Message& m : thread.messages) {
        if (predicate(m)) {
            return true;
        }
    }
    return false;
}

bool keeps(const MessageFilter& filter, const MessageThread& thread) {
    const std::optional<Thread>& row = thread.threadRow;
    return std::visit(
        [&](const auto& s) -> bool {
            using Case = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<Case, MessageFilter::OfCapability>) {
                // The row is matched by capability slug but the messages by capability id, so the
                // two keys are not interchangeable.
                if (row && row->channel && row->channel->capability == s.capability.slug) {
                    return true;
                }
                return anyMessage(thread, [&](const Message& m) {
                    if (!m.source) {
                        return false;
                    }
                    for (const Capability& c : m.source->capabilities) {
                        if (c.id == s.capability.id) {
                            return true;
                        }
                    }
                    return false;
                });
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfSource>) {
                if (row && row->source && row->source->id == s.source.id) {
                    return true;
                }
                return anyMessage(thread, [&](const Message& m) {
                    return m.source && m.source->id == s.source.id;
                });
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfChannel>) {
                if (row && row->channelId == s.channel.id) {
                    return true;
                }
                return anyMessage(thread,
                                  [&](const Message& m) { return m.channelId == s.channel.id; });
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfChannelLabel>) {
                // Unlike OfChannel, the row alone decides here; a loaded message in that channel
                // does not count.
                return row && row->channelId == s.channel.id;
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfObligation>) {
                return row && row->obligationStatus == s.obligation;
            } else if constexpr (std::is_same_v<Case, MessageFilter::Unread>) {
                // Loaded messages outrank the row's isAllRead flag, which is consulted only when
                // none are loaded. With neither messages nor a row, the conversation counts as
                // unread.
                if (!thread.messages.isEmpty()) {
                    return anyMessage(thread, [](const Message& m) { return !m.isRead; });
                }
                return !row || !row->isAllRead;
            } else if constexpr (std::is_same_v<Case, MessageFilter::Priority>) {
                return row && row->priority == Message::Priority::high;
            } else {
                // A new filter case fails to compile until it gets its own branch, instead of
                // silently keeping every conversation.
                static_assert(std::is_same_v<Case, MessageFilter::All> ||
                              std::is_same_v<Case, MessageFilter::Snoozed> ||
                              std::is_same_v<Case, MessageFilter::Trash>);
                return true;
            }
        },
        filter.selection);
}

}  // namespace

QList<MessageThread> narrowInboxThreads(const MessageFilter& filter,
                                        const QList<MessageThread>& threads, Instant now) {
    QList<MessageThread> out;
    for (const MessageThread& thread : threads) {
        if (filter.isTrash()) {
            out.push_back(thread);
            continue;
        }
        const bool snoozed = snoozedPast(thread, now);
        // The case rules run only for conversations that are not snoozed.
        if (filter.isSnoozed() ? !snoozed : (snoozed || !keeps(filter, thread))) {
            continue;
        }
        out.push_back(thread);
    }
    return out;
}

}  // namespace corvanta::desktop
