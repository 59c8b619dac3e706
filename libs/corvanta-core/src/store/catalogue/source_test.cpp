#include "store/catalogue/source.hpp"

#include "schema/storage_testutil.hpp"
#include "store/catalogue/capability.hpp"
#include "store/catalogue/category.hpp"
#include "store/catalogue/source_capability.hpp"
#include "store/catalogue/source_category.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

namespace corvanta_core::store {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

Source source(std::string id, std::string name, std::string slug) {
    Source s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.slug = std::move(slug);
    s.created_at = 1;
    s.updated_at = 2;
    return s;
}

class Recorder final : public SourceObserver {
  public:
    void on_change(std::vector<Source> snapshot) override {
        std::lock_guard lock(mu_);
        std::vector<std::string> ids;
        for (const auto& s : snapshot) {
            ids.push_back(s.id);
        }
        calls_.push_back(std::move(ids));
    }
    std::vector<std::vector<std::string>> take() {
        std::lock_guard lock(mu_);
        return std::exchange(calls_, {});
    }

  private:
    std::mutex mu_;
    std::vector<std::vector<std::string>> calls_;
};

// Refresh tokens are sent to the token URL: only https to a named host, never with credentials.
TEST(TokenUrl, OnlyHttpsWithAHostAndNoCredentials) {
    struct Case {
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        {"https://oauth2.example.com/token", true},
        {"HTTPS://login.example.com:8443/oauth/v2.0/token?x=1#f", true},
        {"https://example.com", true},
        {"https://[::1]:443/token", true},
        {"https://a_b.example/token", true},
        {"http://oauth2.example.com/token", false},
        {"ftp://example.com/token", false},
        {"//example.com/token", false},
        {"example.com/token", false},
        {"https:///token", false},
        {"https://", false},
        {"https://:443/token", false},
        {"https://user:secret@example.com/token", false},
        {"https://user@example.com/token", false},
        {"https://@example.com/token", false},
        {"https://example.com:/token", false},
        {"https://example.com:99999999/token", false},
        {"https://example.com:44a/token", false},
        {"https://exa mple.com/token", false},
        {"https://example.com/to ken", false},
        {"https://example.com\\@evil.test/token", false},
        {"https://example.com\r\nX-Injected: 1", false},
        {" https://example.com/token", false},
        {"https://evil.test#@example.com", true},
        {"https://...", false},
        {"https://[::1/token", false},
        {"https://[]/token", false},
        {"https://ex\xC3\xA4mple.com/token", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_acceptable_token_url(c.url), c.accepted);
    }
}

TEST(TokenUrl, UpsertRefusesAnUnacceptableTokenUrlWithoutEchoingIt) {
    const std::string bad_url = "invalid data: " + std::string(kTokenUrlRefused);
    const std::string bad_config = "invalid data: " + std::string(kOAuthConfigRefused);
    struct Case {
        std::optional<std::string> oauth_config;
        // Empty when accepted.
        std::string refusal;
    };
    const Case cases[] = {
        {std::nullopt, ""},
        {R"({"token_url":"https://oauth2.example.com/token","client_id":"abc"})", ""},
        {R"({"client_id":"abc","token_url":"https://oauth2.example.com/token","scopes":[]})", ""},
        {R"({"token_url":"http://oauth2.example.com/token"})", bad_url},
        {R"({"token_url":"https://user:pw@oauth2.example.com/token"})", bad_url},
        {R"({"token_url":42})", bad_url},
        {R"({"token_url":""})", bad_url},
        // No token URL: provider sync refreshes through the platform.
        {R"({"client_id":"abc"})", ""},
        {R"({"token_url":null})", ""},
        {"{}", ""},
        // Text the strict reader refuses is never stored unchecked: a lenient reader would take
        // the last of two token URLs.
        {R"({"token_url":"https://oauth2.example.com/token","token_url":"http://pw.example/t"})",
         bad_config},
        {R"({"token_url":"https://a.example/t","token_url":"https://b.example/t"})", bad_config},
        {R"({"token_url":"https://a.example/t","client_id":"x","client_id":"y"})", bad_config},
        {R"({"token_url":"https://a.example/t"} trailing)", bad_config},
        {"not json at all", bad_config},
        {R"(["https://x"])", bad_config},
        {R"("https://oauth2.example.com/token")", bad_config},
        {"", bad_config},
    };
    auto db = testutil::open_memory();
    SourceRepository repo(db);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oauth_config.value_or("<none>"));
        ++n;
        Source s = source("s" + std::to_string(n), "Mail", "mail-" + std::to_string(n));
        s.oauth_config = c.oauth_config;
        auto done = repo.upsert(s);
        EXPECT_EQ(done.has_value(), c.refusal.empty());
        if (!done) {
            EXPECT_EQ(done.error().kind, DatabaseError::Kind::InvalidData);
            EXPECT_EQ(done.error().display(), c.refusal);
            EXPECT_THAT(done.error().display(), Not(HasSubstr("pw")));
            EXPECT_FALSE(repo.get(s.id));
        } else {
            EXPECT_EQ(testutil::value(repo.get(s.id)), s);
        }
    }
}

TEST(TokenUrl, ReadingChecksRowsWrittenByOtherMeans) {
    auto url = oauth_token_url(R"({"token_url":"https://oauth2.example.com/token"})");
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, std::optional<std::string>("https://oauth2.example.com/token"));
    EXPECT_EQ(testutil::value(oauth_token_url("{}")), std::nullopt);
    auto refused = oauth_token_url(R"({"token_url":"http://plain.example/token"})");
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().display(), Not(HasSubstr("plain.example")));
}

TEST(SourceRepository, ListsByNameThenIdAndFiltersBySlugExactly) {
    auto db = testutil::open_memory();
    SourceRepository repo(db);
    EXPECT_THAT(testutil::value(repo.list({})), IsEmpty());
    for (const auto& s : {source("b", "mail", "m1"), source("a", "mail", "m2"),
                          source("c", "Mail", "m3"), source("d", "Calendar", "Cal")}) {
        ASSERT_TRUE(repo.upsert(s));
    }
    auto ids = [&](const SourceFilter& f) {
        std::vector<std::string> out;
        for (const auto& s : testutil::value(repo.list(f))) {
            out.push_back(s.id);
        }
        return out;
    };
    EXPECT_THAT(ids({}), ElementsAre("d", "c", "a", "b"));
    EXPECT_THAT(ids({.slug = "Cal"}), ElementsAre("d"));
    EXPECT_THAT(ids({.slug = "cal"}), IsEmpty());

    auto missing = repo.get("zz");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "not found: source zz");

    // The slug is unique across ids: nothing is written.
    auto clash = repo.upsert(source("e", "Other", "m1"));
    ASSERT_FALSE(clash);
    EXPECT_TRUE(clash.error().sqlite.is_constraint());
    EXPECT_FALSE(repo.get("e"));
}

// Deleting a provider removes its junction rows through the foreign keys; only the source's own
// observers hear about it, and only when a row went.
TEST(SourceRepository, DeleteCascadesAndNotifiesOnlySourceObservers) {
    auto db = testutil::open_memory();
    SourceRepository sources(db);
    CapabilityRepository capabilities(db);
    CategoryRepository categories(db);
    SourceCapabilityRepository links(db);
    SourceCategoryRepository groups(db);

    ASSERT_TRUE(sources.upsert(source("s", "Mail", "mail")));
    ASSERT_TRUE(sources.upsert(source("t", "Tasks", "tasks")));
    ASSERT_TRUE(capabilities.upsert({"c1", "Email", "email", std::nullopt, 1}));
    ASSERT_TRUE(capabilities.upsert({"c2", "Calendar", "calendar", std::nullopt, 1}));
    ASSERT_TRUE(categories.upsert({"g", "Productivity", "productivity", std::nullopt, 1}));
    ASSERT_TRUE(links.upsert({"sc1", "s", "c1", "pull", 300, "{}", 1}));
    ASSERT_TRUE(links.upsert({"sc2", "s", "c2", std::nullopt, std::nullopt, std::nullopt, 1}));
    ASSERT_TRUE(links.upsert({"tc1", "t", "c1", std::nullopt, std::nullopt, std::nullopt, 1}));
    ASSERT_TRUE(groups.upsert({"sg", "s", "g", 1}));

    auto source_seen = std::make_shared<Recorder>();
    auto sub = sources.observe({}, source_seen);
    ASSERT_TRUE(sub);
    EXPECT_THAT(source_seen->take(), ElementsAre(ElementsAre("s", "t")));

    struct LinkRecorder final : SourceCapabilityObserver {
        int calls = 0;
        void on_change(std::vector<SourceCapability>) override { ++calls; }
    };
    auto link_seen = std::make_shared<LinkRecorder>();
    auto link_sub = links.observe({}, link_seen);
    ASSERT_TRUE(link_sub);
    EXPECT_EQ(link_seen->calls, 1);

    ASSERT_TRUE(sources.remove("s"));
    EXPECT_THAT(source_seen->take(), ElementsAre(ElementsAre("t")));
    EXPECT_EQ(link_seen->calls, 1);
    EXPECT_THAT(testutil::rows(*db, "SELECT id FROM source_capability"), ElementsAre("tc1"));
    EXPECT_EQ(testutil::count(*db, "SELECT COUNT(*) FROM source_category"), 0);

    ASSERT_TRUE(sources.remove("s"));
    EXPECT_THAT(source_seen->take(), IsEmpty());
}

TEST(SourceRepository, UpdateInPlaceKeepsJunctionRows) {
    auto db = testutil::open_memory();
    SourceRepository sources(db);
    CapabilityRepository capabilities(db);
    SourceCapabilityRepository links(db);
    ASSERT_TRUE(sources.upsert(source("s", "Mail", "mail")));
    ASSERT_TRUE(capabilities.upsert({"c", "Email", "email", std::nullopt, 1}));
    ASSERT_TRUE(links.upsert({"sc", "s", "c", "pull", 60, R"({"b":1, "a":[2]})", 1}));

    Source renamed = source("s", "Mail 2", "mail2");
    renamed.created_at = 99;
    renamed.logo_format = "svg";
    renamed.error_patterns = R"([{"pattern":"x"}])";
    ASSERT_TRUE(sources.upsert(renamed));
    ASSERT_TRUE(capabilities.upsert({"c", "E-mail", "e-mail", "desc", 7}));
    EXPECT_EQ(testutil::value(sources.get("s")), renamed);
    auto link = testutil::value(links.get("sc"));
    EXPECT_EQ(link.configuration_json, std::optional<std::string>(R"({"b":1, "a":[2]})"));
}

}  // namespace
}  // namespace corvanta_core::store
