#pragma once

// The tray popup's state: the focus timer, what is left of today's calendar, the unread
// conversations, the activities in flight and a small command palette, with the actions that
// lead into the main window. Every action that opens something brings the main window forward
// first (the one opener), then navigates. It reads the focus session only through
// FocusSessionController and its data through loaders given to it, so it runs headless over
// fakes. GUI thread only.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "appmodel/view_state.hpp"
#include "live/live_query.hpp"
#include "models/activity.hpp"
#include "models/calendar/calendar.hpp"
#include "models/instant.hpp"
#include "models/message_thread.hpp"
#include "palette/registry/command_registry.hpp"
#include "tray/tray_assist.hpp"

namespace corvanta::desktop {

class AssistCardActionService;
class AssistDeckModel;
class FocusSessionController;

// The main window as the popup leads into it. Each action brings it forward first (`open`),
// then navigates.
class TrayMainWindow {
  public:
    virtual ~TrayMainWindow() = default;
    // Activates the application and raises the main window, or asks for one to be opened when
    // none exists.
    virtual void open() = 0;
    // Activates the application and opens the main window's command palette.
    virtual void openCommandPalette() = 0;
    virtual void showSection(NavigationSection section) = 0;
    virtual void selectActivity(const Activity& activity) = 0;
    virtual void navigate(const ViewState& view) = 0;
    virtual void openSavedView(const QUuid& id) = 0;
    // Hands a creation or custom command on (a change-centre notification of the palette's
    // names).
    virtual void post(const QString& name, const QVariantMap& userInfo) = 0;
};

// The application the popup belongs to.
class TrayApplication {
  public:
    virtual ~TrayApplication() = default;
    virtual void quit() = 0;
};

struct TrayInboxSnapshot {
    qint64 unreadCount = 0;
    QList<MessageThread> threads;
};

class TrayPopup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the tray makes it")
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY timerChanged)
    Q_PROPERTY(bool sessionPaused READ sessionPaused NOTIFY timerChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY timerChanged)

    Q_PROPERTY(bool calendarLoaded READ activitiesLoaded NOTIFY activitiesChanged)
    Q_PROPERTY(QVariantList calendarRows READ calendarRows NOTIFY activitiesChanged)
    Q_PROPERTY(int calendarMore READ calendarMore NOTIFY activitiesChanged)
    Q_PROPERTY(QVariantMap nextEvent READ nextEvent NOTIFY activitiesChanged)

    Q_PROPERTY(bool inboxLoaded READ inboxLoaded NOTIFY inboxChanged)
    Q_PROPERTY(qint64 unreadCount READ unreadCount NOTIFY inboxChanged)
    Q_PROPERTY(QVariantList inboxRows READ inboxRows NOTIFY inboxChanged)

    Q_PROPERTY(bool activitiesLoaded READ activitiesLoaded NOTIFY activitiesChanged)
    Q_PROPERTY(QVariantList activityRows READ activityRows NOTIFY activitiesChanged)
    Q_PROPERTY(int activitiesMore READ activitiesMore NOTIFY activitiesChanged)

    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY paletteChanged)
    Q_PROPERTY(QVariantList commandRows READ commandRows NOTIFY paletteChanged)
    Q_PROPERTY(QString noMatchText READ noMatchText NOTIFY paletteChanged)

    Q_PROPERTY(corvanta::desktop::TrayPopupAssist* assist READ assistObject CONSTANT)

  public:
    static constexpr int kMaxEvents = 5;
    static constexpr int kMaxThreads = 5;
    static constexpr int kMaxActivities = 5;
    static constexpr int kMaxCommands = 6;

    struct Environment {
        // The focus session, read and started through the interface only; may be null (the
        // timer then offers a start that does nothing).
        FocusSessionController* timer = nullptr;
        // The main window the actions lead into; may be null (they then do nothing).
        TrayMainWindow* window = nullptr;
        TrayApplication* application = nullptr;
        // The palette: the shared registry and a command's chord text (empty for none).
        CommandRegistry* commands = nullptr;
        std::function<QString(const Command&)> shortcutText;
        // The loaders: all activities; the unread count and at most five unread conversations.
        LiveQuery<QList<Activity>>::Loader loadActivities;
        LiveQuery<TrayInboxSnapshot>::Loader loadInbox;
        LiveQueryBase::Options queryOptions;
        // The time pulse's present and the calendar whose zone splits days.
        std::function<Instant()> now;
        std::function<Calendar()> calendar;
        // The shared assist deck and its card actions; without a deck no cards show.
        AssistDeckModel* deck = nullptr;
        AssistCardActionService* assistActions = nullptr;
    };

    explicit TrayPopup(Environment environment, QObject* parent = nullptr);
    ~TrayPopup() override;

    [[nodiscard]] bool hasSession() const;
    [[nodiscard]] bool sessionPaused() const;
    [[nodiscard]] QString elapsedText() const;

    [[nodiscard]] bool activitiesLoaded() const;
    [[nodiscard]] QVariantList calendarRows() const { return calendarRows_; }
    [[nodiscard]] int calendarMore() const { return calendarMore_; }
    [[nodiscard]] QVariantMap nextEvent() const { return nextEvent_; }

    [[nodiscard]] bool inboxLoaded() const;
    [[nodiscard]] qint64 unreadCount() const;
    [[nodiscard]] QVariantList inboxRows() const { return inboxRows_; }

    [[nodiscard]] QVariantList activityRows() const { return activityRows_; }
    [[nodiscard]] int activitiesMore() const { return activitiesMore_; }

    [[nodiscard]] QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    [[nodiscard]] QVariantList commandRows() const;
    [[nodiscard]] QString noMatchText() const;

    [[nodiscard]] TrayPopupAssist& assist() const { return *assist_; }

    // The popup is about to show: the first loads start at once and the rows are derived again
    // against the present.
    Q_INVOKABLE void shown();
    // The time pulse moved: the day split and the due reminders are derived again.
    void pulse();

    Q_INVOKABLE void startSession();
    Q_INVOKABLE void pauseSession();
    Q_INVOKABLE void resumeSession();
    Q_INVOKABLE void stopSession();

    Q_INVOKABLE void openMain();
    Q_INVOKABLE void openQuickAdd();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void quitApplication();
    Q_INVOKABLE void openCalendar();
    Q_INVOKABLE void openEvent(const QString& id);
    Q_INVOKABLE void openInbox();
    Q_INVOKABLE void openThread(const QString& id);
    Q_INVOKABLE void openActivities();
    Q_INVOKABLE void openActivity(const QString& id);
    Q_INVOKABLE void runCommand(const QString& id);
    // Return in the search field: the first listed command, nothing when none matches.
    Q_INVOKABLE void submitSearch();

  signals:
    void timerChanged();
    void activitiesChanged();
    void inboxChanged();
    void paletteChanged();
    // An action led into the main window: the popup closes.
    void dismissRequested();

  private:
    void deriveActivities();
    void deriveInbox();
    void run(const Command& command);
    void opener();
    [[nodiscard]] Instant now() const;
    [[nodiscard]] Calendar calendar() const;
    [[nodiscard]] TrayPopupAssist* assistObject() const;

    Environment env_;
    std::unique_ptr<LiveQuery<QList<Activity>>> activities_;
    std::unique_ptr<LiveQuery<TrayInboxSnapshot>> inbox_;
    std::unique_ptr<TrayPopupAssist> assist_;
    QVariantList calendarRows_;
    int calendarMore_ = 0;
    QVariantMap nextEvent_;
    QVariantList activityRows_;
    QList<Activity> shownActivities_;
    int activitiesMore_ = 0;
    QVariantList inboxRows_;
    QString searchText_;
};

}  // namespace corvanta::desktop

Q_DECLARE_METATYPE(corvanta::desktop::TrayInboxSnapshot)
