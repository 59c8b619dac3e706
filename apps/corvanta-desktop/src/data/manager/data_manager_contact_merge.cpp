// The data manager's merge of two contacts: one core transaction for the moved notes and
// links, the survivor with its write-backs and the secondary's deletion with its provider
// deletions, then the published collections and the change.

#include <QSet>

#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"

namespace corvanta::desktop {

namespace {

QList<QUuid> parsedIds(const std::vector<std::string>& ids) {
    QList<QUuid> parsed;
    for (const std::string& id : ids) {
        if (const auto uuid = parseUuid(QString::fromStdString(id))) {
            parsed.push_back(*uuid);
        }
    }
    return parsed;
}

}  // namespace

QFuture<std::expected<ContactMergeCommit, QString>> DataManager::mergeContacts(
    const Contact& survivor, const QUuid& secondaryId, bool moveLinks) {
    assertOwnThread();
    using Answer = std::expected<ContactMergeCommit, QString>;
    // The survivor's write-backs: one per link on a published channel, the moved ones included.
    // Each carries only what the merge changed against the contact that provider holds (the
    // survivor's own values, or the secondary's for a moved link): what the provider keeps
    // beside a value (a phone's type, an address's primary mark) stays untouched there.
    const auto published = [this](const QUuid& id) -> std::optional<Contact> {
        for (const Contact& contact : contacts_) {
            if (contact.id == id) {
                return contact;
            }
        }
        return std::nullopt;
    };
    const std::optional<Contact> survivorBefore = published(survivor.id);
    const std::optional<Contact> secondaryBefore = published(secondaryId);
    QList<std::pair<ContactChannel, std::optional<Contact>>> links;
    for (const ContactChannel& link : contactChannels(survivor.id)) {
        links.push_back({link, survivorBefore});
    }
    if (moveLinks) {
        for (const ContactChannel& link : contactChannels(secondaryId)) {
            links.push_back({link, secondaryBefore});
        }
    }
    corvanta_core::ContactMergeWrite write;
    QList<QUuid> updateIds;
    for (const auto& [link, before] : links) {
        // A link whose provider holds nothing the merge changed hears nothing.
        if (before && changedProviderPayloadKeys(*before, survivor).isEmpty()) {
            continue;
        }
        for (const Channel& channel : channels_) {
            if (channel.id != link.channelId) {
                continue;
            }
            const Action action =
                contactWriteBackAction(ActionType::updateContact, survivor, channel, link);
            auto entry = Conversions::coreActionQueueEntry(action);
            if (!entry) {
                return QtFuture::makeReadyFuture(Answer(
                    std::unexpected(QStringLiteral("the update of contact %1 cannot be written")
                                        .arg(uuidUpper(survivor.id)))));
            }
            write.survivor_actions.push_back(std::move(*entry));
            updateIds.push_back(action.id);
            break;
        }
    }
    write.survivor = Conversions::coreContact(survivor);
    write.secondary_id = uuidLower(secondaryId).toStdString();
    write.move_links = moveLinks;
    write.now = now().secondsSince1970;
    auto stored = dbQueue_.run(
        [service = localDataService_,
         write = std::move(write)]() -> std::expected<corvanta_core::ContactMergeOutcome, QString> {
            if (!service || !service->core()) {
                return std::unexpected(QStringLiteral("contact storage is unavailable"));
            }
            auto merged = service->core()->merge_contacts_into(write);
            if (!merged) {
                return std::unexpected(QString::fromStdString(merged.error().display()));
            }
            return std::move(*merged);
        });
    return thenOn(
        this, stored,
        [this, survivor, secondaryId,
         updateIds](std::expected<corvanta_core::ContactMergeOutcome, QString> result) -> Answer {
            if (!result) {
                return std::unexpected(std::move(result.error()));
            }
            QList<Contact> next;
            next.reserve(contacts_.size());
            bool placed = false;
            for (const Contact& contact : contacts_) {
                if (contact.id == secondaryId) {
                    continue;
                }
                if (contact.id == survivor.id) {
                    next.push_back(survivor);
                    placed = true;
                } else {
                    next.push_back(contact);
                }
            }
            if (!placed) {
                next.push_back(survivor);
            }
            publishContacts(std::move(next));
            reloadContactNotes();
            reloadContactChannels();
            postContactsUpdated({survivor.id, secondaryId});
            ContactMergeCommit commit{updateIds, parsedIds(result->delete_action_ids)};
            if ((!commit.updateActionIds.isEmpty() || !commit.deleteActionIds.isEmpty()) &&
                writeBacks_->queue()) {
                (void)writeBacks_->queue()->wakeAfterQueuedActions(now());
            }
            return commit;
        });
}

}  // namespace corvanta::desktop
