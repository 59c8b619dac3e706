/*
 * Turns the cards of an assist deck into the maps QML draws as tiles, and carries a pressed button
 * back to whichever collaborator performs it. Reading goes from a card key through cardOf,
 * handlers and tileActionEntries into the map that tile returns. Acting goes from trigger through
 * the same has check into run, while handlers that need an argument enter by their own methods.
 * The collaborators sit in env_ as plain pointers that may be null, and a missing one removes its
 * buttons. A change that affects the tiles ends in bump, which raises the revision the QML
 * bindings depend on. All text that crosses to QML is a name or a lower-case UUID that is parsed
 * and checked again on its way back.
 */
#include "assist/tiles/assist_tile_controller.hpp"

#include <QMetaObject>
#include <QPointer>
#include <array>
#include <utility>

#include "assist/assist_card_presentation.hpp"
#include "assist/assist_data_source.hpp"
#include "assist/assist_deck_later_choice.hpp"
#include "models/uuid_text.hpp"
#include "ui/date_formats.hpp"
#include "ui/theme.hpp"

namespace corvanta::desktop {

namespace {

using Kind = AssistCardItem::Kind;

// One row for each TileHandler, used to translate in both directions and, in handlers, to list
// what a card offers. The row order is therefore the order of the "handlers" list in a tile. The
// array size has to follow the rows: a size larger than the row count would leave trailing pairs
// of TileHandler::open with a null name.
constexpr std::array<std::pair<TileHandler, const char*>, 21> kHandlerNames{{
    {TileHandler::open, "open"},
    {TileHandler::complete, "complete"},
    {TileHandler::reschedule, "reschedule"},
    {TileHandler::rescheduleConflict, "rescheduleConflict"},
    {TileHandler::createTask, "createTask"},
    {TileHandler::letGo, "letGo"},
    {TileHandler::autoArchive, "autoArchive"},
    {TileHandler::unsubscribe, "unsubscribe"},
    {TileHandler::createMacro, "createMacro"},
    {TileHandler::approveSuggestedRule, "approveSuggestedRule"},
    {TileHandler::reviewDuplicates, "reviewDuplicates"},
    {TileHandler::holdFocus, "holdFocus"},
    {TileHandler::draftGreeting, "draftGreeting"},
    {TileHandler::breakDownTask, "breakDownTask"},
    {TileHandler::openPrepAttendee, "openPrepAttendee"},
    {TileHandler::openPrepTracked, "openPrepTracked"},
    {TileHandler::joinMeeting, "joinMeeting"},
    {TileHandler::connect, "connect"},
    {TileHandler::draftReply, "draftReply"},
    {TileHandler::snooze, "snooze"},
    {TileHandler::dismiss, "dismiss"},
}};

bool isOneOf(Kind kind, std::initializer_list<Kind> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Converts to seconds as a floating-point number. Dividing by 1000.0 instead of 1000 keeps the
// milliseconds, so 1500 ms becomes 1.5 and not 1.
Instant instantOf(const QDateTime& at) {
    return Instant{static_cast<double>(at.toMSecsSinceEpoch()) / 1000.0};
}

}  // namespace

QString tileHandlerName(TileHandler handler) {
    for (const auto& [h, name] : kHandlerNames) {
        if (h == handler) {
            return QString::fromLatin1(name);
        }
    }
    // Reached only for a value with no row in the table, so a handler added to the enum without a
    // row gets an empty name and is never listed by handlers either.
    return {};
}

// The comparison is exact and case-sensitive: "open" is found, while "Open" gives nullopt, which
// trigger treats as nothing to do.
std::optional<TileHandler> tileHandlerFromName(const QString& name) {
    for (const auto& [h, text] : kHandlerNames) {
        if (name == QLatin1String(text)) {
            return h;
        }
    }
    return std::nullopt;
}

// Works purely from its arguments, so the same card, handlers and flags give the same row of
// pills. Four handlers never become a pill here even when offered: openPrepAttendee,
// openPrepTracked, snooze and dismiss. They reach QML only through the tile's "handlers" list.
QList<TileActionEntry> tileActionEntries(const AssistCardItem& card,
                                         const QList<TileHandler>& handlers,
                                         bool hasConflictOptions, bool isDrafting,
                                         bool isActivityActionPending) {
    const auto offered = [&handlers](TileHandler h) { return handlers.contains(h); };
    const Kind kind = card.kind;
    const bool special = isSpecialDate(kind);
    // One busy text shared by the reply, greeting and break-down pills, so whichever of them the
    // card offers turns busy while its key is among the drafting ones. An empty string means the
    // pill is not busy.
    const QString drafting = isDrafting ? QStringLiteral("Drafting…") : QString();
    const bool archive = offered(TileHandler::autoArchive);
    // Unsubscribing counts only together with archiving. The flag is used twice below: it shows
    // the unsubscribe pill, and it makes the archive pill a ghost so that the two do not compete
    // as the main action.
    const bool unsubscribe = archive && offered(TileHandler::unsubscribe);
    // Hides the "Open" pill for kinds with no item behind them, and for a commitment that has
    // neither a thread nor a conversation. A commitment with just one of the two still opens. This
    // affects the pill only: has reports open for every card.
    const bool opens = !isOneOf(kind, {Kind::noisySender, Kind::behaviorRule, Kind::behaviorSnooze,
                                       Kind::suggestedAutomation, Kind::duplicateContacts,
                                       Kind::connectSuggestion}) &&
                       !(kind == Kind::commitment && !card.threadId && !card.conversationId);
    // Each row pairs a condition with its entry, and the order of the rows is the order on screen,
    // which differs from the order of kHandlerNames. For example, the draft reply pill comes
    // fourth here but near the end of that table. Every entry is built whether shown or not, so an
    // entry must not depend on its own condition being true.
    const QList<std::pair<bool, TileActionEntry>> rows = {
        {offered(TileHandler::complete),
         {TileHandler::complete,
          QStringLiteral("Mark done"),
          {},
          QStringLiteral("Complete this task"),
          false,
          isActivityActionPending ? QStringLiteral("Marking done…") : QString()}},
        {offered(TileHandler::reschedule),
         {TileHandler::reschedule,
          QStringLiteral("Reschedule"),
          QStringLiteral("calendar.badge.clock"),
          QStringLiteral("Move this task to your next free slot"),
          false,
          {}}},
        {offered(TileHandler::rescheduleConflict) && hasConflictOptions,
         {TileHandler::rescheduleConflict,
          QStringLiteral("Reschedule…"),
          QStringLiteral("calendar.badge.clock"),
          {},
          false,
          {}}},
        {offered(TileHandler::draftReply),
         {TileHandler::draftReply,
          kind == Kind::waitingOnThem ? QStringLiteral("Draft follow-up")
                                      : QStringLiteral("Draft reply"),
          QStringLiteral("sparkles"),
          QStringLiteral("Draft a reply with on-device AI — you review before sending"), false,
          drafting}},
        {offered(TileHandler::createTask),
         {TileHandler::createTask,
          special ? QStringLiteral("Create reminder") : QStringLiteral("Create task"),
          QStringLiteral("plus"),
          special ? QStringLiteral("Create a task due that day so it doesn't slip by")
                  : QStringLiteral("Turn this commitment into a task you can schedule"),
          false,
          {}}},
        {offered(TileHandler::letGo),
         {TileHandler::letGo,
          QStringLiteral("Let it go"),
          QStringLiteral("wind"),
          QStringLiteral("Remove this task so it stops costing you attention"),
          false,
          {}}},
        {unsubscribe,
         {TileHandler::unsubscribe,
          QStringLiteral("Unsubscribe & archive all"),
          QStringLiteral("envelope.badge.shield.half.filled"),
          QStringLiteral("Stop the subscription at its source, archive its backlog, and keep "
                         "future messages out"),
          false,
          {}}},
        {archive,
         {TileHandler::autoArchive,
          kind == Kind::behaviorRule ? QStringLiteral("Create rule")
                                     : QStringLiteral("Archive all"),
          QStringLiteral("archivebox"),
          kind == Kind::behaviorRule
              ? QStringLiteral("Automatically archive future emails from this sender.")
              : QStringLiteral("Archive every inbox message from this sender and keep archiving "
                               "new ones automatically. Manage rules in Settings."),
          unsubscribe,
          {}}},
        {offered(TileHandler::createMacro),
         {TileHandler::createMacro,
          QStringLiteral("Create macro"),
          QStringLiteral("bolt"),
          QStringLiteral("Create a 1-click snooze button for this sender."),
          false,
          {}}},
        {offered(TileHandler::approveSuggestedRule),
         {TileHandler::approveSuggestedRule,
          QStringLiteral("Create rule"),
          QStringLiteral("sparkles"),
          QStringLiteral("Create this automation. Nothing runs until you approve it."),
          false,
          {}}},
        {offered(TileHandler::reviewDuplicates),
         {TileHandler::reviewDuplicates,
          QStringLiteral("Review & merge"),
          QStringLiteral("arrow.triangle.merge"),
          QStringLiteral("Review possible matches before anything is merged"),
          false,
          {}}},
        {offered(TileHandler::holdFocus),
         {TileHandler::holdFocus,
          QStringLiteral("Hold this time"),
          QStringLiteral("calendar.badge.plus"),
          QStringLiteral("Review the block and choose a calendar before creating it"),
          false,
          {}}},
        {offered(TileHandler::draftGreeting),
         {TileHandler::draftGreeting,
          QStringLiteral("Draft a note"),
          QStringLiteral("sparkles"),
          {},
          false,
          drafting}},
        {offered(TileHandler::breakDownTask),
         {TileHandler::breakDownTask,
          QStringLiteral("Break it down"),
          QStringLiteral("sparkles"),
          {},
          false,
          drafting}},
        {offered(TileHandler::joinMeeting),
         {TileHandler::joinMeeting,
          QStringLiteral("Join"),
          QStringLiteral("video.fill"),
          {},
          false,
          {}}},
        {offered(TileHandler::connect),
         {TileHandler::connect,
          QStringLiteral("Connect"),
          QStringLiteral("link.badge.plus"),
          QStringLiteral("Connect this service using Corvanta's normal sign-in flow"),
          false,
          {}}},
        {offered(TileHandler::open) && opens,
         {TileHandler::open,
          QStringLiteral("Open"),
          {},
          QStringLiteral("Open the item this card is about"),
          true,
          {}}},
    };
    QList<TileActionEntry> out;
    // Keeps the rows whose condition holds without sorting them. A lingering task offering
    // reschedule, letGo, breakDownTask and open thus yields "Reschedule", "Let it go", "Break it
    // down", "Open".
    for (const auto& [shown, entry] : rows) {
        if (shown) {
            out.append(entry);
        }
    }
    return out;
}

QColor tileTint(AssistCardItem::Kind kind) {
    const char* hex = assistTintHex(assistKindPresentation(kind).tint);
    // The null test has to come first, because a null name would make an empty string and with it
    // an invalid colour instead of the accent.
    return hex != nullptr ? QColor(QLatin1String(hex)) : Theme::accent();
}

// "Tracked: <title>", then "<done>/<total>" when the activity has a checklist, then the name
// of its status as stored (an event's label shows the status unchanged).
QString progressSummary(const AssistCardItem::Progress& progress) {
    QStringList parts{QStringLiteral("Tracked: ") + progress.activityTitle};
    // An activity without a checklist has a total of 0 and gets no count, which avoids a
    // meaningless "0/0". With 2 of 5 items done the part reads "2/5".
    if (progress.itemsTotal >= 1) {
        parts << QString::number(progress.itemsDone) + QLatin1Char('/') +
                     QString::number(progress.itemsTotal);
    }
    Activity shown;
    shown.type = Activity::ActivityType::event;
    shown.status = progress.status;
    parts << shown.statusLabel();
    return parts.join(QStringLiteral(" · "));
}

QString conflictMenuItemText(const QString& title) {
    return QStringLiteral("Move '") + title + QLatin1Char('\'');
}

// Only the recipient is trimmed; subject and body go over as drafted. The body is marked as not
// HTML, so characters such as "<" in a drafted note count as text.
ComposeContext greetingComposeContext(const GreetingDraft& draft) {
    ComposeContext context;
    context.mode = ComposeMode::newMessage;
    context.prefilledRecipients = {draft.recipient.trimmed()};
    context.prefilledSubject = draft.subject;
    context.prefilledBody = draft.body;
    context.prefilledIsHtml = false;
    return context;
}

AssistTileController::AssistTileController(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    if (!env_.now) {
        env_.now = systemNow;
    }
    if (!env_.timeZone) {
        env_.timeZone = [] { return QTimeZone::systemTimeZone(); };
    }
    if (env_.deck != nullptr) {
        connect(env_.deck, &AssistDeckModel::cardsChanged, this, &AssistTileController::bump);
    }
    if (env_.actions != nullptr) {
        connect(env_.actions, &AssistCardActionService::pendingActivityCardsChanged, this,
                &AssistTileController::bump);
    }
    if (env_.drafting != nullptr) {
        connect(env_.drafting, &DraftingCardKeys::changed, this, &AssistTileController::bump);
    }
    // Focus hold and quiet hours have signals of their own and do not pass through bump. A popover
    // opening or a held count changing therefore leaves the revision alone and does not make the
    // tiles read themselves again.
    if (env_.focusHold != nullptr) {
        connect(env_.focusHold, &FocusHoldAction::pendingCardChanged, this,
                &AssistTileController::focusHoldChanged);
    }
    if (env_.prep != nullptr) {
        connect(env_.prep, &MeetingPrepActions::quietHoursHeldCountChanged, this,
                &AssistTileController::quietHoursHeldCountChanged);
    }
}

// Whether many handlers exist depends on this pointer, so the tiles must be read again as soon as
// it changes. Passing null withdraws the buttons that need the screen, and it has to happen before
// the operations object is destroyed, since run and the queued flows call through this pointer.
void AssistTileController::setTodayOperations(TodayCardOperations* operations) {
    env_.today = operations;
    bump();
}

// The options decide whether a conflict card shows its reschedule menu, hence the bump. The menu
// needs both this source and the screen's operations: one supplies the choices, the other does the
// move.
void AssistTileController::setConflictOptions(ConflictOptionsSource* conflicts) {
    env_.conflicts = conflicts;
    bump();
}

// The counter is raised before the signal goes out, because bindings read it while the signal is
// being delivered. In the opposite order they would see the old number and could keep their old
// contents.
void AssistTileController::bump() {
    ++revision_;
    emit tilesChanged();
}

// Returns a copy, so the caller's card stays valid if the deck changes while an action runs. An
// absent deck and an unknown key both give nullopt, and if two cards shared a key the first would
// win.
std::optional<AssistCardItem> AssistTileController::cardOf(const QString& key) const {
    if (env_.deck == nullptr) {
        return std::nullopt;
    }
    for (const AssistCardItem& card : env_.deck->cards()) {
        if (card.key == key) {
            return card;
        }
    }
    return std::nullopt;
}

QStringList AssistTileController::cardKeys() const {
    QStringList keys;
    if (env_.deck != nullptr) {
        for (const AssistCardItem& card : env_.deck->cards()) {
            keys << card.key;
        }
    }
    return keys;
}

// The single rule for what a card's tile can do: the card must be of the right kind and the
// collaborator doing the work must be present. Both the drawing of tiles and trigger rely on it,
// and run dereferences collaborators on the strength of it, so a condition loosened here needs a
// matching null check in run.
bool AssistTileController::has(const AssistCardItem& card, TileHandler handler) const {
    const Kind kind = card.kind;
    TodayCardOperations* const today = env_.today;
    const bool screen = today != nullptr;
    switch (handler) {
        case TileHandler::open:
        case TileHandler::snooze:
        case TileHandler::dismiss:
            return true;
        case TileHandler::complete:
            return kind == Kind::overdueCheckin && env_.actions != nullptr;
        case TileHandler::reschedule:
            return isOneOf(kind, {Kind::overdueCheckin, Kind::lingeringTask}) && screen;
        case TileHandler::rescheduleConflict:
            return kind == Kind::conflict && screen;
        // The null test on the screen stands before the call because && stops at the first false.
        // The function is fetched only to see whether there is one and is not invoked. This
        // happens twice for each reading of a tile, so fetching it must not create the task.
        case TileHandler::createTask:
            return isOneOf(kind, {Kind::commitment, Kind::birthday, Kind::anniversary}) && screen &&
                   static_cast<bool>(today->createTaskAction(card));
        case TileHandler::letGo:
            return kind == Kind::lingeringTask && env_.actions != nullptr;
        case TileHandler::autoArchive:
            return isOneOf(kind, {Kind::noisySender, Kind::behaviorRule}) && screen;
        case TileHandler::unsubscribe:
            return kind == Kind::noisySender && card.canUnsubscribe && screen;
        case TileHandler::createMacro:
            return kind == Kind::behaviorSnooze && screen;
        case TileHandler::approveSuggestedRule:
            return kind == Kind::suggestedAutomation && screen;
        case TileHandler::reviewDuplicates:
            return kind == Kind::duplicateContacts &&
                   static_cast<bool>(env_.reviewDuplicateContacts);
        case TileHandler::holdFocus:
            return kind == Kind::focusTime && env_.focusHold != nullptr;
        case TileHandler::draftGreeting:
            return env_.greeting != nullptr && env_.greeting->canDraftGreeting(card);
        case TileHandler::breakDownTask:
            return kind == Kind::lingeringTask && env_.breakdown != nullptr;
        case TileHandler::openPrepAttendee:
        case TileHandler::openPrepTracked:
            return kind == Kind::meetingPrep && env_.prep != nullptr;
        // No kind is tested here: the prep service decides by returning a link or none. tile asks
        // the same question for its join label, so the label and the handler agree.
        case TileHandler::joinMeeting:
            return env_.prep != nullptr && env_.prep->joinAction(card).has_value();
        case TileHandler::connect:
            return kind == Kind::connectSuggestion && screen;
        case TileHandler::draftReply:
            return isOneOf(kind, {Kind::catchUp, Kind::awaitingReply, Kind::waitingOnThem}) &&
                   screen;
    }
    // The switch has no default branch, which lets a compiler warn about an enumerator that was
    // left out. A value that matches no case counts as not offered.
    return false;
}

QList<TileHandler> AssistTileController::handlers(const AssistCardItem& card) const {
    QList<TileHandler> out;
    for (const auto& [handler, name] : kHandlerNames) {
        (void)name;
        if (has(card, handler)) {
            out << handler;
        }
    }
    return out;
}

// Builds a fresh snapshot on each call and keeps nothing. The map does not update itself, so QML
// has to call this again whenever the revision moves.
QVariantMap AssistTileController::tile(const QString& key) const {
    const std::optional<AssistCardItem> found = cardOf(key);
    if (!found) {
        return {};
    }
    const AssistCardItem& card = *found;
    const AssistKindPresentation presentation = assistKindPresentation(card.kind);
    QStringList names;
    for (const TileHandler handler : handlers(card)) {
        names << tileHandlerName(handler);
    }
    QVariantList conflicts;
    // The source is asked for conflict cards only. Whether the list ends up empty is passed to
    // tileActionEntries below, so a conflict without movable events has no reschedule pill. Each
    // id goes out as text and comes back through rescheduleConflict.
    if (card.kind == Kind::conflict && env_.conflicts != nullptr) {
        for (const ConflictOption& option : env_.conflicts->conflictOptions(card)) {
            conflicts << QVariantMap{{QStringLiteral("id"), uuidLower(option.id)},
                                     {QStringLiteral("title"), option.title},
                                     {QStringLiteral("text"), conflictMenuItemText(option.title)}};
        }
    }
    QVariantList attendees;
    for (const AssistCardItem::PrepAttendee& a : card.prepAttendees) {
        attendees << QVariantMap{{QStringLiteral("name"), a.name},
                                 {QStringLiteral("email"), a.email},
                                 {QStringLiteral("iOweReply"), a.iOweReply},
                                 {QStringLiteral("theyOweReply"), a.theyOweReply}};
    }
    QVariantList tracked;
    for (const AssistCardItem::Progress& p : card.prepTracked) {
        // A tracked entry without an activity id carries an empty string. If that string is handed
        // to openPrepTracked it parses to a null UUID and nothing happens.
        tracked << QVariantMap{
            {QStringLiteral("title"), p.activityTitle},
            {QStringLiteral("activityId"), p.activityId ? uuidLower(*p.activityId) : QString()},
            {QStringLiteral("itemsDone"), p.itemsDone},
            {QStringLiteral("itemsTotal"), p.itemsTotal}};
    }
    const std::optional<MeetingJoinLink> join =
        env_.prep != nullptr ? env_.prep->joinAction(card) : std::nullopt;
    QVariantList actions;
    // The two busy flags are looked up by card key, not by handler. One draft in progress marks
    // the drafting pills of that card alone, and one pending activity action marks its "Mark done"
    // pill.
    for (const TileActionEntry& e : tileActionEntries(
             card, handlers(card), !conflicts.isEmpty(),
             env_.drafting != nullptr && env_.drafting->contains(key),
             env_.actions != nullptr && env_.actions->pendingActivityCards().contains(key))) {
        actions << QVariantMap{{QStringLiteral("handler"), tileHandlerName(e.handler)},
                               {QStringLiteral("label"), e.label},
                               {QStringLiteral("symbol"), e.symbol},
                               {QStringLiteral("help"), e.help},
                               {QStringLiteral("ghost"), e.ghost},
                               {QStringLiteral("busyLabel"), e.busyLabel}};
    }
    return {
        {QStringLiteral("actions"), actions},
        {QStringLiteral("key"), card.key},
        {QStringLiteral("kind"), toText(card.kind)},
        {QStringLiteral("title"), card.title},
        {QStringLiteral("detail"), card.detail},
        {QStringLiteral("why"), card.why},
        {QStringLiteral("preview"), card.preview.value_or(QString())},
        {QStringLiteral("isDrafting"), env_.drafting != nullptr && env_.drafting->contains(key)},
        {QStringLiteral("isActivityActionPending"),
         env_.actions != nullptr && env_.actions->pendingActivityCards().contains(key)},
        {QStringLiteral("focused"), focusedKey_ == key},
        {QStringLiteral("offset"), unavailableVerbKey_ == key ? unavailableVerbOffset_ : 0.0},
        {QStringLiteral("handlers"), names},
        {QStringLiteral("conflictOptions"), conflicts},
        {QStringLiteral("attendees"), attendees},
        {QStringLiteral("tracked"), tracked},
        {QStringLiteral("joinLabel"), join ? join->label : QString()},
        {QStringLiteral("tint"), tileTint(card.kind)},
        {QStringLiteral("kindLabel"), QString::fromUtf8(presentation.shortTitle)},
        {QStringLiteral("symbol"), QString::fromUtf8(presentation.symbolName)},
        {QStringLiteral("when"), relativeTimeString(card.occurredAt, env_.now())},
        {QStringLiteral("progress"), card.progress ? progressSummary(*card.progress) : QString()},
    };
}

// Checks everything again at the moment of the press, because the tile may have been drawn before
// the card left the deck or the screen withdrew its operations. A missing card, an unknown name or
// a handler no longer offered ends here silently.
void AssistTileController::trigger(const QString& key, const QString& handler) {
    const std::optional<AssistCardItem> card = cardOf(key);
    const std::optional<TileHandler> which = tileHandlerFromName(handler);
    if (!card || !which || !has(*card, *which)) {
        return;
    }
    run(*card, *which);
}

// Must be reached through trigger or after an equal has check, as most branches call their
// collaborator without testing it. Unsubscribe and connect are merely queued here and start on a
// later turn of the event loop, while the other branches call straight through, except where
// dismissCard queues a connection suggestion.
void AssistTileController::run(const AssistCardItem& card, TileHandler handler) {
    // `has` let through only the handlers whose operations are set.
    TodayCardOperations* const today = env_.today;
    switch (handler) {
        case TileHandler::open:
            // A focus-time card opens its hold popover; the rest is the screen's to open.
            if (card.kind == Kind::focusTime && env_.focusHold != nullptr) {
                env_.focusHold->requestFocusHold(card);
            } else if (today != nullptr) {
                today->openCard(card);
            }
            return;
        case TileHandler::complete:
            env_.actions->complete(card);
            return;
        case TileHandler::reschedule:
            today->rescheduleCard(card);
            return;
        case TileHandler::createTask:
            // The function is fetched anew, not carried over from has, so it is tested again
            // before the call; invoking an empty std::function would throw.
            if (const std::function<void()> create = today->createTaskAction(card)) {
                create();
            }
            return;
        case TileHandler::letGo:
            env_.actions->letGo(card);
            return;
        case TileHandler::autoArchive:
            today->autoArchiveSender(card);
            return;
        case TileHandler::unsubscribe:
            launchWithSender(
                card, [](TodayCardOperations& ops, const QString& sender, const AssistCardItem& c) {
                    ops.unsubscribeSender(sender, c);
                });
            return;
        case TileHandler::createMacro:
            today->createSnoozeMacro(card);
            return;
        case TileHandler::approveSuggestedRule:
            today->approveSuggestedRule(card);
            return;
        case TileHandler::reviewDuplicates:
            env_.reviewDuplicateContacts();
            return;
        case TileHandler::holdFocus:
            env_.focusHold->requestFocusHold(card);
            return;
        case TileHandler::draftGreeting:
            env_.greeting->draftGreeting(card);
            return;
        case TileHandler::breakDownTask:
            env_.breakdown->start(card);
            return;
        case TileHandler::joinMeeting:
            env_.prep->joinMeeting(card);
            return;
        case TileHandler::connect:
            launchWithSender(card, [](TodayCardOperations& ops, const QString& source,
                                      const AssistCardItem& c) { ops.startConnection(source, c); });
            return;
        case TileHandler::draftReply:
            today->draftReply(card);
            return;
        case TileHandler::dismiss:
            dismissCard(card);
            return;
        case TileHandler::rescheduleConflict:
        case TileHandler::openPrepAttendee:
        case TileHandler::openPrepTracked:
        case TileHandler::snooze:
            // These take an argument: their own entry points.
            return;
    }
}

// The queued connection delays the flow even when caller and controller share a thread, so the
// press has finished before the flow starts. Sender and card are captured by value because the
// caller's reference may be gone by then. With the controller as the context object, Qt drops the
// call if the controller is destroyed first.
void AssistTileController::launchWithSender(
    const AssistCardItem& card,
    std::function<void(TodayCardOperations&, const QString&, const AssistCardItem&)> flow) {
    if (!card.sender || env_.today == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, flow = std::move(flow), sender = *card.sender, card] {
            // The screen may have gone in between.
            if (env_.today != nullptr) {
                flow(*env_.today, sender, card);
            }
        },
        Qt::QueuedConnection);
}

// An invalid date is ignored and does not become a meaningless instant. Unlike trigger this asks
// no has question, since snooze is offered for every card.
void AssistTileController::snooze(const QString& key, const QDateTime& until,
                                  const QString& label) {
    if (const std::optional<AssistCardItem> card = cardOf(key); card && until.isValid()) {
        snoozeCard(*card, instantOf(until), label);
    }
}

// The moment is computed from the environment's clock and zone, so "tomorrow" follows that zone's
// calendar and not UTC. The label passed along is the wording for the snooze, and it is chosen by
// the same flag as the date to keep the two in step.
void AssistTileController::snoozeLater(const QString& key, bool nextMonday) {
    if (const std::optional<AssistCardItem> card = cardOf(key)) {
        const AssistDeckLaterChoice choice = nextMonday ? AssistDeckLaterChoice::nextMondayMorning
                                                        : AssistDeckLaterChoice::tomorrowMorning;
        snoozeCard(*card, laterDate(choice, env_.now(), env_.timeZone()),
                   nextMonday ? QStringLiteral("Snoozed until next week")
                              : QStringLiteral("Snoozed until tomorrow"));
    }
}

// Connection suggestions are put away by their source through the screen, not by card in the deck.
// That branch returns even if launchWithSender did nothing, so such a card without a sender or
// without a screen stays as it is. For other kinds a snooze is a deck dismissal with an end time.
void AssistTileController::snoozeCard(const AssistCardItem& card, Instant until,
                                      const QString& label) {
    if (card.kind == Kind::connectSuggestion) {
        launchWithSender(card, [until, label](TodayCardOperations& ops, const QString& source,
                                              const AssistCardItem& c) {
            ops.snoozeConnectSuggestion(source, until, c, label);
        });
        return;
    }
    if (env_.deck != nullptr) {
        env_.deck->dismiss(card, until, label);
    }
}

// Splits by kind as snoozeCard does, but a permanent dismissal of an ordinary card goes to the
// action service and not to the deck. It can be called without passing through has, so it checks
// the service itself.
void AssistTileController::dismissCard(const AssistCardItem& card) {
    if (card.kind == Kind::connectSuggestion) {
        launchWithSender(
            card, [](TodayCardOperations& ops, const QString& source, const AssistCardItem& c) {
                ops.dismissConnectSuggestion(source, c);
            });
        return;
    }
    if (env_.actions != nullptr) {
        env_.actions->dismiss(card);
    }
}

// QUuid::fromString returns a null id for malformed or empty text, which is refused here. The has
// check also guarantees that env_.today is set for the call that follows.
void AssistTileController::rescheduleConflict(const QString& key, const QString& eventId) {
    const std::optional<AssistCardItem> card = cardOf(key);
    const QUuid id = QUuid::fromString(eventId);
    if (card && !id.isNull() && has(*card, TileHandler::rescheduleConflict)) {
        env_.today->rescheduleConflict(*card, id);
    }
}

// The index counts into the attendees of the card as it stands on the deck now, in the order tile
// listed them. With three attendees 0 to 2 are accepted, and -1 or 3 does nothing.
void AssistTileController::openPrepAttendee(const QString& key, int index) {
    const std::optional<AssistCardItem> card = cardOf(key);
    if (card && has(*card, TileHandler::openPrepAttendee) && index >= 0 &&
        index < card->prepAttendees.size()) {
        env_.prep->openPrepAttendee(card->prepAttendees.at(index));
    }
}

void AssistTileController::openPrepTracked(const QString& key, const QString& activityId) {
    const std::optional<AssistCardItem> card = cardOf(key);
    const QUuid id = QUuid::fromString(activityId);
    if (card && !id.isNull() && has(*card, TileHandler::openPrepTracked)) {
        env_.prep->openPrepTracked(id);
    }
}

// Sets or clears key and index together, so they never disagree on whether there is a cursor. With
// cards a, b and c, asking for b gives index 1, asking for an unknown key gives a at index 0, and
// an empty deck clears both. A deck change alone does not move the cursor; it stays until this is
// called again.
void AssistTileController::focusDeckCursor(const QString& key) {
    const QStringList keys = cardKeys();
    if (const qsizetype at = keys.indexOf(key); at >= 0) {
        focusedKey_ = key;
        focusedIndex_ = at;
    } else if (!keys.isEmpty()) {
        focusedKey_ = keys.first();
        focusedIndex_ = 0;
    } else {
        focusedKey_.reset();
        focusedIndex_.reset();
    }
    bump();
}

// Passing nullopt ends the shake, whatever the offset, because no key matches then. Every call
// bumps, so each step of a shake makes all tiles read themselves again.
void AssistTileController::setUnavailableVerb(const std::optional<QString>& key, double offset) {
    unavailableVerbKey_ = key;
    unavailableVerbOffset_ = offset;
    bump();
}

// The open state is not stored here but follows from the action having a pending card. The popover
// therefore opens and closes through requestFocusHold, holdFocusTime or cancel on that action,
// announced by its pendingCardChanged signal.
bool AssistTileController::focusHoldOpen() const {
    return env_.focusHold != nullptr && env_.focusHold->pendingCard().has_value();
}

// A card without an end time gets an empty window text and still keeps its key and title.
QVariantMap AssistTileController::focusHoldCard() const {
    if (!focusHoldOpen()) {
        return {};
    }
    const AssistCardItem& card = *env_.focusHold->pendingCard();
    // The date and start time, an en dash, and the end time without its date.
    const QString window =
        card.focusEndAt ? formatDate(DateText::mediumDateShortTime, card.occurredAt) +
                              QChar(0x2013) + formatDate(DateText::shortTime, *card.focusEndAt)
                        : QString();
    return {{QStringLiteral("key"), card.key},
            {QStringLiteral("title"), card.title},
            {QStringLiteral("window"), window}};
}

QList<FocusHoldCalendar> AssistTileController::focusHoldCalendars() const {
    return env_.focusHoldCalendars ? env_.focusHoldCalendars() : QList<FocusHoldCalendar>{};
}

QVariantList AssistTileController::focusHoldCalendarsValue() const {
    QVariantList out;
    for (const FocusHoldCalendar& calendar : focusHoldCalendars()) {
        out << QVariantMap{{QStringLiteral("id"), uuidLower(calendar.id)},
                           {QStringLiteral("label"), calendar.label}};
    }
    return out;
}

// Does nothing without a pending card, so a second confirmation that arrives after the hold is
// settled is harmless. An empty id leaves the calendar unset, which is a valid choice of its own.
void AssistTileController::confirmFocusHold(const QString& calendarId) {
    if (!focusHoldOpen()) {
        return;
    }
    std::optional<QUuid> calendar;
    if (!calendarId.isEmpty()) {
        const QUuid id = QUuid::fromString(calendarId);
        // Text that is not a UUID stops here and does not fall back to the unset calendar;
        // otherwise a garbled id would quietly put the hold somewhere the user did not pick. The
        // card stays pending.
        if (id.isNull()) {
            return;
        }
        calendar = id;
    }
    // Takes a copy, so the card handed to holdFocusTime remains valid even if the pending card is
    // cleared during that call.
    const AssistCardItem card = *env_.focusHold->pendingCard();
    env_.focusHold->holdFocusTime(card, calendar);
}

void AssistTileController::cancelFocusHold() {
    if (env_.focusHold != nullptr) {
        env_.focusHold->cancel();
    }
}

int AssistTileController::quietHoursHeldCount() const {
    return env_.prep != nullptr ? static_cast<int>(env_.prep->quietHoursHeldCount()) : 0;
}

// Emits nothing itself. A new count reaches QML when the prep service signals its change, which
// the constructor forwards.
void AssistTileController::reloadQuietHoursHeldCount() {
    if (env_.prep != nullptr) {
        env_.prep->reloadHeldCount();
    }
}

void AssistTileController::reviewHeldArrivals() {
    if (env_.prep != nullptr) {
        env_.prep->reviewHeldArrivals();
    }
}

}  // namespace corvanta::desktop

#include "moc_assist_tile_controller.cpp"
