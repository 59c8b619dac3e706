/*
 * Builds, compares and reduces the workspace's routes, and matches a loaded conversation to the
 * route that asked for it. A route pairs a kind with a variant payload, and the factories keep the
 * two in step, which equality relies on when it dereferences the payload. For conversations,
 * prepare runs when a route is applied, acceptLoadedThread when a load finishes, and
 * resolvedThread picks what to show from the state those two leave.
 */
#include "appmodel/view_state.hpp"

#include <array>
#include <utility>

namespace corvanta::desktop {

namespace {

constexpr std::array<std::pair<NavigationSection, const char*>, 7> kViewStateSectionNames{{
    {NavigationSection::today, "Assistant"},
    {NavigationSection::workspace, "Workspace"},
    {NavigationSection::calendar, "Calendar"},
    {NavigationSection::crm, "Contacts"},
    {NavigationSection::insights, "Insights"},
    {NavigationSection::connections, "Connections"},
    {NavigationSection::settings, "Settings"},
}};

}  // namespace

// A linear search by value, so the table's order does not matter; a section missing from the table
// gives a null string.
QString navigationSectionRawValue(NavigationSection section) {
    for (const auto& [s, name] : kViewStateSectionNames) {
        if (s == section) {
            return QString::fromUtf8(name);
        }
    }
    return {};
}

ViewState::ViewState() : kind_(Kind::messageList), payload_(MessageFilter{}) {}

ViewState ViewState::thread(MessageThread t) {
    return {Kind::thread, std::move(t)};
}
ViewState ViewState::activity(Activity a) {
    return {Kind::activity, std::move(a)};
}
ViewState ViewState::activityListFiltered(ActivityListFilter f) {
    return {Kind::activityListFiltered, std::move(f)};
}
ViewState ViewState::messageGroup(MessageGroup g) {
    return {Kind::messageGroup, std::move(g)};
}
ViewState ViewState::messageList(MessageFilter f) {
    return {Kind::messageList, std::move(f)};
}

// Keeps a payload kind from being paired with an empty payload, which operator== would dereference
// as null. So plain(Kind::messageList) gives the empty route, not a list with a default filter.
ViewState ViewState::plain(Kind kind) {
    switch (kind) {
        case Kind::thread:
        case Kind::activity:
        case Kind::activityListFiltered:
        case Kind::messageGroup:
        case Kind::messageList:
            // A payload kind without its payload is no route; the neutral one stands in.
            return ViewState{Kind::empty, std::monostate{}};
        default:
            return ViewState{kind, std::monostate{}};
    }
}

// Null when the route carries another payload. The pointer looks into this route, so it must not
// outlive it or be kept across an assignment to it.
const MessageThread* ViewState::threadValue() const {
    return std::get_if<MessageThread>(&payload_);
}
const Activity* ViewState::activityValue() const {
    return std::get_if<Activity>(&payload_);
}
const ActivityListFilter* ViewState::activityFilterValue() const {
    return std::get_if<ActivityListFilter>(&payload_);
}
const MessageGroup* ViewState::messageGroupValue() const {
    return std::get_if<MessageGroup>(&payload_);
}
const MessageFilter* ViewState::messageFilterValue() const {
    return std::get_if<MessageFilter>(&payload_);
}

ViewState ViewState::rootView() const {
    switch (kind_) {
        case Kind::thread:
        case Kind::messageGroup:
        case Kind::messageList:
        case Kind::messagesHome:
        case Kind::scheduledMessages:
        case Kind::senders:
            // The default constructor is needed here, since plain would turn messageList into
            // empty.
            return ViewState{};
        case Kind::activity:
        case Kind::activityListFiltered:
        case Kind::activityList:
            return plain(Kind::activityList);
        case Kind::empty:
        case Kind::settings:
        case Kind::addConnection:
            break;
    }
    return plain(Kind::empty);
}

bool operator==(const ViewState& a, const ViewState& b) {
    if (a.kind_ != b.kind_) {
        return false;
    }
    switch (a.kind_) {
        case ViewState::Kind::thread:
            // A summary and the complete copy of one conversation therefore count as the same
            // route.
            return a.threadValue()->id == b.threadValue()->id;
        case ViewState::Kind::activity:
            return *a.activityValue() == *b.activityValue();
        case ViewState::Kind::activityListFiltered:
            return *a.activityFilterValue() == *b.activityFilterValue();
        case ViewState::Kind::messageGroup:
            return *a.messageGroupValue() == *b.messageGroupValue();
        case ViewState::Kind::messageList:
            return *a.messageFilterValue() == *b.messageFilterValue();
        default:
            return true;
    }
}

// Resetting the old copy matters when moving from a complete thread to a summary: for a summary
// with id "b", loadedThread becomes empty and the destination becomes "b", so the earlier
// conversation cannot show under the new route.
void ConversationDetailState::prepare(const std::optional<MessageThread>& thread) {
    if (thread && thread->loadState == MessageThread::LoadState::complete) {
        loadedThread = thread;
        loadedForDestinationId = thread->id;
        return;
    }
    loadedThread.reset();
    loadedForDestinationId = thread ? std::optional<QString>(thread->id) : std::nullopt;
}

// Guards against late answers. If a load for "a" finishes after the person has moved to "b", the
// selected id differs from the destination, the result is false and the state stays as it was.
bool ConversationDetailState::acceptLoadedThread(const MessageThread& loaded,
                                                 const QString& destinationId,
                                                 const std::optional<MessageThread>& selected) {
    if (!selected || selected->id != destinationId ||
        loaded.loadState != MessageThread::LoadState::complete) {
        return false;
    }
    loadedThread = loaded;
    loadedForDestinationId = destinationId;
    return true;
}

// The id check covers a selection that changed before prepare ran for it: the routed thread is
// shown rather than another conversation's copy.
std::optional<MessageThread> ConversationDetailState::resolvedThread(
    const std::optional<MessageThread>& selected) const {
    if (!selected) {
        return std::nullopt;
    }
    if (!loadedThread || !loadedForDestinationId || *loadedForDestinationId != selected->id) {
        return selected;
    }
    return loadedThread;
}

}  // namespace corvanta::desktop
