// Devices editing the same replicated rows at once, each with its own account database and
// engine, end up with the same rows: through a relay that loses, holds back and repeats frames,
// and through a device killed between sending a change set and its acknowledgement.

#include "corvanta/internal_sync_engine.hpp"

#include "api/handle_impl.hpp"
#include "api/sync/sync_engine_impl.hpp"
#include "api/sync/sync_engine_testutil.hpp"
#include "base/logging_testutil.hpp"
#include "base/temp_dir_testutil.hpp"
#include "corvanta/storage_handle.hpp"
#include "device_sync/transport/test_relay_testutil.hpp"
#include "replication/crsqlite.hpp"
#include "replication/sync_state.hpp"
#include "schema/storage_testutil.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace corvanta_core::api {
namespace {

using namespace std::chrono_literals;
namespace ds = device_sync;
using ds::transport::TestRelay;
using testutil::eventually;

constexpr std::string_view kToken = "Bearer relay-test-token";

// Every row of every replicated table, as "table|col|col|...", sorted.
std::vector<std::string> replicated_rows(const db::Database& database) {
    std::vector<std::string> out;
    for (std::string_view table : replication::kReplicatedTables) {
        for (std::string& row :
             corvanta_core::testutil::rows(database, "SELECT * FROM " + std::string(table))) {
            out.push_back(std::string(table) + "|" + std::move(row));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// One device: its database file and, while it runs, its handle and engine.
struct Device {
    std::string name;
    std::string path;
    std::vector<std::uint8_t> key;
    std::shared_ptr<StorageHandle> handle;
    std::shared_ptr<InternalSyncEngine> engine;
    std::shared_ptr<testutil::SharedObserver> observer;

    [[nodiscard]] db::Database& database() const { return *HandleFactory::impl(*handle).database; }
    [[nodiscard]] replication::SyncState positions() const {
        return corvanta_core::testutil::value(
            replication::SyncStateRepository(HandleFactory::impl(*handle).database).get());
    }
    [[nodiscard]] std::int64_t db_version() const {
        return corvanta_core::testutil::count(database(), "SELECT crsql_db_version()");
    }
    // This device's changes the relay has not acknowledged yet.
    [[nodiscard]] std::int64_t unacknowledged() const {
        return corvanta_core::testutil::count(
            database(),
            "SELECT COUNT(*) FROM crsql_changes WHERE site_id = crsql_site_id() AND db_version > "
            "(SELECT COALESCE((SELECT last_extracted_db_version FROM sync_state WHERE id = 0), "
            "0))");
    }
};

class SyncConvergence : public ::testing::Test {
  protected:
    void SetUp() override {
        // Fast enough that nothing waits on the real periods.
        settings_.backoff.base = 10ms;
        settings_.backoff.max = 40ms;
        settings_.backoff.reconnect_delay = 10ms;
        settings_.timings.upload_period = 20ms;
        settings_.timings.ping_period = 25ms;
        settings_.timings.coalesce_window = 10ms;
    }

    void start_relay(ds::transport::TestRelayOptions options) {
        options.sequencing = true;
        relay_ = TestRelay::start(std::move(options));
        ASSERT_NE(relay_, nullptr);
    }

    Device make_device(std::string name) {
        Device d;
        d.path = dir_.file(name + ".db");
        d.key = key_;
        d.name = std::move(name);
        return d;
    }

    // Opens the device's database and starts its engine.
    void open(Device& d) {
        ASSERT_NO_FATAL_FAILURE(open_database(d));
        start(d);
    }
    void open_database(Device& d) {
        auto opened = StorageHandle::open_with_crsqlite(d.path, CORVANTA_CRSQLITE_TEST_PATH);
        ASSERT_TRUE(opened) << opened.error().display();
        d.handle = *opened;
    }
    void start(Device& d) {
        auto engine =
            make_sync_engine(d.handle, d.key, relay_->endpoint(), d.name, true, settings_);
        ASSERT_TRUE(engine) << engine.error().display();
        d.engine = *engine;
        d.observer = std::make_shared<testutil::SharedObserver>();
        ASSERT_TRUE(d.engine->start(std::string(kToken), d.observer));
    }

    // The process ends: the engine and the handle are dropped wherever the engine is.
    static void kill(Device& d) {
        d.engine.reset();
        d.handle.reset();
    }

    corvanta_base::testutil::TempDir dir_;
    std::unique_ptr<TestRelay> relay_;
    SyncEngineSettings settings_;
    std::vector<std::uint8_t> key_ = std::vector<std::uint8_t>(32, 7);
};

// One random edit of a small set of rows of three replicated tables, so that devices write the
// same rows and delete what others write.
void random_edit(Device& d, std::mt19937_64& random, int step) {
    const std::string stamp = d.name + "-" + std::to_string(step);
    const std::string slot = std::to_string(std::uniform_int_distribution<int>(0, 4)(random));
    const double at = static_cast<double>(step);
    switch (std::uniform_int_distribution<int>(0, 5)(random)) {
        case 0:
        case 1: {
            SyncedPref pref;
            pref.namespace_ = "ui";
            pref.key = "k" + slot;
            pref.value = "\"" + stamp + "\"";
            pref.updated_at = at;
            ASSERT_TRUE(d.handle->upsert_synced_pref(pref));
            return;
        }
        case 2:
            ASSERT_TRUE(d.handle->delete_synced_pref("ui", "k" + slot, at));
            return;
        case 3: {
            FocusSession session;
            session.id = "f" + slot;
            session.status = step % 2 == 0 ? "running" : "ended";
            session.notes = stamp;
            session.started_at = at;
            session.updated_at = at;
            ASSERT_TRUE(d.handle->upsert_focus_session(session));
            return;
        }
        case 4: {
            WorkLog log;
            log.id = "w" + slot;
            log.activity_id = "a" + slot;
            log.description = stamp;
            log.duration_seconds = step;
            log.updated_at = at;
            ASSERT_TRUE(d.handle->upsert_work_log(log));
            return;
        }
        default:
            // Deleting a row that was never written here is fine too.
            ASSERT_TRUE(d.handle->delete_work_log("w" + slot));
            ASSERT_TRUE(d.handle->delete_focus_session("f" + slot));
            return;
    }
}

class ThreeDevicesUnreliableRelay : public SyncConvergence,
                                    public ::testing::WithParamInterface<std::uint64_t> {};

TEST_P(ThreeDevicesUnreliableRelay, ConvergeAfterConcurrentEdits) {
    const std::uint64_t seed = GetParam();
    // Printed with every failure, so that a failing run can be repeated.
    SCOPED_TRACE("seed " + std::to_string(seed));
    start_relay({.unreliable = ds::transport::UnreliableDelivery{
                     .seed = seed,
                     .lose_upload_percent = 10,
                     .hold_upload_percent = 25,
                     .lose_ack_percent = 10,
                     .hold_ack_percent = 20,
                     .duplicate_ack_percent = 10,
                     .duplicate_delivery_percent = 20,
                     .lose_delivery_percent = 5,
                 }});
    std::array<Device, 3> devices = {make_device("a"), make_device("b"), make_device("c")};
    for (Device& d : devices) {
        ASSERT_NO_FATAL_FAILURE(open(d));
    }
    std::mt19937_64 random(seed);
    constexpr int kRounds = 12;
    const int kill_round = std::uniform_int_distribution<int>(2, kRounds - 3)(random);
    Device& victim = devices[std::uniform_int_distribution<std::size_t>(0, 2)(random)];
    int step = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Counted before the round's edits: on a loaded machine the devices may have sent all of
        // the round's frames before this thread reads the count again, and a count read after
        // them would wait for traffic that never comes.
        const auto frames_before_round = relay_->frames_received();
        std::array<std::size_t, 3> order = {0, 1, 2};
        std::shuffle(order.begin(), order.end(), random);
        for (std::size_t i : order) {
            const int edits = std::uniform_int_distribution<int>(0, 3)(random);
            for (int e = 0; e < edits; ++e) {
                ASSERT_NO_FATAL_FAILURE(random_edit(devices[i], random, ++step));
            }
        }
        if (round == kill_round) {
            // The victim sends a change set and is killed before any Ack of it arrives.
            relay_->withhold_acknowledgements(victim.name, true);
            // A change of its own for certain: a random edit may delete nothing, and the
            // database version may stand at a peer's change merged here, which this device
            // never sends.
            SyncedPref pref;
            pref.namespace_ = "ui";
            pref.key = "killed";
            pref.value = "\"" + victim.name + "-" + std::to_string(++step) + "\"";
            pref.updated_at = static_cast<double>(step);
            ASSERT_TRUE(victim.handle->upsert_synced_pref(pref));
            const std::int64_t edited = victim.db_version();
            const auto sent = [&] {
                for (const auto& call : relay_->calls()) {
                    if (call.device != victim.name || !call.open) {
                        continue;
                    }
                    for (const auto& frame : call.frames) {
                        if (frame.entity_type == ds::kChangesetEntity &&
                            frame.last_changeset_version >= edited) {
                            return true;
                        }
                    }
                }
                return false;
            };
            ASSERT_TRUE(eventually(sent));
            kill(victim);
            relay_->withhold_acknowledgements(victim.name, false);
            ASSERT_NO_FATAL_FAILURE(open_database(victim));
            EXPECT_LT(victim.positions().last_extracted_db_version, edited);
            ASSERT_NO_FATAL_FAILURE(start(victim));
        }
        // Let the relay see some traffic before the next round.
        ASSERT_TRUE(relay_->wait_for_frames_received(frames_before_round + 3));
    }

    relay_->deliver_reliably();
    const auto converged = [&] {
        for (const Device& d : devices) {
            if (d.unacknowledged() != 0) {
                return false;
            }
        }
        const auto rows = replicated_rows(devices[0].database());
        return rows == replicated_rows(devices[1].database()) &&
               rows == replicated_rows(devices[2].database());
    };
    const bool done = eventually(converged);
    const ds::transport::DeliveryCounts counts = relay_->delivery_counts();
    const std::string script = "lost uploads " + std::to_string(counts.lost_uploads) +
                               ", held uploads " + std::to_string(counts.held_uploads) +
                               ", lost acks " + std::to_string(counts.lost_acks) + ", held acks " +
                               std::to_string(counts.held_acks) + ", repeated acks " +
                               std::to_string(counts.duplicated_acks) + ", repeated deliveries " +
                               std::to_string(counts.duplicated_deliveries) + ", lost deliveries " +
                               std::to_string(counts.lost_deliveries) + ", withheld acks " +
                               std::to_string(counts.withheld_acks);
    ASSERT_TRUE(done) << script;
    for (std::size_t i = 1; i < devices.size(); ++i) {
        EXPECT_EQ(replicated_rows(devices[i].database()), replicated_rows(devices[0].database()))
            << devices[i].name;
    }
    EXPECT_FALSE(replicated_rows(devices[0].database()).empty());
    // The script did disturb the run.
    EXPECT_GT(counts.withheld_acks + counts.lost_uploads + counts.held_uploads + counts.lost_acks +
                  counts.held_acks + counts.duplicated_deliveries + counts.lost_deliveries,
              0U)
        << script;
}

INSTANTIATE_TEST_SUITE_P(Seeds, ThreeDevicesUnreliableRelay,
                         ::testing::Values(1, 7, 42, 1009, 20261217), [](const auto& param_info) {
                             return "seed_" + std::to_string(param_info.param);
                         });

// While its Acks are withheld a device gives each upload up after two ticks and sends the same
// change set again, so the relay may hold any number of copies; every copy, and the one sent
// after the restart, must merge into the peer without a change.
TEST_F(SyncConvergence, AKilledDeviceUploadsAgainAndPeersMergeTheRepeatOnce) {
    start_relay({});
    Device a = make_device("a");
    Device b = make_device("b");
    ASSERT_NO_FATAL_FAILURE(open(a));
    ASSERT_NO_FATAL_FAILURE(open(b));
    ASSERT_TRUE(eventually([&] { return a.observer->ready_calls() > 0; }));
    ASSERT_TRUE(eventually([&] { return b.observer->ready_calls() > 0; }));

    // One write, so that the whole edit is one change set however the upload is timed.
    relay_->withhold_acknowledgements("a", true);
    ASSERT_TRUE(a.handle->upsert_synced_pref({"ui", "theme", "\"dark\"", 1.0, "active"}));
    const std::int64_t edited = a.db_version();
    // The change set reached b, but a never heard of it.
    ASSERT_TRUE(eventually([&] { return b.positions().last_relay_sequence >= 1; }));
    ASSERT_EQ(replicated_rows(b.database()), replicated_rows(a.database()));
    const std::int64_t merged = b.db_version();

    kill(a);
    const std::size_t before_restart = relay_->relay_log().size();
    ASSERT_GE(before_restart, 1U);
    relay_->withhold_acknowledgements("a", false);
    ASSERT_NO_FATAL_FAILURE(open_database(a));
    EXPECT_EQ(a.positions().last_extracted_db_version, 0);
    ASSERT_NO_FATAL_FAILURE(start(a));
    ASSERT_TRUE(eventually([&] { return a.positions().last_extracted_db_version == edited; }));

    // The same changes went to the relay again after the restart, each time in a new frame,
    // and b merged every repeat without a change.
    const auto logged = relay_->relay_log();
    ASSERT_GT(logged.size(), before_restart);
    std::set<std::string> frame_ids;
    for (const auto& entry : logged) {
        EXPECT_EQ(entry.last_changeset_version, edited);
        EXPECT_EQ(entry.site_id, logged[0].site_id);
        frame_ids.insert(entry.entity_id);
    }
    EXPECT_EQ(frame_ids.size(), logged.size());
    // A copy can still be on its way when a hears its Ack, so b may go past this point.
    const auto last_sequence = static_cast<std::int64_t>(logged.size());
    ASSERT_TRUE(eventually([&] { return b.positions().last_relay_sequence >= last_sequence; }))
        << "b at " << b.positions().last_relay_sequence << " of " << last_sequence;
    EXPECT_EQ(b.db_version(), merged);
    EXPECT_EQ(replicated_rows(b.database()), replicated_rows(a.database()));
}

// A contact with every text column filled, about 6.6 KB of change-set text.
Contact filled_contact(int i) {
    const std::string n = std::to_string(i);
    const std::string filler(96, 'x');
    Contact c;
    c.id = "contact-" + n;
    for (std::optional<std::string>* field :
         {&c.first_name,      &c.last_name,       &c.middle_name,
          &c.nickname,        &c.title,           &c.company,
          &c.department,      &c.job_title,       &c.email,
          &c.email_secondary, &c.phone,           &c.phone_mobile,
          &c.phone_work,      &c.phone_home,      &c.fax,
          &c.address_street,  &c.address_city,    &c.address_state,
          &c.address_zip,     &c.address_country, &c.website,
          &c.linked_in,       &c.twitter,         &c.facebook,
          &c.instagram,       &c.relationship,    &c.contact_frequency,
          &c.source,          &c.referred_by,     &c.notes,
          &c.avatar_url}) {
        *field = n + filler;
    }
    c.created_at = 1.0;
    c.updated_at = 1.0;
    return c;
}

// One write of many contacts is one database version, far larger than a receiver takes in one
// change set: it arrives in parts, and an edit made after it follows.
TEST_F(SyncConvergence, ABulkWriteLargerThanAChangeSetArrivesAndLaterEditsFollowIt) {
    constexpr std::size_t kCap = 96 * 1024;
    constexpr int kContacts = 150;
    settings_.max_changeset_bytes = kCap;
    // Long enough that a part is not given up before its acknowledgement comes (the next part
    // goes as soon as one is acknowledged, not at the next tick).
    settings_.timings.upload_period = 250ms;
    start_relay({});
    Device a = make_device("a");
    Device b = make_device("b");
    ASSERT_NO_FATAL_FAILURE(open(a));
    ASSERT_NO_FATAL_FAILURE(open(b));

    std::vector<Contact> contacts;
    for (int i = 0; i < kContacts; ++i) {
        contacts.push_back(filled_contact(i));
    }
    ASSERT_TRUE(a.handle->upsert_contacts(contacts));
    const std::int64_t bulk = a.db_version();
    const auto contacts_on = [](const Device& d) {
        return corvanta_core::testutil::count(d.database(), "SELECT COUNT(*) FROM contact");
    };
    ASSERT_TRUE(eventually([&] { return contacts_on(b) == kContacts; }, 60s))
        << contacts_on(b) << " of " << kContacts;

    Contact edited = contacts[7];
    edited.first_name = "Edited";
    edited.updated_at = 2.0;
    ASSERT_TRUE(a.handle->upsert_contact(edited));
    ASSERT_TRUE(eventually([&] {
        auto got = b.handle->get_contact(edited.id);
        return got && got->first_name == "Edited";
    }));
    ASSERT_TRUE(eventually([&] { return a.unacknowledged() == 0; }));
    EXPECT_EQ(replicated_rows(b.database()), replicated_rows(a.database()));

    std::size_t parts = 0;
    for (const auto& frame : relay_->relay_log()) {
        EXPECT_LE(frame.data.size(), kCap);
        parts += frame.last_changeset_version == bulk ? 1 : 0;
    }
    EXPECT_GT(parts, 1U);
}

// A frame sealed with another key cannot be applied and is sent again on every connect: the
// device says so through its status and asks again ever more slowly.
TEST_F(SyncConvergence, AFrameUnderAnotherKeyIsReportedAndBackedOffFrom) {
    start_relay({});
    Device stranger = make_device("stranger");
    stranger.key = std::vector<std::uint8_t>(32, 8);
    Device a = make_device("a");
    ASSERT_NO_FATAL_FAILURE(open(a));
    ASSERT_TRUE(a.handle->upsert_synced_pref({"ui", "theme", "\"dark\"", 1.0, "active"}));
    ASSERT_TRUE(eventually([&] { return relay_->relay_log().size() == 1; }));

    corvanta_base::log::CaptureLogs logs;
    constexpr std::string_view kBackingOff =
        "internal sync: a frame does not open with the sync key; backing off";
    ASSERT_NO_FATAL_FAILURE(open(stranger));
    ASSERT_TRUE(
        eventually([&] { return logs.count(corvanta_base::log::Level::Warn, kBackingOff) >= 4; }));
    // Counted across connects, not started again by each one.
    std::vector<std::string> attempts;
    for (const auto& event : logs.matching(corvanta_base::log::Level::Warn, kBackingOff)) {
        attempts.push_back(event.field("attempt").value_or("?"));
    }
    attempts.resize(4);
    EXPECT_EQ(attempts, (std::vector<std::string>{"1", "2", "3", "4"}));
    const auto statuses = stranger.observer->statuses();
    const auto reported = std::find_if(statuses.begin(), statuses.end(), [](const SyncStatus& s) {
        return s.kind == SyncStatusKind::Error &&
               s.message.find("does not open with this device's sync key") != std::string::npos;
    });
    EXPECT_NE(reported, statuses.end());
    EXPECT_EQ(stranger.observer->ready_calls(), 0);
}

TEST_F(SyncConvergence, ADeviceWithAnotherKeyOpensNothing) {
    start_relay({});
    Device a = make_device("a");
    Device b = make_device("b");
    Device stranger = make_device("stranger");
    stranger.key = std::vector<std::uint8_t>(32, 8);
    ASSERT_NO_FATAL_FAILURE(open(a));
    ASSERT_NO_FATAL_FAILURE(open(b));
    ASSERT_NO_FATAL_FAILURE(open(stranger));
    ASSERT_TRUE(a.handle->upsert_synced_pref({"ui", "theme", "\"dark\"", 1.0, "active"}));
    ASSERT_TRUE(eventually([&] { return b.positions().last_relay_sequence == 1; }));

    // The stranger cannot open the change set: it holds its position and asks for the frame
    // again on a new call, and nothing reaches its tables.
    const auto asked_again = [&] {
        std::size_t handshakes = 0;
        for (const auto& call : relay_->calls()) {
            if (call.device == "stranger" && !call.frames.empty() &&
                call.frames[0].type == ds::SyncMessageType::Handshake &&
                call.frames[0].relay_sequence == 0) {
                ++handshakes;
            }
        }
        return handshakes >= 3;
    };
    ASSERT_TRUE(eventually(asked_again));
    EXPECT_TRUE(replicated_rows(stranger.database()).empty());
    EXPECT_EQ(stranger.positions().last_relay_sequence, 0);
    EXPECT_EQ(replicated_rows(b.database()), replicated_rows(a.database()));
}

// Two devices whose clocks are behind a message's version both change it while the other is
// away, each stamping its write a millisecond after that version as the application does when
// its clock is behind: both writes carry the same stamp. Whichever reaches the relay first, the
// two devices and a third that connects last end with the same row.
TEST_F(SyncConvergence, WritesOfOneMessageAtOneStampFromTwoDevicesEndTheSameEverywhere) {
    struct Case {
        const char* name;
        bool delete_on_a;
        bool delete_on_b;
        bool a_first;
    };
    const std::vector<Case> cases = {
        {"two edits, a's first", false, false, true},
        {"two edits, b's first", false, false, false},
        {"a delete on a and an edit on b, a's first", true, false, true},
        {"a delete on a and an edit on b, b's first", true, false, false},
        {"an edit on a and a delete on b, a's first", false, true, true},
        {"an edit on a and a delete on b, b's first", false, true, false},
    };
    // Written by a device ten minutes ahead of both.
    const double version =
        static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count()) /
            1000.0 +
        600.0 + 0.0004;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        ASSERT_NO_FATAL_FAILURE(start_relay({}));
        Device a = make_device("a" + std::to_string(n));
        Device b = make_device("b" + std::to_string(n));
        Device third = make_device("c" + std::to_string(n));
        ASSERT_NO_FATAL_FAILURE(open(a));
        ASSERT_NO_FATAL_FAILURE(open(b));
        const std::string id = "m" + std::to_string(n);
        Message original;
        original.id = id;
        original.channel_id = "c1";
        original.key = "c1:provider-" + std::to_string(n);
        original.title = "original";
        original.source_id = "mail";
        original.created_at = version;
        original.updated_at = version;
        ASSERT_TRUE(a.handle->upsert_message(original));
        ASSERT_TRUE(a.engine->queue_entity_snapshot("message", id).value_or(false));
        ASSERT_TRUE(eventually([&] {
            auto held = b.handle->get_message(id);
            return held && held->updated_at == version;
        }));

        // Each writes while the other is away.
        const auto write = [&](Device& d, bool remove, const std::string& title) {
            Message changed = d.handle->get_message(id).value();
            changed.updated_at = changed.updated_at + 0.001;
            if (remove) {
                changed.status = "deleted";
            } else {
                changed.title = title;
                changed.is_read = true;
            }
            ASSERT_TRUE(d.handle->upsert_message(changed));
        };
        Device& first = c.a_first ? a : b;
        Device& second = c.a_first ? b : a;
        const bool first_deletes = c.a_first ? c.delete_on_a : c.delete_on_b;
        const bool second_deletes = c.a_first ? c.delete_on_b : c.delete_on_a;
        second.engine->stop();
        const std::size_t kept = relay_->relay_log().size();
        ASSERT_NO_FATAL_FAILURE(write(first, first_deletes, "edited on " + first.name));
        ASSERT_TRUE(first.engine->queue_entity_snapshot("message", id).value_or(false));
        ASSERT_TRUE(eventually([&] { return relay_->relay_log().size() == kept + 1; }));
        first.engine->stop();
        ASSERT_NO_FATAL_FAILURE(write(second, second_deletes, "edited on " + second.name));
        ASSERT_NO_FATAL_FAILURE(start(second));
        ASSERT_TRUE(eventually([&] { return second.observer->ready_calls() > 0; }));
        ASSERT_TRUE(second.engine->queue_entity_snapshot("message", id).value_or(false));
        ASSERT_TRUE(eventually([&] { return relay_->relay_log().size() == kept + 2; }));
        ASSERT_NO_FATAL_FAILURE(start(first));
        ASSERT_NO_FATAL_FAILURE(open(third));

        const auto row = [&](const Device& d) {
            return corvanta_core::testutil::rows(
                d.database(), "SELECT status || '|' || title || '|' || is_read FROM message");
        };
        const auto site = [](const Device& d) {
            return corvanta_core::testutil::rows(d.database(), "SELECT hex(crsql_site_id())");
        };
        const bool a_after_b = site(a) > site(b);
        const std::string expected = c.delete_on_a || c.delete_on_b ? "deleted|original|0"
                                     : a_after_b ? "pending|edited on " + a.name + "|1"
                                                 : "pending|edited on " + b.name + "|1";
        EXPECT_TRUE(eventually([&] {
            return row(a) == std::vector{expected} && row(b) == row(a) && row(third) == row(a);
        })) << "a: "
            << testing::PrintToString(row(a)) << " b: " << testing::PrintToString(row(b))
            << " third: " << testing::PrintToString(row(third));
        kill(a);
        kill(b);
        kill(third);
        relay_.reset();
    }
}

}  // namespace
}  // namespace corvanta_core::api
