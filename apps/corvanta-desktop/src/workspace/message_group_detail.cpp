/*
 * Keeps the header and the message rows of one group up to date for QML. A new group or a change
 * of stored messages leads to `reloadIfKeyChanged`, which starts a load only when the ids or the
 * revision differ from the last key. The answer replaces the fetched messages, and `members` turns
 * those into rows each time it is read. Header and rows have separate signals because the header
 * changes at once and the rows only when a load answers.
 */
#include "workspace/message_group_detail.hpp"
#include "activities/message_rows.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "appmodel/app_data_model.hpp"
#include "data/change_names.hpp"
#include "data/deliver_when_done.hpp"
#include "live/queued_observer.hpp"
#include "models/message_thread.hpp"
#include "ui/date_formats.hpp"

namespace corvanta::desktop {
namespace {

// Normal priority falls through to an empty string, so rows carry a priority text only for high
// and low.
QString priorityText(Message::Priority p) {
    switch (p) {
        case Message::Priority::high:
            return QStringLiteral("high");
        case Message::Priority::low:
            return QStringLiteral("low");
        case Message::Priority::normal:
            break;
    }
    return {};
}

}  // namespace

MessageGroupDetailController::MessageGroupDetailController(AppDataModel* model, Loader loader,
                                                           std::function<Instant()> now,
                                                           ChangeCenter* center, QObject* parent)
    : QObject(parent),
      model_(model),
      loader_(std::move(loader)),
      now_(std::move(now)),
      center_(center != nullptr ? center : &ChangeCenter::shared()) {
    // Observers run under the centre's lock, on the posting thread: hand off only.
    observer_ = observeQueued(*center_, changes::messagesUpdated, this,
                              [this](const ChangeNotification&) { messagesChanged(); });
}

MessageGroupDetailController::~MessageGroupDetailController() {
    // The token must go back to the centre that issued it, and the shared centre can outlive this
    // object.
    center_->remove(observer_);
}

void MessageGroupDetailController::setCollection(const MessageGroup& group) {
    collection_ = group;
    // The header is announced before the load, and also when the ids are the same and no load
    // follows. Until an answer arrives, `fetchedMembers_` still holds the earlier rows.
    emit collectionChanged();
    reloadIfKeyChanged();
}

void MessageGroupDetailController::messagesChanged() {
    // With the ids unchanged, the raised revision is what makes the key differ and forces a load.
    ++revision_;
    reloadIfKeyChanged();
}

void MessageGroupDetailController::reloadIfKeyChanged() {
    // The list is compared in order, so going from ids A, B to B, A loads again although the set
    // is the same.
    MembersKey key{collection_.messageIds, revision_};
    if (key_ == key) {
        return;
    }
    // Stored before the load starts, because the callback compares against it. If revision 4 is
    // loading when revision 5 arrives, the answer for 4 finds key 5 and is dropped.
    key_ = key;
    if (!loader_) {
        return;
    }
    ++loadsStarted_;
    // The set removes duplicates: ids A, A, B ask for two messages, while `countText` says "3
    // items".
    const QSet<QUuid> ids(collection_.messageIds.cbegin(), collection_.messageIds.cend());
    thenOn(this, loader_(ids), [this, key = std::move(key)](const QList<Message>& members) {
        // A load whose key is no longer current answers for another list: dropped, so a slow
        // group's rows never land under the next group's header.
        if (key_ != key) {
            return;
        }
        fetchedMembers_ = members;
        emit membersChanged();
    });
}

QString MessageGroupDetailController::createdText() const {
    return QStringLiteral("Created ") + formatDate(DateText::monthDay, collection_.createdAt) +
           QStringLiteral(", ") + formatDate(DateText::shortTime, collection_.createdAt);
}

QString MessageGroupDetailController::countText() const {
    const qsizetype n = collection_.messageIds.size();
    return n == 1 ? QStringLiteral("1 item") : QString::number(n) + QStringLiteral(" items");
}

QVariantList MessageGroupDetailController::members() const {
    QVariantList out;
    // One instant serves all rows, so their relative times agree with each other.
    const Instant now = now_ ? now_() : Instant{};
    for (const Message& m : fetchedMembers_) {
        const MessageKindIcon icon = messageKindIcon(m.type);
        out.push_back(QVariantMap{
            {QStringLiteral("id"), m.id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("title"), m.title},
            {QStringLiteral("preview"), m.preview},
            {QStringLiteral("kindIcon"), icon.symbol},
            {QStringLiteral("kindColor"), icon.color},
            {QStringLiteral("priority"), priorityText(m.priority)},
            {QStringLiteral("sourceName"), m.source ? m.source->name : QString()},
            {QStringLiteral("timeText"), relativeTimeString(m.timestamp, now)},
        });
    }
    return out;
}

// Looks only among the loaded messages; an id that is not there does nothing.
void MessageGroupDetailController::openMessage(const QString& id) {
    const QUuid wanted(id);
    for (const Message& m : fetchedMembers_) {
        if (m.id == wanted) {
            if (model_ != nullptr) {
                model_->selectThread(MessageThread::fromSingleMessage(m));
            }
            return;
        }
    }
}

}  // namespace corvanta::desktop

#include "moc_message_group_detail.cpp"
