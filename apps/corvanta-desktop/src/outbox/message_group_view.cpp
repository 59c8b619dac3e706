/*
 * Supplies a message group's screen with its count, date and cards, from messages the group
 * carries or from a query by id. Showing the screen and each change notification both lead to
 * load(), whose answer fills fetchedMembers_ and emits membersChanged, upon which the properties
 * are read again through shown(). A revision number ties each answer to the load that asked for
 * it, so a late answer cannot overwrite a newer one.
 */
#include "outbox/message_group_view.hpp"

#include <QDateTime>
#include <QPointer>
#include <QVariantMap>

#include "data/change_names.hpp"
#include "data/deliver_when_done.hpp"
#include "live/queued_observer.hpp"
#include "ui/date_formats.hpp"

namespace corvanta::desktop {
namespace {

std::pair<QString, QString> typeSymbol(Message::MessageType type) {
    switch (type) {
        case Message::MessageType::email:
            return {QStringLiteral("envelope"), QStringLiteral("blue")};
        case Message::MessageType::message:
            return {QStringLiteral("message"), QStringLiteral("green")};
        case Message::MessageType::notification:
            return {QStringLiteral("bell"), QStringLiteral("orange")};
        case Message::MessageType::task:
            return {QStringLiteral("checkmark.circle"), QStringLiteral("purple")};
        case Message::MessageType::reminder:
            return {QStringLiteral("alarm"), QStringLiteral("red")};
    }
    // Reached only by a value outside the enumerators. With no default in the switch, compilers
    // can warn when a new type is left out.
    return {QStringLiteral("envelope"), QStringLiteral("blue")};
}

}  // namespace

MessageGroupView::MessageGroupView(MessageGroup collection, MessageGroupViewServices services,
                                   QObject* parent)
    : QObject(parent), collection_(std::move(collection)), services_(std::move(services)) {
    changes_ = services_.changes != nullptr ? services_.changes : &ChangeCenter::shared();
    token_ =
        observeQueued(*changes_, changes::messagesUpdated, this, [this](const ChangeNotification&) {
            ++messagesRevision_;
            load();
        });
}

MessageGroupView::~MessageGroupView() {
    // The centre is held by plain pointer and used here, so it must outlive the view.
    changes_->remove(token_);
}

void MessageGroupView::appeared() {
    load();
}

void MessageGroupView::load() {
    // Carried messages are final: a change notification still raises the revision but starts no
    // query.
    if (collection_.messages || !services_.queryMessages) {
        return;
    }
    const int key = messagesRevision_;
    loadedRevision_ = key;
    // The set collapses repeated ids and drops their order, so the cards follow the order of the
    // answer.
    const QSet<QUuid> ids(collection_.messageIds.begin(), collection_.messageIds.end());
    thenOn(this, services_.queryMessages(ids), [this, key](const QList<Message>& found) {
        // For example, a load with key 0 is still running when a change starts one with key 1:
        // loadedRevision_ is then 1 and the answer for 0 is dropped, whichever ends first.
        if (key != loadedRevision_) {
            return;  // superseded by a newer key
        }
        fetchedMembers_ = found;
        emit membersChanged();
    });
}

const QList<Message>& MessageGroupView::shown() const {
    // Both branches are members of the view, so the reference stays valid after the call, but the
    // next accepted answer changes the fetched list behind it.
    return collection_.messages ? *collection_.messages : fetchedMembers_;
}

QString MessageGroupView::countText() const {
    const qsizetype n = shown().size();
    return QString::number(n) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

QString MessageGroupView::createdText() const {
    return formatDate(DateText::mediumDate, collection_.createdAt);
}

QVariantList MessageGroupView::cards() const {
    // Read once for the whole list, so that all cards measure their age from the same moment.
    const Instant now =
        services_.now ? services_.now()
                      : Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
    QVariantList out;
    for (const Message& m : shown()) {
        const auto [symbol, colour] = typeSymbol(m.type);
        out.append(
            QVariantMap{{QStringLiteral("id"), m.id.toString(QUuid::WithoutBraces)},
                        {QStringLiteral("title"), m.title},
                        {QStringLiteral("preview"), m.preview},
                        {QStringLiteral("symbol"), symbol},
                        {QStringLiteral("symbolColor"), colour},
                        {QStringLiteral("sourceName"), m.source ? m.source->name : QString()},
                        {QStringLiteral("timeText"), relativeTimeString(m.timestamp, now)}});
    }
    return out;
}

}  // namespace corvanta::desktop

#include "moc_message_group_view.cpp"
