/*
 * Converts action types and statuses to text and back by linear search in one table per enum. Both
 * directions read the same rows, so they cannot disagree about a name. A value without a row gives
 * a null string, and a text without a row gives nullopt; neither is reported as an error.
 */
#include "records/action.hpp"

#include <QString>
#include <array>
#include <utility>

namespace corvanta::desktop {
namespace {

// The size is written out and has to match the rows. Extra rows do not compile, but a size that is
// too large adds a zero enum value with an empty text, and an empty string would then parse as
// that value. A new enumerator needs a row here, because the compiler does not notice its absence.
constexpr std::array<std::pair<ActionType, QLatin1String>, 31> kActionTypes{{
    {ActionType::send, QLatin1String("send")},
    {ActionType::saveDraft, QLatin1String("save_draft")},
    {ActionType::archive, QLatin1String("archive")},
    {ActionType::unarchive, QLatin1String("unarchive")},
    {ActionType::trash, QLatin1String("trash")},
    {ActionType::untrash, QLatin1String("untrash")},
    {ActionType::favorite, QLatin1String("favorite")},
    {ActionType::unfavorite, QLatin1String("unfavorite")},
    {ActionType::markRead, QLatin1String("mark_read")},
    {ActionType::markUnread, QLatin1String("mark_unread")},
    {ActionType::modifyLabels, QLatin1String("modify_labels")},
    {ActionType::syncChannel, QLatin1String("sync_channel")},
    {ActionType::snooze, QLatin1String("snooze")},
    {ActionType::unsnooze, QLatin1String("unsnooze")},
    {ActionType::createContact, QLatin1String("create_contact")},
    {ActionType::updateContact, QLatin1String("update_contact")},
    {ActionType::deleteContact, QLatin1String("delete_contact")},
    {ActionType::createEvent, QLatin1String("create_event")},
    {ActionType::updateEvent, QLatin1String("update_event")},
    {ActionType::deleteEvent, QLatin1String("delete_event")},
    {ActionType::updateIssueStatus, QLatin1String("update_issue_status")},
    {ActionType::acceptEvent, QLatin1String("accept_event")},
    {ActionType::declineEvent, QLatin1String("decline_event")},
    {ActionType::tentativeEvent, QLatin1String("tentative_event")},
    {ActionType::createCalendar, QLatin1String("create_calendar")},
    {ActionType::updateCalendar, QLatin1String("update_calendar")},
    {ActionType::deleteCalendar, QLatin1String("delete_calendar")},
    {ActionType::unsubscribePost, QLatin1String("unsubscribe_post")},
    {ActionType::enrichActivity, QLatin1String("enrich_activity")},
    {ActionType::generateTodayView, QLatin1String("generate_today_view")},
    {ActionType::generateWeeklyReview, QLatin1String("generate_weekly_review")},
}};

// Follows the same rules as the table above, with its size also kept by hand.
constexpr std::array<std::pair<ActionStatus, QLatin1String>, 4> kStatuses{{
    {ActionStatus::queued, QLatin1String("queued")},
    {ActionStatus::processing, QLatin1String("processing")},
    {ActionStatus::failed, QLatin1String("failed")},
    {ActionStatus::completed, QLatin1String("completed")},
}};

// The enum type and the row count are deduced from the table, so one search serves both enums.
template <class E, std::size_t N>
QString textOf(const std::array<std::pair<E, QLatin1String>, N>& table, E value) {
    for (const auto& [v, text] : table) {
        if (v == value) {
            return text;
        }
    }
    // Gives a null string, which callers can tell from a real name because every row has a
    // non-empty text.
    return {};
}

template <class E, std::size_t N>
std::optional<E> valueOf(const std::array<std::pair<E, QLatin1String>, N>& table,
                         const QString& text) {
    for (const auto& [v, raw] : table) {
        // The match is exact: "mark_read" gives markRead, while "Mark_Read" or "mark_read " with a
        // trailing blank gives nullopt.
        if (text == raw) {
            return v;
        }
    }
    return std::nullopt;
}

}  // namespace

QString toText(ActionType type) {
    return textOf(kActionTypes, type);
}

// Empty or null text matches no row and gives nullopt.
std::optional<ActionType> actionTypeFromText(const QString& text) {
    return valueOf(kActionTypes, text);
}

QString toText(ActionStatus status) {
    return textOf(kStatuses, status);
}

// Each status text appears once in the table, so a listed status turned into text and parsed again
// gives the same status.
std::optional<ActionStatus> actionStatusFromText(const QString& text) {
    return valueOf(kStatuses, text);
}

}  // namespace corvanta::desktop
