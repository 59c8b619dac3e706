// Change sets through the handle, between two account databases opened with the extension the
// build produced: this device's changes go out, a peer's come in all or nothing, and nothing
// outside the replicated tables is ever reached from a peer.

#include "corvanta/storage_handle.hpp"

#include "base/json.hpp"
#include "base/matchers_testutil.hpp"
#include "base/temp_dir_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvanta_core {
namespace {

namespace json = corvanta_base::json;
using corvanta_base::testutil::IsOk;
using corvanta_base::testutil::TempDir;
using ::testing::IsEmpty;
using ::testing::Optional;
using ::testing::SizeIs;
using ::testing::StartsWith;
using Kind = CoreStorageError::Kind;

Activity activity(std::string id, std::string title) {
    Activity a;
    a.id = std::move(id);
    a.title = std::move(title);
    a.created_at = 1;
    a.updated_at = 1;
    return a;
}

// Gives 'id=title' strings, so one comparison checks both which rows arrived and their content. A
// failed listing looks like an empty one.
std::vector<std::string> activity_ids(const StorageHandle& handle) {
    std::vector<std::string> ids;
    for (const Activity& a : handle.list_activities({}).value_or(std::vector<Activity>{})) {
        ids.push_back(a.id + "=" + a.title);
    }
    return ids;
}

class ChangesetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened_local =
            StorageHandle::open_with_crsqlite(dir.file("local.db"), CORVANTA_CRSQLITE_TEST_PATH);
        auto opened_peer =
            StorageHandle::open_with_crsqlite(dir.file("peer.db"), CORVANTA_CRSQLITE_TEST_PATH);
        ASSERT_THAT(opened_local, IsOk());
        ASSERT_THAT(opened_peer, IsOk());
        local = std::move(*opened_local);
        peer = std::move(*opened_peer);
    }

    // The local device's changes since the open, after writing two activities.
    std::string local_changes() {
        // Read before the writes, so the extraction covers the two activities and nothing older.
        const std::int64_t since = local->crsql_db_version().value_or(-1);
        EXPECT_THAT(local->upsert_activity(activity("a1", "Call Anna")), IsOk());
        EXPECT_THAT(local->upsert_activity(activity("a2", "Book venue")), IsOk());
        auto extracted = local->extract_changes_since(since);
        // The outer Optional checks that the call succeeded, the inner one that there was
        // something to extract. Having no changes is a success with an empty value.
        EXPECT_THAT(extracted, Optional(Optional(::testing::_)));
        return extracted && *extracted ? (*extracted)->data_json : std::string("[]");
    }

    // Declared before the handles, so it is destroyed after them: members go in reverse order, and
    // the databases are released before their directory.
    TempDir dir{"corvanta-changesets"};
    std::shared_ptr<StorageHandle> local;
    std::shared_ptr<StorageHandle> peer;
};

TEST_F(ChangesetTest, LocalChangesTravelToThePeerAndAreNotSentBack) {
    auto site = local->crsql_site_id();
    ASSERT_THAT(site, Optional(SizeIs(16)));
    EXPECT_EQ(local->crsql_site_id(), site);
    EXPECT_NE(peer->crsql_site_id(), site);

    const std::int64_t before = *local->crsql_db_version();
    EXPECT_THAT(local->extract_changes_since(before),
                Optional(std::optional<ChangesetExtraction>()));
    ASSERT_THAT(local->upsert_activity(activity("a1", "Call Anna")), IsOk());
    auto extracted = local->extract_changes_since(before);
    ASSERT_THAT(extracted, Optional(Optional(::testing::_)));
    EXPECT_EQ((*extracted)->new_version, *local->crsql_db_version());
    EXPECT_GT((*extracted)->new_version, before);
    // The given version is exclusive, so new_version can be passed straight to the next extraction
    // without sending the same changes twice.
    EXPECT_THAT(local->extract_changes_since((*extracted)->new_version),
                Optional(std::optional<ChangesetExtraction>()));

    // Taken before the merge. A mark read afterwards would give an empty extraction whatever the
    // merge had recorded.
    const std::int64_t peer_mark = *peer->crsql_db_version();
    EXPECT_THAT(peer->apply_changeset((*extracted)->data_json), Optional(true));
    EXPECT_THAT(activity_ids(*peer), ::testing::ElementsAre("a1=Call Anna"));
    // What a peer sent is never extracted as the peer's own change.
    EXPECT_THAT(peer->extract_changes_since(peer_mark),
                Optional(std::optional<ChangesetExtraction>()));
    // The site id stays with the file.
    const auto path = local->path();
    // The path was copied out first because the handle is gone after this. The test gives up its
    // handle so that the id has to come from the file and not from an open connection.
    local.reset();
    auto reopened = StorageHandle::open_with_crsqlite(path, CORVANTA_CRSQLITE_TEST_PATH);
    ASSERT_THAT(reopened, IsOk());
    EXPECT_EQ((*reopened)->crsql_site_id(), site);
}

// Each change set holds the two activities' rows with one element spoilt; none of it may land.
TEST_F(ChangesetTest, AChangeSetIsAppliedWholeOrNotAtAll) {
    const std::string good = local_changes();
    auto parsed = json::parse(good);
    ASSERT_TRUE(parsed.has_value());
    const json::Array rows = *parsed->if_array();
    // With at least four rows the middle one has valid rows on both sides: for four, index 2
    // follows two good rows. A merge that stopped halfway would leave those behind.
    ASSERT_GE(rows.size(), 4u);
    const std::size_t middle = rows.size() / 2;
    const std::string m = "malformed changeset row: ";
    struct Case {
        const char* name;
        std::size_t at;
        std::function<void(json::Value&)> spoil;
        // Empty: the merge itself refuses (SQLite's text).
        std::string error;
    };
    // A spoilt last row is the hardest case, since everything before it is valid. The unknown
    // column passes the row checks and fails in the merge itself, so its error is SQLite's and not
    // a 'malformed changeset row' text.
    const std::vector<Case> cases = {
        {"foreign table in the middle", middle,
         [](json::Value& v) { v.set("tbl", "automation_state").set("cid", "value"); },
         m + "'tbl' is not a replicated table"},
        {"foreign table last", rows.size() - 1, [](json::Value& v) { v.set("tbl", "message"); },
         m + "'tbl' is not a replicated table"},
        {"last row without a table", rows.size() - 1,
         [](json::Value& v) { v.if_object()->erase("tbl"); }, m + "missing/empty 'tbl'"},
        {"key not Base64 in the middle", middle, [](json::Value& v) { v.set("pk", "*"); },
         m + "'pk' not valid base64"},
        {"unknown value type in the middle", middle, [](json::Value& v) { v.set("vt", "x"); },
         m + "unknown vt 'x'"},
        {"column the table lacks in the middle", middle,
         [](json::Value& v) { v.set("cid", "no_such_column"); }, ""},
    };
    const std::int64_t version = *peer->crsql_db_version();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that each set has exactly one spoilt element.
        json::Array spoilt = rows;
        c.spoil(spoilt[c.at]);
        auto text = json::write_sorted(json::Value(std::move(spoilt)));
        ASSERT_TRUE(text.has_value());
        auto applied = peer->apply_changeset(*text);
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error().kind, Kind::Other);
        if (!c.error.empty()) {
            EXPECT_EQ(applied.error().message, c.error);
        } else {
            // Reported with SQLite's own text, without the storage layer's prefix.
            EXPECT_THAT(applied.error().message, ::testing::Not(StartsWith("sqlite error: ")));
        }
        EXPECT_THAT(activity_ids(*peer), IsEmpty());
        // The version must not move either. It is read once before the loop, so a change left by
        // any case would also show up in the later ones.
        EXPECT_EQ(peer->crsql_db_version(), version);
    }
    // The same set unspoilt applies; an empty one writes nothing.
    EXPECT_THAT(peer->apply_changeset("[]"), Optional(false));
    // Applied after all the refusals, which also shows that none of them left the peer unable to
    // merge.
    EXPECT_THAT(peer->apply_changeset(good), Optional(true));
    EXPECT_THAT(activity_ids(*peer), ::testing::ElementsAre("a1=Call Anna", "a2=Book venue"));
}

TEST_F(ChangesetTest, TextThatIsNotAChangeSetIsRefusedWithTheReadersText) {
    // Two texts that end too early, a valid value that is not an array, and an array with text
    // after it.
    for (const char* text : {"", "{", "{}", "[1] x"}) {
        SCOPED_TRACE(text);
        auto applied = peer->apply_changeset(text);
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error().kind, Kind::Other);
        EXPECT_THAT(applied.error().message, ::testing::Not(StartsWith("serialisation error")));
        EXPECT_THAT(applied.error().message, ::testing::Not(IsEmpty()));
    }
    // The text parses as an array but its element is not an object, so the refusal comes from
    // reading the row.
    EXPECT_THAT(peer->apply_changeset("[1]"), ::testing::Not(IsOk()));
}

TEST(ChangesetWithoutExtension, EveryCallFailsWithSqlitesText) {
    TempDir dir("corvanta-changesets");
    auto handle = StorageHandle::open(dir.file("plain.db"));
    ASSERT_THAT(handle, IsOk());
    const StorageHandle& h = **handle;
    // Generic because the four calls return different result types. An unexpected success is
    // recorded as a failure here and gives a default error in its place.
    auto failure = [](const auto& result) {
        EXPECT_FALSE(result.has_value());
        return result.has_value() ? CoreStorageError{} : result.error();
    };
    const std::vector<std::pair<const char*, CoreStorageError>> calls = {
        {"site id", failure(h.crsql_site_id())},
        {"version", failure(h.crsql_db_version())},
        {"extract", failure(h.extract_changes_since(0))},
        {"apply", failure(h.apply_changeset(
                      R"([{"tbl":"activity","pk":"AQMBYQ==","cid":"title","val":"x","vt":"t",)"
                      R"("cv":1,"dv":1,"sid":"QkJCQkJCQkJCQkJCQkJCQg==","cl":1,"seq":0}])"))},
    };
    for (const auto& [name, error] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(error.kind, Kind::Other);
        // The prefix is added by display() to SQLite's bare text. The match stops after 'no such '
        // because SQLite names either a function or a table there, depending on the call.
        EXPECT_THAT(error.display(), StartsWith("storage error: no such "));
    }
}

}  // namespace
}  // namespace corvanta_core
