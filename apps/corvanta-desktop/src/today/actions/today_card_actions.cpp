/*
 * Turns a tap on a Today card into work on the services in its environment: creating tasks and
 * reminders, unsubscribing and archiving senders, connecting accounts, moving activities into free
 * slots and drafting replies. openCard and acceptCard choose the action from the card's kind, and
 * TodayTileOperations forwards the tile's buttons to the same actions. Actions that wait run as
 * coroutines whose handle is dropped at once. They take a fence of the account at the start and,
 * after a wait, go on only if this object still exists and that account is still open. A card is
 * normally marked handled after its work succeeded, so a failure leaves it on the deck with a
 * toast.
 */
#include "today/actions/today_card_actions.hpp"

#include <QDateTime>
#include <QHostAddress>
#include <QPointer>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <utility>

#include <qcoro/qcorofuture.h>

#include "corvanta/scheduling_metadata.hpp"
#include "models/calendar/scheduling_metadata.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

using Kind = AssistCardItem::Kind;

// Lengths in seconds, the unit of Instant::secondsSince1970.
constexpr double kHour = 3600;
constexpr double kDay = 86'400;

bool isPrivateIpv4(quint32 a) {
    const auto in = [a](quint32 base, int bits) {
        // Zero bits needs its own case, because shifting a 32-bit value by 32 is undefined in C++.
        const quint32 mask = bits == 0 ? 0 : ~quint32{0} << (32 - bits);
        return (a & mask) == (base & mask);
    };
    return in(0x00000000, 8) ||   // "this" network
           in(0x0a000000, 8) ||   // 10/8
           in(0x64400000, 10) ||  // carrier-grade NAT
           in(0x7f000000, 8) ||   // loopback
           in(0xa9fe0000, 16) ||  // link-local
           in(0xac100000, 12) ||  // 172.16/12
           in(0xc0000000, 24) ||  // IETF protocol assignments
           in(0xc0a80000, 16) ||  // 192.168/16
           in(0xc6120000, 15) ||  // benchmarking
           in(0xe0000000, 3);     // multicast and reserved
}

// Reads four bytes in network order from the given index. Each is widened to quint32 before the
// shift, so a first byte above 0x7f does not run into the sign bit of an int.
quint32 ipv4At(const Q_IPV6ADDR& a, int at) {
    return quint32{a[at]} << 24 | quint32{a[at + 1]} << 16 | quint32{a[at + 2]} << 8 |
           quint32{a[at + 3]};
}

// The range is half open: from is tested and to is not, so 0 and 12 cover the first twelve bytes.
bool zeroBytes(const Q_IPV6ADDR& a, int from, int to) {
    for (int i = from; i < to; ++i) {
        if (a[i] != 0) {
            return false;
        }
    }
    return true;
}

// Decides whether an address written literally in a link may be contacted. The order matters:
// forms that carry an IPv4 address are judged by that address, and the plain IPv6 tests at the end
// see what remains.
bool isPublicAddress(const QHostAddress& address) {
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    // True for a plain IPv4 address and also for the mapped IPv6 form, ::ffff:a.b.c.d.
    if (mapped) {
        return !isPrivateIpv4(v4);
    }
    const Q_IPV6ADDR a = address.toIPv6Address();
    // Forms that carry an IPv4 address inside: IPv4-compatible (::a.b.c.d), the NAT64 prefix
    // 64:ff9b::/96 and 6to4 (2002::/16). They reach that IPv4 host, so it decides.
    if (zeroBytes(a, 0, 12)) {
        return !isPrivateIpv4(ipv4At(a, 12));
    }
    if (a[0] == 0x00 && a[1] == 0x64 && a[2] == 0xff && a[3] == 0x9b && zeroBytes(a, 4, 12)) {
        return !isPrivateIpv4(ipv4At(a, 12));
    }
    if (a[0] == 0x20 && a[1] == 0x02) {
        return !isPrivateIpv4(ipv4At(a, 2));
    }
    return !(address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() ||
             address.isUniqueLocalUnicast() || address.isMulticast());
}

// Browsers read a host whose last label is a number (decimal, or hexadecimal with "0x") as
// an IPv4 address in any of its short, octal or hexadecimal spellings ("2130706433",
// "0x7f.1", "127.1"). Such hosts are refused rather than guessed at.
bool looksLikeNumericHost(const QString& host) {
    // The last label decides alone: "0x7f.1" ends in "1" and counts as numeric, "1.example" ends
    // in letters and does not.
    const QString last = host.section(QLatin1Char('.'), -1);
    if (last.isEmpty()) {
        return false;
    }
    qsizetype from = 0;
    bool hex = false;
    if (last.startsWith(u"0x")) {
        from = 2;
        hex = true;
    }
    for (qsizetype i = from; i < last.size(); ++i) {
        const QChar c = last.at(i);
        // Lower-case hexadecimal letters are enough because the caller has already lowered the
        // host.
        const bool ok = c.isDigit() || (hex && ((c >= u'a' && c <= u'f')));
        // isDigit also accepts digits of other scripts, so the range test limits this to ASCII.
        if (!ok || c.unicode() > 0x7f) {
            return false;
        }
    }
    return true;
}

QString lower(const QUuid& id) {
    return uuidLower(id);
}

// The target with the addresses that may not be used taken out, so the method falls back.
SenderUnsubscribeTargetItem usableTarget(SenderUnsubscribeTargetItem target) {
    // A one-click address must be https, while a page opened in the browser may also be http. The
    // rest of the target passes through unchanged.
    if (target.oneClickURL && !isPublicUnsubscribeUrl(*target.oneClickURL, false)) {
        target.oneClickURL.reset();
    }
    if (target.browseURL && !isPublicUnsubscribeUrl(*target.browseURL, true)) {
        target.browseURL.reset();
    }
    return target;
}

// Gives a capability a name to show. The three known ones match in any case; others get a capital
// at each word, so "file STORAGE" becomes "File Storage". Empty pieces from double spaces are
// kept, and so the spacing is too.
QString capabilityName(const QString& capability) {
    const QString key = capability.toLower();
    if (key == u"calendar") {
        return QStringLiteral("Calendar");
    }
    if (key == u"email") {
        return QStringLiteral("Email");
    }
    if (key == u"contacts") {
        return QStringLiteral("Contacts");
    }
    QStringList words = capability.split(QLatin1Char(' '));
    for (QString& w : words) {
        if (!w.isEmpty()) {
            w = w.left(1).toUpper() + w.mid(1).toLower();
        }
    }
    return words.join(QLatin1Char(' '));
}

}  // namespace

// The gate for unsubscribe addresses, which come from mail senders. It judges the text of the
// address and looks up no names. prepareTask uses it to choose a method, and performTask asks
// again just before the address is used.
bool isPublicUnsubscribeUrl(const QUrl& url, bool allowHttp) {
    if (!url.isValid() || url.isRelative()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != u"https" && !(allowHttp && scheme == u"http")) {
        return false;
    }
    QString host = url.host(QUrl::FullyDecoded).toLower();
    // "localhost." names the same host as "localhost", so a final dot is removed before the
    // comparisons below.
    if (host.endsWith(QLatin1Char('.'))) {
        host.chop(1);
    }
    if (host.isEmpty() || host == u"localhost" || host.endsWith(u".localhost")) {
        return false;
    }
    QHostAddress address;
    // Literal addresses are settled here. What does not parse goes on to the test for numeric
    // spellings, and other names are accepted.
    if (address.setAddress(host)) {
        return isPublicAddress(address);
    }
    return !looksLikeNumericHost(host);
}

// Gives the length of gap to search for, in whole minutes. 45.5 minutes counts as 45, and a
// 10-minute activity with a minimum of 30 searches for 30.
qint64 slotSearchMinutes(const Activity& activity, qint64 minimum) {
    const double length = activity.endTime.secondsSince1970 - activity.startTime.secondsSince1970;
    // Written as a negation so that a length that is not a number also ends here. This answer is
    // 30 even when the caller's minimum is 15.
    if (!(length > 0)) {
        return 30;
    }
    return std::max(static_cast<qint64>(std::trunc(length / 60)), minimum);
}

// Lists the enabled calendar channels with labels that tell accounts apart, in the order of the
// channels. A channel "Team" on connection "Work" reads "Work · Team"; with an empty name, or one
// equal to the connection's, it reads "Work". With no matching connection, the channel's name or
// "Calendar" is used.
QList<FocusHoldCalendar> calendarChoices(const QList<Channel>& channels,
                                         const QList<Connection>& connections) {
    QHash<QUuid, QString> names;
    for (const Connection& c : connections) {
        names.insert(c.id, c.name);
    }
    QList<FocusHoldCalendar> out;
    for (const Channel& channel : channels) {
        if (channel.capability != u"calendar" || !channel.enabled) {
            continue;
        }
        const QString name = channel.name.trimmed();
        QString label;
        if (const auto it = names.constFind(channel.connectionId); it != names.constEnd()) {
            label = name.isEmpty() || name == *it ? *it : *it + QStringLiteral(" \u00B7 ") + name;
        } else {
            label = name.isEmpty() ? capabilityName(channel.capability) : name;
        }
        out.append({channel.id, label});
    }
    return out;
}

QString unsubscribeConfirmationTitle(const std::optional<PendingSenderUnsubscribe>& pending) {
    if (!pending) {
        return QStringLiteral("Unsubscribe?");
    }
    return QStringLiteral("Unsubscribe from %1?").arg(pending->sender);
}

namespace {

// Used when the environment brings no clock, so time and calendar then come from the machine.
const TodayClock kSystemClock;

}  // namespace

Instant TodayClock::now() const {
    // The milliseconds are kept as the fraction of a second: 1500 ms becomes 1.5.
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

Calendar TodayClock::calendar() const {
    return Calendar::current();
}

// drafting may be null; draftReply then does nothing. The environment's services have to outlive
// this object, since actions reach for them after every wait.
TodayCardActions::TodayCardActions(TodayActionEnvironment environment, DraftingCardKeys* drafting,
                                   QObject* parent)
    : QObject(parent),
      env_(environment),
      clock_(env_.clock != nullptr ? *env_.clock : kSystemClock),
      drafting_(drafting) {}

// Tells whether the account an action started with is still the open one. An action started with
// no account may go on only while there is still none. Call it again after each co_await, because
// the account can change during any of them.
bool TodayCardActions::stillOpen(const AccountFence& fence) const {
    const AccountFence current = env_.reads.account();
    return fence.isSet() ? fence.sameOpenAs(current) : !current.isSet();
}

// Searches the current list on every call and returns a copy, so the result stays usable across a
// wait but does not follow later edits.
std::optional<Activity> TodayCardActions::findActivity(const QUuid& id) const {
    for (const Activity& a : env_.reads.activities()) {
        if (a.id == id) {
            return a;
        }
    }
    return std::nullopt;
}

// Stores a new activity and publishes it once it is stored. An empty result means stop: either
// this object or the account is gone, or the write failed and the toast has been shown. Callers
// therefore add no message, but must test their own pointer before they touch a member.
QCoro::Task<std::optional<Activity>> TodayCardActions::writeNew(Activity activity,
                                                                AccountFence fence) {
    const QPointer self(this);
    const QFuture<std::expected<Activity, QString>> writing =
        env_.writes.insertActivity(std::move(activity), fence);
    const std::expected<Activity, QString> written = co_await writing;
    if (!self || !stillOpen(fence)) {
        co_return std::nullopt;
    }
    if (!written) {
        env_.window.toast(QStringLiteral("Couldn't create the task: ") + written.error());
        co_return std::nullopt;
    }
    env_.writes.publishActivity(*written);
    co_return *written;
}

// ---- commitments, reminders, contacts

void TodayCardActions::createTaskFromCommitment(const QUuid& suggestionId,
                                                const AssistCardItem& card) {
    // The coroutine runs at once up to its first unfinished wait and goes on by itself after the
    // handle is dropped. The other starters here rely on this too, which is why the tasks take
    // their arguments by value: the caller's references may be gone by then.
    QCoro::Task<> job = commitmentTask(suggestionId, card);
    (void)job;
}

void TodayCardActions::createCommitmentTask(const AssistCardItem& card) {
    if (card.activityId) {
        createTaskFromCommitment(*card.activityId, card);
    }
}

// Turns a commitment found in a conversation into a task, or opens the one that already exists.
// The suggestion is closed after the task is stored, so a failed write leaves both suggestion and
// card for another try.
QCoro::Task<> TodayCardActions::commitmentTask(QUuid suggestionId, AssistCardItem card) {
    const QPointer self(this);
    const AccountFence fence = env_.reads.account();
    const QString id = lower(suggestionId);
    const QFuture<std::optional<CommitmentSource>> looking = env_.reads.queryCommitmentSource(id);
    const std::optional<CommitmentSource> source = co_await looking;
    if (!self || !stillOpen(fence)) {
        co_return;
    }
    // An open task for this commitment is reused, so accepting twice does not add a second one.
    if (source && source->existingOpenTask) {
        const Activity task = *source->existingOpenTask;
        const QFuture<void> closing = env_.writes.setSuggestionStatus(id, QStringLiteral("done"));
        co_await closing;
        if (!self || !stillOpen(fence)) {
            co_return;
        }
        env_.deck.markHandled(card);
        env_.window.openActivity(task);
        co_return;
    }
    const Instant now = clock_.now();
    Activity task;
    task.id = QUuid::createUuid();
    task.type = Activity::ActivityType::task;
    task.title = card.title;
    // A nominal hour from now: 1'700'000'000 to 1'700'003'600. The metadata below marks the task
    // as someday.
    task.startTime = now;
    task.endTime = Instant{now.secondsSince1970 + kHour};
    task.mode = Activity::Mode::active;
    task.status = Activity::Status::ready;
    task.color = QStringLiteral("#007AFF");
    const std::optional<std::string> block = corvanta_core::encode_scheduling_metadata(
        std::nullopt, SchedulingMetadata::someday().coreMetadata());
    if (block) {
        task.description = QString::fromStdString(*block);
    }
    task.persistedCreatedAt = now;
    task.persistedUpdatedAt = now;
    task.priorityRaw = Activity::Priority::normal;
    QCoro::Task<std::optional<Activity>> writing = writeNew(task, fence);
    std::optional<Activity> stored = co_await std::move(writing);
    // The account needs no test here, because writeNew has just made it and answers empty when it
    // changed.
    if (!self || !stored) {
        co_return;
    }
    const QFuture<void> closing = env_.writes.setSuggestionStatus(id, QStringLiteral("done"));
    co_await closing;
    if (!self || !stillOpen(fence)) {
        co_return;
    }
    // Without a source the task still stands by itself; there is just no thread to link and no
    // priority to take over.
    if (source) {
        env_.writes.linkThread(source->thread, stored->id);
        if (source->isHighPriority) {
            stored->priorityRaw = Activity::Priority::high;
            // Nobody waits for this second save or hears of its failure. The task is already
            // stored with normal priority, and the copy opened below shows the high one.
            env_.writes.saveActivity(*stored, [](bool) {});
        }
    }
    env_.deck.markHandled(card);
    env_.window.openActivity(*stored);
}

void TodayCardActions::createSpecialDateReminder(const AssistCardItem& card) {
    if (!isSpecialDate(card.kind)) {
        return;
    }
    QCoro::Task<> job = reminderTask(card);
    (void)job;
}

// Creates an all-day reminder for a birthday or anniversary. On these cards activityId holds the
// contact's id; when no contact matches, the title falls back to "Send a birthday note" or its
// anniversary form.
QCoro::Task<> TodayCardActions::reminderTask(AssistCardItem card) {
    const QPointer self(this);
    const AccountFence fence = env_.reads.account();
    std::optional<Contact> contact;
    if (card.activityId) {
        for (const Contact& c : env_.reads.contacts()) {
            if (c.id == *card.activityId) {
                contact = c;
                break;
            }
        }
    }
    // Anything but a birthday counts as an anniversary, which relies on the kind check in
    // createSpecialDateReminder.
    const QString occasion =
        card.kind == Kind::birthday ? QStringLiteral("birthday") : QStringLiteral("anniversary");
    const Calendar calendar = clock_.calendar();
    const Instant start = calendar.startOfDay(card.occurredAt).value_or(card.occurredAt);
    // The calendar is asked for the next day because a day on which the clocks change is not
    // 86,400 seconds long. The fixed length serves when it has no answer.
    const Instant end =
        calendar.addingDays(start, 1).value_or(Instant{start.secondsSince1970 + kDay});
    const Instant now = clock_.now();

    SchedulingMetadata metadata;
    metadata.schedulingType = SchedulingType::scheduled;
    metadata.timeframe = Timeframe::custom;
    metadata.dueDate = start;
    metadata.scheduledSlotAssigned = false;

    Activity reminder;
    reminder.id = QUuid::createUuid();
    reminder.type = Activity::ActivityType::reminder;
    reminder.title =
        contact ? QStringLiteral("Wish %1 a happy %2").arg(contact->displayName(), occasion)
                : QStringLiteral("Send a %1 note").arg(occasion);
    reminder.startTime = start;
    reminder.endTime = end;
    reminder.mode = Activity::Mode::active;
    reminder.status = Activity::Status::ready;
    reminder.color = QStringLiteral("#007AFF");
    if (const std::optional<std::string> block =
            corvanta_core::encode_scheduling_metadata(std::nullopt, metadata.coreMetadata())) {
        reminder.description = QString::fromStdString(*block);
    }
    reminder.persistedCreatedAt = now;
    reminder.persistedUpdatedAt = now;
    reminder.priorityRaw = Activity::Priority::normal;
    // Works on the filled reminder and replaces it, so fields set after this line would not pass
    // through it.
    reminder = reminder.normalizedReminder(calendar);

    QCoro::Task<std::optional<Activity>> writing = writeNew(reminder, fence);
    const std::optional<Activity> stored = co_await std::move(writing);
    if (!self || !stored) {
        co_return;
    }
    env_.deck.markHandled(card);
    env_.window.openActivity(*stored);
}

void TodayCardActions::openContactCard(const AssistCardItem& card) {
    env_.window.showContact(card.activityId);
}

// Returns what the card's create button should do, or an empty function for kinds without one.
// Test the result before calling it, since an empty std::function throws. The function may outlive
// this object: it carries its own copy of the card and does nothing once the object is gone.
std::function<void()> TodayCardActions::createTaskAction(const AssistCardItem& card) {
    const QPointer self(this);
    if (isSpecialDate(card.kind)) {
        return [self, card] {
            if (self) {
                self->createSpecialDateReminder(card);
            }
        };
    }
    if (card.kind == Kind::commitment) {
        return [self, card] {
            if (self) {
                self->createCommitmentTask(card);
            }
        };
    }
    return {};
}

void TodayCardActions::markSuggestionDone(const QUuid& suggestionId) {
    // Through the data manager's queue; nobody waits for it.
    (void)env_.writes.setSuggestionStatus(lower(suggestionId), QStringLiteral("done"));
}

// ---- senders and rules

void TodayCardActions::setPending(std::optional<PendingSenderUnsubscribe> pending) {
    // The value and the visibility of the dialog change together before the one signal, so a slot
    // never sees a dialog without its sender.
    pending_ = std::move(pending);
    showConfirmation_ = pending_.has_value();
    emit pendingUnsubscribeChanged();
}

// Hiding the dialog this way keeps the pending value; cancelUnsubscribe and a confirmation clear
// it. The signal is sent on a real change, which keeps a two-way binding from looping.
void TodayCardActions::setShowUnsubscribeConfirmation(bool show) {
    if (showConfirmation_ != show) {
        showConfirmation_ = show;
        emit pendingUnsubscribeChanged();
    }
}

QString TodayCardActions::unsubscribeTitle() const {
    return unsubscribeConfirmationTitle(pending_);
}

// Empty when nothing is pending, so the dialog can be bound to it all the time.
QString TodayCardActions::unsubscribeMessage() const {
    return pending_ ? explanation(pending_->method) : QString();
}

void TodayCardActions::confirmUnsubscribe() {
    if (pending_) {
        confirmPendingUnsubscribe(*pending_);
    } else {
        setShowUnsubscribeConfirmation(false);
    }
}

void TodayCardActions::cancelUnsubscribe() {
    setPending(std::nullopt);
}

void TodayCardActions::confirmPendingUnsubscribe(const PendingSenderUnsubscribe& pending) {
    // A copy: `pending` may be the value cleared here.
    const PendingSenderUnsubscribe confirmed = pending;
    // Has to be read before the pending value is cleared. For the prepared value it is the fence
    // from when its target was looked up, so an account change while the dialog was open stops
    // performTask. Any other value gets the current account.
    const AccountFence fence =
        pending_ && *pending_ == pending ? pendingFence_ : env_.reads.account();
    // Cleared before the work starts, so a second confirmation finds nothing pending and does not
    // send the request twice.
    setPending(std::nullopt);
    QCoro::Task<> job = performTask(confirmed, fence);
    (void)job;
}

void TodayCardActions::prepareUnsubscribe(const QString& sender, const AssistCardItem& card) {
    QCoro::Task<> job = prepareTask(sender, card);
    (void)job;
}

// Looks up how the sender can be unsubscribed from and opens the confirmation. Nothing is changed
// yet; that waits for confirmPendingUnsubscribe.
QCoro::Task<> TodayCardActions::prepareTask(QString sender, AssistCardItem card) {
    const QPointer self(this);
    const AccountFence fence = env_.reads.account();
    const QFuture<std::optional<SenderUnsubscribeTargetItem>> looking =
        env_.reads.querySenderUnsubscribeTarget(sender);
    const std::optional<SenderUnsubscribeTargetItem> found = co_await looking;
    if (!self || !stillOpen(fence)) {
        co_return;
    }
    const std::optional<SenderUnsubscribeTargetItem> target =
        found ? std::optional(usableTarget(*found)) : std::nullopt;
    const std::optional<SenderUnsubscribeMethod> method =
        target ? target->preferredMethod() : std::nullopt;
    // Reached when there is no target, and also when its addresses were all taken out as unusable
    // and no other method is left.
    if (!method) {
        env_.window.toast(
            QStringLiteral("No working unsubscribe link was found. Archiving is still available."));
        co_return;
    }
    // Set before setPending, because that emits a signal and a slot could confirm at once and read
    // this fence.
    pendingFence_ = fence;
    setPending(PendingSenderUnsubscribe{card, sender, *target, *method});
}

void TodayCardActions::finishSenderChange(const AssistCardItem& card) {
    env_.deck.markHandled(card);
    // The old statistics are dropped before the refresh, so the deck is not asked to rebuild while
    // they are still held.
    env_.writes.invalidateSenderStats();
    env_.deck.refreshDeck();
}

// Carries out a confirmed unsubscribe in two steps: first the archive rule, then the method chosen
// for the sender. If the rule fails, no request goes out. If the second step fails, the rule stays
// and the card stays too, so the user can try again.
QCoro::Task<> TodayCardActions::performTask(PendingSenderUnsubscribe pending, AccountFence fence) {
    const QPointer self(this);
    if (!stillOpen(fence)) {
        co_return;
    }
    QCoro::Task<RuleOutcome> saving = env_.automations.createArchiveRule(
        pending.sender, QStringLiteral("unsubscribe_accept"), fence);
    const RuleOutcome rule = co_await std::move(saving);
    if (!self || !stillOpen(fence)) {
        co_return;
    }
    // A rule that already exists is not a failure, so a retry after a failed second step gets past
    // this point.
    if (rule.kind == RuleOutcome::Kind::failed) {
        env_.window.toast(QStringLiteral("Couldn't save the archive rule: ") + rule.message);
        co_return;
    }
    if (const auto* oneClick = std::get_if<SenderUnsubscribeOneClick>(&pending.method)) {
        const QString notQueued = QStringLiteral(
            "The archive rule was saved, but the unsubscribe request could not be queued.");
        // Asked again although prepareTask checked it, because confirmPendingUnsubscribe also
        // accepts values that did not come from there.
        if (!isPublicUnsubscribeUrl(oneClick->url, false)) {
            env_.window.toast(notQueued);
            co_return;
        }
        const Instant now = clock_.now();
        Action action;
        action.id = QUuid::createUuid();
        action.actionType = ActionType::unsubscribePost;
        action.entityType = QStringLiteral("message");
        action.channelId = pending.target.channelId;
        action.payload.insert(QStringLiteral("url"),
                              AnyCodable(QJsonValue(oneClick->url.toString(QUrl::FullyEncoded))));
        // The payload carries all that the queued request has from here, since the card and the
        // pending value are gone by the time it runs.
        action.payload.insert(QStringLiteral("sender"), AnyCodable(QJsonValue(pending.sender)));
        action.status = ActionStatus::queued;
        action.retries = 0;
        action.maxRetries = 3;
        action.createdAt = now;
        action.updatedAt = now;
        action.queue = QStringLiteral("provider");
        const QFuture<bool> queueing = env_.writes.enqueue(action);
        const bool stored = co_await queueing;
        if (!self || !stillOpen(fence)) {
            co_return;
        }
        if (!stored) {
            env_.window.toast(notQueued);
            co_return;
        }
    } else if (const auto* mailto = std::get_if<SenderUnsubscribeMailto>(&pending.method)) {
        // The message has to go out from the account that received the mail, so a missing channel
        // ends the action and no other one is tried.
        std::optional<Channel> channel;
        for (const Channel& c : env_.reads.channels()) {
            if (c.id == pending.target.channelId) {
                channel = c;
                break;
            }
        }
        if (!channel) {
            env_.window.toast(QStringLiteral("The receiving account is no longer available."));
            co_return;
        }
        ComposeContext context;
        context.channel = channel;
        context.mode = ComposeMode::newMessage;
        context.prefilledRecipients = {mailto->to};
        context.prefilledSubject = mailto->subject;
        context.prefilledBody = mailto->body;
        context.prefilledIsHtml = false;
        // Opening the composer is not yet an unsubscribe, so nothing is recorded here; the sender
        // travels with the message instead. The card is finished as soon as the composer was asked
        // to open.
        context.unsubscribeReceiptSender = pending.sender;
        env_.window.openCompose(context);
    } else {
        // std::get throws if the method is none of the three handled here, so a new method needs
        // its own branch above.
        const QUrl page = std::get<SenderUnsubscribeBrowser>(pending.method).url;
        // The check stands first, so an address that fails it is not opened.
        if (!isPublicUnsubscribeUrl(page, true) || !env_.window.openUrl(page)) {
            env_.window.toast(QStringLiteral("The unsubscribe page could not be opened."));
            co_return;
        }
        const QFuture<void> recording = env_.writes.recordSenderUnsubscribed(pending.sender);
        co_await recording;
        if (!self || !stillOpen(fence)) {
            co_return;
        }
    }
    finishSenderChange(pending.card);
}

void TodayCardActions::autoArchiveSender(const AssistCardItem& card) {
    if (!card.sender) {
        env_.window.log(QStringLiteral("[TodayView] noisy-sender card '") + card.key +
                        QStringLiteral("' has no sender — cannot create rule"));
        return;
    }
    // Taken off before the rule is saved, so the card goes at once. If saving fails, the refresh
    // in archiveRuleTask brings it back.
    env_.deck.markHandled(card);
    acceptSenderArchiveRule(*card.sender, card);
}

void TodayCardActions::acceptSenderArchiveRule(const QString& sender, const AssistCardItem& card) {
    QCoro::Task<> job = archiveRuleTask(sender, card);
    (void)job;
}

QCoro::Task<> TodayCardActions::archiveRuleTask(QString sender, AssistCardItem card) {
    const QPointer self(this);
    const AccountFence fence = env_.reads.account();
    QCoro::Task<RuleOutcome> saving =
        env_.automations.createArchiveRule(sender, QStringLiteral("card_accept"), fence);
    const RuleOutcome rule = co_await std::move(saving);
    if (!self || !stillOpen(fence)) {
        co_return;
    }
    // Both steps run before the failure test, because after a failure the refresh is what restores
    // the card.
    env_.writes.invalidateSenderStats();
    env_.deck.refreshDeck();
    if (rule.kind == RuleOutcome::Kind::failed) {
        // The refresh brings the card back; its suggestion stays open.
        env_.window.toast(QStringLiteral("Couldn't create the rule: ") + rule.message);
        co_return;
    }
    // On these cards activityId holds the id of the suggestion. It is closed once the rule is in
    // place, whether new or already there.
    if (card.kind == Kind::behaviorRule && card.activityId) {
        markSuggestionDone(*card.activityId);
    }
}

// Starts creating the suggested automation if the card carries its rule and storage is open. Both
// refusals show a toast, and the card stays until approveTask has an outcome.
void TodayCardActions::requestRuleApproval(const AssistCardItem& card) {
    if (!card.suggestedRule) {
        env_.window.toast(QStringLiteral("This suggestion is missing its rule details."));
        return;
    }
    if (!env_.reads.hasStorage()) {
        env_.window.toast(QStringLiteral("Local storage is not ready yet."));
        return;
    }
    QCoro::Task<> job = approveTask(*card.suggestedRule, env_.reads.account(), card);
    (void)job;
}

QCoro::Task<> TodayCardActions::approveTask(AssistCardItem::SuggestedRule rule, AccountFence fence,
                                            AssistCardItem card) {
    const QPointer self(this);
    QCoro::Task<RuleOutcome> creating = env_.automations.createRule(std::move(rule), fence);
    const RuleOutcome outcome = co_await std::move(creating);
    if (!self || !stillOpen(fence)) {
        co_return;
    }
    switch (outcome.kind) {
        case RuleOutcome::Kind::created:
            env_.deck.markHandled(card);
            env_.window.toast(
                QStringLiteral("Automation created — you can manage it in Settings."));
            break;
        // Counts as handled, since the user already has what the card offers.
        case RuleOutcome::Kind::alreadyExists:
            env_.deck.markHandled(card);
            env_.window.toast(QStringLiteral("That automation already exists."));
            break;
        case RuleOutcome::Kind::failed:
            env_.window.toast(QStringLiteral("Couldn't create the automation: ") + outcome.message);
            break;
    }
}

void TodayCardActions::createSnoozeMacro(const AssistCardItem& card) {
    if (!card.sender) {
        return;
    }
    // Nothing is stored for a macro yet, so the card and its suggestion stay.
    env_.window.log(QStringLiteral("[TodayView] created snooze macro for sender: ") + *card.sender +
                    QStringLiteral(" (Proof of Concept)"));
    env_.window.toast(QStringLiteral("Snooze macros are not available yet."));
}

// ---- connect suggestions

void TodayCardActions::startSuggestedConnection(const QString& source, const AssistCardItem& card) {
    QCoro::Task<> job = connectTask(source, card);
    (void)job;
}

// Asks the service for a sign-in page, opens it, then reports that the connection was started. The
// card goes after the last step, so if the page cannot be opened or the report fails, the
// suggestion can be used again.
QCoro::Task<> TodayCardActions::connectTask(QString source, AssistCardItem card) {
    const QPointer self(this);
    const AccountFence fence = env_.reads.account();
    const QString failed = QStringLiteral("Couldn't start the connection: ");
    const QFuture<std::expected<QUrl, QString>> starting =
        env_.suggestions.initiateConnection(source, env_.window.accountEmail());
    const std::expected<QUrl, QString> url = co_await starting;
    if (!self || !stillOpen(fence)) {
        co_return;
    }
    if (!url) {
        env_.window.toast(failed + url.error());
        co_return;
    }
    if (!env_.window.openCloudUrl(*url)) {
        env_.window.toast(QStringLiteral("The connection sign-in page couldn't be opened."));
        co_return;
    }
    QCoro::Task<std::expected<void, QString>> noting =
        env_.suggestions.noteConnectionStarted(source);
    const std::expected<void, QString> noted = co_await std::move(noting);
    if (!self || !stillOpen(fence)) {
        co_return;
    }
    if (!noted) {
        env_.window.toast(failed + noted.error());
        co_return;
    }
    env_.deck.markHandled(card);
}

void TodayCardActions::dismissConnectSuggestion(const QString& id, const AssistCardItem& card) {
    QCoro::Task<> job = dismissSuggestionTask(id, std::nullopt, QStringLiteral("Dismissed"), card);
    (void)job;
}

void TodayCardActions::snoozeConnectSuggestion(const QString& id, Instant until,
                                               const QString& label, const AssistCardItem& card) {
    QCoro::Task<> job = dismissSuggestionTask(id, until, label, card);
    (void)job;
}

// Serves both dismissing and snoozing: without a time it is a dismissal, with one a snooze until
// then. The card is removed after the service has accepted, so it does not vanish and come back on
// a failure.
QCoro::Task<> TodayCardActions::dismissSuggestionTask(QString id, std::optional<Instant> until,
                                                      QString label, AssistCardItem card) {
    const QPointer self(this);
    const AccountFence fence = env_.reads.account();
    QCoro::Task<std::expected<void, QString>> sending =
        env_.suggestions.dismissSuggestion(id, until);
    const std::expected<void, QString> sent = co_await std::move(sending);
    if (!self || !stillOpen(fence)) {
        co_return;
    }
    if (!sent) {
        env_.window.toast((until ? QStringLiteral("Couldn't snooze that suggestion: ")
                                 : QStringLiteral("Couldn't dismiss that suggestion: ")) +
                          sent.error());
        co_return;
    }
    env_.deck.removeCard(card, label);
}

// ---- the next free slot

void TodayCardActions::scheduleInNextOpenSlot(const AssistCardItem& card) {
    if (!card.activityId) {
        return;
    }
    if (const std::optional<Activity> activity = findActivity(*card.activityId)) {
        QCoro::Task<> job = slotTask(*activity, card, false);
        (void)job;
    }
}

void TodayCardActions::moveToNextOpenSlot(const QUuid& activityId, const AssistCardItem& card) {
    if (const std::optional<Activity> activity = findActivity(activityId)) {
        QCoro::Task<> job = slotTask(*activity, card, true);
        (void)job;
    }
}

// Finds the next free gap and moves the activity into it. With fromConflict it moves an event that
// clashes; otherwise it gives a task its time and writes that into the scheduling metadata.
// Without storage it ends with no message.
QCoro::Task<> TodayCardActions::slotTask(Activity activity, AssistCardItem card,
                                         bool fromConflict) {
    const QPointer self(this);
    if (!env_.reads.hasStorage()) {
        co_return;
    }
    const AccountFence fence = env_.reads.account();
    // An event in conflict keeps a short length down to 15 minutes, while a task gets at least 30.
    // A 20-minute one searches for 20 in the first case and 30 in the second.
    const qint64 minutes = slotSearchMinutes(activity, fromConflict ? 15 : 30);
    const Instant now = clock_.now();
    // The zone's offset from UTC in seconds as of now. The single value covers the whole search.
    const qint32 offset = clock_.calendar().timeZone.offsetFromUtc(
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now.secondsSince1970 * 1000)));
    // A moved event names itself as the one to ignore, so that its present time does not count
    // against it.
    const std::optional<QString> ignore =
        fromConflict ? std::optional(lower(activity.id)) : std::nullopt;
    const QFuture<std::optional<corvanta_core::SlotSuggestion>> searching =
        env_.reads.nextFreeSlot(minutes, ignore, offset, fence);
    const std::optional<corvanta_core::SlotSuggestion> slot = co_await searching;
    if (!self || !stillOpen(fence)) {
        co_return;
    }
    if (!slot) {
        env_.window.toast(QStringLiteral("No open slot in the next 14 days"));
        co_return;
    }
    // The card and its activity as they are now: either may have gone while the search ran.
    if (!env_.deck.isOnDeck(card.key)) {
        co_return;
    }
    const std::optional<Activity> current = findActivity(activity.id);
    if (!current) {
        co_return;
    }
    // Built from the current copy, not from the one passed in, so edits made while the search ran
    // are kept.
    Activity moved = *current;
    // The slot is the whole free gap; the activity keeps its own length inside it.
    const double ownLength =
        current->endTime.secondsSince1970 - current->startTime.secondsSince1970;
    // A 45-minute activity in a gap from 10:00 to 12:00 ends at 10:45. An activity without a
    // length takes the searched minutes, 30, which makes 1800 seconds.
    const double length = ownLength > 0 ? ownLength : static_cast<double>(minutes) * 60;
    moved.startTime = Instant{slot->start};
    // The gap's end is a real limit, since the search used whole minutes: an activity of 45.5
    // minutes can be given a gap of 45 and is then cut to fit.
    moved.endTime = Instant{std::min(slot->end, slot->start + length)};
    if (!fromConflict) {
        const std::optional<std::string> description =
            moved.description ? std::optional(moved.description->toStdString()) : std::nullopt;
        // The metadata lives inside the description, so it is read from there, changed and encoded
        // again over the same text. An event in conflict skips this and changes just its times.
        SchedulingMetadata metadata =
            SchedulingMetadata::fromCore(corvanta_core::parse_scheduling_metadata(description));
        metadata.dueDate = moved.startTime;
        metadata.scheduledSlotAssigned = true;
        const std::optional<std::string> encoded =
            corvanta_core::encode_scheduling_metadata(description, metadata.coreMetadata());
        moved.description =
            encoded ? std::optional(QString::fromStdString(*encoded)) : std::nullopt;
    }
    // The answer may come before saveActivity returns or much later. The callback therefore holds
    // copies and tests both the object and the account again.
    env_.writes.saveActivity(moved, [self, fence, moved, card, fromConflict](bool stored) {
        if (!self || !self->stillOpen(fence)) {
            return;
        }
        self->rescheduled(moved, card, fromConflict, stored);
    });
}

void TodayCardActions::rescheduled(const Activity& moved, const AssistCardItem& card,
                                   bool fromConflict, bool stored) {
    if (!stored) {
        env_.window.toast(
            QStringLiteral("Couldn't reschedule the activity: It could not be saved on this "
                           "device."));
        return;
    }
    if (fromConflict) {
        const std::optional<Channel> channel = env_.reads.calendarChannel(moved);
        const QString key = moved.key.value_or(QString());
        const qsizetype colon = key.indexOf(QLatin1Char(':'));
        // An update is queued when the key has something after its first colon: "work:abc" has its
        // colon at 4 and 5 is below 8, while "work:" fails because 5 is not below 5. Without such
        // a key or a channel, the move stays local.
        if (channel && colon >= 0 && colon + 1 < key.size()) {
            env_.writes.queueCalendarUpdate(moved, *channel);
        }
        env_.deck.markHandled(card);
        return;
    }
    env_.deck.markHandled(card);
    // A task is opened to show its new time; a moved event returns above without opening.
    env_.window.openActivity(moved);
}

// ---- conversations

QCoro::Task<std::optional<MessageThread>> TodayCardActions::resolveConversation(
    AssistCardItem card) {
    const QPointer self(this);
    if (card.threadId) {
        const QString wanted = *card.threadId;
        const std::optional<QUuid> parsed = parseUuid(wanted);
        // Compared exactly with the lower-case text of the stored row's id.
        if (parsed && uuidLower(*parsed) == wanted) {
            const QFuture<std::optional<MessageThread>> looking =
                env_.reads.queryThreadById(wanted);
            const std::optional<MessageThread> found = co_await looking;
            if (!self) {
                co_return std::nullopt;
            }
            // The row is compared with the wanted id again, and a thread without a stored row is
            // not accepted.
            if (found && found->threadRow && uuidLower(found->threadRow->id) == wanted) {
                co_return found;
            }
        }
    }
    if (card.conversationId) {
        const QFuture<std::optional<MessageThread>> looking =
            env_.reads.queryConversation(*card.conversationId, card.channelId);
        const std::optional<MessageThread> found = co_await looking;
        // No test of the object is needed, because nothing of it is touched after this wait; the
        // caller tests its own pointer.
        co_return found;
    }
    co_return std::nullopt;
}

void TodayCardActions::openCardConversation(const AssistCardItem& card) {
    QCoro::Task<> job = openConversationTask(card);
    (void)job;
}

QCoro::Task<> TodayCardActions::openConversationTask(AssistCardItem card) {
    const QPointer self(this);
    const AccountFence fence = env_.reads.account();
    QCoro::Task<std::optional<MessageThread>> resolving = resolveConversation(card);
    const std::optional<MessageThread> thread = co_await std::move(resolving);
    if (!self || !stillOpen(fence) || !thread) {
        co_return;
    }
    env_.window.openThread(*thread);
}

void TodayCardActions::draftReply(const AssistCardItem& card) {
    // A refusal from begin ends the call before any work starts. After a success the key stays in
    // use until draftTask reaches its last line.
    if (drafting_ == nullptr || !drafting_->begin(card.key)) {
        return;
    }
    QCoro::Task<> job = draftTask(card);
    (void)job;
}

QCoro::Task<> TodayCardActions::draftTask(AssistCardItem card) {
    const QPointer self(this);
    // The key set is a separate object and may go away on its own during a wait, so it is watched
    // as well.
    const QPointer keys(drafting_);
    const AccountFence fence = env_.reads.account();
    QCoro::Task<std::optional<MessageThread>> resolving = resolveConversation(card);
    const std::optional<MessageThread> thread = co_await std::move(resolving);
    if (!self || !keys) {
        co_return;
    }
    // Nested rather than returning early, so that a missing thread or a changed account still
    // reaches the end call below and the card stops showing as drafting.
    if (thread && stillOpen(fence)) {
        const QString transcript = co_await env_.reads.transcript(*thread);
        if (!self || !keys) {
            co_return;
        }
        if (stillOpen(fence)) {
            // The draft is set before the thread opens, so it is already there when the
            // conversation comes up. The reply text is empty; the transcript is what it carries.
            env_.window.setPendingReplyDraft(
                PendingReplyDraft{thread->id, thread->conversationExternalId, thread->channelId(),
                                  QString(), transcript});
            env_.window.openThread(*thread);
        }
    }
    drafting_->end(card.key);
}

// ---- open

void TodayCardActions::openCard(const AssistCardItem& card) {
    // There is no default branch, so the compiler can warn when a new kind is missing.
    switch (card.kind) {
        case Kind::conflict:
        case Kind::overdueCheckin:
        case Kind::rsvp:
        case Kind::lingeringTask:
        case Kind::meetingPrep:
            if (card.activityId) {
                // The activity may have been deleted since the card was made; nothing opens then.
                if (const std::optional<Activity> activity = findActivity(*card.activityId)) {
                    env_.window.openActivity(*activity);
                }
            }
            return;
        case Kind::catchUp:
        case Kind::awaitingReply:
        case Kind::waitingOnThem:
        case Kind::commitment:
            openCardConversation(card);
            return;
        case Kind::staleContact:
        case Kind::birthday:
        case Kind::anniversary:
            openContactCard(card);
            return;
        case Kind::duplicateContacts:
            env_.window.reviewDuplicateContacts();
            return;
        case Kind::focusTime:
            env_.window.openFocusHold(card);
            return;
        case Kind::weeklyReview:
            env_.window.showWeeklyReview();
            return;
        // These kinds have no page of their own; their buttons do the work.
        case Kind::noisySender:
        case Kind::behaviorRule:
        case Kind::behaviorSnooze:
        case Kind::suggestedAutomation:
        case Kind::connectSuggestion:
            return;
    }
}

// Runs the card's main action and tells whether its kind has one. True does not mean that
// something was started or succeeded: a commitment card without an id still answers true.
bool TodayCardActions::acceptCard(const AssistCardItem& card) {
    switch (card.kind) {
        case Kind::overdueCheckin:
            env_.deck.complete(card);
            return true;
        case Kind::commitment:
            createCommitmentTask(card);
            return true;
        case Kind::birthday:
        case Kind::anniversary:
            createSpecialDateReminder(card);
            return true;
        case Kind::noisySender:
            // Without an unsubscribe link the archive rule is made straight away. With one, the
            // confirmation comes first and makes the rule later.
            if (!card.canUnsubscribe) {
                autoArchiveSender(card);
            } else if (card.sender) {
                prepareUnsubscribe(*card.sender, card);
            }
            return true;
        case Kind::behaviorRule:
            autoArchiveSender(card);
            return true;
        case Kind::lingeringTask:
            env_.deck.letGo(card);
            return true;
        case Kind::behaviorSnooze:
            createSnoozeMacro(card);
            return true;
        case Kind::suggestedAutomation:
            requestRuleApproval(card);
            return true;
        case Kind::duplicateContacts:
            env_.window.reviewDuplicateContacts();
            return true;
        case Kind::focusTime:
            env_.window.openFocusHold(card);
            return true;
        case Kind::connectSuggestion:
            // On a connect suggestion the sender field holds the id of the source to connect, not
            // a mail address.
            if (card.sender) {
                startSuggestedConnection(*card.sender, card);
            }
            return true;
        case Kind::weeklyReview:
            env_.window.showWeeklyReview();
            return true;
        case Kind::conflict:
        case Kind::catchUp:
        case Kind::awaitingReply:
        case Kind::waitingOnThem:
        case Kind::rsvp:
        case Kind::staleContact:
        case Kind::meetingPrep:
            return false;
    }
    // Reached for a value outside the enum, since every listed kind returns above.
    return false;
}

// The deck can dismiss most cards by itself, but a connect suggestion has to be refused at its
// service first. Without an id in sender, nothing happens and the card stays.
void TodayCardActions::dismissDeckCard(const AssistCardItem& card) {
    if (card.kind != Kind::connectSuggestion) {
        env_.deck.dismissCard(card);
    } else if (card.sender) {
        dismissConnectSuggestion(*card.sender, card);
    }
}

// Splits as dismissDeckCard does, with the time and label handed on.
void TodayCardActions::snoozeDeckCard(const AssistCardItem& card, Instant until,
                                      const QString& label) {
    if (card.kind != Kind::connectSuggestion) {
        env_.deck.snoozeCard(card, until, label);
    } else if (card.sender) {
        snoozeConnectSuggestion(*card.sender, until, label, card);
    }
}

// This and the methods below adapt the tile's interface to TodayCardActions and decide nothing
// themselves.
void TodayTileOperations::openCard(const AssistCardItem& card) {
    actions_.openCard(card);
}

void TodayTileOperations::rescheduleCard(const AssistCardItem& card) {
    actions_.scheduleInNextOpenSlot(card);
}

void TodayTileOperations::rescheduleConflict(const AssistCardItem& card, const QUuid& eventId) {
    // The arguments change places here: the tile names the card first, the action the event.
    actions_.moveToNextOpenSlot(eventId, card);
}

std::function<void()> TodayTileOperations::createTaskAction(const AssistCardItem& card) {
    return actions_.createTaskAction(card);
}

void TodayTileOperations::autoArchiveSender(const AssistCardItem& card) {
    actions_.autoArchiveSender(card);
}

void TodayTileOperations::createSnoozeMacro(const AssistCardItem& card) {
    actions_.createSnoozeMacro(card);
}

void TodayTileOperations::approveSuggestedRule(const AssistCardItem& card) {
    actions_.requestRuleApproval(card);
}

void TodayTileOperations::draftReply(const AssistCardItem& card) {
    actions_.draftReply(card);
}

void TodayTileOperations::unsubscribeSender(const QString& sender, const AssistCardItem& card) {
    // Opens the confirmation; the sender is not unsubscribed by this call.
    actions_.prepareUnsubscribe(sender, card);
}

void TodayTileOperations::startConnection(const QString& source, const AssistCardItem& card) {
    actions_.startSuggestedConnection(source, card);
}

void TodayTileOperations::snoozeConnectSuggestion(const QString& source, Instant until,
                                                  const AssistCardItem& card,
                                                  const QString& label) {
    // Label and card are swapped against the order of this method's own parameters.
    actions_.snoozeConnectSuggestion(source, until, label, card);
}

void TodayTileOperations::dismissConnectSuggestion(const QString& source,
                                                   const AssistCardItem& card) {
    actions_.dismissConnectSuggestion(source, card);
}

}  // namespace corvanta::desktop

#include "moc_today_card_actions.cpp"
