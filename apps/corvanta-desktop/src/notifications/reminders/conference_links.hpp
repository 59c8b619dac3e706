#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace corvanta::desktop {

// A recognised conferencing service of a meeting link and how to join it.
struct ConferenceProvider {
    QString id;
    QString label;
    QString actionTitle;
    // The meeting's web address or its rewrite into the service's own scheme.
    QUrl deepLink;

    // The service the core recognises by the link's host; none for other hosts, and when the
    // core's join link does not parse.
    static std::optional<ConferenceProvider> detect(const QUrl& url);

    friend bool operator==(const ConferenceProvider&, const ConferenceProvider&) = default;
};

// What the "Join" action opens.
struct ConferenceJoinAction {
    // The service's action title, or "Open Meeting Link" for any other web link.
    QString label;
    QUrl url;

    // None for a missing or blank text, one that does not parse, any scheme but http and
    // https, and a join link that does not parse.
    static std::optional<ConferenceJoinAction> resolve(const std::optional<QString>& conferenceUrl);

    friend bool operator==(const ConferenceJoinAction&, const ConferenceJoinAction&) = default;
};

// How to join a meeting: the label, the link to open and the web link it came from (opened
// instead when nothing handles a meeting application's scheme).
struct MeetingJoin {
    QString label;
    QUrl url;
    QUrl webUrl;
};
[[nodiscard]] std::optional<MeetingJoin> meetingJoinFor(
    const std::optional<QString>& conferenceUrl);

}  // namespace corvanta::desktop
