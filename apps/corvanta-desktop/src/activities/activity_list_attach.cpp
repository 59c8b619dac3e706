/*
 * Lets the user search loaded messages, pick some and attach them to one activity. The controller
 * holds the loaded messages, the search text and the picked ids separately, and builds its rows
 * from all three. Attaching either extends the activity's message group or creates a group and
 * then links it to the activity. The DataManagerAttachStore methods pass such requests to the data
 * layer and turn group failures into display text. An attach sets busy_, and finish or fail clears
 * it.
 */
#include "activities/activity_list_attach.hpp"

#include <QDateTime>
#include <QLocale>

#include "activities/message_rows.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "data/message_group_rows.hpp"
#include "data/message_rows.hpp"
#include "models/query_scopes.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {
namespace {

// Only a CoreStorageError brings its own text; any other alternative of the variant gets the
// general sentence.
QString attachFailureText(const MessageGroupFailure& failure) {
    if (const auto* core = std::get_if<corvanta_core::CoreStorageError>(&failure)) {
        return QString::fromStdString(core->display());
    }
    return QStringLiteral("The account's storage is not available.");
}

}  // namespace

// The controller searches this result alone, so a message beyond the limit cannot be found by
// typing.
QFuture<QList<Message>> DataManagerAttachStore::newestMessages() {
    MessagesQueryScope scope;
    scope.limit = ActivityMessageSearchController::kMessageLimit;
    return messages_.queryMessages(scope);
}

// The continuation captures nothing and only maps the failure to text, so it does not depend on
// the thread that then runs it on.
QFuture<std::expected<void, QString>> DataManagerAttachStore::addMessages(const QList<QUuid>& ids,
                                                                          const QUuid& groupId) {
    return groups_.addMessages(ids, groupId)
        .then(
            [](const std::expected<void, MessageGroupFailure>& r) -> std::expected<void, QString> {
                if (!r) {
                    return std::unexpected(attachFailureText(r.error()));
                }
                return {};
            });
}

QFuture<std::expected<MessageGroup, QString>> DataManagerAttachStore::createGroup(
    const QString& title, const QList<Message>& messages) {
    return groups_.createMessageGroupPersisted(title, messages)
        .then([](const std::expected<MessageGroup, MessageGroupFailure>& r)
                  -> std::expected<MessageGroup, QString> {
            if (!r) {
                return std::unexpected(attachFailureText(r.error()));
            }
            return *r;
        });
}

QFuture<std::optional<Activity>> DataManagerAttachStore::activity(const QUuid& id) {
    return data_.queryActivity(id);
}

void DataManagerAttachStore::saveActivity(const Activity& activity) {
    activities_.saveActivity(activity);
}

void DataManagerAttachStore::deleteMessageGroup(const QUuid& id) {
    groups_.deleteMessageGroup(id);
}

// Loading starts in the body because reload reads services_, which must be initialised by then.
ActivityMessageSearchController::ActivityMessageSearchController(
    Activity activity, ActivityMessageSearchServices services, QObject* parent)
    : QObject(parent), activity_(std::move(activity)), services_(std::move(services)) {
    reload();
}

void ActivityMessageSearchController::reload() {
    if (services_.store == nullptr) {
        return;
    }
    thenOn(this, services_.store->newestMessages(),
           [this](const QList<Message>& messages) { setMessages(messages); });
}

// Replaces the messages but leaves selected_ alone, so picks outlast a reload.
void ActivityMessageSearchController::setMessages(QList<Message> messages) {
    messages_ = std::move(messages);
    emit listChanged();
}

void ActivityMessageSearchController::setSearchText(const QString& text) {
    if (text != searchText_) {
        searchText_ = text;
        emit listChanged();
    }
}

// Matches a lower-cased substring in the title, preview or source name: "inv" finds "Invoice 7". A
// message without a source is judged by the first two. The search text is not trimmed, so a space
// in it has to match as well.
QList<Message> ActivityMessageSearchController::filteredMessages() const {
    if (searchText_.isEmpty()) {
        return messages_;
    }
    const QLocale locale;
    const QString needle = locale.toLower(searchText_);
    const auto has = [&](const QString& text) { return locale.toLower(text).contains(needle); };
    QList<Message> out;
    for (const Message& m : messages_) {
        if (has(m.title) || has(m.preview) || (m.source && has(m.source->name))) {
            out.append(m);
        }
    }
    return out;
}

QVariantList ActivityMessageSearchController::rows() const {
    QVariantList out;
    // Taken once, so all rows measure age from the same moment. An Instant counts seconds and Qt
    // returns milliseconds, hence the division: 1500 becomes 1.5.
    const Instant now =
        services_.now ? services_.now()
                      : Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
    for (const Message& m : filteredMessages()) {
        // The search row's values (kind, channel, age) with the pick.
        QVariantMap row = activityMessageSearchItem(m, now);
        row.insert(QStringLiteral("messageId"), uuidUpper(m.id));
        row.insert(QStringLiteral("sourceName"), m.source ? m.source->name : QString());
        row.insert(QStringLiteral("selected"), selected_.contains(m.id));
        out.append(row);
    }
    return out;
}

// Picks are held by id, not by row, so changing the search text does not lose them. Text that is
// no UUID changes nothing and emits nothing.
void ActivityMessageSearchController::toggle(const QString& messageId) {
    const auto parsed = parseUuid(messageId);
    if (!parsed) {
        return;
    }
    const QUuid id = *parsed;
    // remove reports whether the id was present, so one call both unpicks it and tells if it has
    // to be inserted instead.
    if (!selected_.remove(id)) {
        selected_.insert(id);
    }
    // Both signals are needed: the rows carry the selected flag, and the selection is also part of
    // the controller's state.
    emit listChanged();
    emit stateChanged();
}

void ActivityMessageSearchController::cancel() {
    if (services_.host != nullptr) {
        services_.host->dismiss();
    }
}

// busy_ is cleared before the signal so that a slot reading it sees the new value. The picks are
// kept and the host is not dismissed, unlike in finish.
void ActivityMessageSearchController::fail(const QString& reason) {
    busy_ = false;
    emit stateChanged();
    if (services_.host != nullptr) {
        services_.host->showToast(QStringLiteral("Couldn't add those messages: ") + reason);
    }
}

void ActivityMessageSearchController::finish() {
    busy_ = false;
    emit stateChanged();
    if (services_.host != nullptr) {
        services_.host->dismiss();
    }
}

void ActivityMessageSearchController::addSelected() {
    // One attach at a time: a second click while one runs would make a second group.
    if (!canAdd()) {
        return;
    }
    // Set before the store is called and held until finish or fail; when a group is created, that
    // spans the linking step too.
    busy_ = true;
    emit stateChanged();
    // With a group in place the ids are enough, and the activity itself needs no write.
    if (activity_.messageGroupId) {
        if (services_.store == nullptr) {
            fail(QStringLiteral("not available"));
            return;
        }
        thenOn(this, services_.store->addMessages(selected_.values(), *activity_.messageGroupId),
               [this](const std::expected<void, QString>& r) {
                   if (!r) {
                       fail(r.error());
                   } else {
                       finish();
                   }
               });
        return;
    }
    // createGroup takes whole messages, so the ids are looked up in messages_ and not in the
    // filtered list: a pick hidden by the current search still goes in. The result follows the
    // order of messages_, not the order of the clicks.
    QList<Message> picked;
    for (const Message& m : messages_) {
        if (selected_.contains(m.id)) {
            picked.append(m);
        }
    }
    if (services_.store == nullptr) {
        fail(QStringLiteral("not available"));
        return;
    }
    thenOn(this, services_.store->createGroup(activity_.title, picked),
           [this](const std::expected<MessageGroup, QString>& r) {
               if (!r) {
                   fail(r.error());
               } else {
                   linkGroup(*r);
               }
           });
}

// Second half of creating a group, reached only after addSelected has found a store. It rereads
// the activity because activity_ may be older than the stored one, and saving that copy would put
// back outdated fields. Only messageGroupId is changed on the fresh copy.
void ActivityMessageSearchController::linkGroup(const MessageGroup& group) {
    // The group is captured by value because this can run after linkGroup has returned, when the
    // reference may no longer be valid.
    const auto unlink = [this, group] {
        // The group would stay without an activity: it goes again.
        services_.store->deleteMessageGroup(group.id);
        fail(QStringLiteral("the activity could not be read again."));
    };
    thenOn(this, services_.store->activity(activity_.id),
           [this, group, unlink](const std::optional<Activity>& reread) {
               if (!reread) {
                   unlink();
                   return;
               }
               Activity linked = *reread;
               linked.messageGroupId = group.id;
               services_.store->saveActivity(linked);
               finish();
           });
}

}  // namespace corvanta::desktop

#include "moc_activity_list_attach.cpp"
