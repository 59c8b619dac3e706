// The whole-table reads of the local data service.

#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/service_reads.hpp"

namespace corvanta::desktop {

namespace {

// Every row of one table through `list`, converted; the failure line names `typeName`.
template <class T, class List, class Convert>
QList<T> readWholeTable(const LocalDataService& service, const char* typeName, List&& list,
                        Convert&& convert) {
    // T appears only in the return type, so callers must name it explicitly, while List and
    // Convert are deduced. The typeName "Contact" yields the prefix "[LocalDataService]
    // fetchAll(Contact) failed: ", whose trailing colon and space leave room for the error text.
    return detail::readConverted<T>(
        service.core(),
        QStringLiteral("[LocalDataService] fetchAll(%1) failed: ").arg(QLatin1String(typeName)),
        std::forward<List>(list), std::forward<Convert>(convert));
}

}  // namespace

// Drops the error that tryFetchAllActivities() reports, so a failed read and an empty table both
// come back as an empty list. Code that must tell them apart, for example before treating missing
// rows as removed, needs the try variant.
template <>
QList<Activity> LocalDataService::fetchAll<Activity>() {
    if (!core_) {
        return {};
    }
    auto activities = tryFetchAllActivities();
    return activities ? std::move(*activities) : QList<Activity>{};
}

// Yields either the converted rows or an error text; an empty list in the success state means the
// read worked and returned no rows.
std::expected<QList<Activity>, QString> LocalDataService::tryFetchAllActivities() {
    // Must come before the read, which dereferences core_. This return also skips the warning
    // below, so a missing database reaches the caller only as the error value.
    if (!core_) {
        return std::unexpected(describe(LocalDataServiceError::databaseNotConnected));
    }
    // Read once, so every row of this result is converted in the same zone. The converter captures
    // it by reference and may therefore run only while this function is active.
    const QTimeZone zone = timeZone();
    auto activities = detail::tryReadConverted<Activity>(
        *core_, [](const auto& h) { return h.list_activities({}); },
        [&zone](const auto& row) { return Conversions::appActivity(row, zone); });
    if (!activities) {
        // The warning copies the error instead of consuming it, because the same object is still
        // returned to the caller. The prefix matches the one readWholeTable builds for the other
        // types.
        storeWarning(QStringLiteral("[LocalDataService] fetchAll(Activity) failed: ") +
                     activities.error());
    }
    return activities;
}

template <>
QList<ActivityGroup> LocalDataService::fetchAll<ActivityGroup>() {
    return readWholeTable<ActivityGroup>(
        *this, "ActivityGroup",
        [](const auto& h) {
            corvanta_core::ActivityGroupFilter filter;
            // The exclusion is part of the query, so the converter does no filtering of its own.
            filter.exclude_deleted = true;
            return h.list_activity_groups(filter);
        },
        [](const auto& row) { return Conversions::appActivityGroup(row); });
}

template <>
QList<Contact> LocalDataService::fetchAll<Contact>() {
    return readWholeTable<Contact>(
        *this, "Contact",
        [](const auto& h) {
            // Archived contacts are the data manager's too; deleted ones are not.
            corvanta_core::ContactFilter filter;
            filter.include_archived = true;
            filter.exclude_deleted = true;
            return h.list_contacts(filter);
        },
        [](const auto& row) { return Conversions::appContact(row); });
}

template <>
QList<FocusSession> LocalDataService::fetchAll<FocusSession>() {
    // The empty braces pass a default filter, so its default values decide which rows are listed.
    return readWholeTable<FocusSession>(
        *this, "FocusSession", [](const auto& h) { return h.list_focus_sessions({}); },
        [](const auto& row) { return Conversions::appFocusSession(row); });
}

template <>
QList<WorkLog> LocalDataService::fetchAll<WorkLog>() {
    return readWholeTable<WorkLog>(
        *this, "WorkLog", [](const auto& h) { return h.list_work_logs({}); },
        [](const auto& row) { return Conversions::appWorkLog(row); });
}

template <>
QList<ActivityHistory> LocalDataService::fetchAll<ActivityHistory>() {
    return readWholeTable<ActivityHistory>(
        *this, "ActivityHistory", [](const auto& h) { return h.list_activity_histories({}); },
        [](const auto& row) { return Conversions::appActivityHistory(row); });
}

template <>
QList<ContactChannel> LocalDataService::fetchAll<ContactChannel>() {
    return readWholeTable<ContactChannel>(
        *this, "ContactChannel",
        [](const auto& h) {
            corvanta_core::ContactChannelFilter filter;
            // This filter concerns the channel rows; nothing here matches them against the list
            // from fetchAll<Contact>.
            filter.exclude_deleted = true;
            return h.list_contact_channels(filter);
        },
        [](const auto& row) { return Conversions::appContactChannel(row); });
}

template <>
QList<ContactNote> LocalDataService::fetchAll<ContactNote>() {
    return readWholeTable<ContactNote>(
        *this, "ContactNote",
        [](const auto& h) {
            corvanta_core::ContactNoteFilter filter;
            filter.exclude_deleted = true;
            return h.list_contact_notes(filter);
        },
        [](const auto& row) { return Conversions::appContactNote(row); });
}

}  // namespace corvanta::desktop
