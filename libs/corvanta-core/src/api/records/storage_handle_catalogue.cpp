// The integration catalogue of the storage handle: sources, capabilities, categories and the two
// tables that link sources to them.

#include "api/handle_impl.hpp"
#include "api/record_access.hpp"
#include "corvanta/storage_handle.hpp"
#include "store/catalogue/source_junction.hpp"

#include <utility>

namespace corvanta_core {

namespace access = api::access;

namespace {

// Deletes a catalogue row with the links the schema's cascades take along, then refreshes the
// row's own observers and those of each link table that lost a row, in that order; the first
// failing refresh is the error. Nothing is refreshed when no row went.
template <class Repo>
StorageResult<> remove_linked(db::Database& database, const Repo& repo,
                              const store::SourceCapabilityRepository& capability_links,
                              const store::SourceCategoryRepository& category_links,
                              store::LinkedTable table, std::string_view id) {
    // All deleting happens in this one call. Its result says whether the row existed and which
    // link tables lost rows, and those answers alone steer the refreshes below.
    auto removed = store::remove_with_links(database, table, id);
    if (!removed) {
        return std::unexpected(api::to_core_error(removed.error()));
    }
    // An id that matches nothing is a success, so deleting the same id twice is not an error.
    if (!removed->row) {
        return {};
    }
    // The deletion has already returned, and nothing here undoes it. An error from this point on
    // means that observers were not all refreshed, not that the row is still there.
    if (auto own = access::refresh_in_order(repo); !own) {
        return own;
    }
    // For a source with two capability links and no category link, the source observers refresh
    // first, then the capability link observers, and the category step is skipped.
    if (removed->capability_links) {
        if (auto links = access::refresh_in_order(capability_links); !links) {
            return links;
        }
    }
    // Not reached when an earlier refresh failed, so category link observers then get no refresh
    // from this call.
    if (removed->category_links) {
        return access::refresh_in_order(category_links);
    }
    return {};
}

}  // namespace

// ---- sources ----------------------------------------------------------------------------------

StorageResult<std::vector<Source>> StorageHandle::list_sources(const SourceFilter& filter) const {
    // The list, get, upsert and observe calls in this family all go through the same helpers; the
    // repository passed in picks the record type.
    return access::list(impl_->sources, filter);
}

// The result type has no empty value, unlike the optional that automation rules return, so a
// caller has no "absent" case to test for in a successful result.
StorageResult<Source> StorageHandle::get_source(std::string_view id) const {
    return access::get(impl_->sources, id);
}

StorageResult<> StorageHandle::upsert_source(const Source& source) const {
    return access::upsert(impl_->sources, source);
}

// The repository and the table value must name the same record type. One picks the observers to
// refresh, the other the table to delete from, and the compiler would accept a mismatch because
// the repository type is a template parameter.
StorageResult<> StorageHandle::delete_source(std::string_view id) const {
    return remove_linked(*impl_->database, impl_->sources, impl_->source_capabilities,
                         impl_->source_categories, store::LinkedTable::Source, id);
}

StorageResult<Subscription> StorageHandle::observe_sources(
    SourceFilter filter, std::shared_ptr<SourceObserver> observer) const {
    // Filter and observer arrive by value and are moved on, so the caller's own shared pointer, if
    // it kept one, is left as it was.
    return access::observe(impl_->sources, std::move(filter), std::move(observer));
}

// ---- capabilities -----------------------------------------------------------------------------

StorageResult<std::vector<Capability>> StorageHandle::list_capabilities(
    const CapabilityFilter& filter) const {
    return access::list(impl_->capabilities, filter);
}

StorageResult<Capability> StorageHandle::get_capability(std::string_view id) const {
    return access::get(impl_->capabilities, id);
}

StorageResult<> StorageHandle::upsert_capability(const Capability& capability) const {
    return access::upsert(impl_->capabilities, capability);
}

// Both link repositories are passed although the row is a capability; the flags reported by the
// deletion decide which of them refresh.
StorageResult<> StorageHandle::delete_capability(std::string_view id) const {
    return remove_linked(*impl_->database, impl_->capabilities, impl_->source_capabilities,
                         impl_->source_categories, store::LinkedTable::Capability, id);
}

StorageResult<Subscription> StorageHandle::observe_capabilities(
    CapabilityFilter filter, std::shared_ptr<CapabilityObserver> observer) const {
    return access::observe(impl_->capabilities, std::move(filter), std::move(observer));
}

// ---- categories -------------------------------------------------------------------------------

StorageResult<std::vector<Category>> StorageHandle::list_categories(
    const CategoryFilter& filter) const {
    return access::list(impl_->categories, filter);
}

StorageResult<Category> StorageHandle::get_category(std::string_view id) const {
    return access::get(impl_->categories, id);
}

StorageResult<> StorageHandle::upsert_category(const Category& category) const {
    return access::upsert(impl_->categories, category);
}

// Category observers refresh before the link observers, so a failure among them keeps the link
// refreshes from running.
StorageResult<> StorageHandle::delete_category(std::string_view id) const {
    return remove_linked(*impl_->database, impl_->categories, impl_->source_capabilities,
                         impl_->source_categories, store::LinkedTable::Category, id);
}

StorageResult<Subscription> StorageHandle::observe_categories(
    CategoryFilter filter, std::shared_ptr<CategoryObserver> observer) const {
    return access::observe(impl_->categories, std::move(filter), std::move(observer));
}

// ---- source capabilities ----------------------------------------------------------------------

StorageResult<std::vector<SourceCapability>> StorageHandle::list_source_capabilities(
    const SourceCapabilityFilter& filter) const {
    return access::list(impl_->source_capabilities, filter);
}

StorageResult<SourceCapability> StorageHandle::get_source_capability(std::string_view id) const {
    return access::get(impl_->source_capabilities, id);
}

StorageResult<> StorageHandle::upsert_source_capability(const SourceCapability& record) const {
    return access::upsert(impl_->source_capabilities, record);
}

// Link rows are deleted with the plain helper, not remove_linked, which handles the three record
// types that links point to. Only the link repository is involved, so no refresh of sources or
// capabilities is asked for here.
StorageResult<> StorageHandle::delete_source_capability(std::string_view id) const {
    return access::remove(impl_->source_capabilities, id);
}

StorageResult<Subscription> StorageHandle::observe_source_capabilities(
    SourceCapabilityFilter filter, std::shared_ptr<SourceCapabilityObserver> observer) const {
    return access::observe(impl_->source_capabilities, std::move(filter), std::move(observer));
}

// ---- source categories ------------------------------------------------------------------------

StorageResult<std::vector<SourceCategory>> StorageHandle::list_source_categories(
    const SourceCategoryFilter& filter) const {
    return access::list(impl_->source_categories, filter);
}

StorageResult<SourceCategory> StorageHandle::get_source_category(std::string_view id) const {
    return access::get(impl_->source_categories, id);
}

// Writes the link alone: neither the source nor the category repository is handed over, so this
// call does not ask their observers to refresh.
StorageResult<> StorageHandle::upsert_source_category(const SourceCategory& record) const {
    return access::upsert(impl_->source_categories, record);
}

// Like the capability links, this removes one link through its own repository and leaves the
// source and category it joined in place.
StorageResult<> StorageHandle::delete_source_category(std::string_view id) const {
    return access::remove(impl_->source_categories, id);
}

StorageResult<Subscription> StorageHandle::observe_source_categories(
    SourceCategoryFilter filter, std::shared_ptr<SourceCategoryObserver> observer) const {
    return access::observe(impl_->source_categories, std::move(filter), std::move(observer));
}

}  // namespace corvanta_core
