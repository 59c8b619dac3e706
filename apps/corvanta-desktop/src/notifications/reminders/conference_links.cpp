/*
 * Turns the text or link of a meeting into something the reminders can open, leaving recognition
 * to the core library and converting its results to Qt types. Each step answers none on failure,
 * and a link from the core passes conferenceParsedUrl() before it is handed on.
 */
#include "notifications/reminders/conference_links.hpp"

#include <string>

#include "corvanta/message_links.hpp"

namespace corvanta::desktop {

namespace {

// Strict parsing refuses malformed text instead of repairing it, and the scheme test refuses
// relative links, which QUrl itself accepts as valid.
std::optional<QUrl> conferenceParsedUrl(const std::string& text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

}  // namespace

std::optional<ConferenceProvider> ConferenceProvider::detect(const QUrl& url) {
    const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
    const auto info = corvanta_core::detect_conference_provider(text);
    if (!info) {
        return std::nullopt;
    }
    const auto link = conferenceParsedUrl(info->deep_link);
    if (!link) {
        return std::nullopt;
    }
    return ConferenceProvider{.id = QString::fromStdString(info->id),
                              .label = QString::fromStdString(info->label),
                              .actionTitle = QString::fromStdString(info->action_title),
                              .deepLink = *link};
}

std::optional<ConferenceJoinAction> ConferenceJoinAction::resolve(
    const std::optional<QString>& conferenceUrl) {
    if (!conferenceUrl) {
        return std::nullopt;
    }
    // The string must stay alive through the call below, which gets just a view of it.
    const std::string text = conferenceUrl->toStdString();
    const auto action = corvanta_core::conference_join_action(std::string_view(text));
    if (!action) {
        return std::nullopt;
    }
    const auto url = conferenceParsedUrl(action->url);
    if (!url) {
        return std::nullopt;
    }
    return ConferenceJoinAction{.label = QString::fromStdString(action->label), .url = *url};
}

std::optional<MeetingJoin> meetingJoinFor(const std::optional<QString>& conferenceUrl) {
    const auto action = ConferenceJoinAction::resolve(conferenceUrl);
    if (!action) {
        return std::nullopt;
    }
    // The optional can be dereferenced here because resolve() answers none for a missing text.
    // Trimming matters since strict parsing does not accept surrounding spaces.
    const QUrl web(conferenceUrl->trimmed(), QUrl::StrictMode);
    if (!web.isValid()) {
        return std::nullopt;
    }
    return MeetingJoin{action->label, action->url, web};
}

}  // namespace corvanta::desktop
