/*
 * Bridges QML's drag events to the sidebar payload decoder. Hover changes all pass through one
 * setter, and a drop builds a short-lived delegate whose callbacks turn the decoded result into a
 * signal or a log line. Those results arrive on a later event loop turn, while the hover is
 * cleared during the call itself.
 */
#include "records/message_drop_target.hpp"

#include <QLoggingCategory>

#include "models/uuid_text.hpp"
#include "records/message_drag_payload.hpp"

namespace corvanta::desktop {
namespace {

Q_LOGGING_CATEGORY(lcDrop, "corvanta.drop")

}  // namespace

MessageDropTarget::MessageDropTarget(QObject* parent) : QObject(parent) {}

QStringList MessageDropTarget::textTypes() {
    return {QString(SidebarMessageDragPayload::textMimeType),
            QString(SidebarMessageDragPayload::plainTextMimeType)};
}

bool MessageDropTarget::accepts(const QStringList& formats) const {
    return SidebarMessageDropDelegate::validateDrop(formats);
}

void MessageDropTarget::setTargeted(bool on) {
    // Signals real changes only, so clearing an already clear hover emits nothing.
    if (targeted_ != on) {
        targeted_ = on;
        emit targetedChanged();
    }
}

void MessageDropTarget::enter() {
    setTargeted(true);
}

void MessageDropTarget::exit() {
    setTargeted(false);
}

bool MessageDropTarget::drop(const QStringList& formats, const QByteArray& text) {
    SidebarMessageDropDelegate delegate;
    delegate.onTargetChange = [this](bool on) { setTargeted(on); };
    delegate.onDropThreads = [this](const QStringList& ids) { emit threadsDropped(ids); };
    // Runs after `drop` has returned, so it captures `this` and none of the call's locals.
    delegate.onDropMessageIds = [this](const QList<QUuid>& ids) {
        QStringList texts;
        for (const QUuid& id : ids) {
            texts.append(uuidLower(id));
        }
        emit messagesDropped(texts);
    };
    delegate.log = [this](const QString& line) {
        if (log_) {
            log_(line);
        } else {
            qCWarning(lcDrop).noquote() << line;
        }
    };
    // Without a plain-text format the bytes are withheld, and `performDrop` answers false. Empty
    // bytes under an accepted format still count as a drop and end as a logged refusal.
    return delegate.performDrop(accepts(formats) ? std::optional(text) : std::nullopt, this);
}

}  // namespace corvanta::desktop

#include "moc_message_drop_target.cpp"
