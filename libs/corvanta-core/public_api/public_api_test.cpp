// The application's view of the core: this program includes nothing but the public headers, and
// calls each of the exports beside the storage handle once on a scratch account, on its main
// path and, where there is one, on an error.

#include "corvanta/assist_deck.hpp"
#include "corvanta/automation_ledger.hpp"
#include "corvanta/automation_passes.hpp"
#include "corvanta/automation_rules.hpp"
#include "corvanta/compose.hpp"
#include "corvanta/connection_suggestions.hpp"
#include "corvanta/contact_duplicates.hpp"
#include "corvanta/conversation_text.hpp"
#include "corvanta/daily_digest.hpp"
#include "corvanta/envelope.hpp"
#include "corvanta/free_time.hpp"
#include "corvanta/html_text.hpp"
#include "corvanta/logging.hpp"
#include "corvanta/mail_builder.hpp"
#include "corvanta/message_keys.hpp"
#include "corvanta/message_links.hpp"
#include "corvanta/mime_bodies.hpp"
#include "corvanta/oauth_tokens.hpp"
#include "corvanta/provider_suggestion.hpp"
#include "corvanta/quick_add.hpp"
#include "corvanta/recurrence.hpp"
#include "corvanta/search_fusion.hpp"
#include "corvanta/sender_stats.hpp"
#include "corvanta/storage_handle.hpp"
#include "corvanta/text_keys.hpp"
#include "corvanta/weekly_review.hpp"
#include "corvanta/wrapped_keys.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace corvanta_core {
namespace {

// Monday 2023-11-13 12:00 UTC.
constexpr double kNow = 1'699'876'800;
// The instant of kNow in milliseconds. Storage calls here take seconds as a double, while the
// recurrence, quick-add, mail and digest calls take whole milliseconds, so the two constants must
// change together.
constexpr std::int64_t kNowMs = 1'699'876'800'000;
// The condition is spelt as stored JSON with its format number "v". The same text serves as a
// rule's conditions and as the direct argument of automation_match_count.
constexpr const char* kSubjectRule =
    R"({"v":1,"all":[{"field":"subject","op":"contains","value":"invoice"}]})";

// Standard base64 with "=" padding, needed because decode_token_blob takes its sealed blob as
// text. Empty input runs neither the loop nor a tail branch and gives an empty string.
std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size rather than i < size - 2, because the unsigned subtraction would
    // wrap round for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Three bytes make one 24-bit number, read back as four 6-bit indexes. The topmost needs
        // no mask, since n >> 18 is at most 63.
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63],
                kAlphabet[n & 63]};
    }
    // One byte is left over: its 8 bits fill two characters, the second padded with zero bits. For
    // "a" (0x61) the indexes are 24 and 16, which gives "YQ==".
    if (i + 1 == bytes.size()) {
        const std::uint32_t n = bytes[i] << 16;
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        // Two bytes are left over: 16 bits need three characters and one "=". For "a?" the result
        // is "YT8=".
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
    }
    return out;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    // The iterators do not convert to bytes, so the braces choose the range constructor, not a
    // two-element list. Bytes from 0x80 up keep their value modulo 256.
    return {text.begin(), text.end()};
}

// Gives each test that needs storage a newly opened account database in a directory of its own, so
// no test sees rows another one wrote.
class PublicApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        // Two random numbers in the name keep test programs that run at the same time from sharing
        // a directory.
        dir_ = std::filesystem::temp_directory_path() /
               ("corvanta-public-api-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(dir_);
        auto opened = StorageHandle::open((dir_ / "account.db").string());
        // A fatal failure in SetUp skips the test body, so the tests may dereference storage_
        // without a check. TearDown still runs then, with storage_ null.
        ASSERT_TRUE(opened.has_value()) << opened.error().display();
        storage_ = std::move(*opened);
    }
    void TearDown() override {
        // The handle is let go before the directory is deleted, because some platforms refuse to
        // remove a file that is still open.
        storage_.reset();
        std::error_code ignored;
        // The error_code overload does not throw, so a directory that can't be removed does not
        // fail the test.
        std::filesystem::remove_all(dir_, ignored);
    }

    std::filesystem::path dir_;
    std::shared_ptr<StorageHandle> storage_;
};

// The order matters: reading the review of a due week stores its snapshot, and the lede can be
// claimed only for a week that has one.
TEST_F(PublicApiTest, WeeklyReview) {
    auto window = weekly_review_window(*storage_, kNow, 0);
    ASSERT_TRUE(window.has_value()) << window.error().display();
    EXPECT_EQ(window->week_key, "2023-W46");
    // With the default preferences the review falls due on Monday at 08:00. At offset 0, kNow is
    // four hours later and well inside the 48 hours.
    EXPECT_TRUE(window->is_open);
    auto review = weekly_review(*storage_, kNow, 0);
    ASSERT_TRUE(review.has_value()) << review.error().display();
    EXPECT_TRUE(review->rows.empty());
    // Compared with true because the result wraps a bool: testing the result itself would only
    // show that the call did not fail, and would also pass for a refused claim.
    EXPECT_EQ(claim_weekly_review_lede(*storage_, review->week_key, kNow), true);
    EXPECT_TRUE(save_weekly_review_lede(*storage_, review->week_key, "A quiet week.", kNow));
    // A second read in the same week brings back the stored lede, which shows that the save
    // reached the database.
    EXPECT_EQ(weekly_review(*storage_, kNow, 0)->lede, "A quiet week.");
    // A finite number, but far beyond what a calendar date can hold, so this reaches the timestamp
    // error and not a storage failure.
    auto outside = weekly_review(*storage_, 1e300, 0);
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(outside.error().display(), "storage error: invalid weekly review timestamp");
}

TEST_F(PublicApiTest, FreeTime) {
    // An empty calendar has a free slot within the next two weeks, and no rhythm.
    EXPECT_TRUE(next_free_slot(*storage_, 30, std::nullopt, 0).has_value());
    // 15 * 24 * 60 is 21,600 minutes, or 15 days: one day more than the two weeks searched, so
    // even an empty calendar has no room for it.
    EXPECT_EQ(next_free_slot(*storage_, 15 * 24 * 60, std::nullopt, 0), std::nullopt);
    EXPECT_EQ(productivity_rhythm(*storage_, 0), std::nullopt);
}

// Follows one rule from its creation through a pass to the ledger. The later steps rely on
// "rule-1" being stored by the first.
TEST_F(PublicApiTest, AutomationRulesLedgerAndPasses) {
    AutomationRuleDraft draft;
    draft.id = "rule-1";
    draft.name = "Invoices";
    draft.conditions = kSubjectRule;
    draft.action = "archive";
    draft.action_params = "{}";
    draft.source = "manual";
    draft.created_at = kNow;
    EXPECT_EQ(create_automation_rule(*storage_, draft), true);
    draft.name = "Invoices, read";
    // The id is unchanged, so this saves over the rule just created, and the value is false where
    // the creation gave true.
    EXPECT_EQ(save_automation_rule(*storage_, draft, kNow + 1), false);
    AutomationRuleDraft unsupported = draft;
    // A fresh id makes sure the refusal comes from the action "delete" and not from an id already
    // in use.
    unsupported.id = "rule-2";
    unsupported.action = "delete";
    auto refused = create_automation_rule(*storage_, unsupported);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(),
              "storage error: automation rule uses an unsupported condition or action");
    EXPECT_TRUE(update_automation_rule_enabled(*storage_, "rule-1", true, kNow + 2));
    auto missing = update_automation_rule_enabled(*storage_, "nope", true, kNow);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "not found: automation rule");
    auto statuses = automation_rule_statuses(*storage_);
    ASSERT_TRUE(statuses.has_value());
    // Only "rule-1" is listed, so the refused draft left nothing behind.
    EXPECT_EQ(*statuses, (std::vector<AutomationRuleStatus>{{"rule-1", false}}));
    EXPECT_EQ(automation_match_count(*storage_, kSubjectRule, kNow), 0u);
    // A condition with another format number counts as no match and is not an error, the same
    // answer as a readable condition on an account without messages.
    EXPECT_EQ(automation_match_count(*storage_, R"({"v":2,"all":[]})", kNow), 0u);

    auto plan = automation_plan(*storage_, kNow, true);
    ASSERT_TRUE(plan.has_value()) << plan.error().display();
    EXPECT_TRUE(plan->runs.empty());
    // The acknowledgement hands back the value the plan itself reported, not the current time.
    EXPECT_TRUE(acknowledge_automation_pass(*storage_, plan->observed_created_at));
    auto run =
        record_automation_run(*storage_, "rule-1", "archive", "Archived 1 message", {"m-1"}, kNow);
    ASSERT_TRUE(run.has_value()) << run.error().display();
    // Two layers are checked: the outer result tells whether storage failed, the inner optional
    // whether there is a run.
    ASSERT_TRUE(run->has_value());
    // 51 message ids in one run are over the cap, and the call reports an error instead of cutting
    // the list short.
    auto over_cap = record_automation_run(*storage_, "rule-1", "archive", "Too many",
                                          std::vector<std::string>(51, "m"), kNow);
    ASSERT_FALSE(over_cap.has_value());
    EXPECT_EQ(over_cap.error().display(), "storage error: automation run exceeds the per-pass cap");

    // No run has this id, so both halves of a revert, asking for candidates and finishing, must
    // fail.
    auto candidates = automation_revert_candidates(*storage_, "no-run", kNow);
    ASSERT_FALSE(candidates.has_value());
    EXPECT_EQ(candidates.error().kind, CoreStorageErrorKind::NotFound);
    EXPECT_FALSE(finish_automation_revert(*storage_, "no-run", {}, kNow).has_value());
    EXPECT_TRUE(prune_automation_ledger(*storage_, kNow));
}

TEST_F(PublicApiTest, SenderStatistics) {
    // Dropped first so that the listing below is not answered from statistics cached earlier in
    // the process.
    invalidate_sender_stats_cache();
    auto stats = list_sender_stats(*storage_);
    ASSERT_TRUE(stats.has_value()) << stats.error().display();
    EXPECT_TRUE(stats->empty());
    EXPECT_TRUE(sender_rule_archives_messages("unsubscribe_archive"));
    // The action name is matched with regard to letter case, so a capital "A" is not recognised.
    EXPECT_FALSE(sender_rule_archives_messages("Archive"));
    auto target = sender_unsubscribe_target(*storage_, "news@example.com");
    ASSERT_TRUE(target.has_value());
    // An unknown sender is a successful call with no target, not an error.
    EXPECT_EQ(*target, std::nullopt);
}

TEST_F(PublicApiTest, AssistDeckAndConnectionSuggestions) {
    const AssistConfig config = default_assist_config();
    EXPECT_TRUE(assist_cards(*storage_, {}, config).has_value());
    // The variant that takes the instant and the UTC offset, so its deck does not hang on the
    // clock of the machine.
    auto deck = assist_cards_at(*storage_, {}, config, kNow, 0);
    ASSERT_TRUE(deck.has_value()) << deck.error().display();

    DetectionRuleInput rule;
    rule.source_slug = "tracker";
    rule.rule_type = "sender_domain";
    rule.value = "tracker.test";
    auto scan = scan_connect_matches(*storage_, {rule}, 0, 100);
    ASSERT_TRUE(scan.has_value()) << scan.error().display();
    EXPECT_TRUE(scan->matches_to_post.empty());
    // Marking an id that was never found succeeds, so a caller need not filter its list first.
    EXPECT_TRUE(mark_connect_matches_posted(*storage_, {"unknown"}));
    ConnectSuggestionInput suggestion;
    suggestion.source_slug = "tracker";
    suggestion.source_name = "Tracker";
    suggestion.score = 0.9;
    suggestion.last_seen_at = kNow;
    EXPECT_TRUE(cache_connect_suggestions(*storage_, {suggestion}, kNow));
    // value_or folds a storage error into "none", so one comparison covers both a failed read and
    // a missing time. The time expected is the one given when the suggestions were cached.
    EXPECT_EQ(connect_suggestions_last_polled_at(*storage_).value_or(std::nullopt), kNow);
    auto listed = list_connect_suggestions(*storage_, kNow, 0.5);
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_TRUE(set_connect_suggestion_state(*storage_, "tracker", "dismissed", std::nullopt));
    // The dismissal alone hides the suggestion: this listing uses the same instant and the same
    // 0.5 as the one that returned it.
    EXPECT_TRUE(list_connect_suggestions(*storage_, kNow, 0.5)->empty());
    EXPECT_TRUE(retain_connect_suggestions(*storage_, {}));
    EXPECT_TRUE(clear_connect_suggestions(*storage_));
}

// These calls work on their arguments alone, hence a plain TEST without the database fixture.
TEST(PublicApi, RecurrenceQuickAddAndSuggestions) {
    auto weekly = parse_recurrence_rule("FREQ=WEEKLY;BYDAY=MO,WE;COUNT=3");
    ASSERT_TRUE(weekly.has_value());
    EXPECT_EQ(recurrence_human_readable(*weekly), "Weekly on Mon, Wed");
    auto lowered = decrement_recurrence_count(*weekly, 1);
    ASSERT_TRUE(lowered.has_value());
    EXPECT_EQ(lowered->count, 2);
    // Lowering the count by one leaves 2, but taking all 3 leaves no occurrence, so there is no
    // rule to return rather than one with COUNT=0.
    EXPECT_EQ(decrement_recurrence_count(*weekly, 3), std::nullopt);
    const auto occurrences =
        recurrence_occurrences(*weekly, kNowMs, kNowMs, kNowMs + 14 * 86'400'000LL, "UTC", 2);
    // The occurrences are Monday 13, Wednesday 15 and Monday 20 November. Wednesday 22 also lies
    // in the 14-day window, but COUNT=3 ends the series before it.
    EXPECT_EQ(occurrences.size(), 3u);
    // The start itself does not count as the next occurrence: from Monday the answer is Wednesday,
    // two days on.
    EXPECT_EQ(recurrence_next_occurrence(*weekly, kNowMs, kNowMs, "UTC", 2),
              kNowMs + 2 * 86'400'000LL);
    auto rolled = recurrence_roll_forward(*weekly, kNowMs, kNowMs + 86'400'000LL, kNowMs, "UTC", 2);
    ASSERT_TRUE(rolled.has_value());
    EXPECT_EQ(rolled->next_start_ms, kNowMs + 2 * 86'400'000LL);

    const QuickAddResult added = quick_add_parse("Standup every weekday #team", kNowMs, 0);
    // The repeat phrase and the tag are taken out of the title once they are understood, leaving
    // the bare task name.
    EXPECT_EQ(added.title, "Standup");
    ASSERT_TRUE(added.recurrence.has_value());
    EXPECT_EQ(recurrence_rule_to_string(*added.recurrence), "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR");
    EXPECT_EQ(added.tags, std::vector<std::string>{"team"});

    EXPECT_FALSE(suggest_providers("ann@gmail.com", {"google"}, {}).empty());
    EXPECT_TRUE(suggest_providers("not an address", {"google"}, {}).empty());

    // With the constant 60 and ranks counted from 1, "b" scores 1/62 + 1/61, "a" 1/61 and "c"
    // 1/62. The order is b, a, c, and the limit of 2 drops "c".
    EXPECT_EQ(reciprocal_rank_fusion_order({{"a", "b"}, {"b", "c"}}, 2, 60),
              (std::vector<std::string>{"b", "a"}));

    // Spaces around an address are tolerated, while a digit in the last part of the domain, as in
    // "c0m", is refused.
    EXPECT_TRUE(is_valid_email(" ann@example.com "));
    EXPECT_FALSE(is_valid_email("ann@example.c0m"));
    // Ten digits without a country code are given +1, and the punctuation is dropped.
    EXPECT_EQ(canonical_phone("(555) 123-4567"), "+15551234567");
    EXPECT_TRUE(is_valid_phone("+1 555 123 4567"));
    EXPECT_TRUE(is_completed_report("Sent the contract"));
}

TEST(PublicApi, LoggingEnvelopesAndMail) {
    init_core_logging();
    // The second call is deliberate: initialising the logging twice in a process must do no harm.
    init_core_logging();

    auto key = generate_master_key();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->size(), 32u);
    auto sealed = encrypt_envelope(*key, bytes_of("secret"));
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(decrypt_envelope(*key, *sealed), bytes_of("secret"));
    // Only the length matters here: 16 bytes where 32 are required. The error reports the length
    // it got.
    auto short_key = encrypt_envelope(std::vector<std::uint8_t>(16, 0), bytes_of("x"));
    ASSERT_FALSE(short_key.has_value());
    EXPECT_EQ(short_key.error().kind, CoreEnvelopeErrorKind::InvalidKeyLength);
    EXPECT_EQ(short_key.error().display(), "master key must be 32 bytes, got 16");

    EmailEnvelope mail;
    mail.from_display_name = "Ann";
    mail.from_email = "ann@example.com";
    mail.to = {"Bob <bob@example.com>"};
    mail.subject = "Hello";
    mail.body = "Hi Bob";
    // The time, message id and boundary are passed in, so the caller controls the parts of the
    // message that would otherwise vary.
    const std::string message =
        build_rfc5322_message(mail, kNowMs, "<id@example.com>", email_default_boundary());
    // Searching with the CR LF included checks that the header is a complete line and ends as RFC
    // 5322 asks.
    EXPECT_NE(message.find("Subject: Hello\r\n"), std::string::npos);
    EXPECT_NE(message.find("Message-ID: <id@example.com>\r\n"), std::string::npos);
    // Standard base64 would give "YT8="; the URL form used for mail leaves the padding out.
    EXPECT_EQ(email_to_base64url("a?"), "YT8");
    EXPECT_NE(build_graph_send_mail_json(mail, true).find(R"("saveToSentItems":true)"),
              std::string::npos);
    EXPECT_NE(build_graph_draft_json(mail).find(R"("subject":"Hello")"), std::string::npos);
    EXPECT_TRUE(email_generate_message_id("example.com").ends_with("@example.com>"));
    // The accented letter is two bytes in UTF-8, and each becomes its own =XX escape.
    EXPECT_EQ(email_quoted_printable_encode("caf\xc3\xa9"), "caf=C3=A9");
    // Plain ASCII needs no encoded word, so the header text comes back as it was.
    EXPECT_EQ(email_rfc2047_encode("Hello"), "Hello");
    EXPECT_EQ(email_rfc5322_date(0), "Thu, 01 Jan 1970 00:00:00 +0000");
}

TEST(PublicApi, MessageUtilities) {
    EXPECT_EQ(decode_html_entities("a &amp; b"), "a & b");
    // The limit of 5 counts the text kept, and the three dots are added on top, so the result is 8
    // characters long.
    EXPECT_EQ(strip_html_and_condense("<p>Hello <b>there</b></p>", 5), "Hello...");
    EXPECT_EQ(html_to_plain_text("One<br>Two &amp; three"), "One\nTwo & three");
    EXPECT_NE(plain_text_as_html_fragment("a < b").find("a &lt; b"), std::string::npos);
    // "café" in ISO-8859-1.
    EXPECT_EQ(
        mime_part_bodies(R"({"mimeType":"text/plain","headers":[{"name":"Content-Type",)"
                         R"("value":"text/plain; charset=ISO-8859-1"}],"body":{"data":"Y2Fm6Q"}})")
            .text,
        "caf\xc3\xa9");
    // Valid JSON of the wrong shape, an array in place of an object, gives empty bodies and no
    // failure.
    EXPECT_EQ(mime_part_bodies("[]"), MimeBodies{});

    EXPECT_EQ(extract_email("Ann <Ann@Example.com>"), "ann@example.com");
    // The comma inside the quoted name does not split the address, and the trailing comma adds no
    // empty entry.
    EXPECT_EQ(split_address_header("a@x.test, \"B, b\" <b@x.test>,"),
              (std::vector<std::string>{"a@x.test", "\"B, b\" <b@x.test>"}));
    EXPECT_EQ(recover_external_id("ch:ext-1"), "ext-1");
    // A key with nothing after the colon yields no id rather than an empty one.
    EXPECT_EQ(recover_external_id("ch:"), std::nullopt);
    EXPECT_EQ(reply_recipients("Ann <ann@x.test>", {"me@x.test"}, {"me@x.test"}),
              std::vector<std::string>{"Ann <ann@x.test>"});
    EXPECT_FALSE(
        reply_all_recipients("ann@x.test", {"me@x.test", "bob@x.test"}, {}, {"me@x.test"}).empty());
    EXPECT_EQ(email_domain("ann@Example.COM"), "example.com");
    EXPECT_EQ(email_domain("no-at-sign"), std::nullopt);

    const auto threading = compose_threading_metadata("reply", "t-1", "<m@x>", std::nullopt);
    EXPECT_EQ(threading.in_reply_to, "<m@x>");
    // A new message takes no threading data, even though a thread id and a message id are passed
    // in.
    EXPECT_EQ(compose_threading_metadata("new", "t-1", "<m@x>", std::nullopt),
              ComposeThreadingMetadata{});
    const auto quoted = append_reply_quote("Thanks", false, "Ann wrote:", std::nullopt, "Hi");
    // The reply text is plain, yet the result is HTML once a quote is appended, so callers must
    // use the returned flag and not their own.
    EXPECT_TRUE(quoted.is_html);
    EXPECT_EQ(signature_html_escape("<a & \"b\">"), "&lt;a &amp; &quot;b&quot;&gt;");
    EXPECT_FALSE(default_signature_html().empty());
    EXPECT_TRUE(append_signature("<b>Ann</b>", "Hi", false).is_html);

    const auto links = extract_message_links(R"(<a href="https://example.com/report">Report</a>)",
                                             std::nullopt, "", "");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].title, "Report");
    // The label comes from the last path segment: the extension goes, hyphens become spaces and
    // each word is capitalised.
    EXPECT_EQ(message_link_fallback_label("https://example.com/q4-earnings-report.pdf"),
              "Q4 Earnings Report");
    const auto zoom = detect_conference_provider("https://us02web.zoom.us/j/123");
    ASSERT_TRUE(zoom.has_value());
    EXPECT_EQ(zoom->id, "zoom");
    // Text that is no link gives no provider, and a scheme such as ftp gives no join action.
    EXPECT_EQ(detect_conference_provider("not a link"), std::nullopt);
    EXPECT_EQ(conference_join_action("ftp://x"), std::nullopt);
    EXPECT_EQ(extract_icalendar_uid("BEGIN:VEVENT\r\nUID:abc-1\r\nEND:VEVENT"), "abc-1");
    EXPECT_EQ(extract_uid_from_gmail_payload("not json"), std::nullopt);
    EXPECT_EQ(extract_uid_from_outlook_attachments("[]"), std::nullopt);
}

TEST(PublicApi, ContactsDigestAndConversationText) {
    Contact ann;
    ann.id = "c1";
    ann.first_name = "Ann";
    ann.last_name = "Lee";
    ann.job_title = "Engineer";
    // Copied from the first contact, so only the id and the job title differ. That is why exactly
    // one conflict is expected below.
    Contact ann_again = ann;
    ann_again.id = "c2";
    ann_again.job_title = "Manager";
    const auto groups = find_duplicate_contacts({ann, ann_again});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].reason, "Same name");
    const auto conflicts = contact_merge_conflicts(ann, ann_again);
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].key, "jobTitle");
    // The choice is keyed by the conflict's key: "secondary" takes the value of the second
    // contact, here "Manager".
    const Contact merged = merge_contacts(ann, ann_again, {{"jobTitle", "secondary"}}, kNow);
    EXPECT_EQ(merged.job_title, "Manager");
    EXPECT_EQ(find_duplicate_contacts({ann}), std::vector<DuplicateGroup>{});

    DigestContext digest;
    digest.now_ms = kNowMs;
    digest.unread_count = 2;
    digest.overdue_tasks = {{"File taxes", kNowMs - 86'400'000}};
    EXPECT_NE(compose_daily_digest_prompt(digest).find("File taxes"), std::string::npos);

    const auto stripped = strip_quoted_reply_text("Thanks!\n> earlier text\n");
    EXPECT_TRUE(stripped.did_strip);
    EXPECT_EQ(stripped.text.find("earlier"), std::string::npos);
    // The same four words in another order count as near duplicates, so word order does not
    // decide. Empty text never matches, even though it has no differing word.
    EXPECT_TRUE(
        is_near_duplicate("quarterly budget review meeting", "budget review meeting quarterly"));
    EXPECT_FALSE(is_near_duplicate("", "anything"));
}

// Seals a token blob, refreshes it through storage and reads it back, then checks that each cloud
// call reports a failure as an error.
TEST_F(PublicApiTest, OAuthTokensAndWrappedKeys) {
    const std::vector<std::uint8_t> oauth_key(32, 7);
    auto sealed =
        encrypt_envelope(oauth_key, bytes_of(R"({"accessToken":"old","refreshToken":"r1"})"));
    ASSERT_TRUE(sealed.has_value());
    auto tokens = decode_token_blob(oauth_key, base64(*sealed));
    ASSERT_TRUE(tokens.has_value());
    EXPECT_EQ(tokens->access_token, "old");
    // The sealed JSON names no token type, so this is the default.
    EXPECT_EQ(tokens->token_type, "Bearer");
    // Opening the blob with a different key gives none, so callers can't tell a wrong key from the
    // result.
    EXPECT_EQ(decode_token_blob(std::vector<std::uint8_t>(32, 8), base64(*sealed)), std::nullopt);

    Connection connection;
    connection.id = "conn-1";
    connection.status = "active";
    connection.tokens = base64(*sealed);
    // The connection is stored before the refresh, so that there is a row for the new tokens.
    ASSERT_TRUE(storage_->upsert_connection(connection));
    OAuthRefreshResult refreshed;
    refreshed.access_token = "new";
    refreshed.expires_in = 3600;
    const ProviderCredentials credentials =
        persist_refreshed_tokens(oauth_key, *storage_, connection, *tokens, refreshed, 1000);
    EXPECT_EQ(credentials.access_token, "new");
    // Read back from the database rather than from the local connection, to prove that the new
    // tokens were written.
    auto stored = storage_->get_connection("conn-1");
    ASSERT_TRUE(stored.has_value());
    auto reopened = decode_token_blob(oauth_key, stored->tokens.value_or(""));
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(reopened->access_token, "new");
    // The refresh answer carries no refresh token, so the old one must survive; losing it would
    // make the next refresh impossible.
    EXPECT_EQ(reopened->refresh_token, "r1");
    // The time 1000 plus the lifetime of 3600 seconds.
    EXPECT_EQ(reopened->expires_at, 4600);

    // Plain http to a provider is refused before anything is sent.
    auto refused = refresh_oauth_token("http://provider.test/token", "client", "r1");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, ApiErrorKind::Http);

    // Nothing listens on the discard port of the loopback host.
    const std::string cloud = "http://127.0.0.1:9";
    EXPECT_FALSE(list_wrapped_keys(cloud, "token").has_value());
    EXPECT_FALSE(fetch_wrapped_key(cloud, "token", "passkey").has_value());
    EXPECT_FALSE(upload_wrapped_key(cloud, "token", "passkey", bytes_of("wrap"), 1).has_value());
    // A claim lost to another client would be the value false, so an empty result here means the
    // exchange itself failed.
    EXPECT_FALSE(claim_wrapped_key(cloud, "token", "passkey", bytes_of("wrap"), 1).has_value());
    EXPECT_FALSE(remove_wrapped_key(cloud, "token", "passkey").has_value());
}

}  // namespace
}  // namespace corvanta_core
