#include "filters/inbox_thread_sections.hpp"

#include <array>

namespace corvanta::desktop {

QList<InboxThreadSection> InboxThreadSection::sections(const QList<MessageThread>& threads) {
    std::array<InboxThreadSection, 3> all{{
        {QStringLiteral("needs-reply"), QStringLiteral("Needs reply"), {}},
        {QStringLiteral("priority"), QStringLiteral("Priority"), {}},
        {QStringLiteral("everything"), QStringLiteral("Everything else"), {}},
    }};
    for (const MessageThread& thread : threads) {
        const std::optional<Thread>& row = thread.threadRow;
        if (row && row->obligationStatus == ObligationStatus::needsReply) {
            all[0].threads.push_back(thread);
        } else if (row && row->priority == Message::Priority::high) {
            all[1].threads.push_back(thread);
        } else {
            all[2].threads.push_back(thread);
        }
    }
    QList<InboxThreadSection> out;
    for (InboxThreadSection& section : all) {
        if (!section.threads.isEmpty()) {
            out.push_back(std::move(section));
        }
    }
    return out;
}

}  // namespace corvanta::desktop
