// The integration catalogue through the handle: orders and filters, updates in place that keep
// the links, deletes that take the links along and refresh the observers of every table that
// lost a row, and the not-found texts.

#include "api/handle_fixture_testutil.hpp"
#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::HasErrorKind;
using corvanta_base::testutil::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;
using testutil::ids_of;
using Kind = CoreStorageError::Kind;

// Both parameters have to match what the handle delivers: the observer interface and the record
// type in its list.
template <class Observer, class Record>
using CatalogueRecorder = testutil::Recorder<Observer, Record>;

// The slug repeats the id, so sources with different ids also differ in slug, while the name stays
// free for the ordering tests. The token_url is https because the configuration check refuses a
// plain http one, as a later test shows.
Source catalogue_source(std::string id, std::string name = "Mail") {
    Source s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.slug = s.id;
    s.oauth_config = R"({"token_url":"https://auth.example.com/token"})";
    return s;
}

// Serves any record with id, name and slug. Entry appears only in the return type, so it cannot be
// deduced and callers must spell it out, as in entry<Capability>(...).
template <class Entry>
Entry entry(std::string id, std::string name, std::string slug) {
    Entry e;
    e.id = std::move(id);
    e.name = std::move(name);
    e.slug = std::move(slug);
    return e;
}

// All three arguments are strings, so a swapped source and capability id would still compile; the
// order is link id, source, capability. Both ends must already be stored, or the upsert is
// refused.
SourceCapability capability_link(std::string id, std::string source_id, std::string cap) {
    SourceCapability l;
    l.id = std::move(id);
    l.source_id = std::move(source_id);
    l.capability_id = std::move(cap);
    l.configuration_json = R"({"sync":{}})";
    return l;
}

// Takes the link id first, then the source, then the category, like capability_link, but carries
// no configuration.
SourceCategory category_link(std::string id, std::string source_id, std::string category) {
    SourceCategory l;
    l.id = std::move(id);
    l.source_id = std::move(source_id);
    l.category_id = std::move(category);
    return l;
}

// Observers of the five tables; counts the calls after the first snapshots.
struct CatalogueObservers {
    // The recorders are built by their member initialisers before this body runs, so they can be
    // handed to the handle here. Each subscription is moved out of its result into subs and lives
    // as long as this struct. The closing calls() throws away the first snapshots, so later counts
    // start at zero.
    explicit CatalogueObservers(StorageHandle& h) {
        subs.push_back(std::move(*h.observe_sources({}, sources)));
        subs.push_back(std::move(*h.observe_capabilities({}, capabilities)));
        subs.push_back(std::move(*h.observe_categories({}, categories)));
        subs.push_back(std::move(*h.observe_source_capabilities({}, capability_links)));
        subs.push_back(std::move(*h.observe_source_categories({}, category_links)));
        (void)calls();
    }
    // Taking the recorded calls also empties the recorders, so each result covers just the time
    // since the previous calls(). The positions are fixed and the assertions depend on them:
    // sources, capabilities, categories, capability links, category links.
    std::vector<std::size_t> calls() {
        return {sources->taken().size(), capabilities->taken().size(), categories->taken().size(),
                capability_links->taken().size(), category_links->taken().size()};
    }
    std::shared_ptr<CatalogueRecorder<SourceObserver, Source>> sources =
        std::make_shared<CatalogueRecorder<SourceObserver, Source>>();
    std::shared_ptr<CatalogueRecorder<CapabilityObserver, Capability>> capabilities =
        std::make_shared<CatalogueRecorder<CapabilityObserver, Capability>>();
    std::shared_ptr<CatalogueRecorder<CategoryObserver, Category>> categories =
        std::make_shared<CatalogueRecorder<CategoryObserver, Category>>();
    std::shared_ptr<CatalogueRecorder<SourceCapabilityObserver, SourceCapability>>
        capability_links =
            std::make_shared<CatalogueRecorder<SourceCapabilityObserver, SourceCapability>>();
    std::shared_ptr<CatalogueRecorder<SourceCategoryObserver, SourceCategory>> category_links =
        std::make_shared<CatalogueRecorder<SourceCategoryObserver, SourceCategory>>();
    // Declared last, so it is destroyed first: the subscriptions end before this struct lets go of
    // its recorders.
    std::vector<Subscription> subs;
};

class CatalogueTest : public testutil::HandleFixture {
  protected:
    // Sources s1, s2; capabilities c1, c2; category g1; s1 linked to c1, c2 and g1, s2 to c1.
    void seed() {
        // Sources, capabilities and the category go in before the links, because a link to a
        // missing row is refused. The function returns void because ASSERT_THAT needs that.
        ASSERT_THAT(handle->upsert_source(catalogue_source("s1")), IsOk());
        ASSERT_THAT(handle->upsert_source(catalogue_source("s2")), IsOk());
        ASSERT_THAT(handle->upsert_capability(entry<Capability>("c1", "Mail", "mail")), IsOk());
        ASSERT_THAT(handle->upsert_capability(entry<Capability>("c2", "Calendar", "calendar")),
                    IsOk());
        ASSERT_THAT(handle->upsert_category(entry<Category>("g1", "Work", "work")), IsOk());
        // The links are spread so that each delete has a different reach: c1 is shared by s1 and
        // s2, c2 belongs to s1 alone, and s2 has no category.
        ASSERT_THAT(handle->upsert_source_capability(capability_link("l1", "s1", "c1")), IsOk());
        ASSERT_THAT(handle->upsert_source_capability(capability_link("l2", "s1", "c2")), IsOk());
        ASSERT_THAT(handle->upsert_source_capability(capability_link("l3", "s2", "c1")), IsOk());
        ASSERT_THAT(handle->upsert_source_category(category_link("k1", "s1", "g1")), IsOk());
    }
};

TEST_F(CatalogueTest, ListsFollowTheirOrdersAndFilters) {
    // The rows go in as c2, c1, c0 and come back as c0, c1, c2, so insertion order does not
    // decide. Slug order does not either: it would put mail (c2) before mail-v2 (c1).
    ASSERT_THAT(handle->upsert_capability(entry<Capability>("c2", "Mail", "mail")), IsOk());
    ASSERT_THAT(handle->upsert_capability(entry<Capability>("c1", "Mail", "mail-v2")), IsOk());
    ASSERT_THAT(handle->upsert_capability(entry<Capability>("c0", "Calendar", "calendar")), IsOk());
    EXPECT_THAT(ids_of(*handle->list_capabilities({})), ElementsAre("c0", "c1", "c2"));
    // The slug filter matches the whole value: mail-v2 begins with mail, yet c1 is left out.
    EXPECT_THAT(ids_of(*handle->list_capabilities({.slug = "mail"})), ElementsAre("c2"));

    // The names run against the ids here: Alpha belongs to s2 and Beta to s1, so a list sorted by
    // id would give s1 first and fail.
    ASSERT_THAT(handle->upsert_source(catalogue_source("s2", "Alpha")), IsOk());
    ASSERT_THAT(handle->upsert_source(catalogue_source("s1", "Beta")), IsOk());
    EXPECT_THAT(ids_of(*handle->list_sources({})), ElementsAre("s2", "s1"));
    // The link ids run against the expected order. By source and then capability the pairs are
    // (s1, c0), (s1, c2), (s2, c2), which is l3, l2, l1.
    ASSERT_THAT(handle->upsert_source_capability(capability_link("l1", "s2", "c2")), IsOk());
    ASSERT_THAT(handle->upsert_source_capability(capability_link("l2", "s1", "c2")), IsOk());
    ASSERT_THAT(handle->upsert_source_capability(capability_link("l3", "s1", "c0")), IsOk());
    EXPECT_THAT(ids_of(*handle->list_source_capabilities({})), ElementsAre("l3", "l2", "l1"));
    // A filter drops rows without disturbing the order of the rest: l3 points to c0 and goes, l2
    // still precedes l1.
    EXPECT_THAT(ids_of(*handle->list_source_capabilities({.capability_id = "c2"})),
                ElementsAre("l2", "l1"));
    // Two filters must both hold. Source s1 alone would give l3 and l2, capability c2 alone l2 and
    // l1; just l2 meets both.
    EXPECT_THAT(
        ids_of(*handle->list_source_capabilities({.source_id = "s1", .capability_id = "c2"})),
        ElementsAre("l2"));
}

TEST_F(CatalogueTest, AnUpdatedSourceKeepsItsLinksAndTakesEveryColumn) {
    seed();
    auto changed = catalogue_source("s1", "Renamed");
    // Clearing an optional column and setting created_at catches an update that skips empty values
    // or keeps the old creation time; either would break the comparison with the whole record
    // below.
    changed.oauth_config.reset();
    changed.created_at = 42;
    ASSERT_THAT(handle->upsert_source(changed), IsOk());
    EXPECT_THAT(handle->get_source("s1"), Optional(changed));
    // A replacement done as delete and insert would lose these rows, since deleting a source takes
    // its links along. Their survival shows that the row was changed in place.
    EXPECT_THAT(ids_of(*handle->list_source_capabilities({.source_id = "s1"})),
                ElementsAre("l1", "l2"));
    EXPECT_THAT(ids_of(*handle->list_source_categories({.source_id = "s1"})), ElementsAre("k1"));

    // A refused configuration writes nothing.
    auto bad = catalogue_source("s1", "Bad");
    // The plain http address is what makes the configuration unacceptable. The name differs too,
    // so a partial write would show up in the comparison with the earlier record.
    bad.oauth_config = R"({"token_url":"http://plain.example.com"})";
    EXPECT_THAT(handle->upsert_source(bad), HasErrorKind(Kind::Other));
    EXPECT_THAT(handle->get_source("s1"), Optional(changed));
}

TEST_F(CatalogueTest, DeletesTakeTheLinksAndRefreshEveryTableThatLostARow) {
    seed();
    // Created after seed(), so the inserts above are not counted.
    CatalogueObservers observers(*handle);

    // Observer calls per delete: sources, capabilities, categories, capability links, category
    // links.
    ASSERT_THAT(handle->delete_category("g1"), IsOk());
    // The one link of g1 is k1, so the category and category link lists are refreshed. The source
    // at the other end of k1 lost nothing, and its observers stay quiet.
    EXPECT_THAT(observers.calls(), ElementsAre(0u, 0u, 1u, 0u, 1u));
    EXPECT_THAT(handle->list_source_categories({}), Optional(IsEmpty()));

    ASSERT_THAT(handle->delete_capability("c2"), IsOk());
    EXPECT_THAT(observers.calls(), ElementsAre(0u, 1u, 0u, 1u, 0u));
    // Just l2 pointed to c2. Source s1 keeps its other link l1, and l3 belongs to s2.
    EXPECT_THAT(ids_of(*handle->list_source_capabilities({})), ElementsAre("l1", "l3"));

    ASSERT_THAT(handle->delete_source("s1"), IsOk());
    // By now s1 has l1 left: l2 went with c2 and k1 with g1. The category link count is therefore
    // 0 although s1 was seeded with such a link.
    EXPECT_THAT(observers.calls(), ElementsAre(1u, 0u, 0u, 1u, 0u));
    EXPECT_THAT(ids_of(*handle->list_source_capabilities({})), ElementsAre("l3"));

    // A source without links refreshes only its own observers; a missing id refreshes nobody.
    ASSERT_THAT(handle->delete_source_capability("l3"), IsOk());
    (void)observers.calls();
    ASSERT_THAT(handle->delete_source("s2"), IsOk());
    EXPECT_THAT(observers.calls(), ElementsAre(1u, 0u, 0u, 0u, 0u));
    // One id was stored and is now gone, the other never existed. Both count as success, so a
    // delete can be repeated.
    for (const auto* id : {"s2", "nothing"}) {
        ASSERT_THAT(handle->delete_source(id), IsOk());
        ASSERT_THAT(handle->delete_capability(id), IsOk());
        ASSERT_THAT(handle->delete_category(id), IsOk());
        ASSERT_THAT(handle->delete_source_capability(id), IsOk());
        ASSERT_THAT(handle->delete_source_category(id), IsOk());
    }
    // Counts add up between two calls(), so this single check covers all ten deletes of the loop.
    EXPECT_THAT(observers.calls(), ::testing::Each(0u));
}

TEST_F(CatalogueTest, AFailedDeleteKeepsTheRowAndItsLinksAndNotifiesNobody) {
    seed();
    CatalogueObservers observers(*handle);
    // The condition 1 is true for any row, so the trigger fires on the first category link to be
    // deleted. Source s1 has one, k1, which puts the failure in the middle of its cascade.
    inject_fault("BEFORE DELETE", "source_category", "1");
    auto failed = handle->delete_source("s1");
    ASSERT_THAT(failed, HasErrorKind(Kind::Other));
    EXPECT_EQ(failed.error().display(), "storage error: sqlite error: injected");
    // Both sources carry the name Mail, so their names cannot separate them and they come back in
    // id order.
    EXPECT_THAT(ids_of(*handle->list_sources({})), ElementsAre("s1", "s2"));
    // All three links are expected whichever table the delete handled first, because the rollback
    // has to restore what was already removed.
    EXPECT_THAT(ids_of(*handle->list_source_capabilities({})), ElementsAre("l1", "l2", "l3"));
    EXPECT_THAT(observers.calls(), ::testing::Each(0u));
    clear_fault();
    // The same delete now goes through, which also shows that the failed attempt left no
    // transaction open.
    EXPECT_THAT(handle->delete_source("s1"), IsOk());
}

TEST_F(CatalogueTest, ALinkToAMissingRowIsRefused) {
    seed();
    // Each attempt has one valid end and one missing end: first the source is missing, then the
    // category. The refusal has kind Other; NotFound is what reading a missing row gives.
    EXPECT_THAT(handle->upsert_source_capability(capability_link("l9", "nope", "c1")),
                HasErrorKind(Kind::Other));
    EXPECT_THAT(handle->upsert_source_category(category_link("k9", "s1", "nope")),
                HasErrorKind(Kind::Other));
    EXPECT_THAT(handle->get_source_capability("l9"), HasErrorKind(Kind::NotFound));
}

TEST_F(CatalogueTest, AMissingRowIsNotFoundNamingTheTableOnce) {
    // The getters return results of different types, so each lambda narrows its result to the
    // error and the cases fit one table. Reading error() requires that the call failed, so no row
    // with id x may exist; this test stores nothing.
    const std::vector<std::pair<std::string, std::function<CoreStorageError()>>> cases = {
        {"source x", [&] { return handle->get_source("x").error(); }},
        {"capability x", [&] { return handle->get_capability("x").error(); }},
        {"category x", [&] { return handle->get_category("x").error(); }},
        {"source_capability x", [&] { return handle->get_source_capability("x").error(); }},
        {"source_category x", [&] { return handle->get_source_category("x").error(); }},
    };
    // The text serves twice, as the label of a failure and as the tail of the expected message.
    // The exact comparison would catch a table name given twice.
    for (const auto& [text, get] : cases) {
        const auto error = get();
        EXPECT_EQ(error.kind, Kind::NotFound) << text;
        EXPECT_EQ(error.display(), "not found: " + text);
    }
}

}  // namespace
}  // namespace corvanta_core
