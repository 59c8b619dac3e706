#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "assist/actions/drafting_card_keys.hpp"
#include "assist/actions/focus_hold_action.hpp"
#include "assist/actions/greeting_draft_action.hpp"
#include "assist/actions/meeting_prep_actions.hpp"
#include "assist/actions/task_breakdown_action.hpp"
#include "assist/assist_card_action_service.hpp"
#include "assist/assist_card_item.hpp"
#include "assist/assist_deck_model.hpp"
#include "messages/values/outgoing_message.hpp"

namespace corvanta::desktop {

// The buttons a card's tile can offer, each shown only when the tile has its handler.
enum class TileHandler {
    open,
    complete,
    reschedule,
    rescheduleConflict,
    createTask,
    letGo,
    autoArchive,
    unsubscribe,
    createMacro,
    approveSuggestedRule,
    reviewDuplicates,
    holdFocus,
    draftGreeting,
    breakDownTask,
    openPrepAttendee,
    openPrepTracked,
    joinMeeting,
    connect,
    draftReply,
    snooze,
    dismiss,
};

// "open", "complete", ... as QML names the handlers.
[[nodiscard]] QString tileHandlerName(TileHandler handler);
[[nodiscard]] std::optional<TileHandler> tileHandlerFromName(const QString& name);

// One choice of a conflict card: an event that could be moved.
struct ConflictOption {
    QUuid id;
    QString title;
};

// A calendar the focus hold can be placed in.
struct FocusHoldCalendar {
    QUuid id;
    QString label;
};

// One pill of a tile's action row: which handler it calls, its words, symbol and help tag
// (empty when none), whether it is drawn in the ghost look, and, while busy, its busy label
// (it is disabled then).
struct TileActionEntry {
    TileHandler handler = TileHandler::open;
    QString label;
    QString symbol;
    QString help;
    bool ghost = false;
    QString busyLabel;

    friend bool operator==(const TileActionEntry&, const TileActionEntry&) = default;
};

// The action row of a card's tile in its fixed order, from the handlers the tile has: the
// conflict menu only with options, the unsubscribe pill only beside the archive pill (which
// turns ghost then), and "Open" except for the kinds that have nothing to open.
[[nodiscard]] QList<TileActionEntry> tileActionEntries(const AssistCardItem& card,
                                                       const QList<TileHandler>& handlers,
                                                       bool hasConflictOptions, bool isDrafting,
                                                       bool isActivityActionPending);
// The tint of a card kind's tile and of its pills: the kind's system colour, or the accent.
[[nodiscard]] QColor tileTint(AssistCardItem::Kind kind);
// A conflict menu item: "Move '" + the option's title + "'".
[[nodiscard]] QString conflictMenuItemText(const QString& title);

// The compose request of a drafted greeting: a new message to the one address.
[[nodiscard]] ComposeContext greetingComposeContext(const GreetingDraft& draft);

// The tiles of the deck's cards: which handlers each card's tile gets, its busy states, the
// deck's keyboard cursor, and the handlers carried out here (snooze, dismiss, complete, let go,
// review duplicates, the launch of the sender-keyed flows). The screen that places the tiles
// supplies its own operations (`TodayCardOperations`); without them the handlers they carry out
// are absent, so their buttons do not show. GUI thread only.
// The operations on a card that the screen placing the tiles carries out.
class TodayCardOperations {
  public:
    virtual ~TodayCardOperations() = default;
    virtual void openCard(const AssistCardItem& card) = 0;
    // Into the next open slot of the day.
    virtual void rescheduleCard(const AssistCardItem& card) = 0;
    // Moves the conflicting event `eventId` to the next open slot.
    virtual void rescheduleConflict(const AssistCardItem& card, const QUuid& eventId) = 0;
    // The card's create-task handler; none for the kinds that offer none.
    [[nodiscard]] virtual std::function<void()> createTaskAction(const AssistCardItem& card) = 0;
    virtual void autoArchiveSender(const AssistCardItem& card) = 0;
    virtual void createSnoozeMacro(const AssistCardItem& card) = 0;
    virtual void approveSuggestedRule(const AssistCardItem& card) = 0;
    virtual void draftReply(const AssistCardItem& card) = 0;
    // Keyed by the card's sender (a connection suggestion's slug).
    virtual void unsubscribeSender(const QString& sender, const AssistCardItem& card) = 0;
    virtual void startConnection(const QString& source, const AssistCardItem& card) = 0;
    virtual void snoozeConnectSuggestion(const QString& source, Instant until,
                                         const AssistCardItem& card, const QString& label) = 0;
    virtual void dismissConnectSuggestion(const QString& source, const AssistCardItem& card) = 0;
};

// The events a conflict card offers to move, read from the screen's day.
class ConflictOptionsSource {
  public:
    virtual ~ConflictOptionsSource() = default;
    [[nodiscard]] virtual QList<ConflictOption> conflictOptions(
        const AssistCardItem& card) const = 0;
};

class AssistTileController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's assist area makes it")
    // clang-format off
    Q_PROPERTY(QStringList cardKeys READ cardKeys NOTIFY tilesChanged)
    // Bumped on every change a tile shows; tiles read `tile(key)` in a binding on it.
    Q_PROPERTY(int revision READ revision NOTIFY tilesChanged)
    Q_PROPERTY(bool focusHoldOpen READ focusHoldOpen NOTIFY focusHoldChanged)
    Q_PROPERTY(QVariantMap focusHoldCard READ focusHoldCard NOTIFY focusHoldChanged)
    Q_PROPERTY(QVariantList focusHoldCalendars READ focusHoldCalendarsValue NOTIFY focusHoldChanged)
    Q_PROPERTY(int quietHoursHeldCount READ quietHoursHeldCount NOTIFY quietHoursHeldCountChanged)
    // clang-format on
  public:
    struct Environment {
        AssistDeckModel* deck = nullptr;
        AssistCardActionService* actions = nullptr;
        DraftingCardKeys* drafting = nullptr;
        FocusHoldAction* focusHold = nullptr;
        GreetingDraftAction* greeting = nullptr;
        TaskBreakdownAction* breakdown = nullptr;
        MeetingPrepActions* prep = nullptr;
        // Opens the duplicate review of the contacts section.
        std::function<void()> reviewDuplicateContacts;
        // The calendars the focus hold offers, in order.
        std::function<QList<FocusHoldCalendar>()> focusHoldCalendars;
        // The screen's operations; set later through `setTodayOperations` when null.
        TodayCardOperations* today = nullptr;
        // The conflict card's events to move; set later through `setConflictOptions` when null.
        ConflictOptionsSource* conflicts = nullptr;
        std::function<Instant()> now;         // the system clock when unset
        std::function<QTimeZone()> timeZone;  // the system zone when unset
    };

    explicit AssistTileController(Environment environment, QObject* parent = nullptr);

    // The handlers of the card's tile, in the tile's order.
    [[nodiscard]] QList<TileHandler> handlers(const AssistCardItem& card) const;

    [[nodiscard]] QStringList cardKeys() const;
    [[nodiscard]] int revision() const { return revision_; }
    // What the card's tile shows: its texts, busy states, cursor ring, offset and handlers;
    // empty for a key not on the deck.
    Q_INVOKABLE QVariantMap tile(const QString& key) const;

    // A handler without arguments ("open", "complete", ...); a handler the card's tile does not
    // have does nothing.
    Q_INVOKABLE void trigger(const QString& key, const QString& handler);
    Q_INVOKABLE void snooze(const QString& key, const QDateTime& until, const QString& label);
    // Put away until tomorrow at 08:00, or next Monday at 08:00.
    Q_INVOKABLE void snoozeLater(const QString& key, bool nextMonday);
    Q_INVOKABLE void rescheduleConflict(const QString& key, const QString& eventId);
    Q_INVOKABLE void openPrepAttendee(const QString& key, int index);
    Q_INVOKABLE void openPrepTracked(const QString& key, const QString& activityId);
    // The deck's keyboard cursor on the card; the first card when it left the deck.
    Q_INVOKABLE void focusDeckCursor(const QString& key);

    // The screen's operations; the screen placing the tiles sets them while it is shown, and
    // null when it goes.
    [[nodiscard]] TodayCardOperations* todayOperations() const { return env_.today; }
    void setTodayOperations(TodayCardOperations* operations);
    [[nodiscard]] ConflictOptionsSource* conflictOptions() const { return env_.conflicts; }
    void setConflictOptions(ConflictOptionsSource* conflicts);

    void snoozeCard(const AssistCardItem& card, Instant until, const QString& label);
    void dismissCard(const AssistCardItem& card);

    [[nodiscard]] const std::optional<QString>& focusedKey() const { return focusedKey_; }
    [[nodiscard]] const std::optional<qsizetype>& focusedIndex() const { return focusedIndex_; }
    // Asks the tiles to read themselves again (offers that hang on the account's contacts or
    // events).
    void refreshTiles() { bump(); }
    // The card shaken because its primary action is unavailable, and the shake's offset.
    void setUnavailableVerb(const std::optional<QString>& key, double offset);

    // The focus hold popover of the card being held.
    [[nodiscard]] bool focusHoldOpen() const;
    [[nodiscard]] QVariantMap focusHoldCard() const;
    [[nodiscard]] QList<FocusHoldCalendar> focusHoldCalendars() const;
    // "" keeps the hold in the application; otherwise a calendar's id.
    Q_INVOKABLE void confirmFocusHold(const QString& calendarId);
    Q_INVOKABLE void cancelFocusHold();

    [[nodiscard]] int quietHoursHeldCount() const;
    Q_INVOKABLE void reviewHeldArrivals();
    // Reads the stored held count again (each time the screen shows).
    Q_INVOKABLE void reloadQuietHoursHeldCount();

  signals:
    void tilesChanged();
    void focusHoldChanged();
    void quietHoursHeldCountChanged();

  private:
    [[nodiscard]] std::optional<AssistCardItem> cardOf(const QString& key) const;
    [[nodiscard]] bool has(const AssistCardItem& card, TileHandler handler) const;
    void run(const AssistCardItem& card, TileHandler handler);
    // Starts the flow with the card's sender on a later turn of the event loop, over the
    // operations set then; nothing without a sender or without operations.
    void launchWithSender(
        const AssistCardItem& card,
        std::function<void(TodayCardOperations&, const QString&, const AssistCardItem&)> flow);
    [[nodiscard]] QVariantList focusHoldCalendarsValue() const;
    void bump();

    Environment env_;
    int revision_ = 0;
    std::optional<QString> focusedKey_;
    std::optional<qsizetype> focusedIndex_;
    std::optional<QString> unavailableVerbKey_;
    double unavailableVerbOffset_ = 0;
};

}  // namespace corvanta::desktop
