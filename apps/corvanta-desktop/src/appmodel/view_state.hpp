#pragma once

#include <QString>
#include <optional>
#include <variant>

#include "models/activity.hpp"
#include "models/activity_list_filter.hpp"
#include "models/message_filter.hpp"
#include "models/message_group.hpp"
#include "models/message_thread.hpp"

namespace corvanta::desktop {

// The main window's sections, in display order. `today` travels as "Assistant".
enum class NavigationSection { today, workspace, calendar, crm, insights, connections, settings };

[[nodiscard]] QString navigationSectionRawValue(NavigationSection section);

// The route of the workspace: which content screen it shows. Payloads are copies taken when
// the route was made.
class ViewState {
  public:
    // The cases in declaration order; QML sees the route as this kind.
    enum class Kind {
        thread,
        activity,
        activityListFiltered,
        messageGroup,
        messageList,
        empty,
        activityList,
        messagesHome,
        scheduledMessages,
        senders,
        settings,
        addConnection
    };

    // messageList(all).
    ViewState();

    static ViewState thread(MessageThread t);
    static ViewState activity(Activity a);
    static ViewState activityListFiltered(ActivityListFilter f);
    static ViewState messageGroup(MessageGroup g);
    static ViewState messageList(MessageFilter f);
    // A route without a payload; `kind` must be one of the payload-free kinds.
    static ViewState plain(Kind kind);

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const MessageThread* threadValue() const;
    [[nodiscard]] const Activity* activityValue() const;
    [[nodiscard]] const ActivityListFilter* activityFilterValue() const;
    [[nodiscard]] const MessageGroup* messageGroupValue() const;
    [[nodiscard]] const MessageFilter* messageFilterValue() const;

    // Same case, payloads ignored.
    [[nodiscard]] bool isSameKind(const ViewState& other) const { return kind_ == other.kind_; }
    // The root route of the area the route belongs to; the route "back" shows with no history.
    [[nodiscard]] ViewState rootView() const;

    // Threads compare by id only; every other payload by all of its fields.
    friend bool operator==(const ViewState& a, const ViewState& b);

  private:
    using Payload = std::variant<std::monostate, MessageThread, Activity, ActivityListFilter,
                                 MessageGroup, MessageFilter>;
    ViewState(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

// One entry of the navigation history.
struct NavLocation {
    NavigationSection section = NavigationSection::workspace;
    ViewState view;

    friend bool operator==(const NavLocation&, const NavLocation&) = default;
};

// The complete conversation of the detail pane, tied to the routed thread it was loaded for.
// A stored `loadedThread` is always complete.
struct ConversationDetailState {
    std::optional<MessageThread> loadedThread;
    std::optional<QString> loadedForDestinationId;

    // A route was applied: a complete thread is kept as the loaded one, a summary only names
    // the destination, no thread clears both.
    void prepare(const std::optional<MessageThread>& thread);
    // A load finished: stored only while `selected` is still its destination and it is
    // complete. Whether it was stored.
    bool acceptLoadedThread(const MessageThread& loaded, const QString& destinationId,
                            const std::optional<MessageThread>& selected);
    // The loaded copy when it belongs to `selected`, else `selected` itself.
    [[nodiscard]] std::optional<MessageThread> resolvedThread(
        const std::optional<MessageThread>& selected) const;

    friend bool operator==(const ConversationDetailState&,
                           const ConversationDetailState&) = default;
};

}  // namespace corvanta::desktop
