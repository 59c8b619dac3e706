/*
 * Tests AiPromptRepository: values are stored as given, listed by slug and replaced as a whole,
 * and a missing slug is an error for get but not for remove. The last test builds its own looser
 * table, to show that a row that does not fit the record fails the read.
 */
#include "store/catalogue/ai_prompt.hpp"

#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

AiPrompt prompt(std::string slug) {
    return AiPrompt{std::move(slug), "Name", "about", "Today is {{today}}.", 300, 0.3, 10};
}

TEST(AiPromptRepository, StoresValuesUncheckedAndListsBySlug) {
    auto db = testutil::open_memory();
    AiPromptRepository repo(db);
    // Zero tokens, a negative temperature and no description must come back unchanged, since the
    // repository does not judge values.
    AiPrompt odd = prompt("summary");
    odd.max_tokens = 0;
    odd.temperature = -0.5;
    odd.description.reset();
    ASSERT_TRUE(repo.upsert(odd));
    // Stored second but expected first, so the order has to come from the slug.
    ASSERT_TRUE(repo.upsert(prompt("action_items")));
    auto listed = repo.list();
    ASSERT_TRUE(listed) << listed.error().display();
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].slug, "action_items");
    EXPECT_EQ((*listed)[1], odd);

    // This record differs from the stored one in tokens, temperature, description and template, so
    // the comparison below covers a change in each of them.
    AiPrompt changed = prompt("summary");
    changed.system_template = "Other";
    ASSERT_TRUE(repo.upsert(changed));
    auto got = repo.get("summary");
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(*got, changed);
}

TEST(AiPromptRepository, MissingSlugIsNotFoundAndDeleteIsLenient) {
    auto db = testutil::open_memory();
    AiPromptRepository repo(db);
    auto missing = repo.get("action_items");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, DatabaseError::Kind::NotFound);
    EXPECT_EQ(missing.error().display(), "not found: ai_prompt action_items");
    EXPECT_TRUE(repo.remove("action_items"));
}

// A table of an older layout without NOT NULL lets a NULL into a required field: the read
// fails instead of inventing an empty name or a zero token count.
TEST(AiPromptRepository, NullInARequiredFieldFailsTheRead) {
    struct Case {
        const char* values;
        const char* error;
    };
    // Columns count from 0, so name is 1, max_tokens 4 and temperature 5. Description is NULL in
    // every row without being reported, as it is optional. 4294967296 is 2^32, which would read as
    // 0 if cut to 32 bits.
    const Case cases[] = {
        {"('p', NULL, NULL, 't', 300, 0.3, 0)", "Invalid column type Null at index: 1"},
        {"('p', 'n', NULL, 't', NULL, 0.3, 0)", "Invalid column type Null at index: 4"},
        {"('p', 'n', NULL, 't', 300, NULL, 0)", "Invalid column type Null at index: 5"},
        {"('p', 'n', NULL, 't', 4294967296, 0.3, 0)", "Integer 4294967296 out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        // The table is created here without NOT NULL on these columns, which is what lets the rows
        // with NULL be inserted at all.
        auto db = testutil::open_after(
            std::string("CREATE TABLE ai_prompt (slug TEXT PRIMARY KEY, name TEXT, description "
                        "TEXT, system_template TEXT, max_tokens INTEGER, temperature REAL, "
                        "updated_at REAL); INSERT INTO ai_prompt VALUES ") +
            c.values);
        ASSERT_TRUE(db) << db.error().display();
        AiPromptRepository repo(*db);
        auto got = repo.get("p");
        ASSERT_FALSE(got);
        EXPECT_THAT(got.error().display(), HasSubstr(c.error));
        // The list fails as well: one unreadable row is not left out of the result.
        EXPECT_FALSE(repo.list());
    }
}

}  // namespace
}  // namespace corvanta_core::store
