/*
 * Backs the tray popup: it keeps two live queries, one for activities and one for the inbox, and
 * turns their results into ready-made rows for QML. New results, shown() and, for the activities,
 * pulse() rebuild the rows, with the caps applied there. Clicks come back as ids, which are looked
 * up before the main window is told where to go. Most navigation passes through opener(), which
 * opens the window and asks the popup to close. The palette part searches the shared command
 * registry and run() carries out the chosen command.
 */
#include "tray/tray_popup.hpp"

#include <QDateTime>

#include "activities/activity_timer.hpp"
#include "tray/tray_assist.hpp"
#include "tray/tray_sections.hpp"

namespace corvanta::desktop {

namespace {

// Starts the identifier of a custom command that opens a saved view; the view's UUID follows the
// colon. run() takes it apart.
constexpr auto kSavedViewPrefix = "open-saved-view:";

// Shared by today's rows, which leave the weekday out, and the next event, which includes it. An
// event without a location gets an empty string, so the map has the same keys each time.
QVariantMap eventRow(const CalendarEvent& e, bool withWeekday, const Calendar& calendar) {
    const QString title = trayPlainText(e.title);
    const QString time = trayEventTimeText(e, withWeekday, calendar);
    const QString location = e.details->location ? trayPlainText(*e.details->location) : QString();
    return {{QStringLiteral("id"), e.id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("title"), title},
            {QStringLiteral("time"), time},
            {QStringLiteral("location"), location},
            {QStringLiteral("color"), trayEventColor(e.color)},
            {QStringLiteral("accessibleName"), title + QStringLiteral(", ") + time}};
}

}  // namespace

TrayPopup::TrayPopup(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    // Without a loader the query is given one that delivers an empty list at once, so it still
    // counts as loaded and the popup doesn't wait for ever. The inbox query below does the same.
    activities_ = std::make_unique<LiveQuery<QList<Activity>>>(
        Activity::activitiesChangedNotification(), nullptr, QList<Activity>{},
        env_.loadActivities ? env_.loadActivities
                            : [](LiveQuery<QList<Activity>>::Deliver d) { d({}); },
        env_.queryOptions);
    inbox_ = std::make_unique<LiveQuery<TrayInboxSnapshot>>(
        QStringLiteral("data.messages.updated"), nullptr, TrayInboxSnapshot{},
        env_.loadInbox ? env_.loadInbox : [](LiveQuery<TrayInboxSnapshot>::Deliver d) { d({}); },
        env_.queryOptions);
    // A new result has to be turned into rows first, and deriveActivities() then emits the signal
    // itself. A change of the loaded flag leaves the rows as they are, so it is forwarded
    // directly.
    connect(activities_.get(), &LiveQueryBase::resultChanged, this, &TrayPopup::deriveActivities);
    connect(activities_.get(), &LiveQueryBase::hasLoadedChanged, this,
            &TrayPopup::activitiesChanged);
    connect(inbox_.get(), &LiveQueryBase::resultChanged, this, &TrayPopup::deriveInbox);
    connect(inbox_.get(), &LiveQueryBase::hasLoadedChanged, this, &TrayPopup::inboxChanged);
    if (env_.timer != nullptr) {
        connect(env_.timer, &FocusSessionController::changed, this, &TrayPopup::timerChanged);
    }
    if (env_.commands != nullptr) {
        connect(env_.commands, &CommandRegistry::commandsChanged, this, &TrayPopup::paletteChanged);
    }
    // The assist block gets the popup's clock and zone through these callbacks, so both parts
    // agree on the time. They capture `this`, which is sound because the popup owns the block.
    assist_ = std::make_unique<TrayPopupAssist>(TrayPopupAssist::Environment{
        .deck = env_.deck,
        .actions = env_.assistActions,
        .openToday =
            [this] {
                // The window is opened before the section is chosen, the order the navigation
                // methods below keep as well.
                opener();
                if (env_.window != nullptr) {
                    env_.window->showSection(NavigationSection::today);
                }
            },
        .now = [this] { return now(); },
        .zone = [this] { return calendar().timeZone; },
    });
}

// Defined here, where tray_assist.hpp is included, because destroying the owned TrayPopupAssist
// needs its full type.
TrayPopup::~TrayPopup() = default;

TrayPopupAssist* TrayPopup::assistObject() const {
    return assist_.get();
}

Instant TrayPopup::now() const {
    return env_.now ? env_.now()
                    : Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

// Asked for anew on each call, so a changed zone takes effect at the next rebuild.
Calendar TrayPopup::calendar() const {
    return env_.calendar ? env_.calendar() : Calendar::current();
}

// Timer.

bool TrayPopup::hasSession() const {
    return env_.timer != nullptr && env_.timer->runningSession().has_value();
}

bool TrayPopup::sessionPaused() const {
    if (env_.timer == nullptr) {
        return false;
    }
    const std::optional<FocusSession> s = env_.timer->runningSession();
    return s && s->status == FocusSession::Status::paused;
}

QString TrayPopup::elapsedText() const {
    if (env_.timer == nullptr) {
        return {};
    }
    // The timer's own text comes first. Without one the time is worked out from the running
    // session, and with no session either the result is empty.
    if (std::optional<QString> text = env_.timer->elapsedText()) {
        return *text;
    }
    const std::optional<FocusSession> s = env_.timer->runningSession();
    return s ? s->formattedElapsed(now()) : QString();
}

void TrayPopup::startSession() {
    if (env_.timer != nullptr) {
        env_.timer->startSession(std::nullopt);
    }
}

void TrayPopup::pauseSession() {
    if (env_.timer != nullptr) {
        // Pausing, resuming and stopping are stamped with the popup's clock, the same one
        // elapsedText() measures against.
        env_.timer->pause(now());
    }
}

void TrayPopup::resumeSession() {
    if (env_.timer != nullptr) {
        env_.timer->resume(now());
    }
}

void TrayPopup::stopSession() {
    if (env_.timer != nullptr) {
        env_.timer->stopSession(now());
    }
}

// Loads and derived rows.

void TrayPopup::shown() {
    // Both queries are asked to load, and the rows are then rebuilt from the results held now. The
    // popup so opens with rows that fit the present time, and a new result replaces them when it
    // arrives.
    activities_->loadNow();
    inbox_->loadNow();
    deriveActivities();
    deriveInbox();
    assist_->shown();
}

// Just the activities depend on the time of day. Inbox rows carry plain timestamps, so a tick
// can't make them stale.
void TrayPopup::pulse() {
    deriveActivities();
}

bool TrayPopup::activitiesLoaded() const {
    return activities_->hasLoaded();
}
bool TrayPopup::inboxLoaded() const {
    return inbox_->hasLoaded();
}
qint64 TrayPopup::unreadCount() const {
    return inbox_->result().unreadCount;
}

void TrayPopup::deriveActivities() {
    // Time and calendar are read once, so the split into today and next and the list of activities
    // in flight can't fall on different sides of midnight.
    const Instant at = now();
    const Calendar cal = calendar();
    const QList<Activity>& all = activities_->result();

    const TrayCalendarSplit split = splitTrayCalendar(trayCalendarEvents(all, at, cal), at, cal);
    calendarRows_.clear();
    for (qsizetype i = 0; i < split.today.size() && i < kMaxEvents; ++i) {
        calendarRows_.append(eventRow(split.today[i], false, cal));
    }
    // What the cap cut off: two events over kMaxEvents give 2, and a shorter list would go
    // negative and gives 0.
    calendarMore_ = static_cast<int>(std::max<qsizetype>(0, split.today.size() - kMaxEvents));
    // An empty map stands for no next event, and it replaces the one from the previous rebuild.
    nextEvent_ = split.next ? eventRow(*split.next, true, cal) : QVariantMap{};

    const QList<Activity> flight = trayActivitiesInFlight(all, at, cal);
    activityRows_.clear();
    // Kept in step with activityRows_: the same items under the same cap. openActivity() searches
    // this list, so a click finds what was drawn.
    shownActivities_.clear();
    for (qsizetype i = 0; i < flight.size() && i < kMaxActivities; ++i) {
        const Activity& a = flight[i];
        shownActivities_.append(a);
        activityRows_.append(
            QVariantMap{{QStringLiteral("id"), a.id.toString(QUuid::WithoutBraces)},
                        {QStringLiteral("title"), trayPlainText(a.title)},
                        {QStringLiteral("subtitle"), trayActivitySubtitle(a)},
                        {QStringLiteral("symbol"), trayActivitySymbol(a.status)},
                        {QStringLiteral("tone"), trayActivityColor(a.status)}});
    }
    activitiesMore_ = static_cast<int>(std::max<qsizetype>(0, flight.size() - kMaxActivities));
    emit activitiesChanged();
}

void TrayPopup::deriveInbox() {
    inboxRows_.clear();
    for (const TrayInboxRow& row : trayInboxRows(inbox_->result().threads, kMaxThreads)) {
        // The timestamp is in seconds and QDateTime takes milliseconds, so 1.5 becomes 1500.
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(
            static_cast<qint64>(row.timestamp.secondsSince1970 * 1000.0));
        inboxRows_.append(QVariantMap{
            {QStringLiteral("id"), row.id},
            {QStringLiteral("subject"), row.subject},
            {QStringLiteral("senders"), row.senders},
            {QStringLiteral("timestamp"), when},
            {QStringLiteral("accessibleName"),
             QStringLiteral("Unread from ") + row.senders + QStringLiteral(": ") + row.subject}});
    }
    emit inboxChanged();
}

// Navigation.

void TrayPopup::opener() {
    // The popup is asked to close even when there is no window to open.
    if (env_.window != nullptr) {
        env_.window->open();
    }
    emit dismissRequested();
}

void TrayPopup::openMain() {
    opener();
}

void TrayPopup::openQuickAdd() {
    // Doesn't go through opener(): the window is told to open its palette and nothing else, and
    // the popup closes as usual.
    if (env_.window != nullptr) {
        env_.window->openCommandPalette();
    }
    emit dismissRequested();
}

void TrayPopup::openSettings() {
    opener();
    if (env_.window != nullptr) {
        env_.window->showSection(NavigationSection::settings);
    }
}

void TrayPopup::quitApplication() {
    if (env_.application != nullptr) {
        env_.application->quit();
    }
}

void TrayPopup::openCalendar() {
    opener();
    if (env_.window != nullptr) {
        env_.window->showSection(NavigationSection::calendar);
    }
}

void TrayPopup::openEvent(const QString& id) {
    // Text that isn't a UUID gives a null id, which leads to the calendar with nothing selected.
    const QUuid uuid(id);
    opener();
    if (env_.window != nullptr) {
        env_.window->showSection(NavigationSection::calendar);
    }
    // Searches the latest result and not the drawn rows. If the event has gone since, the user
    // still ends up in the calendar.
    for (const Activity& a : activities_->result()) {
        if (a.id == uuid) {
            if (env_.window != nullptr) {
                env_.window->selectActivity(a);
            }
            return;
        }
    }
}

void TrayPopup::openInbox() {
    opener();
    if (env_.window != nullptr) {
        env_.window->navigate(ViewState::messageList(MessageFilter{MessageFilter::Unread{}}));
    }
}

void TrayPopup::openThread(const QString& id) {
    // Copied before opener() runs, so the conversation stays usable whatever opening the window
    // does to the inbox result.
    std::optional<MessageThread> found;
    for (const MessageThread& t : inbox_->result().threads) {
        if (t.id == id) {
            found = t;
            break;
        }
    }
    opener();
    if (env_.window != nullptr) {
        // A conversation that is no longer in the result, perhaps read elsewhere, leads to the
        // unread list, so the click still goes somewhere useful.
        env_.window->navigate(found
                                  ? ViewState::thread(*found)
                                  : ViewState::messageList(MessageFilter{MessageFilter::Unread{}}));
    }
}

void TrayPopup::openActivities() {
    opener();
    if (env_.window != nullptr) {
        env_.window->showSection(NavigationSection::workspace);
    }
}

void TrayPopup::openActivity(const QString& id) {
    const QUuid uuid(id);
    // The row as it was drawn, even when a reload changed or removed it since.
    for (const Activity& a : shownActivities_) {
        if (a.id == uuid) {
            // deriveActivities() clears shownActivities_, so a reference into it would dangle if
            // opening the window led to a rebuild. An id that isn't in the list does nothing at
            // all, and the window stays as it was.
            const Activity chosen = a;
            opener();
            if (env_.window != nullptr) {
                env_.window->showSection(NavigationSection::workspace);
                env_.window->selectActivity(chosen);
            }
            return;
        }
    }
}

// Palette.

void TrayPopup::setSearchText(const QString& text) {
    // Setting the same text again emits nothing, which spares the rows a needless new search.
    if (text == searchText_) {
        return;
    }
    searchText_ = text;
    emit paletteChanged();
}

QVariantList TrayPopup::commandRows() const {
    QVariantList rows;
    if (env_.commands == nullptr) {
        return rows;
    }
    // Searched on each read and not cached, so the rows fit the current text and registry whenever
    // paletteChanged makes QML read them.
    const QList<Command> found = env_.commands->search(searchText_);
    for (qsizetype i = 0; i < found.size() && i < kMaxCommands; ++i) {
        const Command& c = found[i];
        rows.append(QVariantMap{
            {QStringLiteral("id"), c.id},
            {QStringLiteral("title"), trayPlainText(c.title)},
            {QStringLiteral("icon"), c.icon},
            {QStringLiteral("shortcut"), env_.shortcutText ? env_.shortcutText(c) : QString()}});
    }
    return rows;
}

QString TrayPopup::noMatchText() const {
    // Empty as soon as one command matches. Without a registry the message is returned, since
    // nothing can match.
    if (env_.commands != nullptr && !env_.commands->search(searchText_).isEmpty()) {
        return {};
    }
    return QStringLiteral("No commands match \"%1\".").arg(trayPlainText(searchText_));
}

void TrayPopup::runCommand(const QString& id) {
    if (env_.commands == nullptr) {
        return;
    }
    // Looks through all commands and not the search result, so a click still works if the text has
    // changed since the row was drawn.
    for (const Command& c : env_.commands->commands()) {
        if (c.id == id) {
            // A copy, because the command is still being read after the window has opened, and
            // that may change the registry's list.
            const Command chosen = c;
            run(chosen);
            return;
        }
    }
}

void TrayPopup::submitSearch() {
    if (env_.commands == nullptr) {
        return;
    }
    // Runs the same search as commandRows(), so Enter picks the command shown in the first row.
    const QList<Command> found = env_.commands->search(searchText_);
    if (!found.isEmpty()) {
        run(found.first());
    }
}

void TrayPopup::run(const Command& command) {
    // The window comes up first, whatever the command. The two helpers below do nothing without a
    // window, so the cases needn't test for one.
    opener();
    const auto post = [this](const QString& name, const QVariantMap& info = {}) {
        if (env_.window != nullptr) {
            env_.window->post(name, info);
        }
    };
    const auto show = [this](NavigationSection s) {
        if (env_.window != nullptr) {
            env_.window->showSection(s);
        }
    };
    switch (command.action.kind) {
        case CommandAction::Kind::navigate:
            show(command.action.section);
            break;
        case CommandAction::Kind::custom: {
            const QString& identifier = command.action.identifier;
            const QLatin1String prefix(kSavedViewPrefix);
            // For "open-saved-view:" followed by a UUID, the 16 characters of the prefix are cut
            // off and the rest is parsed. Another identifier, or a rest that doesn't parse, gives
            // a null id and is posted whole as a customCommand.
            const QUuid uuid = identifier.startsWith(prefix)
                                   ? QUuid::fromString(identifier.mid(prefix.size()))
                                   : QUuid();
            if (!uuid.isNull() && env_.window != nullptr) {
                env_.window->openSavedView(uuid);
            } else {
                post(QStringLiteral("customCommand"), {{QStringLiteral("actionId"), identifier}});
            }
            break;
        }
        case CommandAction::Kind::createCalendarEvent:
            // The section is switched before the request is posted, so the calendar is already
            // chosen when the request goes out. createActivity keeps the same order, while
            // composeEmail stays in the current section.
            show(NavigationSection::calendar);
            post(QStringLiteral("createCalendarEvent"));
            break;
        case CommandAction::Kind::composeEmail:
            post(QStringLiteral("composeEmail"));
            break;
        case CommandAction::Kind::createActivity:
            show(NavigationSection::workspace);
            post(QStringLiteral("createActivity"));
            break;
    }
    // Clears the search for the popup's next use, after the command has been carried out. It emits
    // paletteChanged only if there was text to clear.
    setSearchText({});
}

}  // namespace corvanta::desktop

#include "moc_tray_popup.cpp"
