/*
 * Turns a conversation into model rows for the thread view and fills in the bodies of its open
 * messages. setThread is the way in: it sorts the messages, swaps them into the model, marks them
 * read on first show and starts a read for each open row without a body. The rows read the
 * controller's sorted_, hydrated_ and expanded_ directly, so a change to these has to be followed
 * by a model signal. Reads finish later through futures, and their continuations check that the
 * controller still exists before they touch it. The outbox status beside the conversation is
 * loaded the same way.
 */
#include "thread/thread_detail_controller.hpp"

#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QSettings>
#include <algorithm>
#include <corvanta/html_text.hpp>
#include <corvanta/text_keys.hpp>

#include "data/data_manager.hpp"
#include "mailrender/markdown_text.hpp"
#include "messages/message_service.hpp"
#include "store/local_data_service.hpp"
#include "thread/attachment_list.hpp"
#include "ui/date_formats.hpp"
#include "ui/url_opener.hpp"

namespace corvanta::desktop {

namespace {

QString extractName(const QString& raw) {
    return QString::fromStdString(corvanta_core::extract_name(raw.toStdString()));
}

}  // namespace

// Gives nothing for a message that is not an email or whose data does not decode to a body. The
// row's HTML roles then return empty strings and its content flags false.
std::optional<EmailDisplayContent> displayContentOf(const Message& message) {
    if (message.type != Message::MessageType::email) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> body = decodeBodyDictionary(message.data);
    if (!body) {
        return std::nullopt;
    }
    const MessageBodies bodies = messageTextAndHTML(*body);
    return EmailDisplayContent::create(bodies.text, bodies.html);
}

namespace {

Instant systemNow() {
    // Instant counts seconds, so the milliseconds become a fraction: 1500 ms gives 1.5.
    return Instant{double(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

}  // namespace

// Hashes the whole sender string, address included, so the same sender gets the same colour in
// each run. For "A" (byte 65) the hash is 5381 * 33 + 65 = 177638, and 177638 % 7 = 6 picks
// "#5856d6". A missing sender is hashed as "unknown". Overflow on long senders just wraps, as the
// type is unsigned.
QString threadAvatarColor(const std::optional<QString>& sender) {
    static const char* const kPalette[] = {"#007aff", "#28cd41", "#ff9500", "#af52de",
                                           "#ff2d55", "#59adc4", "#5856d6"};
    const QByteArray bytes = sender.value_or(QStringLiteral("unknown")).toUtf8();
    quint64 hash = 5381;
    for (const char c : bytes) {
        // Without the cast to unsigned char, bytes above 127 would be negative where char is
        // signed, and the colour of a non-ASCII name would depend on the platform.
        hash = hash * 33 + quint64(static_cast<unsigned char>(c));
    }
    return QString::fromLatin1(kPalette[hash % 7]);
}

// A missing sender gives "?", but a sender whose extracted name is empty gives an empty string.
QString threadAvatarInitial(const std::optional<QString>& sender) {
    if (!sender) {
        return QStringLiteral("?");
    }
    const QString name = extractName(*sender);
    if (name.isEmpty()) {
        return {};
    }
    // One character, not one UTF-16 unit.
    const int length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    // Upper-casing can lengthen the text: "ß" becomes "SS".
    return name.left(length).toUpper();
}

// Names three people at most and counts the rest: five names A to E give "A, B, C, +2".
QString threadSenderSummary(const QStringList& names) {
    if (names.isEmpty()) {
        return QStringLiteral("Unknown");
    }
    QString out = names.mid(0, 3).join(QStringLiteral(", "));
    if (names.size() > 3) {
        out += QStringLiteral(", +") + QString::number(names.size() - 3);
    }
    return out;
}

// Tells whether a queued action is a send for this conversation, in this channel. A payload that
// does not parse as a JSON object, or has no string threadId, counts as not belonging.
bool threadOutboxEntryBelongs(const corvanta_core::ActionQueueEntry& entry,
                              const MessageThread& thread) {
    if (entry.action_type != "send") {
        return false;
    }
    const QJsonDocument payload = QJsonDocument::fromJson(QByteArray::fromStdString(entry.payload));
    if (!payload.isObject()) {
        return false;
    }
    const QJsonValue threadId = payload.object().value(QStringLiteral("threadId"));
    if (!threadId.isString() || threadId.toString() != thread.conversationExternalId) {
        return false;
    }
    const std::optional<QUuid> channel = thread.channelId();
    // A thread without a channel matches only entries without one, so an entry of some channel
    // does not show up there just because the external ids are equal.
    if (!channel) {
        return !entry.channel_id.has_value();
    }
    return entry.channel_id && QString::fromStdString(*entry.channel_id).toLower() ==
                                   channel->toString(QUuid::WithoutBraces).toLower();
}

// Joins kind and message id, as in "replyAll:" followed by the id, so a change of either gives a
// different identity.
QString InlineReplyMode::identity() const {
    const char* name = kind == Kind::reply      ? "reply"
                       : kind == Kind::replyAll ? "replyAll"
                                                : "forward";
    return QLatin1String(name) + QLatin1Char(':') + message.id.toString(QUuid::WithoutBraces);
}

int ThreadMessageRows::rowCount(const QModelIndex& parent) const {
    // The list is flat: a row has no children, hence 0 for a valid parent.
    return parent.isValid() ? 0 : int(owner_.sorted_.size());
}

QHash<int, QByteArray> ThreadMessageRows::roleNames() const {
    return {{MessageIdRole, "messageId"},
            {SenderNameRole, "senderName"},
            {SenderTooltipRole, "senderTooltip"},
            {InitialRole, "initial"},
            {AvatarColorRole, "avatarColor"},
            {TimeTextRole, "timeText"},
            {PreviewRole, "preview"},
            {ExpandedRole, "expanded"},
            {IsLastRole, "isLast"},
            {IsEmailRole, "isEmail"},
            {HydratedRole, "hydrated"},
            {FullHtmlRole, "fullHtml"},
            {CollapsedHtmlRole, "collapsedHtml"},
            {HidesQuoteContainersRole, "hidesQuoteContainers"},
            {BodyTextRole, "bodyText"},
            {HasDisplayContentRole, "hasDisplayContent"},
            {FullHasRemoteRole, "fullHasRemote"},
            {CollapsedHasRemoteRole, "collapsedHasRemote"},
            {ResolvingBodyImagesRole, "resolvingBodyImages"},
            {AttachmentListRole, "attachmentList"},
            {MarkdownHtmlRole, "markdownHtml"}};
}

QVariant ThreadMessageRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const int row = index.row();
    // The header shows the message as the thread holds it; the card the stored one.
    const Message& m = owner_.sorted_.at(row);
    const auto prepared = owner_.hydrated_.constFind(m.id);
    // Until a row is hydrated its content is worked out from the message the thread holds, so a
    // message that arrived with its body can be shown at once.
    const std::optional<EmailDisplayContent> content =
        prepared != owner_.hydrated_.constEnd() ? prepared->content : displayContentOf(m);
    switch (role) {
        case MessageIdRole:
            return m.id.toString(QUuid::WithoutBraces);
        case SenderNameRole:
            return m.sender ? extractName(*m.sender) : QStringLiteral("Unknown");
        case SenderTooltipRole:
            return m.sender.value_or(QStringLiteral("Unknown"));
        case InitialRole:
            return threadAvatarInitial(m.sender);
        case AvatarColorRole:
            return threadAvatarColor(m.sender);
        case TimeTextRole:
            return relativeTimeString(m.timestamp, owner_.services_.now());
        case PreviewRole:
            return QString::fromStdString(
                corvanta_core::decode_html_entities(m.preview.toStdString()));
        case ExpandedRole:
            return owner_.isExpanded(row);
        case IsLastRole:
            return row == rowCount() - 1;
        case IsEmailRole:
            return owner_.displayedMessage(row).type == Message::MessageType::email;
        case HydratedRole:
            return prepared != owner_.hydrated_.constEnd();
        case FullHtmlRole:
            return content ? content->fullHTML : QString();
        case CollapsedHtmlRole:
            return content ? content->collapsedHTML.value_or(QString()) : QString();
        case HidesQuoteContainersRole:
            return content && content->hidesKnownHTMLQuoteContainers;
        case BodyTextRole:
            return owner_.displayedMessage(row).preview;
        case HasDisplayContentRole:
            return content.has_value();
        // Checked for the full and the collapsed HTML separately, because remote content may be
        // present in one and not in the other.
        case FullHasRemoteRole:
            return content && EmailDisplayContent::containsRemoteContent(content->fullHTML);
        case CollapsedHasRemoteRole:
            return content && content->collapsedHTML &&
                   EmailDisplayContent::containsRemoteContent(*content->collapsedHTML);
        case ResolvingBodyImagesRole:
            return prepared != owner_.hydrated_.constEnd() && prepared->resolvingImages;
        case AttachmentListRole:
            return QVariant::fromValue<QObject*>(owner_.attachmentList(m.id));
        case MarkdownHtmlRole:
            return markdownInlineHtml(owner_.displayedMessage(row).preview);
        default:
            return {};
    }
}

// The callbacks keep references to both arguments, which must therefore outlive every controller
// using the result. No change centre is set here, so the constructor falls back to the shared one.
ThreadDetailController::Services ThreadDetailController::servicesOf(DataManager& dataManager,
                                                                    MessageService& messages) {
    Services s;
    s.fetchMessage = [&dataManager](const QUuid& id) { return dataManager.queryMessage(id); };
    s.markRead = [&messages](const QList<Message>& list) {
        messages.markRead(list, true, TriageOrigin::threadOpen);
    };
    s.now = systemNow;
    s.outboxEntries = [&dataManager] {
        // The service pointer is fetched on the calling thread and used on the database queue. If
        // it is null the result is an empty list, which clears the outbox status.
        return dataManager.dbQueue().run([service = dataManager.localDataService()] {
            QList<corvanta_core::ActionQueueEntry> out;
            if (service != nullptr) {
                out = service->failedUserActions();
                out += service->outboxScheduledSends();
            }
            return out;
        });
    };
    return s;
}

ThreadDetailController::ThreadDetailController(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), rows_(*this) {
    if (!services_.now) {
        services_.now = systemNow;
    }
    changes_ = services_.changes ? services_.changes : &ChangeCenter::shared();
    // Observers run on the posting thread: hand off to this one.
    QPointer<ThreadDetailController> self(this);
    queueToken_ = changes_->observe(QStringLiteral("ActionQueueChanged"), [self](const auto&) {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self) {
                    self->refreshOutboxEntries();
                }
            },
            Qt::QueuedConnection);
    });
}

// Continuations hold their own copy of the alive_ pointer, so they can still read the flag after
// this object is gone and return before using any member.
ThreadDetailController::~ThreadDetailController() {
    *alive_ = false;
    changes_->remove(queueToken_);
}

// Each call takes a new number, and a result is dropped unless its number is still the latest. If
// reads 1 and 2 are both under way, the result of 1 finds outboxLoad_ at 2 and returns, whichever
// finishes first.
void ThreadDetailController::refreshOutboxEntries() {
    if (!services_.outboxEntries) {
        return;
    }
    const quint64 load = ++outboxLoad_;
    const std::shared_ptr<bool> alive = alive_;
    services_.outboxEntries().then(
        this, [this, alive, load](const QList<corvanta_core::ActionQueueEntry>& entries) {
            // Only the latest read, for the conversation still shown.
            if (!*alive || load != outboxLoad_) {
                return;
            }
            QList<corvanta_core::ActionQueueEntry> mine;
            for (const auto& e : entries) {
                // Compares with the thread shown now, not the one shown when the read began.
                // setThread starts a new read on a change of conversation, which makes an older
                // result stale.
                if (threadOutboxEntryBelongs(e, thread_)) {
                    mine << e;
                }
            }
            // Failed sends move to the front, and the order within each group is kept.
            // outboxEntryFailed and outboxStatusText look only at the first entry, so one failure
            // takes precedence over scheduled sends.
            std::stable_partition(mine.begin(), mine.end(),
                                  [](const auto& e) { return e.status == "failed"; });
            outbox_ = std::move(mine);
            emit outboxChanged();
        });
}

void ThreadDetailController::openOutbox() {
    if (services_.openOutbox) {
        services_.openOutbox();
    }
}

bool ThreadDetailController::outboxEntryFailed() const {
    return !outbox_.isEmpty() && outbox_.first().status == "failed";
}

// Describes the first entry only, for example "Scheduled" followed by a dot and the local date and
// time. A failed entry that has a scheduled time shows it too. The stored time is in seconds,
// hence the factor 1000.
QString ThreadDetailController::outboxStatusText() const {
    if (outbox_.isEmpty()) {
        return {};
    }
    const auto& first = outbox_.first();
    QString text =
        first.status == "failed" ? QStringLiteral("Not sent") : QStringLiteral("Scheduled");
    if (first.scheduled_for) {
        const QDateTime at =
            QDateTime::fromMSecsSinceEpoch(qint64(*first.scheduled_for * 1000.0)).toLocalTime();
        text += QStringLiteral(" · ") + QLocale().toString(at, QLocale::ShortFormat);
    }
    return text;
}

// Takes both a new conversation and an update of the current one. The order matters: outdated
// bodies go first, then the data is swapped and the model told, and only then are replies checked
// and reads started, since those steps look at the new thread_ and sorted_.
void ThreadDetailController::setThread(const MessageThread& thread) {
    QList<Message> sorted = thread.messages;
    // The sort is stable so that messages with equal timestamps keep the thread's order and do not
    // change places between updates, which would force a model reset.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Message& a, const Message& b) { return a.timestamp < b.timestamp; });
    QList<QUuid> before;
    QList<QUuid> after;
    for (const Message& m : sorted_) {
        before << m.id;
    }
    for (const Message& m : sorted) {
        after << m.id;
    }
    // A stored change of a message of the conversation: its row keeps what it read, unless
    // the thread's version now has a body of its own.
    for (const Message& m : sorted) {
        auto it = hydrated_.find(m.id);
        if (it != hydrated_.end() && m.data && m.data != it->message.data) {
            hydrated_.erase(it);
        }
    }
    // With the same ids in the same order a dataChanged is enough, and the view can keep its
    // delegates. An added, removed or moved message, such as a, b becoming b, a, needs a full
    // reset.
    const bool sameRows = before == after;
    // Copied before thread_ is overwritten, for the comparison further down.
    const QString previousId = thread_.id;
    if (!sameRows) {
        rows_.beginResetModel();
    }
    thread_ = thread;
    sorted_ = std::move(sorted);
    // Done before the model signals, because a view may answer them by reading the attachment
    // lists straight away.
    syncAttachmentLists();
    if (!sameRows) {
        rows_.endResetModel();
    } else if (!sorted_.isEmpty()) {
        emit rows_.dataChanged(rows_.index(0), rows_.index(int(sorted_.size()) - 1));
    }
    const bool otherConversation = thread.id != previousId;
    emit threadChanged();
    // An update of the same conversation skips this read; the ActionQueueChanged observer picks up
    // later outbox changes.
    if (otherConversation || !shown_) {
        refreshOutboxEntries();
    }
    // An open reply to a message the conversation no longer holds would answer the previous
    // conversation: it closes.
    if (reply_ && rowOf(reply_->message.id) < 0 && latestMessage().id != reply_->message.id) {
        reply_.reset();
        emit replyModeChanged();
    }
    // Runs once, so a message that arrives while the thread is open is not marked read by the
    // update that brings it.
    if (!shown_) {
        shown_ = true;
        markReadOnOpen();
    }
    for (int i = 0; i < sorted_.size(); ++i) {
        // Can be called for each row: it returns at once for rows that are collapsed, hydrated or
        // already being read.
        loadFullMessage(i);
    }
}

// The last row is open whatever expanded_ says. Once a newer message follows it, it stays open
// only if its id is in the set.
bool ThreadDetailController::isExpanded(int row) const {
    return row == sorted_.size() - 1 || expanded_.contains(sorted_.at(row).id);
}

Message ThreadDetailController::displayedMessage(int row) const {
    const Message& m = sorted_.at(row);
    const auto it = hydrated_.constFind(m.id);
    return it != hydrated_.constEnd() ? it->message : m;
}

// The participants in the thread row are used only when no messages are loaded. Duplicates are
// removed after the names are extracted, so two addresses with the same name count once, at the
// first place.
QStringList ThreadDetailController::participantNames() const {
    QStringList names;
    if (!sorted_.isEmpty()) {
        for (const Message& m : sorted_) {
            if (m.sender) {
                names << extractName(*m.sender);
            }
        }
    } else if (thread_.threadRow && thread_.threadRow->participants) {
        for (const QString& p : *thread_.threadRow->participants) {
            names << extractName(p);
        }
    }
    names.removeDuplicates();
    return names;
}

Message ThreadDetailController::latestMessage() const {
    return thread_.latestMessage(services_.now());
}

void ThreadDetailController::markReadOnOpen() {
    if (!services_.markRead) {
        return;
    }
    if (thread_.messages.isEmpty()) {
        // With no messages loaded, the thread row's flag decides. If there is no thread row the
        // latest message is marked anyway.
        if (thread_.threadRow && thread_.threadRow->isAllRead) {
            return;
        }
        services_.markRead({latestMessage()});
        return;
    }
    QList<Message> unread;
    for (const Message& m : thread_.messages) {
        if (!m.isRead) {
            unread << m;
        }
    }
    if (!unread.isEmpty()) {
        services_.markRead(unread);
    }
}

int ThreadDetailController::rowOf(const QUuid& id) const {
    for (int i = 0; i < sorted_.size(); ++i) {
        if (sorted_.at(i).id == id) {
            return i;
        }
    }
    return -1;
}

// Does nothing for an id without a row, so callers need not check that the message is still in the
// conversation.
void ThreadDetailController::rowChanged(const QUuid& id) {
    const int row = rowOf(id);
    if (row >= 0) {
        syncAttachmentList(row);
        emit rows_.dataChanged(rows_.index(row), rows_.index(row));
    }
}

// Collapsing leaves hydrated_ alone, so opening the row again needs no second read.
void ThreadDetailController::toggleExpanded(const QString& messageId) {
    const QUuid id = QUuid::fromString(messageId);
    if (expanded_.contains(id)) {
        expanded_.remove(id);
    } else {
        expanded_.insert(id);
    }
    rowChanged(id);
    const int row = rowOf(id);
    if (row >= 0) {
        loadFullMessage(row);
    }
}

void ThreadDetailController::toggleInlineReply(const InlineReplyMode& mode) {
    if (reply_ == mode) {
        reply_.reset();
    } else {
        reply_ = mode;
        const QUuid latest = mode.message.id;
        // Keeps the message being answered open even after a newer one takes over the last row.
        expanded_.insert(latest);
        rowChanged(latest);
    }
    emit replyModeChanged();
}

// An unknown kind returns before anything changes. For "reply" nothing is assigned, so it relies
// on the default kind of InlineReplyMode.
void ThreadDetailController::toggleInlineReply(const QString& kind) {
    InlineReplyMode mode;
    if (kind == QLatin1String("replyAll")) {
        mode.kind = InlineReplyMode::Kind::replyAll;
    } else if (kind == QLatin1String("forward")) {
        mode.kind = InlineReplyMode::Kind::forward;
    } else if (kind != QLatin1String("reply")) {
        return;
    }
    mode.message = latestMessage();
    toggleInlineReply(mode);
}

bool ThreadDetailController::openLink(const QString& url) {
    return UrlOpener::shared().open(QUrl(url));
}

bool ThreadDetailController::alwaysLoadRemoteImages() const {
    // Read from the settings on each call, so there is no cached copy to keep in step with the
    // stored value.
    return QSettings().value(QStringLiteral("alwaysLoadRemoteImages"), false).toBool();
}

void ThreadDetailController::setAlwaysLoadRemoteImages(bool on) {
    if (on == alwaysLoadRemoteImages()) {
        return;
    }
    QSettings().setValue(QStringLiteral("alwaysLoadRemoteImages"), on);
    emit alwaysLoadRemoteImagesChanged();
}

void ThreadDetailController::closeInlineReply() {
    if (reply_) {
        reply_.reset();
        emit replyModeChanged();
    }
}

// Moves an open row from the thread's version of a message to the stored one. At most one read per
// message is under way, as its id stays in loading_ until the result arrives.
void ThreadDetailController::loadFullMessage(int row) {
    if (!isExpanded(row)) {
        return;
    }
    // A copy, because setThread may replace sorted_ before the read finishes.
    const Message held = sorted_.at(row);
    if (hydrated_.contains(held.id) || loading_.contains(held.id)) {
        return;
    }
    // A message that came with its body needs no read.
    if (held.data || !services_.fetchMessage) {
        completeHydration(held);
        return;
    }
    loading_.insert(held.id);
    ++reads_;
    const std::shared_ptr<bool> alive = alive_;
    services_.fetchMessage(held.id).then(this,
                                         [this, alive, held](const std::optional<Message>& stored) {
                                             if (!*alive) {
                                                 return;
                                             }
                                             loading_.remove(held.id);
                                             Message shown = held;
                                             // If the store does not have the message, the held
                                             // version is completed instead, so the row does not
                                             // wait for a body that will not come. Otherwise the
                                             // stored version replaces it, except for channel,
                                             // connection and source, which keep the thread's
                                             // values.
                                             if (stored) {
                                                 shown = *stored;
                                                 shown.channel = held.channel;
                                                 shown.connection = held.connection;
                                                 shown.source = held.source;
                                             }
                                             completeHydration(shown);
                                         });
}

}  // namespace corvanta::desktop
