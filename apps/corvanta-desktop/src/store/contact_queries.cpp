// The local data service's reads of a contact's channel links and the deletion of contacts.

#include <algorithm>
#include <vector>

#include "store/conversions/conversion_support.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/service_reads.hpp"

namespace corvanta::desktop {

// A new enumerator in ContactDeletionPersistenceError would also get the plain sentence below,
// because everything that is not a core error falls through to it.
QString describe(const ContactDeletionFailure& failure) {
    if (const auto* core = std::get_if<corvanta_core::CoreStorageError>(&failure)) {
        return QString::fromStdString(core->display());
    }
    return QStringLiteral("Contact storage is unavailable. Your contacts were not deleted.");
}

// Gives the contact's active links with primary ones first and, within each group, the oldest
// first. Rows are read and converted by readConverted, then ordered here.
QList<ContactChannel> LocalDataService::fetchContactChannels(const QUuid& contactId) {
    corvanta_core::ContactChannelFilter filter;
    filter.contact_id = Conversions::detail::coreId(contactId);
    filter.status = "active";
    QList<ContactChannel> links = detail::readConverted<ContactChannel>(
        core(), QStringLiteral("[LocalDataService] fetchContactChannels failed: "),
        [&filter](const corvanta_core::StorageHandle& h) {
            return h.list_contact_channels(filter);
        },
        [](const corvanta_core::ContactChannel& row) {
            return Conversions::appContactChannel(row);
        });
    // Sorted through pointers: moving the links themselves inside std::stable_sort makes GCC 12
    // report false maybe-uninitialized warnings at -O2 (for the optional metadata map).
    std::vector<const ContactChannel*> order;
    order.reserve(static_cast<std::size_t>(links.size()));
    for (const ContactChannel& link : links) {
        // The pointers aim into `links`, so that list must not be changed until the copies into
        // `sorted` are made.
        order.push_back(&link);
    }
    // For example, A (not primary, created at 10), B (primary, 20) and C (not primary, 5) come out
    // as B, C, A. Links that tie on both keys stay in the order they were read.
    std::stable_sort(order.begin(), order.end(),
                     [](const ContactChannel* a, const ContactChannel* b) {
                         if (a->isPrimary != b->isPrimary) {
                             return a->isPrimary;
                         }
                         return a->createdAt < b->createdAt;
                     });
    QList<ContactChannel> sorted;
    sorted.reserve(links.size());
    for (const ContactChannel* link : order) {
        sorted.push_back(*link);
    }
    return sorted;
}

std::expected<qsizetype, ContactDeletionFailure> LocalDataService::deleteContacts(
    const QList<QUuid>& contactIds, bool enqueueProviderDelete, Instant now) {
    // This must come before the first use of core(), which is dereferenced below.
    if (!core()) {
        return std::unexpected(ContactDeletionPersistenceError::storageUnavailable);
    }
    std::vector<std::string> ids;
    ids.reserve(static_cast<std::size_t>(contactIds.size()));
    for (const QUuid& id : contactIds) {
        ids.push_back(Conversions::detail::coreId(id));
    }
    // The whole list goes to the core in one call, so there is one result or one error for all the
    // contacts.
    auto queued = core()->delete_contacts_with_provider_actions(ids, enqueueProviderDelete,
                                                                now.secondsSince1970);
    if (!queued) {
        return std::unexpected(std::move(queued.error()));
    }
    // The count is the number of entries the core handed back, not the number of ids passed in.
    return static_cast<qsizetype>(queued->size());
}

}  // namespace corvanta::desktop
