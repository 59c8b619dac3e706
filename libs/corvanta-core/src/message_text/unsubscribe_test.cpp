/*
 * Feeds pairs of header values to parse_list_unsubscribe and compares the whole returned record.
 * The rows cover how targets are cut out of the brackets, which one wins when several fit, and how
 * mail parameters are decoded. Others make sure that a header without a usable target gives no
 * record at all.
 */
#include "message_text/unsubscribe.hpp"

#include <gtest/gtest.h>

namespace corvanta_core::message_text {
namespace {

TEST(ParseListUnsubscribeTest, Cases) {
    using T = UnsubscribeTargets;
    // `post` is nullopt when the message has no such header. `expected` is nullopt when no record
    // should come back, which differs from a record with empty fields.
    struct Case {
        const char* name;
        std::string_view header;
        std::optional<std::string_view> post;
        std::optional<T> expected;
    };
    // Each T lists one-click URL, mail address, subject, body and browse URL in that order. In
    // "100%25%2x%" only "%25" is a full escape and becomes "%"; "%2x" has a bad second digit and
    // the last "%" has nothing after it, giving "100%%2x%". In "%C3%A9%FF" the first two bytes
    // form one character and the third is replaced by the three bytes of U+FFFD. An empty subject
    // value is still present, as "" rather than nullopt.
    const Case cases[] = {
        {"mailto and https without post",
         "<mailto:leave@list.io?subject=unsubscribe>, <https://list.io/u/1>", std::nullopt,
         T{std::nullopt, "leave@list.io", "unsubscribe", std::nullopt, "https://list.io/u/1"}},
        {"one-click post, any ASCII case, trimmed",
         "<mailto:leave@list.io?subject=unsubscribe>, <https://list.io/u/1>",
         " list-unsubscribe=one-click ",
         T{"https://list.io/u/1", "leave@list.io", "unsubscribe", std::nullopt,
           "https://list.io/u/1"}},
        {"other post value", "<https://list.io/u/1>", "List-Unsubscribe=Later",
         T{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "https://list.io/u/1"}},
        {"http first, then https", "<http://a.io/u>, <https://b.io/u>",
         "List-Unsubscribe=One-Click",
         T{"https://b.io/u", std::nullopt, std::nullopt, std::nullopt, "http://a.io/u"}},
        {"upper-case scheme ignored", "<HTTPS://list.io/u>", std::nullopt, std::nullopt},
        {"empty mailto address alone", "<mailto:?subject=x>", std::nullopt, std::nullopt},
        {"empty mailto skipped, later taken", "<mailto:?subject=x>, <mailto:b@list.io>",
         std::nullopt, T{std::nullopt, "b@list.io", std::nullopt, std::nullopt, std::nullopt}},
        {"only first mailto taken", "<mailto:a@list.io?body=1>, <mailto:b@list.io?subject=2>",
         std::nullopt, T{std::nullopt, "a@list.io", std::nullopt, "1", std::nullopt}},
        {"parameter decoding", "<mailto:a@list.io?Subject=please%20stop&BODY=stop+now&x=1&novalue>",
         std::nullopt, T{std::nullopt, "a@list.io", "please stop", "stop+now", std::nullopt}},
        {"later parameter replaces earlier", "<mailto:a@list.io?subject=one&subject=two>",
         std::nullopt, T{std::nullopt, "a@list.io", "two", std::nullopt, std::nullopt}},
        {"address not decoded", "<mailto:a%40b@list.io>", std::nullopt,
         T{std::nullopt, "a%40b@list.io", std::nullopt, std::nullopt, std::nullopt}},
        {"bad percent escapes stay", "<mailto:a@l.io?subject=100%25%2x%>", std::nullopt,
         T{std::nullopt, "a@l.io", "100%%2x%", std::nullopt, std::nullopt}},
        {"decoded bytes repaired", "<mailto:a@l.io?subject=%C3%A9%FF>", std::nullopt,
         T{std::nullopt, "a@l.io", "\xC3\xA9\xEF\xBF\xBD", std::nullopt, std::nullopt}},
        {"empty value", "<mailto:a@l.io?subject=>", std::nullopt,
         T{std::nullopt, "a@l.io", "", std::nullopt, std::nullopt}},
        {"bare URL", "https://list.io/u", std::nullopt, std::nullopt},
        {"empty header", "", "List-Unsubscribe=One-Click", std::nullopt},
        {"spaces inside brackets", "< https://list.io/u >", std::nullopt,
         T{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "https://list.io/u"}},
        {"unclosed target dropped", "<https://a.io/u>, <https://b.io", std::nullopt,
         T{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "https://a.io/u"}},
        {"second < restarts the target", "<junk <https://a.io/u>", std::nullopt,
         T{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "https://a.io/u"}},
        {"other schemes ignored", "<ftp://a.io>, <MAILTO:a@b.io>", std::nullopt, std::nullopt},
        {"blank target", "<  >", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The record's defaulted equality compares every field, so a field filled by mistake fails
        // the row as much as a missing one.
        EXPECT_EQ(parse_list_unsubscribe(c.header, c.post), c.expected);
    }
}

}  // namespace
}  // namespace corvanta_core::message_text
