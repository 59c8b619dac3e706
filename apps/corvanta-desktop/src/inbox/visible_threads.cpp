/*
 * Derives the inbox list in one pass over the state it is given, keeping nothing between calls.
 * visibleThreads picks one source list, drops hidden and repeated keys, and then narrows the
 * result by text, snooze state, filter and accounts before moving favourites to the front. The
 * helpers are plain predicates on one thread. Several of them read both the thread's summary row
 * and its loaded messages, and either can be missing, so each predicate decides which of the two
 * it believes.
 */
#include "inbox/visible_threads.hpp"

#include <algorithm>
#include <variant>

namespace corvanta::desktop {

namespace {

// Loaded messages outrank the row: once any are present the row's flag is not read, so a row that
// still says favourite cannot keep the thread in front after its loaded messages have lost the
// mark.
bool isFavorite(const MessageThread& thread) {
    if (!thread.messages.isEmpty()) {
        return std::ranges::any_of(thread.messages, [](const Message& m) { return m.isFavorited; });
    }
    return thread.threadRow && thread.threadRow->hasFavorited;
}

// The query must already be folded by searchFoldedText, because only the fields are folded here.
// The thread's own texts are tried first, and the messages are scanned only when none of them
// contains the query.
bool matchesText(const MessageThread& thread, const QString& query) {
    const auto hit = [&query](const QString& field) {
        return searchFoldedText(field).contains(query);
    };
    if (hit(thread.subject()) || hit(thread.preview()) || hit(thread.participantNames())) {
        return true;
    }
    return std::ranges::any_of(thread.messages, [&hit](const Message& m) {
        return hit(m.title) || hit(m.preview) || (m.sender && hit(*m.sender));
    });
}

// The end of a snooze is exclusive: with until at 09:00 the thread is snoozed at 08:59 and back at
// 09:00 exactly. No snooze time means not snoozed.
bool isSnoozedAt(const MessageThread& thread, Instant now) {
    const std::optional<Instant> until = thread.latestMessage(now).snoozedUntil;
    return until && *until > now;
}

bool keptByFilter(const MessageThread& thread, const MessageFilter& filter) {
    const auto& row = thread.threadRow;
    // The visitor gets each alternative by const reference, so the type is decayed before it is
    // compared. A new alternative of the selection falls into the last branch and keeps every
    // thread until it gets a case of its own.
    return std::visit(
        [&](const auto& selection) -> bool {
            using Case = std::decay_t<decltype(selection)>;
            if constexpr (std::is_same_v<Case, MessageFilter::Unread>) {
                return countsAsUnread(thread);
            } else if constexpr (std::is_same_v<Case, MessageFilter::Priority>) {
                return row && row->priority == Message::Priority::high;
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfObligation>) {
                return row && row->obligationStatus == selection.obligation;
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfCapability>) {
                // The row is matched by the capability's slug and the messages by its id, so the
                // selection must carry both.
                if (row && row->channel && row->channel->capability == selection.capability.slug) {
                    return true;
                }
                return std::ranges::any_of(thread.messages, [&](const Message& m) {
                    return m.source &&
                           std::ranges::any_of(m.source->capabilities, [&](const Capability& c) {
                               return c.id == selection.capability.id;
                           });
                });
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfSource>) {
                return threadMatchesSource(thread, selection.source);
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfChannel>) {
                const QUuid& id = selection.channel.id;
                if (row && row->channelId == id) {
                    return true;
                }
                return std::ranges::any_of(thread.messages,
                                           [&](const Message& m) { return m.channelId == id; });
            } else if constexpr (std::is_same_v<Case, MessageFilter::OfChannelLabel>) {
                // Unlike OfChannel, this looks at the row alone: a thread that has only a loaded
                // message in the channel is not kept.
                return row && row->channelId == selection.channel.id;
            } else {
                // All, Snoozed and Trash narrow nothing here.
                return true;
            }
        },
        filter.selection);
}

}  // namespace

bool countsAsUnread(const MessageThread& thread) {
    if (!thread.messages.isEmpty()) {
        return std::ranges::any_of(thread.messages, [](const Message& m) { return !m.isRead; });
    }
    return !thread.threadRow || !thread.threadRow->isAllRead;
}

QString searchFoldedText(const QString& text) {
    return text.toLower().normalized(QString::NormalizationForm_C);
}

bool threadMatchesSource(const MessageThread& thread, const Source& source) {
    if (thread.threadRow && thread.threadRow->source && thread.threadRow->source->id == source.id) {
        return true;
    }
    return std::ranges::any_of(
        thread.messages, [&](const Message& m) { return m.source && m.source->id == source.id; });
}

QList<MessageThread> applyAccountFilter(const QList<MessageThread>& threads,
                                        const QSet<QUuid>& accountFilter) {
    // An empty set means no restriction, not that nothing matches.
    if (accountFilter.isEmpty()) {
        return threads;
    }
    const auto holds = [&accountFilter](const std::optional<QUuid>& id) {
        return id && accountFilter.contains(*id);
    };
    QList<MessageThread> kept;
    for (const MessageThread& thread : threads) {
        const auto& row = thread.threadRow;
        bool keep = row && (holds(row->channelId) || holds(row->sourceId) ||
                            (row->source && accountFilter.contains(row->source->id)));
        // Messages are scanned only when the row did not match already. One matching message keeps
        // the whole thread.
        keep = keep || std::ranges::any_of(thread.messages, [&](const Message& m) {
                   return holds(m.channelId) || holds(m.sourceId) ||
                          (m.source && accountFilter.contains(m.source->id));
               });
        if (keep) {
            kept.append(thread);
        }
    }
    return kept;
}

QList<MessageThread> favoritesFirst(const QList<MessageThread>& threads) {
    QList<MessageThread> ordered = threads;
    // Already in order (no favourites, say), the list stays shared.
    if (!std::ranges::is_partitioned(std::as_const(ordered), isFavorite)) {
        std::ranges::stable_partition(ordered, isFavorite);
    }
    return ordered;
}

QList<MessageThread> visibleThreads(const VisibleThreadsInput& input) {
    const bool searching = !input.debouncedSearchText.isEmpty();
    const bool isTrash =
        std::holds_alternative<MessageFilter::Trash>(input.selectedFilter.selection);
    const bool isSnoozed =
        std::holds_alternative<MessageFilter::Snoozed>(input.selectedFilter.selection);

    // 1. Source.
    const QList<MessageThread>& source = (searching && input.corpusSearchIndexReady)
                                             ? input.corpusSearchThreads
                                         : isTrash ? input.trashThreads
                                                   : input.threadListResult;

    // 2. Hidden keys (and a repeated key of the source). While none is left out, the list
    // shares the source's threads.
    QList<MessageThread> list = source;
    // Holds the ids kept so far, so the first thread with an id wins and later ones are dropped.
    QSet<QString> seen;
    seen.reserve(source.size());
    for (qsizetype i = 0; i < source.size(); ++i) {
        const MessageThread& thread = source.at(i);
        if (input.hiddenThreadIds.contains(thread.id) || seen.contains(thread.id)) {
            // Reached at the first thread to leave out; the i threads before it are all good and
            // are taken over together. With ids a, b, a, c the loop stops at i = 2, takes a and b,
            // skips the second a and appends c, giving a, b, c.
            list = source.first(i);
            for (const MessageThread& rest : source.sliced(i)) {
                if (input.hiddenThreadIds.contains(rest.id) || seen.contains(rest.id)) {
                    continue;
                }
                seen.insert(rest.id);
                list.append(rest);
            }
            break;
        }
        seen.insert(thread.id);
    }

    // 3. Text, only while the local index cannot answer.
    if (searching && !input.corpusSearchIndexReady) {
        // Folded once here, since matchesText folds only the thread's side.
        const QString query = searchFoldedText(input.debouncedSearchText);
        list.removeIf([&query](const MessageThread& t) { return !matchesText(t, query); });
    }

    // 4. Snooze state.
    if (!isTrash) {
        const Instant now = input.now;
        // The Snoozed selection keeps just the snoozed threads and other selections just the rest,
        // which one comparison covers: a thread goes when its state differs from the wanted one.
        // Trash skips the step and shows both.
        list.removeIf([&](const MessageThread& t) { return isSnoozedAt(t, now) != isSnoozed; });
    }

    // 5. Filter.
    list.removeIf([&](const MessageThread& t) { return !keptByFilter(t, input.selectedFilter); });

    // 6 and 7.
    return favoritesFirst(applyAccountFilter(list, input.accountFilter));
}

}  // namespace corvanta::desktop
