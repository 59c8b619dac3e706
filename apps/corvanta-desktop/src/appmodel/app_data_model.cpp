/*
 * Holds the desktop app's shared state and turns each change into a Qt signal, so screens follow
 * it without polling. Construction reads the stored text size, hooks up the outside sources and
 * queues the start-up pipeline for a later turn of the event loop. Navigation runs through a
 * common path: the operation records or pops history, sets the section, then applies the route,
 * which renews the conversation detail before the route itself. Delayed work goes to the scheduler
 * and guards itself with a weak pointer. The simple setters notify even when the value is
 * unchanged.
 */
#include "appmodel/app_data_model.hpp"

#include <QSettings>
#include <cmath>

#include "appmodel/sync_error_center.hpp"
#include "data/change_names.hpp"

namespace corvanta::desktop {

namespace {

// The constructor reads this key and setTextSizeMultiplier writes it, so renaming it loses the
// sizes already stored.
const QString kAppModelTextSizeKey = QStringLiteral("textSizeMultiplier");

}  // namespace

AppDataModel::AppDataModel(AppModelEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    const auto constructionStart = monotonicNow();
    log(QStringLiteral("[Startup] ▶ AppDataModel.init"));
    // Declared outside the choice below because the reference may bind to it and must stay valid
    // for the read.
    QSettings defaults;
    QSettings& settings = env_.settings != nullptr ? *env_.settings : defaults;
    // An absent key reads as 0, the default size; a value no text can be drawn at (not
    // finite, or not above 0) reads as the default too.
    const double stored = settings.value(kAppModelTextSizeKey, 0.0).toDouble();
    // A stored 1.25 is kept, while -2 or NaN becomes 1.0. There is no upper limit here.
    textSizeMultiplier_ = std::isfinite(stored) && stored > 0.0 ? stored : 1.0;
    // Both are needed: the subscription delivers the changes and the scheduler delays the reaction
    // to them.
    if (env_.background != nullptr && env_.scheduler != nullptr) {
        env_.background->subscribeAiChanges([self = QPointer<AppDataModel>(this)] {
            if (!self) {
                return;
            }
            Scheduler* scheduler = self->env_.scheduler;
            // Each change cancels the timer of the one before, so changes at 0, 100 and 300 ms
            // lead to a single run at about 700 ms.
            if (self->aiChangeTimer_) {
                scheduler->cancel(*self->aiChangeTimer_);
            }
            self->aiChangeTimer_ = scheduler->after(kAiChangeDebounce, [self] {
                if (!self) {
                    return;
                }
                // The handle is dropped before the call below, so a change reported during that
                // call arms a new timer instead of cancelling the one that has just fired.
                self->aiChangeTimer_.reset();
                if (self->env_.startup != nullptr) {
                    self->env_.startup->enqueuePendingEnrichment();
                }
            });
        });
    }
    if (env_.syncErrors != nullptr) {
        SyncErrorCenter* center = env_.syncErrors;
        // With the model as context object, Qt removes this connection when the model is
        // destroyed, so the captured pointer is not used after that.
        connect(center, &SyncErrorCenter::latestErrorChanged, this, [this, center] {
            if (center->latestError()) {
                showSyncErrorToast(*center->latestError());
            }
        });
        // An error recorded before the connection was made sent no signal to this model, so it is
        // picked up here once.
        if (center->latestError()) {
            showSyncErrorToast(*center->latestError());
        }
    }
    if (env_.background != nullptr) {
        env_.background->registerWithBackgroundActionRunner(QPointer<QObject>(this));
    }
    registerNotificationObservers();
    observeUpdateNotifications();
    // Measures the synchronous construction only; the pipeline is queued afterwards and is not
    // counted. Exactly 100 ms is not yet marked slow.
    const qint64 ms = elapsedMs(constructionStart);
    log(QStringLiteral("[Startup] ✓ AppDataModel.init (%1ms)").arg(ms) +
        (ms > kSlowInitMs ? QStringLiteral(" ⚠️ slow") : QString()));
    if (env_.runPipeline) {
        // The queued call lets the constructor return to its caller before the pipeline touches
        // the model. If the model is destroyed first, Qt drops the call because the model is its
        // context.
        QMetaObject::invokeMethod(
            this,
            [this] {
                QCoro::Task<> pipeline = initialize();
                (void)pipeline;  // runs on by itself
            },
            Qt::QueuedConnection);
    }
}

// Ends what could still call into the model: the AI debounce timer and the notification observers.
// Toast timers are left running, since they hold a QPointer and do nothing once the model has
// gone.
AppDataModel::~AppDataModel() {
    if (aiChangeTimer_ && env_.scheduler != nullptr) {
        env_.scheduler->cancel(*aiChangeTimer_);
    }
    // Tokens belong to the centre that issued them, so the fallback to the shared centre has to
    // match the one used for registering.
    ChangeCenter& center =
        env_.changeCenter != nullptr ? *env_.changeCenter : ChangeCenter::shared();
    for (const ChangeCenter::Token token : notificationObservers_) {
        center.remove(token);
    }
}

void AppDataModel::log(const QString& line) const {
    if (env_.log) {
        env_.log(line);
    }
}

// ---- plain setters: store, then notify

void AppDataModel::setNavigationSection(NavigationSection section) {
    // Worked out before the member is overwritten. Setting the connections section again while it
    // is shown counts as staying, so the selected connection is kept.
    const bool leavesConnections = navigationSection_ == NavigationSection::connections &&
                                   section != NavigationSection::connections;
    navigationSection_ = section;
    emit navigationSectionChanged();
    if (leavesConnections && selectedConnectionId_) {
        setSelectedConnectionId(std::nullopt);
    }
}

void AppDataModel::setNavigationSectionValue(int value) {
    // An integer from QML is checked before the cast, and anything outside the range is ignored
    // without a signal. The upper bound is the `settings` enumerator, so a section added after it
    // would be refused until this check is changed.
    if (value < 0 || value > static_cast<int>(NavigationSection::settings)) {
        return;
    }
    setNavigationSection(static_cast<NavigationSection>(value));
}

void AppDataModel::setSettingsSection(SettingsSection section) {
    settingsSection_ = section;
    emit settingsSectionChanged();
}

void AppDataModel::setSettingsSectionValue(int value) {
    // The same guard as for the navigation section; `mcpClients` has to remain the last enumerator
    // for it to cover them all.
    if (value < 0 || value > static_cast<int>(SettingsSection::mcpClients)) {
        return;
    }
    setSettingsSection(static_cast<SettingsSection>(value));
}

void AppDataModel::setStartupState(StartupState state) {
    // The old value (a setup state's key included) is wiped as it goes out of scope.
    StartupState old = std::exchange(startupState_, std::move(state));
    emit startupStateChanged();
}

void AppDataModel::setPendingReplyDraft(std::optional<PendingReplyDraft> draft) {
    pendingReplyDraft_ = std::move(draft);
    emit pendingReplyDraftChanged();
}

void AppDataModel::setCalendarOccurrenceSelection(std::optional<CalendarOccurrence> occurrence) {
    calendarOccurrenceSelection_ = occurrence;
    emit calendarOccurrenceSelectionChanged();
}

void AppDataModel::setShowCommandPalette(bool show) {
    showCommandPalette_ = show;
    emit showCommandPaletteChanged();
}

void AppDataModel::setShowSidebar(bool show) {
    showSidebar_ = show;
    emit showSidebarChanged();
}

void AppDataModel::setSelectedConnectionId(std::optional<QUuid> id) {
    selectedConnectionId_ = id;
    emit selectedConnectionIdChanged();
}

void AppDataModel::setToastMessage(std::optional<QString> message) {
    toastMessage_ = std::move(message);
    emit toastMessageChanged();
}

void AppDataModel::setGeneratingActivityIds(QSet<QUuid> ids) {
    generatingActivityIds_ = std::move(ids);
    emit generatingActivityIdsChanged();
}

void AppDataModel::setComposeContext(std::optional<ComposeContext> context) {
    composeContext_ = std::move(context);
    emit composeContextChanged();
}

void AppDataModel::setTextSizeMultiplier(double value) {
    // The value is published first and stored afterwards, so slots run before the settings hold
    // it.
    textSizeMultiplier_ = value;
    emit textSizeMultiplierChanged();
    QSettings defaults;
    QSettings& settings = env_.settings != nullptr ? *env_.settings : defaults;
    settings.setValue(kAppModelTextSizeKey, textSizeMultiplier_);
}

void AppDataModel::setInboxSelection(QSet<QString> ids) {
    inboxSelection_ = std::move(ids);
    emit inboxSelectionChanged();
}

void AppDataModel::setInboxThreadOrder(QList<MessageThread> threads) {
    inboxThreadOrder_ = std::move(threads);
    emit inboxThreadOrderChanged();
}

void AppDataModel::setPendingInboxFocusTop(bool value) {
    pendingInboxFocusTop_ = value;
    emit pendingInboxFocusTopChanged();
}

void AppDataModel::setActivitySelection(QSet<QUuid> ids) {
    activitySelection_ = std::move(ids);
    emit activitySelectionChanged();
}

// ---- toast

void AppDataModel::showToast(const QString& message) {
    setToastMessage(message);
    scheduleToastClear(message, kToastDuration);
}

void AppDataModel::scheduleToastClear(const QString& message, std::chrono::milliseconds delay) {
    // Without a scheduler the toast stays until something replaces or clears it.
    if (env_.scheduler == nullptr) {
        return;
    }
    env_.scheduler->after(delay, [self = QPointer<AppDataModel>(this), message] {
        // The text serves as the toast's identity. With "A" shown at 0 s and "B" at 1 s, A's timer
        // at 3 s finds "B" and leaves it for B's own timer at 4 s.
        if (self && self->toastMessage_ == message) {
            self->setToastMessage(std::nullopt);
        }
    });
}

void AppDataModel::showSyncErrorToast(const SyncErrorEvent& event) {
    const QString text = QStringLiteral("⚠️ ") + event.source + QStringLiteral(": ") + event.message;
    // Goes round showToast because that would arm the shorter 3 s timer as well, and the matching
    // text would let it clear this toast early.
    setToastMessage(text);
    scheduleToastClear(text, kSyncErrorToastDuration);
}

// ---- compose

QList<Channel> AppDataModel::enabledEmailChannels() const {
    QList<Channel> out;
    if (!env_.channels) {
        return out;
    }
    for (const Channel& c : env_.channels()) {
        if (c.enabled && c.capability == QLatin1String("email")) {
            out.push_back(c);
        }
    }
    return out;
}

ComposeContext AppDataModel::newComposeContext() const {
    ComposeContext context;
    // A fresh id makes two requests with the same content differ, so a repeated compose can be
    // told from the one before.
    context.id = QUuid::createUuid();
    return context;
}

void AppDataModel::composeNewMessage(std::optional<Channel> channel, ComposeMode mode) {
    ComposeContext context = newComposeContext();
    context.channel = std::move(channel);
    context.mode = mode;
    setComposeContext(std::move(context));
}

void AppDataModel::composeNewMessage() {
    const QList<Channel> email = enabledEmailChannels();
    // Without an enabled mail channel the compose request is still published, just with no channel
    // chosen.
    composeNewMessage(email.isEmpty() ? std::nullopt : std::optional(email.front()),
                      ComposeMode::newMessage);
}

void AppDataModel::composeMessage(const QStringList& recipients, const QString& subject) {
    ComposeContext context = newComposeContext();
    for (const QString& r : recipients) {
        const QString trimmed = r.trimmed();
        // Blank entries are dropped after trimming: " x " and "  " give the one recipient "x".
        // Duplicates are kept.
        if (!trimmed.isEmpty()) {
            context.prefilledRecipients.push_back(trimmed);
        }
    }
    context.prefilledSubject = subject;
    const QList<Channel> email = enabledEmailChannels();
    if (!email.isEmpty()) {
        context.channel = email.front();
    }
    context.mode = ComposeMode::newMessage;
    setComposeContext(std::move(context));
}

// Answers in one of two ways: an open conversation is asked to reply inline, otherwise a compose
// request is published. A message without a channel, or whose channel is not in the list, gets
// neither.
void AppDataModel::composeReply(const Message& message, bool replyAll) {
    if (!message.channelId || !env_.channels) {
        return;
    }
    std::optional<Channel> channel;
    for (const Channel& c : env_.channels()) {
        if (c.id == *message.channelId) {
            // Copied because the list is a temporary that ends with the loop. The match is by id
            // alone, so the channel's enabled flag plays no part.
            channel = c;
            break;
        }
    }
    if (!channel) {
        return;
    }
    if (conversationDetail_.resolvedThread(selectedThread())) {
        ChangeCenter& center =
            env_.changeCenter != nullptr ? *env_.changeCenter : ChangeCenter::shared();
        // The notification carries only the mode. The compose context stays untouched on this
        // path, so no separate compose request appears beside the inline reply.
        center.post({changes::inlineReplyRequested,
                     {{QStringLiteral("mode"),
                       replyAll ? QStringLiteral("replyAll") : QStringLiteral("reply")}},
                     {}});
        return;
    }
    ComposeContext context = newComposeContext();
    context.channel = std::move(channel);
    context.mode = replyAll ? ComposeMode::replyAll : ComposeMode::reply;
    context.replyTo = message;
    setComposeContext(std::move(context));
}

// ---- navigation

void AppDataModel::applyView(const ViewState& target) {
    // Prepared on a copy and then moved in, so slots see a finished detail state. A route that is
    // not a thread prepares it with none. During the first signal `view_` is still the old route.
    ConversationDetailState detail = conversationDetail_;
    const MessageThread* thread = target.threadValue();
    detail.prepare(thread != nullptr ? std::optional<MessageThread>(*thread) : std::nullopt);
    // Both notify also for equal values: the detail state of the new route first.
    conversationDetail_ = std::move(detail);
    emit conversationDetailChanged();
    view_ = target;
    emit viewChanged();
}

// Gives the form of the current route that goes into the history. For a thread it takes the
// conversation as the detail state resolves it, so going back restores that one rather than the
// copy the route was opened with.
ViewState AppDataModel::historyView() const {
    if (view_.kind() == ViewState::Kind::thread) {
        if (auto resolved = conversationDetail_.resolvedThread(selectedThread())) {
            return ViewState::thread(*resolved);
        }
    }
    return view_;
}

void AppDataModel::navigate(const ViewState& target) {
    setCalendarOccurrenceSelection(std::nullopt);
    // A step within the workspace to a route of the same kind adds no entry. From a list to thread
    // A and on to thread B, the history holds only the list, so going back from B skips A.
    if (navigationSection_ != NavigationSection::workspace || !view_.isSameKind(target)) {
        // Has to come before the two calls below, which overwrite the section and the route being
        // saved.
        backStack_.push_back({navigationSection_, historyView()});
    }
    setNavigationSection(NavigationSection::workspace);
    applyView(target);
}

void AppDataModel::goBack() {
    setCalendarOccurrenceSelection(std::nullopt);
    if (!backStack_.isEmpty()) {
        // Taken off as a copy before any section or route signal goes out, so slots that change
        // the history cannot disturb the entry being restored.
        const NavLocation last = backStack_.takeLast();
        setNavigationSection(last.section);
        applyView(last.view);
        return;
    }
    // With no history left, the way back is the root of the current route, in the workspace.
    setNavigationSection(NavigationSection::workspace);
    applyView(view_.rootView());
}

void AppDataModel::resetNavigation(const ViewState& target) {
    setCalendarOccurrenceSelection(std::nullopt);
    // After this goBack has no entry to restore and falls back to the root view.
    backStack_.clear();
    setNavigationSection(NavigationSection::workspace);
    applyView(target);
}

std::optional<MessageThread> AppDataModel::selectedThread() const {
    const MessageThread* t = view_.threadValue();
    return t != nullptr ? std::optional<MessageThread>(*t) : std::nullopt;
}

QString AppDataModel::selectedThreadId() const {
    const MessageThread* t = view_.threadValue();
    return t != nullptr ? t->id : QString();
}

void AppDataModel::selectThread(const std::optional<MessageThread>& thread) {
    if (thread) {
        navigate(ViewState::thread(*thread));
    } else if (view_.kind() == ViewState::Kind::thread) {
        // Clearing the selection goes back only when a thread is the current route; on other
        // routes it does nothing.
        goBack();
    }
}

// Moves to the thread after the open one in the order the inbox last published. With A, B, C and B
// open it selects C; with C open, or a thread missing from the order, it closes the conversation.
// These moves add no history inside the workspace, so closing returns to where the first thread
// was opened from.
void AppDataModel::selectNextThread() {
    const auto open = conversationDetail_.resolvedThread(selectedThread());
    if (!open) {
        selectThread(std::nullopt);
        return;
    }
    for (qsizetype i = 0; i < inboxThreadOrder_.size(); ++i) {
        if (inboxThreadOrder_[i].id == open->id) {
            if (i + 1 < inboxThreadOrder_.size()) {
                // The conversion to an optional copies the element, so it stays valid even if a
                // slot replaces the order while navigating.
                selectThread(inboxThreadOrder_[i + 1]);
            } else {
                selectThread(std::nullopt);
            }
            return;
        }
    }
    selectThread(std::nullopt);
}

std::optional<Activity> AppDataModel::selectedActivity() const {
    const Activity* a = view_.activityValue();
    return a != nullptr ? std::optional<Activity>(*a) : std::nullopt;
}

void AppDataModel::setSelectedActivity(const std::optional<Activity>& activity) {
    if (!activity) {
        if (view_.kind() == ViewState::Kind::activity) {
            goBack();
        }
        return;
    }
    const auto current = selectedActivity();
    std::optional<CalendarOccurrence> kept;
    if (current && current->id == activity->id) {
        // Saved now because navigate clears the occurrence. Selecting the same activity again
        // keeps it; another activity starts with none.
        kept = calendarOccurrenceSelection_;
    }
    navigate(ViewState::activity(*activity));
    setCalendarOccurrenceSelection(kept);
}

void AppDataModel::openActivity(const Activity& activity, std::optional<Instant> occurrenceStart) {
    navigate(ViewState::activity(activity));
    // Set after navigating, since navigate clears it; in the other order the occurrence would be
    // lost.
    setCalendarOccurrenceSelection(
        occurrenceStart ? std::optional<CalendarOccurrence>({activity.id, *occurrenceStart})
                        : std::nullopt);
}

void AppDataModel::refreshActivityRoutes(const QList<Activity>& published) {
    // Gives the published version only when it differs from the carried one. No activity in the
    // route, no match and an equal value all give none, so unchanged routes are not rewritten.
    const auto newer = [&published](const ViewState& view) -> std::optional<Activity> {
        const Activity* carried = view.activityValue();
        if (carried == nullptr) {
            return std::nullopt;
        }
        for (const Activity& a : published) {
            if (a.id == carried->id) {
                return a != *carried ? std::optional(a) : std::nullopt;
            }
        }
        return std::nullopt;
    };
    // History entries are replaced in place without a signal; only the shown route notifies.
    for (NavLocation& location : backStack_) {
        if (auto current = newer(location.view)) {
            location.view = ViewState::activity(std::move(*current));
        }
    }
    if (auto current = newer(view_)) {
        // Written directly rather than through applyView, so a data refresh neither prepares the
        // conversation detail again nor touches the history or the calendar occurrence.
        view_ = ViewState::activity(std::move(*current));
        emit viewChanged();
    }
}

void AppDataModel::setSelectedMessageGroup(const std::optional<MessageGroup>& group) {
    if (group) {
        navigate(ViewState::messageGroup(*group));
    } else if (view_.kind() == ViewState::Kind::messageGroup) {
        goBack();
    }
}

void AppDataModel::applyLoadedThread(const MessageThread& loaded, const QString& destinationId) {
    const auto selected = selectedThread();
    // A load can finish after the person has moved on. If A was requested and B is now shown, A's
    // result is dropped here.
    if (!selected || selected->id != destinationId) {
        return;
    }
    ConversationDetailState detail = conversationDetail_;
    // The copy replaces the member only when the detail state accepts the load, so a refused one
    // changes nothing and sends no signal.
    if (detail.acceptLoadedThread(loaded, destinationId, selected)) {
        conversationDetail_ = std::move(detail);
        emit conversationDetailChanged();
    }
}

void AppDataModel::resetSessionState() {
    setNavigationSection(NavigationSection::workspace);
    // Applied directly instead of through navigate, which would push the signed-out session's
    // route onto the history.
    applyView(ViewState{});
    backStack_.clear();
    setSelectedConnectionId(std::nullopt);
    setComposeContext(std::nullopt);
    setInboxSelection({});
    setActivitySelection({});
    setInboxThreadOrder({});
    setGeneratingActivityIds({});
    setShowCommandPalette(false);
    // Timers of earlier toasts may still fire, but they find no matching text and do nothing.
    setToastMessage(std::nullopt);
}

// ---- triage keys

void AppDataModel::claimTriageKeys(TriageKeyContext context, const QUuid& owner) {
    // The latest claim wins without asking the previous owner.
    triageKeyContext_ = context;
    triageKeyContextOwner_ = owner;
    emit triageKeyContextChanged();
}

void AppDataModel::releaseTriageKeys(const QUuid& owner) {
    // Handles a late release: if A claims, B claims and then A releases, the owner is B and its
    // claim stays. Releasing when nobody holds the keys also ends here, without a signal.
    if (triageKeyContextOwner_ != owner) {
        return;
    }
    triageKeyContext_ = TriageKeyContext::none;
    triageKeyContextOwner_.reset();
    emit triageKeyContextChanged();
}

QString AppDataModel::senderName() const {
    // `simplified` removes the space left by a missing part, so a first name alone has no trailing
    // space and two missing names give an empty string.
    return account_ ? (account_->firstName.value_or(QString()) + u' ' +
                       account_->lastName.value_or(QString()))
                          .simplified()
                    : QString();
}

}  // namespace corvanta::desktop

#include "moc_app_data_model.cpp"
