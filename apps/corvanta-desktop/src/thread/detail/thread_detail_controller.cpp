/*
 * Drives the detail view of one conversation: setThread takes in a thread, sorts its messages by
 * time and starts the reads that fill in the rest. The list model ThreadMessageRows holds no
 * messages of its own; it reads the controller's sorted_ and hydrated_ and caches a prepared card
 * per message, so a card has to be forgotten before a change is announced. Bodies, outbox entries,
 * reply channel, standard actions and related activities arrive asynchronously, and answers tied
 * to a conversation are dropped once a newer request has raised their counter. The reply panel
 * exists only while a reply mode and a channel are both set. User actions go out through the
 * optional services, and most methods do nothing when theirs is null.
 */
#include "thread/detail/thread_detail_controller.hpp"

#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QSettings>
#include <algorithm>
#include <corvanta/html_text.hpp>
#include <corvanta/text_keys.hpp>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "data/message_rows.hpp"
#include "data/outbox_rows.hpp"
#include "live/queued_observer.hpp"
#include "mailrender/markdown_text.hpp"
#include "messages/message_service.hpp"
#include "models/display/time_of_day.hpp"
#include "notifications/snooze.hpp"
#include "thread/detail/attachment_list.hpp"
#include "ui/date_formats.hpp"
#include "ui/url_opener.hpp"

namespace corvanta::desktop {

namespace {

QString extractName(const QString& raw) {
    return QString::fromStdString(corvanta_core::extract_name(raw.toStdString()));
}

}  // namespace

// Gives nothing for a message that is not an email or whose data does not decode. cardOf then
// serves empty HTML and reports no remote content.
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

// Dividing by 1000.0 keeps the milliseconds as a fraction. This is the clock used when the
// services bring none.
Instant systemNow() {
    return Instant{double(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

}  // namespace

// Hashes the whole sender string, not the extracted name, so one sender string gets the same
// colour in every run. For "A" (byte 65) the hash is 5381 * 33 + 65 = 177638, which leaves 6
// modulo 7 and picks "#5856d6". On long input the unsigned hash wraps around, which is well
// defined.
QString threadAvatarColor(const std::optional<QString>& sender) {
    static const char* const kPalette[] = {"#007aff", "#28cd41", "#ff9500", "#af52de",
                                           "#ff2d55", "#59adc4", "#5856d6"};
    const QByteArray bytes = sender.value_or(QStringLiteral("unknown")).toUtf8();
    quint64 hash = 5381;
    for (const char c : bytes) {
        // Without the cast to unsigned char, bytes above 127 would be sign-extended where char is
        // signed, and non-ASCII senders would get other colours there.
        hash = hash * 33 + quint64(static_cast<unsigned char>(c));
    }
    return QString::fromLatin1(kPalette[hash % 7]);
}

// A missing sender gives "?", while a sender whose extracted name is empty gives an empty string.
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
    // Upper-casing works on a string rather than a QChar, so a surrogate pair stays whole and the
    // result may be longer than its input: "ß" becomes "SS".
    return name.left(length).toUpper();
}

// Names three senders and counts the rest: five names A to E give "A, B, C, +2", and exactly three
// get no suffix.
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

// An entry belongs when it is a send, its payload names this conversation and its channel is the
// thread's. A thread without a channel matches only entries without one, so the same conversation
// id under another channel is not mixed in.
bool threadOutboxEntryBelongs(const corvanta_core::ActionQueueEntry& entry,
                              const MessageThread& thread) {
    if (entry.action_type != "send") {
        return false;
    }
    // A payload that does not parse gives a null document, so the entry simply does not belong.
    const QJsonDocument payload = QJsonDocument::fromJson(QByteArray::fromStdString(entry.payload));
    if (!payload.isObject()) {
        return false;
    }
    const QJsonValue threadId = payload.object().value(QStringLiteral("threadId"));
    if (!threadId.isString() || threadId.toString() != thread.conversationExternalId) {
        return false;
    }
    const std::optional<QUuid> channel = thread.channelId();
    if (!channel) {
        return !entry.channel_id.has_value();
    }
    // Both ids are lower-cased because the queue holds the channel as text, whose case may differ
    // from QUuid's own output.
    return entry.channel_id && QString::fromStdString(*entry.channel_id).toLower() ==
                                   channel->toString(QUuid::WithoutBraces).toLower();
}

// Joins the two lists without duplicates, newest start first. An activity found in both keeps the
// copy from byMessages, since that list is walked first, and the stable sort leaves equal start
// times in the order they were found.
QList<Activity> mergeRelatedActivities(const QList<Activity>& byMessages,
                                       const QList<Activity>& byThread) {
    QList<Activity> out;
    QSet<QUuid> seen;
    for (const QList<Activity>* list : {&byMessages, &byThread}) {
        for (const Activity& a : *list) {
            if (!seen.contains(a.id)) {
                seen.insert(a.id);
                out.push_back(a);
            }
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Activity& a, const Activity& b) {
        return a.startTime.secondsSince1970 > b.startTime.secondsSince1970;
    });
    return out;
}

// A someday activity shows the word in place of a relative time, so its startTime is not read
// here.
QString relatedActivitySubtitle(const Activity& activity, Instant now) {
    const QString when = activity.isSomeday() ? QStringLiteral("Someday")
                                              : relativeTimeString(activity.startTime, now);
    return activity.statusLabel() + QStringLiteral(" \u2022 ") + when;
}

// The first source with the action's slug decides. If its logo is missing or not SVG the search
// ends with nothing, even when a later source has the same slug.
std::optional<QString> standardActionLogoSvg(const StandardMessageAction& action,
                                             const QList<Source>& sources) {
    if (!action.iconSourceSlug) {
        return std::nullopt;
    }
    for (const Source& source : sources) {
        if (source.slug.compare(*action.iconSourceSlug, Qt::CaseInsensitive) != 0) {
            continue;
        }
        if (source.logo && source.logo->format.compare(u"svg", Qt::CaseInsensitive) == 0) {
            return source.logo->content;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Builds a key such as "replyAll:<message id>", which refreshInlineReply compares to tell whether
// the open panel still fits. The message's content is not part of it, so a changed body does not
// replace a panel in use.
QString InlineReplyMode::identity() const {
    const char* name = kind == Kind::reply      ? "reply"
                       : kind == Kind::replyAll ? "replyAll"
                                                : "forward";
    return QLatin1String(name) + QLatin1Char(':') +
           message.id.toString(QUuid::WithoutBraces).toUpper();
}

// The model is a flat list, and Qt asks such a model to report no children under a valid parent.
int ThreadMessageRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(owner_.sorted_.size());
}

// The names on the right are what a QML delegate binds to, so renaming one here means renaming it
// in the view too.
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

// Prepares a row's card on first use and then serves it from cards_, so the many roles read for
// one row share a single decoding of the body. The card does not notice later changes: rowChanged
// and setThread must forget it. The reference points into the cache and may not outlive the next
// insertion or removal, so callers copy what they need at once.
const ThreadMessageRows::Card& ThreadMessageRows::cardOf(int row) const {
    // The header shows the message as the thread holds it; the card the stored one.
    const Message& m = owner_.sorted_.at(row);
    if (const auto found = cards_.constFind(m.id); found != cards_.constEnd()) {
        return *found;
    }
    ++preparations_;
    const auto prepared = owner_.hydrated_.constFind(m.id);
    const bool hydrated = prepared != owner_.hydrated_.constEnd();
    const Message displayed = hydrated ? prepared->message : m;
    Card card;
    // A hydrated row takes the content stored with its hydration; otherwise the body is decoded
    // from whatever data the thread's own copy carries.
    card.content = hydrated ? prepared->content : displayContentOf(m);
    card.hydrated = hydrated;
    card.resolvingImages = hydrated && prepared->resolvingImages;
    card.isEmail = displayed.type == Message::MessageType::email;
    // The full and the collapsed HTML are scanned separately: an image present only in the full
    // HTML sets this flag and leaves the next one false.
    card.fullHasRemote =
        card.content && EmailDisplayContent::containsRemoteContent(card.content->fullHTML);
    card.collapsedHasRemote =
        card.content && card.content->collapsedHTML &&
        EmailDisplayContent::containsRemoteContent(*card.content->collapsedHTML);
    card.preview =
        QString::fromStdString(corvanta_core::decode_html_entities(m.preview.toStdString()));
    // The body text comes from the displayed message and is not entity-decoded, unlike the header
    // preview, which comes from the thread's copy.
    card.bodyText = displayed.preview;
    card.markdownHtml = markdownInlineHtml(displayed.preview);
    return *cards_.emplace(m.id, std::move(card));
}

QVariant ThreadMessageRows::data(const QModelIndex& index, int role) const {
    // The bound check comes first because sorted_.at needs a valid row, and a view may still ask
    // with an index from before a change.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const int row = index.row();
    const Message& m = owner_.sorted_.at(row);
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
            // Worked out against the clock on each read and kept out of the cached card, so any
            // dataChanged for the row also brings the relative time up to date.
            return relativeTimeString(m.timestamp, owner_.services_.now());
        case PreviewRole:
            return cardOf(row).preview;
        case ExpandedRole:
            return owner_.isExpanded(row);
        case IsLastRole:
            // Depends on the row count, so appending a message changes it for the former last row
            // as well. The dataChanged over all rows in setThread carries that to the view.
            return row == rowCount() - 1;
        case IsEmailRole:
            return cardOf(row).isEmail;
        case HydratedRole:
            return cardOf(row).hydrated;
        case FullHtmlRole: {
            const Card& card = cardOf(row);
            return card.content ? card.content->fullHTML : QString();
        }
        case CollapsedHtmlRole: {
            const Card& card = cardOf(row);
            // A body without a collapsed form reads as an empty string, which the view cannot tell
            // from having no content by this role alone.
            return card.content ? card.content->collapsedHTML.value_or(QString()) : QString();
        }
        case HidesQuoteContainersRole: {
            const Card& card = cardOf(row);
            return card.content && card.content->hidesKnownHTMLQuoteContainers;
        }
        case BodyTextRole:
            return cardOf(row).bodyText;
        case HasDisplayContentRole:
            return cardOf(row).content.has_value();
        case FullHasRemoteRole:
            return cardOf(row).fullHasRemote;
        case CollapsedHasRemoteRole:
            return cardOf(row).collapsedHasRemote;
        case ResolvingBodyImagesRole:
            return cardOf(row).resolvingImages;
        case AttachmentListRole:
            // Handed over as QObject* so that QML receives an object it can bind to.
            return QVariant::fromValue<QObject*>(owner_.attachmentList(m.id));
        case MarkdownHtmlRole:
            return cardOf(row).markdownHtml;
        default:
            return {};
    }
}

QFuture<std::optional<Message>> ThreadDetailOver::fetchMessage(const QUuid& id) {
    return stored_.queryMessage(id);
}

QFuture<QList<corvanta_core::ActionQueueEntry>> ThreadDetailOver::outboxEntries() {
    return outbox_.queryOutboxEntries();
}

// Matches actions against full messages: those that came without data are replaced by their stored
// version, the others are used as held. Order and number stay the same, because a message that
// cannot be read is passed on as it is.
QFuture<QList<StandardMessageAction>> ThreadDetailOver::standardActions(QList<Message> messages) {
    // The held messages' bodies are read only from the account they were shown for.
    return stored_.readWithStoredMessages(
        data_.accountFence(),
        [held = std::move(messages)](const MessageRows::StoredMessageRead& read) {
            QList<Message> prepared;
            prepared.reserve(held.size());
            for (const Message& m : held) {
                std::optional<Message> stored;
                // The reader itself may be empty, in which case matching runs on the held messages
                // alone.
                if (!m.data && read) {
                    stored = read(m.id);
                }
                if (stored) {
                    // Channel, connection and source are taken from the held message, so the
                    // matcher sees the same ones as the thread shown.
                    stored->channel = m.channel;
                    stored->connection = m.connection;
                    stored->source = m.source;
                    prepared.push_back(*stored);
                } else {
                    prepared.push_back(m);
                }
            }
            return MessageActionMatcher::actions(prepared, MessageActionMatcher::fixtures());
        });
}

QList<Source> ThreadDetailOver::sources() {
    return data_.sources();
}

QFuture<ConversationActivities> ThreadDetailOver::linkedActivities(const MessageThread& thread) {
    return data_.queryConversationActivities(thread);
}

// Opening a thread is passed on as threadOpen, unlike the methods below, which report userSingle
// or userBulk. Keep the origin right when adding a call, as it is the only thing here that tells
// automatic reading from the user's own.
void ThreadDetailOver::markReadOnOpen(const QList<Message>& messages) {
    messages_.markRead(messages, true, TriageOrigin::threadOpen);
}

void ThreadDetailOver::toggleFavorite(const Message& message) {
    messages_.toggleFavorite(message, TriageOrigin::userSingle);
}

void ThreadDetailOver::setRead(const QList<Message>& messages, bool read) {
    messages_.markRead(messages, read, TriageOrigin::userSingle);
}

void ThreadDetailOver::changeStatus(const QList<Message>& messages, Message::Status to,
                                    const QString& verb, ActionType action) {
    messages_.changeStatus(messages, to, verb, action, TriageOrigin::userBulk);
}

void ThreadDetailOver::snooze(const QList<Message>& messages, Instant until) {
    messages_.snooze(messages, until, TriageOrigin::userBulk);
}

void ThreadDetailOver::unsnooze(const QList<Message>& messages) {
    messages_.unsnooze(messages, TriageOrigin::userBulk);
}

// With the label "Archive" and the chord "Ctrl+E" this gives "Archive (Ctrl+E)". Without a desktop
// service or a chord the label stays bare.
QString ThreadDetailController::labelWithShortcut(const QString& label,
                                                  const QString& actionId) const {
    const QString chord =
        services_.desktop != nullptr ? services_.desktop->chordText(actionId) : QString();
    return chord.isEmpty() ? label : label + QStringLiteral(" (") + chord + QLatin1Char(')');
}

ThreadDetailController::ThreadDetailController(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), rows_(*this) {
    // The clock is later called without a check, so it has to be set before the first thread or
    // row is read.
    if (!services_.now) {
        services_.now = systemNow;
    }
    changes_ = services_.changes ? services_.changes : &ChangeCenter::shared();
    if (services_.desktop != nullptr) {
        services_.desktop->observeShortcuts(this, [this] {
            // The revision goes up before the signal, so a slot that reads it already sees the new
            // value.
            ++shortcutsRevision_;
            emit shortcutsChanged();
        });
    }
    // Observers run on the posting thread: hand off to this one.
    queueToken_ = observeQueued(*changes_, QStringLiteral("ActionQueueChanged"), this,
                                [this](const ChangeNotification&) { refreshOutboxEntries(); });
    // The tokens are kept because the destructor has to remove each observer from the change
    // center.
    tokens_ << observeQueued(
        *changes_, changes::inlineReplyRequested, this,
        [this](const ChangeNotification& note) { handleInlineReplyRequest(note.userInfo); });
    // A link written, an activity retitled or completed, a message changed: the related list
    // is computed again, once per burst.
    for (const QString& name : {changes::activitiesUpdated, changes::activityResourcesUpdated,
                                changes::messagesUpdated}) {
        tokens_ << observeQueued(*changes_, name, this,
                                 [this](const ChangeNotification&) { scheduleRelatedRefresh(); });
    }
}

// The flag is lowered first. Pending callbacks share ownership of it, so they can still read it
// after the controller is gone. The observers are then removed so that the change center stops
// calling into this object.
ThreadDetailController::~ThreadDetailController() {
    *alive_ = false;
    changes_->remove(queueToken_);
    for (const ChangeCenter::Token token : tokens_) {
        changes_->remove(token);
    }
}

// Reads the whole outbox and keeps this conversation's entries, filtering when the answer arrives.
// Runs when a conversation opens and again on each ActionQueueChanged.
void ThreadDetailController::refreshOutboxEntries() {
    if (services_.store == nullptr) {
        return;
    }
    const quint64 load = ++outboxLoad_;
    // Captured by value so the flag outlives the controller. The callback must test it before the
    // load counter, because the counter is a member and reading it needs a living object.
    const std::shared_ptr<bool> alive = alive_;
    thenOn(this, services_.store->outboxEntries(),
           [this, alive, load](const QList<corvanta_core::ActionQueueEntry>& entries) {
               // Only the latest read, for the conversation still shown.
               if (!*alive || load != outboxLoad_) {
                   return;
               }
               QList<corvanta_core::ActionQueueEntry> mine;
               for (const auto& e : entries) {
                   if (threadOutboxEntryBelongs(e, thread_)) {
                       mine << e;
                   }
               }
               // Failed entries move to the front and both groups keep their order: [scheduled A,
               // failed B] becomes [B, A]. outboxEntryFailed and outboxStatusText look at the
               // first entry alone and depend on this.
               std::stable_partition(mine.begin(), mine.end(),
                                     [](const auto& e) { return e.status == "failed"; });
               outbox_ = std::move(mine);
               emit outboxChanged();
           });
}

void ThreadDetailController::openOutbox() {
    if (services_.navigation != nullptr) {
        services_.navigation->openOutbox();
    }
}

// One look is enough: as failed entries come first, a first entry that has not failed means that
// none has.
bool ThreadDetailController::outboxEntryFailed() const {
    return !outbox_.isEmpty() && outbox_.first().status == "failed";
}

// Describes the first entry, for instance "Not sent · <date> <time>". Any status other than failed
// reads as "Scheduled", and the time is left out when the entry has none.
QString ThreadDetailController::outboxStatusText() const {
    if (outbox_.isEmpty()) {
        return {};
    }
    const auto& first = outbox_.first();
    QString text =
        first.status == "failed" ? QStringLiteral("Not sent") : QStringLiteral("Scheduled");
    if (first.scheduled_for) {
        // scheduled_for counts seconds and may have a fraction; 1.5 becomes 1500 ms.
        const QDateTime at =
            QDateTime::fromMSecsSinceEpoch(qint64(*first.scheduled_for * 1000.0)).toLocalTime();
        text += QStringLiteral(" · ") + QLocale().toString(at.date(), QLocale::ShortFormat) + u' ' +
                timeOfDayText(at.time());
    }
    return text;
}

// Takes both a new conversation and an update of the one shown. The rows change in one of three
// ways: same ids, only a dataChanged; ids added, single insertions; anything else, a model reset.
// Reply, outbox and loads come after the model is consistent again, since they read thread_ and
// sorted_.
void ThreadDetailController::setThread(const MessageThread& thread) {
    QList<Message> sorted = thread.messages;
    // The stable sort keeps messages with equal timestamps in the thread's order, so an unchanged
    // thread yields the same id list and causes no reset.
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
    // the thread's version now has a body of its own (neither the one read nor the one with
    // its images embedded).
    for (const Message& m : sorted) {
        auto it = hydrated_.find(m.id);
        // A thread copy without data says nothing about the body, so the hydration stays. When it
        // is erased, the loop at the end of this method hydrates the row again from the new data.
        if (it != hydrated_.end() && m.data && m.data != it->readData &&
            m.data != it->message.data) {
            hydrated_.erase(it);
        }
    }
    // Only ids and their order are compared; changed content in the same rows is covered by the
    // dataChanged below.
    const bool sameRows = before == after;
    // Messages only added (a reply that arrived, an older one read late): the rows shown stay
    // as they are, with their bodies and what the user chose in them, and the new ones are
    // inserted where they sort.
    bool onlyAdded = !sameRows && thread.id == thread_.id && before.size() < after.size();
    // Checks that the old ids all occur in the new list in the same order. For [a, c] against [a,
    // b, c], a matches at 0, b is passed over and c matches at 2, so only b was added. For [c, a],
    // c matches at 2, the new list then ends with a unmatched, and the rows are reset instead.
    for (qsizetype i = 0, j = 0; onlyAdded && i < before.size(); ++j) {
        if (j == after.size()) {
            onlyAdded = false;
        } else if (after.at(j) == before.at(i)) {
            ++i;
        }
    }
    // Remembered here because thread_ is overwritten before the comparison that needs it.
    const QString previousId = thread_.id;
    if (onlyAdded) {
        // Walks the new list while sorted_ grows to match it. With [a, c] and [a, b, c], row 0
        // agrees, b goes in at row 1, and c then agrees at row 2. Inserting one row at a time
        // keeps each announced index true for the model's state at that moment.
        for (qsizetype j = 0; j < sorted.size(); ++j) {
            if (j < sorted_.size() && sorted_.at(j).id == sorted.at(j).id) {
                continue;
            }
            rows_.beginInsertRows({}, int(j), int(j));
            sorted_.insert(j, sorted.at(j));
            rows_.endInsertRows();
        }
    } else if (!sameRows) {
        // The reset has to open before sorted_ is replaced, because rowCount and data read it
        // directly.
        rows_.beginResetModel();
    }
    thread_ = thread;
    // Needed after insertions too: the rows that stayed still hold the previous version of their
    // messages.
    sorted_ = std::move(sorted);
    // Cards built from the old messages must go before the views are told, since a view may call
    // data() from within the signal.
    rows_.forgetAll();
    syncAttachmentLists();
    if (!sameRows && !onlyAdded) {
        rows_.endResetModel();
    } else if (!sorted_.isEmpty()) {
        // Covers all rows, not just the new ones, because read state, relative times and the
        // last-row flag can change in rows that stayed.
        emit rows_.dataChanged(rows_.index(0), rows_.index(int(sorted_.size()) - 1));
    }
    const bool otherConversation = thread.id != previousId;
    const bool firstShow = !shown_;
    shown_ = true;
    emit threadChanged();
    if (firstShow || otherConversation) {
        emit conversationOpened();
    }
    // An open reply to a message the conversation no longer holds would answer the previous
    // conversation: it closes, and its seeded text goes with it.
    if (reply_ && rowOf(reply_->message.id) < 0 && latestMessage().id != reply_->message.id) {
        // The test above also accepts latestMessage because a conversation known only by its
        // thread row has no rows, yet a reply to it is still valid.
        seededBody_.reset();
        seededConversation_.reset();
        setReplyMode(std::nullopt);
    }
    // Runs on the first setThread only, so an update arriving after the user marked the thread
    // unread does not mark it read again.
    if (firstShow) {
        markReadOnOpen();
    }
    // These depend on which conversation is shown, so an update of the same one skips them and
    // leaves the reply channel and the actions as they are.
    if (firstShow || otherConversation) {
        consumePendingReplyDraft();
        refreshOutboxEntries();
        resolveReplyChannel();
        loadStandardActions();
    }
    if (otherConversation && !firstShow && !related_.isEmpty()) {
        // The previous conversation's links are not this one's: none until its own read answers.
        related_.clear();
        emit relatedActivitiesChanged();
    }
    refreshRelatedActivities();
    // Goes over all rows because loadFullMessage itself skips those that are collapsed, already
    // loaded or loading. A message that has just become the last one is expanded and gets its body
    // here.
    for (int i = 0; i < sorted_.size(); ++i) {
        loadFullMessage(i);
    }
}

// The last row is expanded whatever expanded_ says. When a newer message arrives, the former last
// row falls back to what the set holds for it. The row must be valid.
bool ThreadDetailController::isExpanded(int row) const {
    return row == sorted_.size() - 1 || expanded_.contains(sorted_.at(row).id);
}

Message ThreadDetailController::displayedMessage(int row) const {
    const Message& m = sorted_.at(row);
    const auto it = hydrated_.constFind(m.id);
    return it != hydrated_.constEnd() ? it->message : m;
}

// The thread row's participants are used only when no messages are held. Duplicates are removed
// after the names are extracted, so two addresses with the same name count once, in the place of
// the first.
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

// Also used when the thread holds no messages: actionMessages and markReadOnOpen then act on what
// this returns.
Message ThreadDetailController::latestMessage() const {
    return thread_.latestMessage(services_.now());
}

// Sends only the unread messages, and nothing when there are none. A thread without messages goes
// by its row's isAllRead and otherwise passes on the latest message in their place.
void ThreadDetailController::markReadOnOpen() {
    if (services_.triage == nullptr) {
        return;
    }
    if (thread_.messages.isEmpty()) {
        if (thread_.threadRow && thread_.threadRow->isAllRead) {
            return;
        }
        services_.triage->markReadOnOpen({latestMessage()});
        return;
    }
    QList<Message> unread;
    for (const Message& m : thread_.messages) {
        if (!m.isRead) {
            unread << m;
        }
    }
    if (!unread.isEmpty()) {
        services_.triage->markReadOnOpen(unread);
    }
}

// Gives -1 for an id the conversation does not hold, which callers take as a sign that there is no
// row to update.
int ThreadDetailController::rowOf(const QUuid& id) const {
    for (int i = 0; i < sorted_.size(); ++i) {
        if (sorted_.at(i).id == id) {
            return i;
        }
    }
    return -1;
}

// The attachment list and the card are brought up to date before the signal, because a view may
// read the row again from within it.
void ThreadDetailController::rowChanged(const QUuid& id) {
    const int row = rowOf(id);
    if (row >= 0) {
        syncAttachmentList(row);
        rows_.forget(id);
        emit rows_.dataChanged(rows_.index(row), rows_.index(row));
    }
}

// loadFullMessage runs after the set has changed, so expanding starts the read and collapsing
// falls out at its first check. The last row stays open either way.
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

// composerShown is sampled before and after because it depends on reply_; its signal goes out only
// when the answer changed. The panel is refreshed last, with the new mode in place.
void ThreadDetailController::setReplyMode(std::optional<InlineReplyMode> mode) {
    const bool wasShown = composerShown();
    reply_ = std::move(mode);
    emit replyModeChanged();
    if (wasShown != composerShown()) {
        emit composerShownChanged();
    }
    refreshInlineReply();
}

// Brings the panel in line with the mode and channel: an empty identity means that no panel is
// wanted. The channel is not part of the identity, so a new one replaces an open panel only
// because resolveReplyChannel clears the channel first.
void ThreadDetailController::refreshInlineReply() {
    const QString wanted =
        composerShown() && services_.replies != nullptr ? reply_->identity() : QString();
    // The second half compares "none wanted" with "none there". If the factory gave no panel last
    // time, the identity is equal but the panel is missing, and the next call tries again.
    if (wanted == inlineReplyIdentity_ && wanted.isEmpty() == (inlineReply_ == nullptr)) {
        return;
    }
    if (inlineReply_ != nullptr) {
        // The view may still hold it during this turn.
        inlineReply_->deleteLater();
        inlineReply_ = nullptr;
    }
    inlineReplyIdentity_ = wanted;
    if (!wanted.isEmpty()) {
        QPointer<ThreadDetailController> self(this);
        // The dismiss callback may fire after the controller is gone, hence the QPointer. It also
        // retires the very panel that calls it, which works because that panel is deleted later
        // and not on the spot.
        std::unique_ptr<InlineReplyPanelController> panel = services_.replies->makeInlineReply(
            *reply_, *replyChannel_, seededBody_, seededConversation_, [self] {
                if (self) {
                    self->dismissComposer();
                }
            });
        if (panel != nullptr) {
            // The controller becomes the QObject parent and takes over ownership before the
            // unique_ptr lets go.
            panel->setParent(this);
            inlineReply_ = panel.release();
        }
    }
    emit inlineReplyChanged();
}

// Asking for the mode already open closes it. A different kind, or another message, switches the
// reply over without closing first.
void ThreadDetailController::toggleInlineReply(const InlineReplyMode& mode) {
    if (reply_ == mode) {
        setReplyMode(std::nullopt);
        return;
    }
    // The latest message opens with the reply area, even when the user had collapsed it.
    const QUuid latest = latestMessage().id;
    expanded_.insert(latest);
    rowChanged(latest);
    setReplyMode(mode);
}

// An unknown kind is ignored and leaves an open reply as it is. The known ones address the latest
// message.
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

// Read from the settings on each call and not held in a member, so a value set elsewhere is seen
// here and outlives the controller.
bool ThreadDetailController::alwaysLoadRemoteImages() const {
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
        setReplyMode(std::nullopt);
    }
}

// Unlike closeInlineReply, this also drops the seeded text, so the next reply starts without it.
// The seeds go first, since closing refreshes the panel.
void ThreadDetailController::dismissComposer() {
    seededBody_.reset();
    seededConversation_.reset();
    closeInlineReply();
}

// The panel is refreshed even when the channel is unchanged, which gives one that could not be
// made earlier another chance.
void ThreadDetailController::setReplyChannel(std::optional<Channel> channel) {
    const bool wasShown = composerShown();
    if (replyChannel_ != channel) {
        replyChannel_ = std::move(channel);
        emit replyChannelChanged();
    }
    if (wasShown != composerShown()) {
        emit composerShownChanged();
    }
    refreshInlineReply();
}

void ThreadDetailController::resolveReplyChannel() {
    // Raised before the early return, so an older lookup still under way is void even when no new
    // one starts.
    const quint64 lookup = ++replyLookup_;
    const std::optional<QUuid> channelId = latestMessage().channelId;
    // Nothing of the previous conversation stays while the lookup runs: a reply in that gap
    // would go out from the wrong account.
    setReplyChannel(std::nullopt);
    if (!channelId || services_.replies == nullptr) {
        return;
    }
    const std::shared_ptr<bool> alive = alive_;
    thenOn(
        this, services_.replies->channels(*channelId),
        [this, alive, lookup, channelId](const QList<Channel>& found) {
            // The channel is compared again because an update of the same conversation can bring a
            // latest message from another channel without starting a new lookup.
            if (!*alive || lookup != replyLookup_ || latestMessage().channelId != channelId) {
                return;
            }
            setReplyChannel(found.isEmpty() ? std::nullopt : std::optional<Channel>(found.first()));
        });
}

// Takes the pending draft only if it is meant for this thread; another one is left waiting. It is
// cleared before use so that it opens one reply only, and the seeds are set before the toggle
// because making the panel hands them on.
void ThreadDetailController::consumePendingReplyDraft() {
    if (services_.replies == nullptr) {
        return;
    }
    const std::optional<PendingReplyDraft> draft = services_.replies->pendingReplyDraft();
    if (!draft || !draft->matches(thread_)) {
        return;
    }
    services_.replies->clearPendingReplyDraft();
    seededBody_ = draft->body;
    seededConversation_ = draft->streamingConversation;
    toggleInlineReply(QStringLiteral("reply"));
}

// Anything but the string "replyAll", a missing mode included, means a plain reply. The type check
// keeps other variant types from being converted to text. As this toggles, a second request of the
// same kind closes the reply.
void ThreadDetailController::handleInlineReplyRequest(const QVariantMap& userInfo) {
    const QVariant mode = userInfo.value(QStringLiteral("mode"));
    const bool replyAll =
        mode.typeId() == QMetaType::QString && mode.toString() == QLatin1String("replyAll");
    toggleInlineReply(replyAll ? QStringLiteral("replyAll") : QStringLiteral("reply"));
}

// Empties the list before reading, so the previous conversation's actions cannot be chosen while
// the new ones load. The counter goes up first, which voids an older read even without a store.
void ThreadDetailController::loadStandardActions() {
    const quint64 load = ++actionsLoad_;
    if (!standardActions_.isEmpty()) {
        standardActions_.clear();
        emit standardActionsChanged();
    }
    if (services_.store == nullptr) {
        return;
    }
    const std::shared_ptr<bool> alive = alive_;
    thenOn(this, services_.store->standardActions(thread_.messages),
           [this, alive, load](const QList<StandardMessageAction>& actions) {
               // A load for a conversation no longer shown is dropped.
               if (!*alive || load != actionsLoad_) {
                   return;
               }
               standardActions_ = actions;
               emit standardActionsChanged();
           });
}

// The sources are fetched once for the whole list. An action without an SVG logo gets an empty
// logoSvg and still carries its icon name.
QVariantList ThreadDetailController::standardActionsList() const {
    const QList<Source> sources =
        services_.store != nullptr ? services_.store->sources() : QList<Source>{};
    QVariantList out;
    for (const StandardMessageAction& a : standardActions_) {
        out << QVariantMap{
            {QStringLiteral("id"), a.id},
            {QStringLiteral("label"), a.label},
            {QStringLiteral("icon"), a.icon},
            {QStringLiteral("logoSvg"), standardActionLogoSvg(a, sources).value_or(QString())}};
    }
    return out;
}

void ThreadDetailController::openStandardAction(const QString& id) {
    for (const StandardMessageAction& a : standardActions_) {
        if (a.id != id) {
            continue;
        }
        const QString scheme = a.url.scheme().toLower();
        // Only http and https go to the desktop. Any other scheme counts as not opened and is
        // logged, like a failed attempt.
        const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
        const bool opened =
            web && services_.desktop != nullptr && services_.desktop->openUrl(a.url);
        if (!opened && services_.desktop != nullptr) {
            services_.desktop->log(QStringLiteral("[MessageActions] failed to open ") +
                                   a.url.toString(QUrl::FullyEncoded));
        }
        return;
    }
}

// Merges a burst into one refresh: three notifications handled before the queued call runs lead to
// a single read.
void ThreadDetailController::scheduleRelatedRefresh() {
    if (relatedPending_) {
        return;
    }
    relatedPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Lowered before the refresh, so a change reported from then on schedules another run
            // and is not lost.
            relatedPending_ = false;
            refreshRelatedActivities();
        },
        Qt::QueuedConnection);
}

void ThreadDetailController::refreshRelatedActivities() {
    if (services_.relations == nullptr) {
        return;
    }
    // The list shown stays until the read answers; only the latest read counts.
    const quint64 load = ++relatedLoad_;
    const std::shared_ptr<bool> alive = alive_;
    thenOn(this, services_.relations->linkedActivities(thread_),
           [this, alive, load](const ConversationActivities& linked) {
               if (!*alive || load != relatedLoad_) {
                   return;
               }
               QList<Activity> merged = mergeRelatedActivities(linked.byMessages, linked.byThread);
               // Views are told only about a real difference, as the frequent refreshes often give
               // the same list.
               if (merged != related_) {
                   related_ = std::move(merged);
                   emit relatedActivitiesChanged();
               }
           });
}

QVariantList ThreadDetailController::relatedActivitiesList() const {
    // Taken once so that all subtitles are measured from the same instant.
    const Instant now = services_.now();
    QVariantList out;
    for (const Activity& a : related_) {
        const Rgba c = Activity::defaultColor(a.type);
        // Any type other than event and task gets the bell.
        const char* icon = a.type == Activity::ActivityType::event  ? "calendar"
                           : a.type == Activity::ActivityType::task ? "checkmark.circle"
                                                                    : "bell";
        const QString id = a.id.toString(QUuid::WithoutBraces).toUpper();
        out << QVariantMap{
            {QStringLiteral("id"), id},
            {QStringLiteral("identifier"), QStringLiteral("thread.relatedActivity.") + id},
            {QStringLiteral("title"), a.title.isEmpty() ? QStringLiteral("(Untitled)") : a.title},
            {QStringLiteral("subtitle"), relatedActivitySubtitle(a, now)},
            {QStringLiteral("icon"), QString::fromLatin1(icon)},
            {QStringLiteral("color"), QStringLiteral("#%1%2%3")
                                          .arg(c.red, 2, 16, QLatin1Char('0'))
                                          .arg(c.green, 2, 16, QLatin1Char('0'))
                                          .arg(c.blue, 2, 16, QLatin1Char('0'))}};
    }
    return out;
}

// Searches the current list, so an id from a list that has since been replaced does nothing.
// Parsing to QUuid makes the upper-case form given out above compare equal.
void ThreadDetailController::openRelatedActivity(const QString& id) {
    const QUuid wanted = QUuid::fromString(id);
    for (const Activity& a : related_) {
        if (a.id == wanted) {
            if (services_.navigation != nullptr) {
                services_.navigation->openActivity(a);
            }
            return;
        }
    }
}

// A thread known only by its row has no messages to act on, so the latest message stands in and
// the list is never empty.
QList<Message> ThreadDetailController::actionMessages() const {
    return thread_.messages.isEmpty() ? QList<Message>{latestMessage()} : thread_.messages;
}

QString ThreadDetailController::subject() const {
    // A mail subject is plain text, shown as typed; other kinds keep their entity decoding.
    const Message latest = latestMessage();
    const std::string title = latest.title.toStdString();
    // A title of "A &amp; B" stays as it is for an email and becomes "A & B" for the other types;
    // both are then reduced to one line.
    return QString::fromStdString(corvanta_core::single_line_display_text(
        latest.type == Message::MessageType::email ? title
                                                   : corvanta_core::decode_html_entities(title)));
}

// Held messages take precedence over the count in the thread row, and with neither the answer is
// 0.
int ThreadDetailController::messageCount() const {
    if (!thread_.messages.isEmpty()) {
        return int(thread_.messages.size());
    }
    return thread_.threadRow ? int(thread_.threadRow->messageCount) : 0;
}

QString ThreadDetailController::countText() const {
    const int n = messageCount();
    return n == 1 ? QStringLiteral("1 message") : QString::number(n) + QStringLiteral(" messages");
}

bool ThreadDetailController::hasSource() const {
    return latestMessage().source.has_value();
}

QString ThreadDetailController::kindSymbol() const {
    // There is no default case, so a compiler can warn here and in kindColor when a type is added;
    // the last return covers values outside the enumeration.
    switch (latestMessage().type) {
        case Message::MessageType::email:
            return QStringLiteral("envelope");
        case Message::MessageType::message:
            return QStringLiteral("message");
        case Message::MessageType::notification:
            return QStringLiteral("bell");
        case Message::MessageType::task:
            return QStringLiteral("checkmark.circle");
        case Message::MessageType::reminder:
            return QStringLiteral("alarm");
    }
    return QStringLiteral("envelope");
}

QString ThreadDetailController::kindColor() const {
    switch (latestMessage().type) {
        case Message::MessageType::email:
            return QStringLiteral("#007aff");
        case Message::MessageType::message:
            return QStringLiteral("#28cd41");
        case Message::MessageType::notification:
            return QStringLiteral("#ff9500");
        case Message::MessageType::task:
            return QStringLiteral("#af52de");
        case Message::MessageType::reminder:
            return QStringLiteral("#ff3b30");
    }
    return QStringLiteral("#007aff");
}

// The channel's name comes before the source's, and with neither the name is empty.
QString ThreadDetailController::sourceName() const {
    const Message latest = latestMessage();
    if (latest.channel) {
        return latest.channel->name;
    }
    return latest.source ? latest.source->name : QString();
}

QString ThreadDetailController::sourceSlug() const {
    const Message latest = latestMessage();
    return latest.source ? latest.source->slug : QString();
}

// Without a logo this is an invalid QVariant, not a map with empty fields.
QVariant ThreadDetailController::sourceLogo() const {
    const Message latest = latestMessage();
    if (!latest.source || !latest.source->logo) {
        return {};
    }
    return QVariantMap{{QStringLiteral("format"), latest.source->logo->format},
                       {QStringLiteral("content"), latest.source->logo->content}};
}

// Without messages the thread row answers, and without a row the thread counts as not read.
bool ThreadDetailController::allRead() const {
    if (thread_.messages.isEmpty()) {
        return thread_.threadRow && thread_.threadRow->isAllRead;
    }
    return std::all_of(thread_.messages.cbegin(), thread_.messages.cend(),
                       [](const Message& m) { return m.isRead; });
}

bool ThreadDetailController::isDone() const {
    return thread_.isDone(services_.now());
}

// A snooze time that has passed no longer counts, so the answer depends on the clock as well as on
// the message.
bool ThreadDetailController::isSnoozed() const {
    const Message latest = latestMessage();
    return latest.snoozedUntil &&
           latest.snoozedUntil->secondsSince1970 > services_.now().secondsSince1970;
}

bool ThreadDetailController::replyAvailable() const {
    const std::optional<QUuid> channel = latestMessage().channelId;
    return channel && services_.replies != nullptr &&
           services_.replies->isEnabledEmailChannel(*channel);
}

void ThreadDetailController::toggleFavorite() {
    if (services_.triage != nullptr) {
        services_.triage->toggleFavorite(latestMessage());
    }
}

void ThreadDetailController::toggleRead() {
    if (services_.triage == nullptr) {
        return;
    }
    // Settled once before the loop so that all messages get the same state. With one of three
    // unread, allRead is false and all three are set to read; only a fully read thread turns
    // unread.
    const bool target = !allRead();
    for (const Message& m : actionMessages()) {
        services_.triage->setRead({m}, target);
    }
}

// Taking a thread back from done sets it to pending and closes it, whereas archiving moves on to
// the next thread. isDone is asked before any status changes.
void ThreadDetailController::toggleDone() {
    if (services_.triage == nullptr) {
        return;
    }
    if (isDone()) {
        services_.triage->changeStatus(actionMessages(), Message::Status::pending,
                                       QStringLiteral("unarchive"), ActionType::unarchive);
        closeThread();
        return;
    }
    services_.triage->changeStatus(actionMessages(), Message::Status::archived,
                                   QStringLiteral("archive"), ActionType::archive);
    if (services_.navigation != nullptr) {
        services_.navigation->selectNextThread();
    }
}

// The time is in seconds since 1970, as in Instant.
void ThreadDetailController::snoozeThread(double until) {
    if (services_.triage == nullptr) {
        return;
    }
    services_.triage->snooze(actionMessages(), Instant{until});
    if (services_.navigation != nullptr) {
        services_.navigation->selectNextThread();
    }
}

// The index is a position in kPresets, from 0 for later today to 3 for next week, so the view's
// menu must keep this order. An index out of range does nothing, nor does a preset for which no
// wake time comes back.
void ThreadDetailController::snoozeWithPreset(int index) {
    static constexpr SnoozePreset kPresets[] = {SnoozePreset::laterToday, SnoozePreset::tomorrow,
                                                SnoozePreset::thisWeekend, SnoozePreset::nextWeek};
    if (index < 0 || index >= int(std::size(kPresets))) {
        return;
    }
    if (const std::optional<Instant> wake =
            snoozeWakeDate(kPresets[index], services_.now(), Calendar::current())) {
        snoozeThread(wake->secondsSince1970);
    }
}

void ThreadDetailController::unsnoozeThread() {
    if (services_.triage != nullptr) {
        services_.triage->unsnooze(actionMessages());
    }
}

void ThreadDetailController::trackThreadAsActivity() {
    if (services_.navigation != nullptr) {
        services_.navigation->trackAsActivity(thread_);
    }
}

// Sets the status to deleted and closes the thread, without selecting the next one as archiving
// does.
void ThreadDetailController::deleteThread() {
    if (services_.triage == nullptr) {
        return;
    }
    services_.triage->changeStatus(actionMessages(), Message::Status::deleted,
                                   QStringLiteral("trash"), ActionType::trash);
    closeThread();
}

void ThreadDetailController::closeThread() {
    if (services_.navigation != nullptr) {
        services_.navigation->closeThread();
    }
}

// Brings in the body of an expanded row, at most one read at a time per message. A hydrated row is
// not read again until setThread drops its hydration.
void ThreadDetailController::loadFullMessage(int row) {
    if (!isExpanded(row)) {
        return;
    }
    // A copy, because the callback below needs the message after sorted_ may have been replaced.
    const Message held = sorted_.at(row);
    if (hydrated_.contains(held.id) || loading_.contains(held.id)) {
        return;
    }
    // A message that came with its body needs no read.
    if (held.data || services_.store == nullptr) {
        completeHydration(held);
        return;
    }
    loading_.insert(held.id);
    ++reads_;
    const std::shared_ptr<bool> alive = alive_;
    thenOn(this, services_.store->fetchMessage(held.id),
           [this, alive, held](const std::optional<Message>& stored) {
               if (!*alive) {
                   return;
               }
               // Removed whether or not the message was found, so that a later call can try again.
               loading_.remove(held.id);
               // If the store has no such message, the held one is shown. If it has, channel,
               // connection and source still come from the held one, as in standardActions.
               Message shown = held;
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

#include "moc_thread_detail_controller.cpp"
