/*
 * Exercises the proof that a device's checkpoint candidate equals the state reached by replaying
 * retained history, and the extraction of a checkpoint from a device's database. The fixture plays
 * the relay: device a produces numbered change sets, a base and a candidate, and b lends its
 * extension path. A validation runs in a fixed order: it begins with the candidate, takes an
 * optional base, then change sets in relay order, and is consumed by the finish call, which yields
 * the verification or rejection frame. The reason for a rejection shows in the validation's error
 * and in the log, not in that frame.
 */
#include "device_sync/checkpoint.hpp"

#include "base/logging_testutil.hpp"
#include "base/uuid.hpp"
#include "device_sync/two_devices_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvanta_core::device_sync {
namespace {

using corvanta_base::log::CaptureLogs;
using corvanta_base::log::Level;
using ::testing::ElementsAre;

// The relay's retained history of device a: change sets with relay sequences 1 to 11, a
// verified checkpoint of a's state as of sequence 4, and a candidate of its state as of 10.
class CheckpointTest : public testutil::TwoDevices {
  protected:
    // Every later test counts on this numbering: relay n carries the single preference kn, so a
    // base covering 4 must be followed by 5, and a candidate covering 10 needs the history through
    // 10.
    void SetUp() override {
        TwoDevices::SetUp();
        replication::SyncStateRepository watermark(a);
        for (std::int64_t relay = 1; relay <= 11; ++relay) {
            if (relay == 11) {
                // Sealed before k11 is written, so the candidate holds k1 to k10. Taken after the
                // add below, it would hold one change more than its coverage of 10 claims.
                candidate = checkpoint_frame("cand-10", 10, true);
            }
            add_pref(*a, "k" + std::to_string(relay), std::to_string(relay));
            auto built = build_changeset_upload(*a, key);
            ASSERT_TRUE(built && *built);
            SyncMessage frame = (*built)->frame;
            frame.relay_sequence = relay;
            history[relay] = frame;
            // The watermark is stored before the next preference is written, so that the next
            // upload starts behind this one and carries just its own change.
            ASSERT_TRUE(watermark.set_last_extracted_db_version((*built)->watermark));
            if (relay == 4) {
                // Sealed after k4 is written and before k5, which makes its content match coverage
                // 4 exactly.
                base = checkpoint_frame("base-4", 4, false);
            }
        }
    }

    // Seals whatever a holds at the moment of the call. The coverage is the caller's claim and is
    // not checked against the state here, so the moment of the call decides whether the frame is
    // truthful. Coverage and site id must be the ones used for sealing, because the receiver
    // rebuilds the decryption context from them.
    SyncMessage checkpoint_frame(std::string id, std::int64_t coverage, bool is_candidate) {
        SyncMessage f;
        f.type = SyncMessageType::Upsert;
        f.entity_type = "changeset_checkpoint";
        f.entity_id = std::move(id);
        f.data = seal_checkpoint(*a, coverage);
        f.site_id = site_of(*a);
        f.checkpoint_coverage_sequence = coverage;
        f.checkpoint_candidate = is_candidate;
        return f;
    }

    // Takes from b nothing but the path of the extension; b's own database is not handed to the
    // validation.
    CheckpointValidation begin(const SyncMessage& c) {
        return begin_validation(c, b->crsqlite_path(), key);
    }

    std::map<std::int64_t, SyncMessage> history;
    SyncMessage base;
    SyncMessage candidate;
};

TEST_F(CheckpointTest, ACandidateIsProvedOrRefutedByTheReplayedHistory) {
    SyncMessage base_at_candidate = base;
    // The coverage is part of the sealing context, so changing the number alone would make the
    // payload unreadable. It is sealed again for 10, which leaves the range of the base as the
    // thing under test.
    base_at_candidate.checkpoint_coverage_sequence = 10;
    base_at_candidate.data = seal_checkpoint(*a, 10);
    SyncMessage tampered = candidate;
    // One flipped bit in the last byte is enough for authenticated decryption to fail, while the
    // frame's header stays believable.
    tampered.data.back() ^= 1;
    SyncMessage truncated = candidate;
    truncated.data.resize(truncated.data.size() / 2);
    SyncMessage unsequenced = history.at(5);
    // Zero stands for a frame without a relay sequence. The case below expects it to be passed
    // over without a gap being recorded: next stays at 5, where the base left it.
    unsequenced.relay_sequence = 0;

    struct Case {
        const char* name;
        SyncMessage candidate;
        std::vector<SyncMessage> replay;  // in arrival order
        std::int64_t ready;
        // The start of the logged reason, not all of it, since decryption failures go on with a
        // detail text.
        std::optional<std::string> rejected;  // nothing: verified
    };
    // Looks frames up with at(), so a number outside 1 to 11 throws instead of slipping an empty
    // frame into the replay.
    auto changesets = [&](std::vector<std::int64_t> relays) {
        std::vector<SyncMessage> out;
        for (std::int64_t r : relays) {
            out.push_back(history.at(r));
        }
        return out;
    };
    auto with_base = [&](const SyncMessage& b0, std::vector<std::int64_t> relays) {
        std::vector<SyncMessage> out{b0};
        for (auto& f : changesets(std::move(relays))) {
            out.push_back(std::move(f));
        }
        return out;
    };
    // A proof needs ready equal to the coverage and next equal to coverage + 1, here 10 and 11.
    // With 7 missing, the base gives next 5, then 5 and 6 bring it to 7, and 8, 9 and 10 are gaps
    // that leave it there; finishing then reports the boundary with next=7. With 6 repeated, the
    // second 6 is a gap, but 7 to 10 still carry next to 11, so the boundary holds and the gap
    // stays the logged reason. After a tampered candidate, change sets 1 to 10 still count up to
    // 11, which is why the decrypt reason survives.
    const std::vector<Case> cases = {
        {"base 4 and change sets 5 to 10", candidate, with_base(base, {5, 6, 7, 8, 9, 10}), 10,
         std::nullopt},
        {"no base: change sets 1 to 10", candidate, changesets({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 10,
         std::nullopt},
        {"a change set beyond the candidate is ignored", candidate,
         with_base(base, {5, 6, 7, 8, 9, 10, 11}), 10, std::nullopt},
        {"change set 7 missing", candidate, with_base(base, {5, 6, 8, 9, 10}), 10,
         "READY/history boundary mismatch (ready=10, coverage=10, next=7)"},
        {"no base and history starting at 5", candidate, changesets({5, 6, 7, 8, 9, 10}), 10,
         "READY/history boundary mismatch (ready=10, coverage=10, next=1)"},
        {"history truncated before the candidate's coverage", candidate,
         with_base(base, {5, 6, 7, 8}), 10,
         "READY/history boundary mismatch (ready=10, coverage=10, next=9)"},
        {"a repeated change set", candidate, with_base(base, {5, 6, 6, 7, 8, 9, 10}), 10,
         "retained-history relay gap: expected 7, received 6"},
        {"a change set without relay sequence", candidate,
         std::vector<SyncMessage>{base, unsequenced}, 4,
         "READY/history boundary mismatch (ready=4, coverage=10, next=5)"},
        {"Ready below the candidate's coverage", candidate, with_base(base, {5, 6, 7, 8, 9, 10}), 9,
         "READY/history boundary mismatch (ready=9, coverage=10, next=11)"},
        {"a base at the candidate's coverage", candidate,
         std::vector<SyncMessage>{base_at_candidate}, 10,
         "READY/history boundary mismatch (ready=10, coverage=10, next=1)"},
        {"a tampered candidate", tampered, changesets({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 10,
         "decrypt sync payload: "},
        {"a truncated candidate", truncated, changesets({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 10,
         "decrypt sync payload: "},
        // A later gap or boundary mismatch takes the place of the first reason.
        {"a tampered candidate and a gap", tampered, with_base(base, {5, 6, 7, 8, 9, 10}), 10,
         "READY/history boundary mismatch (ready=10, coverage=10, next=1)"},
    };
    for (const Case& c : cases) {
        // Constructed anew for each case, so a warning from an earlier case cannot satisfy or
        // spoil the checks of this one.
        CaptureLogs logs;
        CheckpointValidation v = begin(c.candidate);
        for (const SyncMessage& f : c.replay) {
            // Base and change sets share one list so that a case can set their arrival order; the
            // entity type picks the replay call.
            if (f.entity_type == "changeset_checkpoint") {
                replay_verified_base(v, f, key);
            } else {
                replay_retained_changeset(v, f, key);
            }
        }
        // Finishing consumes the validation, so v must not be used after this.
        const SyncMessage answer = finish_validation(std::move(v), c.ready);
        // The whole frame is compared, so a field set unexpectedly fails the case too. A rejection
        // repeats the candidate's id and coverage just as a verification does, and differs in the
        // entity type alone.
        SyncMessage expected;
        expected.type = SyncMessageType::Upsert;
        expected.entity_type =
            c.rejected ? "changeset_checkpoint_rejection" : "changeset_checkpoint_verification";
        expected.entity_id = c.candidate.entity_id;
        expected.checkpoint_coverage_sequence = 10;
        expected.sync_protocol_version = 2;
        EXPECT_EQ(answer, expected) << c.name;
        if (c.rejected) {
            // The answer says nothing about why it was refused, so the log line is the one place
            // where the finished reason can be checked.
            auto line = logs.find(Level::Warn, "checkpoint completeness proof rejected: ");
            ASSERT_TRUE(line) << c.name;
            EXPECT_THAT(
                line->message,
                ::testing::StartsWith("checkpoint completeness proof rejected: " + *c.rejected))
                << c.name;
        } else {
            EXPECT_FALSE(logs.contains(Level::Warn, "rejected")) << c.name;
        }
    }
}

TEST_F(CheckpointTest, ReplayStateAsEachFrameArrives) {
    CheckpointValidation v = begin(candidate);
    ASSERT_FALSE(v.error()) << *v.error();
    EXPECT_EQ(v.candidate_id(), "cand-10");
    EXPECT_EQ(v.coverage(), 10);
    // Without a base the replay has to start at the very first change set.
    EXPECT_EQ(v.next_relay(), 1);

    replay_verified_base(v, base, key);
    EXPECT_TRUE(v.base_applied());
    // A base covering 4 stands in for change sets 1 to 4, so 4 + 1 is the next one due.
    EXPECT_EQ(v.next_relay(), 5);
    replay_retained_changeset(v, history.at(5), key);
    replay_retained_changeset(v, history.at(6), key);
    EXPECT_EQ(v.next_relay(), 7);
    // Each later change set after a gap records its own gap, replacing the last.
    for (std::int64_t r : {8, 9, 10}) {
        replay_retained_changeset(v, history.at(r), key);
        EXPECT_EQ(v.error(),
                  "retained-history relay gap: expected 7, received " + std::to_string(r));
        // A gap does not move the expected number: if 8 advanced it, 9 and 10 would look
        // continuous and the missing 7 would be forgotten.
        EXPECT_EQ(v.next_relay(), 7);
    }
    // A second base is refused whatever came before.
    CheckpointValidation twice = begin(candidate);
    replay_verified_base(twice, base, key);
    replay_verified_base(twice, base, key);
    EXPECT_EQ(twice.error(), "invalid verified checkpoint base");
    // So is a base that covers the candidate's whole range, or nothing.
    SyncMessage whole_base = base;
    whole_base.checkpoint_coverage_sequence = 10;
    // Sealed again for 10 so that the payload matches its header and the range is what gets the
    // base refused. A usable base must cover at least 1 and less than the candidate's 10.
    whole_base.data = seal_checkpoint(*a, 10);
    CheckpointValidation whole = begin(candidate);
    replay_verified_base(whole, whole_base, key);
    EXPECT_EQ(whole.error(), "invalid verified checkpoint base");
    // A refused base leaves the replay state as it was, so history would still have to begin at 1.
    EXPECT_FALSE(whole.base_applied());
    SyncMessage empty_base = base;
    // The payload is still sealed for 4, yet the expected reason is the refused base and not a
    // failure to decrypt.
    empty_base.checkpoint_coverage_sequence = 0;
    CheckpointValidation zero = begin(candidate);
    replay_verified_base(zero, empty_base, key);
    EXPECT_EQ(zero.error(), "invalid verified checkpoint base");
}

TEST_F(CheckpointTest, StatesThatDifferAreRejected) {
    // The candidate holds a change the retained history never carried.
    add_pref(*a, "extra", "x");
    // SetUp has already written k11, so this state is ahead of the replay by k11 as well as by
    // extra, although it claims coverage 10.
    SyncMessage richer = checkpoint_frame("cand-x", 10, true);
    CheckpointValidation v = begin(richer);
    replay_verified_base(v, base, key);
    for (std::int64_t r = 5; r <= 10; ++r) {
        replay_retained_changeset(v, history.at(r), key);
    }
    // The numbering is complete up to 10, so no reason exists yet. The rejection below therefore
    // comes from comparing the two states on finishing, which the sequence checks alone could not
    // give.
    ASSERT_FALSE(v.error()) << *v.error();
    const SyncMessage answer = finish_validation(std::move(v), 10);
    EXPECT_EQ(answer.entity_type, "changeset_checkpoint_rejection");
}

TEST_F(CheckpointTest, ValidationStartsWithTheReasonsItCannotProceed) {
    struct Case {
        const char* name;
        SyncMessage candidate;
        std::optional<std::string> crsqlite;
        const char* error_prefix;
    };
    SyncMessage empty_state = candidate;
    {
        auto fresh = open("fresh.db");
        empty_state.data = seal_checkpoint(*fresh, 10);
        // The site id has to change along with the data: the payload was sealed under the fresh
        // database's id and would not open under a's, hiding the reason this case is after.
        empty_state.site_id = site_of(*fresh);
    }
    SyncMessage wrong_coverage = candidate;
    // The payload remains sealed for 10, so opening it in the context of 11 fails.
    wrong_coverage.checkpoint_coverage_sequence = 11;
    const std::vector<Case> cases = {
        {"no extension path", candidate, std::nullopt, "cr-sqlite runtime path unavailable"},
        {"an empty state", empty_state, b->crsqlite_path(), "candidate contains no CRR state"},
        {"sealed for another coverage", wrong_coverage, b->crsqlite_path(),
         "decrypt sync payload: "},
        {"an extension that does not load", candidate, std::string(dir.file("missing.so")),
         "cr-sqlite: "},
    };
    for (const Case& c : cases) {
        // Calls begin_validation directly because the fixture's helper always supplies b's
        // extension path, and two of the cases need another value or none.
        CheckpointValidation v = begin_validation(c.candidate, c.crsqlite, key);
        ASSERT_TRUE(v.error()) << c.name;
        EXPECT_THAT(*v.error(), ::testing::StartsWith(c.error_prefix)) << c.name;
        // Nothing replayed later can clear the reason.
        replay_retained_changeset(v, history.at(1), key);
        // A validation that failed at the start may still be replayed into and finished; it
        // answers with an ordinary rejection instead of needing separate handling by the caller.
        EXPECT_EQ(finish_validation(std::move(v), 10).entity_type, "changeset_checkpoint_rejection")
            << c.name;
    }
}

TEST_F(CheckpointTest, TheValidationDatabasesGoWithTheValidation) {
    std::filesystem::path history_dir;
    std::filesystem::path candidate_dir;
    {
        CheckpointValidation v = begin(candidate);
        ASSERT_TRUE(v.history_directory() && v.candidate_directory());
        // The paths are copied out because the validation is about to be replaced, and its files
        // must be looked for afterwards.
        history_dir = *v.history_directory();
        candidate_dir = *v.candidate_directory();
        EXPECT_TRUE(std::filesystem::exists(history_dir / "history.sqlite"));
        EXPECT_TRUE(std::filesystem::exists(candidate_dir / "candidate.sqlite"));
        EXPECT_NE(history_dir, candidate_dir);
        // Replaced by a newer candidate: the old one's files go at once.
        v = begin(candidate);
        // Assignment must release what the old validation owned before the variable's scope ends;
        // otherwise each newer candidate would leave two databases behind.
        EXPECT_FALSE(std::filesystem::exists(history_dir));
        EXPECT_FALSE(std::filesystem::exists(candidate_dir));
        history_dir = *v.history_directory();
        candidate_dir = *v.candidate_directory();
        (void)finish_validation(std::move(v), 10);
        // v is still in scope here, so it is the finish call, having taken over the contents, that
        // removed the directories.
        EXPECT_FALSE(std::filesystem::exists(history_dir));
        EXPECT_FALSE(std::filesystem::exists(candidate_dir));
    }
    // The account database was never touched.
    EXPECT_TRUE(prefs(*b).empty());
}

// ---- extraction ----------------------------------------------------------------------------

class ExtractTest : public testutil::TwoDevices {
  protected:
    // Opens an extracted frame the way a receiver would.
    std::string open_state(const SyncMessage& frame) {
        // The context is rebuilt from the frame's own coverage and site id, so this also proves
        // that the header agrees with what was sealed. A failure is recorded and gives an empty
        // text, which differs from the "[]" of an empty state.
        auto opened = crypto::decrypt_with_context(
            key, frame.data, checkpoint_context(frame.checkpoint_coverage_sequence, frame.site_id));
        EXPECT_TRUE(opened);
        return opened ? std::string(opened->begin(), opened->end()) : std::string();
    }
};

// Having nothing to send is not an error for extraction, whereas a candidate with an empty state
// is refused when validation begins.
TEST_F(ExtractTest, ADeviceWithoutReplicatedRowsSendsAnEmptyState) {
    auto frame = extract_checkpoint(*a, key, 3);
    ASSERT_TRUE(frame) << frame.error().display();
    EXPECT_EQ(open_state(*frame), "[]");
}

TEST_F(ExtractTest, OnlyAnAcknowledgedStateIsExtracted) {
    add_pref(*a, "a", "1");
    add_pref(*a, "b", "2");
    // Both preferences are written but the extraction watermark has not moved, so the state is
    // ahead of what counts as acknowledged.
    auto refused = extract_checkpoint(*a, key, 7);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, EffectErrorKind::CheckpointNotQuiescent);
    EXPECT_EQ(refused.error().display(),
              "checkpoint validation requires a quiescent barrier-exact CRR state: local CRR "
              "changes are not upload-acknowledged");

    // Moving the watermark to a's current version is all it takes for the same call to succeed.
    ASSERT_TRUE(replication::SyncStateRepository(a).set_last_extracted_db_version(version_of(*a)));
    auto frame = extract_checkpoint(*a, key, 7);
    ASSERT_TRUE(frame) << frame.error().display();
    EXPECT_EQ(frame->type, SyncMessageType::Upsert);
    EXPECT_EQ(frame->entity_type, "changeset_checkpoint");
    EXPECT_TRUE(corvanta_base::uuid::parse(frame->entity_id));
    EXPECT_EQ(frame->site_id, site_of(*a));
    EXPECT_EQ(frame->checkpoint_coverage_sequence, 7);
    EXPECT_FALSE(frame->checkpoint_candidate);
    EXPECT_EQ(frame->sync_protocol_version, 2);
    // Extracting the same state twice gives two ids, so an answer can be matched to one particular
    // checkpoint.
    EXPECT_NE(extract_checkpoint(*a, key, 7)->entity_id, frame->entity_id);

    // Another device takes the whole state from it.
    auto applied = apply_checkpoint_payload(*b, key, frame->data, 7, frame->site_id);
    ASSERT_TRUE(applied) << applied.error().display();
    // b had no preferences of its own, so both rows must have come out of the payload.
    EXPECT_THAT(prefs(*b), ElementsAre("ui|a|1", "ui|b|2"));
    // Sealed for coverage 7, it does not open as any other.
    EXPECT_FALSE(apply_checkpoint_payload(*b, key, frame->data, 8, frame->site_id));
}

TEST(ExtractCheckpoint, FailuresOfTheDatabaseAndOfSealing) {
    auto plain = corvanta_core::testutil::open_memory();  // no extension
    ASSERT_NE(plain, nullptr);
    // The key has the full 32 bytes, so the missing extension is what makes this call fail.
    auto no_extension = extract_checkpoint(*plain, crypto::Bytes(32, 9), 1);
    ASSERT_FALSE(no_extension);
    EXPECT_EQ(no_extension.error().kind, EffectErrorKind::Sqlite);

    corvanta_base::testutil::TempDir dir;
    auto db = schema::open_account_database(dir.file("a.db"), CORVANTA_CRSQLITE_TEST_PATH);
    ASSERT_TRUE(db) << db.error().display();
    // The database is in order this time and the key is one byte short, so the failure comes from
    // sealing, which is reported under the Decrypt kind as well.
    auto short_key = extract_checkpoint(**db, crypto::Bytes(31, 9), 1);
    ASSERT_FALSE(short_key);
    EXPECT_EQ(short_key.error().kind, EffectErrorKind::Decrypt);
}

}  // namespace
}  // namespace corvanta_core::device_sync
