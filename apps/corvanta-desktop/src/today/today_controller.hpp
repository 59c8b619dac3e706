#pragma once

// The Today screen's state: the activity and pinned-conversation queries, the two lists of the
// day recomputed on every change and every pulse of the clock (so they move to the new day at
// the first pulse after midnight), the deck section's header and handled card, and the
// operations the column's rows and the deck section call. One controller per visit of the
// screen; GUI thread only.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "assist/assist_deck_model.hpp"
#include "assist/tiles/assist_tile_controller.hpp"
#include "live/live_query.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/message_thread.hpp"
#include "today/actions/deck_keyboard_triage.hpp"
#include "today/today_activity_rows.hpp"
#include "today/today_lists.hpp"
#include "today/today_pinned_threads.hpp"

namespace corvanta::desktop {

class AppTimePulse;

// The workspace around the Today screen: what a row opens, which activity and conversation it
// shows (their rows are marked), and when either may have changed.
class TodayWorkspace {
  public:
    virtual ~TodayWorkspace() = default;
    virtual void openActivity(const Activity& activity) = 0;
    virtual void openThread(const MessageThread& thread) = 0;
    [[nodiscard]] virtual std::optional<QUuid> selectedActivityId() = 0;
    [[nodiscard]] virtual std::optional<QString> selectedThreadId() = 0;
    // Runs `changed` (with `context` alive) whenever either selection may have changed.
    virtual void observeSelection(QObject* context, std::function<void()> changed) = 0;
};

// An activity row's check circle: a reopened copy to save, else one to complete.
class TodayActivityWrites {
  public:
    virtual ~TodayActivityWrites() = default;
    virtual void saveActivity(const Activity& activity) = 0;
    virtual void completeActivity(const Activity& activity, Instant at) = 0;
};

class TodayController : public QObject, public ConflictOptionsSource {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's Today area makes it")
    // clang-format off
    // [{ id, title, detail, kind, selected }] in list order.
    Q_PROPERTY(QVariantList dueToday READ dueTodayRows NOTIFY listsChanged)
    Q_PROPERTY(QVariantList snoozedBack READ snoozedBackRows NOTIFY listsChanged)
    // The same two lists as the activity row's section (`TodayActivityRows`).
    Q_PROPERTY(corvanta::desktop::TodayActivityRows* dueTodayView READ dueTodayView CONSTANT)
    Q_PROPERTY(corvanta::desktop::TodayActivityRows* snoozedBackView READ snoozedBackView CONSTANT)
    // [{ id, title, detail, selected }] in the query's order.
    Q_PROPERTY(QVariantList pinned READ pinnedRows NOTIFY listsChanged)
    // The same list as the inbox's rows with their own actions (`TodayPinnedThreads`).
    Q_PROPERTY(corvanta::desktop::TodayPinnedThreads* pinnedView READ pinnedView CONSTANT)
    Q_PROPERTY(bool hasTodayContent READ hasTodayContent NOTIFY listsChanged)
    Q_PROPERTY(bool showsDeckSection READ showsDeckSection NOTIFY deckChanged)
    Q_PROPERTY(int deckCardCount READ deckCardCount NOTIFY deckChanged)
    Q_PROPERTY(bool hasUndo READ hasUndo NOTIFY deckChanged)
    Q_PROPERTY(QString undoLabel READ undoLabel NOTIFY deckChanged)
    Q_PROPERTY(bool showsHandledCard READ showsHandledCard NOTIFY deckChanged)
    Q_PROPERTY(QString handledText READ handledText NOTIFY deckChanged)
    // The Ask panel's document once the application has it; empty until then.
    Q_PROPERTY(QString askPanelSource READ askPanelSource CONSTANT)
    // The deck's keyboard triage of this visit, when the application gives the screen one.
    Q_PROPERTY(corvanta::desktop::DeckKeyboardTriage* deckTriage READ deckTriage CONSTANT)
    // clang-format on
  public:
    struct Environment {
        LiveQuery<QList<Activity>>::Loader activities;
        // The favourite conversations, at most 100, with their messages.
        LiveQuery<QList<MessageThread>>::Loader favoritedThreads;
        LiveQueryBase::Options queryOptions;
        // The screen's clock; its every pulse recomputes the lists.
        AppTimePulse* pulse = nullptr;
        std::function<Calendar()> calendar;  // Calendar::current() when unset
        AssistDeckModel* deck = nullptr;
        // The tiles get this screen's conflict choices while it lives.
        AssistTileController* tiles = nullptr;
        std::function<void()> refreshWeeklyReview;
        // Held by the screen, which may be let go after the application's areas have gone (a
        // deferred delete swept at the end). None: nothing opens, nothing is selected or
        // written.
        std::shared_ptr<TodayWorkspace> workspace;
        std::shared_ptr<TodayActivityWrites> writes;
        // The pinned rows' own actions: the conversations' loads and the message writes.
        std::shared_ptr<InboxDataSource> threadData;
        std::shared_ptr<InboxMessageActions> threadActions;
    };

    explicit TodayController(Environment environment, QObject* parent = nullptr);
    ~TodayController() override;

    [[nodiscard]] const TodayLists& lists() const { return lists_; }
    [[nodiscard]] const QList<Activity>& activities() const;
    [[nodiscard]] const QList<MessageThread>& pinnedThreads() const;
    [[nodiscard]] bool hasTodayContent() const;
    [[nodiscard]] QVariantList dueTodayRows() const;
    [[nodiscard]] QVariantList snoozedBackRows() const;
    [[nodiscard]] QVariantList pinnedRows() const;

    [[nodiscard]] bool showsDeckSection() const;
    [[nodiscard]] int deckCardCount() const;
    [[nodiscard]] bool hasUndo() const;
    [[nodiscard]] QString undoLabel() const;
    [[nodiscard]] bool showsHandledCard() const;
    [[nodiscard]] QString handledText() const;
    [[nodiscard]] static QString askPanelSource();

    // The conflict choices of a card over the activities loaded now.
    [[nodiscard]] QList<ConflictOption> conflictOptions(const AssistCardItem& card) const override;

    // The screen came on screen: the deck's heartbeat runs, the cursor is reconciled with the
    // deck and the weekly review is refreshed.
    Q_INVOKABLE void appear();
    // The heartbeat stops.
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void openActivity(const QString& id);
    Q_INVOKABLE void openThread(const QString& id);
    Q_INVOKABLE void undo();
    // Recomputes the lists (the pulse and every query change call it).
    void recompute();

    [[nodiscard]] DeckKeyboardTriage* deckTriage() const { return deckTriage_; }
    [[nodiscard]] TodayActivityRows* dueTodayView() const { return dueView_; }
    [[nodiscard]] TodayActivityRows* snoozedBackView() const { return snoozedView_; }
    [[nodiscard]] TodayPinnedThreads* pinnedView() const { return pinnedView_; }
    // Set once, right after the controller is made (the triage is its child).
    void setDeckTriage(DeckKeyboardTriage* triage) { deckTriage_ = triage; }

  signals:
    void listsChanged();
    void deckChanged();

  private:
    [[nodiscard]] Calendar calendar() const;
    [[nodiscard]] Instant now() const;
    [[nodiscard]] QVariantList activityRows(const QList<Activity>& list,
                                            const QList<Instant>& dates) const;

    Environment env_;
    LiveQuery<QList<Activity>>* activities_ = nullptr;
    LiveQuery<QList<MessageThread>>* favorites_ = nullptr;
    TodayLists lists_;
    // The rows of the lists as last computed.
    QVariantList dueRows_;
    QVariantList snoozedRows_;
    TodayActivityRows* dueView_ = nullptr;
    TodayActivityRows* snoozedView_ = nullptr;
    TodayPinnedThreads* pinnedView_ = nullptr;
    // The query's result the rows were last made from (its shared data: the same while no
    // load replaced it).
    const Activity* rowsSource_ = nullptr;
    bool appeared_ = false;
    QPointer<DeckKeyboardTriage> deckTriage_;
    // The tiles, watched: a screen let go of late (its deferred delete swept at the application's
    // end) may outlive them.
    QPointer<AssistTileController> tiles_;
};

// A new controller each time the Today section is shown; the one made before is let go.
class TodayScreens : public QObject {
    Q_OBJECT
  public:
    explicit TodayScreens(std::function<TodayController*()> make, QObject* parent = nullptr);
    ~TodayScreens() override;

    Q_INVOKABLE QObject* makeToday();
    // Lets the current controller go; given one, only while it is still the current one.
    Q_INVOKABLE void releaseToday(QObject* made = nullptr);

  private:
    std::function<TodayController*()> make_;
    QPointer<TodayController> current_;
};

}  // namespace corvanta::desktop
