/*
 * Shows notification requests through the desktop's D-Bus notification service and turns its
 * signals into callbacks. entries_ holds requests by identifier: a deadline means waiting for its
 * time, showing means a Notify call is due or unanswered, and a nonzero notification id means the
 * service has accepted one. byNotification_ leads from that id back to the identifier. add goes to
 * show directly or through arm and fire, and sendNotify records the id from the answer. start must
 * run first, because sends wait until the capabilities request it makes has been answered.
 */
#include "notifications/notifier.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "notifications/notification_scheme.hpp"
#include "notifications/notifications_log.hpp"

namespace corvanta::desktop {

// Starts with the snooze action prefix, but snoozeMinutes gives none for it because no number
// follows, so it cannot be mistaken for a lead time.
const QString PresentedActions::kSnoozeChooserKey = QStringLiteral("CORVANTA_SNOOZE_CHOOSE");
const QString PresentedActions::kSnoozeChooserTitle = QStringLiteral("Snooze\u2026");

const QString Notifier::kService = QStringLiteral("org.freedesktop.Notifications");
const QString Notifier::kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString Notifier::kInterface = QStringLiteral("org.freedesktop.Notifications");

namespace {

// Serves both as the capability the service announces and as the key of the reply action.
const QString kInlineReplyKey = QStringLiteral("inline-reply");
constexpr std::chrono::milliseconds kLongestWait{60'000};
// The freedesktop sound name of an incoming message, the desktop's default alert.
const QString kDefaultSoundName = QStringLiteral("message-new-instant");

// The ampersand goes first: replaced last, it would also hit the entities just written and turn
// "&lt;" into "&amp;lt;".
QString notifierEscapeMarkup(QString text) {
    return text.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"));
}

}  // namespace

// Fits a category's actions to what the service can show. The result is a flat list of alternating
// keys and titles, beginning with the default action. What cannot be a button is returned beside
// it: the reply field and the snooze choices behind the chooser.
PresentedActions PresentedActions::of(const QList<NotificationAction>& categoryActions,
                                      const QStringList& capabilities) {
    PresentedActions out;
    if (!capabilities.contains(QStringLiteral("actions"))) {
        return out;
    }
    out.actions = {kDefaultActionIdentifier, QString()};
    QList<NotificationAction> buttons;
    for (const auto& a : categoryActions) {
        if (a.textInput) {
            // Only the first text action becomes the reply field. A text action is never turned
            // into a plain button, since a click could not deliver its text.
            if (!out.inlineReply && capabilities.contains(kInlineReplyKey)) {
                out.inlineReply = a;
            }
            continue;
        }
        buttons.append(a);
    }
    // Snooze leads are gathered only when the buttons do not fit. From Join, Open and many leads,
    // the leads move to snoozeChoices in their order and one chooser button stands in for them.
    if (buttons.size() > kMaxButtons) {
        QList<NotificationAction> kept;
        for (const auto& a : buttons) {
            if (notification_scheme::snoozeMinutes(a.identifier)) {
                out.snoozeChoices.append(a);
            } else {
                kept.append(a);
            }
        }
        if (!out.snoozeChoices.isEmpty()) {
            // One place is kept free so that the chooser is not itself cut off by the limit below.
            kept = kept.mid(0, kMaxButtons - 1);
            kept.append({.identifier = kSnoozeChooserKey, .title = kSnoozeChooserTitle});
        }
        // Also limits a category that has too many buttons but no snooze leads to gather.
        buttons = kept.mid(0, kMaxButtons);
    }
    for (const auto& a : buttons) {
        out.actions << a.identifier << a.title;
    }
    if (out.inlineReply) {
        out.actions << kInlineReplyKey << out.inlineReply->title;
    }
    return out;
}

Notifier::Notifier(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

// The timer callbacks hold this object's pointer, so none may outlive it.
Notifier::~Notifier() {
    for (const auto& e : std::as_const(entries_)) {
        if (e.timer != 0) {
            options_.scheduler->cancel(e.timer);
        }
    }
}

// Subscribes to the service's signals before asking for its capabilities, which releases any
// waiting sends.
void Notifier::start() {
    auto& bus = options_.bus;
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(handleActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(handleClosed(uint, uint)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationReplied"), this,
                SLOT(handleReplied(uint, QString)));
    watcher_ =
        new QDBusServiceWatcher(kService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString&) {
                // A new service knows none of the old ids: what was shown is gone.
                QStringList gone;
                // The identifiers are collected first because forget erases from the container
                // being walked. Entries that wait for a deadline or have a call out are kept,
                // since they are still to be shown.
                for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
                    if (it->notificationId != 0 && !it->deadline && !it->showing) {
                        gone.append(it.key());
                    }
                }
                for (const auto& id : gone) {
                    forget(id);
                }
                // The new service may support other features than the last one.
                fetchCapabilities();
            });
    fetchCapabilities();
}

void Notifier::fetchCapabilities() {
    const auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                     QStringLiteral("GetCapabilities"));
    auto* w = new QDBusPendingCallWatcher(options_.bus.asyncCall(call), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        if (reply.isError()) {
            qCWarning(lcNotifications).noquote()
                << "[Notifications] no capabilities:" << reply.error().message();
            // A failure counts as an answer with no capabilities. The waiting requests are then
            // still sent, in their plainest form, and each completion hears of its own error.
            capabilities_.clear();
        } else {
            capabilities_ = reply.value();
        }
        serviceReachable_ = !reply.isError();
        capabilitiesKnown_ = true;
        // The list is emptied before the loop, because a completion may add new requests while it
        // runs.
        const auto waiting = std::exchange(waitingForCapabilities_, {});
        for (const auto& [id, done] : waiting) {
            sendNotify(id, done);
        }
    });
}

// Adding under a known identifier replaces that request. The entry keeps its notification id, so a
// notification on screen is updated in place. The completion of a timed request reports that it
// was accepted, not that it was shown.
void Notifier::add(const NotificationRequest& request, Completion done) {
    if (request.identifier.isEmpty()) {
        done(QStringLiteral("a notification needs an identifier"));
        return;
    }
    auto it = entries_.find(request.identifier);
    // While a call is out, its answer has yet to bring the id to replace. The new request waits
    // for it in a single slot, where a newer one pushes out the older.
    if (it != entries_.end() && it->showing) {
        if (it->queued) {
            it->queued->second(std::nullopt);  // replaced before it was shown
        }
        it->queued = std::pair{request, std::move(done)};
        return;
    }
    if (it == entries_.end()) {
        it = entries_.insert(request.identifier, Entry{});
    }
    if (it->timer != 0) {
        options_.scheduler->cancel(it->timer);
        it->timer = 0;
    }
    it->request = request;
    it->deadline.reset();
    if (request.trigger) {
        // An explicit date wins over the interval. An interval is turned into a wall-clock moment
        // once, here, and a negative one counts as now.
        it->deadline = request.trigger->date ? *request.trigger->date
                                             : Instant{options_.wallClock().secondsSince1970 +
                                                       std::max(request.trigger->seconds, 0.0)};
        arm(request.identifier);
        done(std::nullopt);
        return;
    }
    show(request.identifier, std::move(done));
}

// Waits for the entry's deadline in steps. With 150 seconds left it sleeps 60, 60 and 30,
// measuring against the wall clock after each. A deadline already reached fires at once, without a
// timer.
void Notifier::arm(const QString& identifier) {
    auto it = entries_.find(identifier);
    if (it == entries_.end() || !it->deadline) {
        return;
    }
    if (it->timer != 0) {
        options_.scheduler->cancel(it->timer);
        it->timer = 0;
    }
    const double left = it->deadline->secondsSince1970 - options_.wallClock().secondsSince1970;
    if (left <= 0) {
        fire(identifier);
        return;
    }
    // Event-loop timers may run a few percent late on long waits: wait at most a minute at a
    // time and measure again, which also bounds how late a missed wake or clock change shows.
    const auto delay =
        std::min(std::chrono::milliseconds(qint64(std::ceil(left * 1000.0))), kLongestWait);
    it->timer = options_.scheduler->after(delay, [this, identifier] {
        auto e = entries_.find(identifier);
        if (e != entries_.end()) {
            // This timer has run out; the zero keeps arm from cancelling it a second time.
            e->timer = 0;
            // The timer runs on a clock that may drift from the wall clock: measure again.
            arm(identifier);
        }
    });
}

// Measures all deadlines anew at once, so a jump of the wall clock need not wait for the current
// step to end.
void Notifier::rearm() {
    // Works on a copy of the keys and looks each one up again, because arm may fire an entry and a
    // completion may then change the container.
    const QStringList ids = entries_.keys();
    for (const auto& id : ids) {
        if (entries_.contains(id) && entries_[id].deadline) {
            arm(id);
        }
    }
}

void Notifier::fire(const QString& identifier) {
    auto it = entries_.find(identifier);
    if (it == entries_.end()) {
        return;
    }
    // Cleared before showing: an entry never has a deadline and the showing flag together, and the
    // removal methods rely on that to tell waiting from shown.
    it->deadline.reset();
    // The caller's completion was already used when the request was accepted, so a late failure
    // can only be logged.
    show(identifier, [identifier](std::optional<QString> error) {
        if (error) {
            qCWarning(lcNotifications).noquote()
                << "[Notifications] failed to show" << identifier << ":" << *error;
        }
    });
}

// The entry must exist, since looking it up here would create an empty one; add and fire both make
// sure of it. The flag is set even while capabilities are awaited, so that a second add queues up.
void Notifier::show(const QString& identifier, Completion done) {
    entries_[identifier].showing = true;
    if (!capabilitiesKnown_) {
        waitingForCapabilities_.append({identifier, std::move(done)});
        return;
    }
    sendNotify(identifier, std::move(done));
}

const NotificationCategory* Notifier::category(const QString& identifier) const {
    for (const auto& c : categories_) {
        if (c.identifier == identifier) {
            return &c;
        }
    }
    return nullptr;
}

// Builds the Notify call from the entry as it is now. An unknown category yields no buttons beyond
// the default action.
void Notifier::sendNotify(const QString& identifier, Completion done) {
    auto it = entries_.find(identifier);
    if (it == entries_.end()) {
        done(std::nullopt);  // removed while waiting
        return;
    }
    const NotificationRequest& r = it->request;
    const NotificationCategory* c = category(r.categoryIdentifier);
    const PresentedActions presented =
        PresentedActions::of(c ? c->actions : QList<NotificationAction>{}, capabilities_);
    // Kept with the entry because the service later reports only an id and a key, and the signal
    // handlers need to know what was offered.
    it->snoozeChoices = presented.snoozeChoices;
    it->inlineReply = presented.inlineReply;

    QString body = r.subtitle.isEmpty() ? r.body : r.subtitle + u'\n' + r.body;
    // Escaped only for a service that reads markup; any other would show the entities as text.
    if (capabilities_.contains(QStringLiteral("body-markup"))) {
        body = notifierEscapeMarkup(body);
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), options_.desktopEntry);
    // The urgency hint must travel as a byte, hence the uchar: 2 is critical and 1 is normal.
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue(
                     uchar(r.interruptionLevel == InterruptionLevel::timeSensitive ? 2 : 1)));
    if (r.defaultSound) {
        hints.insert(QStringLiteral("sound-name"), kDefaultSoundName);
    }
    if (r.attachmentPath) {
        hints.insert(QStringLiteral("image-path"),
                     QUrl::fromLocalFile(*r.attachmentPath).toString());
    }
    if (presented.inlineReply) {
        hints.insert(QStringLiteral("x-kde-reply-placeholder-text"),
                     presented.inlineReply->textInputPlaceholder);
        hints.insert(QStringLiteral("x-kde-reply-submit-button-text"),
                     presented.inlineReply->textInputButtonTitle);
    }
    // Zero asks for a new notification and any other value replaces that one. It is captured for
    // the answer, which has to know whether something was on screen before.
    const uint replacesId = it->notificationId;
    auto call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The final -1 leaves the time on screen to the service.
    call << options_.appName << replacesId << QString() << r.title << body << presented.actions
         << hints << -1;
    auto* w = new QDBusPendingCallWatcher(options_.bus.asyncCall(call), this);
    connect(
        w, &QDBusPendingCallWatcher::finished, this,
        [this, identifier, replacesId, done = std::move(done)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusPendingReply<uint> reply = *finished;
            auto e = entries_.find(identifier);
            // The flag matters as well as the entry: an identifier removed and then added again
            // with a trigger has an entry that is merely waiting, and this answer does not belong
            // to it.
            if (e == entries_.end() || !e->showing) {
                // Removed while the call was out: take the new notification away again.
                if (!reply.isError()) {
                    auto close = QDBusMessage::createMethodCall(
                        kService, kPath, kInterface, QStringLiteral("CloseNotification"));
                    close << reply.value();
                    options_.bus.asyncCall(close);
                }
                done(std::nullopt);
                return;
            }
            e->showing = false;
            // Taken out of the entry now, because the entry may be erased below and a completion
            // may change the container.
            auto queued = std::exchange(e->queued, std::nullopt);
            if (reply.isError()) {
                // A failed first showing leaves nothing to track. After a failed replacement the
                // entry stays, because it still carries the earlier notification's id.
                if (replacesId == 0) {
                    entries_.erase(e);
                }
                done(reply.error().message());
            } else {
                const uint nid = reply.value();
                // The service may answer with a different id than the one it was asked to replace,
                // and the old one must then no longer lead here.
                if (replacesId != 0 && replacesId != nid) {
                    byNotification_.remove(replacesId);
                }
                e->notificationId = nid;
                byNotification_.insert(nid, identifier);
                done(std::nullopt);
            }
            // Added last, when the new id is recorded, so that the queued request replaces the
            // notification just shown.
            if (queued) {
                add(queued->first, std::move(queued->second));
            }
        });
}

// Drops an entry with its timer and its id mapping. It does not close anything on screen; that is
// up to the caller.
void Notifier::forget(const QString& identifier) {
    auto it = entries_.find(identifier);
    if (it == entries_.end()) {
        return;
    }
    if (it->timer != 0) {
        options_.scheduler->cancel(it->timer);
    }
    if (it->notificationId != 0) {
        byNotification_.remove(it->notificationId);
    }
    // The queued completion is called only after the entry is gone, so it may add the same
    // identifier again.
    auto queued = std::exchange(it->queued, std::nullopt);
    entries_.erase(it);
    if (queued) {
        queued->second(std::nullopt);
    }
}

void Notifier::removePending(const QStringList& identifiers) {
    for (const auto& id : identifiers) {
        auto it = entries_.find(id);
        // Without a deadline the request is not pending but shown or being shown, which is the
        // concern of removeDelivered.
        if (it == entries_.end() || !it->deadline) {
            continue;
        }
        if (it->notificationId == 0) {
            forget(id);
        } else {
            // The earlier notification of this identifier stays on screen.
            options_.scheduler->cancel(it->timer);
            it->timer = 0;
            it->deadline.reset();
        }
    }
}

void Notifier::removeDelivered(const QStringList& identifiers) {
    for (const auto& id : identifiers) {
        auto it = entries_.find(id);
        if (it == entries_.end() || it->deadline) {
            continue;
        }
        const uint nid = it->notificationId;
        // The id is zero while a first Notify call has not been answered, so there is nothing to
        // close yet.
        if (nid != 0) {
            auto close = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                        QStringLiteral("CloseNotification"));
            close << nid;
            options_.bus.asyncCall(close);
        }
        forget(id);  // also one whose Notify call is still out: its answer closes it
    }
}

QList<NotificationRequest> Notifier::pendingRequests() const {
    QList<NotificationRequest> out;
    for (const auto& e : entries_) {
        if (e.deadline) {
            out.append(e.request);
        }
    }
    return out;
}

QList<NotificationRequest> Notifier::deliveredRequests() const {
    QList<NotificationRequest> out;
    // A request whose Notify call is still out counts too: its picture must outlive attachment
    // sweeps until the service has read it, and a removal by prefix must take it away.
    for (const auto& e : entries_) {
        if (!e.deadline && (e.showing || e.notificationId != 0)) {
            out.append(e.request);
        }
    }
    return out;
}

void Notifier::setCategories(const QList<NotificationCategory>& categories) {
    categories_ = categories;
}

std::optional<uint> Notifier::notificationId(const QString& requestIdentifier) const {
    const auto it = entries_.constFind(requestIdentifier);
    // Zero stands for no notification yet and is reported as none.
    if (it == entries_.constEnd() || it->notificationId == 0) {
        return std::nullopt;
    }
    return it->notificationId;
}

// Finds the entry in two steps, from the id to the identifier to the entry. The pointer lasts only
// until entries_ changes, so callers copy what they need before removing anything.
const Notifier::Entry* Notifier::entryFor(uint notificationId) const {
    const auto id = byNotification_.constFind(notificationId);
    if (id == byNotification_.constEnd()) {
        return nullptr;
    }
    const auto it = entries_.constFind(*id);
    return it == entries_.constEnd() ? nullptr : &*it;
}

void Notifier::respond(const NotificationResponse& response) {
    if (onResponse) {
        onResponse(response);
    }
}

void Notifier::handleActionInvoked(uint id, const QString& actionKey) {
    const Entry* e = entryFor(id);
    if (e == nullptr || actionKey == kInlineReplyKey) {
        return;  // not ours; a reply arrives with its text through NotificationReplied
    }
    NotificationResponse r{.requestIdentifier = e->request.identifier,
                           .actionIdentifier = actionKey,
                           .userInfo = e->request.userInfo,
                           .text = std::nullopt};
    // The chooser is not an action of the category, so it never reaches onResponse. The gathered
    // leads go to onSnoozeChoice instead, with the response as context.
    if (actionKey == PresentedActions::kSnoozeChooserKey) {
        if (onSnoozeChoice) {
            onSnoozeChoice(r, e->snoozeChoices);
        }
        return;
    }
    respond(r);
}

void Notifier::handleReplied(uint id, const QString& text) {
    const Entry* e = entryFor(id);
    if (e == nullptr || !e->inlineReply) {
        return;
    }
    // The signal carries no action key, so the identifier comes from the reply action kept when
    // the notification was sent.
    respond({.requestIdentifier = e->request.identifier,
             .actionIdentifier = e->inlineReply->identifier,
             .userInfo = e->request.userInfo,
             .text = text});
}

void Notifier::handleClosed(uint id, uint reason) {
    const Entry* e = entryFor(id);
    if (e == nullptr || e->deadline || e->showing) {
        return;  // not ours, or already being replaced
    }
    // Copied first, because forget destroys the entry they come from.
    const QString requestIdentifier = e->request.identifier;
    const QVariantMap userInfo = e->request.userInfo;
    // Forgotten before the callback, so onClosed may add the same identifier anew.
    forget(requestIdentifier);
    if (onClosed) {
        // Only 1 to 3 are cast to the enum; a 0 or a 4 becomes undefined.
        const CloseReason r =
            reason >= 1 && reason <= 3 ? CloseReason(reason) : CloseReason::undefined;
        onClosed(requestIdentifier, userInfo, r);
    }
}

}  // namespace corvanta::desktop

#include "moc_notifier.cpp"
