#include "assist/detection/connection_suggest.hpp"

#include "base/hash.hpp"
#include "base/logging_testutil.hpp"
#include "schema/storage_testutil.hpp"
#include "store/assist/connect_scan.hpp"
#include "store/mail/message.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvanta_core::detection {
namespace {

using testutil::count;
using testutil::exec;
using testutil::texts;

constexpr double kNow = 5000;

DetectionRuleInput domain_rule(std::string domain, std::uint32_t index = 0,
                               std::optional<std::uint32_t> minimum = std::nullopt) {
    DetectionRuleInput in;
    in.source_slug = "acme";
    in.rule_index = index;
    in.rule_type = "sender_domain";
    in.value = std::move(domain);
    in.match_count_min = minimum;
    return in;
}

class ConnectScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db = testutil::open_memory();
        ASSERT_TRUE(db);
        messages.emplace(db);
        exec(*db,
             "INSERT INTO connection (id) VALUES ('conn');"
             "INSERT INTO channel (id, connection_id, capability, name) VALUES "
             "('c1', 'conn', 'email', 'Me@Mine.com'), ('c2', 'conn', 'chat', 'ann@acme.com')");
    }

    Message mail(std::string id, double timestamp, std::string sender = "Acme <b@acme.com>") {
        Message m;
        m.id = std::move(id);
        m.channel_id = "c1";
        m.title = "Title " + m.id;
        m.type = "email";
        m.timestamp = timestamp;
        m.sender = std::move(sender);
        return m;
    }

    void store(const std::vector<Message>& batch) { ASSERT_TRUE(messages->upsert_many(batch)); }

    ConnectScanResult scan(const std::vector<DetectionRuleInput>& rules, std::uint32_t limit,
                           double since = 0) {
        return testutil::value(scan_connect_matches(db, rules, since, limit, kNow));
    }

    // Messages whose last scan was under the rule set of `rules`.
    std::vector<std::string> scanned_under(const std::vector<DetectionRuleInput>& rules) {
        const std::string fp = prepare_rule_set(rules).fingerprint;
        return texts(
            *db, "SELECT message_id FROM connect_scan_state WHERE ruleset_fingerprint = '" + fp +
                     "' ORDER BY message_id");
    }

    static std::vector<std::string> keys_of(const ConnectScanResult& r) {
        std::vector<std::string> out;
        for (const auto& m : r.matches_to_post) {
            out.push_back(m.dedup_key);
        }
        return out;
    }

    std::string key(std::string_view message_id, const DetectionRuleInput& rule) {
        return connect_match_key(message_id, rule.source_slug, detection_rule_fingerprint(rule));
    }

    std::shared_ptr<db::Database> db;
    std::optional<store::MessageRepository> messages;
};

TEST_F(ConnectScanTest, Identities) {
    EXPECT_EQ(ruleset_fingerprint({}),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(ruleset_fingerprint({"b", "a"}), ruleset_fingerprint({"a", "b"}));
    EXPECT_EQ(ruleset_fingerprint({"b", "a"}), corvanta_base::hash::sha256_hex("a\nb"));
    EXPECT_EQ(connect_match_key("m", "Acme", "f"), corvanta_base::hash::sha256_hex("m:Acme:f"));
}

// Messages stored before the scan existed are seeded newest first, one batch per call, until
// the cursor reaches 0; soft-deleted ones too.
TEST_F(ConnectScanTest, SeedingWalksBackThroughOlderMessages) {
    auto gone = mail("m2", 2);
    gone.status = "deleted";
    store({mail("m1", 1), gone, mail("m3", 3), mail("m4", 4), mail("m5", 5)});
    exec(*db, "DELETE FROM connect_scan_state");  // as if stored before the triggers
    const std::vector<DetectionRuleInput> rules = {domain_rule("acme.com")};
    struct Step {
        std::vector<std::string> scanned;
        std::int64_t cursor_after;
        double watermark;
    };
    const std::vector<Step> steps = {
        {{"m4", "m5"}, 4, 5},
        {{"m2", "m3", "m4", "m5"}, 2, 3},
        {{"m1", "m2", "m3", "m4", "m5"}, 1, 1.5},
        {{"m1", "m2", "m3", "m4", "m5"}, 0, 1.5},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const ConnectScanResult r = scan(rules, 2, 1.5);
        EXPECT_EQ(scanned_under(rules), steps[i].scanned);
        EXPECT_EQ(count(*db,
                        "SELECT CAST(value AS INTEGER) FROM connect_runtime_state WHERE key = "
                        "'scan_seed_rowid_v1'"),
                  steps[i].cursor_after);
        EXPECT_EQ(r.new_watermark, steps[i].watermark);
    }
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM connect_match"), 5);
}

// A matching transaction that fails leaves every message due; the next calls scan them once
// each, and a rule's matches are counted once however often its messages are scanned.
TEST_F(ConnectScanTest, ResumesAfterInterruptionWithoutDoubleCounting) {
    store({mail("m1", 1), mail("m2", 2), mail("m3", 3), mail("m4", 4)});
    const std::vector<DetectionRuleInput> rules = {domain_rule("acme.com", 7, 3u)};

    exec(*db,
         "CREATE TEMP TRIGGER interrupt BEFORE INSERT ON connect_match BEGIN SELECT "
         "RAISE(ABORT, 'interrupted'); END");
    auto failed = scan_connect_matches(db, rules, 0, 2, kNow);
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().display().find("interrupted"), std::string::npos);
    EXPECT_TRUE(scanned_under(rules).empty());
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM connect_match"), 0);
    exec(*db, "DROP TRIGGER interrupt");

    // Two matches of three needed: nothing to post yet.
    EXPECT_TRUE(scan(rules, 2).matches_to_post.empty());
    EXPECT_EQ(scanned_under(rules), (std::vector<std::string>{"m3", "m4"}));
    // The third and fourth: all four at once, oldest first.
    const ConnectScanResult full = scan(rules, 2);
    EXPECT_EQ(keys_of(full), (std::vector<std::string>{key("m1", rules[0]), key("m2", rules[0]),
                                                       key("m3", rules[0]), key("m4", rules[0])}));
    EXPECT_EQ(full.matches_to_post[0],
              (ConnectMatchToPost{key("m1", rules[0]), "acme", 7, 0.5, 1}));
    // Nothing due, but the unposted matches come back until they are marked.
    const ConnectScanResult again = scan(rules, 2, 9);
    EXPECT_EQ(keys_of(again), keys_of(full));
    EXPECT_EQ(again.new_watermark, 9);
    ASSERT_TRUE(store::mark_connect_matches_posted(*db, keys_of(full)));
    EXPECT_TRUE(scan(rules, 2).matches_to_post.empty());

    // A content change scans the message again without a second match; posted and time stay.
    exec(*db, "UPDATE message SET title = 'changed', timestamp = 40 WHERE id = 'm1'");
    EXPECT_TRUE(scan(rules, 2).matches_to_post.empty());
    EXPECT_EQ(
        texts(*db, "SELECT posted || '|' || occurred_at FROM connect_match WHERE dedup_key = '" +
                       key("m1", rules[0]) + "'"),
        std::vector<std::string>{"1|1.0"});
    // Past the threshold a new match is reported as soon as it is recorded.
    store({mail("m5", 5)});
    EXPECT_EQ(keys_of(scan(rules, 2)), std::vector<std::string>{key("m5", rules[0])});
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM connect_match"), 5);
}

TEST_F(ConnectScanTest, RuleSetChangeRescans) {
    store({mail("m1", 1), mail("m2", 2), mail("m3", 3)});
    std::vector<DetectionRuleInput> rules = {domain_rule("acme.com", 0, 2u)};
    EXPECT_EQ(scan(rules, 10).matches_to_post.size(), 3u);

    // The same rules again: nothing is due.
    const ConnectScanResult idle = scan(rules, 10, 2.5);
    EXPECT_EQ(idle.new_watermark, 2.5);
    // An invalid rule added does not change the rule set; a new index only renumbers.
    std::vector<DetectionRuleInput> renumbered = rules;
    renumbered[0].rule_index = 4;
    renumbered.push_back(domain_rule("   "));
    const ConnectScanResult r = scan(renumbered, 10);
    EXPECT_EQ(r.invalid_rule_count, 1u);
    ASSERT_EQ(r.matches_to_post.size(), 3u);
    EXPECT_EQ(r.matches_to_post[0].rule_index, 4u);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM connect_match WHERE rule_index = 4"), 3);
    EXPECT_EQ(scanned_under(renumbered).size(), 3u);

    // A new confidence is a new rule identity: every message is due again, newest first, and
    // the old matches do not count toward the new rule's threshold.
    std::vector<DetectionRuleInput> edited = rules;
    edited[0].confidence = 0.9;
    const ConnectScanResult first = scan(edited, 1);
    EXPECT_TRUE(first.matches_to_post.empty());
    EXPECT_EQ(scanned_under(edited), std::vector<std::string>{"m3"});
    const ConnectScanResult second = scan(edited, 1);
    EXPECT_EQ(keys_of(second),
              (std::vector<std::string>{key("m2", edited[0]), key("m3", edited[0])}));
    EXPECT_EQ(second.matches_to_post[0].confidence, 0.9);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM connect_match"), 5);
}

TEST_F(ConnectScanTest, OwnMailNoRulesAndLimits) {
    store({mail("own", 3, "ME <me@mine.com>"), mail("other", 2, "ann@acme.com"),
           mail("nosender", 1)});
    exec(*db, "UPDATE message SET sender = NULL WHERE id = 'nosender'");
    const std::vector<DetectionRuleInput> rules = {domain_rule("mine.com"),
                                                   domain_rule("acme.com")};
    // Limit 0 scans one message: the user's own, marked scanned without a test.
    const ConnectScanResult own = scan(rules, 0);
    EXPECT_TRUE(own.matches_to_post.empty());
    EXPECT_EQ(scanned_under(rules), std::vector<std::string>{"own"});
    EXPECT_EQ(scan(rules, 5).matches_to_post.size(), 1u);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM connect_match"), 1);

    // No valid rule: messages are still marked under the empty rule set.
    const std::vector<DetectionRuleInput> broken = {domain_rule(""), domain_rule("  ")};
    const ConnectScanResult none = scan(broken, 5);
    EXPECT_EQ(none.invalid_rule_count, 2u);
    EXPECT_TRUE(none.matches_to_post.empty());
    EXPECT_EQ(scanned_under({}).size(), 3u);
}

TEST_F(ConnectScanTest, DeletedAndRestoredMessages) {
    store({mail("m1", 1)});
    const std::vector<DetectionRuleInput> rules = {domain_rule("acme.com")};
    (void)scan(rules, 5);
    exec(*db, "UPDATE message SET status = 'deleted' WHERE id = 'm1'");
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM connect_scan_state"), 0);
    exec(*db, "UPDATE message SET status = 'pending' WHERE id = 'm1'");
    EXPECT_EQ(texts(*db, "SELECT ruleset_fingerprint FROM connect_scan_state"),
              std::vector<std::string>{""});
    (void)scan(rules, 5);
    EXPECT_EQ(scanned_under(rules), std::vector<std::string>{"m1"});
    exec(*db, "DELETE FROM message");
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM connect_scan_state"), 0);
}

// Rules from outside that do not compile are skipped with a warning; the scan goes on with the
// others.
TEST_F(ConnectScanTest, HostileRulesNeverFailTheScan) {
    auto with_subject = [](std::string pattern) {
        DetectionRuleInput in = domain_rule("");
        in.rule_type = "subject_regex";
        in.value = std::move(pattern);
        return in;
    };
    auto m = mail("m1", 1);
    m.title = std::string(100'000, 'a');
    store({m});
    const std::vector<DetectionRuleInput> rules = {
        with_subject("(unclosed"), with_subject(std::string(5000, 'a')),
        with_subject("(a)\\1"),    with_subject("^(a+)+$"),
        with_subject("(a|aa)*b"),  domain_rule("acme.com"),
    };
    corvanta_base::log::CaptureLogs logs;
    const ConnectScanResult r = scan(rules, 5);
    EXPECT_EQ(r.invalid_rule_count, 3u);
    // "^(a+)+$" and the sender rule.
    EXPECT_EQ(r.matches_to_post.size(), 2u);
    EXPECT_EQ(logs.count(corvanta_base::log::Level::Warn, "detection rule skipped"), 3u);
    const auto event = logs.find(corvanta_base::log::Level::Warn, "detection rule skipped");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->field("source"), "acme");
    EXPECT_EQ(event->field("error"),
              "subject_regex pattern failed to compile: missing ): (unclosed");
}

}  // namespace
}  // namespace corvanta_core::detection
