// The AI-model catalogue through the handle: keyed replacement, order, deletes.

#include "corvanta/storage_handle.hpp"

#include "api/family_handle_testutil.hpp"
#include "base/matchers_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

using AiModelsTest = testutil::FamilyHandleTest;

// The name is built from m.slug because the parameter has already been moved from. model("m", 1)
// gives slug "m", name "Model m" and quality 1, with the other fields left at their defaults.
AiModel model(std::string slug, std::int32_t quality) {
    AiModel m;
    m.slug = std::move(slug);
    m.name = "Model " + m.slug;
    m.quality_score = quality;
    return m;
}

// A failed listing turns into an empty vector, so it shows up as a mismatch against the expected
// slugs.
std::vector<std::string> slugs_of(const StorageHandle& h) {
    std::vector<std::string> out;
    for (const auto& m : h.list_ai_models().value_or(std::vector<AiModel>{})) {
        out.push_back(m.slug);
    }
    return out;
}

TEST_F(AiModelsTest, ASlugHoldsOneModelCarryingItsLastRecord) {
    ASSERT_THAT(handle->upsert_ai_model(model("m", 1)), IsOk());
    AiModel full = model("m", 7);
    full.description = "small";
    full.size = "1.2 GB";
    full.filename = "m.gguf";
    full.download_url = "https://models.invalid/m";
    full.sha256_checksum = std::string(64, 'a');
    full.min_memory_gb = 8;
    full.requires_neural_engine = true;
    full.min_chip_generation = "m2";
    full.is_recommended = true;
    full.updated_at = 99.5;
    ASSERT_THAT(handle->upsert_ai_model(full), IsOk());
    // Comparing whole records in a one-element list proves both that the second write replaced the
    // first and that every field survived the round trip.
    EXPECT_THAT(handle->list_ai_models(), Optional(ElementsAre(full)));

    // Optional fields go back to absent.
    ASSERT_THAT(handle->upsert_ai_model(model("m", 7)), IsOk());
    EXPECT_THAT(handle->list_ai_models(), Optional(ElementsAre(model("m", 7))));
}

TEST_F(AiModelsTest, ModelsListByQualityThenSlugAndDeletesNeedNoRow) {
    ASSERT_THAT(handle->upsert_ai_model(model("c", 3)), IsOk());
    ASSERT_THAT(handle->upsert_ai_model(model("b", 1)), IsOk());
    ASSERT_THAT(handle->upsert_ai_model(model("a", 1)), IsOk());
    // Inserted as c, b, a: the two of quality 1 come first, ordered by slug, and c with quality 3
    // comes last, so lower scores lead.
    EXPECT_THAT(slugs_of(*handle), ElementsAre("a", "b", "c"));

    ASSERT_THAT(handle->delete_ai_model("unknown"), IsOk());
    ASSERT_THAT(handle->delete_ai_model("b"), IsOk());
    EXPECT_THAT(slugs_of(*handle), ElementsAre("a", "c"));
    // The row is already gone, so a repeated delete must succeed just as the unknown slug did.
    ASSERT_THAT(handle->delete_ai_model("b"), IsOk());

    // Any non-zero integer reads as true.
    side_exec("UPDATE ai_model SET requires_neural_engine = 2, is_recommended = -1");
    auto listed = handle->list_ai_models();
    ASSERT_THAT(listed, IsOk());
    for (const auto& m : *listed) {
        // Both remaining models, a and c, were given 2 and -1 directly in the table, values the
        // handle's own bool fields cannot express.
        EXPECT_TRUE(m.requires_neural_engine && m.is_recommended) << m.slug;
    }
    ASSERT_THAT(handle->delete_ai_model("a"), IsOk());
    ASSERT_THAT(handle->delete_ai_model("c"), IsOk());
    EXPECT_THAT(handle->list_ai_models(), Optional(IsEmpty()));
}

}  // namespace
}  // namespace corvanta_core
