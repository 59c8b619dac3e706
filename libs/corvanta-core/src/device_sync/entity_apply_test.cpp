/*
 * Drives the whole-row sync functions against real databases: rows are written through the store
 * on one device, serialized and sealed as a snapshot, and applied on another, and the result is
 * then read back through the store or with plain SQL. Deletes take a second path, as a bare
 * version in milliseconds handed to the receiving device. The tests share one key, and outcomes
 * hang on `updated_at` in seconds, so most of them pick stamps a millisecond apart, equal, or
 * minutes apart to hit one branch of the ordering. Where a test loops over cases on the same
 * databases, it gives each case ids or keys of its own, or expects nothing to be stored at all.
 */
#include "device_sync/entity_apply.hpp"

#include "base/clock.hpp"
#include "base/hash.hpp"
#include "base/json.hpp"
#include "base/logging_testutil.hpp"
#include "device_sync/record_json.hpp"
#include "device_sync/two_devices_testutil.hpp"
#include "store/accounts/channel.hpp"
#include "store/accounts/connection.hpp"
#include "store/mail/message.hpp"
#include "store/mail/message_group.hpp"
#include "store/mail/thread.hpp"
#include "store/mail/thread_refresh.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::device_sync {
namespace {

using corvanta_base::log::CaptureLogs;
using corvanta_base::log::Level;
using corvanta_core::testutil::count;
using corvanta_core::testutil::exec;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Not;
using ::testing::StartsWith;

// Tests mostly treat device a as the sender and b as the receiver. The builders below fill in just
// enough fields for a row to be stored and told apart, and leave the stamp to the caller because
// the stamp decides which version wins.
class EntityApplyTest : public testutil::TwoDevices {
  protected:
    // `updated_at` is in seconds, so 10.001 is one millisecond after 10.0. The status is left at
    // its default, which the tests later read back as "pending", and `key` stays unset: tests
    // about the provider's messages set it themselves. The title "Hello" marks a row as the
    // incoming one where the local row is retitled.
    static store::Message message(std::string id, double updated_at,
                                  std::optional<std::string> channel_id = std::nullopt) {
        store::Message m;
        m.id = std::move(id);
        m.channel_id = std::move(channel_id);
        m.title = "Hello";
        m.preview = "p";
        m.source_id = "mail";
        m.created_at = 1.0;
        m.updated_at = updated_at;
        return m;
    }

    // The stamp is the one value that varies besides the id, so two connections built with the
    // same arguments are equal field by field.
    static store::Connection connection(std::string id, double updated_at) {
        store::Connection c;
        c.id = std::move(id);
        c.user_id = "u";
        c.source_id = "mail";
        c.name = "Work";
        c.updated_at = updated_at;
        return c;
    }

    // `connection_id` is required here because the destroyed-provider checks look at the owning
    // connection as well as at the channel itself.
    static store::Channel channel(std::string id, std::string connection_id, double updated_at) {
        store::Channel c;
        c.id = std::move(id);
        c.connection_id = std::move(connection_id);
        c.source_id = "mail";
        c.capability = "email";
        c.name = "me@example.com";
        c.external_id = "x";
        c.updated_at = updated_at;
        return c;
    }

    // Row `id` of `type` as device a stores it, sealed for its own type and id.
    crypto::Bytes snapshot_from_a(std::string_view type, std::string_view id) {
        // The result has two layers: the outer one fails when reading fails, the inner one is
        // empty when there is no such row. Both are checked with EXPECT, since a fatal ASSERT
        // cannot be used in a function that returns a value. On failure an empty text is sealed,
        // so nothing is dereferenced and the test goes on to report.
        auto snapshot = serialize_entity_snapshot(a, type, id);
        EXPECT_TRUE(snapshot && *snapshot);
        return seal_entity(type, id, snapshot && *snapshot ? (*snapshot)->json : "");
    }

    // One full trip from a to b, under the same type and id for sealing and opening. The row must
    // already be stored on a; b is the database that the apply writes to.
    std::expected<EntityApplyResult, EffectError> apply_from_a(std::string_view type,
                                                               std::string_view id) {
        return apply_entity(b, key, type, id, snapshot_from_a(type, id));
    }

    // Used to compare a tombstone's stamp before and after an apply, which shows that a losing
    // snapshot does not even move the date of the row.
    static double message_updated_at(const std::shared_ptr<db::Database>& database,
                                     std::string_view id) {
        return store::MessageRepository(database).get(id).value().updated_at;
    }
};

// Of two versions at the same stamp the one whose writer sorts after is kept, on both devices; a
// snapshot naming no writer (from an older device) sorts before every writer.
TEST_F(EntityApplyTest, ASnapshotIsWrittenOnlyWhenItsVersionIsAfterTheLocalOne) {
    // Picks the "writer" member the snapshot is sent with: an ordinary site id, no member at all,
    // or a value that sorts before or after any site id. Only the cases with equal stamps depend
    // on it.
    enum class Writer { Named, None, First, Last };
    struct Case {
        const char* name;
        std::optional<double> local;  // nothing: no local row
        double incoming;
        Writer writer;
        bool written;
    };
    // The three cases at 10.0 against 10.0 reach the last step of the ordering, the writers. The
    // others are settled by the stamp: "older" is sent with the writer that sorts last and still
    // loses, so a writer cannot outweigh a later version.
    const std::vector<Case> cases = {
        {"no local row", std::nullopt, 5.0, Writer::Named, true},
        {"0.001 s newer", 10.0, 10.001, Writer::Named, true},
        {"0.001 s newer, from an older device", 10.0, 10.001, Writer::None, true},
        {"older", 10.0, 9.0, Writer::Last, false},
        {"same time, written by a device sorting after this one", 10.0, 10.0, Writer::Last, true},
        {"same time, written by a device sorting before this one", 10.0, 10.0, Writer::First,
         false},
        {"same time, from an older device", 10.0, 10.0, Writer::None, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "m" + std::to_string(++n);
        if (c.local) {
            // Written through b's own store, so b itself is the writer of the local version. That
            // is what the equal-stamp cases compare the incoming writer with.
            store::Message local = message(id, *c.local);
            local.title = "local";
            ASSERT_TRUE(store::MessageRepository(b).upsert(local));
        }
        // The plain encoding of the record has no writer member, so it doubles as the snapshot of
        // an older device.
        const std::string json = encode(message_form(), message(id, c.incoming, "c1")).value();
        // Site ids are compared as lower-case hex text. "g" sorts after every hex digit, and "0"
        // sorts before any longer hex text, being either a prefix of it or smaller in its first
        // digit. The outcome therefore does not depend on which site id b happens to have.
        const std::string sent = c.writer == Writer::None    ? json
                                 : c.writer == Writer::First ? with_writer(json, "0")
                                 : c.writer == Writer::Last  ? with_writer(json, "g")
                                                             : with_writer(json, "5a");
        auto applied = apply_entity(b, key, "message", id, seal_entity("message", id, sent));
        ASSERT_TRUE(applied) << applied.error().display();
        EXPECT_EQ(applied->changed, c.written);
        // The channel is reported only for a row that was written. A snapshot that loses must
        // return an empty list, even though it names "c1" itself.
        EXPECT_EQ(applied->channel_ids,
                  c.written ? std::vector<std::string>{"c1"} : std::vector<std::string>{});
        const store::Message stored = store::MessageRepository(b).get(id).value();
        EXPECT_EQ(stored.title, c.written ? "Hello" : "local");
        // `*c.local` is read only when nothing was written, and the one case without a local row
        // does write, so the empty optional is never dereferenced.
        EXPECT_EQ(stored.updated_at, c.written ? c.incoming : *c.local);
    }
}

// The writer a snapshot names is the one of the version it carries: this device for a row
// written here, the other device for a row written here from its snapshot, until the row is
// written here again.
TEST_F(EntityApplyTest, ASnapshotNamesTheWriterOfTheVersionItCarries) {
    // Site ids are raw bytes, while the snapshot carries them as hex text, so they are encoded the
    // same way before comparing.
    const auto hex_site = [](db::Database& database) {
        return corvanta_base::hash::hex_encode(std::span<const std::uint8_t>(site_of(database)));
    };
    // Reads the writer out of a freshly serialized snapshot. A missing member and one that is not
    // a string both come back as an empty text, which is what the last expectation of the test
    // looks for.
    const auto writer_in = [&](const std::shared_ptr<db::Database>& database) {
        auto snapshot = serialize_entity_snapshot(database, "message", "m1");
        EXPECT_TRUE(snapshot && *snapshot);
        const auto parsed = corvanta_base::json::parse(snapshot && *snapshot ? (*snapshot)->json
                                                                             : std::string("{}"));
        const auto* writer = parsed.value().if_object()->find(kWriterMember);
        return writer != nullptr && writer->if_string() ? *writer->if_string() : std::string();
    };
    ASSERT_TRUE(store::MessageRepository(a).upsert(message("m1", 10.0)));
    EXPECT_EQ(writer_in(a), hex_site(*a));
    // b stores the row at 10.0 and has to remember that a made this version. Otherwise b would
    // name itself when passing the row on, and a third device could order the same version
    // differently depending on who sent it.
    ASSERT_TRUE(apply_from_a("message", "m1"));
    EXPECT_EQ(writer_in(b), hex_site(*a)) << "b passes on a's version as a's";
    // The remembered writer belongs to the version at 10.0. The row is now at 11.0, so that entry
    // no longer matches and b names itself again.
    ASSERT_TRUE(store::MessageRepository(b).upsert(message("m1", 11.0)));
    EXPECT_EQ(writer_in(b), hex_site(*b)) << "written again on b";
    // A version from an older device names no writer, wherever it goes next.
    ASSERT_TRUE(apply_entity(
        b, key, "message", "m1",
        seal_entity("message", "m1", encode(message_form(), message("m1", 12.0)).value())));
    // An unnamed writer must be remembered as unnamed. Were it treated like a version with no
    // entry, b would put its own site id on a write it did not make, and the version at 12.0 would
    // gain a rank it did not have elsewhere.
    EXPECT_EQ(writer_in(b), "");
}

// Two devices whose clocks are behind the version they hold both change it before either hears
// of the other: each stamps its write a millisecond after that version, so both writes carry
// the same stamp. Each device gives the provider's mail ids of its own; the key is what they
// share. Every device, the two writers and a third that hears of both in either order, ends with
// the same row, however the snapshots cross and whatever is sent again.
TEST_F(EntityApplyTest, ConcurrentWritesAtOneStampEndTheSameOnEveryDevice) {
    // What a device does to its copy before it hears of the other one.
    enum class Write { Edit, Delete };
    struct Case {
        const char* name;
        Write on_a;
        Write on_b;
    };
    // Covers the four pairings of edit and delete. The two mixed ones are mirror images, so the
    // delete has to win whichever device made it.
    const std::vector<Case> cases = {
        {"two edits", Write::Edit, Write::Edit},
        {"a delete on a, an edit on b", Write::Delete, Write::Edit},
        {"an edit on a, a delete on b", Write::Edit, Write::Delete},
        {"two deletes", Write::Delete, Write::Delete},
    };
    // A third device that makes no write of its own here. It shows the result is the same for one
    // that merely receives, in either order.
    const std::shared_ptr<db::Database> c_db = open("c.db");
    ASSERT_NE(c_db, nullptr);
    const std::array<std::shared_ptr<db::Database>, 3> devices = {a, b, c_db};
    const std::array<std::string, 3> names = {"a", "b", "c"};
    // The order of arrival on each device: which of the two writes a device hears of first.
    struct Order {
        // `c_hears_a_first` picks which snapshot the third device gets first and which last.
        // `replay_before_exchange` hands both old snapshots to all three devices in between, so
        // that each write also arrives again after it was already weighed.
        const char* name;
        bool c_hears_a_first;
        bool replay_before_exchange;
    };
    const std::vector<Order> orders = {
        {"c hears of a first", true, false},
        {"c hears of b first", false, false},
        {"c hears of a first, old copies sent again in between", true, true},
        {"c hears of b first, old copies sent again in between", false, true},
    };
    // The extra 0.0004 s puts the stamp 0.4 ms past a whole millisecond. Near the present time a
    // double holds steps of about 0.0000002 s, so the fraction survives the addition and the test
    // also covers stamps that are not whole milliseconds.
    const double version = static_cast<double>(corvanta_base::clock::now_millis()) / 1000.0 +
                           600.0 + 0.0004;  // written by a device 10 minutes ahead
    // The winner of two edits depends on the site ids of these two databases, so the expectation
    // is worked out from them at run time rather than fixed.
    const bool a_sorts_after_b =
        corvanta_base::hash::hex_encode(std::span<const std::uint8_t>(site_of(*a))) >
        corvanta_base::hash::hex_encode(std::span<const std::uint8_t>(site_of(*b)));
    int n = 0;
    for (const Case& c : cases) {
        for (const Order& order : orders) {
            SCOPED_TRACE(std::string(c.name) + ", " + order.name);
            // The four cases and four orders share three databases, so each run needs a row of its
            // own. The first run uses the key "c1:provider-1" with the ids "a-1", "b-1" and "c-1"
            // on the three devices.
            const std::string row_key = "c1:provider-" + std::to_string(++n);
            const auto id_on = [&](std::size_t device) {
                return names[device] + "-" + std::to_string(n);
            };
            // Every device holds the provider's message at the shared version.
            for (std::size_t d = 0; d < devices.size(); ++d) {
                // All three rows have the same key and stamp but different ids, so snapshots can
                // find their counterpart on another device only through the key.
                store::Message held = message(id_on(d), version, "c1");
                held.key = row_key;
                held.title = "original";
                ASSERT_TRUE(store::MessageRepository(devices[d]).upsert(held));
            }
            // Both writers start from the same stored double and add the same 0.001, so their
            // stamps are equal to the last bit and neither can win by time. A delete is written as
            // a status through `upsert`, which lets the test choose its stamp. An ASSERT in a
            // lambda leaves only the lambda, hence the ASSERT_NO_FATAL_FAILURE around each call.
            const auto write = [&](std::size_t device, Write kind, const char* title) {
                const store::MessageRepository messages(devices[device]);
                store::Message changed = messages.get(id_on(device)).value();
                changed.updated_at = changed.updated_at + 0.001;
                if (kind == Write::Delete) {
                    changed.status = "deleted";
                } else {
                    // An edit changes both the title and the read flag, and a delete changes
                    // neither. The final row therefore shows whether it is wholly one version or a
                    // mix of two.
                    changed.title = title;
                    changed.is_read = true;
                }
                ASSERT_TRUE(messages.upsert(changed));
            };
            ASSERT_NO_FATAL_FAILURE(write(0, c.on_a, "edited on a"));
            ASSERT_NO_FATAL_FAILURE(write(1, c.on_b, "edited on b"));
            // The id travels with the sealed bytes because a payload opens only under the id it
            // was sealed for. The receiver is handed the sender's id, not the id of its own row.
            const auto snapshot_of = [&](std::size_t device) {
                auto snapshot =
                    serialize_entity_snapshot(devices[device], "message", id_on(device));
                EXPECT_TRUE(snapshot && *snapshot);
                return std::pair(id_on(device),
                                 seal_entity("message", id_on(device),
                                             snapshot && *snapshot ? (*snapshot)->json : ""));
            };
            const auto hand = [&](std::size_t device,
                                  const std::pair<std::string, crypto::Bytes>& sealed) {
                auto applied =
                    apply_entity(devices[device], key, "message", sealed.first, sealed.second);
                ASSERT_TRUE(applied) << applied.error().display();
            };
            // Both snapshots are taken before either is handed over. Taken later, the second could
            // already carry the merged row and there would be no conflict left to settle.
            const auto from_a = snapshot_of(0);
            const auto from_b = snapshot_of(1);
            ASSERT_NO_FATAL_FAILURE(hand(1, from_a));
            ASSERT_NO_FATAL_FAILURE(hand(0, from_b));
            // The third device first learns of one write alone, on top of the original. Without a
            // replay, the other write reaches it only at the end of this block.
            ASSERT_NO_FATAL_FAILURE(hand(2, order.c_hears_a_first ? from_a : from_b));
            if (order.replay_before_exchange) {
                for (std::size_t d = 0; d < devices.size(); ++d) {
                    ASSERT_NO_FATAL_FAILURE(hand(d, from_a));
                    ASSERT_NO_FATAL_FAILURE(hand(d, from_b));
                }
            }
            ASSERT_NO_FATAL_FAILURE(hand(2, order.c_hears_a_first ? from_b : from_a));
            // The next sync: every device sends what it holds to the others.
            for (std::size_t from = 0; from < devices.size(); ++from) {
                const auto sent = snapshot_of(from);
                for (std::size_t to = 0; to < devices.size(); ++to) {
                    if (to != from) {
                        ASSERT_NO_FATAL_FAILURE(hand(to, sent));
                    }
                }
            }
            // A delete and an edit of one stamp: the delete stands. Two edits: the writer
            // sorting after.
            const char* expected = c.on_a == Write::Delete || c.on_b == Write::Delete
                                       ? "deleted|original|0"
                                   : a_sorts_after_b ? "pending|edited on a|1"
                                                     : "pending|edited on b|1";
            for (std::size_t d = 0; d < devices.size(); ++d) {
                // Selecting by key and expecting exactly one element also proves that a snapshot
                // did not add a second row under the sender's id next to the local one.
                EXPECT_THAT(corvanta_core::testutil::rows(
                                *devices[d],
                                "SELECT status || '|' || title || '|' || is_read FROM message "
                                "WHERE key = '" +
                                    row_key + "'"),
                            ElementsAre(expected))
                    << "on " << names[d];
            }
        }
    }
}

// Each device gives the provider's mail ids of its own, and a snapshot is written over the row of
// its key: it is ordered against that row, whatever its id (a late or replayed snapshot does not
// bring back a row deleted here, nor undo a later write here).
TEST_F(EntityApplyTest, AMessageSnapshotIsOrderedAgainstTheRowOfItsKey) {
    // Both rows carry the same key but different ids. The titles "local" and "incoming" tell which
    // of the two versions is kept.
    struct Case {
        const char* name;
        const char* local_status;
        double local;
        const char* incoming_status;
        double incoming;
        const char* expected;  // "status|title" of the row here
    };
    // Equal stamps are used once, at 20.0, where the tombstone has to beat the live row. One
    // millisecond is enough in both directions: a delete at 600.001 removes the row at 600.0, and
    // a row at 20.001 replaces the tombstone at 20.0.
    const std::vector<Case> cases = {
        {"a late snapshot after the delete here", "deleted", 20.0, "pending", 10.0,
         "deleted|local"},
        {"a late snapshot older than the row here", "pending", 20.0, "pending", 10.0,
         "pending|local"},
        {"the deleted row's own snapshot replayed after its delete", "deleted", 20.0, "pending",
         20.0, "deleted|local"},
        {"a delete from a deleter 10 minutes behind, stamped after the version it removed",
         "pending", 600.0, "deleted", 600.001, "deleted|incoming"},
        {"the row made again after the delete here", "deleted", 20.0, "pending", 20.001,
         "pending|incoming"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rowKey = "c1:provider-" + std::to_string(++n);
        store::Message local = message("b-" + std::to_string(n), c.local, "c1");
        local.key = rowKey;
        local.title = "local";
        local.status = c.local_status;
        ASSERT_TRUE(store::MessageRepository(b).upsert(local));
        store::Message there = message("a-" + std::to_string(n), c.incoming, "c1");
        there.key = rowKey;
        there.title = "incoming";
        there.status = c.incoming_status;
        ASSERT_TRUE(store::MessageRepository(a).upsert(there));
        // Sealed and applied under a's id, which b has never stored. Ordering by id would find no
        // row on b and bring the deleted message back.
        auto applied = apply_from_a("message", there.id);
        ASSERT_TRUE(applied) << applied.error().display();
        EXPECT_THAT(
            corvanta_core::testutil::rows(
                *b, "SELECT status || '|' || title FROM message WHERE key = '" + rowKey + "'"),
            ElementsAre(c.expected));
    }
}

// Each device keeps its own ids for the provider's messages; the key is what they share.
TEST_F(EntityApplyTest, AMessageFromTheOtherDeviceRebuildsItsConversationsThreadHere) {
    // The thread row on b is derived from b's messages. No thread snapshot is sent in this test,
    // so any change to it must come from applying the messages.
    struct Case {
        const char* name;
        bool stored_here;  // this device holds the conversation before the snapshots
        const char* status;
        bool read;
        bool listed;  // this device's thread row afterwards
    };
    const std::vector<Case> cases = {
        {"read there", true, "pending", true, true},
        {"archived there", true, "archived", true, false},
        {"first seen from there", false, "pending", false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string conversation = "conv-" + std::to_string(++n);
        // The id contains the device name and the key does not, so a's copy and b's copy of
        // message 1 meet at the key "c1:conv-1-1". The title is the case name and later shows up
        // as the subject of the thread.
        const auto provider_message = [&](const std::string& device, int index, double updated_at) {
            const std::string provider_id = conversation + "-" + std::to_string(index);
            store::Message m = message(device + "-" + provider_id, updated_at, "c1");
            m.key = "c1:" + provider_id;
            m.thread_id = conversation;
            m.timestamp = index;
            m.title = c.name;
            return m;
        };
        // Gives b the conversation at 2.0 together with its thread row. In the case that skips
        // this block, the thread row has to be created by the incoming messages.
        if (c.stored_here) {
            const std::vector<store::Message> here = {provider_message("b", 1, 2.0),
                                                      provider_message("b", 2, 2.0)};
            ASSERT_TRUE(store::MessageRepository(b).upsert_many(here));
            ASSERT_TRUE(store::refresh_conversation_thread(store::ThreadRepository(b),
                                                           store::MessageRepository(b),
                                                           store::conversation_of(here[0]), 2.0));
        }
        // The messages arrive one at a time, stamped 10.0 against the stored 2.0, so both are
        // written. In the archived case b holds one archived and one pending message in between,
        // and the thread has to be gone only after the second.
        for (int index : {1, 2}) {
            store::Message there = provider_message("a", index, 10.0);
            there.status = c.status;
            there.is_read = c.read;
            ASSERT_TRUE(store::MessageRepository(a).upsert(there));
            auto applied = apply_from_a("message", there.id);
            ASSERT_TRUE(applied) << c.name << ": " << applied.error().display();
            EXPECT_TRUE(applied->changed) << c.name;
        }

        // A count of 2 means the incoming messages replaced the ones stored here. If they had been
        // added beside them, the "read there" case would count 4 pending rows.
        EXPECT_EQ(count(*b, "SELECT COUNT(*) FROM message WHERE thread_id = '" + conversation +
                                "' AND status = '" + c.status + "'"),
                  2)
            << c.name;
        const auto thread =
            store::ThreadRepository(b).find_by_conversation("c1", conversation).value();
        // Archiving the whole conversation leaves no thread row to be found, rather than a thread
        // with a count of 0.
        ASSERT_EQ(thread.has_value(), c.listed) << c.name;
        if (thread) {
            EXPECT_EQ(thread->subject, c.name);
            EXPECT_EQ(thread->is_all_read, c.read) << c.name;
            EXPECT_EQ(thread->message_count, 2) << c.name;
        }
    }
}

// A delete made on the other device rebuilds the conversation's thread row from what is left
// of it here, as a delete made on this device does.
TEST_F(EntityApplyTest, AMessageDeletedOnTheOtherDeviceRebuildsItsConversationsThreadHere) {
    // The fields after `deleted` describe the thread row expected from the remaining messages.
    // They are not looked at when `listed` is false.
    struct Case {
        const char* name;
        std::vector<int> deleted;  // which of the conversation's messages 1..3 went there
        bool listed;
        std::int64_t count;
        double latest;
        const char* preview;
        bool all_read;
    };
    // Message 2 is the only unread one; message 3 the newest.
    const std::vector<Case> cases = {
        {"the newest", {3}, true, 2, 2.0, "preview 2", false},
        {"the unread one", {2}, true, 2, 3.0, "preview 3", true},
        {"all but one", {1, 3}, true, 1, 2.0, "preview 2", false},
        {"every one", {1, 2, 3}, false, 0, 0.0, "", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string conversation = "conv-" + std::to_string(++n);
        const auto id_of = [&](int index) { return conversation + "-" + std::to_string(index); };
        std::vector<store::Message> here;
        for (int index : {1, 2, 3}) {
            // Stamped 2.0, which is version 2000. The deletes below carry 3000, a later version,
            // so none of these rows is kept back as a newer write. The ids are the same on both
            // devices here, since a delete names its row by id.
            store::Message m = message(id_of(index), 2.0, "c1");
            m.key = "c1:" + id_of(index);
            m.thread_id = conversation;
            m.timestamp = index;
            m.preview = "preview " + std::to_string(index);
            m.is_read = index != 2;
            here.push_back(std::move(m));
        }
        ASSERT_TRUE(store::MessageRepository(b).upsert_many(here));
        ASSERT_TRUE(store::refresh_conversation_thread(store::ThreadRepository(b),
                                                       store::MessageRepository(b),
                                                       store::conversation_of(here[0]), 2.0));
        // Makes sure the thread starts out with all three messages, so that the smaller counts
        // below can only come from the deletes.
        ASSERT_EQ(store::ThreadRepository(b)
                      .find_by_conversation("c1", conversation)
                      .value()
                      ->message_count,
                  3);

        // The thread is rebuilt after each delete, not once at the end, so in the last case it has
        // to survive two deletes and disappear with the third.
        for (int index : c.deleted) {
            auto deleted = apply_entity_delete(b, "message", id_of(index), 3000);
            ASSERT_TRUE(deleted) << c.name << ": " << deleted.error().display();
            EXPECT_TRUE(*deleted) << c.name;
        }

        const auto thread =
            store::ThreadRepository(b).find_by_conversation("c1", conversation).value();
        ASSERT_EQ(thread.has_value(), c.listed) << c.name;
        if (thread) {
            EXPECT_EQ(thread->message_count, c.count) << c.name;
            EXPECT_EQ(thread->latest_message_at, c.latest) << c.name;
            EXPECT_EQ(thread->preview.value_or(""), c.preview) << c.name;
            EXPECT_EQ(thread->is_all_read, c.all_read) << c.name;
        }
    }
}

// Sends a connection, a channel and a message group; messages and threads make the trip in other
// tests. The whole result is compared, so a stray channel id or a wrongly set flag also fails.
TEST_F(EntityApplyTest, EveryTypeRoundTripsBetweenDevices) {
    ASSERT_TRUE(store::ConnectionRepository(a).upsert(connection("k1", 4.0)));
    ASSERT_TRUE(store::ChannelRepository(a).upsert(channel("c1", "k1", 5.0)));
    store::MessageGroup group;
    group.id = "g1";
    group.source_id = "mail";
    group.title = "Group";
    group.updated_at = 6.0;
    ASSERT_TRUE(store::MessageGroupRepository(a).upsert(group));

    struct Case {
        const char* type;
        const char* id;
        std::vector<std::string> channel_ids;
    };
    // Of these three types only the channel reports a channel id, and that is its own. A
    // connection or a message group belongs to no single channel and must leave the list empty.
    for (const Case& c : {Case{"connection", "k1", {}}, Case{"channel", "c1", {"c1"}},
                          Case{"message_group", "g1", {}}}) {
        auto applied = apply_from_a(c.type, c.id);
        ASSERT_TRUE(applied) << c.type << ": " << applied.error().display();
        EXPECT_EQ(*applied, (EntityApplyResult{c.channel_ids, true, false})) << c.type;
    }
    // The connection is compared as a whole, so a field dropped by the snapshot's encoding would
    // show up here for any value that differs from the default.
    EXPECT_EQ(store::ConnectionRepository(b).get("k1").value(),
              store::ConnectionRepository(a).get("k1").value());
    EXPECT_EQ(store::ChannelRepository(b).get("c1").value().name, "me@example.com");
    EXPECT_EQ(store::MessageGroupRepository(b).get("g1").value().title, "Group");
}

// `obligation_status` and `priority` are worked out per device. A newer thread snapshot replaces
// the other columns but must leave these two as they are here.
TEST_F(EntityApplyTest, AThreadKeepsTheDerivedColumnsOfThisDevice) {
    store::Thread local;
    local.id = "t1";
    local.source_id = "mail";
    local.subject = "Old";
    local.message_count = 2;
    local.updated_at = 1.0;
    local.obligation_status = "awaiting_reply";
    local.priority = "high";
    ASSERT_TRUE(store::ThreadRepository(b).upsert(local));

    // Copied from the local thread, then changed in both kinds of columns. The stamp 2.0 is later
    // than 1.0, so the snapshot is written, and a kept priority cannot be explained by the
    // snapshot having lost.
    store::Thread remote = local;
    remote.subject = "New";
    remote.message_count = 5;
    remote.latest_message_at = 9.0;
    remote.updated_at = 2.0;
    remote.obligation_status = "none";
    remote.priority = "low";
    ASSERT_TRUE(store::ThreadRepository(a).upsert(remote));
    // A thread new to b takes the column defaults.
    store::Thread fresh = remote;
    // The same content under an id that b does not hold, so there are no local values to keep for
    // the derived columns.
    fresh.id = "t2";
    ASSERT_TRUE(store::ThreadRepository(a).upsert(fresh));

    ASSERT_TRUE(apply_from_a("thread", "t1"));
    ASSERT_TRUE(apply_from_a("thread", "t2"));
    const store::Thread merged = store::ThreadRepository(b).get("t1").value();
    EXPECT_EQ(merged.subject, "New");
    EXPECT_EQ(merged.message_count, 5);
    EXPECT_EQ(merged.latest_message_at, 9.0);
    EXPECT_EQ(merged.updated_at, 2.0);
    EXPECT_EQ(merged.obligation_status, "awaiting_reply");
    EXPECT_EQ(merged.priority, "high");
    const store::Thread added = store::ThreadRepository(b).get("t2").value();
    // A default-built `Thread` gives the expected values, so the test follows the defaults when
    // they change.
    EXPECT_EQ(added.obligation_status, store::Thread{}.obligation_status);
    EXPECT_EQ(added.priority, store::Thread{}.priority);
}

TEST_F(EntityApplyTest, RowsOfDestroyedProviderDataAreNotBroughtBack) {
    // The markers are inserted directly, with no channel or connection of that name stored on b.
    // The refusal has to rest on the markers alone.
    exec(*b,
         "INSERT INTO provider_destroyed_channel (channel_id, connection_id, destroyed_at) "
         "VALUES ('gone', 'k0', 1)");
    exec(*b,
         "INSERT INTO provider_destroyed_connection (connection_id, destroyed_at) "
         "VALUES ('k-gone', 1)");
    ASSERT_TRUE(store::MessageRepository(a).upsert(message("m1", 3.0, "gone")));
    store::Thread thread;
    thread.id = "t1";
    thread.channel_id = "gone";
    thread.source_id = "mail";
    thread.updated_at = 3.0;
    ASSERT_TRUE(store::ThreadRepository(a).upsert(thread));
    ASSERT_TRUE(store::ConnectionRepository(a).upsert(connection("k-gone", 3.0)));
    ASSERT_TRUE(store::ConnectionRepository(a).upsert(connection("k1", 3.0)));
    // This channel belongs to "k1", which is not marked as destroyed, so it can be refused only
    // because of its own marker. A channel of a destroyed connection takes another path, covered
    // by the next test.
    ASSERT_TRUE(store::ChannelRepository(a).upsert(channel("gone", "k1", 3.0)));

    struct Case {
        const char* type;
        const char* id;
        const char* table;
        bool logged;
    };
    const std::vector<Case> cases = {
        {"message", "m1", "message", true},
        {"thread", "t1", "thread", true},
        {"connection", "k-gone", "connection", true},
        // A destroyed channel is refused silently.
        {"channel", "gone", "channel", false},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps a line logged for one type from being counted for the
        // next. That matters for the channel, where the line must be absent.
        CaptureLogs logs;
        auto applied = apply_from_a(c.type, c.id);
        ASSERT_TRUE(applied) << c.type << ": " << applied.error().display();
        // Compared with a default result: nothing written, no channel named, and no teardown
        // reported, because b had no channel to tear down.
        EXPECT_EQ(*applied, EntityApplyResult{}) << c.type;
        EXPECT_EQ(count(*b, "SELECT COUNT(*) FROM " + std::string(c.table)), 0) << c.type;
        EXPECT_EQ(logs.contains(Level::Info, "InternalSync: rejecting " + std::string(c.type) +
                                                 " snapshot for destroyed provider ownership"),
                  c.logged)
            << c.type;
    }
}

TEST_F(EntityApplyTest, AChannelOfADestroyedConnectionIsTornDownEvenWhenNewerLocally) {
    ASSERT_TRUE(store::ConnectionRepository(b).upsert(connection("k1", 1.0)));
    // At 50.0 the local channel is newer than the snapshot at 10.0, so going by versions alone the
    // snapshot would be dropped as stale. The check for a destroyed connection therefore has to
    // come before the comparison of versions.
    ASSERT_TRUE(store::ChannelRepository(b).upsert(channel("c1", "k1", 50.0)));
    ASSERT_TRUE(store::MessageRepository(b).upsert(message("m1", 1.0, "c1")));
    // Another device destroyed the connection; the tombstone reached b before the channel.
    exec(
        *b,
        "INSERT INTO provider_destroyed_connection (connection_id, destroyed_at) VALUES ('k1', 2)");
    ASSERT_TRUE(store::ConnectionRepository(a).upsert(connection("k1", 1.0)));
    ASSERT_TRUE(store::ChannelRepository(a).upsert(channel("c1", "k1", 10.0)));

    auto applied = apply_from_a("channel", "c1");
    ASSERT_TRUE(applied) << applied.error().display();
    // `changed` stays false because the snapshot was not written. The channel is still named, so
    // that a caller can tell what was torn down.
    EXPECT_EQ(*applied, (EntityApplyResult{{"c1"}, false, true}));
    EXPECT_EQ(count(*b, "SELECT COUNT(*) FROM channel"), 0);
    // The teardown leaves a marker for the channel itself. From then on a snapshot of this channel
    // is refused by its own id, as the previous test shows.
    EXPECT_EQ(count(*b, "SELECT COUNT(*) FROM provider_destroyed_channel WHERE channel_id = 'c1'"),
              1);
}

TEST_F(EntityApplyTest, UnreadableOrForeignSnapshotsChangeNothingWithoutFailing) {
    struct Case {
        const char* name;
        const char* type;
        const char* json;
        Level level;
        const char* line;
    };
    // The first three cases are known types whose JSON cannot be used, and they warn. The last two
    // are types not handled here, which leave only a debug line; "Message" is one of them, since
    // type names are compared with their case.
    const std::vector<Case> cases = {
        {"trailing text", "message", R"({"id":"m1","title":"t","created_at":1,"updated_at":2} x)",
         Level::Warn, "InternalSync: skipping message — decode failed: "},
        {"no id", "thread", R"({"subject":"s"})", Level::Warn,
         "InternalSync: skipping thread — decode failed: "},
        {"a string where a number goes", "channel", R"({"id":"c1","updated_at":"soon"})",
         Level::Warn, "InternalSync: skipping channel — decode failed: "},
        {"unhandled type", "label", R"({"id":"l1"})", Level::Debug,
         "InternalSync: ignoring unhandled entity type 'label'"},
        {"type in another case", "Message", R"({"id":"m1"})", Level::Debug,
         "InternalSync: ignoring unhandled entity type 'Message'"},
    };
    for (const Case& c : cases) {
        CaptureLogs logs;
        // Sealed correctly under the type and id it is applied with, so the payload opens and the
        // failure lies in its content. That is the difference from the next test, where a payload
        // that does not open is an error.
        auto applied = apply_entity(b, key, c.type, "m1", seal_entity(c.type, "m1", c.json));
        ASSERT_TRUE(applied) << c.name << ": " << applied.error().display();
        EXPECT_EQ(*applied, EntityApplyResult{}) << c.name;
        EXPECT_TRUE(logs.contains(c.level, c.line)) << c.name;
    }
    EXPECT_EQ(count(*b, "SELECT COUNT(*) FROM message"), 0);
    EXPECT_EQ(count(*b, "SELECT COUNT(*) FROM thread"), 0);
}

TEST_F(EntityApplyTest, APayloadOpensOnlyForItsOwnTypeIdAndKey) {
    ASSERT_TRUE(store::MessageRepository(a).upsert(message("m1", 2.0)));
    const crypto::Bytes sealed = snapshot_from_a("message", "m1");
    crypto::Bytes tampered = sealed;
    // Flips a single bit, which must be enough for the envelope to be rejected as a whole.
    tampered[20] ^= 1;
    struct Case {
        const char* name;
        const char* type;
        const char* id;
        crypto::Bytes key;
        crypto::Bytes payload;
    };
    // Each case changes one thing about a call that would otherwise succeed, so a missing check on
    // the type, the id, the key or the payload shows up by itself. The short key has 31 bytes
    // instead of 32 and must come back as the same kind of error.
    const std::vector<Case> cases = {
        {"another id", "message", "m2", key, sealed},
        {"another type", "thread", "m1", key, sealed},
        {"another key", "message", "m1", crypto::Bytes(32, 1), sealed},
        {"a short key", "message", "m1", crypto::Bytes(31, 9), sealed},
        {"a tampered payload", "message", "m1", key, tampered},
        {"an empty payload", "message", "m1", key, {}},
    };
    for (const Case& c : cases) {
        auto applied = apply_entity(b, c.key, c.type, c.id, c.payload);
        ASSERT_FALSE(applied) << c.name;
        EXPECT_EQ(applied.error().kind, EffectErrorKind::Decrypt) << c.name;
        EXPECT_THAT(applied.error().display(), StartsWith("decrypt sync payload: ")) << c.name;
    }
    EXPECT_EQ(count(*b, "SELECT COUNT(*) FROM message"), 0);
}

TEST_F(EntityApplyTest, DeletesLeaveTombstonesOfTheFiveTypesOnly) {
    ASSERT_TRUE(store::MessageRepository(b).upsert(message("m1", 2.0)));
    store::Thread thread;
    thread.id = "t1";
    thread.source_id = "mail";
    thread.updated_at = 2.0;
    ASSERT_TRUE(store::ThreadRepository(b).upsert(thread));
    ASSERT_TRUE(store::ThreadRepository(b).soft_delete("t1"));
    // The stamp the store gave its own tombstone. It is kept to check that a second delete of the
    // same row does not move it.
    const double deleted_at = store::ThreadRepository(b).get("t1").value().updated_at;
    // Made after the rows were written (and the local tombstone).
    const std::int64_t kDeletedAt = snapshot_millis(deleted_at) + 1;

    struct Case {
        const char* type;
        const char* id;
        bool ran;
    };
    // `ran` tells whether the delete was carried out, not whether a row changed: an absent row and
    // one already deleted both give true. An empty id, another type, or a type in another case
    // gives false.
    const std::vector<Case> cases = {
        {"message", "m1", true},     {"message", "", false},
        {"message", "absent", true}, {"thread", "t1", true},  // already deleted
        {"label", "l1", false},      {"contact", "p1", false},
        {"activity", "a1", false},   {"Thread", "t1", false},
    };
    for (const Case& c : cases) {
        auto deleted = apply_entity_delete(b, c.type, c.id, kDeletedAt);
        ASSERT_TRUE(deleted) << c.type << "/" << c.id << ": " << deleted.error().display();
        EXPECT_EQ(*deleted, c.ran) << c.type << "/" << c.id;
    }
    EXPECT_EQ(store::MessageRepository(b).get("m1").value().status, "deleted");
    // The repeated delete carried a version one millisecond later and still left the stamp alone.
    // A tombstone that moved with each repeat would start to win against later writes of the row.
    EXPECT_EQ(store::ThreadRepository(b).get("t1").value().updated_at, deleted_at);

    // A stale snapshot of the deleted message loses against the tombstone.
    const double tombstone_at = message_updated_at(b, "m1");
    ASSERT_TRUE(store::MessageRepository(a).upsert(message("m1", 2.0)));
    // The snapshot is of the version at 2.0, and the tombstone is dated at the much later version
    // the delete carried. The deleted message must not come back, and its stamp must not change
    // either.
    auto applied = apply_from_a("message", "m1");
    ASSERT_TRUE(applied);
    EXPECT_FALSE(applied->changed);
    EXPECT_EQ(store::MessageRepository(b).get("m1").value().status, "deleted");
    EXPECT_EQ(message_updated_at(b, "m1"), tombstone_at);
}

TEST_F(EntityApplyTest, ADeleteKeepsARowWrittenAfterIt) {
    // Each of the five tables holds a row written at 2.5 s.
    ASSERT_TRUE(store::MessageRepository(b).upsert(message("m1", 2.5)));
    store::Thread thread;
    thread.id = "t1";
    thread.source_id = "mail";
    thread.updated_at = 2.5;
    ASSERT_TRUE(store::ThreadRepository(b).upsert(thread));
    // Written with SQL, so that the columns not named here keep the defaults of the table.
    exec(*b,
         "INSERT INTO connection (id, name, updated_at) VALUES ('n1', 'Work', 2.5);"
         "INSERT INTO channel (id, connection_id, updated_at) VALUES ('c1', 'n1', 2.5);"
         "INSERT INTO message_group (id, created_at, updated_at) VALUES ('g1', 1, 2.5)");
    // Works for all five types because each type's name is also the name of its table. The columns
    // come back joined by "|", as in "deleted|2.5", and COALESCE keeps a null status from spoiling
    // the text.
    const auto status = [&](std::string_view table, std::string_view id) {
        return corvanta_core::testutil::rows(*b, "SELECT COALESCE(status, ''), updated_at FROM " +
                                                     std::string(table) + " WHERE id = '" +
                                                     std::string(id) + "'");
    };
    struct Case {
        const char* type;
        const char* id;
    };
    const std::vector<Case> cases = {
        {"message", "m1"}, {"thread", "t1"},        {"connection", "n1"},
        {"channel", "c1"}, {"message_group", "g1"},
    };
    for (const Case& c : cases) {
        {
            // Of the version a millisecond before the row's: the row is a later one.
            CaptureLogs logs;
            // The row at 2.5 s is version 2500. A delete carrying 2499 was made by a device that
            // had not seen this write, so the row stays as it is and the call returns false.
            auto kept = apply_entity_delete(b, c.type, c.id, 2499);
            ASSERT_TRUE(kept) << c.type << ": " << kept.error().display();
            EXPECT_FALSE(*kept) << c.type;
            EXPECT_THAT(status(c.type, c.id),
                        ElementsAre(AllOf(Not(StartsWith("deleted|")), EndsWith("|2.5"))))
                << c.type;
            EXPECT_TRUE(
                logs.contains(Level::Info, "InternalSync: keeping a row written after its delete"))
                << c.type;
        }
        // Of the row's own version: the delete wins, and its tombstone is dated at that version,
        // not when it arrived.
        auto deleted = apply_entity_delete(b, c.type, c.id, 2500);
        // With 2500 the delete names exactly the version stored here. Equal versions count as
        // deleted, so the boundary lies between 2499 and 2500.
        ASSERT_TRUE(deleted) << c.type << ": " << deleted.error().display();
        EXPECT_TRUE(*deleted) << c.type;
        EXPECT_THAT(status(c.type, c.id), ElementsAre("deleted|2.5")) << c.type;
    }
}

// What a delete made here carries, and the tombstone it leaves here.
TEST_F(EntityApplyTest, ADeleteMadeHereCarriesTheVersionOfTheRowItRemoved) {
    // 9000 s is far from the stamps of the rows below. A returned 9,000,000 can therefore only be
    // the passed time, and any other value must come from a row.
    constexpr std::int64_t kNow = 9'000'000;
    exec(*a,
         "INSERT INTO message_group (id, created_at, status, updated_at) VALUES "
         "('active', 1, 'active', 2.5), ('gone', 1, 'deleted', 3.0), "
         "('unstamped', 1, 'active', 0), ('kept', 1, 'active', 2.5)");
    struct Case {
        const char* type;
        const char* id;
        std::int64_t version;
        std::vector<std::string> row;  // status and updated_at here afterwards
    };
    // Versions are the stamps in milliseconds: 2.5 gives 2500 and 3.0 gives 3000. A row stamped 0
    // gives 1, since a delete carrying 0 would mean that it has no version; its tombstone is dated
    // 0.001 to match.
    const std::vector<Case> cases = {
        {"message_group", "active", 2500, {"deleted|2.5"}},
        {"message_group", "gone", 3000, {"deleted|3"}},  // left as it is
        {"message_group", "unstamped", 1, {"deleted|0.001"}},
        {"message_group", "absent", kNow, {}},
        {"label", "kept", kNow, {"active|2.5"}},
        {"message_group", "", kNow, {}},
    };
    for (const Case& c : cases) {
        auto version = delete_for_other_devices(a, c.type, c.id, kNow);
        ASSERT_TRUE(version) << c.type << "/" << c.id << ": " << version.error().display();
        EXPECT_EQ(*version, c.version) << c.type << "/" << c.id;
        // The table is read by id whatever the type of the case. For "label" this shows that a
        // message group with the same id was left alone, and for "absent" that no tombstone was
        // made up.
        EXPECT_EQ(corvanta_core::testutil::rows(
                      *a, "SELECT status, updated_at FROM message_group WHERE id = '" +
                              std::string(c.id) + "'"),
                  c.row)
            << c.type << "/" << c.id;
    }
}

// Two devices whose clocks disagree share one message group. Each write goes to the other device
// as its snapshot and each delete as the version its frame carries, as soon as it is made unless
// the step says otherwise; at the end each device sends its row to the other, as the next sync
// would, and both must hold the same row. Writes are stamped a fraction of a millisecond past
// the millisecond, as clocks stamp them; delete frames carry whole milliseconds.
TEST_F(EntityApplyTest, DeletesFollowTheRowsVersionsWhateverTheDevicesClocks) {
    constexpr std::int64_t kMinute = 60'000;
    enum class Op {
        Write,
        Delete,
        // The last delete frame handed again to the device it went to (a relay replaying it).
        ReplayDelete,
        // The first snapshot handed again to both devices (a relay replaying it).
        ReplayFirstWrite,
        // A delete from a device that does not send the version (timestamp 0), the row deleted
        // there through its store first.
        DeleteWithoutVersion,
        // The row deleted through the store first (which stamps the real clock), then sent with
        // the version read before.
        DeleteThroughTheStoreFirst,
    };
    // `minute` is real time, shared by both devices; the device's clock error is added later. A
    // step with `sent` false reaches the other device only in the exchange at the end. The device,
    // minute and title are not used by the replay steps.
    struct Step {
        Op op;
        int device = 0;  // 0: a, 1: b
        int minute = 0;  // when it is made, in real time
        const char* title = "";
        bool sent = true;
    };
    struct Case {
        const char* name;
        std::array<int, 2> clock_minutes;  // each device's clock against real time
        std::vector<Step> steps;
        const char* expected;  // "status|title" on both devices
    };
    // The clock offsets would turn the result around if deletes were ordered by the deleter's
    // clock. In the last case b deletes at minute 12 by its own clock, after the edit at minute 3,
    // but the delete carries the version of minute 0, so a keeps the edit and b takes it over at
    // the end.
    const std::vector<Case> cases = {
        {"a deleter 10 minutes behind deletes the row it had seen",
         {0, -10},
         {{Op::Write, 0, 0, "first"}, {Op::Delete, 1, 1}},
         "deleted|first"},
        {"a deleter 10 minutes ahead, the row made again after the delete",
         {0, 10},
         {{Op::Write, 0, 0, "first"}, {Op::Delete, 1, 1}, {Op::Write, 0, 2, "again"}},
         "active|again"},
        {"a device 10 minutes behind makes the row again after the delete",
         {0, -10},
         {{Op::Write, 1, 0, "first"}, {Op::Delete, 0, 1}, {Op::Write, 1, 2, "again"}},
         "active|again"},
        {"a row stamped an hour ahead is deleted, and its old snapshot stays deleted",
         {0, 60},
         {{Op::Write, 1, 0, "first"}, {Op::Delete, 0, 1}, {Op::ReplayFirstWrite}},
         "deleted|first"},
        {"an old delete replayed after the row was made again",
         {0, 0},
         {{Op::Write, 0, 0, "first"},
          {Op::Delete, 0, 1},
          {Op::Write, 0, 2, "again"},
          {Op::ReplayDelete}},
         "active|again"},
        {"the deleted row's snapshot replayed, a fraction newer than the delete's millisecond",
         {0, 0},
         {{Op::Write, 0, 0, "first"}, {Op::Delete, 1, 1}, {Op::ReplayFirstWrite}},
         "deleted|first"},
        {"the deleter's own snapshot replayed to it after its delete",
         {0, 0},
         {{Op::Write, 1, 0, "first"}, {Op::Delete, 1, 1}, {Op::ReplayFirstWrite}},
         "deleted|first"},
        {"a delete without a version, the row stamped ahead of both clocks",
         {10, 0},
         {{Op::Write, 0, 0, "first"}, {Op::DeleteWithoutVersion, 1, 1}},
         "deleted|first"},
        {"a caller behind the row's version deletes through its store first, then the row's "
         "snapshot is replayed",
         {10, 0},
         {{Op::Write, 0, 0, "first"},
          {Op::DeleteThroughTheStoreFirst, 1, 1},
          {Op::ReplayFirstWrite}},
         "deleted|first"},
        {"a deleter ahead keeps an edit it had not seen",
         {0, 10},
         {{Op::Write, 0, 0, "first"},
          {Op::Write, 0, 3, "edited", false},
          {Op::Delete, 1, 2},
          {Op::ReplayFirstWrite}},
         "active|edited"},
    };
    // Taken once and near the real time, because the store's own delete stamps the real clock and
    // has to be comparable with the stamps made here.
    const std::int64_t start = corvanta_base::clock::now_millis();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "g" + std::to_string(++n);
        const std::array<std::shared_ptr<db::Database>, 2> devices = {a, b};
        // Turns a step into the time its device would read. For a device 10 minutes behind, a step
        // at minute 1 gives `start` - 540,000 ms.
        const auto clock_of = [&](const Step& step) {
            return start +
                   (step.minute + c.clock_minutes[static_cast<std::size_t>(step.device)]) * kMinute;
        };
        // Empty when the device has no such row. The callers decide what that means: a write step
        // fails, and the final exchange skips the device.
        const auto snapshot_of = [&](int device) -> std::optional<crypto::Bytes> {
            auto snapshot = serialize_entity_snapshot(devices[static_cast<std::size_t>(device)],
                                                      kMessageGroupEntity, id);
            EXPECT_TRUE(snapshot) << snapshot.error().display();
            if (!snapshot || !*snapshot) {
                return std::nullopt;
            }
            return seal_entity(kMessageGroupEntity, id, (*snapshot)->json);
        };
        const auto hand = [&](int device, const crypto::Bytes& sealed) {
            auto applied = apply_entity(devices[static_cast<std::size_t>(device)], key,
                                        kMessageGroupEntity, id, sealed);
            ASSERT_TRUE(applied) << applied.error().display();
        };
        // Checks only that the call did not fail, not what it returned. Some cases hand over a
        // delete that must be refused, and whether the row was kept is judged at the end.
        const auto hand_delete = [&](int device, std::int64_t version) {
            auto deleted = apply_entity_delete(devices[static_cast<std::size_t>(device)],
                                               kMessageGroupEntity, id, version);
            ASSERT_TRUE(deleted) << deleted.error().display();
        };
        std::optional<crypto::Bytes> first_write;
        // Kept as the receiver and the version, since that is all a delete frame needs to be
        // handed over again.
        std::optional<std::pair<int, std::int64_t>> last_delete;  // receiver, version
        for (const Step& step : c.steps) {
            const int other = 1 - step.device;
            switch (step.op) {
                case Op::Write: {
                    MessageGroup group;
                    group.id = id;
                    group.title = step.title;
                    // The stamp is 0.4 ms past the millisecond. A row written at 1,000,000 ms is
                    // stamped 1000.0004, while the delete of it carries 1,000,000, so a tombstone
                    // dated at the whole millisecond is slightly older than the row's snapshot and
                    // must still win against it.
                    group.created_at = static_cast<double>(clock_of(step)) / 1000.0 + 0.0004;
                    group.updated_at = group.created_at;
                    ASSERT_TRUE(store::MessageGroupRepository(
                                    devices[static_cast<std::size_t>(step.device)])
                                    .upsert(group));
                    auto sealed = snapshot_of(step.device);
                    ASSERT_TRUE(sealed);
                    // Keeps the bytes of the first write alone; later writes must not replace
                    // them, or the replay would bring a current version instead of an outdated
                    // one.
                    if (!first_write) {
                        first_write = sealed;
                    }
                    if (step.sent) {
                        ASSERT_NO_FATAL_FAILURE(hand(other, *sealed));
                    }
                    break;
                }
                case Op::Delete: {
                    // The device's clock is passed as the time to fall back on. The row is stored
                    // here in these cases, so the version comes from the row and the clock error
                    // does not enter the delete.
                    auto version =
                        delete_for_other_devices(devices[static_cast<std::size_t>(step.device)],
                                                 kMessageGroupEntity, id, clock_of(step));
                    ASSERT_TRUE(version) << version.error().display();
                    last_delete = {other, *version};
                    ASSERT_NO_FATAL_FAILURE(hand_delete(other, *version));
                    break;
                }
                case Op::DeleteWithoutVersion: {
                    // The store's delete dates the local tombstone by the real clock, and 0 tells
                    // the other device nothing about the version. `last_delete` is not set, so a
                    // replay step cannot follow this one by itself.
                    ASSERT_TRUE(store::MessageGroupRepository(
                                    devices[static_cast<std::size_t>(step.device)])
                                    .soft_delete(id));
                    ASSERT_NO_FATAL_FAILURE(hand_delete(other, 0));
                    break;
                }
                case Op::DeleteThroughTheStoreFirst: {
                    const store::MessageGroupRepository groups(
                        devices[static_cast<std::size_t>(step.device)]);
                    // Read before the delete, because `soft_delete` gives the row a new stamp and
                    // the version it removed could no longer be read from it.
                    const double removed = groups.get(id).value().updated_at;
                    ASSERT_TRUE(groups.soft_delete(id));
                    // Naming the removed version makes the delete carry it and dates the tombstone
                    // here at it again. Without it, the delete would carry the store's own stamp,
                    // which in this case lies about 10 minutes before the row, and the other
                    // device would keep the row as a later write.
                    auto version =
                        delete_for_other_devices(devices[static_cast<std::size_t>(step.device)],
                                                 kMessageGroupEntity, id, clock_of(step), removed);
                    ASSERT_TRUE(version) << version.error().display();
                    last_delete = {other, *version};
                    ASSERT_NO_FATAL_FAILURE(hand_delete(other, *version));
                    break;
                }
                case Op::ReplayDelete:
                    ASSERT_TRUE(last_delete);
                    ASSERT_NO_FATAL_FAILURE(hand_delete(last_delete->first, last_delete->second));
                    break;
                // Handed to the device that made the write as well, since a relay can return a
                // device's own snapshot to it after the row was deleted there.
                case Op::ReplayFirstWrite:
                    ASSERT_TRUE(first_write);
                    ASSERT_NO_FATAL_FAILURE(hand(0, *first_write));
                    ASSERT_NO_FATAL_FAILURE(hand(1, *first_write));
                    break;
            }
        }
        // The first device sends before the second, so the second answers with the row it holds
        // after hearing the first. Edits that were not sent earlier cross over here.
        for (int from : {0, 1}) {
            if (auto sealed = snapshot_of(from)) {
                ASSERT_NO_FATAL_FAILURE(hand(1 - from, *sealed));
            }
        }
        const std::string row =
            "SELECT status || '|' || title FROM message_group WHERE id = '" + id + "'";
        EXPECT_THAT(corvanta_core::testutil::rows(*a, row), ElementsAre(c.expected)) << "on a";
        EXPECT_THAT(corvanta_core::testutil::rows(*b, row), ElementsAre(c.expected)) << "on b";
    }
}

}  // namespace
}  // namespace corvanta_core::device_sync
