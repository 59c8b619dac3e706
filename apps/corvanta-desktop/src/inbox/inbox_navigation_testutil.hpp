#pragma once

// Shared by the inbox tests: the list's navigation written down.

#include <QList>
#include <QSet>
#include <QString>

#include "inbox/inbox_services.hpp"

namespace corvanta::desktop::testing {

// The ids of the threads opened and replied to, every mirrored selection and published order.
class RecordingInboxNavigation final : public InboxNavigation {
  public:
    QList<QSet<QString>> mirrored;
    QList<QStringList> published;
    QStringList opened;
    QStringList replied;

    void mirrorSelection(const QSet<QString>& threadIds) override { mirrored << threadIds; }
    void publishThreadOrder(const QList<MessageThread>& threads) override {
        QStringList ids;
        for (const MessageThread& t : threads) {
            ids << t.id;
        }
        published << ids;
    }
    void openThread(const MessageThread& thread) override { opened << thread.id; }
    void openReply(const MessageThread& thread) override { replied << thread.id; }
};

}  // namespace corvanta::desktop::testing
