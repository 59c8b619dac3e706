/*
 * Makes the Outbox and senders controllers afresh on request, releasing the previous one of the
 * same kind first. Each controller gets newly made services and has this object as its QObject
 * parent.
 */
#include "outbox/outbox_screens.hpp"

namespace corvanta::desktop {

OutboxScreens::OutboxScreens(std::function<OutboxServices()> outbox,
                             std::function<SendersServices()> senders, QObject* parent)
    : QObject(parent), outbox_(std::move(outbox)), senders_(std::move(senders)) {}

QObject* OutboxScreens::makeOutbox() {
    releaseOutbox();
    currentOutbox_ = new OutboxController(outbox_(), this);
    return currentOutbox_;
}

void OutboxScreens::releaseOutbox() {
    if (currentOutbox_) {
        // Deletion waits for the event loop, so a handler of the controller still running can
        // finish.
        currentOutbox_->deleteLater();
    }
    currentOutbox_.clear();
}

QObject* OutboxScreens::makeSenders() {
    releaseSenders();
    currentSenders_ = new SendersController(senders_(), this);
    return currentSenders_;
}

void OutboxScreens::releaseSenders() {
    if (currentSenders_) {
        currentSenders_->deleteLater();
    }
    currentSenders_.clear();
}

}  // namespace corvanta::desktop

#include "moc_outbox_screens.cpp"
