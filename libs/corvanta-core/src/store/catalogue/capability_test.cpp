// Capabilities and categories share their shape and rules; these tests run against both.

#include "store/catalogue/capability.hpp"

#include "schema/storage_testutil.hpp"
#include "store/catalogue/category.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Bundles the types that one run of the shared tests needs. Both kinds must offer the same member
// names, because the fixture and the test body reach them only through the type parameter.
struct CapabilityKind {
    using Repository = CapabilityRepository;
    using Record = Capability;
    using Filter = CapabilityFilter;
    using Observer = CapabilityObserver;
    // Used to build the expected "not found" message; the member has this name in both kinds,
    // whatever table it holds.
    static constexpr const char* kCapabilityTable = "capability";
};

struct CategoryKind {
    using Repository = CategoryRepository;
    using Record = Category;
    using Filter = CategoryFilter;
    using Observer = CategoryObserver;
    static constexpr const char* kCapabilityTable = "category";
};

template <class K>
class ReferenceTableTest : public ::testing::Test {
  protected:
    using Record = typename K::Record;

    // Fills the record by position, so both record types need the same field order: id, name,
    // slug, an empty description and a creation time of 1.
    static Record record(std::string id, std::string name, std::string slug) {
        return Record{std::move(id), std::move(name), std::move(slug), std::nullopt, 1};
    }

    // Keeps the repository's order, which the tests rely on to check sorting.
    std::vector<std::string> ids(const typename K::Filter& filter) {
        std::vector<std::string> out;
        for (const auto& r : testutil::value(repo.list(filter))) {
            out.push_back(r.id);
        }
        return out;
    }

    std::shared_ptr<db::Database> db = testutil::open_memory();
    typename K::Repository repo{db};
};

using Kinds = ::testing::Types<CapabilityKind, CategoryKind>;
// Runs each TYPED_TEST below once for capabilities and once for categories.
TYPED_TEST_SUITE(ReferenceTableTest, Kinds);

TYPED_TEST(ReferenceTableTest, ListGetUpsertDelete) {
    EXPECT_THAT(this->ids({}), IsEmpty());
    ASSERT_TRUE(this->repo.upsert(this->record("2", "beta", "b")));
    ASSERT_TRUE(this->repo.upsert(this->record("1", "beta", "b2")));
    ASSERT_TRUE(this->repo.upsert(this->record("3", "Zulu", "z")));
    // Names sort by byte value, so "Zulu" with its capital comes before "beta". The two rows named
    // "beta" fall back to id, giving 1 before 2 although 2 was stored first.
    EXPECT_THAT(this->ids({}), ElementsAre("3", "1", "2"));
    EXPECT_THAT(this->ids({.slug = "z"}), ElementsAre("3"));
    // The slug filter is case-sensitive.
    EXPECT_THAT(this->ids({.slug = "Z"}), IsEmpty());

    // An upsert matches on id, so it may change the slug, and the stored created_at follows the
    // record too.
    auto changed = this->record("2", "Beta", "bb");
    changed.description = "desc";
    changed.created_at = 42;
    ASSERT_TRUE(this->repo.upsert(changed));
    EXPECT_EQ(testutil::value(this->repo.get("2")), changed);

    // Slug "z" belongs to row 3. A new id with a taken slug is a constraint error and does not
    // overwrite that row.
    auto clash = this->repo.upsert(this->record("4", "x", "z"));
    ASSERT_FALSE(clash);
    EXPECT_TRUE(clash.error().sqlite.is_constraint());

    // Also shows that the refused upsert left no row 4 behind.
    auto missing = this->repo.get("4");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, db::DatabaseError::Kind::NotFound);
    EXPECT_EQ(missing.error().display(),
              std::string("not found: ") + TypeParam::kCapabilityTable + " 4");

    // Counts the calls and ignores the records, since only the number of notifications matters
    // here.
    struct Counter final : TypeParam::Observer {
        int calls = 0;
        void on_change(std::vector<typename TypeParam::Record>) override { ++calls; }
    };
    auto counter = std::make_shared<Counter>();
    auto sub = this->repo.observe({.slug = "z"}, counter);
    ASSERT_TRUE(sub);
    ASSERT_TRUE(this->repo.remove("3"));
    // Removing an id that is already gone succeeds but must not notify the observer again.
    ASSERT_TRUE(this->repo.remove("3"));
    EXPECT_EQ(counter->calls, 2);  // the first snapshot and the one delete that removed a row
}

}  // namespace
}  // namespace corvanta_core::store
