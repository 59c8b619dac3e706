// The capability configuration documents of the providers we support, read whole, and their
// field mappings run over recorded-style provider payloads.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "provider_config/capability_config.hpp"
#include "provider_config/channel_state.hpp"
#include "provider_config/mapping.hpp"
#include "provider_config/strategy.hpp"

namespace corvanta_core::provider_config {
namespace {

namespace json = corvanta_base::json;

// Binary mode hands the parser the file's exact bytes, without newline translation. A file that
// cannot be opened is a non-fatal failure: the name is printed, an empty string comes back and the
// test goes on.
std::string read_file(const std::string& name) {
    std::ifstream in(std::string(CORVANTA_PROVIDER_CONFIG_TESTDATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A document that fails to read is reported with its name and error, yet the caller still gets a
// default config and continues. That is why the tests check the pointers looked up from it before
// using them. The failure text is only built when the check fails, so error() is not called on a
// good result.
CapabilityConfig read_config(const std::string& name) {
    auto r = CapabilityConfig::deserialize(read_file(name));
    EXPECT_TRUE(r.has_value()) << name << ": " << r.error().display();
    return r.value_or(CapabilityConfig{});
}

// The config and payload members are file names passed to read_file; transformation is the name
// looked up inside that config.
struct Fixture {
    const char* config;
    const char* transformation;
    const char* payload;   // recorded-style provider response or item
    const char* expected;  // the mapped result, compact with sorted members
};

TEST(ProviderFixtures, MappingsOverRecordedPayloads) {
    // The expected strings are adjacent raw literals that the compiler joins, and a break can fall
    // inside a word or value. When one is edited, the pieces must still join without a gap:
    // `"unread":` followed by `true}` reads as `"unread":true}`.
    const std::vector<Fixture> cases = {
        {"gmail.json", "message", "gmail_message.json",
         R"({"channel_id":"ch-1","external_id":"18c9f1a2b3c4d5e6","flags":{"starred":false,"unread":)"
         R"(true},"from":{"email":"ci@builds.example.com","name":"CI Bot"},"history_id":"9182736","i)"
         R"(d":"18c9f1a2b3c4d5e6","labels":["INBOX","UNREAD","CATEGORY_UPDATES"],"received_at_ms":"1)"
         R"(735689600000","snippet":"Your build passed","subject":"Build #512 passed","thread_id":"1)"
         R"(8c9f1a2b3c4d5e6"})"},
        {"google_calendar.json", "event", "google_calendar_events.json",
         R"([{"all_day":false,"attendees":[{"email":"ana@example.com","role":"chair","status":"accep)"
         R"(ted"},{"email":"bo@example.com","name":"Bo","role":"optional","status":"tentative"}],"ch)"
         R"(annel_id":"ch-1","ical_uid":"7p3l0qj5@google.com","id":"7p3l0qj5","rrule":"FREQ=WEEKLY;B)"
         R"(YDAY=MO","status":"confirmed","sync_token":"CPDAlvWDx70CEPDAlvWDx70CGAU=","time":{"end":"20)"
         R"(25-01-06T11:00:00Z","start":"2025-01-06T10:00:00Z","zone":"Europe/Lisbon"},"title":"Desi)"
         R"(gn review"},{"all_day":true,"channel_id":"ch-1","id":"holiday1","status":"confirmed","sy)"
         R"(nc_token":"CPDAlvWDx70CEPDAlvWDx70CGAU=","time":{"start_date":"2025-01-01","zone":null},)"
         R"("title":"Holiday"}])"},
        {"google_contacts.json", "contact", "google_contacts_connections.json",
         R"([{"birthday":639878400,"email":"bo@example.com","etag":"%EgUBAi43PRoEAQIFByIMMlV2bnZjN3J)"
         R"(xWHc9","id":"people/c7182937465","name":"Bo Lindqvist","organization":"Example AB","phon)"
         R"(e":"+46 70 123 45 67"}])"},
        {"graph_mail.json", "message", "graph_mail_delta.json",
         R"([{"channel_id":"ch-1","delta_link":"https://graph.microsoft.com/v1.0/me/mailFolders/inbo)"
         R"(x/messages/delta?$deltatoken=LztZwWjo5IivWBhyxw5rA","flags":{"flagged":true,"unread":tru)"
         R"(e},"from":{"email":"cy.ortega@contoso.com","name":"Cy Ortega"},"id":"AAMkAGI2TG93AAA=",")"
         R"(received_at":"2025-01-02T09:30:00Z","snippet":"Attached are the numbers.","subject":"Qua)"
         R"(rterly numbers","thread_id":"AAQkAGI2TG93"},{"channel_id":"ch-1","delta_link":"https://g)"
         R"(raph.microsoft.com/v1.0/me/mailFolders/inbox/messages/delta?$deltatoken=LztZwWjo5IivWBhy)"
         R"(xw5rA","id":"AAMkAGI2TG94AAA="}])"},
        {"graph_calendar.json", "event", "graph_calendar_view.json",
         R"([{"all_day":false,"attendees":[{"email":"ana@example.com","name":"Ana","role":"required")"
         R"(,"status":"accepted"}],"id":"AAMkAGViNDU7zAAA=","reminders":[{"method":"popup","minutes_)"
         R"(before":15}],"rrule":"FREQ=WEEKLY;BYDAY=MO,TU","show_as":"busy","time":{"start":"2025-01)"
         R"(-06T09:00:00.0000000","zone":"UTC"},"title":"Standup"}])"},
        {"graph_contacts.json", "contact", "graph_contacts_delta.json",
         R"([{"birthday":"1985-07-30T11:59:00Z","email":"dee@fabrikam.example","id":"AAMkADh6v5AAA=")"
         R"(,"name":"Dee Okafor","organization":"Fabrikam","phone":"+1 425 555 0199","phones":"+1 42)"
         R"(5 555 0100; +1 425 555 0101"}])"},
        {"github.json", "notification", "github_notifications.json",
         R"([{"id":"9876543210","kind":"pullrequest","label":"Review requested","repository":"octo-o)"
         R"(rg/octo-repo","thread_id":"github:octo-org/octo-repo#123","title":"Speed up the search r)"
         R"(anker","unread":true,"updated_at":"2025-01-03T12:00:00Z","web_url":"https://github.com/o)"
         R"(cto-org/octo-repo/pull/123"},{"id":"9876543211","kind":"issue","label":"You were mention)"
         R"(ed","repository":"octo-org/octo-repo","thread_id":"github:octo-org/octo-repo#7","title":)"
         R"("Crash on start","unread":false,"updated_at":"2025-01-02T08:00:00Z","web_url":"https://g)"
         R"(ithub.com/octo-org/octo-repo/issues/7"}])"},
    };
    for (const auto& c : cases) {
        // Names the document in each failure below, since the cases share the same assertions.
        SCOPED_TRACE(c.config);
        const CapabilityConfig config = read_config(c.config);
        const TransformationConfig* t = config.transformation(c.transformation);
        // A failed ASSERT returns from the whole test, so the cases after it do not run.
        ASSERT_NE(t, nullptr);
        auto payload = json::parse(read_file(c.payload));
        ASSERT_TRUE(payload.has_value()) << payload.error().display();
        // The context keeps a pointer to the whole payload, so the payload has to outlive the
        // call. The "ch-1" given here is what appears as channel_id in the expected results that
        // have one.
        MappingContext context{"ch-1", "ext-1", "Channel", "cap", std::nullopt, &*payload};
        auto mapped = apply_transformation(*payload, *t, context);
        ASSERT_TRUE(mapped.has_value()) << mapped.error().display();
        // Sorting the members makes the comparison independent of the order in which the mapping
        // adds them; the order of array elements still counts.
        EXPECT_EQ(json::write_sorted(*mapped).value(), c.expected);
    }
}

// Follows a connect through each document: a strategy is chosen from an empty state, its first
// step's endpoint is looked up, the templates in path and parameters are filled, and the finished
// address is compared.
TEST(ProviderFixtures, EveryDocumentChoosesAndBuildsItsFirstRequest) {
    struct Case {
        const char* config;
        const char* first;  // strategy chosen on connect
        const char* url;    // the first api step's request address
    };
    // The dates follow from kNow. 2024-12-02 is 30 days before it and 2026-01-01 is 365 days after
    // it; the Graph calendar window ends 180 days after it, on 2025-06-30, and starts 14 days
    // before that end. Query parameters stand in name order, and `$` and `:` appear as %24 and
    // %3A.
    const std::vector<Case> cases = {
        {"gmail.json", "full",
         "https://gmail.googleapis.com/gmail/v1/users/me/messages?maxResults=100&"
         "q=newer_than%3A2024-12-02T00%3A00%3A00Z"},
        {"google_calendar.json", "recent",
         "https://www.googleapis.com/calendar/v3/calendars/ana@example.com/events?maxResults=250&"
         "singleEvents=false&timeMax=2026-01-01T00%3A00%3A00Z&timeMin=2024-12-02T00%3A00%3A00Z"},
        {"google_contacts.json", "all",
         "https://people.googleapis.com/v1/people/me/connections?pageSize=500&"
         "personFields=names%2CemailAddresses%2CphoneNumbers%2Cbirthdays%2Corganizations&"
         "requestSyncToken=true"},
        {"graph_mail.json", "initial",
         "https://graph.microsoft.com/v1.0/me/mailFolders/ana@example.com/messages/delta?"
         "%24select=id%2CconversationId%2Csubject%2Cfrom%2CreceivedDateTime%2CisRead%2Cflag%2C"
         "hasAttachments%2CbodyPreview"},
        {"graph_calendar.json", "window",
         "https://graph.microsoft.com/v1.0/me/calendars/ana@example.com/calendarView?%24top=100&"
         "endDateTime=2025-06-30T00%3A00%3A00Z&startDateTime=2025-06-16T00%3A00%3A00Z"},
        {"graph_contacts.json", "delta",
         "https://graph.microsoft.com/v1.0/me/contactFolders/ana@example.com/contacts/delta"},
        {"github.json", "all", "https://api.github.com/notifications?all=true&per_page=50"},
    };
    // The time is passed in rather than read from a clock, so the dates in the expected addresses
    // stay the same on every run.
    constexpr std::int64_t kNow = 1735689600;  // 2025-01-01T00:00:00Z
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        const CapabilityConfig config = read_config(c.config);
        // A new state for each case keeps one provider's progress from affecting the next. The
        // template context points at it, so it must live until the last template is rendered.
        ChannelState state;
        const StrategyConfig* s = find_next_strategy_at(state, "connect", config, kNow);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->name, c.first);
        const auto* steps = config.steps_of(*s);
        ASSERT_NE(steps, nullptr);
        // The first step must exist and must name an endpoint, since both are dereferenced here.
        const EndpointConfig* e = config.endpoint(*steps->front().endpoint);
        ASSERT_NE(e, nullptr);

        TemplateContext context;
        context.state = &state;
        context.cursor = config.cursor();
        context.channel = {"ch-1", "Primary", "cap", "ana@example.com", std::nullopt};
        context.now_seconds = kNow;
        // Only a strategy with a backfill section gets a window. It has to be in the context
        // before the rendering below, which reads its values from there.
        if (s->backfill) {
            context.backfill = &*s->backfill;
            context.window = begin_backfill_window(*s->backfill, state, s->name);
        }
        // The config is const and holds the templates, so the rendered values go into a copy of
        // the endpoint.
        EndpointConfig filled = *e;
        auto path = render_template(e->path, context, TemplateTarget::Path);
        ASSERT_TRUE(path.has_value()) << path.error().display();
        for (auto& [name, value] : filled.params) {
            // Only string parameters are rendered; values of other types reach request_url as they
            // are.
            if (const std::string* text = value.if_string()) {
                auto rendered = render_template(*text, context, TemplateTarget::Text);
                ASSERT_TRUE(rendered.has_value()) << rendered.error().display();
                value = Value(*rendered);
            }
        }
        // The path is passed separately because `filled` still carries the unrendered one.
        auto url = request_url(*config.api, filled, *path, std::nullopt);
        ASSERT_TRUE(url.has_value()) << url.error().display();
        EXPECT_EQ(*url, c.url);
    }
}

// Graph gives offset-less times; they are read as UTC, so the calendar asks for UTC.
TEST(ProviderFixtures, GraphCalendarAsksForUtcTimes) {
    const CapabilityConfig calendar = read_config("graph_calendar.json");
    ASSERT_TRUE(calendar.api.has_value());
    // The calendar fixture shows why this matters: its start, 2025-01-06T09:00:00.0000000, has no
    // offset, and the mapped event gives its zone as UTC. A missing header makes at() throw, which
    // also fails the test.
    EXPECT_EQ(calendar.api->headers.at("Prefer"), R"(outlook.timezone="UTC")");
}

// Covers settings that the mapping and first-request tests do not compare: labeling, actions, body
// format, subscriptions, request headers, discovery, path filling and the array form of a
// strategy.
TEST(ProviderFixtures, ActionsDiscoveryAndSubscriptions) {
    const CapabilityConfig gmail = read_config("gmail.json");
    EXPECT_EQ(gmail.labeling->mode, "labels");
    // Reading the document leaves the placeholder in the body as plain text; nothing is filled in
    // at this stage.
    EXPECT_EQ(gmail.action("add_label")->body_template,
              Value::object({{"addLabelIds", Value::array({"{{labelId}}"})}}));
    EXPECT_EQ(gmail.endpoint("drafts_create")->body_format, "rfc2822_raw_base64url");
    EXPECT_EQ(gmail.subscription->pubsub_topic, "projects/corvanta/topics/gmail-push");
    // A spacing of 20 ms allows at most 50 requests a second to this endpoint.
    EXPECT_EQ(gmail.endpoint("get")->minimum_request_interval_ms, 20U);

    const CapabilityConfig graph = read_config("graph_mail.json");
    EXPECT_EQ(graph.labeling->mode, "folders");
    EXPECT_EQ(graph.subscription->expiration_format, "rfc3339");
    // The transport sets Authorization itself; the configured one is never sent.
    const auto headers = configured_headers(*graph.api, "token");
    // Stops the test before headers[0] is read if the list came back empty. A size of one also
    // shows that Authorization was left out.
    ASSERT_EQ(headers.size(), 1U);
    EXPECT_EQ(headers[0].first, "Prefer");

    const CapabilityConfig github = read_config("github.json");
    auto repos = json::parse(R"([{"full_name":"octo-org/octo-repo","name":"octo-repo"}])");
    ASSERT_TRUE(repos.has_value());
    // The mapping takes the whole array and returns one channel per repository, with full_name as
    // its external_id. An empty context is enough because neither output member comes from it.
    auto channels = apply_transformation(
        *repos, *github.transformation(github.discovery->transformation), MappingContext{});
    ASSERT_TRUE(channels.has_value());
    EXPECT_EQ(json::write_sorted(*channels).value(),
              R"([{"external_id":"octo-org/octo-repo","name":"octo-repo"}])");
    // The slash inside the repository name has to survive as a path separator, because the name
    // fills two segments of the address.
    auto path = fill_path_params(github.endpoint("close_issue")->path,
                                 {{"repo", "octo-org/octo-repo"}, {"number", "7"}});
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, "/repos/octo-org/octo-repo/issues/7");
    // Since slashes are let through, a `..` segment must be refused. Filled in, this value would
    // give /repos/octo-org/../admin/issues/7, which resolves to /repos/admin/issues/7, a different
    // resource.
    EXPECT_FALSE(fill_path_params(github.endpoint("close_issue")->path,
                                  {{"repo", "octo-org/../admin"}, {"number", "7"}})
                     .has_value());

    // The contacts document writes one strategy in the array form.
    const CapabilityConfig contacts = read_config("google_contacts.json");
    // In the array form values are matched to fields by position, so reordering the strategy's
    // fields would change the meaning of such a document. Checking two fields shows that both
    // positions landed where they should.
    EXPECT_EQ(contacts.sync->strategies[0].name, "all");
    EXPECT_EQ(contacts.sync->strategies[0].sequence, "all");
}

}  // namespace
}  // namespace corvanta_core::provider_config
