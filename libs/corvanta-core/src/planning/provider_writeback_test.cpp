/*
 * Runs the write-back decision over a table of status transitions and links, and checks the
 * payload of those that lead to an action. github_task supplies a task that passes the checks, a
 * row alters the written copy, and the outcome is either no action or an exact JSON text.
 * writeback_entry is not exercised here.
 */
#include "planning/provider_writeback.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvanta_core::planning {
namespace {

// Link and reference name the same issue, o/r number 7. A row that changes one must change the
// other to match, unless the mismatch is what it tests.
Activity github_task(std::string status) {
    Activity a;
    a.id = "t1";
    a.type = "task";
    a.status = std::move(status);
    a.source_type = "github";
    a.html_link = "https://github.com/o/r/issues/7";
    a.universal_reference = "github:o/r#7";
    return a;
}

TEST(ProviderWritebackTest, DecidesOnStatusTransitionsOfGitHubTasks) {
    // The two defaulted fields come last so that most rows can leave them out; the rows on another
    // source or capability set them.
    struct Case {
        std::string name;
        std::string from;
        std::string to;
        std::function<void(Activity&)> change;
        // The payload, or empty for no write-back.
        std::string payload;
        std::string slug = "github";
        std::string capability = "tasks";
    };
    // Keys are in sorted order, as the writer emits them, so issueNumber stands before owner
    // although the parameters are built the other way round.
    const std::string closed =
        R"({"pathParams":{"issueNumber":"7","owner":"o","repo":"r"},"providerState":"closed"})";
    const std::string open =
        R"({"pathParams":{"issueNumber":"7","owner":"o","repo":"r"},"providerState":"open"})";
    // The returned function owns its two strings, because the arguments are gone by the time the
    // loop calls it.
    const auto link = [](std::string url, std::string reference) {
        return [url = std::move(url), reference = std::move(reference)](Activity& a) {
            a.html_link = url;
            a.universal_reference = reference;
        };
    };
    const auto none = [](Activity&) {};
    // Beside plain transitions, the link rows separate what is tolerated from what is refused.
    // Doubled slashes, capitals in the host and a plus before the number pass; http, a port, a
    // sub-domain, a query and a fifth path part do not. The dot rows give references that match
    // their links, so it is the path check that stops them.
    const std::vector<Case> cases = {
        {"working to completed closes", "working", "completed", none, closed},
        {"ready to completed closes", "ready", "completed", none, closed},
        {"completed to ready opens", "completed", "ready", none, open},
        {"ready to working stays open", "ready", "working", none, ""},
        {"unchanged status", "completed", "completed", none, ""},
        {"cancelled to anything", "cancelled", "ready", none, ""},
        {"to deleted", "ready", "deleted", none, ""},
        {"another source", "ready", "completed", none, "", "gitlab"},
        {"another capability", "ready", "completed", none, "", "github", "email"},
        {"not a task", "ready", "completed", [](Activity& a) { a.type = "event"; }, ""},
        {"not from GitHub", "ready", "completed", [](Activity& a) { a.source_type.reset(); }, ""},
        {"no link", "ready", "completed", [](Activity& a) { a.html_link.reset(); }, ""},
        {"trailing slash and doubled slashes", "ready", "completed",
         link("https://github.com//o//r/issues/7/", "github:o/r#7"), closed},
        {"host in capitals", "ready", "completed",
         link("https://GITHUB.COM/o/r/issues/7", "github:o/r#7"), closed},
        {"plain http", "ready", "completed", link("http://github.com/o/r/issues/7", "github:o/r#7"),
         ""},
        {"host with a port", "ready", "completed",
         link("https://github.com:443/o/r/issues/7", "github:o/r#7"), ""},
        {"sub-domain", "ready", "completed",
         link("https://www.github.com/o/r/issues/7", "github:o/r#7"), ""},
        {"query after the number", "ready", "completed",
         link("https://github.com/o/r/issues/7?x=1", "github:o/r#7?x=1"), ""},
        {"pull request", "ready", "completed",
         link("https://github.com/o/r/pull/7", "github:o/r#7"), ""},
        {"five path parts", "ready", "completed",
         link("https://github.com/o/r/issues/7/comments", "github:o/r#7"), ""},
        {"number with a plus keeps its text", "ready", "completed",
         link("https://github.com/o/r/issues/+7", "github:o/r#+7"),
         R"({"pathParams":{"issueNumber":"+7","owner":"o","repo":"r"},"providerState":"closed"})"},
        {"number beyond 64 bits", "ready", "completed",
         link("https://github.com/o/r/issues/18446744073709551616",
              "github:o/r#18446744073709551616"),
         ""},
        {"reference differing in letter case", "ready", "completed",
         link("https://github.com/Octo/r/issues/7", "github:octo/r#7"), ""},
        {"owner of a dot", "ready", "completed",
         link("https://github.com/./r/issues/7", "github:./r#7"), ""},
        {"repository of two dots", "ready", "completed",
         link("https://github.com/o/../issues/7", "github:o/..#7"), ""},
        {"dots written as escapes", "ready", "completed",
         link("https://github.com/o/%2E%2e/issues/7", "github:o/%2E%2e#7"), ""},
        {"outside characters are escaped, escapes kept", "ready", "completed",
         link("https://github.com/o o/r%2Fx/issues/7", "github:o o/r%2Fx#7"),
         R"({"pathParams":{"issueNumber":"7","owner":"o%20o","repo":"r%2Fx"},"providerState":"closed"})"},
        {"a stray percent is escaped", "ready", "completed",
         link("https://github.com/o%/r?/issues/7", "github:o%/r?#7"),
         R"({"pathParams":{"issueNumber":"7","owner":"o%25","repo":"r%3F"},"providerState":"closed"})"},
    };
    for (const auto& c : cases) {
        // The change touches the written side alone, so the stored activity contributes nothing
        // but its status.
        const Activity stored = github_task(c.from);
        Activity written = github_task(c.to);
        c.change(written);
        const auto action = resolve_provider_writeback(stored, written, c.slug, c.capability);
        // An empty payload marks a row that must give no action; there is nothing further to
        // compare.
        if (c.payload.empty()) {
            EXPECT_FALSE(action) << c.name;
            continue;
        }
        // Stops the test on a missing action, since the lines below dereference it.
        ASSERT_TRUE(action) << c.name;
        EXPECT_EQ(action->action_type, "update_issue_status") << c.name;
        // The order of the parameters is checked here because the sorted payload would hide a
        // change in it.
        EXPECT_EQ(action->path_params.at(0).first, "owner") << c.name;
        EXPECT_EQ(action->path_params.at(1).first, "repo") << c.name;
        EXPECT_EQ(action->path_params.at(2).first, "issueNumber") << c.name;
        EXPECT_EQ(writeback_payload(*action), c.payload) << c.name;
    }
}

}  // namespace
}  // namespace corvanta_core::planning
