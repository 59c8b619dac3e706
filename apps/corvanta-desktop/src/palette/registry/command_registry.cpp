/*
 * Builds the built-in command table once and keeps the registry's own list, which starts as a copy
 * of that table and is then edited by id. Loading replaces the whole list, so commands registered
 * earlier are lost and run-time commands have to be added after it. Registration and removal emit
 * the change signal only when the list really changed; loading emits it every time. Searching
 * reads the list without altering it and hands back copies, so a result stays usable when the list
 * changes later.
 */
#include "palette/registry/command_registry.hpp"

#include <algorithm>

#include "commands/shortcut_action.hpp"

namespace corvanta::desktop {

namespace {

using Kind = CommandAction::Kind;

// Fills the fields by position, so the argument order here and in the braces has to follow the
// declaration order of Command. The four leading texts end up as the same type, and swapping two
// of them would still compile.
Command make(const char* id, const char* title, const char* description, const char* icon,
             QStringList keywords, CommandAction action,
             std::optional<ShortcutAction> shortcut = std::nullopt) {
    return {QString::fromUtf8(id),
            QString::fromUtf8(title),
            QString::fromUtf8(description),
            QString::fromUtf8(icon),
            std::move(keywords),
            std::move(action),
            shortcut};
}

// Each custom entry in the table passes its own command id here, so the identifier in the action
// equals the id of the command.
CommandAction customOf(const char* id) {
    return CommandAction::custom(QString::fromUtf8(id));
}

}  // namespace

const QList<Command>& CommandRegistry::defaultCommands() {
    using S = NavigationSection;
    using A = ShortcutAction;
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid. Row order is visible behaviour: it is the order of an empty search. A row without a
    // trailing shortcut argument has no chord to show.
    static const QList<Command> table{
        make("add-calendar-event", "Add Calendar Event", "Create a new calendar event",
             "calendar.badge.plus",
             {"calendar", "event", "schedule", "meeting", "appointment", "add", "create", "new"},
             CommandAction::of(Kind::createCalendarEvent)),
        make("compose-email", "Compose Email", "Write a new email message", "envelope.badge.fill",
             {"email", "mail", "compose", "write", "send", "message", "new"},
             CommandAction::of(Kind::composeEmail), A::newMessage),
        make("create-activity", "Create Activity", "Create a new activity or task",
             "checkmark.circle.badge.plus",
             {"activity", "task", "todo", "create", "add", "new", "action"},
             CommandAction::of(Kind::createActivity), A::newActivity),
        make("open-weekly-review", "Open weekly review",
             "See what moved, what lingered, and what Corvanta handled",
             "chart.line.text.clipboard", {"assistant", "week", "review", "coaching"},
             customOf("open-weekly-review")),
        make("open-outbox", "Open Outbox",
             "Review scheduled messages and actions that did not send", "tray.full",
             {"messages", "scheduled", "failed", "send", "outbox"}, customOf("open-outbox")),
        make("browse-senders", "Browse senders",
             "See who fills your inbox and sweep their messages", "person.2",
             {"sender", "newsletter", "bulk", "sweep"}, customOf("browse-senders")),
        make("inbox-select-all", "Select All Conversations",
             "Select every loaded conversation in the inbox", "checkmark.circle",
             {"inbox", "messages", "bulk", "select", "all"}, customOf("inbox-select-all"),
             A::inboxSelectAll),
        make("inbox-sweep-older-30", "Sweep messages older than 30 days",
             "Archive older messages in the current inbox view", "archivebox",
             {"sweep", "old", "archive", "cleanup", "30 days"}, customOf("inbox-sweep-older-30")),
        make("inbox-snooze-tomorrow", "Snooze Until Tomorrow",
             "Snooze the inbox selection or focused conversation", "sunrise",
             {"inbox", "messages", "later", "tomorrow", "snooze"},
             customOf("inbox-snooze-tomorrow")),
        make("inbox-snooze-weekend", "Snooze Until This Weekend",
             "Snooze the inbox selection or focused conversation", "calendar",
             {"inbox", "messages", "later", "weekend", "snooze"}, customOf("inbox-snooze-weekend")),
        make("inbox-snooze-next-week", "Snooze Until Next Week",
             "Snooze the inbox selection or focused conversation", "calendar.badge.clock",
             {"inbox", "messages", "later", "week", "snooze"}, customOf("inbox-snooze-next-week")),
        make("go-to-workspace", "Go to Workspace", "Navigate to the workspace view",
             "square.grid.2x2", {"workspace", "home", "dashboard", "go", "navigate"},
             CommandAction::navigate(S::workspace), A::goToWorkspace),
        make("go-to-calendar", "Go to Calendar", "Navigate to the calendar view", "calendar",
             {"calendar", "schedule", "dates", "go", "navigate"},
             CommandAction::navigate(S::calendar), A::goToCalendar),
        make("go-to-contacts", "Go to Contacts", "Navigate to contacts and CRM", "person.2",
             {"contacts", "people", "crm", "go", "navigate"}, CommandAction::navigate(S::crm),
             A::goToContacts),
        make("go-to-connections", "Go to Connections", "Manage your connected services",
             "link.badge.plus", {"connections", "integrations", "services", "go", "navigate"},
             CommandAction::navigate(S::connections), A::goToConnections),
        make("go-to-settings", "Go to Settings", "Open application settings", "gearshape",
             {"settings", "preferences", "config", "go", "navigate"},
             CommandAction::navigate(S::settings), A::goToSettings),
    };
    return table;
}

void CommandRegistry::loadDefaultCommands() {
    // The list shares its data with the static table until one of them is modified; the first edit
    // of commands_ detaches it, so the table itself never changes.
    commands_ = defaultCommands();
    emit commandsChanged();
}

void CommandRegistry::registerCommand(const Command& command) {
    // Ids are compared exactly, including case. Titles play no part, so two commands may share a
    // title as long as their ids differ.
    const bool listed = std::any_of(commands_.cbegin(), commands_.cend(),
                                    [&command](const Command& c) { return c.id == command.id; });
    if (listed) {
        return;
    }
    // Appending can move the elements, so a reference to a single command taken from commands()
    // must not be kept across this call.
    commands_.push_back(command);
    emit commandsChanged();
}

void CommandRegistry::removeCommands(const QString& id) {
    // removeIf returns how many entries it removed, so an unknown id leaves the list alone and
    // emits nothing.
    if (commands_.removeIf([&id](const Command& c) { return c.id == id; }) > 0) {
        emit commandsChanged();
    }
}

QList<Command> CommandRegistry::search(const QString& query) const {
    // A null query counts as empty too and takes this path, which skips the sorting below.
    if (query.isEmpty()) {
        return commands_;
    }
    const QString needle = query.toLower();
    // Points into commands_ instead of copying each match. The pointers hold because nothing
    // changes the list while this method runs. The prefix flag is worked out once per match, so
    // the comparator need not lower-case titles again.
    struct Hit {
        const Command* command;
        bool titlePrefix;
    };
    std::vector<Hit> hits;
    for (const Command& c : commands_) {
        const QString title = c.title.toLower();
        // Keywords are looked at only when title and description both miss, and the loop below
        // stops at the first keyword that matches, so a command is added at most once.
        bool matches = title.contains(needle) || c.description.toLower().contains(needle);
        for (qsizetype i = 0; !matches && i < c.keywords.size(); ++i) {
            matches = c.keywords.at(i).toLower().contains(needle);
        }
        if (matches) {
            hits.push_back({&c, title.startsWith(needle)});
        }
    }
    // A stable sort is needed for commands with equal titles: the comparator calls them
    // equivalent, and only stability keeps them in registration order.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        // For "open", "Open Outbox" and "Open weekly review" begin with the query and come first;
        // "Go to Settings", found through its description, follows although G sorts before O.
        if (a.titlePrefix != b.titlePrefix) {
            return a.titlePrefix;
        }
        // Compares the titles as written, not lower-cased. "Open Outbox" precedes "Open weekly
        // review" because O (0x4F) is less than w (0x77) at the first difference.
        return QString::compare(a.command->title, b.command->title, Qt::CaseSensitive) < 0;
    });
    QList<Command> out;
    out.reserve(static_cast<qsizetype>(hits.size()));
    for (const Hit& h : hits) {
        out.push_back(*h.command);
    }
    return out;
}

}  // namespace corvanta::desktop

#include "moc_command_registry.cpp"
