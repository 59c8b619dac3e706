/*
 * Reads and writes contacts in storage in two ways: the methods of Open work on the store at once,
 * in the caller's turn, while the queries of ContactRows run as blocks on the database queue and
 * answer through futures. The contact listing goes through the manager's cache. The cross-link
 * query takes two turns of the queue, one to read and one to confirm that the same account and
 * user are still there before the rows are handed out.
 */
#include "data/contact_rows.hpp"

#include <QPromise>
#include <QTimeZone>
#include <algorithm>
#include <corvanta/storage_handle.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "data/data_manager.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

namespace {

// Applies to messages and activities separately, so one answer holds up to 50 of each.
constexpr qint64 kContactCrossLinkCap = 50;

// What one cross-link read found, with the open database and the signed-in user it was made
// for (unset when there was neither).
struct ContactCrossLinkRead {
    ContactCrossLinkResults results;
    // Left unset when nothing could be read, which the answering step takes as an empty result.
    AccountFence asked;
    std::optional<QUuid> userId;
};

}  // namespace

// No database, a failed read and a missing row all give none.
std::optional<Contact> ContactRows::Open::storedContact(const QUuid& id) const {
    const std::shared_ptr<corvanta_core::StorageHandle> core = store_ ? store_->core() : nullptr;
    if (!core) {
        return std::nullopt;
    }
    auto row = core->get_contact(uuidLower(id).toStdString());
    if (!row) {
        return std::nullopt;
    }
    return Conversions::appContact(*row);
}

// False also when the row cannot be read, so false does not prove that the contact is stored.
bool ContactRows::Open::isStoredArchived(const QUuid& id) const {
    const std::shared_ptr<corvanta_core::StorageHandle> core = store_ ? store_->core() : nullptr;
    if (!core) {
        return false;
    }
    const auto row = core->get_contact(uuidLower(id).toStdString());
    return row && row->is_archived;
}

bool ContactRows::Open::storeContacts(const QList<Contact>& contacts) const {
    return store_ != nullptr && store_->insertBatch(contacts);
}

QList<ContactChannel> ContactRows::Open::storedLinks(const QUuid& contactId) const {
    return store_ != nullptr ? store_->fetchContactChannels(contactId) : QList<ContactChannel>{};
}

// None means the note was stored; a string is the reason it was not.
std::optional<QString> ContactRows::Open::storeNote(const ContactNote& note) const {
    const std::shared_ptr<corvanta_core::StorageHandle> core = store_ ? store_->core() : nullptr;
    if (!core) {
        return QStringLiteral("no account is open");
    }
    auto stored = core->upsert_contact_note(Conversions::coreContactNote(note));
    if (!stored) {
        return QString::fromStdString(stored.error().display());
    }
    return std::nullopt;
}

// The queue, the lookups and the cache are held by reference and must outlive this object. The
// store is shared, and stays the one that was open when this object was made.
ContactRows::ContactRows(DatabaseQueue& queue, std::shared_ptr<LocalDataService> store,
                         const HydrationLookupSlot& lookups,
                         CollectionQueryCache<QList<Contact>>& cache)
    : queue_(queue), store_(std::move(store)), lookups_(lookups), cache_(cache) {}

std::shared_ptr<ContactRows> ContactRows::over(DataManager& data) {
    return std::make_shared<ContactRows>(data.dbQueue(), data.sharedLocalDataService(),
                                         data.hydrationLookupSlot(), data.contactQueryCache());
}

QFuture<QList<Contact>> ContactRows::queryContacts() {
    // Captures the cache and the store but not this object, so the block can still run after the
    // object is gone; the cache has to be there.
    return queue_.run([cache = &cache_, store = store_]() -> QList<Contact> {
        if (!store) {
            return {};
        }
        return readThrough(*cache, store->isConnected(),
                           [&store] { return store->fetchAll<Contact>(); });
    });
}

QFuture<ContactCrossLinkResults> ContactRows::queryContactCrossLinks(
    const QList<QString>& canonicalEmails, qint64 limit) {
    // Asking nothing touches no queue.
    if (canonicalEmails.isEmpty() || limit < 1) {
        // Turning away limits below 1 also protects the unsigned cast further down, where -1 would
        // become 4294967295.
        return QtFuture::makeReadyFuture(ContactCrossLinkResults::empty());
    }
    // A QPromise can be moved but not copied. Sharing it lets the copies of the answer function
    // held by both turns finish the same future.
    auto promise = std::make_shared<QPromise<ContactCrossLinkResults>>();
    promise->start();
    QFuture<ContactCrossLinkResults> future = promise->future();
    const auto answer = [promise](const ContactCrossLinkResults& results) {
        promise->addResult(results);
        promise->finish();
    };
    // Taken here, before queueing, so the rows are hydrated with the lookups as they stood when
    // the question was asked.
    const HydrationLookup lookup = lookups_.current();
    // A limit of 20 stays 20, and 200 becomes 50.
    const auto effective = static_cast<std::uint32_t>(std::min(limit, kContactCrossLinkCap));
    std::vector<std::string> emails;
    emails.reserve(static_cast<std::size_t>(canonicalEmails.size()));
    for (const QString& email : canonicalEmails) {
        emails.push_back(email.toStdString());
    }
    queue_.run(
        &context_,
        [service = store_, lookup, emails = std::move(emails),
         effective]() -> ContactCrossLinkRead {
            const auto core = service ? service->core() : nullptr;
            const std::optional<QUuid> userId =
                service ? service->currentUserId() : std::optional<QUuid>();
            if (!core || !userId) {
                return {};
            }
            // The fence is captured before the rows are read, so an account change at any later
            // point shows in the second turn.
            ContactCrossLinkRead read{{}, AccountFence::capture(service.get()), userId};
            const QTimeZone zone = service->timeZone();
            auto messageRows = core->contact_message_cross_links(emails, effective);
            if (!messageRows) {
                storeLog(QStringLiteral("[DataManager] contact cross-link query failed: ") +
                         QString::fromStdString(messageRows.error().display()));
                return read;
            }
            auto activityRows = core->contact_activity_cross_links(emails, effective);
            if (!activityRows) {
                storeLog(QStringLiteral("[DataManager] contact cross-link query failed: ") +
                         QString::fromStdString(activityRows.error().display()));
                // The message rows already read are dropped as well: results are filled only once
                // both reads have succeeded, so a failure gives an empty answer and not half of
                // one.
                return read;
            }
            for (const auto& row : *messageRows) {
                // A row that does not convert is skipped, so fewer results than the limit does not
                // mean that storage had no more.
                if (auto message = Conversions::appMessage(row)) {
                    read.results.messages.push_back(lookup.hydrate(std::move(*message)));
                }
            }
            for (const auto& row : *activityRows) {
                if (auto activity = Conversions::appActivity(row, zone)) {
                    read.results.activities.push_back(lookup.hydrate(std::move(*activity)));
                }
            }
            return read;
        },
        [this, answer](const QFuture<ContactCrossLinkRead>& answered) {
            const ContactCrossLinkRead read = answered.result();
            if (!read.asked.isSet()) {
                answer(ContactCrossLinkResults::empty());
                return;
            }
            // Dropped when the account was switched or closed after the reads: that is asked
            // on the queue too (a switch goes through it), without waiting here.
            queue_.run(
                &context_,
                [service = store_, read] {
                    // Both must match: the fence for the open database, and the user id for who is
                    // signed in to it.
                    return service && read.asked.holds(service.get()) &&
                                   service->currentUserId() == read.userId
                               ? read.results
                               : ContactCrossLinkResults::empty();
                },
                [answer](const QFuture<ContactCrossLinkResults>& checked) {
                    answer(checked.result());
                });
        });
    return future;
}

}  // namespace corvanta::desktop
