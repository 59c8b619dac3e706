/*
 * Checks conflict detection and merging on hand-built pairs of a primary and a secondary contact.
 * Expectations are exact strings, so they fix the trimming, the spelling kept and the order as
 * well as the side chosen. Phone rules run from a table of rows, one merge per row, while the
 * other cases set several fields on one pair and in places change a field and merge again.
 */
#include "store/contacts/contact_merge.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

namespace cm = corvanta_core::store;
using cm::Contact;
using cm::ContactMergeConflict;
using Resolutions = std::map<std::string, std::string, std::less<>>;

// The fixed times 100 and 200 let a test tell a created_at that was kept from an updated_at that
// was replaced.
Contact merge_person(std::string id) {
    Contact c;
    c.id = std::move(id);
    c.created_at = 100;
    c.updated_at = 200;
    return c;
}

TEST(ContactMergeConflicts, Table) {
    Contact p = merge_person("p");
    Contact s = merge_person("s");
    p.first_name = "anna";
    s.first_name = "Anna";  // case counts
    p.last_name = " Lee ";
    s.last_name = "Lee";  // surrounding spaces do not
    p.middle_name = "";
    s.middle_name = "Maria";  // one side empty
    s.nickname = "Al";        // one side absent
    p.job_title = "CTO";
    s.job_title = "Chief Technology Officer";
    p.avatar_url = "https://a.example/1.png";
    s.avatar_url = "https://a.example/2.png";
    p.address_city = "Oslo";
    s.address_city = "Bergen";  // not a mergeable single-value field
    // Seven fields are set, and three are reported, in the order of the field table. The other
    // four drop out for equal trimmed text, an empty side, an absent side and a field outside the
    // table.
    EXPECT_EQ(cm::contact_merge_conflicts(p, s),
              (std::vector<ContactMergeConflict>{
                  {"firstName", "First name", "anna", "Anna"},
                  {"jobTitle", "Job title", "CTO", "Chief Technology Officer"},
                  {"avatarUrl", "Photo", "https://a.example/1.png", "https://a.example/2.png"}}));
}

TEST(ContactMerge, SingleValueFields) {
    Contact p = merge_person("p");
    Contact s = merge_person("s");
    p.job_title = " Engineer ";
    s.job_title = "Manager";
    p.company = "Acme";
    s.company = "Globex";
    // A blank primary value counts as absent, so the secondary's department fills it, trimmed,
    // without a resolution.
    p.department = "  ";
    s.department = " Sales ";
    // With the primary's nickname unset and this one blank, the result must be absent and not a
    // space.
    s.nickname = " ";
    p.title = "Dr";
    s.title = "Dr";
    // "Secondary" with a capital S is not the exact word, so company stays with the primary while
    // jobTitle switches sides.
    const Contact m = cm::merge_contacts(
        p, s, Resolutions{{"jobTitle", "secondary"}, {"company", "Secondary"}}, 500);
    EXPECT_EQ(m.job_title, "Manager");
    EXPECT_EQ(m.company, "Acme");
    EXPECT_EQ(m.department, "Sales");
    EXPECT_EQ(m.nickname, std::nullopt);
    EXPECT_EQ(m.title, "Dr");
    // Without a choice the primary wins the conflict, and its value is still trimmed.
    const Contact kept = cm::merge_contacts(p, s, Resolutions{}, 500);
    EXPECT_EQ(kept.job_title, "Engineer");
}

TEST(ContactMerge, EmailAddresses) {
    Contact p = merge_person("p");
    Contact s = merge_person("s");
    p.email = " Ann@Example.com ";
    s.email = "ann@example.com";
    s.email_secondary = "second@example.com";
    Contact m = cm::merge_contacts(p, s, {}, 1);
    EXPECT_EQ(m.email, "Ann@Example.com");
    EXPECT_EQ(m.email_secondary, "second@example.com");

    // Now there are three distinct addresses for two slots.
    s.email = "other@example.com";
    m = cm::merge_contacts(p, s, {}, 1);
    EXPECT_EQ(m.email, "Ann@Example.com");
    EXPECT_EQ(m.email_secondary, "other@example.com");  // the secondary's second is dropped

    Contact empty_p = merge_person("p");
    Contact empty_s = merge_person("s");
    // The blank address is skipped, and the text that is no address is kept and moves up from the
    // secondary slot to the first.
    empty_p.email = "  ";
    empty_s.email_secondary = "not an address";
    m = cm::merge_contacts(empty_p, empty_s, {}, 1);
    EXPECT_EQ(m.email, "not an address");
    EXPECT_EQ(m.email_secondary, std::nullopt);
}

TEST(ContactMerge, PhoneSlots) {
    // The five optionals are the expected slots in the order in which the merge fills them.
    // Contacts are made by lambdas called on the spot, since fields must be assigned inside an
    // initializer.
    const struct {
        std::string_view name;
        Contact primary;
        Contact secondary;
        std::optional<std::string> mobile, work, home, phone, fax;
    } rows[] = {
        {"primary mobile stays",
         [] {
             Contact c = merge_person("p");
             c.phone_mobile = "555-010-0001";
             return c;
         }(),
         [] {
             Contact c = merge_person("s");
             // The secondary's different mobile is dropped; the expected work, home and phone
             // slots stay empty although they were free.
             c.phone_mobile = "555-010-0002";
             return c;
         }(),
         "555-010-0001", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"secondary mobile fills an empty slot", merge_person("p"),
         [] {
             Contact c = merge_person("s");
             c.phone_mobile = " 555-010-0002 ";
             return c;
         }(),
         "555-010-0002", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"repeat of the mobile in phone",
         [] {
             Contact c = merge_person("p");
             c.phone_mobile = "+1 555 010 0001";
             // This is the same number as the mobile without its country code, so the primary's
             // phone slot opens up for the secondary's number.
             c.phone = "(555) 010-0001";
             return c;
         }(),
         [] {
             Contact c = merge_person("s");
             c.phone = "555-010-0003";
             return c;
         }(),
         "+1 555 010 0001", std::nullopt, std::nullopt, "555-010-0003", std::nullopt},
        {"repeat without a secondary replacement",
         [] {
             Contact c = merge_person("p");
             c.phone_mobile = "5550100001";
             c.phone = "555 010 0001";
             return c;
         }(),
         [] {
             Contact c = merge_person("s");
             // The secondary's work number repeats the merged mobile, so it is refused even though
             // the work slot is empty.
             c.phone_work = "5550100001";
             return c;
         }(),
         "5550100001", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"numbers without digits keep their own text as key",
         [] {
             // Home is filled before fax, so the secondary's "ask" takes the key there. The
             // primary's own fax "ask" is then a repeat, and the secondary's "other" fills the fax
             // slot.
             Contact c = merge_person("p");
             c.fax = "ask";
             return c;
         }(),
         [] {
             Contact c = merge_person("s");
             c.phone_home = "ask";
             c.fax = "other";
             return c;
         }(),
         std::nullopt, std::nullopt, "ask", std::nullopt, "other"},
    };
    for (const auto& r : rows) {
        const Contact m = cm::merge_contacts(r.primary, r.secondary, {}, 1);
        // The row name is printed on failure, because the loop would otherwise not show which row
        // broke.
        EXPECT_EQ(m.phone_mobile, r.mobile) << r.name;
        EXPECT_EQ(m.phone_work, r.work) << r.name;
        EXPECT_EQ(m.phone_home, r.home) << r.name;
        EXPECT_EQ(m.phone, r.phone) << r.name;
        EXPECT_EQ(m.fax, r.fax) << r.name;
    }
}

TEST(ContactMerge, OtherFields) {
    Contact p = merge_person("p");
    Contact s = merge_person("s");
    p.address_city = " Oslo ";
    s.address_city = "Bergen";
    p.website = "";
    s.website = " https://s.example ";
    s.birthday = 10.0;
    // Both sides have an anniversary and the primary's is kept, while the last contact time below
    // takes the larger value, 70.
    p.anniversary = 20.0;
    s.anniversary = 30.0;
    p.last_contacted_at = 50.0;
    s.last_contacted_at = 70.0;
    s.next_follow_up = 5.0;
    p.tags_json = R"(["Work", " VIP ", ""])";
    s.tags_json = R"(["vip","Golf","work"])";
    // Text that does not parse and an array with a number in it both count as empty lists, so the
    // merged groups are "[]".
    p.groups_json = "not json";
    s.groups_json = R"(["Team", 3])";
    s.is_favorite = true;
    // The pairs from here to user_id differ on purpose: the merge has no rule for them, so the
    // primary's values must survive.
    p.is_archived = false;
    s.is_archived = true;
    p.status = "active";
    s.status = "deleted";
    p.source = "manual";
    s.source = "google";
    p.user_id = "u1";
    s.user_id = "u2";
    p.notes = " first ";
    s.notes = "second";
    const Contact m = cm::merge_contacts(p, s, {}, 999.5);
    EXPECT_EQ(m.address_city, "Oslo");
    EXPECT_EQ(m.website, "https://s.example");
    EXPECT_EQ(m.birthday, 10.0);
    EXPECT_EQ(m.anniversary, 20.0);
    EXPECT_EQ(m.last_contacted_at, 70.0);
    EXPECT_EQ(m.next_follow_up, 5.0);
    EXPECT_EQ(m.tags_json, R"(["Work","VIP","Golf"])");
    EXPECT_EQ(m.groups_json, "[]");
    EXPECT_TRUE(m.is_favorite);
    EXPECT_FALSE(m.is_archived);
    EXPECT_EQ(m.status, "active");
    EXPECT_EQ(m.source, "manual");
    EXPECT_EQ(m.user_id, "u1");
    EXPECT_EQ(m.id, "p");
    EXPECT_EQ(m.created_at, 100);
    EXPECT_EQ(m.updated_at, 999.5);
    EXPECT_EQ(m.notes, "first\n\nsecond");

    // The primary still holds " first ", so the notes match once trimmed and must not be joined to
    // themselves.
    s.notes = "first";
    EXPECT_EQ(cm::merge_contacts(p, s, {}, 1).notes, "first");
    p.notes = "  ";
    EXPECT_EQ(cm::merge_contacts(p, s, {}, 1).notes, "first");
    s.notes = std::nullopt;
    EXPECT_EQ(cm::merge_contacts(p, s, {}, 1).notes, std::nullopt);
    // With one side absent there is nothing to compare, and the primary's 50 is used.
    s.last_contacted_at = std::nullopt;
    EXPECT_EQ(cm::merge_contacts(p, s, {}, 1).last_contacted_at, 50.0);
}

}  // namespace
