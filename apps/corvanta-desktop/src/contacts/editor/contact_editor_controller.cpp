#include "contacts/editor/contact_editor_controller.hpp"

#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>

#include "contacts/editor/contact_values.hpp"
#include "corvanta/html_text.hpp"
#include "data/change_names.hpp"
#include "data/contact_rows.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "data/provider_action_queue.hpp"
#include "live/queued_observer.hpp"
#include "ui/date_formats.hpp"

namespace corvanta::desktop {

// The application's log category: the editor's lines go where the rest of the app's go.
Q_LOGGING_CATEGORY(lcContactEditor, "app")

namespace {

constexpr qint64 kCrossLinkLimit = 6;
constexpr int kShownCrossLinks = 6;
const QUuid kNoUser;

std::size_t slot(ContactField f) {
    return static_cast<std::size_t>(f);
}
std::size_t slot(ContactDateField f) {
    return static_cast<std::size_t>(f);
}

constexpr std::array kDateFields{ContactDateField::birthday, ContactDateField::anniversary,
                                 ContactDateField::nextFollowUp};

QString textOf(const Contact& c, const ContactFieldInfo& info) {
    if (info.text != nullptr) {
        return (c.*info.text).value_or(QString());
    }
    return (c.*info.list).join(QStringLiteral(", "));
}

QString hexOf(Rgba c) {
    return QStringLiteral("#%1%2%3")
        .arg(c.red, 2, 16, QChar(u'0'))
        .arg(c.green, 2, 16, QChar(u'0'))
        .arg(c.blue, 2, 16, QChar(u'0'));
}

QString trimmedCandidate(const std::optional<QString>& value) {
    return value ? value->trimmed() : QString();
}

// The provider fields whose values differ between the two.
QSet<QString> changedProviderKeys(const Contact& before, const Contact& after) {
    QSet<QString> keys;
    for (const ContactFieldInfo& info : contactFields()) {
        if (!info.providerKey.isEmpty() && info.text != nullptr &&
            after.*info.text != before.*info.text) {
            keys.insert(info.providerKey);
        }
    }
    for (const ContactDateField f : kDateFields) {
        if (!dateProviderKey(f).isEmpty() && after.*dateMember(f) != before.*dateMember(f)) {
            keys.insert(dateProviderKey(f));
        }
    }
    return keys;
}

// What one write onto the stored contact did: whether it reached storage (or had nothing to
// write), the contact written (none when the stored one already held the values), the provider
// fields it changed and the links a provider update goes to.
struct StoredEdit {
    bool stored = false;
    std::optional<Contact> written;
    QSet<QString> providerKeys;
    QList<ContactChannel> links;
};

}  // namespace

ContactEditorController::ContactEditorController(DataManager& dataManager,
                                                 std::shared_ptr<ContactRows> contacts,
                                                 ContactEditorServices services, QObject* parent)
    : QObject(parent),
      dm_(dataManager),
      rows_(std::move(contacts)),
      activities_(dataManager),
      services_(std::move(services)) {
    // Observers run on the posting thread under the change bus's lock: they only hand the
    // name over to this object's thread.
    for (const QString& name :
         {changes::messagesUpdated, changes::activitiesUpdated, changes::contactsUpdated,
          changes::contactChannelsUpdated, changes::contactNotesUpdated}) {
        observers_.push_back(
            observeQueued(ChangeCenter::shared(), name, this,
                          [this, name](const ChangeNotification&) { onDataChange(name); }));
    }
}

ContactEditorController::~ContactEditorController() {
    for (const ChangeCenter::Token token : observers_) {
        ChangeCenter::shared().remove(token);
    }
}

Instant ContactEditorController::now() const {
    if (services_.clock) {
        return services_.clock();
    }
    return Instant{
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count()};
}

void ContactEditorController::toast(const QString& text) const {
    services_.host.showToast(text);
}

std::optional<Contact> ContactEditorController::published(const QUuid& id) const {
    for (const Contact& c : dm_.contacts()) {
        if (c.id == id) {
            return c;
        }
    }
    return std::nullopt;
}

void ContactEditorController::readStored(const QUuid& id) {
    // The stored row: a sync may have changed it after the published list was read.
    const quint64 ticket = writeTicket_;
    rows_->withOpenRows(
        this, [id](const ContactRows::Open& rows) { return rows.storedContact(id); },
        [this, id, ticket](const QFuture<std::optional<Contact>>& answered) {
            const std::optional<Contact> stored = answered.result();
            // A write queued after the read answers with a newer row.
            if (!stored || writeTicket_ != ticket) {
                return;
            }
            if (contact_ && contact_->id == id) {
                adoptStored(*stored);
            } else if (!contact_ && awaited_ == id) {
                show(*stored);
                reloadCrossLinks();
            }
        });
}

// ---- the shown contact

void ContactEditorController::fillFrom(const Contact& c) {
    for (const ContactFieldInfo& info : contactFields()) {
        texts_[slot(info.field)] = loadedTexts_[slot(info.field)] = textOf(c, info);
    }
    for (const ContactDateField f : kDateFields) {
        dates_[slot(f)] = loadedDates_[slot(f)] = c.*dateMember(f);
    }
}

void ContactEditorController::show(const std::optional<Contact>& contact) {
    contact_ = contact;
    if (contact_) {
        fillFrom(*contact_);
        if (const auto draft = drafts_.constFind(contact_->id); draft != drafts_.constEnd()) {
            for (auto it = draft->texts.cbegin(); it != draft->texts.cend(); ++it) {
                texts_[slot(it.key())] = it.value();
            }
            for (auto it = draft->dates.cbegin(); it != draft->dates.cend(); ++it) {
                dates_[slot(it.key())] = it.value();
            }
        }
    } else {
        fillFrom(Contact{});
    }
    ++revision_;
    emit contactChanged();
    emit workingCopyChanged();
    emit linksChanged();
    emit notesChanged();
}

void ContactEditorController::loadContact(const QUuid& id) {
    if (contact_) {
        (void)commit();
    }
    const bool sameContact = contact_ && contact_->id == id;
    if (focusedField_ != QString()) {
        focusedField_.clear();
        emit focusedFieldChanged();
    }
    // The published row at once; the stored row when the queue answers (also for a contact
    // stored but not yet published, which shows then).
    awaited_ = id.isNull() ? std::nullopt : std::optional(id);
    show(id.isNull() ? std::nullopt : published(id));
    if (!sameContact || contact_) {
        reloadCrossLinks();
    }
    if (awaited_) {
        readStored(*awaited_);
    }
}

void ContactEditorController::loadContact(const QString& id) {
    loadContact(parseUuid(id).value_or(QUuid()));
}

void ContactEditorController::leave() {
    loadContact(QUuid());
}

QString ContactEditorController::contactIdText() const {
    return contact_ ? uuidUpper(contact_->id) : QString();
}

QString ContactEditorController::initials() const {
    return contact_ ? contact_->initials() : QStringLiteral("?");
}

// ---- the working copy

QString ContactEditorController::fieldText(const QString& field) const {
    const auto f = contactFieldNamed(field);
    return f ? texts_[slot(*f)] : QString();
}

void ContactEditorController::setFieldText(const QString& field, const QString& text) {
    const auto f = contactFieldNamed(field);
    if (!f || texts_[slot(*f)] == text) {
        return;
    }
    texts_[slot(*f)] = text;
    ++revision_;
    emit workingCopyChanged();
}

void ContactEditorController::submit() {
    (void)commit();
}

bool ContactEditorController::hasDate(const QString& field) const {
    const auto f = contactDateFieldNamed(field);
    return f && dates_[slot(*f)].has_value();
}

QString ContactEditorController::dateText(const QString& field) const {
    const auto f = contactDateFieldNamed(field);
    if (!f || !dates_[slot(*f)]) {
        return {};
    }
    return utcDay(*dates_[slot(*f)]).toString(Qt::ISODate);
}

void ContactEditorController::addDate(const QString& field) {
    const auto f = contactDateFieldNamed(field);
    if (!f) {
        return;
    }
    dates_[slot(*f)] = todayAsDate(now());
    ++revision_;
    emit workingCopyChanged();
    (void)commit();
}

void ContactEditorController::setDate(const QString& field, int year, int month, int day) {
    const auto f = contactDateFieldNamed(field);
    const QDate picked(year, month, day);
    if (!f || !picked.isValid()) {
        return;
    }
    dates_[slot(*f)] = noonUtc(picked);
    ++revision_;
    emit workingCopyChanged();
    (void)commit();
}

QString ContactEditorController::enterDate(const QString& field, const QString& text) {
    const auto f = contactDateFieldNamed(field);
    if (!f) {
        return QStringLiteral("This date cannot be changed here.");
    }
    const QString typed = text.trimmed();
    static const QRegularExpression whole(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!whole.match(typed).hasMatch()) {
        return QStringLiteral("Enter the whole date as YYYY-MM-DD.");
    }
    const QDate day = QDate::fromString(typed, Qt::ISODate);
    if (!day.isValid()) {
        return QStringLiteral("%1 is not a date on the calendar.").arg(typed);
    }
    if (dates_[slot(*f)] && utcDay(*dates_[slot(*f)]) == day) {
        return {};
    }
    setDate(field, day.year(), day.month(), day.day());
    return {};
}

void ContactEditorController::clearDate(const QString& field) {
    const auto f = contactDateFieldNamed(field);
    if (!f) {
        return;
    }
    dates_[slot(*f)] = std::nullopt;
    ++revision_;
    emit workingCopyChanged();
    (void)commit();
}

void ContactEditorController::setFocusedField(const QString& field) {
    if (field == focusedField_) {
        return;
    }
    focusedField_ = field;
    emit focusedFieldChanged();
    // Focus moved to another field or left the editor: what the old field held is committed.
    (void)commit();
}

// ---- commits

ContactEditorController::Draft ContactEditorController::changes() const {
    Draft d;
    for (const ContactFieldInfo& info : contactFields()) {
        if (texts_[slot(info.field)] != loadedTexts_[slot(info.field)]) {
            d.texts.insert(info.field, texts_[slot(info.field)]);
        }
    }
    for (const ContactDateField f : kDateFields) {
        if (dates_[slot(f)] != loadedDates_[slot(f)]) {
            d.dates.insert(f, dates_[slot(f)]);
        }
    }
    return d;
}

void ContactEditorController::applyChanges(Contact& target, const Draft& draft) {
    for (auto it = draft.texts.cbegin(); it != draft.texts.cend(); ++it) {
        const ContactFieldInfo& info = fieldInfo(it.key());
        if (info.text != nullptr) {
            target.*info.text = trimmedOrNil(it.value());
        } else {
            target.*info.list = parseCommaList(it.value());
        }
    }
    for (auto it = draft.dates.cbegin(); it != draft.dates.cend(); ++it) {
        target.*dateMember(it.key()) = it.value();
    }
}

bool ContactEditorController::showsValidationHint() const {
    if (!contact_) {
        return false;
    }
    // Only what the user changed is judged: a stored value nobody touched is not held back.
    Contact probe;
    applyChanges(probe, changes());
    return !ContactValidation::isValid(probe);
}

ContactEditorController::CommitOutcome ContactEditorController::commit() {
    if (!contact_) {
        return CommitOutcome::unchanged;
    }
    const QUuid id = contact_->id;
    const Draft draft = changes();
    if (draft.texts.isEmpty() && draft.dates.isEmpty()) {
        drafts_.remove(id);
        return CommitOutcome::unchanged;
    }
    Contact probe;
    applyChanges(probe, draft);
    if (!ContactValidation::isValid(probe)) {
        drafts_.insert(id, draft);
        qCInfo(lcContactEditor).noquote()
            << QStringLiteral("[ContactDetail] Skipped commit for %1: invalid email/phone")
                   .arg(uuidUpper(id));
        return CommitOutcome::invalid;
    }
    drafts_.remove(id);
    const Contact shown = *contact_;
    Contact merged = shown;
    applyChanges(merged, draft);
    // What the changed fields now hold counts as loaded: a second commit finds nothing new.
    for (auto it = draft.texts.cbegin(); it != draft.texts.cend(); ++it) {
        loadedTexts_[slot(it.key())] = it.value();
    }
    for (auto it = draft.dates.cbegin(); it != draft.dates.cend(); ++it) {
        loadedDates_[slot(it.key())] = it.value();
    }
    const Instant stamp = now();
    // The stored contact decides what is written, also when the shown one says nothing.
    writeOntoStored(
        shown, [draft](Contact& c) { applyChanges(c, draft); }, stamp, /*toProviders=*/true);
    if (merged == shown) {
        return CommitOutcome::unchanged;
    }
    merged.updatedAt = stamp;
    const QList<QString> emailsBefore = contact_->canonicalEmails();
    contact_ = merged;
    // What reads the stored values beside the typed ones (the send address) follows too.
    ++revision_;
    emit contactChanged();
    emit workingCopyChanged();
    if (merged.canonicalEmails() != emailsBefore) {
        reloadCrossLinks();
    }
    return CommitOutcome::written;
}

void ContactEditorController::writeOntoStored(const Contact& shown,
                                              std::function<void(Contact&)> edit, Instant stamp,
                                              bool toProviders) {
    // The stored row is read, edited and written on the database queue, with the contact's
    // links read there when a provider must hear of the change: the GUI thread never waits
    // for it. What follows runs on the GUI thread when the queue answers, carried by the data
    // manager: the edit is published and sent also when the editor is gone by then.
    const std::shared_ptr<ProviderActionQueue> actions = services_.providerActions;
    const bool sends = toProviders && actions != nullptr;
    const quint64 ticket = ++writeTicket_;
    DataManager* dm = &dm_;
    const QPointer<ContactEditorController> self(this);
    rows_->withOpenRows(
        dm,
        [shown, edit = std::move(edit), stamp, sends](const ContactRows::Open& rows) -> StoredEdit {
            StoredEdit out;
            if (!rows.isWiredIn()) {
                return out;
            }
            Contact base = shown;
            if (auto stored = rows.storedContact(shown.id)) {
                base = std::move(*stored);
            }
            Contact merged = base;
            edit(merged);
            if (merged == base) {
                out.stored = true;
                return out;
            }
            out.providerKeys = changedProviderKeys(base, merged);
            merged.updatedAt = stamp;
            if (!rows.storeContacts(QList<Contact>{merged})) {
                return out;
            }
            out.stored = true;
            if (sends && !out.providerKeys.isEmpty()) {
                out.links = rows.storedLinks(merged.id);
            }
            out.written = std::move(merged);
            return out;
        },
        [dm, self, ticket, actions](const QFuture<StoredEdit>& answered) {
            const StoredEdit answer = answered.result();
            if (!answer.stored) {
                if (self) {
                    self->toast(QStringLiteral("Couldn't save the contact."));
                }
                return;
            }
            if (!answer.written) {
                return;
            }
            const Contact& written = *answer.written;
            QList<Contact> next = dm->contacts();
            const auto same = std::find_if(next.begin(), next.end(),
                                           [&](const Contact& c) { return c.id == written.id; });
            if (same != next.end()) {
                *same = written;
            } else {
                next.push_back(written);
            }
            dm->publishContacts(std::move(next));
            dm->postContactsUpdated({written.id});
            // Only the editor's last write is taken as shown: an earlier one lacks the later.
            if (self && self->writeTicket_ == ticket && self->contact_ &&
                self->contact_->id == written.id) {
                self->adoptStored(written);
            }
            if (answer.links.isEmpty() || actions == nullptr) {
                return;
            }
            // The provider hears of the edit only when a field it holds changed; it then gets
            // the whole contact as stored, which its update replaces field by field.
            const QMap<QString, QVariant> payload =
                written.providerPayload(/*includeCleared=*/true);
            const bool anyChanged =
                std::any_of(payload.keyBegin(), payload.keyEnd(),
                            [&](const QString& key) { return answer.providerKeys.contains(key); });
            if (!anyChanged) {
                return;
            }
            for (const ContactChannel& link : answer.links) {
                for (const Channel& channel : dm->channels()) {
                    if (channel.id != link.channelId) {
                        continue;
                    }
                    (void)actions->enqueue(dm->contactWriteBackAction(ActionType::updateContact,
                                                                      written, channel, link));
                    break;
                }
            }
        });
}

void ContactEditorController::showUpdatedStoredContact() {
    if (contact_) {
        readStored(contact_->id);
    }
}

void ContactEditorController::adoptStored(const Contact& fresh) {
    if (!contact_ || fresh == *contact_) {
        return;
    }
    // Fields the user has not touched follow the stored contact; typed ones stay as typed.
    for (const ContactFieldInfo& info : contactFields()) {
        const std::size_t i = slot(info.field);
        if (texts_[i] == loadedTexts_[i]) {
            texts_[i] = loadedTexts_[i] = textOf(fresh, info);
        }
    }
    for (const ContactDateField f : kDateFields) {
        if (dates_[slot(f)] == loadedDates_[slot(f)]) {
            dates_[slot(f)] = loadedDates_[slot(f)] = fresh.*dateMember(f);
        }
    }
    const bool emailsMoved = fresh.canonicalEmails() != contact_->canonicalEmails();
    contact_ = fresh;
    ++revision_;
    emit contactChanged();
    emit workingCopyChanged();
    if (emailsMoved) {
        reloadCrossLinks();
    }
}

void ContactEditorController::onDataChange(const QString& name) {
    if (name == changes::messagesUpdated || name == changes::activitiesUpdated) {
        reloadCrossLinks();
    } else if (name == changes::contactsUpdated) {
        showUpdatedStoredContact();
    } else if (name == changes::contactChannelsUpdated) {
        emit linksChanged();
    } else if (name == changes::contactNotesUpdated) {
        emit notesChanged();
    }
}

// ---- actions

void ContactEditorController::toggleFavorite() {
    if (!contact_) {
        return;
    }
    // The star turns at once; the stored contact takes the new value on the queue.
    const bool favourite = !contact_->isFavorite;
    const Instant stamp = now();
    writeOntoStored(
        *contact_, [favourite](Contact& c) { c.isFavorite = favourite; }, stamp,
        /*toProviders=*/false);
    contact_->isFavorite = favourite;
    contact_->updatedAt = stamp;
    emit contactChanged();
}

std::optional<QString> ContactEditorController::primaryEmail() const {
    const Contact& stored = contact_ ? *contact_ : Contact{};
    for (const QString& candidate :
         {texts_[slot(ContactField::email)].trimmed(), trimmedCandidate(stored.email),
          texts_[slot(ContactField::emailSecondary)].trimmed(),
          trimmedCandidate(stored.emailSecondary)}) {
        if (!candidate.isEmpty()) {
            return candidate;
        }
    }
    return std::nullopt;
}

void ContactEditorController::sendEmail() {
    const std::optional<QString> address = primaryEmail();
    if (!address) {
        return;
    }
    (void)commit();
    services_.host.composeMessage({*address}, QString());
}

void ContactEditorController::createFollowUpTask() {
    if (!contact_) {
        return;
    }
    // The main window leaves the editor for the task: what was typed is committed first.
    (void)commit();
    const Instant start = now();
    const QString name = contact_->displayName();
    const std::optional<QString> address = primaryEmail();
    Activity task;
    task.id = QUuid::createUuid();
    task.type = Activity::ActivityType::task;
    task.title = QStringLiteral("Follow up with ") + name;
    task.startTime = start;
    task.endTime = Instant{start.secondsSince1970 + 3600.0};
    task.mode = Activity::Mode::active;
    task.status = Activity::Status::ready;
    task.color = QStringLiteral("#007AFF");
    task.priorityRaw = Activity::Priority::normal;
    if (address) {
        task.attendees = QList<Attendee>{Attendee{*address, name, std::nullopt, std::nullopt}};
    }
    task.persistedCreatedAt = start;
    task.persistedUpdatedAt = start;
    task.isAllDay = false;
    task.sequenceNumber = 0;
    task.groupSortOrder = 0;
    const Activity saved = task.defaultingToSomeday();
    // Shown at once; the detail reads it after the write.
    activities_.saveActivity(saved);
    services_.host.openActivity(saved);
}

void ContactEditorController::requestDelete() {
    services_.host.requestDelete();
}

// ---- notes, links, cross-links

bool ContactEditorController::saveNote(const QString& title, const QString& content) {
    if (!contact_) {
        return false;
    }
    const auto result = noteSheetResult(title, content);
    if (!result) {
        return false;
    }
    const std::optional<QUuid> user = services_.host.signedInUserId();
    if (!user || user->isNull()) {
        toast(QStringLiteral("Sign in to add notes."));
        return false;
    }
    ContactNote note;
    note.id = QUuid::createUuid();
    note.contactId = contact_->id;
    note.userId = *user;
    note.title = result->first;
    note.content = result->second;
    note.createdAt = now();
    note.updatedAt = now();
    note.status = QStringLiteral("active");
    // Stored first, listed only once stored: a note that did not land is never shown as kept.
    // The store runs on the database queue; the listing follows on the GUI thread when it
    // answers, carried by the data manager, so a note is kept also when the editor is gone.
    DataManager* dm = &dm_;
    const QPointer<ContactEditorController> self(this);
    rows_->withOpenRows(
        dm, [note](const ContactRows::Open& rows) { return rows.storeNote(note); },
        [dm, self, note](const QFuture<std::optional<QString>>& answered) {
            if (const std::optional<QString> failure = answered.result()) {
                qCInfo(lcContactEditor).noquote()
                    << QStringLiteral("[ContactDetail] Note not saved: ") + *failure;
                if (self) {
                    self->toast(QStringLiteral("The note could not be saved."));
                }
                return;
            }
            QList<ContactNote> next = dm->contactNotes();
            next.push_back(note);
            dm->publishContactNotes(std::move(next));
            if (self) {
                emit self->notesChanged();
            }
        });
    return true;
}

void ContactEditorController::openMessage(const QString& id) {
    const auto uuid = parseUuid(id);
    for (const Message& m : crossLinkMessages_) {
        if (uuid && m.id == *uuid) {
            services_.host.openMessage(m);
            return;
        }
    }
}

void ContactEditorController::openActivity(const QString& id) {
    const auto uuid = parseUuid(id);
    for (const Activity& a : crossLinkActivities_) {
        if (uuid && a.id == *uuid) {
            services_.host.openActivity(a);
            return;
        }
    }
}

void ContactEditorController::reloadCrossLinks() {
    // The generation moves first, so an answer still in flight is dropped even when no new
    // query is made.
    const quint64 token = ++crossLinkGeneration_;
    const std::optional<QUuid> id = contact_ ? std::optional(contact_->id) : std::nullopt;
    const QList<QString> emails = contact_ ? contact_->canonicalEmails() : QList<QString>();
    if (!id || emails.isEmpty()) {
        const bool had = !crossLinkMessages_.isEmpty() || !crossLinkActivities_.isEmpty();
        crossLinkMessages_.clear();
        crossLinkActivities_.clear();
        if (had) {
            emit crossLinksChanged();
        }
        return;
    }
    const QPointer<ContactEditorController> self(this);
    thenOn(this, rows_->queryContactCrossLinks(emails, kCrossLinkLimit),
           [self, token, id](const ContactCrossLinkResults& results) {
               if (!self || self->crossLinkGeneration_ != token || !self->contact_ ||
                   self->contact_->id != *id) {
                   return;
               }
               self->crossLinkMessages_ = results.messages;
               self->crossLinkActivities_ = results.activities;
               emit self->crossLinksChanged();
           });
}

QVariantList ContactEditorController::links() const {
    QVariantList out;
    if (!contact_) {
        return out;
    }
    for (const ContactChannel& link : dm_.contactChannels(contact_->id)) {
        out.push_back(QVariantMap{{QStringLiteral("id"), uuidUpper(link.id)},
                                  {QStringLiteral("externalId"), link.externalId},
                                  {QStringLiteral("isPrimary"), link.isPrimary}});
    }
    return out;
}

QVariantList ContactEditorController::notes() const {
    QVariantList out;
    if (!contact_) {
        return out;
    }
    for (const ContactNote& note : dm_.contactNotes(contact_->id)) {
        QVariantMap row{{QStringLiteral("id"), uuidUpper(note.id)},
                        {QStringLiteral("hasTitle"), note.title.has_value()},
                        {QStringLiteral("title"), note.title.value_or(QString())},
                        {QStringLiteral("content"), note.content},
                        {QStringLiteral("date"), formatDate(DateText::mediumDate, note.createdAt)}};
        out.push_back(row);
    }
    return out;
}

QVariantList ContactEditorController::crossLinkMessagesForQml() const {
    QVariantList out;
    const Instant at = now();
    for (const Message& m : crossLinkMessages_.mid(0, kShownCrossLinks)) {
        out.push_back(QVariantMap{
            {QStringLiteral("id"), uuidUpper(m.id)},
            {QStringLiteral("title"),
             QString::fromStdString(corvanta_core::decode_html_entities(m.title.toStdString()))},
            {QStringLiteral("preview"), m.preview},
            {QStringLiteral("isRead"), m.isRead},
            {QStringLiteral("when"), relativeTimeString(m.timestamp, at)}});
    }
    return out;
}

QVariantList ContactEditorController::crossLinkActivitiesForQml() const {
    QVariantList out;
    const Instant at = now();
    for (const Activity& a : crossLinkActivities_.mid(0, kShownCrossLinks)) {
        out.push_back(QVariantMap{
            {QStringLiteral("id"), uuidUpper(a.id)},
            {QStringLiteral("type"), toText(a.type)},
            {QStringLiteral("title"), a.title.isEmpty() ? QStringLiteral("(Untitled)") : a.title},
            {QStringLiteral("when"), a.type != Activity::ActivityType::event && a.isSomeday()
                                         ? QStringLiteral("Someday")
                                         : relativeTimeString(a.startTime, at)},
            {QStringLiteral("color"), hexOf(Activity::defaultColor(a.type))}});
    }
    return out;
}

}  // namespace corvanta::desktop

#include "moc_contact_editor_controller.cpp"
