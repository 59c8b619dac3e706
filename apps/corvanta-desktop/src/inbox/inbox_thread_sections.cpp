/*
 * Sorts conversations into three fixed sections in a single pass over their indexes, from which
 * sections() then builds copies of the threads, so both methods agree on grouping and order.
 */
#include "inbox/inbox_thread_sections.hpp"

#include <array>

namespace corvanta::desktop {

QList<InboxThreadSection::Placed> InboxThreadSection::placed(const QList<MessageThread>& threads) {
    std::array<Placed, 3> all{{
        {QStringLiteral("needs-reply"), QStringLiteral("Needs reply"), {}},
        {QStringLiteral("priority"), QStringLiteral("Priority"), {}},
        {QStringLiteral("everything"), QStringLiteral("Everything else"), {}},
    }};
    // Threads 0 (high priority), 1 (needs reply), 2 (no stored row) and 3 (both) give needs-reply
    // [1, 3], priority [0] and everything [2].
    for (qsizetype i = 0; i < threads.size(); ++i) {
        const std::optional<Thread>& row = threads.at(i).threadRow;
        if (row && row->obligationStatus == ObligationStatus::needsReply) {
            all[0].rows.push_back(i);
        } else if (row && row->priority == Message::Priority::high) {
            all[1].rows.push_back(i);
        } else {
            all[2].rows.push_back(i);
        }
    }
    QList<Placed> out;
    // Empty sections are dropped here, so an empty input gives an empty list.
    for (Placed& section : all) {
        if (!section.rows.isEmpty()) {
            out.push_back(std::move(section));
        }
    }
    return out;
}

QList<InboxThreadSection> InboxThreadSection::sections(const QList<MessageThread>& threads) {
    QList<InboxThreadSection> out;
    for (const Placed& section : placed(threads)) {
        InboxThreadSection made{section.id, section.title, {}};
        made.threads.reserve(section.rows.size());
        for (const qsizetype row : section.rows) {
            made.threads.push_back(threads.at(row));
        }
        out.push_back(std::move(made));
    }
    return out;
}

}  // namespace corvanta::desktop
