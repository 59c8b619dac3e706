// The sender-rule family of the storage handle: standing per-sender decisions and unsubscribe
// receipts. No observers.

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "corvanta/storage_handle.hpp"

namespace corvanta_core {

StorageResult<std::vector<SenderRule>> StorageHandle::list_sender_rules() const {
    return api::lift(impl_->sender_rules.list());
}

// A rule for an address that already has one is dropped, yet the result is still success, so a
// caller who needs to know which rule stands must list them.
StorageResult<> StorageHandle::insert_sender_rule(const SenderRule& rule) const {
    return api::lift(impl_->sender_rules.insert_if_new(rule));
}

// Creates a rule when the address has none. On an existing rule only the first receipt time is
// kept: 100 followed by 200 leaves 100.
StorageResult<> StorageHandle::record_sender_unsubscribed(std::string_view sender_email,
                                                          double at) const {
    return api::lift(impl_->sender_rules.record_unsubscribed(sender_email, at));
}

StorageResult<> StorageHandle::delete_sender_rule(std::string_view sender_email) const {
    return api::access::remove(impl_->sender_rules, sender_email);
}

}  // namespace corvanta_core
