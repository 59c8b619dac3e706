// The data manager's contact operations: the contact save and the user's own addresses, the
// notes and channel links of contacts, contact creation, deletion and provider write-back, and
// the cross-links of a person's messages and events.

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QPromise>
#include <QTimeZone>
#include <algorithm>
#include <chrono>
#include <utility>

#include "corvanta/text_keys.hpp"
#include "data/account_fence.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

namespace {

// Both are compared with a channel's capability by exact equality, so the case counts: a channel
// whose capability reads "Email" is no e-mail channel here.
const QString kContactsCapability = QStringLiteral("contacts");
const QString kEmailCapability = QStringLiteral("email");

// Replaces the first element with the record's id, else appends the record.
template <class T>
void contactPlaceById(QList<T>& list, const T& record) {
    // The list keeps its order: a record whose id is present stays at its position, and only a new
    // id makes the list longer.
    for (T& element : list) {
        if (element.id == record.id) {
            element = record;
            return;
        }
    }
    list.push_back(record);
}

// The label of a channel in pickers: the connection's name, and the channel's own name after
// " · " when it says something else; without a connection the channel's name, or the
// capability's.
QString contactPickerLabel(const Channel& channel, const QList<Connection>& connections) {
    // Only the channel's name is trimmed; the connection's is compared as it stands. Under a
    // connection named "Work", a channel named " Work " gives "Work" and one named "Family" gives
    // "Work · Family".
    const QString trimmed = channel.name.trimmed();
    for (const Connection& connection : connections) {
        if (connection.id == channel.connectionId) {
            if (trimmed.isEmpty() || trimmed == connection.name) {
                return connection.name;
            }
            return connection.name + QStringLiteral(" \u00B7 ") + trimmed;
        }
    }
    return trimmed.isEmpty() ? channel.capabilityDisplayName() : trimmed;
}

// The fallback for a deletion that runs without a clock of the data manager: seconds since the
// Unix epoch, with their fraction.
Instant contactSystemNow() {
    return Instant{
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count()};
}

}  // namespace

// The text ends up in createContact's log line, which the tests compare word for word.
QString ContactCreateTarget::description() const {
    return kind == Kind::channel ? QStringLiteral("channel(%1)").arg(uuidUpper(channelId))
                                 : QStringLiteral("corvantaLocal");
}

QString describe(const std::optional<ContactCreateTarget>& target) {
    return target ? target->description() : QStringLiteral("none");
}

// The static is built on the first call and lives until the program ends, so callers may hold on
// to the reference.
const ContactCrossLinkResults& ContactCrossLinkResults::empty() {
    static const ContactCrossLinkResults none;
    return none;
}

// ---- services

void DataManager::setProviderActionQueue(std::shared_ptr<ProviderActionQueue> queue) {
    // The queue is kept by writeBacks_ alone; the deletion and the merge ask it for the queue
    // again when they want to wake it, and cope with none being set.
    assertOwnThread();
    writeBacks_->setQueue(std::move(queue));
}

// ---- contact save and own addresses

void DataManager::saveContact(const Contact& contact, std::function<void(bool)> done) {
    // The first function runs on the database queue, the second once it has finished. The contact
    // is published and announced only after a successful write, so a failed save leaves the
    // published list as it was.
    assertOwnThread();
    dbQueue_.run(
        this,
        [service = localDataService_, contact] {
            // Without a service the save counts as failed, and done hears false.
            return service != nullptr && service->insertBatch(QList<Contact>{contact});
        },
        [this, contact, done = std::move(done)](const QFuture<bool>& stored) {
            const bool landed = stored.result();
            if (landed) {
                // The published list is copied now and not when the save was requested. With two
                // saves under way, a copy taken at the request would drop the contact the other
                // one has published meanwhile.
                QList<Contact> next = contacts_;
                contactPlaceById(next, contact);
                publishContacts(std::move(next));
                postContactsUpdated({contact.id});
            }
            // Called last, and after a failure too, so a caller that hears true already finds the
            // contact in contacts().
            if (done) {
                done(landed);
            }
        });
}

QSet<QString> DataManager::ownEmailAddresses() const {
    QSet<QString> own;
    for (const Channel& channel : channels_) {
        if (channel.capability != kEmailCapability) {
            continue;
        }
        const QString address =
            QString::fromStdString(corvanta_core::extract_email(channel.name.toStdString()));
        // A channel may be named without any address, such as "Inbox"; what the extraction makes
        // of such a name must not count as an address.
        if (address.contains(u'@')) {
            own.insert(address);
        }
    }
    return own;
}

// ---- notes and channel links

QList<ContactChannel> DataManager::contactChannels(const QUuid& forContactId) const {
    // Searches the published links, in their order. A link whose save is still under way is not
    // found yet; updateContact and archiveContacts therefore read the links from the store
    // instead.
    QList<ContactChannel> found;
    for (const ContactChannel& link : contactChannels_) {
        if (link.contactId == forContactId) {
            found.push_back(link);
        }
    }
    return found;
}

// Like contactChannels, this sees published notes only, and an unknown contact gives an empty
// list.
QList<ContactNote> DataManager::contactNotes(const QUuid& forContactId) const {
    QList<ContactNote> found;
    for (const ContactNote& note : contactNotes_) {
        if (note.contactId == forContactId) {
            found.push_back(note);
        }
    }
    return found;
}

// The link is published after the queued write has run, and replaces the published link of the
// same id. Because the write is queued at once, a read of the links queued after this call already
// finds it.
void DataManager::saveContactChannel(const ContactChannel& link) {
    assertOwnThread();
    dbQueue_.run(
        this,
        [service = localDataService_, link] {
            if (service) {
                service->insert(link);
            }
        },
        [this, link](const QFuture<void>&) {
            QList<ContactChannel> next = contactChannels_;
            contactPlaceById(next, link);
            publishContactChannels(std::move(next));
        });
}

// Takes the same path as saveContactChannel. Neither of the two posts the contacts' change, since
// the contact itself stays as it was.
void DataManager::saveContactNote(const ContactNote& note) {
    assertOwnThread();
    dbQueue_.run(
        this,
        [service = localDataService_, note] {
            if (service) {
                service->insert(note);
            }
        },
        [this, note](const QFuture<void>&) {
            QList<ContactNote> next = contactNotes_;
            contactPlaceById(next, note);
            publishContactNotes(std::move(next));
        });
}

// ---- creation, deletion and provider write-back

QList<Channel> DataManager::contactSyncChannels() const {
    // Both conditions are needed: a disabled address book must neither receive new contacts nor
    // count when the default is chosen.
    QList<Channel> found;
    for (const Channel& channel : channels_) {
        if (channel.capability == kContactsCapability && channel.enabled) {
            found.push_back(channel);
        }
    }
    return found;
}

// There is a default only while exactly one address book is enabled. With two the choice would be
// arbitrary and with none there is nothing to choose; both give nullopt, and the contact stays
// local.
std::optional<Channel> DataManager::defaultContactChannel() const {
    const QList<Channel> all = contactSyncChannels();
    if (all.size() != 1) {
        return std::nullopt;
    }
    return all.front();
}

// An answer of nullopt means that the contact is kept in the local store alone. A named channel
// that is unknown, disabled or of another capability is not replaced by the default: with book 70
// enabled and 72 disabled, naming 72 gives nullopt and not 70.
std::optional<Channel> DataManager::resolveContactChannel(
    const std::optional<ContactCreateTarget>& target) const {
    if (!target) {
        return defaultContactChannel();
    }
    if (target->kind == ContactCreateTarget::Kind::corvantaLocal) {
        return std::nullopt;
    }
    for (const Channel& channel : channels_) {
        if (channel.id == target->channelId) {
            if (channel.capability == kContactsCapability && channel.enabled) {
                return channel;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

QString DataManager::contactChannelDisplayName(const Channel& channel) const {
    return contactPickerLabel(channel, connections_);
}

// Building the action and handing it over are separate steps because mergeContacts needs the first
// without the second: it stores its actions within the merge's own transaction.
void DataManager::queueContactWriteBack(ActionType type, const Contact& contact,
                                        const Channel& channel,
                                        const std::optional<ContactChannel>& link) {
    writeBacks_->handOver(contactWriteBackAction(type, contact, channel, link));
}

// Builds the action without queuing it. A create has no link yet and carries the entity alone; an
// update adds the ids from its link, so that the provider's record can be found. The entity's
// empty fields are left out of a create and sent as "" in an update.
Action DataManager::contactWriteBackAction(ActionType type, const Contact& contact,
                                           const Channel& channel,
                                           const std::optional<ContactChannel>& link) const {
    AnyMap payload;
    // The whole contact, also for an update of one field: a provider's update replaces every
    // field it names (its names, e-mail addresses, phone numbers and organizations at once),
    // and one the entity left out would be cleared there.
    const QMap<QString, QVariant> entity =
        contact.providerPayload(/*includeCleared=*/type == ActionType::updateContact);
    payload.insert(QStringLiteral("entity"),
                   AnyCodable(QJsonValue(QJsonObject::fromVariantMap(entity))));
    // The link's external id goes in under both keys. The etag's key is left out, not set to null,
    // when the link holds none.
    if (link) {
        payload.insert(QStringLiteral("externalId"), AnyCodable(QJsonValue(link->externalId)));
        payload.insert(QStringLiteral("resourceName"), AnyCodable(QJsonValue(link->externalId)));
        if (link->externalEtag) {
            payload.insert(QStringLiteral("etag"), AnyCodable(QJsonValue(*link->externalEtag)));
        }
    }
    return writeBacks_->make(type, QStringLiteral("contact"), contact.id, channel,
                             std::move(payload));
}

// The channel is resolved at the call and captured, so a change of the channels during the save
// does not redirect the contact. Finding no channel is not a failure: the contact is still saved,
// and one log line names the target.
void DataManager::createContact(const Contact& contact,
                                const std::optional<ContactCreateTarget>& target,
                                std::function<void(bool)> done) {
    const std::optional<Channel> channel = resolveContactChannel(target);
    if (!channel) {
        storeLog(QStringLiteral("[DataManager] createContact ") + uuidUpper(contact.id) +
                 QStringLiteral(": kept Corvanta-local (target=") + describe(target) +
                 QStringLiteral(")"));
    }
    saveContact(contact, [this, contact, channel, done = std::move(done)](bool stored) {
        // The provider hears of a contact only once it is stored here.
        if (stored && channel) {
            queueContactWriteBack(ActionType::createContact, contact, *channel, std::nullopt);
        }
        // The answer tells of the local save only; the provider's part is still to come when done
        // is called.
        if (done) {
            done(stored);
        }
    });
}

// One queued function writes the contact and reads its links. An answer of nullopt means the write
// failed; an empty list means the contact is stored but linked nowhere, so done hears true and no
// write-back is queued.
void DataManager::updateContact(const Contact& contact, std::function<void(bool)> done) {
    assertOwnThread();
    dbQueue_.run(
        this,
        [service = localDataService_, contact]() -> std::optional<QList<ContactChannel>> {
            if (service == nullptr || !service->insertBatch(QList<Contact>{contact})) {
                return std::nullopt;
            }
            // Read from the store and not from the published links, so a link saved just before
            // this call gets its update as well.
            return service->fetchContactChannels(contact.id);
        },
        [this, contact,
         done = std::move(done)](const QFuture<std::optional<QList<ContactChannel>>>& answered) {
            const std::optional<QList<ContactChannel>> links = answered.result();
            if (links) {
                QList<Contact> next = contacts_;
                contactPlaceById(next, contact);
                publishContacts(std::move(next));
                postContactsUpdated({contact.id});
                queueContactUpdates(contact, *links);
            }
            if (done) {
                done(links.has_value());
            }
        });
}

// Queues one update for each link whose channel is published; a link to an unknown channel is
// passed over, as the action cannot be built without the channel.
void DataManager::queueContactUpdates(const Contact& contact, const QList<ContactChannel>& links) {
    for (const ContactChannel& link : links) {
        for (const Channel& channel : channels_) {
            if (channel.id == link.channelId) {
                queueContactWriteBack(ActionType::updateContact, contact, channel, link);
                break;
            }
        }
    }
}

// Works on copies of the published contacts, so an id that is not published adds nothing. If no
// copy comes of the ids, nothing is written or queued.
void DataManager::archiveContacts(const QList<QUuid>& ids) {
    assertOwnThread();
    if (ids.isEmpty()) {
        return;
    }
    // Taken once, so that all contacts of the batch carry the same time of change.
    const Instant stamp = now();
    QList<Contact> copies;
    for (const QUuid& id : ids) {
        for (const Contact& contact : contacts_) {
            if (contact.id == id) {
                Contact copy = contact;
                copy.isArchived = true;
                copy.updatedAt = stamp;
                copies.push_back(std::move(copy));
                break;
            }
        }
    }
    if (copies.isEmpty()) {
        return;
    }
    publishContactUpdates(copies);
    // The links are read after the batch is queued, on the same queue; the updates follow here.
    dbQueue_.run(
        this,
        [service = localDataService_, copies] {
            QList<QList<ContactChannel>> links;
            // One entry is added per copy, an empty one too, because the lists are matched by
            // index afterwards: links[i] belongs to copies[i].
            for (const Contact& copy : copies) {
                links.push_back(service ? service->fetchContactChannels(copy.id)
                                        : QList<ContactChannel>());
            }
            return links;
        },
        [this, copies](const QFuture<QList<QList<ContactChannel>>>& answered) {
            const QList<QList<ContactChannel>> links = answered.result();
            for (qsizetype i = 0; i < copies.size() && i < links.size(); ++i) {
                queueContactUpdates(copies[i], links[i]);
            }
        });
}

// One service call deletes the contacts and writes the provider deletions. The published list
// shrinks only when it succeeded; after a failure the error is handed on and the list stays
// complete.
QFuture<std::expected<void, ContactDeletionFailure>> DataManager::deleteContacts(
    const QList<QUuid>& ids, bool enqueueProviderDelete) {
    assertOwnThread();
    using Answer = std::expected<void, ContactDeletionFailure>;
    // The list keeps the caller's order without repeats, so {31, 31, 32} becomes {31, 32}. The
    // set, which has no order, serves again below to filter the published contacts and to announce
    // the ids.
    QList<QUuid> unique;
    QSet<QUuid> seen;
    for (const QUuid& id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            unique.push_back(id);
        }
    }
    if (unique.isEmpty()) {
        return QtFuture::makeReadyFuture(Answer());
    }
    auto deleted =
        dbQueue_.run([service = localDataService_, unique, enqueueProviderDelete,
                      clock = clock_]() -> std::expected<qsizetype, ContactDeletionFailure> {
            if (!service) {
                return std::unexpected(ContactDeletionPersistenceError::storageUnavailable);
            }
            // The clock was copied into the function, which runs on the database queue and so does
            // not reach into the data manager's members.
            const Instant at = clock ? clock() : contactSystemNow();
            return service->deleteContacts(unique, enqueueProviderDelete, at);
        });
    return thenOn(
        this, deleted,
        [this, unique, seen](std::expected<qsizetype, ContactDeletionFailure> result) -> Answer {
            if (!result) {
                return std::unexpected(std::move(result.error()));
            }
            // Filtered from the list as it is now, so contacts published while the deletion ran
            // are kept.
            QList<Contact> rest;
            rest.reserve(contacts_.size());
            for (const Contact& contact : contacts_) {
                if (!seen.contains(contact.id)) {
                    rest.push_back(contact);
                }
            }
            publishContacts(std::move(rest));
            postContactsUpdated(seen);
            // The count is of the provider deletions written. It is 0 when only unlinked contacts
            // were deleted, and the queue is then left alone.
            if (*result > 0 && writeBacks_->queue()) {
                (void)writeBacks_->queue()->wakeAfterQueuedActions(now());
            }
            return {};
        });
}

// Records on a link that the provider has taken a write-back. With an etag, the etag and the sync
// time are replaced; without one, a link never synced gets its first sync time and keeps its old
// etag, and a link already synced stays untouched.
void DataManager::applyWriteBackResult(const QUuid& contactId, const QUuid& channelId,
                                       const std::optional<QString>& etag) {
    assertOwnThread();
    dbQueue_.run(
        this,
        [service = localDataService_, contactId] {
            return service ? service->fetchContactChannels(contactId) : QList<ContactChannel>();
        },
        [this, contactId, channelId, etag](const QFuture<QList<ContactChannel>>& answered) {
            const QList<ContactChannel> links = answered.result();
            // A contact can be linked to several address books, so the link is picked by the
            // channel that answered.
            const auto it = std::find_if(
                links.cbegin(), links.cend(),
                [&channelId](const ContactChannel& l) { return l.channelId == channelId; });
            if (it == links.cend()) {
                storeLog(
                    QStringLiteral("[DataManager] applyWriteBackResult: no contact_channel for "
                                   "contact=") +
                    uuidUpper(contactId) + QStringLiteral(" channel=") + uuidUpper(channelId));
                return;
            }
            if (!etag && it->lastSyncedAt) {
                return;
            }
            ContactChannel copy = *it;
            copy.externalEtag = etag ? etag : it->externalEtag;
            copy.lastSyncedAt = now();
            copy.updatedAt = now();
            // This save is a second pass through the database queue; the new etag is stored and
            // published only when that one has run.
            saveContactChannel(copy);
        });
}

// ---- cross-links

}  // namespace corvanta::desktop
