/*
 * Feeds literal JSON to the GitHub transforms and compares each answer with literal JSON. Each row
 * holds a transform name, an input and the expected output, and check_rows goes through the whole
 * table. The first test covers the identifier built from an issue, the second the addresses, kind,
 * status and labels. An expected "null" is a real result, the one these transforms give for input
 * they cannot use.
 */
#include <gtest/gtest.h>

#include "transform/transform_testutil.hpp"

namespace {

using corvanta_core::transform::testutil::check_rows;
using corvanta_core::transform::testutil::Row;

// Covers the forms a number may take and the shapes of repository address.
TEST(GithubTransforms, ThreadIdFromIssue) {
    // 18446744073709551615 is 2^64 - 1, which fits the unsigned case, while 1e300 is beyond the
    // range for floats and the text of twenty nines does not fit a signed 64-bit integer. An
    // address with "orgs" in front, without a repo or with a space in a name gives null, but an
    // extra segment after the repo is ignored.
    const Row rows[] = {
        {"github_thread_id",
         R"({"number":42,"repository_url":"https://api.github.com/repos/acme/widgets"})",
         R"("github:acme/widgets#42")"},
        {"github_thread_id",
         R"({"number":"42","repository_url":"https://api.github.com/repos/acme/widgets"})",
         R"("github:acme/widgets#42")"},
        {"github_thread_id",
         R"({"number":42.9,"repository_url":"https://api.github.com/repos/acme/widgets"})",
         R"("github:acme/widgets#42")"},
        {"github_thread_id", R"({"number":-7.9,"repository_url":"/repos/acme/widgets/extra"})",
         R"("github:acme/widgets#-7")"},
        {"github_thread_id", R"({"number":"+007","repository_url":"repos/acme/widgets"})",
         R"("github:acme/widgets#7")"},
        {"github_thread_id", R"({"number":18446744073709551615,"repository_url":"repos/a/b"})",
         R"("github:a/b#18446744073709551615")"},
        {"github_thread_id", R"({"number":1e300,"repository_url":"repos/a/b"})", "null"},
        {"github_thread_id", R"({"number":"4x2","repository_url":"repos/a/b"})", "null"},
        {"github_thread_id", R"({"number":"-","repository_url":"repos/a/b"})", "null"},
        {"github_thread_id", R"({"number":"99999999999999999999","repository_url":"repos/a/b"})",
         "null"},
        {"github_thread_id", R"({"number":true,"repository_url":"repos/a/b"})", "null"},
        {"github_thread_id", R"({"number":1,"repository_url":"https://api.github.com/repos/acme"})",
         "null"},
        {"github_thread_id",
         R"({"number":1,"repository_url":"https://api.github.com/orgs/acme/widgets"})", "null"},
        {"github_thread_id",
         R"({"number":1,"repository_url":"https://api.github.com/repos/a b/c"})", "null"},
        {"github_thread_id", R"({"number":1,"repository_url":"https://api.github.com"})", "null"},
        {"github_thread_id", R"({"repository_url":"repos/a/b"})", "null"},
        {"github_thread_id", "[]", "null"},
    };
    check_rows(rows);
}

// Sets the two address transforms side by side: for the same releases address, one gives null and
// the other returns its input.
TEST(GithubTransforms, AddressesKindStatusAndLabels) {
    const Row rows[] = {
        {"github_subject_url_to_thread_id",
         R"("https://api.github.com/repos/acme/widgets/pulls/7")", R"("github:acme/widgets#7")"},
        {"github_api_url_to_html_url", R"("https://api.github.com/repos/acme/widgets/pulls/7")",
         R"("https://github.com/acme/widgets/pull/7")"},
        {"github_subject_url_to_thread_id",
         R"("https://api.github.com/repos/acme/widgets/issues/007")", R"("github:acme/widgets#7")"},
        {"github_api_url_to_html_url",
         R"("https://api.github.com/repos/acme/widgets/issues/007/comments")",
         R"("https://github.com/acme/widgets/issues/7")"},
        {"github_subject_url_to_thread_id",
         R"("https://api.github.com/repos/acme/widgets/releases/9")", "null"},
        {"github_api_url_to_html_url", R"("https://api.github.com/repos/acme/widgets/releases/9")",
         R"("https://api.github.com/repos/acme/widgets/releases/9")"},
        {"github_subject_url_to_thread_id",
         R"("https://api.github.com/repos/acme/widgets/issues/7 ")", "null"},
        {"github_api_url_to_html_url", "\"https://api.github.com/repos/a/b/issues/7\\u00a0\"",
         "\"https://api.github.com/repos/a/b/issues/7\\u00a0\""},
        {"github_subject_url_to_thread_id", R"("https://api.github.com/repos/a/b/issues/7?x=1")",
         "null"},
        {"github_subject_url_to_thread_id", R"("https://api.github.com")", "null"},
        {"github_subject_url_to_thread_id", R"("//repos//a//b//issues//+3")", R"("github:a/b#3")"},
        {"github_subject_url_to_thread_id", R"("repos/a/b/issues/-")", "null"},
        {"github_subject_url_to_thread_id", "null", "null"},
        {"github_api_url_to_html_url", "5", "null"},
        {"github_issue_kind", R"({"pull_request":{"url":"x"}})", R"("pull_request")"},
        {"github_issue_kind", R"({"pull_request":null})", R"("issue")"},
        {"github_issue_kind", R"("pull_request")", R"("issue")"},
        {"github_issue_to_status", R"({"state":"CLOSED"})", R"("completed")"},
        {"github_issue_to_status", R"({"state":"open"})", R"("ready")"},
        {"github_issue_to_status", R"({"state":1})", R"("ready")"},
        {"github_issue_to_status", "null", R"("ready")"},
        {"github_reason_to_label", R"("Mention")", R"("You were mentioned")"},
        {"github_reason_to_label", R"("ci_activity")", R"("CI activity")"},
        {"github_reason_to_label", R"("approval_requested")", R"("approval_requested")"},
        {"github_reason_to_label", "5", R"("Notification")"},
    };
    // Rows for "Mention" and "CLOSED" would fail if the comparison stopped ignoring case.
    check_rows(rows);
}

}  // namespace
