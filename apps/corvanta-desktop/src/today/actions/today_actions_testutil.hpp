/*
 * Stands in for the services behind TodayCardActions, so a test can run an action and then read
 * what it did. TodayActionsFakes implements the interfaces and keeps no state beyond a reference
 * to its TodayActionsRig; answers are read from the rig's fields and records are appended to its
 * lists. A test sets the fields, builds the actions from env(), calls one and compares the lists.
 * Most answers are finished futures, so an action normally runs to its end inside the call; a
 * function field or savesAnswerLater holds it part way, which lets a test change the account or
 * the deck in between.
 */
#pragma once

// A rig of fakes for the Today card actions: every service they reach records its calls and
// answers from the rig's fields, at once unless a test holds an answer with its own promise.

#include <QFuture>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "models/uuid_text.hpp"
#include "today/actions/today_card_actions.hpp"

namespace corvanta::desktop::testing {

// Wraps the value in a finished future. A coroutine that awaits it goes on without suspending, so
// the test needs no event loop. The value is taken by copy, so passing a rig field leaves that
// field in place for the next call.
template <class T>
QFuture<T> ready(T value) {
    return QtFuture::makeReadyFuture(std::move(value));
}
inline QFuture<void> readyVoid() {
    return QtFuture::makeReadyFuture();
}

// Declared ahead because the two types need each other: the fakes hold a reference to the rig, and
// the rig holds the fakes as a member. The bodies that read rig fields therefore stand below the
// rig, where it is complete.
struct TodayActionsRig;

// Each interface of the actions over one rig.
class TodayActionsFakes final : public TodayAccountReads,
                                public TodayAccountWrites,
                                public TodayAutomations,
                                public TodayConnectSuggestions,
                                public TodayDeck,
                                public TodayWindow,
                                public TodayClock {
  public:
    // Stores the reference without reading through it, which matters because the rig passes itself
    // while it is still being built.
    explicit TodayActionsFakes(TodayActionsRig& rig) : r_(rig) {}

    AccountFence account() override;
    bool hasStorage() override;
    QList<Activity> activities() override;
    QList<Contact> contacts() override;
    QList<Channel> channels() override;
    // No connections exist in this rig, so a calendar label built from it falls back to the
    // channel's own name or to "Calendar".
    QList<Connection> connections() override { return {}; }
    QFuture<std::optional<CommitmentSource>> queryCommitmentSource(QString id) override;
    QFuture<std::optional<SenderUnsubscribeTargetItem>> querySenderUnsubscribeTarget(
        QString sender) override;
    QFuture<std::optional<MessageThread>> queryThreadById(QString id) override;
    QFuture<std::optional<MessageThread>> queryConversation(QString id,
                                                            std::optional<QUuid> channel) override;
    QFuture<QString> transcript(const MessageThread& t) override;
    QFuture<std::optional<corvanta_core::SlotSuggestion>> nextFreeSlot(
        qint64 minutes, std::optional<QString> ignore, qint32 offset, AccountFence fence) override;
    std::optional<Channel> calendarChannel(const Activity& activity) override;

    QFuture<std::expected<Activity, QString>> insertActivity(Activity a, AccountFence f) override;
    void publishActivity(const Activity& a) override;
    void saveActivity(const Activity& a, std::function<void(bool)> stored) override;
    void linkThread(const MessageThread& t, const QUuid& activityId) override;
    QFuture<void> setSuggestionStatus(QString id, QString status) override;
    void queueCalendarUpdate(const Activity& a, const Channel& channel) override;
    QFuture<void> recordSenderUnsubscribed(QString sender) override;
    QFuture<bool> enqueue(Action action) override;
    void invalidateSenderStats() override;

    QCoro::Task<RuleOutcome> createArchiveRule(QString sender, QString src,
                                               AccountFence fence) override;
    QCoro::Task<RuleOutcome> createRule(AssistCardItem::SuggestedRule rule,
                                        AccountFence fence) override;

    QFuture<std::expected<QUrl, QString>> initiateConnection(QString slug,
                                                             std::optional<QString> hint) override;
    QCoro::Task<std::expected<void, QString>> noteConnectionStarted(QString slug) override;
    QCoro::Task<std::expected<void, QString>> dismissSuggestion(
        QString id, std::optional<Instant> until) override;

    void markHandled(const AssistCardItem& c) override;
    void removeCard(const AssistCardItem& c, const QString& label) override;
    void refreshDeck() override;
    bool isOnDeck(const QString& key) override;
    void complete(const AssistCardItem& c) override;
    void letGo(const AssistCardItem& c) override;
    void dismissCard(const AssistCardItem& c) override;
    void snoozeCard(const AssistCardItem& c, Instant until, const QString& label) override;

    std::optional<QString> accountEmail() override {
        return std::optional<QString>(QStringLiteral("me@example.com"));
    }
    bool openUrl(const QUrl& url) override;
    // Goes through openUrl, so cloud pages land in the same opened list and obey the same
    // openSucceeds flag as ordinary ones.
    bool openCloudUrl(const QUrl& url) override { return openUrl(url); }
    void openActivity(const Activity& a) override;
    void openThread(const MessageThread& t) override;
    void setPendingReplyDraft(const PendingReplyDraft& d) override;
    void openCompose(const ComposeContext& c) override;
    void toast(const QString& t) override;
    void log(const QString& t) override;
    void showContact(std::optional<QUuid> id) override;
    void reviewDuplicateContacts() override;
    void openFocusHold(const AssistCardItem& c) override;
    void showWeeklyReview() override;

    [[nodiscard]] Instant now() const override;
    [[nodiscard]] Calendar calendar() const override;

  private:
    TodayActionsRig& r_;
};

// Holds the answers and the records of one test. Do not copy a rig: the copied fakes would still
// refer to the first one, and calls would be recorded there.
struct TodayActionsRig {
    using Outcome = RuleOutcome;

    // value() throws if the in-memory storage cannot be opened, so a broken setup stops the test
    // while the rig is being built.
    std::shared_ptr<corvanta_core::StorageHandle> handleA =
        corvanta_core::StorageHandle::open_in_memory().value();
    // A second storage, for a test that changes account while an action waits: a fence made over
    // this handle and assigned to fence is what account() answers from then on.
    std::shared_ptr<corvanta_core::StorageHandle> handleB =
        corvanta_core::StorageHandle::open_in_memory().value();
    // Must stay below handleA, because members are initialised in the order they are declared and
    // this one reads that handle.
    AccountFence fence = AccountFence::of(1, handleA);

    // Shared by several interfaces, so the order of calls to different services can be compared in
    // one list. Calls that go to a list of their own, such as toasts or saved, have no place in
    // that order.
    QStringList calls;
    QStringList toasts;
    QStringList logs;
    QList<Activity> activities;
    QList<Contact> contacts;
    QList<Channel> channels;
    QList<Activity> published;
    QList<Activity> saved;
    QList<Action> enqueued;
    QList<ComposeContext> composed;
    QList<QUrl> opened;
    QList<PendingReplyDraft> drafts;
    QStringList handled;
    // The slot actions stop silently after their search when the card's key is not here. A test
    // card for them needs the key "card-1" or an entry of its own.
    QStringList onDeck = {QStringLiteral("card-1")};
    bool storage = true;

    std::optional<CommitmentSource> source;
    // When set, it is called in place of returning source. Returning the future of an unfinished
    // promise keeps the action waiting until the test finishes it.
    std::function<QFuture<std::optional<CommitmentSource>>()> sourceAnswer;
    // Called without a test for emptiness, so a replacement must be a real function. The default
    // hands back the activity it was given, as an insert that changed nothing.
    std::function<QFuture<std::expected<Activity, QString>>(Activity, AccountFence)> insert =
        [](Activity a, AccountFence) { return ready(std::expected<Activity, QString>(a)); };
    std::optional<SenderUnsubscribeTargetItem> target;
    Outcome ruleOutcome = Outcome::created();
    bool enqueueStores = true;
    bool openSucceeds = true;
    std::expected<QUrl, QString> signIn = QUrl(QStringLiteral("https://accounts.example.com/x"));
    // A default std::expected with no value type means success; assign std::unexpected with a text
    // to make the step fail. dismissResult works the same way.
    std::expected<void, QString> noteResult;
    std::expected<void, QString> dismissResult;
    std::optional<MessageThread> threadById;
    std::function<QFuture<std::optional<MessageThread>>()> threadByIdAnswer;
    std::optional<MessageThread> conversation;
    // Answers the transcript when set; else "transcript of <id>" at once.
    std::function<QFuture<QString>()> transcriptAnswer;
    // Left empty, the search finds nothing and the action shows its toast about the next 14 days.
    std::optional<corvanta_core::SlotSuggestion> slot;
    std::function<QFuture<std::optional<corvanta_core::SlotSuggestion>>()> slotAnswer;
    // The channel that calendarChannel answers for whatever activity is asked about. Empty means
    // that a moved event queues no calendar update.
    std::optional<Channel> calendar;
    bool saveSucceeds = true;
    // Saves answer only when answerLaterSaves is called, as a busy database does.
    bool savesAnswerLater = false;
    QList<std::function<void()>> laterSaves;
    // The list is emptied before the first answer runs. A save started by one of the answers goes
    // into the fresh list and waits for the next call, and the loop does not walk a list that is
    // growing.
    void answerLaterSaves() {
        for (const auto& answer : std::exchange(laterSaves, {})) {
            answer();
        }
    }
    // A fixed zone and a fixed time make results independent of the machine. 1'700'000'000 is
    // 22:13:20 in UTC and 23:13:20 in Berlin, so the offset passed to a slot search is 3600
    // seconds.
    Calendar cal{QTimeZone("Europe/Berlin"), 2};
    Instant now{1'700'000'000};

    TodayActionsFakes fakes{*this};

    // One object fills the six service roles and the clock. The environment refers into this rig,
    // so the rig has to outlive the actions built from it.
    TodayActionEnvironment env() { return {fakes, fakes, fakes, fakes, fakes, fakes, &fakes}; }
};

inline AccountFence TodayActionsFakes::account() {
    return r_.fence;
}
inline bool TodayActionsFakes::hasStorage() {
    return r_.storage;
}
inline QList<Activity> TodayActionsFakes::activities() {
    return r_.activities;
}
inline QList<Contact> TodayActionsFakes::contacts() {
    return r_.contacts;
}
inline QList<Channel> TodayActionsFakes::channels() {
    return r_.channels;
}
inline QFuture<std::optional<CommitmentSource>> TodayActionsFakes::queryCommitmentSource(
    QString id) {
    r_.calls << QStringLiteral("source ") + id;
    return r_.sourceAnswer ? r_.sourceAnswer() : ready(r_.source);
}
// Not recorded in calls; a test sees the effect through the pending unsubscribe or the toast. An
// empty target gives the toast that no working link was found.
inline QFuture<std::optional<SenderUnsubscribeTargetItem>>
TodayActionsFakes::querySenderUnsubscribeTarget(QString) {
    return ready(r_.target);
}
inline QFuture<std::optional<MessageThread>> TodayActionsFakes::queryThreadById(QString id) {
    r_.calls << QStringLiteral("thread ") + id;
    return r_.threadByIdAnswer ? r_.threadByIdAnswer() : ready(r_.threadById);
}

inline QFuture<QString> TodayActionsFakes::transcript(const MessageThread& t) {
    return r_.transcriptAnswer ? r_.transcriptAnswer()
                               : QtFuture::makeReadyFuture(QStringLiteral("transcript of ") + t.id);
}
// The channel is left out of the record, so a test cannot tell from calls which one was asked for.
inline QFuture<std::optional<MessageThread>> TodayActionsFakes::queryConversation(
    QString id, std::optional<QUuid>) {
    r_.calls << QStringLiteral("conversation ") + id;
    return ready(r_.conversation);
}
inline QFuture<std::optional<corvanta_core::SlotSuggestion>> TodayActionsFakes::nextFreeSlot(
    qint64 minutes, std::optional<QString> ignore, qint32 offset, AccountFence) {
    // A 45-minute search with nothing to ignore at offset 3600 is recorded as "slot 45 - 3600". A
    // conflict move has the event's id in place of the dash.
    r_.calls << QStringLiteral("slot %1 %2 %3")
                    .arg(minutes)
                    .arg(ignore.value_or(QStringLiteral("-")))
                    .arg(offset);
    return r_.slotAnswer ? r_.slotAnswer() : ready(r_.slot);
}
inline std::optional<Channel> TodayActionsFakes::calendarChannel(const Activity&) {
    return r_.calendar;
}
inline QFuture<std::expected<Activity, QString>> TodayActionsFakes::insertActivity(Activity a,
                                                                                   AccountFence f) {
    r_.calls << QStringLiteral("insert");
    // The fence is handed on too, so a test's own insert can check which account the write was
    // meant for.
    return r_.insert(std::move(a), std::move(f));
}
inline void TodayActionsFakes::publishActivity(const Activity& a) {
    r_.published << a;
}
inline void TodayActionsFakes::saveActivity(const Activity& a, std::function<void(bool)> stored) {
    r_.saved << a;
    if (r_.savesAnswerLater) {
        // saveSucceeds is read when the answer runs, not when the save was asked for, so a test
        // may still change it in between. The callback is moved into the stored function because
        // it must outlive this call.
        r_.laterSaves << [this, stored = std::move(stored)] { stored(r_.saveSucceeds); };
        return;
    }
    stored(r_.saveSucceeds);
}
inline void TodayActionsFakes::linkThread(const MessageThread& t, const QUuid&) {
    r_.calls << QStringLiteral("link ") + t.id;
}
inline QFuture<void> TodayActionsFakes::setSuggestionStatus(QString id, QString status) {
    // Both texts are filled in by one call to arg, so a percent sign inside the id is not taken
    // for a placeholder.
    r_.calls << QStringLiteral("status %1=%2").arg(id, status);
    return readyVoid();
}
inline void TodayActionsFakes::queueCalendarUpdate(const Activity&, const Channel&) {
    r_.calls << QStringLiteral("provider update");
}
inline QFuture<void> TodayActionsFakes::recordSenderUnsubscribed(QString sender) {
    r_.calls << QStringLiteral("record ") + sender;
    return readyVoid();
}
inline QFuture<bool> TodayActionsFakes::enqueue(Action action) {
    // Recorded even when enqueueStores is false: the list shows what was offered to the queue, not
    // what it accepted.
    r_.enqueued << action;
    return ready(r_.enqueueStores);
}
inline void TodayActionsFakes::invalidateSenderStats() {
    r_.calls << QStringLiteral("invalidate");
}
inline QCoro::Task<RuleOutcome> TodayActionsFakes::createArchiveRule(QString sender, QString src,
                                                                     AccountFence) {
    r_.calls << QStringLiteral("archive rule %1 %2").arg(sender, src);
    co_return RuleOutcome(r_.ruleOutcome);
}
inline QCoro::Task<RuleOutcome> TodayActionsFakes::createRule(AssistCardItem::SuggestedRule,
                                                              AccountFence) {
    // Leaves no record, so tests judge rule approval by handled and toasts.
    co_return RuleOutcome(r_.ruleOutcome);
}
inline QFuture<std::expected<QUrl, QString>> TodayActionsFakes::initiateConnection(
    QString slug, std::optional<QString> hint) {
    r_.calls << QStringLiteral("initiate %1 %2").arg(slug, hint.value_or(QString()));
    return ready(r_.signIn);
}
inline QCoro::Task<std::expected<void, QString>> TodayActionsFakes::noteConnectionStarted(QString) {
    co_return std::expected<void, QString>(r_.noteResult);
}
inline QCoro::Task<std::expected<void, QString>> TodayActionsFakes::dismissSuggestion(
    QString id, std::optional<Instant> until) {
    // The time is written as whole seconds without an exponent, as in "dismiss suggestion s1
    // 1700003600". Without a time the text ends in a space after the id, and a comparison has to
    // include that space.
    r_.calls << QStringLiteral("dismiss suggestion %1 %2")
                    .arg(id, until ? QString::number(until->secondsSince1970, 'f', 0) : QString());
    co_return std::expected<void, QString>(r_.dismissResult);  // a copy: the member stays
}
inline void TodayActionsFakes::markHandled(const AssistCardItem& c) {
    r_.handled << c.key;
}
inline void TodayActionsFakes::removeCard(const AssistCardItem& c, const QString& label) {
    r_.calls << QStringLiteral("remove %1 %2").arg(c.key, label);
}
inline void TodayActionsFakes::refreshDeck() {
    r_.calls << QStringLiteral("refresh");
}
inline bool TodayActionsFakes::isOnDeck(const QString& key) {
    return r_.onDeck.contains(key);
}
inline void TodayActionsFakes::complete(const AssistCardItem&) {
    r_.calls << QStringLiteral("complete");
}
inline void TodayActionsFakes::letGo(const AssistCardItem&) {
    r_.calls << QStringLiteral("let go");
}
inline void TodayActionsFakes::dismissCard(const AssistCardItem&) {
    r_.calls << QStringLiteral("dismiss card");
}
inline void TodayActionsFakes::snoozeCard(const AssistCardItem&, Instant, const QString& label) {
    r_.calls << QStringLiteral("snooze card ") + label;
}
inline bool TodayActionsFakes::openUrl(const QUrl& url) {
    // Recorded before the answer, so an address the window refused to open is listed as well.
    r_.opened << url;
    return r_.openSucceeds;
}
inline void TodayActionsFakes::openActivity(const Activity& a) {
    r_.calls << QStringLiteral("open ") + a.title;
}
inline void TodayActionsFakes::openThread(const MessageThread& t) {
    r_.calls << QStringLiteral("open thread ") + t.id;
}
inline void TodayActionsFakes::setPendingReplyDraft(const PendingReplyDraft& d) {
    r_.drafts << d;
    // The extra entry in calls lets a test check that the draft was set before "open thread"
    // followed.
    r_.calls << QStringLiteral("draft");
}
inline void TodayActionsFakes::openCompose(const ComposeContext& c) {
    r_.composed << c;
}
inline void TodayActionsFakes::toast(const QString& t) {
    r_.toasts << t;
}
inline void TodayActionsFakes::log(const QString& t) {
    r_.logs << t;
}
inline void TodayActionsFakes::showContact(std::optional<QUuid> id) {
    r_.calls << QStringLiteral("contact ") + (id ? uuidLower(*id) : QStringLiteral("none"));
}
inline void TodayActionsFakes::reviewDuplicateContacts() {
    r_.calls << QStringLiteral("duplicates");
}
inline void TodayActionsFakes::openFocusHold(const AssistCardItem&) {
    r_.calls << QStringLiteral("focus hold");
}
inline void TodayActionsFakes::showWeeklyReview() {
    r_.calls << QStringLiteral("weekly review");
}
inline Instant TodayActionsFakes::now() const {
    return r_.now;
}
inline Calendar TodayActionsFakes::calendar() const {
    return r_.cal;
}

}  // namespace corvanta::desktop::testing
