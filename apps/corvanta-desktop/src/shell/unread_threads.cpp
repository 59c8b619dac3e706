/*
 * Keeps the list of unread inbox threads and pushes its size to a badge, which here is a D-Bus
 * signal. Notifications and direct calls lead to refresh(), which queries, filters the answer with
 * isUnread() and hands the rest to publish(). Sign-out publishes an empty list and raises
 * generation_, so an answer to an earlier query no longer matches and is dropped.
 */
#include "shell/unread_threads.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QVariantMap>

#include "data/change_names.hpp"
#include "live/queued_observer.hpp"

namespace corvanta::desktop {

namespace {

// The positions after each grapheme, in order.
QList<qsizetype> unreadGraphemeEnds(const QString& text) {
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // toNextBoundary() gives -1 after the last boundary, so an empty text yields an empty list.
    while (finder.toNextBoundary() > 0) {
        ends.append(finder.position());
    }
    return ends;
}

}  // namespace

LauncherEntryBadge::LauncherEntryBadge(QString desktopFileId, QString connectionName)
    : appUri_(QStringLiteral("application://") + desktopFileId + QStringLiteral(".desktop")),
      connectionName_(std::move(connectionName)) {}

void LauncherEntryBadge::setCount(std::optional<int> count) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/com/corvanta/desktop"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    // The variant's C++ type picks the D-Bus type: qint64 is sent as a 64-bit integer, a plain int
    // as 32 bits.
    properties.insert(QStringLiteral("count"), qint64(count.value_or(0)));
    properties.insert(QStringLiteral("count-visible"), count.has_value());
    signal << appUri_ << properties;
    // QDBusConnection(name) looks up an existing connection; it does not open one.
    QDBusConnection bus = connectionName_.isEmpty() ? QDBusConnection::sessionBus()
                                                    : QDBusConnection(connectionName_);
    bus.send(signal);
}

UnreadThreads::UnreadThreads(InboxQuery query, UnreadBadge& badge, std::function<Instant()> now,
                             ChangeCenter& changes, QObject* parent)
    : QObject(parent),
      query_(std::move(query)),
      badge_(badge),
      now_(std::move(now)),
      changes_(changes) {}

UnreadThreads::~UnreadThreads() {
    // The center may outlive this object, and the registered callbacks hold `this`.
    for (ChangeCenter::Token t : tokens_) {
        changes_.remove(t);
    }
}

void UnreadThreads::subscribe() {
    // The work is handed to this object's thread.
    const auto later = [this](const QString& name, void (UnreadThreads::*method)()) {
        tokens_.append(
            observeQueued(changes_, name, this,
                          [this, method](const ChangeNotification&) { (this->*method)(); }));
    };
    later(changes::loggedIn, &UnreadThreads::signedIn);
    later(changes::messagesUpdated, &UnreadThreads::messagesChanged);
    later(changes::loggedOut, &UnreadThreads::signedOut);
}

void UnreadThreads::refresh() {
    const quint64 generation = generation_;
    QPointer<UnreadThreads> self(this);
    query_(kQueryLimit, [self, generation](QList<MessageThread> threads) {
        if (!self || self->generation_ != generation) {
            return;
        }
        // Read once, so the whole list is judged against the same instant.
        const Instant now = self->now_();
        QList<MessageThread> unread;
        for (MessageThread& t : threads) {
            if (isUnread(t, now)) {
                unread.append(std::move(t));
            }
        }
        self->publish(std::move(unread));
    });
}

void UnreadThreads::signedIn() {
    signedOut_ = false;
    refresh();
}

void UnreadThreads::messagesChanged() {
    if (!signedOut_) {
        refresh();
    }
}

void UnreadThreads::signedOut() {
    // Raised before publishing, so a refresh() begun earlier cannot refill the emptied list.
    ++generation_;
    signedOut_ = true;
    publish({});
}

void UnreadThreads::publish(QList<MessageThread> threads) {
    // Stored before the signal, because TrayMenu::rebuild() reads threads() while handling it.
    threads_ = std::move(threads);
    badge_.setCount(threads_.isEmpty() ? std::nullopt
                                       : std::optional<int>(static_cast<int>(threads_.size())));
    emit changed();
}

bool UnreadThreads::isUnread(const MessageThread& thread, Instant now) {
    const Message latest = thread.latestMessage(now);
    // The comparison is strict: a snooze ending exactly now no longer hides the thread.
    if (latest.snoozedUntil && *latest.snoozedUntil > now) {
        return false;
    }
    if (!thread.messages.isEmpty()) {
        return std::any_of(thread.messages.cbegin(), thread.messages.cend(),
                           [](const Message& m) { return !m.isRead; });
    }
    // Without loaded messages the row decides; a thread with neither counts as unread.
    return !thread.threadRow || !thread.threadRow->isAllRead;
}

QString UnreadThreads::menuTitle(const MessageThread& thread) {
    const QString names = thread.participantNames();
    QString title =
        names.isEmpty() ? thread.subject() : names + QStringLiteral(": ") + thread.subject();
    const QList<qsizetype> ends = unreadGraphemeEnds(title);
    if (ends.size() > kMaxTitleLength) {
        // Index 46 holds the end of the 47th grapheme, so 47 graphemes and three dots make 50.
        title = title.left(ends[kMaxTitleLength - 4]) + QStringLiteral("...");
    }
    return title;
}

}  // namespace corvanta::desktop

#include "moc_unread_threads.cpp"
