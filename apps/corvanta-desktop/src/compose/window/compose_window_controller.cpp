/*
 * Runs the compose window: it fills the fields from a compose request, offers recipient
 * suggestions, picks a send date and hands the message over for sending. The texts live in
 * ComposeController; the three recipient rows read and write them through callbacks, and a change
 * in one row refreshes all three, because each leaves out addresses used in the others.
 * Construction builds the rows and loads channels and contacts, and appear() then applies the
 * prefill. A send is deferred to the event loop and blocks further sends, drafts and closing until
 * it returns. ComposeWindows swaps controllers per request, but waits for sendFinished while one
 * is sending.
 */
#include "compose/window/compose_window_controller.hpp"

#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <corvanta/text_keys.hpp>

#include "compose/inline/inline_reply_controller.hpp"
#include "compose/schedule_time.hpp"
#include "data/deliver_when_done.hpp"
#include "messages/reply_parts.hpp"
#include "models/uuid_text.hpp"
#include "ui/date_formats.hpp"

namespace corvanta::desktop {

namespace {

QString bareAddress(const QString& raw) {
    return QString::fromStdString(corvanta_core::extract_email(raw.toStdString()));
}

const QString kJoin = QStringLiteral(", ");

}  // namespace

// Replies and forwards overwrite the subject and body without looking at what is there, so a
// second run would replace typed text. The result tells the caller whether the Cc row has to be
// shown.
bool applyComposePrefill(ComposeController& compose, const QList<Channel>& channels,
                         const std::function<Message(const Message&)>& completeMessage) {
    const ComposeContext& context = compose.context();
    QStringList own;
    for (const Channel& c : channels) {
        if (c.capability == u"email") {
            const QString address = bareAddress(c.name);
            // The channel's name serves as its address, so a name without "@" is passed over, and
            // a repeated address is listed once.
            if (address.contains(u'@') && !own.contains(address)) {
                own << address;
            }
        }
    }
    // A reply or forward that lacks its message is treated as a new one. Past this block replyTo
    // is therefore set and can be dereferenced.
    if (context.mode == ComposeMode::newMessage || !context.replyTo) {
        if (compose.recipients.isEmpty() && !context.prefilledRecipients.isEmpty()) {
            compose.recipients = context.prefilledRecipients.join(kJoin);
        }
        if (compose.subject.isEmpty() && !context.prefilledSubject.isEmpty()) {
            compose.subject = context.prefilledSubject;
        }
        if (compose.bodyText.isEmpty()) {
            compose.bodyText = context.prefilledBody;
        }
        return false;
    }
    const Message& m = *context.replyTo;
    if (context.mode == ComposeMode::forward) {
        compose.subject = inlineForwardSubject(m.title);
        // Without a completeMessage callback the block is built from the message as the request
        // carries it. Recipients are left alone in a forward.
        compose.bodyText = forwardedMessageText(completeMessage ? completeMessage(m) : m);
        return false;
    }
    const ReplyPrefillAddresses addresses =
        replyPrefillAddresses(m, own, context.mode == ComposeMode::replyAll);
    compose.recipients = addresses.to.join(kJoin);
    compose.subject = inlineReplySubject(m.title);
    compose.bodyText = context.prefilledBody;
    // With no Cc addresses the Cc text stays as it was, and the row is not forced open.
    if (addresses.cc.isEmpty()) {
        return false;
    }
    compose.ccRecipients = addresses.cc.join(kJoin);
    return true;
}

// ---- one recipient row

RecipientFieldModel::RecipientFieldModel(QString label, Inputs inputs, QObject* parent)
    : QObject(parent), label_(std::move(label)), inputs_(std::move(inputs)) {
    // Takes the starting token and ids, so the first inputsChanged() has something real to compare
    // with. This calls the text, contacts and exclusion callbacks, which must work before the row
    // is made.
    lastToken_ = currentRecipientToken(text());
    for (const RecipientSuggestion& s : suggestions()) {
        lastIds_ << s.id();
    }
}

QString RecipientFieldModel::accessibleName() const {
    QString name = label_;
    name.remove(u':');
    return name + QStringLiteral(" recipients");
}

// The row stores no text and emits nothing itself: the callback writes the window's text, and the
// window then calls inputsChanged(). The comparison stops a view that writes back the same text
// from starting another round.
void RecipientFieldModel::setText(const QString& text) {
    if (text != inputs_.text()) {
        inputs_.setText(text);
    }
}

void RecipientFieldModel::setFocused(bool focused) {
    if (focused_ != focused) {
        focused_ = focused;
        emit stateChanged();
    }
}

QList<RecipientSuggestion> RecipientFieldModel::suggestions() const {
    return recipientSuggestions(inputs_.text(), inputs_.contacts(), inputs_.excluded());
}

QVariantList RecipientFieldModel::suggestionRows() const {
    QVariantList out;
    for (const RecipientSuggestion& s : suggestions()) {
        // A company that only repeats the display name, such as "ACME" beside "Acme", is not shown
        // a second time.
        const bool showCompany =
            s.company && s.company->compare(s.displayName, Qt::CaseInsensitive) != 0;
        out << QVariantMap{{"id", s.id()},
                           {"displayName", s.displayName},
                           {"email", s.email},
                           {"initials", s.initials},
                           {"company", showCompany ? *s.company : QString()},
                           {"accessibleLabel", s.displayName + kJoin + s.email}};
    }
    return out;
}

bool RecipientFieldModel::showsSuggestions() const {
    return focused_ && !suggestions().isEmpty();
}

bool RecipientFieldModel::moveSelection(int delta) {
    if (!showsSuggestions()) {
        return false;
    }
    const auto n = static_cast<int>(suggestions().size());
    // Adding n before the second modulo keeps the result in range for negative steps: with 3 rows,
    // index 0 and delta -1, -1 % 3 is -1, plus 3 is 2, so the last row is chosen. The check above
    // ensures n is at least 1.
    selectedIndex_ = ((selectedIndex_ + delta) % n + n) % n;
    emit stateChanged();
    return true;
}

void RecipientFieldModel::hoverRow(int index) {
    if (index >= 0 && index != selectedIndex_) {
        selectedIndex_ = index;
        emit stateChanged();
    }
}

void RecipientFieldModel::acceptSuggestion(int index) {
    // Taken once, before the text changes: setText() below makes the window recompute the
    // suggestions, so the index is valid only for this list.
    const QList<RecipientSuggestion> list = suggestions();
    if (index < 0 || index >= list.size()) {
        return;
    }
    setText(completingRecipientText(inputs_.text(), list[index].email));
    // Set after setText(), whose refresh may already have moved the highlight.
    selectedIndex_ = 0;
    focused_ = true;
    emit stateChanged();
    emit focusRequested();
}

void RecipientFieldModel::acceptSelectedSuggestion() {
    if (focused_ && !suggestions().isEmpty()) {
        acceptSuggestion(selectedIndex_);
    }
}

// Two separate checks are needed: the token tells of typing, while the ids also change when
// contacts load or another row takes an address.
void RecipientFieldModel::inputsChanged() {
    const QString token = currentRecipientToken(inputs_.text());
    QStringList ids;
    for (const RecipientSuggestion& s : suggestions()) {
        ids << s.id();
    }
    if (token != lastToken_) {
        selectedIndex_ = 0;
    }
    if (ids != lastIds_) {
        // Pulls the highlight back to the last row when the list shrinks: index 4 with 2 rows left
        // gives min(4, 1) = 1. For an empty list, max(-1, 0) keeps it at 0.
        selectedIndex_ = std::min(selectedIndex_, std::max(static_cast<int>(ids.size()) - 1, 0));
    }
    lastToken_ = token;
    lastIds_ = ids;
    // Both signals go out even if token and ids are the same, since a contact's name or company
    // may differ under an unchanged id.
    emit textChanged();
    emit stateChanged();
}

// ---- the date sheet

void ComposeSchedulePicker::setCustomScheduleDate(const QDateTime& date) {
    if (date != date_) {
        date_ = date;
        emit changed();
    }
}

void ComposeSchedulePicker::open() {
    // One clock reading serves both dates: opened at 14:20, the sheet allows 14:20 onward and
    // proposes 15:20.
    minimum_ = now_();
    date_ = minimum_.addSecs(3600);
    emit changed();
}

void ComposeSchedulePicker::cancel() {
    emit cancelled();
}

void ComposeSchedulePicker::schedule() {
    // Tested against the clock at the moment of the click, because a date picked earlier may have
    // passed while the sheet was open. Nothing is emitted then, and the sheet stays.
    if (canSchedule()) {
        emit scheduled(date_);
    }
}

// ---- the window

ComposeWindowController::ComposeWindowController(ComposeContext context, Services services,
                                                 QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // The clock and zone get defaults first, so the code below and the picker can call them
    // without a check.
    if (!services_.now) {
        services_.now = [] { return QDateTime::currentDateTime(); };
    }
    if (!services_.zone) {
        services_.zone = [] { return QTimeZone::systemTimeZone(); };
    }
    // Read here because the context is moved away in the next statement.
    showCcBcc_ =
        !context.prefilledCcRecipients.isEmpty() || !context.prefilledBccRecipients.isEmpty();
    // Must exist before the rows: their constructors already read the texts and exclusions through
    // it.
    compose_ = std::make_unique<ComposeController>(
        std::move(context), services_.channels ? services_.channels() : QList<Channel>(),
        services_.compose);
    // Index 0 is To, 1 is Cc and 2 is Bcc, here as in the labels, in fields_ and in the setters.
    QString ComposeController::*const texts[3] = {&ComposeController::recipients,
                                                  &ComposeController::ccRecipients,
                                                  &ComposeController::bccRecipients};
    const char* labels[3] = {"To:", "Cc:", "Bcc:"};
    for (int i = 0; i < 3; ++i) {
        QString ComposeController::*member = texts[i];
        RecipientFieldModel::Inputs in;
        in.text = [this, member] { return (*compose_).*member; };
        // Must not be called until all three rows exist, since fieldsChanged() goes through each
        // of them. The row constructors only read.
        in.setText = [this, member](const QString& v) {
            (*compose_).*member = v;
            fieldsChanged();
        };
        // The return type is spelled out so that the lambda returns a reference to the member.
        // Without it the lambda would return a copy, and the reference handed on would dangle.
        in.contacts = [this]() -> const QList<Contact>& { return contacts_; };
        in.excluded = [this] { return excludedKeys(); };
        fields_[i] =
            std::make_unique<RecipientFieldModel>(QString::fromLatin1(labels[i]), std::move(in));
    }
    picker_ = std::make_unique<ComposeSchedulePicker>(services_.now);
    // Starts with the date of the scheduled send being edited, if there is one. Seconds become
    // milliseconds: 1.5 gives 1500.
    picker_->setCustomScheduleDate(
        compose_->context().prefilledScheduledFor
            ? QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(
                  compose_->context().prefilledScheduledFor->secondsSince1970 * 1000.0))
            : services_.now().addSecs(3600));
    connect(picker_.get(), &ComposeSchedulePicker::cancelled, this, [this] {
        showSchedulePicker_ = false;
        emit changed();
    });
    // The sheet is hidden before the send starts. The date goes back to seconds, the unit of
    // Instant.
    connect(picker_.get(), &ComposeSchedulePicker::scheduled, this, [this](const QDateTime& d) {
        showSchedulePicker_ = false;
        emit changed();
        send(Instant{static_cast<double>(d.toMSecsSinceEpoch()) / 1000.0});
    });
    refreshChannels();
    // Comes last because the answer refreshes all three rows.
    contactsUpdated();
}

void ComposeWindowController::appear() {
    // The prefill stands left of the || so that it runs every time. With the operands swapped it
    // would be skipped whenever the Cc and Bcc rows already show.
    showCcBcc_ =
        applyComposePrefill(*compose_, services_.channels ? services_.channels() : QList<Channel>(),
                            services_.completeMessage) ||
        showCcBcc_;
    // The prefill writes straight to the compose model, past the rows' setters, so rows and view
    // have to be told here. The body has a signal of its own.
    fieldsChanged();
    emit bodyTextChanged();
}

void ComposeWindowController::disappear() {
    compose_->context().removeTemporaryAttachmentDirectory();
}

QSet<QString> ComposeWindowController::excludedKeys() const {
    return excludedRecipientKeys(
        {compose_->recipients, compose_->ccRecipients, compose_->bccRecipients});
}

void ComposeWindowController::fieldsChanged() {
    // All rows are refreshed, not just the edited one: an address entered in To has to leave the
    // suggestions of Cc and Bcc.
    for (const auto& f : fields_) {
        f->inputsChanged();
    }
    emit changed();
}

// Goes through the row, so that an edit from here gets the same comparison and refresh as one
// typed there.
void ComposeWindowController::setRecipients(const QString& v) {
    fields_[0]->setText(v);
}
void ComposeWindowController::setCcRecipients(const QString& v) {
    fields_[1]->setText(v);
}
void ComposeWindowController::setBccRecipients(const QString& v) {
    fields_[2]->setText(v);
}

void ComposeWindowController::setSubject(const QString& v) {
    if (v != compose_->subject) {
        compose_->subject = v;
        emit changed();
    }
}

void ComposeWindowController::setBodyText(const QString& v) {
    if (v != compose_->bodyText) {
        compose_->bodyText = v;
        emit bodyTextChanged();
        emit changed();
    }
}

void ComposeWindowController::setShowDiscardAlert(bool show) {
    if (show != compose_->showDiscardAlert) {
        compose_->showDiscardAlert = show;
        emit changed();
    }
}

QString ComposeWindowController::discardAlertTitle() const {
    return editingScheduledSend() ? QStringLiteral("Stop Editing?")
                                  : QStringLiteral("Discard Draft?");
}

QString ComposeWindowController::selectedChannelIdText() const {
    return compose_->selectedChannelId ? uuidLower(*compose_->selectedChannelId) : QString();
}

void ComposeWindowController::selectChannel(const QString& id) {
    const QUuid parsed(id);
    // Text that is no valid id parses to a null QUuid and is ignored, so this setter cannot clear
    // the selection.
    if (parsed.isNull() || compose_->selectedChannelId == parsed) {
        return;
    }
    compose_->selectedChannelId = parsed;
    emit changed();
}

// Emits nothing itself; channelsUpdated() does so afterwards. The live channels are handed over
// first, because the available ones are read from the same model.
void ComposeWindowController::refreshChannels() {
    compose_->setLiveChannels(services_.channels ? services_.channels() : QList<Channel>());
    // Tints are looked up (and an automatic one stored) here, never from a binding.
    channelOptions_.clear();
    for (const Channel& c : compose_->availableChannels()) {
        channelOptions_ << QVariantMap{
            {"value", uuidLower(c.id)},
            {"label", c.name},
            {"tint", services_.tintColor ? services_.tintColor(c.id) : QColor()}};
    }
}

void ComposeWindowController::channelsUpdated() {
    refreshChannels();
    emit changed();
}

void ComposeWindowController::contactsUpdated() {
    if (!services_.contacts) {
        return;
    }
    // With two loads under way, numbered 1 and 2, a late answer to 1 no longer matches the counter
    // and is dropped, so older contacts cannot replace newer ones.
    const quint64 load = ++contactLoad_;
    thenOn(this, services_.contacts(), [this, load](QList<Contact> contacts) {
        if (load == contactLoad_) {
            contacts_ = std::move(contacts);
            fieldsChanged();
        }
    });
}

QVariantList ComposeWindowController::attachmentRows() const {
    QVariantList out;
    const QLocale locale;
    for (const MessageAttachment& a : compose_->attachments) {
        out << QVariantMap{{"id", uuidLower(a.id)},
                           {"filename", a.filename},
                           {"size", locale.formattedDataSize(a.size, 1, QLocale::DataSizeSIFormat)},
                           {"symbol", attachmentSymbolName(a.mimeType)}};
    }
    return out;
}

void ComposeWindowController::toggleCcBcc() {
    // Hiding the rows keeps their text, and addresses in them still count as used.
    showCcBcc_ = !showCcBcc_;
    emit changed();
}

void ComposeWindowController::requestClose() {
    if (sending_) {
        return;
    }
    compose_->requestClose();
    emit changed();
}

void ComposeWindowController::confirmDiscard() {
    if (sending_) {
        return;
    }
    // Nothing of this object is touched after the call, since it can close the window.
    compose_->confirmDiscard();
}

void ComposeWindowController::send(std::optional<Instant> at) {
    if (sending_) {
        return;
    }
    // Set before the timer fires, so a second click in between is already ignored.
    sending_ = true;
    // The send runs from the event loop, never inside its caller (the Send button's click
    // handler): the host may wait for the message service in a local event loop, and the view
    // that called can be unloaded meanwhile (a sign-out clears the compose request).
    QTimer::singleShot(0, this, [this, at] {
        // The controller may be destroyed while the send waits in its local event loop; the
        // guarded pointer shows afterwards whether members may still be used.
        QPointer<ComposeWindowController> self(this);
        const bool closed = compose_->send(at);
        if (self) {
            // Cleared before sendFinished, because ComposeWindows follows its parked request from
            // that signal and would park it again if isSending() were still true.
            sending_ = false;
            if (!closed) {
                emit changed();
            }
            emit sendFinished();
        }
    });
}

void ComposeWindowController::sendNow() {
    if (!canSend()) {
        return;
    }
    send(editingScheduledSend() ? compose_->context().prefilledScheduledFor : std::nullopt);
}

void ComposeWindowController::sendAt(double secondsSince1970) {
    if (canSend()) {
        send(Instant{secondsSince1970});
    }
}

void ComposeWindowController::saveDraft() {
    if (sending_) {
        return;
    }
    // The answer may come after the window has gone, so the callback holds a guarded pointer
    // instead of this. Whether it worked is read from errorNotice, which changed() refreshes.
    QPointer<ComposeWindowController> self(this);
    compose_->saveDraft([self](bool) {
        if (self) {
            emit self->changed();
        }
    });
}

void ComposeWindowController::attachFiles(const QList<QUrl>& urls) {
    compose_->attachFiles(urls);
    emit changed();
}

void ComposeWindowController::removeAttachment(const QString& id) {
    compose_->removeAttachment(QUuid(id));
    emit changed();
}

QVariantList ComposeWindowController::scheduleOptions() const {
    QVariantList out;
    for (const ScheduleOption& o : composeScheduleOptions(services_.now(), services_.zone())) {
        // The date travels as seconds in a double, the form sendAt() takes back: 1500 ms becomes
        // 1.5.
        out << QVariantMap{
            {"label", o.label},
            {"text",
             o.label + QStringLiteral(" \u2014 ") +
                 formatDate(DateText::shortTime,
                            Instant{static_cast<double>(o.date.toMSecsSinceEpoch()) / 1000.0})},
            {"date", static_cast<double>(o.date.toMSecsSinceEpoch()) / 1000.0}};
    }
    return out;
}

void ComposeWindowController::pickDateAndTime() {
    // The dates are set before the sheet is shown, so it never appears with the previous ones.
    picker_->open();
    showSchedulePicker_ = true;
    emit changed();
}

// ---- the model's request

void ComposeWindows::follow(const std::optional<ComposeContext>& context) {
    // The sending controller's stack is still running (its send waits in a local event loop,
    // where a deferred delete would be carried out): it goes once the send has returned.
    if (current_ && current_->isSending()) {
        // Connected only for the first parked request. Later ones just replace pending_, so a
        // single handler follows the newest.
        if (!pending_) {
            connect(
                current_.get(), &ComposeWindowController::sendFinished, this,
                [this] {
                    // Can be empty if a request was followed directly just before the signal
                    // arrived.
                    if (pending_) {
                        // Moved out before the call: follow() takes a reference and resets
                        // pending_ itself, which would destroy the request it is reading.
                        const std::optional<ComposeContext> next = std::move(*pending_);
                        pending_.reset();
                        follow(next);
                    }
                },
                Qt::SingleShotConnection);
        }
        // The outer optional says that something is parked, the inner one whether it is a request
        // or the end of one. Parking "no request" therefore still closes the window later.
        pending_ = context;
        return;
    }
    pending_.reset();
    const std::optional<QUuid> id =
        context ? std::optional<QUuid>(context->id) : std::optional<QUuid>();
    // The same request again keeps its controller, along with the text typed so far. Two empty
    // requests also count as equal.
    if (id == contextId_) {
        return;
    }
    contextId_ = id;
    // The factory's pointer is released because current_ has another deleter: the old controller
    // goes through deleteLater() and is still alive when the signal below moves the view to the
    // new one.
    current_.reset(context && factory_ ? factory_(*context).release() : nullptr);
    emit controllerChanged();
}

}  // namespace corvanta::desktop
