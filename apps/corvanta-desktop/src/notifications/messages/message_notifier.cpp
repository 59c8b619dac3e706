/*
 * Turns batches of message changes into desktop notifications by comparing each unread read with
 * the set of ids already seen. Arming waits, takes a baseline and only then lets changes be
 * evaluated; before that, changes refresh the baseline. Evaluations run one at a time, and changes
 * arriving during one are folded into a single further pass. Reads answer later, so their
 * callbacks check the `alive_` token and the generation number, which `arm` and `reset` raise to
 * disown earlier reads. What survives the filters goes to the delivery queue as single notices or
 * a summary.
 */
#include "notifications/messages/message_notifier.hpp"

#include <QHash>
#include <utility>

#include "corvanta/html_text.hpp"
#include "corvanta/text_keys.hpp"
#include "models/uuid_text.hpp"
#include "notifications/notification_delivery.hpp"
#include "notifications/notification_scheme.hpp"
#include "notifications/notifications_log.hpp"
#include "notifications/quiet_hours.hpp"

namespace corvanta::desktop {

namespace s = notification_scheme;

namespace {

const QString kNewMessage = QStringLiteral("New message");
const QString kMessagesDomain = QStringLiteral("messages");
const QString kMessagesThread = QStringLiteral("corvanta-messages");
const QString kSummaryPrefix = QStringLiteral("corvanta.message.summary.");
const QString kProviderSlugKey = QStringLiteral("richAttachmentProviderSlug");
const QString kNotificationsEnabled = QStringLiteral("notificationsEnabled");
const QString kNoticeLabel = QStringLiteral("MessageNotifier");
const QString kSummaryLabel = QStringLiteral("MessageNotifier summary");
constexpr std::uint32_t kTitleLength = 160;
constexpr std::uint32_t kPreviewLength = 240;

QString condensed(const QString& text, std::uint32_t maxLength) {
    return QString::fromStdString(
        corvanta_core::strip_html_and_condense(text.toStdString(), maxLength));
}

// Case- and diacritic-free form: "Café" and "CAFE" are alike.
QString withoutCaseAndMarks(const QString& text) {
    // Decomposing first splits "é" into "e" and a combining mark, which the loop then drops;
    // without it the accented letter would stay whole.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) {
            out.append(c);
        }
    }
    return out.toCaseFolded();
}

}  // namespace

MessageNotifier::MessageNotifier(MessageNotifierSources& sources, Options options)
    : sources_(sources), options_(std::move(options)) {}

MessageNotifier::~MessageNotifier() {
    // The delayed task captures a bare `this` and has no `alive_` check, so it must not outlive
    // the notifier.
    if (armTask_) {
        options_.scheduler->cancel(*armTask_);
    }
}

void MessageNotifier::log(const QString& line) const {
    if (options_.log) {
        options_.log(line);
    } else {
        qCInfo(lcNotifications).noquote() << line;
    }
}

void MessageNotifier::arm() {
    options_.delivery->categories().registerDomain(kMessagesDomain, {makeCategory()},
                                                   options_.delivery->center());
    if (armTask_) {
        options_.scheduler->cancel(*armTask_);
        armTask_.reset();
    }
    const quint64 g = ++generation_;
    isArmed_ = false;
    isEvaluating_ = false;
    needsEvaluation_ = false;
    awaitingBaseline_ = false;
    armTask_ = options_.scheduler->after(kArmDelay, [this, g] {
        armTask_.reset();
        if (generation_ != g) {
            return;
        }
        captureBaseline(g, [this, g](bool read) {
            if (generation_ != g) {
                return;
            }
            if (read) {
                finishArming();
            } else {
                awaitingBaseline_ = true;
            }
        });
    });
}

void MessageNotifier::finishArming() {
    awaitingBaseline_ = false;
    isArmed_ = true;
    log(QStringLiteral("[MessageNotifier] armed (baseline: %1 unread)").arg(seenUnreadIDs_.size()));
}

void MessageNotifier::reset() {
    ++generation_;
    if (armTask_) {
        options_.scheduler->cancel(*armTask_);
        armTask_.reset();
    }
    isArmed_ = false;
    isEvaluating_ = false;
    needsEvaluation_ = false;
    awaitingBaseline_ = false;
    seenUnreadIDs_.clear();
    caughtUpChannels_.clear();
}

void MessageNotifier::captureBaseline(quint64 generation, std::function<void(bool)> done) {
    sources_.fetchUnread([this, alive = std::weak_ptr<int>(alive_), generation,
                          done = std::move(done)](const UnreadRead& read) {
        if (alive.expired() || generation_ != generation) {
            return;
        }
        if (!read) {
            // The earlier baseline stays: an empty one would make every unread message new.
            log(QStringLiteral("[MessageNotifier] unread read failed, baseline kept: ") +
                read.error());
        } else {
            QSet<QUuid> ids;
            ids.reserve(read->unread.size());
            for (const auto& snapshot : read->unread) {
                ids.insert(snapshot.id);
            }
            // Replaces the set, where `evaluate` only adds to it: ids no longer unread are dropped
            // at each baseline.
            seenUnreadIDs_ = std::move(ids);
            caughtUpChannels_ = read->caughtUpChannels;
        }
        // Called after the new set is in place, so `finishArming` logs its size; a superseded read
        // never gets here.
        if (done) {
            done(read.has_value());
        }
    });
}

void MessageNotifier::noteMessagesChanged() {
    if (!isArmed_) {
        // Still arming: what arrives meanwhile joins the baseline and never notifies.
        const quint64 g = generation_;
        captureBaseline(g, [this, g](bool read) {
            // `awaitingBaseline_` is still false during the two-second wait, so a change one
            // second in refreshes the baseline but leaves the arming to the timer.
            if (read && awaitingBaseline_ && generation_ == g) {
                finishArming();
            }
        });
        return;
    }
    // Set before the check below, so a pass already running finds it and goes round again: one
    // call followed by five more during its read makes two reads, not six.
    needsEvaluation_ = true;
    if (isEvaluating_) {
        return;
    }
    isEvaluating_ = true;
    runEvaluationLoop(generation_);
}

void MessageNotifier::runEvaluationLoop(quint64 generation) {
    if (generation_ != generation) {
        return;  // the new arming or the reset cleared the flags
    }
    if (!needsEvaluation_) {
        isEvaluating_ = false;
        return;
    }
    // Cleared before the read starts, not after, so a change that arrives while it runs is kept
    // for the next pass.
    needsEvaluation_ = false;
    evaluate(generation, [this, alive = std::weak_ptr<int>(alive_), generation] {
        if (!alive.expired()) {
            runEvaluationLoop(generation);
        }
    });
}

void MessageNotifier::evaluate(quint64 generation, std::function<void()> done) {
    sources_.fetchUnread([this, alive = std::weak_ptr<int>(alive_), generation,
                          done = std::move(done)](const UnreadRead& read) {
        if (alive.expired() || generation_ != generation) {
            return;
        }
        if (!read) {
            log(QStringLiteral("[MessageNotifier] unread read failed, nothing announced: ") +
                read.error());
            // A failed pass must still report back, or `isEvaluating_` would stay true and later
            // changes would start no evaluation.
            done();
            return;
        }
        const QSet<QString> archived = sources_.autoArchivedSenderAddresses();
        const auto filter = FocusFilterStore(*options_.settings, options_.changes).load();
        QList<UnreadSnapshot> fresh;
        for (const auto& snapshot : read->unread) {
            if (seenUnreadIDs_.contains(snapshot.id)) {
                continue;
            }
            // Its channel's first sync (or the pass that finished it) brought it in.
            if (snapshot.channelId && !caughtUpChannels_.contains(*snapshot.channelId)) {
                continue;
            }
            if (snapshot.senderEmail) {
                const QString address = senderAddress(*snapshot.senderEmail);
                // Without the "@" test, a sender stored as just "ann" could be matched by a rule
                // value "ann".
                if (address.contains(u'@') && archived.contains(address)) {
                    continue;
                }
            }
            if (filter && !filter->allows(snapshot.providerSlug)) {
                continue;
            }
            fresh.append(snapshot);
        }
        // Skipped ones are seen too: they never notify later either.
        for (const auto& snapshot : read->unread) {
            // Ids are added, never removed here, so a message read and then marked unread again
            // stays silent.
            seenUnreadIDs_.insert(snapshot.id);
        }
        caughtUpChannels_ = read->caughtUpChannels;
        // Checked after the ids are recorded: messages that arrive while notifications are off are
        // not announced once they are switched on. A missing key counts as on.
        if (!fresh.isEmpty() && options_.settings->value(kNotificationsEnabled, true).toBool()) {
            log(QStringLiteral("[MessageNotifier] %1 new unread message(s)").arg(fresh.size()));
            present(fresh);
        }
        done();
    });
}

void MessageNotifier::present(const QList<UnreadSnapshot>& fresh) {
    NotificationQuietHours quiet(*options_.settings, options_.changes);
    if (quiet.isActive(options_.now(), options_.calendar())) {
        // Held messages are only counted; their ids are already in the seen set, so they are not
        // replayed when quiet hours end.
        quiet.recordHeldArrivals(fresh.size());
        return;
    }
    if (fresh.size() > kMaxSingleNotices) {
        options_.delivery->enqueueTransient(makeSummaryRequest(fresh.size()), kSummaryLabel);
        return;
    }
    for (const auto& snapshot : fresh) {
        options_.delivery->enqueueTransient(makeMessageRequest(snapshot), kNoticeLabel);
    }
}

QList<UnreadSnapshot> MessageNotifier::unreadSnapshots(const QList<Message>& messages,
                                                       const QList<Connection>& connections,
                                                       const QList<Channel>& channels) {
    // Connection to slug, then channel to slug, so each message needs one hash lookup. A channel
    // whose connection is not in the list gets no entry, and its messages no slug.
    QHash<QUuid, QString> slugByConnection;
    for (const auto& c : connections) {
        slugByConnection.insert(c.id, c.source.slug);
    }
    QHash<QUuid, QString> slugByChannel;
    for (const auto& ch : channels) {
        if (const auto it = slugByConnection.constFind(ch.connectionId);
            it != slugByConnection.cend()) {
            slugByChannel.insert(ch.id, *it);
        }
    }
    QList<UnreadSnapshot> out;
    out.reserve(messages.size());
    // No filtering by read state happens here: every message passed in gives one snapshot, in the
    // same order.
    for (const auto& m : messages) {
        std::optional<QString> slug;
        if (m.channelId) {
            if (const auto it = slugByChannel.constFind(*m.channelId); it != slugByChannel.cend()) {
                slug = *it;
            }
        }
        out.append({.id = m.id,
                    .senderEmail = m.sender,
                    .senderDisplay = senderDisplayName(m.sender),
                    .title = m.title.isEmpty() ? kNewMessage : m.title,
                    .preview = m.preview,
                    .providerSlug = slug,
                    .channelId = m.channelId});
    }
    return out;
}

QString MessageNotifier::senderDisplayName(const std::optional<QString>& sender) {
    if (!sender || sender->isEmpty()) {
        return kNewMessage;
    }
    const QString name = QString::fromStdString(corvanta_core::extract_name(sender->toStdString()));
    // An unchanged string containing "@" is taken as a bare address; anything else is already a
    // name to show, such as "support".
    if (name != *sender || !sender->contains(u'@')) {
        return name;
    }
    const QStringList pieces = sender->split(u'@', Qt::SkipEmptyParts);
    QString local = pieces.isEmpty() ? *sender : pieces.front();
    local.replace(u'.', u' ').replace(u'_', u' ').replace(u'-', u' ');
    QStringList words = local.split(u' ', Qt::SkipEmptyParts);
    // Empty words were skipped, so `word[0]` exists. Only the first letter changes: "mcDonald-ann"
    // becomes "McDonald Ann".
    for (QString& word : words) {
        word[0] = word[0].toUpper();
    }
    const QString joined = words.join(u' ');
    return joined.isEmpty() ? *sender : joined;
}

QString MessageNotifier::senderAddress(const QString& sender) {
    // The core's reading of the angle-addr: an address written in the name never counts.
    return QString::fromStdString(corvanta_core::extract_email(sender.trimmed().toStdString()));
}

NotificationRequest MessageNotifier::makeMessageRequest(const UnreadSnapshot& snapshot) {
    NotificationRequest r;
    const QString id = uuidUpper(snapshot.id);
    r.identifier = s::kMessagePrefix + id;
    r.title = snapshot.senderDisplay;
    r.subtitle = condensed(snapshot.title, kTitleLength);
    if (r.subtitle.isEmpty()) {
        r.subtitle = kNewMessage;
    }
    r.body = condensed(snapshot.preview, kPreviewLength);
    // A notice with an empty or repeated preview shows the title once, as the body: title "Café"
    // and preview "CAFE" give body "Café" and no subtitle. As the subtitle is non-empty here, so
    // is the body afterwards.
    if (r.body.isEmpty() || withoutCaseAndMarks(r.body) == withoutCaseAndMarks(r.subtitle)) {
        r.body = std::exchange(r.subtitle, QString());
    }
    r.defaultSound = true;
    r.threadIdentifier = kMessagesThread;
    r.userInfo = {{s::kType, s::kTypeNewMessage}, {s::kMessageId, id}};
    if (snapshot.providerSlug) {
        r.userInfo.insert(kProviderSlugKey, *snapshot.providerSlug);
    }
    r.categoryIdentifier = s::kMessageCategory;
    return r;
}

NotificationRequest MessageNotifier::makeSummaryRequest(qsizetype count) {
    NotificationRequest r;
    // A new random id each time, so a later summary does not reuse the identifier of an earlier
    // one.
    r.identifier = kSummaryPrefix + uuidUpper(QUuid::createUuid());
    r.title = QStringLiteral("New messages");
    r.body = QStringLiteral("You have %1 new messages.").arg(count);
    r.defaultSound = true;
    r.threadIdentifier = kMessagesThread;
    // A summary stands for several messages, so it carries no message id and no category.
    r.userInfo = {{s::kType, s::kTypeNewMessage}};
    return r;
}

NotificationCategory MessageNotifier::makeCategory() {
    return s::messageCategory();
}

}  // namespace corvanta::desktop
