#include "store/catalogue/source_capability.hpp"

#include "schema/storage_testutil.hpp"
#include "store/catalogue/capability.hpp"
#include "store/catalogue/category.hpp"
#include "store/catalogue/source.hpp"
#include "store/catalogue/source_category.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class CatalogueLinksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SourceRepository sources(db);
        CapabilityRepository capabilities(db);
        CategoryRepository categories(db);
        for (const char* id : {"s1", "s2"}) {
            Source s;
            s.id = id;
            s.slug = id;
            ASSERT_TRUE(sources.upsert(s));
        }
        ASSERT_TRUE(capabilities.upsert({"email", "Email", "email", std::nullopt, 0}));
        ASSERT_TRUE(capabilities.upsert({"calendar", "Calendar", "calendar", std::nullopt, 0}));
        ASSERT_TRUE(categories.upsert({"work", "Work", "work", std::nullopt, 0}));
        ASSERT_TRUE(categories.upsert({"home", "Home", "home", std::nullopt, 0}));
    }

    static SourceCapability link(std::string id, std::string source_id, std::string capability_id) {
        return SourceCapability{std::move(id),
                                std::move(source_id),
                                std::move(capability_id),
                                "pull",
                                900,
                                R"({"k":1})",
                                5};
    }

    std::vector<std::string> ids(const SourceCapabilityFilter& filter) {
        std::vector<std::string> out;
        for (const auto& r : testutil::value(repo.list(filter))) {
            out.push_back(r.id);
        }
        return out;
    }

    std::shared_ptr<Database> db = testutil::open_memory();
    SourceCapabilityRepository repo{db};
};

TEST_F(CatalogueLinksTest, FiltersAndOrder) {
    ASSERT_TRUE(repo.upsert(link("x", "s2", "email")));
    ASSERT_TRUE(repo.upsert(link("y", "s1", "email")));
    ASSERT_TRUE(repo.upsert(link("z", "s1", "calendar")));
    struct Case {
        SourceCapabilityFilter filter;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {{}, {"z", "y", "x"}},
        {{.source_id = "s1"}, {"z", "y"}},
        {{.capability_id = "email"}, {"y", "x"}},
        {{.source_id = "s1", .capability_id = "email"}, {"y"}},
        {{.source_id = "s3"}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(c.filter), c.ids);
    }
}

// A junction row is replaced whole: the same pair under a new id takes the old row's place.
TEST_F(CatalogueLinksTest, SamePairUnderANewIdReplacesTheRow) {
    ASSERT_TRUE(repo.upsert(link("old", "s1", "email")));
    SourceCapability fresh = link("new", "s1", "email");
    fresh.refresh_interval_seconds.reset();
    fresh.configuration_json = "  {\"raw\" : true}  ";
    ASSERT_TRUE(repo.upsert(fresh));
    EXPECT_THAT(ids({}), ElementsAre("new"));
    EXPECT_EQ(testutil::value(repo.get("new")), fresh);
    auto gone = repo.get("old");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().display(), "not found: source_capability old");
}

TEST_F(CatalogueLinksTest, LinksNeedBothParents) {
    for (const auto& bad : {link("a", "nope", "email"), link("b", "s1", "nope")}) {
        auto done = repo.upsert(bad);
        ASSERT_FALSE(done);
        EXPECT_TRUE(done.error().sqlite.is_constraint()) << done.error().display();
    }
    SourceCategoryRepository groups(db);
    auto done = groups.upsert({"g", "s1", "nope", 0});
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().sqlite.is_constraint());
    EXPECT_EQ(testutil::count(*db, "SELECT COUNT(*) FROM source_capability"), 0);
}

TEST_F(CatalogueLinksTest, CategoryLinksReplaceAndCascade) {
    SourceCategoryRepository groups(db);
    ASSERT_TRUE(groups.upsert({"a", "s1", "work", 1}));
    ASSERT_TRUE(groups.upsert({"b", "s2", "work", 1}));
    ASSERT_TRUE(groups.upsert({"c", "s1", "home", 1}));
    ASSERT_TRUE(groups.upsert({"a2", "s1", "work", 2}));
    auto listed = testutil::value(groups.list({.source_id = "s1"}));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, "c");
    EXPECT_EQ(listed[1], (SourceCategory{"a2", "s1", "work", 2}));
    EXPECT_EQ(testutil::value(groups.list({.source_id = "s1", .category_id = "work"})).size(), 1u);
    std::vector<std::string> by_category;
    for (const auto& g : testutil::value(groups.list({.category_id = "work"}))) {
        by_category.push_back(g.id);
    }
    EXPECT_THAT(by_category, ElementsAre("a2", "b"));
    EXPECT_EQ(groups.get("a").error().display(), "not found: source_category a");

    CategoryRepository categories(db);
    ASSERT_TRUE(categories.remove("work"));
    EXPECT_THAT(testutil::rows(*db, "SELECT id FROM source_category"), ElementsAre("c"));
    ASSERT_TRUE(groups.remove("c"));
    EXPECT_THAT(testutil::value(groups.list({})), IsEmpty());
}

TEST_F(CatalogueLinksTest, RefreshIntervalIsReadStrictly) {
    ASSERT_TRUE(repo.upsert(link("x", "s1", "email")));
    testutil::exec(*db, "UPDATE source_capability SET refresh_interval_seconds = 'hourly'");
    EXPECT_FALSE(repo.get("x"));
    testutil::exec(*db, "UPDATE source_capability SET refresh_interval_seconds = NULL");
    EXPECT_EQ(testutil::value(repo.get("x")).refresh_interval_seconds, std::nullopt);
}

}  // namespace
}  // namespace corvanta_core::store
