/*
 * Turns the fields of a compose window into a MessageDraft and carries out the window's endings
 * through the host, draft store and toast handed in as services. The constructor copies the
 * context's prefilled values into public fields, which are then edited directly; the derived
 * values are computed anew on each call from these fields, `context_` and `liveChannels_`. Sending
 * and saving share `buildDraft()`, and sending checks addresses before it and attachments after
 * it. Saving is asynchronous, and `saving_` keeps a second save from starting meanwhile. Both
 * report through `showToast()`, and the window closes only after a success or a discard.
 */
#include "compose/compose_controller.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <corvanta/text_keys.hpp>

#include "compose/recipient_suggestions.hpp"
#include "data/deliver_when_done.hpp"
#include "messages/reply_parts.hpp"
#include "models/display/time_of_day.hpp"

namespace corvanta::desktop {

namespace {

QString errorPrefixed(const QString& text) {
    // The prefix holds non-ASCII characters, so it has to be decoded as UTF-8.
    return QString::fromUtf8(ComposeController::kErrorPrefix) + text;
}

// The address checked is the one the entry is sent to.
bool isAddressAcceptable(const QString& entry) {
    const std::string address = corvanta_core::recipient_address(entry.toStdString());
    return corvanta_core::is_valid_email(std::string_view(address));
}

QString defaultScheduledDate(Instant at) {
    // The multiplication comes before the cast to keep fractions of a second: 1.5 seconds become
    // 1500 ms, whereas casting first would give 1000. The result is shown in the system's time
    // zone.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(at.secondsSince1970 * 1000.0), QTimeZone::systemTimeZone());
    const QLocale locale;
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           timeOfDayText(local.time());
}

}  // namespace

std::optional<QString> accountDomain(const Channel& channel) {
    const QString address =
        QString::fromStdString(corvanta_core::extract_email(channel.name.toStdString()));
    const qsizetype at = address.indexOf(u'@');
    if (at < 0 || at + 1 >= address.size()) {
        return std::nullopt;
    }
    return address.mid(at + 1);
}

std::optional<MessageAttachment> attachmentFromFile(const QUrl& url) {
    if (!url.isLocalFile()) {
        return std::nullopt;
    }
    const QFileInfo info(url.toLocalFile());
    // A directory exists too, so the second test is what keeps folders out. A link to a file
    // passes, since QFileInfo follows it.
    if (!info.exists() || !info.isFile()) {
        return std::nullopt;
    }
    MessageAttachment a;
    a.id = QUuid::createUuid();
    a.filename = url.fileName();
    a.url = url;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    a.mimeType = type.isValid() && !type.isDefault() ? type.name()
                                                     : QStringLiteral("application/octet-stream");
    // The size is the one at the time of attaching; the entry refers to the file by URL and does
    // not hold its content.
    a.size = info.size();
    return a;
}

// The first match wins, so the media prefixes are tested before the looser substring search. For
// example "application/gzip" contains "zip" and gives "doc.zipper", while "application/json"
// matches nothing and gives "doc".
QString attachmentSymbolName(const QString& mimeType) {
    if (mimeType.startsWith(u"image/")) {
        return QStringLiteral("photo");
    }
    if (mimeType.startsWith(u"video/")) {
        return QStringLiteral("film");
    }
    if (mimeType.startsWith(u"audio/")) {
        return QStringLiteral("waveform");
    }
    if (mimeType == u"application/pdf") {
        return QStringLiteral("doc.richtext");
    }
    if (mimeType.contains(u"zip") || mimeType.contains(u"archive")) {
        return QStringLiteral("doc.zipper");
    }
    return QStringLiteral("doc");
}

// Replaces character by character and keeps the length: a CR LF pair becomes two blanks, not one.
QString subjectWithoutLineBreaks(const QString& subject) {
    QString out = subject;
    for (QChar& c : out) {
        if (c == u'\r' || c == u'\n') {
            c = u' ';
        }
    }
    return out;
}

ComposeController::ComposeController(ComposeContext context, QList<Channel> liveChannels,
                                     ComposeServices services, QObject* parent)
    : QObject(parent),
      context_(std::move(context)),
      liveChannels_(std::move(liveChannels)),
      services_(std::move(services)) {
    // The lists become one editable line each, which `splitRecipients()` takes apart again when
    // the draft is built. `context_` itself is left unchanged, because later checks compare the
    // fields with it.
    recipients = context_.prefilledRecipients.join(QStringLiteral(", "));
    ccRecipients = context_.prefilledCcRecipients.join(QStringLiteral(", "));
    bccRecipients = context_.prefilledBccRecipients.join(QStringLiteral(", "));
    subject = context_.prefilledSubject;
    bodyText = context_.prefilledBody;
    attachments = context_.prefilledAttachments;
    // Without a channel in the context no account is selected, and `canSend()` stays false until
    // one is.
    if (context_.channel) {
        selectedChannelId = context_.channel->id;
    }
}

QList<Channel> ComposeController::availableChannels() const {
    QList<Channel> out;
    for (const Channel& c : liveChannels_) {
        if (c.enabled && c.capability == u"email") {
            out.append(c);
        }
    }
    // The context's own channel may have been filtered out above, being disabled, not an email
    // channel or no longer live. It is then put first, so the account the message belongs to can
    // still be chosen, and the check by id prevents listing it twice.
    if (context_.channel && std::none_of(out.cbegin(), out.cend(), [&](const Channel& c) {
            return c.id == context_.channel->id;
        })) {
        out.prepend(*context_.channel);
    }
    return out;
}

std::optional<Channel> ComposeController::selectedChannel() const {
    if (!selectedChannelId) {
        return std::nullopt;
    }
    // The live entry is preferred to the context's copy, so a channel renamed since the window
    // opened is used with its present name. All live channels are searched, not only the enabled
    // ones offered for choice.
    for (const Channel& c : liveChannels_) {
        if (c.id == *selectedChannelId) {
            return c;
        }
    }
    return context_.channel;
}

bool ComposeController::isEmailChannel() const {
    const auto channel = selectedChannel();
    // No channel counts as email here. `canSend()` and `send()` therefore test for a channel
    // first, before they rely on this answer.
    return !channel || channel->capability == u"email";
}

bool ComposeController::isEditingScheduledSend() const {
    return context_.editingScheduledSendId.has_value();
}

bool ComposeController::isCrossAccountReply() const {
    if (!context_.channel || !selectedChannelId) {
        return false;
    }
    // A new message has no thread to leave, so changing its account means nothing here. While a
    // scheduled send is edited the mode is not enough to tell, and a change of account counts even
    // for `newMessage`.
    if (!isEditingScheduledSend() && context_.mode == ComposeMode::newMessage) {
        return false;
    }
    return *selectedChannelId != context_.channel->id;
}

std::optional<QString> ComposeController::threadingWarning() const {
    const auto selected = selectedChannel();
    if (!isCrossAccountReply() || !context_.channel || !selected) {
        return std::nullopt;
    }
    const auto from = accountDomain(*context_.channel);
    const auto to = accountDomain(*selected);
    // Accounts on the same domain give no warning, whatever the case: "x.org" and "X.org" are
    // equal. `isCrossAccountReply()` is still true for them, so `draftMetadata()` drops the thread
    // id all the same.
    if (!from || !to || from->compare(*to, Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }
    return QStringLiteral("This thread arrived on @") + *from + QStringLiteral("; sending from @") +
           *to + QStringLiteral(" won't keep it threaded there.");
}

QString ComposeController::composeTitle() const {
    if (isEditingScheduledSend()) {
        return QStringLiteral("Edit Scheduled Message");
    }
    switch (context_.mode) {
        case ComposeMode::newMessage:
            return QStringLiteral("New Message");
        case ComposeMode::reply:
            return QStringLiteral("Reply");
        case ComposeMode::replyAll:
            return QStringLiteral("Reply All");
        case ComposeMode::forward:
            return QStringLiteral("Forward");
    }
    // Reached only for a value outside the enum. The switch has no default, which lets the
    // compiler warn when a new mode is not handled.
    return QStringLiteral("New Message");
}

// Only a quick test for enabling the button: an email needs a non-blank To, and other channels
// need a non-blank body. Whether the addresses are valid is left to `send()`, which can name the
// wrong ones.
bool ComposeController::canSend() const {
    if (!selectedChannel()) {
        return false;
    }
    if (isEmailChannel()) {
        return !recipients.trimmed().isEmpty();
    }
    return !bodyText.trimmed().isEmpty();
}

bool ComposeController::hasUnsavedContent() const {
    return !recipients.isEmpty() || !subject.isEmpty() || !bodyText.isEmpty() ||
           !attachments.isEmpty();
}

QStringList ComposeController::invalidRecipientAddresses() const {
    QStringList out;
    // The entries are collected in the order To, Cc, Bcc and in their typed form, so the message
    // built from them matches what the user sees in the fields.
    for (const QString* field : {&recipients, &ccRecipients, &bccRecipients}) {
        for (const QString& entry : splitRecipients(*field)) {
            if (!isAddressAcceptable(entry)) {
                out.append(entry);
            }
        }
    }
    return out;
}

AnyMap ComposeController::draftMetadata() const {
    AnyMap metadata = context_.prefilledMetadata;
    const AnyMap threading =
        threadingMetadata(context_.mode, context_.replyTo, !isCrossAccountReply());
    for (auto it = threading.cbegin(); it != threading.cend(); ++it) {
        // `insert()` replaces an existing key, so the threading values win over the prefilled
        // ones.
        metadata.insert(it.key(), it.value());
    }
    // Turning off the thread in `threadingMetadata()` is not enough, since the prefilled metadata
    // may carry a "threadId" of its own. It belongs to the other account, so it is removed last,
    // after both sources are merged.
    if (isCrossAccountReply()) {
        metadata.remove(QStringLiteral("threadId"));
    }
    return metadata;
}

MessageDraft ComposeController::buildDraft(std::optional<Instant> scheduledFor,
                                           bool forSave) const {
    MessageDraft d;
    // Without a channel the draft keeps its default `channelId`. Both `send()` and `saveDraft()`
    // refuse that case before they get here.
    if (const auto channel = selectedChannel()) {
        d.channelId = channel->id;
    }
    d.recipients = splitRecipients(recipients);
    d.ccRecipients = splitRecipients(ccRecipients);
    d.bccRecipients = splitRecipients(bccRecipients);
    d.subject = subjectWithoutLineBreaks(subject);
    // The stored body goes out again only when a scheduled send is edited and its text was left
    // alone. One changed character makes `bodyText` differ from the prefilled text, and the typed
    // text is sent as plain; undoing that change brings the stored body back. The last condition
    // also guards the dereference on the next line.
    d.isHtml = !forSave && isEditingScheduledSend() && context_.prefilledIsHtml &&
               bodyText == context_.prefilledBody && context_.scheduledOriginalBody.has_value();
    d.body = d.isHtml ? *context_.scheduledOriginalBody : bodyText;
    d.attachments = attachments;
    d.metadata = draftMetadata();
    // A saved draft carries neither a date nor a quoted message. A forward is not given `quoting`
    // either, even on a send.
    if (!forSave) {
        d.scheduledFor = scheduledFor;
        if (context_.mode == ComposeMode::reply || context_.mode == ComposeMode::replyAll) {
            d.quoting = context_.replyTo;
        }
    }
    return d;
}

bool ComposeController::send(std::optional<Instant> scheduledFor) {
    if (!selectedChannel()) {
        return false;
    }
    if (isEmailChannel()) {
        // Only email channels have their addresses checked; on other channels the recipients are
        // passed on as typed.
        if (const QStringList invalid = invalidRecipientAddresses(); !invalid.isEmpty()) {
            showToast(
                QStringLiteral("Invalid email address: ") + invalid.join(QStringLiteral(", ")),
                true);
            return false;
        }
    }
    const MessageDraft draft = buildDraft(scheduledFor, false);
    // The check works on the finished draft, which is why that is built first. With no function
    // supplied nothing counts as unreadable and the send goes ahead.
    const QStringList unreadable = services_.unreadableAttachmentNames
                                       ? services_.unreadableAttachmentNames(draft)
                                       : QStringList();
    if (!unreadable.isEmpty()) {
        showToast(QStringLiteral("Couldn't read attachment") +
                      (unreadable.size() >= 2 ? QStringLiteral("s") : QString()) +
                      QStringLiteral(": ") + unreadable.join(QStringLiteral(", ")) +
                      QStringLiteral(". Message not sent."),
                  true);
        return false;
    }
    const std::expected<QUuid, QString> result = services_.host.send(context_, draft);
    // On failure the window stays open with its fields untouched, so the user can try again.
    if (!result) {
        showToast(result.error(), true);
        return false;
    }
    // Only a scheduled send is confirmed by a toast; an immediate one just closes the window.
    if (scheduledFor) {
        const QString when = services_.formatScheduledDate
                                 ? services_.formatScheduledDate(*scheduledFor)
                                 : defaultScheduledDate(*scheduledFor);
        showToast(QStringLiteral("Scheduled for ") + when, false);
    }
    closeWindow();
    return true;
}

void ComposeController::saveDraft(std::function<void(bool closed)> done) {
    const auto channel = selectedChannel();
    // A second call during a running save answers false at once and starts nothing, so one click
    // too many does not store the draft twice.
    if (!channel || saving_) {
        if (done) {
            done(false);
        }
        return;
    }
    saving_ = true;
    errorNotice_.clear();
    const MessageDraft draft = buildDraft(std::nullopt, true);
    QFuture<bool> written =
        services_.drafts.saveLocalDraft(draft, channel->name, QUuid::createUuid());
    // Both writes are started right away, and the action is queued whether or not the local row
    // succeeds. The second future is kept in case the first one fails.
    QFuture<bool> queued = services_.drafts.queueDraftAction(draft);
    const auto finish = [this, done](bool stored) {
        // The flag is reset on both outcomes; otherwise a failed save would block every later one.
        saving_ = false;
        if (stored) {
            showToast(QStringLiteral("Draft saved"), false);
            closeWindow();
        } else {
            showToast(QStringLiteral("Couldn't save draft."), true);
        }
        if (done) {
            done(stored);
        }
    };
    // Reduces a future to stored or not stored. An invalid future, one cancelled without a result
    // and one that failed with an exception, which `result()` throws again, all count as not
    // stored.
    const auto answered = [](const QFuture<bool>& f) {
        try {
            return f.isValid() && f.resultCount() > 0 && f.result();
        } catch (...) {
            return false;
        }
    };
    // The local row keeps the draft once written; else only the queued action can still keep
    // it: then its answer is waited for.
    thenOn(this, std::move(written), [this, finish, answered, queued](QFuture<bool> local) {
        // Local true finishes at once, whatever the queue answers. Local false and queued true
        // still ends in "Draft saved"; only two failures show the error.
        if (answered(local)) {
            finish(true);
            return;
        }
        thenOn(this, queued, [finish, answered](QFuture<bool> f) { finish(answered(f)); });
    });
}

void ComposeController::attachFiles(const QList<QUrl>& urls) {
    // Entries that give no attachment are passed over and the rest are still added. A file chosen
    // twice makes two entries, told apart by their new ids, so removing one leaves the other.
    for (const QUrl& url : urls) {
        if (auto attachment = attachmentFromFile(url)) {
            attachments.append(std::move(*attachment));
        }
    }
}

void ComposeController::removeAttachment(const QUuid& id) {
    attachments.removeIf([&](const MessageAttachment& a) { return a.id == id; });
}

// Raises the flag and leaves everything as it is until the user answers. With nothing to lose it
// takes the same path as a confirmed discard, so the host hears of the discard in both cases.
void ComposeController::requestClose() {
    if (hasUnsavedContent()) {
        showDiscardAlert = true;
        return;
    }
    confirmDiscard();
}

void ComposeController::confirmDiscard() {
    showDiscardAlert = false;
    // The host is told of the discard before the close. A successful send or save calls
    // `closeWindow()` directly and so never reports a discard.
    services_.host.discard(context_);
    closeWindow();
}

void ComposeController::closeWindow() {
    services_.host.close(context_);
}

void ComposeController::showToast(const QString& text, bool isError) {
    const QString shown = isError ? errorPrefixed(text) : text;
    // The notice keeps the text without the prefix that the toast carries.
    errorNotice_ = isError ? text : QString();
    ComposeToast& toasts = services_.toasts;
    toasts.setToast(shown);
    // The clear holds no part of the window: it also runs after the window has gone.
    auto clear = [&toasts, shown] {
        // Clears only its own text. If an error is shown at 0 s and "Draft saved" at 3 s, the
        // first clear runs at 4 s, finds the other text and leaves it, and the second removes it
        // at 7 s.
        if (toasts.toast() == std::optional<QString>(shown)) {
            toasts.setToast(std::nullopt);
        }
    };
    if (services_.later) {
        services_.later(kToastClearMs, std::move(clear));
    } else {
        // The timer is tied to the application object and not to `this`: Qt drops a single shot
        // whose context object is destroyed, and the toast would then stay up after the window
        // closed.
        QTimer::singleShot(kToastClearMs, QCoreApplication::instance(), std::move(clear));
    }
}

}  // namespace corvanta::desktop

#include "moc_compose_controller.cpp"
