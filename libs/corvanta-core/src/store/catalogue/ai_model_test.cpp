/*
 * Tests AiModelRepository on in-memory databases, from list order and full replacement on upsert
 * to missing slugs and strict reads. The builder fills each record completely, so a test can
 * compare whole records after a round trip. Where a bad or unusual value is needed, a valid row is
 * stored first and then changed with raw SQL, because the typed record could not carry it.
 */
#include "store/catalogue/ai_model.hpp"

#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

AiModel model(std::string slug, std::int32_t quality) {
    AiModel m;
    m.slug = std::move(slug);
    m.name = "Model " + m.slug;
    m.description = "described";
    m.size = "1.2 GB";
    m.filename = m.slug + ".gguf";
    m.download_url = "https://models.example/" + m.slug;
    m.sha256_checksum = std::string(64, 'a');
    m.min_memory_gb = 8;
    m.requires_neural_engine = true;
    m.min_chip_generation = "m1";
    m.quality_score = quality;
    m.is_recommended = false;
    // The fraction .25 has an exact binary form, and the field is part of the whole-record
    // comparison after a round trip.
    m.updated_at = 1700000000.25;
    return m;
}

std::vector<std::string> slugs(const std::vector<AiModel>& models) {
    std::vector<std::string> out;
    for (const auto& m : models) {
        out.push_back(m.slug);
    }
    return out;
}

TEST(AiModelRepository, ListsLowestQualityFirstThenSlug) {
    auto db = testutil::open_memory();
    AiModelRepository repo(db);
    // "beta" is stored before "alpha" with the same quality of 5, and the lowest quality comes
    // last, so insertion order cannot produce the expected list.
    for (const auto& m : {model("zeta", 2), model("beta", 5), model("alpha", 5), model("mu", 1)}) {
        ASSERT_TRUE(repo.upsert(m));
    }
    auto listed = repo.list();
    ASSERT_TRUE(listed) << listed.error().display();
    EXPECT_THAT(slugs(*listed), ElementsAre("mu", "zeta", "alpha", "beta"));
}

TEST(AiModelRepository, UpsertReplacesEveryFieldAndRoundTrips) {
    auto db = testutil::open_memory();
    AiModelRepository repo(db);
    ASSERT_TRUE(repo.upsert(model("m", 3)));
    AiModel later = model("m", 9);
    // Both optional fields go from set to empty. An upsert that skipped empty values would leave
    // the old text behind and fail the comparison.
    later.description.reset();
    later.min_chip_generation.reset();
    later.requires_neural_engine = false;
    later.is_recommended = true;
    later.download_url = "https://mirror.example/m";
    ASSERT_TRUE(repo.upsert(later));
    auto got = repo.get("m");
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(*got, later);
    // The second upsert has to reuse the row of slug "m" and not add another.
    EXPECT_EQ(testutil::count(*db, "SELECT COUNT(*) FROM ai_model"), 1);
}

TEST(AiModelRepository, GetOfUnknownSlugIsNotFoundAndDeleteIsLenient) {
    auto db = testutil::open_memory();
    AiModelRepository repo(db);
    ASSERT_TRUE(repo.upsert(model("Known", 1)));
    auto missing = repo.get("known");  // slugs are case-sensitive
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, DatabaseError::Kind::NotFound);
    EXPECT_EQ(missing.error().display(), "not found: ai_model known");
    EXPECT_TRUE(repo.remove("absent"));
    EXPECT_TRUE(repo.remove("Known"));
    // By now the row is gone, so this covers deleting the same slug twice.
    EXPECT_TRUE(repo.remove("Known"));
    EXPECT_EQ(testutil::count(*db, "SELECT COUNT(*) FROM ai_model"), 0);
}

// Rows written by other means are read strictly: a value that is not of its field's type fails
// the whole list instead of turning into 0.
TEST(AiModelRepository, ReadsRefuseValuesOfTheWrongType) {
    struct Case {
        const char* update;
        const char* error;
    };
    // The index in each message counts from 0 in the select's column list, so min_memory_gb, the
    // eighth column, is 7. 1099511627776 is 2^40, which would become 0 if cut to 32 bits, and
    // -2147483649 is one below the smallest 32-bit integer. Both must fail as out of range and not
    // wrap.
    const Case cases[] = {
        {"UPDATE ai_model SET min_memory_gb = 'eight'", "Invalid column type Text at index: 7"},
        {"UPDATE ai_model SET quality_score = 1099511627776",
         "Integer 1099511627776 out of range at index 10"},
        {"UPDATE ai_model SET min_memory_gb = -2147483649",
         "Integer -2147483649 out of range at index 7"},
        {"UPDATE ai_model SET requires_neural_engine = 1.5",
         "Invalid column type Real at index: 8"},
        {"UPDATE ai_model SET updated_at = 'soon'", "Invalid column type Text at index: 12"},
        {"UPDATE ai_model SET name = x'00'", "Invalid column type Blob at index: 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.update);
        // A new database per case keeps one planted value from causing the failure expected of the
        // next.
        auto db = testutil::open_memory();
        AiModelRepository repo(db);
        ASSERT_TRUE(repo.upsert(model("a", 1)));
        testutil::exec(*db, c.update);
        auto listed = repo.list();
        ASSERT_FALSE(listed);
        EXPECT_EQ(listed.error().kind, DatabaseError::Kind::Sqlite);
        EXPECT_THAT(listed.error().display(), HasSubstr(c.error));
        EXPECT_FALSE(repo.get("a"));
    }
}

TEST(AiModelRepository, AnyNonZeroFlagReadsAsTrue) {
    auto db = testutil::open_memory();
    AiModelRepository repo(db);
    ASSERT_TRUE(repo.upsert(model("a", 1)));
    // The builder sets is_recommended to false, so reading true shows that the planted 2 came
    // through; -7 covers a negative flag.
    testutil::exec(*db, "UPDATE ai_model SET requires_neural_engine = -7, is_recommended = 2");
    auto got = repo.get("a");
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_TRUE(got->requires_neural_engine);
    EXPECT_TRUE(got->is_recommended);
}

}  // namespace
}  // namespace corvanta_core::store
