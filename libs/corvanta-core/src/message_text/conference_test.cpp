/*
 * Runs both conference functions over tables of URLs and compares whole result structs, so a wrong
 * title fails as surely as a wrong link. An absent expected value means that there is no provider
 * or no action. The first table hands over raw text with any scheme; the second adds trimming and
 * the limit to http and https. Failures print the URL of the row.
 */
#include "message_text/conference.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

namespace cf = corvanta_core::message_text;
using cf::ConferenceJoinAction;
using cf::ConferenceProviderInfo;

// Id, label and title are the same for the Zoom rows, which therefore differ in the link alone. A
// link equal to the input means that no native form was made.
ConferenceProviderInfo zoom(std::string link) {
    return {"zoom", "Zoom", "Join Zoom", std::move(link)};
}

TEST(ConferenceProvider, Table) {
    // In the first row pwd appears twice and the first value, AbC, is kept. In /j/987/extra the id
    // ends at the slash. PWD and xpwd are other names and add nothing. The last row starts with a
    // space, which lands in the scheme and so does not reach the rewritten link.
    const struct {
        std::string_view url;
        std::optional<ConferenceProviderInfo> expected;
    } rows[] = {
        {"https://zoom.us/j/123456789?uname=a&pwd=AbC&pwd=other",
         zoom("zoommtg://zoom.us/join?confno=123456789&pwd=AbC")},
        {"https://acme.zoom.us/j/987/extra?pwd=x",
         zoom("zoommtg://acme.zoom.us/join?confno=987&pwd=x")},
        {"https://zoom.us/my/jane.doe", zoom("zoommtg://zoom.us/join?confno=jane.doe")},
        {"https://zoom.us/webinar/register/1", zoom("https://zoom.us/webinar/register/1")},
        {"https://zoom.us/j/", zoom("https://zoom.us/j/")},
        {"https://zoom.us/j/5?pwd", zoom("zoommtg://zoom.us/join?confno=5")},
        {"https://zoom.us/j/5?pwd=", zoom("zoommtg://zoom.us/join?confno=5&pwd=")},
        {"https://zoom.us/j/5?pwd=a=b#frag", zoom("zoommtg://zoom.us/join?confno=5&pwd=a=b#frag")},
        {"https://zoom.us/j/5#frag", zoom("zoommtg://zoom.us/join?confno=5#frag")},
        {"https://zoom.us/j/5?PWD=x&xpwd=y", zoom("zoommtg://zoom.us/join?confno=5")},
        {"https://me:pw@Team.ZOOM.us:443/j/42", zoom("zoommtg://team.zoom.us/join?confno=42")},
        {"https://zoomgov.com/j/7", zoom("zoommtg://zoomgov.com/join?confno=7")},
        {"https://agency.zoomgov.com/j/7", std::nullopt},
        {"https://notzoom.us/j/7", std::nullopt},
        {"https://meet.google.com/abc-defg-hij",
         ConferenceProviderInfo{"google_meet", "Google Meet", "Join Google Meet",
                                "https://meet.google.com/abc-defg-hij"}},
        {"HTTPS://teams.microsoft.com/l/meetup-join/19%3aMEET",
         ConferenceProviderInfo{"ms_teams", "Microsoft Teams", "Join Microsoft Teams",
                                "msteams://teams.microsoft.com/l/meetup-join/19%3aMEET"}},
        {"https://acme.webex.com/meet/jane",
         ConferenceProviderInfo{"webex", "Webex", "Join Webex",
                                "https://acme.webex.com/meet/jane"}},
        {"zoommtg://zoom.us/j/1", zoom("zoommtg://zoom.us/join?confno=1")},
        {"ftp://meet.google.com/x",
         ConferenceProviderInfo{"google_meet", "Google Meet", "Join Google Meet",
                                "ftp://meet.google.com/x"}},
        {"https://example.com/j/1", std::nullopt},
        {"meet.google.com/abc", std::nullopt},
        {" https://zoom.us/j/1", zoom("zoommtg://zoom.us/join?confno=1")},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(cf::detect_conference_provider(r.url), r.expected) << r.url;
    }
}

TEST(ConferenceJoin, Table) {
    // The ftp and zoommtg links give no action here, although the first table finds a provider for
    // them. An unknown web host still gets an action, with the trimmed URL. The HTTP row keeps its
    // upper case in the result, because only the scheme comparison is lower-cased.
    const struct {
        std::optional<std::string_view> url;
        std::optional<ConferenceJoinAction> expected;
    } rows[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t\n", std::nullopt},
        {"mailto:a@example.com", std::nullopt},
        {"no scheme here", std::nullopt},
        {"ftp://meet.google.com/x", std::nullopt},
        {"zoommtg://zoom.us/j/1", std::nullopt},
        {"  https://zoom.us/j/1?pwd=p  ",
         ConferenceJoinAction{"Join Zoom", "zoommtg://zoom.us/join?confno=1&pwd=p"}},
        {"HTTP://meet.google.com/x",
         ConferenceJoinAction{"Join Google Meet", "HTTP://meet.google.com/x"}},
        {"https://teams.microsoft.com/l/X",
         ConferenceJoinAction{"Join Microsoft Teams", "msteams://teams.microsoft.com/l/X"}},
        {"https://meet.example.org/room ",
         ConferenceJoinAction{"Open Meeting Link", "https://meet.example.org/room"}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(cf::conference_join_action(r.url), r.expected) << r.url.value_or("<none>");
    }
}

}  // namespace
