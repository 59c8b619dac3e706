// The contact family of the storage handle: contacts, contact notes and contact channels.

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "corvanta/storage_handle.hpp"
#include "sqlite/sqlite.hpp"

#include <utility>

namespace corvanta_core {

namespace access = api::access;

// ---- contacts ---------------------------------------------------------------------------------

StorageResult<std::vector<Contact>> StorageHandle::list_contacts(
    const ContactFilter& filter) const {
    return access::list(impl_->contacts, filter);
}

// A missing row is a NotFound error that names the table and the id, as in "not found: contact x".
StorageResult<Contact> StorageHandle::get_contact(std::string_view id) const {
    return access::get(impl_->contacts, id);
}

StorageResult<> StorageHandle::upsert_contact(const Contact& contact) const {
    return access::upsert(impl_->contacts, contact);
}

// The batch is stored as a whole: if the third contact fails, the first two are not kept either.
StorageResult<> StorageHandle::upsert_contacts(const std::vector<Contact>& contacts) const {
    return access::upsert_many(impl_->contacts, contacts);
}

// The observer gets its first snapshot before this returns. If that snapshot can't be read, the
// error is returned and nothing stays registered. The caller must keep the Subscription, as
// dropping it ends the delivery.
StorageResult<Subscription> StorageHandle::observe_contacts(
    ContactFilter filter, std::shared_ptr<ContactObserver> observer) const {
    return access::observe(impl_->contacts, std::move(filter), std::move(observer));
}

// Takes both records by value because their ids may be replaced by those of rows already stored.
// The caller's copies don't change, so it can't read the final ids from them.
StorageResult<> StorageHandle::upsert_contact_with_channel(Contact contact,
                                                           ContactChannel channel) const {
    auto written =
        impl_->database->scoped_transaction([&](sqlite::Connection& conn) -> db::DatabaseResult<> {
            // Looks for a live link with the same channel and external id, in the transaction that
            // also writes, so the match and the writes belong together. An empty external id
            // matches nothing and leads to a new pair.
            auto match = store::ContactChannelRepository::find_active_in(conn, channel.channel_id,
                                                                         channel.external_id);
            if (!match) {
                return std::unexpected(std::move(match.error()));
            }
            // Only the ids are taken over, and the other fields stay those of the incoming
            // records. A contact "c9" with link "l9" whose external id is already on "l1" of "c1"
            // therefore updates "c1" and "l1" instead of adding a second pair.
            if (*match) {
                contact.id = (*match)->contact_id;
                channel.id = (*match)->id;
                channel.contact_id = (*match)->contact_id;
            }
            // The contact is stored before the link that refers to it. If the link fails, the
            // transaction takes the contact back too.
            if (auto stored = store::ContactRepository::upsert_in(conn, contact); !stored) {
                return stored;
            }
            return store::ContactChannelRepository::upsert_in(conn, channel);
        });
    if (!written) {
        return std::unexpected(api::to_core_error(written.error()));
    }
    // Refreshes after the commit, for both tables. An error returned from here concerns the
    // refresh, and the rows are stored already.
    return access::refresh_in_order(impl_->contacts, impl_->contact_channels);
}

// ---- contact notes ----------------------------------------------------------------------------

StorageResult<std::vector<ContactNote>> StorageHandle::list_contact_notes(
    const ContactNoteFilter& filter) const {
    return access::list(impl_->contact_notes, filter);
}

StorageResult<ContactNote> StorageHandle::get_contact_note(std::string_view id) const {
    return access::get(impl_->contact_notes, id);
}

StorageResult<> StorageHandle::upsert_contact_note(const ContactNote& note) const {
    return access::upsert(impl_->contact_notes, note);
}

StorageResult<> StorageHandle::delete_contact_note(std::string_view id) const {
    return access::remove(impl_->contact_notes, id);
}

// ---- contact channels -------------------------------------------------------------------------

StorageResult<std::vector<ContactChannel>> StorageHandle::list_contact_channels(
    const ContactChannelFilter& filter) const {
    return access::list(impl_->contact_channels, filter);
}

StorageResult<ContactChannel> StorageHandle::get_contact_channel(std::string_view id) const {
    return access::get(impl_->contact_channels, id);
}

// Storing a link as primary takes the mark from the contact's other live links in the same write.
// Deleted links keep theirs.
StorageResult<> StorageHandle::upsert_contact_channel(const ContactChannel& channel) const {
    return access::upsert(impl_->contact_channels, channel);
}

StorageResult<> StorageHandle::delete_contact_channel(std::string_view id) const {
    return access::remove(impl_->contact_channels, id);
}

// Same contract as observe_contacts, for the links. Writes that touch both tables refresh the
// contacts' observers and these separately.
StorageResult<Subscription> StorageHandle::observe_contact_channels(
    ContactChannelFilter filter, std::shared_ptr<ContactChannelObserver> observer) const {
    return access::observe(impl_->contact_channels, std::move(filter), std::move(observer));
}

}  // namespace corvanta_core
