#pragma once

// The application's central model: one GUI-thread object that publishes the start-up state,
// the main window's section and route with its history, the open conversation, the shared
// selections, the compose request, the transient toast and the text size. Screens read it
// through its properties; every published value notifies its own signal in the order the
// operations below change them.

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "appmodel/startup_services.hpp"
#include "appmodel/startup_state.hpp"
#include "appmodel/view_state.hpp"
#include "data/triage_keys.hpp"
#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "messages/values/outgoing_message.hpp"
#include "models/channel.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"
#include "models/pending_reply_draft.hpp"
#include "models/settings_section.hpp"

class QSettings;

namespace corvanta::desktop {
class SyncErrorCenter;
struct SyncErrorEvent;

// What the start-up error says about the account database's open `problem`: a file that is
// still in use (locked by a writer that has not let go yet) is not a file to put right.
QString databaseProblemMessage(const QString& problem);
}  // namespace corvanta::desktop

namespace corvanta::desktop {

// An occurrence of a recurring activity opened from the calendar.
struct CalendarOccurrence {
    QUuid activityId;
    Instant startTime;

    friend bool operator==(const CalendarOccurrence&, const CalendarOccurrence&) = default;
};

// The release-notes sheet of the first launch of a new version: the stored notes, or else
// the release-notes page of the running version.
struct WhatsNewPayload {
    QUuid id;
    QString version;
    std::optional<QString> html;
    std::optional<QString> url;

    friend bool operator==(const WhatsNewPayload&, const WhatsNewPayload&) = default;
};

// The AI service and the background action runner as the model follows them.
class AppModelBackground {
  public:
    virtual ~AppModelBackground() = default;
    // Subscribes `changed` to every change of the AI service's published state; the model
    // queues pending enrichment once 400 ms after the last change of a burst.
    virtual void subscribeAiChanges(std::function<void()> changed) = 0;
    // Hands the model to the background action runner, which holds it weakly.
    virtual void registerWithBackgroundActionRunner(QPointer<QObject> model) = 0;
};

// What the model needs from around it; empty entries are skipped.
struct AppModelEnvironment {
    // Timers of the toasts (and of the start-up steps); required.
    Scheduler* scheduler = nullptr;
    // The user settings ("textSizeMultiplier"); the default settings when null.
    QSettings* settings = nullptr;
    // The data manager's channel list, in its order.
    std::function<QList<Channel>()> channels;
    // Notifications the model posts ("app.message.inlineReplyRequested"); the shared centre
    // when null.
    ChangeCenter* changeCenter = nullptr;
    // The application's log function.
    std::function<void(const QString&)> log;
    // The wall clock of the discovery records (the system clock when empty).
    std::function<Instant()> wallClock;
    // A monotonic clock for the timed steps.
    std::function<std::chrono::nanoseconds()> monotonicClock;
    // The sync error centre whose latest error the model shows as a toast; none when null.
    SyncErrorCenter* syncErrors = nullptr;
    // The services of the start-up flow and of sign-in and sign-out; they outlive the model.
    // Null: every step is skipped (a query reads as empty, a fallible call as failed).
    StartupServices* startup = nullptr;
    // The running version ("0.0.0" when empty) and the release-notes base address (ending in
    // "/release-notes/").
    QString appVersion;
    QString releaseNotesBaseUrl;
    // Whether construction starts the start-up pipeline (on a later turn of the event loop).
    bool runPipeline = true;
    // The AI changes the model follows and the runner it registers with; none when null.
    AppModelBackground* background = nullptr;
};

class AppDataModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int navigationSection READ navigationSectionValue WRITE setNavigationSectionValue
                   NOTIFY navigationSectionChanged)
    Q_PROPERTY(int settingsSection READ settingsSectionValue WRITE setSettingsSectionValue NOTIFY
                   settingsSectionChanged)
    Q_PROPERTY(ViewKind viewKind READ viewKind NOTIFY viewChanged)
    Q_PROPERTY(QString selectedThreadId READ selectedThreadId NOTIFY viewChanged)
    Q_PROPERTY(StartupKind startupState READ startupKind NOTIFY startupStateChanged)
    Q_PROPERTY(QString loaderText READ loaderTextValue NOTIFY startupStateChanged)
    Q_PROPERTY(QString recoveryCode READ recoveryCode NOTIFY startupStateChanged)
    Q_PROPERTY(QString toastMessage READ toastMessageValue NOTIFY toastMessageChanged)
    Q_PROPERTY(double textSizeMultiplier READ textSizeMultiplier WRITE setTextSizeMultiplier NOTIFY
                   textSizeMultiplierChanged)
    Q_PROPERTY(bool showCommandPalette READ showCommandPalette WRITE setShowCommandPalette NOTIFY
                   showCommandPaletteChanged)
    Q_PROPERTY(bool showSidebar READ showSidebar WRITE setShowSidebar NOTIFY showSidebarChanged)
    Q_PROPERTY(UpdateStatus updateStatus READ updateStatus NOTIFY updateStatusChanged)
    Q_PROPERTY(QString updateVersion READ updateVersionValue NOTIFY updateVersionChanged)
    Q_PROPERTY(bool pendingInboxFocusTop READ pendingInboxFocusTop WRITE setPendingInboxFocusTop
                   NOTIFY pendingInboxFocusTopChanged)

  public:
    // The route's case as QML sees it (the order of `ViewState::Kind`).
    enum class ViewKind {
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
    Q_ENUM(ViewKind)
    // The start-up state's case as QML sees it (the order of `StartupState::Kind`).
    enum class StartupKind {
        onboarding,
        encryptionFirstTimeSetup,
        encryptionUnlock,
        encryptionError,
        starting,
        loadingConfiguration,
        initializingDatabase,
        checkingAuthentication,
        loadingAuthSources,
        loadingReferenceData,
        unauthenticated,
        encryptionChecking,
        connectingSyncService,
        ready
    };
    Q_ENUM(StartupKind)
    enum class UpdateStatus { idle, downloading, ready };
    Q_ENUM(UpdateStatus)

    static constexpr std::chrono::milliseconds kToastDuration{3000};
    static constexpr std::chrono::milliseconds kSyncErrorToastDuration{5000};
    static constexpr std::chrono::milliseconds kStepWatchdogInterval{3000};
    static constexpr std::chrono::milliseconds kAiChangeDebounce{400};
    static constexpr qint64 kSlowStepMs = 1000;
    static constexpr qint64 kSlowInitMs = 100;
    static constexpr double kDiscoveryRefreshSeconds = 86'400.0;

    explicit AppDataModel(AppModelEnvironment environment, QObject* parent = nullptr);
    ~AppDataModel() override;

    // ---- published state
    [[nodiscard]] NavigationSection navigationSection() const { return navigationSection_; }
    // Leaving the connections section for another clears `selectedConnectionId`: a connection
    // selected for it (a connect callback's) is shown when the section shows it, not again at
    // a later visit.
    void setNavigationSection(NavigationSection section);
    [[nodiscard]] SettingsSection settingsSection() const { return settingsSection_; }
    void setSettingsSection(SettingsSection section);
    [[nodiscard]] const ViewState& view() const { return view_; }
    [[nodiscard]] const ConversationDetailState& conversationDetail() const {
        return conversationDetail_;
    }
    [[nodiscard]] const StartupState& startupState() const { return startupState_; }
    // Replacing the state wipes the key of a first-time setup state it replaces.
    void setStartupState(StartupState state);
    [[nodiscard]] const std::optional<PendingReplyDraft>& pendingReplyDraft() const {
        return pendingReplyDraft_;
    }
    void setPendingReplyDraft(std::optional<PendingReplyDraft> draft);
    [[nodiscard]] const std::optional<CalendarOccurrence>& calendarOccurrenceSelection() const {
        return calendarOccurrenceSelection_;
    }
    [[nodiscard]] bool showCommandPalette() const { return showCommandPalette_; }
    void setShowCommandPalette(bool show);
    [[nodiscard]] bool showSidebar() const { return showSidebar_; }
    void setShowSidebar(bool show);
    [[nodiscard]] const std::optional<QUuid>& selectedConnectionId() const {
        return selectedConnectionId_;
    }
    void setSelectedConnectionId(std::optional<QUuid> id);
    [[nodiscard]] const std::optional<QString>& toastMessage() const { return toastMessage_; }
    [[nodiscard]] const QSet<QUuid>& generatingActivityIds() const {
        return generatingActivityIds_;
    }
    void setGeneratingActivityIds(QSet<QUuid> ids);
    [[nodiscard]] UpdateStatus updateStatus() const { return updateStatus_; }
    [[nodiscard]] const std::optional<ComposeContext>& composeContext() const {
        return composeContext_;
    }
    void setComposeContext(std::optional<ComposeContext> context);
    [[nodiscard]] double textSizeMultiplier() const { return textSizeMultiplier_; }
    // Stored under "textSizeMultiplier" on every write; no bounds here.
    void setTextSizeMultiplier(double value);
    [[nodiscard]] const QSet<QString>& inboxSelection() const { return inboxSelection_; }
    void setInboxSelection(QSet<QString> ids);
    [[nodiscard]] const QList<MessageThread>& inboxThreadOrder() const { return inboxThreadOrder_; }
    void setInboxThreadOrder(QList<MessageThread> threads);
    [[nodiscard]] TriageKeyContext triageKeyContext() const { return triageKeyContext_; }
    [[nodiscard]] const std::optional<QUuid>& triageKeyContextOwner() const {
        return triageKeyContextOwner_;
    }
    [[nodiscard]] bool pendingInboxFocusTop() const { return pendingInboxFocusTop_; }
    void setPendingInboxFocusTop(bool value);
    [[nodiscard]] const QSet<QUuid>& activitySelection() const { return activitySelection_; }
    void setActivitySelection(QSet<QUuid> ids);
    [[nodiscard]] bool isLoggingOut() const { return isLoggingOut_; }
    void setLoggingOut(bool value) { isLoggingOut_ = value; }

    // ---- toast, compose
    // Shown for 3 s; the timer clears it only when its own text is still shown.
    Q_INVOKABLE void showToast(const QString& message);
    // Shows a toast without a timer, or hides it (none).
    void setToastMessage(std::optional<QString> message);
    // "⚠️ source: message" for 5 s, cleared only while that text is still shown.
    void showSyncErrorToast(const SyncErrorEvent& event);
    // The enabled channels whose capability is exactly "email", in the data manager's order.
    [[nodiscard]] QList<Channel> enabledEmailChannels() const;
    void composeNewMessage(std::optional<Channel> channel, ComposeMode mode);
    // New Message: a new compose from the first enabled mail account (none without one).
    Q_INVOKABLE void composeNewMessage();
    void composeMessage(const QStringList& recipients, const QString& subject);
    void composeReply(const Message& message, bool replyAll);

    // ---- navigation and selection
    void navigate(const ViewState& target);
    Q_INVOKABLE void goBack();
    void resetNavigation(const ViewState& target);
    [[nodiscard]] std::optional<MessageThread> selectedThread() const;
    void selectThread(const std::optional<MessageThread>& thread);
    Q_INVOKABLE void selectNextThread();
    [[nodiscard]] std::optional<Activity> selectedActivity() const;
    void setSelectedActivity(const std::optional<Activity>& activity);
    void openActivity(const Activity& activity, std::optional<Instant> occurrenceStart);
    // The activities as published now: the shown route and those in the history that carry one
    // of them take its current value (a route keeps the copy it was opened with otherwise, and
    // what reads the selected activity would act on that old copy). Notifies `viewChanged` when
    // the shown route changed; an activity that is not published is left as it is.
    void refreshActivityRoutes(const QList<Activity>& published);
    void setSelectedMessageGroup(const std::optional<MessageGroup>& group);
    // A finished load of the complete conversation for the thread `destinationId`; dropped
    // unless that thread is still the one shown.
    void applyLoadedThread(const MessageThread& loaded, const QString& destinationId);
    // The navigation and selection reset of sign-out.
    void resetSessionState();
    [[nodiscard]] const QList<NavLocation>& backStack() const { return backStack_; }

    // ---- start-up (app_startup.cpp)
    // The pipeline from launch to the sign-in screen or the gates; run once per model.
    QCoro::Task<> initialize();
    // Runs one timed step: "[Startup] ▶", a still-running line every 3 s, then "✓" with the
    // whole milliseconds (" ⚠️ slow" above 1000) or "✗" with the error.
    QCoro::Task<> runStartupStep(QString label, std::function<QCoro::Task<>()> operation);
    QCoro::Task<std::expected<void, QString>> runStartupStep(
        QString label, std::function<QCoro::Task<std::expected<void, QString>>()> operation);
    QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>> runStartupStep(
        QString label,
        std::function<QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>>()>
            operation);
    QCoro::Task<> refreshAccount();
    QCoro::Task<> onReady();
    QCoro::Task<> backfillChannelDiscovery();
    QCoro::Task<> runOnboardingWizard();
    QCoro::Task<> advanceOnboarding();
    // A new connection's channels are found after its connection is stored: the step chosen
    // without them (the connect step, or the welcome that skipped the channel choice) is chosen
    // again once they arrive. Called on "data.channels.updated" and by the composition when the
    // data manager publishes channels.
    void channelsChangedDuringOnboarding();
    void completeOnboarding();
    QCoro::Task<> evaluateEncryption();
    // The start-up error's retry: an account database that could not be opened is opened again
    // (and its problem shown again when it is still there); any other error checks the
    // encryption again.
    QCoro::Task<> retryAfterStartupError();
    // The set-up screen's confirmation; every outcome lands in the start-up state.
    QCoro::Task<> confirmEncryptionSetup(SecretBytes masterKey, QString recoveryCode);
    QCoro::Task<> handleLoggedIn();
    // Only on the model's thread; the loggedOut observer hops there.
    void handleLoggedOut();
    QCoro::Task<> signOut();
    QCoro::Task<> reopenAccountDatabaseIfNeeded();
    QCoro::Task<> loadAuthenticationSources();
    // Ends every running retry wait as cancelled: each such routine counts the wait and every
    // later one as a failed attempt and gives nothing.
    void cancelStartupRetries();
    // Quitting: every running retry wait ends as cancelled and its routine runs on to its end
    // before this returns (its wake-up is delivered now, while the model exists, not on a turn
    // of the event loop that comes after the model has gone); later routines give nothing
    // without trying.
    void stopStartupRetries();
    [[nodiscard]] const std::optional<Account>& account() const { return account_; }
    // The name the person gave at sign-up ("First Last"), or empty when signed out or unnamed:
    // what sent mail carries before the account's address.
    [[nodiscard]] QString senderName() const;
    [[nodiscard]] const QList<Source>& authenticationSources() const {
        return authenticationSources_;
    }
    [[nodiscard]] std::size_t notificationObserverCount() const {
        return notificationObservers_.size();
    }
    // How many times the pipeline was started.
    [[nodiscard]] int pipelineRuns() const { return pipelineRuns_; }

    // ---- updates (app_updates.cpp)
    void handleUpdateDownloading(const QVariantMap& userInfo);
    void handleUpdateReady(const QVariantMap& userInfo);
    void handleUpdateCycleFinished();
    // Run by the main view each time it is shown; acts once per run.
    Q_INVOKABLE void checkPostUpdateWhatsNew();
    [[nodiscard]] const std::optional<QString>& updateVersion() const { return updateVersion_; }
    [[nodiscard]] QString updateVersionValue() const { return updateVersion_.value_or(QString()); }
    [[nodiscard]] const std::optional<WhatsNewPayload>& whatsNew() const { return whatsNew_; }
    void setWhatsNew(std::optional<WhatsNewPayload> payload);
    // Installs the ready update and relaunches; empty without one.
    [[nodiscard]] const std::function<void()>& relaunchAndInstallUpdate() const {
        return onRelaunchAndInstallUpdate_;
    }

    // ---- triage keys
    void claimTriageKeys(TriageKeyContext context, const QUuid& owner);
    // Releases only the owner's own claim.
    void releaseTriageKeys(const QUuid& owner);

    // ---- QML getters
    [[nodiscard]] int navigationSectionValue() const {
        return static_cast<int>(navigationSection_);
    }
    void setNavigationSectionValue(int value);
    [[nodiscard]] int settingsSectionValue() const { return static_cast<int>(settingsSection_); }
    void setSettingsSectionValue(int value);
    [[nodiscard]] ViewKind viewKind() const { return static_cast<ViewKind>(view_.kind()); }
    [[nodiscard]] QString selectedThreadId() const;
    [[nodiscard]] StartupKind startupKind() const {
        return static_cast<StartupKind>(startupState_.kind());
    }
    [[nodiscard]] QString loaderTextValue() const {
        return startupState_.loaderText().value_or(QString());
    }
    // The recovery code of the first-time setup state; empty otherwise.
    [[nodiscard]] QString recoveryCode() const { return startupState_.recoveryCode(); }
    [[nodiscard]] QString toastMessageValue() const { return toastMessage_.value_or(QString()); }

  signals:
    void navigationSectionChanged();
    void settingsSectionChanged();
    void viewChanged();
    void conversationDetailChanged();
    void startupStateChanged();
    void pendingReplyDraftChanged();
    void calendarOccurrenceSelectionChanged();
    void showCommandPaletteChanged();
    void showSidebarChanged();
    void selectedConnectionIdChanged();
    void toastMessageChanged();
    void generatingActivityIdsChanged();
    void updateStatusChanged();
    void composeContextChanged();
    void textSizeMultiplierChanged();
    void inboxSelectionChanged();
    void inboxThreadOrderChanged();
    void triageKeyContextChanged();
    void pendingInboxFocusTopChanged();
    void activitySelectionChanged();
    void accountChanged();
    void updateVersionChanged();
    void whatsNewChanged();
    void authenticationSourcesChanged();

  protected:
    [[nodiscard]] const AppModelEnvironment& environment() const { return env_; }
    void log(const QString& line) const;
    // Clears the toast after `delay` when it still shows `message`.
    void scheduleToastClear(const QString& message, std::chrono::milliseconds delay);

  private:
    QCoro::Task<> showOnboardingStep(OnboardingStep step);
    // Shows the account database's problem, when it has one, as the start-up error; true then.
    bool showDatabaseProblem();
    // Shows what keeps this process from holding the account's lock, when anything does, as
    // the start-up error; true then.
    bool showAccountLockProblem();
    struct RetryRun;
    template <class T, class E>
    QCoro::Task<std::optional<T>> withRetry(
        QString label, int maxAttempts,
        std::function<QCoro::Task<std::expected<T, E>>()> operation);
    // Resolves true after `delay` on the scheduler, false when the run was cancelled.
    QCoro::Task<bool> retryWait(std::shared_ptr<RetryRun> run, std::chrono::milliseconds delay);
    // Arms the still-running lines of one step; the returned function stops them.
    std::function<void()> startWatchdog(const QString& label);
    [[nodiscard]] qint64 elapsedMs(std::chrono::nanoseconds since) const;
    [[nodiscard]] std::chrono::nanoseconds monotonicNow() const;
    void finishStep(const QString& label, std::chrono::nanoseconds started,
                    const std::optional<QString>& error);
    // The gates act only for a fully signed-in device with no sign-out under way.
    [[nodiscard]] bool gatesMayRun() const;
    [[nodiscard]] QString authLevel() const;
    void registerNotificationObservers();
    void observeUpdateNotifications();
    QCoro::Task<> readyTaskSync(std::function<bool()> fence);
    QCoro::Task<> readyTaskAi(std::function<bool()> fence);
    QCoro::Task<> backfillWithin(std::function<bool()> fence);
    void setAccount(std::optional<Account> account);

    void applyView(const ViewState& target);
    [[nodiscard]] ViewState historyView() const;
    void setCalendarOccurrenceSelection(std::optional<CalendarOccurrence> occurrence);
    [[nodiscard]] ComposeContext newComposeContext() const;

    AppModelEnvironment env_;
    NavigationSection navigationSection_ = NavigationSection::today;
    SettingsSection settingsSection_ = SettingsSection::general;
    ViewState view_;
    ConversationDetailState conversationDetail_;
    StartupState startupState_;
    // The account's key is on this device for this session (the encryption gate reached its
    // ready outcome, a first-time set-up was confirmed or the key was unlocked).
    bool accountKeyReady_ = false;
    // The encryption gate runs before onboarding's connection steps (a provider's tokens are
    // stored encrypted with the account's key): once the key is ready, onboarding resumes
    // instead of the ready phase.
    bool onboardingResumesAfterKey_ = false;
    std::optional<PendingReplyDraft> pendingReplyDraft_;
    std::optional<CalendarOccurrence> calendarOccurrenceSelection_;
    bool showCommandPalette_ = false;
    bool showSidebar_ = true;
    std::optional<QUuid> selectedConnectionId_;
    std::optional<QString> toastMessage_;
    QSet<QUuid> generatingActivityIds_;
    UpdateStatus updateStatus_ = UpdateStatus::idle;
    std::optional<ComposeContext> composeContext_;
    double textSizeMultiplier_ = 1.0;
    QSet<QString> inboxSelection_;
    QList<MessageThread> inboxThreadOrder_;
    TriageKeyContext triageKeyContext_ = TriageKeyContext::none;
    std::optional<QUuid> triageKeyContextOwner_;
    bool pendingInboxFocusTop_ = false;
    QSet<QUuid> activitySelection_;

    QList<NavLocation> backStack_;
    std::optional<Scheduler::Handle> aiChangeTimer_;
    std::optional<Account> account_;
    QList<Source> authenticationSources_;
    std::vector<ChangeCenter::Token> notificationObservers_;
    std::vector<std::weak_ptr<RetryRun>> retryRuns_;
    bool retriesStopped_ = false;
    // Held while the start-up routines may go on; let go when quitting begins. A routine keeps a
    // weak copy in its own frame and ends, touching nothing of the model, when it resumes after
    // that (the model and the areas it reaches may be gone by then).
    std::shared_ptr<const bool> pipelineLive_ = std::make_shared<const bool>(true);
    int pipelineRuns_ = 0;
    // The start-up error shown is the account's lock: its retry runs the pipeline again.
    bool lockProblemShown_ = false;
    std::optional<QString> updateVersion_;
    std::function<void()> onRelaunchAndInstallUpdate_;
    std::optional<QString> pendingNotesHtml_;
    std::optional<WhatsNewPayload> whatsNew_;
    bool didCheckPostUpdateWhatsNew_ = false;
    bool isLoggingOut_ = false;
};

}  // namespace corvanta::desktop
