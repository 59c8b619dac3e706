// Synced preferences through the handle: the checks and their texts, tombstones, and the
// observers of the lane.

#include "corvanta/storage_handle.hpp"

#include "api/family_handle_testutil.hpp"
#include "base/matchers_testutil.hpp"
#include "schema/storage_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanta_core {
namespace {

using corvanta_base::testutil::IsOk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testutil::outcome;

using SyncedPrefsTest = testutil::FamilyHandleTest;

// The defaults form a valid active row, so a case spells out just the field it is about. The value
// is raw JSON text: "1" is a number, and a JSON string needs its own quotes inside.
SyncedPref synced_pref(std::string ns, std::string key, std::string value = "1",
                       double updated_at = 1, std::string status = "active") {
    return SyncedPref{std::move(ns), std::move(key), std::move(value), updated_at,
                      std::move(status)};
}

// "namespace/key=value@updated_at:status" of every row, in list order.
std::vector<std::string> rows_of(const StorageResult<std::vector<SyncedPref>>& listed) {
    std::vector<std::string> out;
    // A failed list turns into no rows here, so an empty result alone does not prove that the list
    // call succeeded.
    for (const auto& p : listed.value_or(std::vector<SyncedPref>{})) {
        out.push_back(p.namespace_ + "/" + p.key + "=" + p.value + "@" +
                      std::to_string(static_cast<int>(p.updated_at)) + ":" + p.status);
    }
    return out;
}

TEST_F(SyncedPrefsTest, ChecksTheRecordBeforeWritingAndStoresItAsGiven) {
    const std::string blank =
        "Other: storage error: invalid data: synced preference namespace "
        "and key must not be blank";
    struct Case {
        SyncedPref input;
        std::string outcome;
    };
    // The accepted rows use different keys, so all five must appear in the list below. Blank means
    // empty or whitespace only: "   " is refused, while " ns " passes with its spaces and sorts
    // ahead of "ns". "Active" shows that the status is matched by exact case.
    const std::vector<Case> cases = {
        {synced_pref("ns", "number", "42"), "ok"},
        {synced_pref("ns", "text", "\"quoted\""), "ok"},
        {synced_pref("ns", "flag", " true "), "ok"},
        {synced_pref("ns", "none", "null"), "ok"},
        {synced_pref(" ns ", "spaced", "{}"), "ok"},
        {synced_pref("   ", "k"), blank},
        {synced_pref("ns", ""), blank},
        {synced_pref("ns", "k", "1", 1, "Active"),
         "Other: storage error: invalid data: synced preference status must be active or "
         "deleted"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(handle->upsert_synced_pref(c.input)), c.outcome)
            << c.input.namespace_ << "/" << c.input.key;
    }
    // A bare word is not JSON. Only the start of the message is compared, because what follows the
    // colon is detail about the parse failure.
    EXPECT_THAT(outcome(handle->upsert_synced_pref(synced_pref("ns", "k", "on"))),
                StartsWith("Other: storage error: invalid data: synced preference value must be "
                           "JSON: "));
    // A delete applies the same blank check as an upsert and gives the same text, here for a key
    // of one space.
    EXPECT_EQ(outcome(handle->delete_synced_pref("ns", " ", 1)), blank);

    // Ordered by namespace, then key; spaces kept; values as written.
    EXPECT_THAT(
        rows_of(handle->list_synced_prefs({})),
        ElementsAre(" ns /spaced={}@1:active", "ns/flag= true @1:active", "ns/none=null@1:active",
                    "ns/number=42@1:active", "ns/text=\"quoted\"@1:active"));
}

TEST_F(SyncedPrefsTest, ADeleteIsATombstoneThatAnActiveWriteRevives) {
    ASSERT_THAT(handle->upsert_synced_pref(synced_pref("weekly_review", "weekday", "3", 10)),
                IsOk());
    // The tombstone takes the time passed to the delete, 20, not the 10 of the row it replaces,
    // and the value 3 is gone.
    ASSERT_THAT(handle->delete_synced_pref("weekly_review", "weekday", 20), IsOk());
    EXPECT_THAT(rows_of(handle->list_synced_prefs({})),
                ElementsAre("weekly_review/weekday=null@20:deleted"));
    // Leaving a tombstone out takes an explicit status filter; the empty filter above returned it.
    EXPECT_THAT(rows_of(handle->list_synced_prefs({.status = "active"})), IsEmpty());

    // The write is unconditional: an older time still replaces the row.
    ASSERT_THAT(handle->upsert_synced_pref(synced_pref("weekly_review", "weekday", "5", 5)),
                IsOk());
    EXPECT_THAT(
        rows_of(handle->list_synced_prefs({.namespace_ = "weekly_review", .status = "active"})),
        ElementsAre("weekly_review/weekday=5@5:active"));
}

TEST_F(SyncedPrefsTest, AnObserverGetsItsNamespaceAfterEveryWriteAndNothingAfterARefusal) {
    // Stored before the observer registers, so the first delivery has a row to show.
    ASSERT_THAT(handle->upsert_synced_pref(synced_pref("a", "k1")), IsOk());
    auto seen = std::make_shared<testutil::Recorder<SyncedPrefObserver, SyncedPref>>();
    auto sub = handle->observe_synced_prefs({.namespace_ = "a"}, seen);
    ASSERT_THAT(sub, IsOk());
    // Registering alone causes one delivery. Taking it here also empties the recorder, so the
    // count of two further down covers just the later writes.
    auto first = seen->taken();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_THAT(rows_of(first[0]), ElementsAre("a/k1=1@1:active"));

    // A write in namespace b still triggers a delivery, but its rows are those of a, unchanged: k1
    // with value 1 at time 1. The delete that follows causes the second delivery, and there the
    // tombstone is included because the filter names no status.
    ASSERT_THAT(handle->upsert_synced_pref(synced_pref("b", "k")), IsOk());
    ASSERT_THAT(handle->delete_synced_pref("a", "k1", 2), IsOk());
    auto after = seen->taken();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_THAT(rows_of(after[0]), ElementsAre("a/k1=1@1:active"));
    EXPECT_THAT(rows_of(after[1]), ElementsAre("a/k1=null@2:deleted"));

    // The value is refused before anything is stored, so there is no change to announce and the
    // recorder stays empty.
    EXPECT_FALSE(handle->upsert_synced_pref(synced_pref("a", "k2", "not json")).has_value());
    EXPECT_THAT(seen->taken(), IsEmpty());
}

}  // namespace
}  // namespace corvanta_core
