/*
 * Runs the contacts screen: it loads the list, tracks the selection and the contact being edited,
 * and carries out merging, its undo, archiving, deleting, adding and the duplicate review. A live
 * query feeds contactsLoaded(), which refreshes the row model, the edited contact and an open
 * review. Selection changes all pass through setSelection(), which first has the editor write its
 * pending text. Merge, archive and delete share one in-flight flag, so one of them does not start
 * while another holds it. Slow work answers through callbacks, and those that can outlive the
 * screen check that it still exists.
 */
#include "contacts/contacts_controller.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>
#include <QQmlEngine>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <mutex>

#include "data/change_names.hpp"
#include "data/contact_rows.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "live/change_center.hpp"
#include "live/queued_observer.hpp"
#include "models/uuid_text.hpp"
#include "ui/theme.hpp"

// Qt's build generates this function for the QML module. It lives in the global namespace, so it
// must be declared outside ours for the call to link.
void qml_register_types_Corvanta_Contacts();

namespace corvanta::desktop {

namespace {

Instant systemNow() {
    // Instant counts seconds since 1970 as a double, so parts of a second are kept: 1500 ms after
    // the epoch gives 1.5.
    return Instant{
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count()};
}

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

}  // namespace

void installContactsScreens(QQmlEngine& engine) {
    static std::once_flag once;
    // The types are registered once per process, while installUi() runs for each engine passed in.
    std::call_once(once, [] { qml_register_types_Corvanta_Contacts(); });
    installUi(engine);
}

// A static held for the whole process, so a contact can be requested before any controller exists.
// appear() takes the value and clears it.
std::optional<QUuid>& ContactsController::pendingContactSelection() {
    static std::optional<QUuid> pending;
    return pending;
}

bool& ContactsController::pendingDuplicateReview() {
    static bool pending = false;
    return pending;
}

// `dm_` is bound through the member `services_`, because the parameter has been moved from by
// then. The `dataManager` in `services` must not be null, as it is dereferenced here.
ContactsController::ContactsController(ContactsScreenHost& host, ContactsScreenServices services,
                                       QObject* parent)
    : ContactEditorScreen(parent),
      host_(host),
      services_(std::move(services)),
      dm_(*services_.dataManager) {
    rows_ = new ContactRowsModel(this);
    // The query's callback holds guarded pointers instead of references. Once the data manager is
    // gone it delivers an empty list and does not query.
    QPointer<DataManager> dm(&dm_);
    contactList_ = new LiveQuery<QList<Contact>>(
        changes::contactsUpdated, {}, {},
        [dm, rows = services_.contactRows,
         self = QPointer<ContactsController>(this)](LiveQuery<QList<Contact>>::Deliver deliver) {
            if (!dm) {
                deliver({});
                return;
            }
            thenOn(self, rows->queryContacts(),
                   [deliver](const QList<Contact>& contacts) { deliver(contacts); });
        },
        services_.liveOptions, this);
    connect(contactList_, &LiveQueryBase::resultChanged, this, &ContactsController::contactsLoaded);
    connect(contactList_, &LiveQueryBase::hasLoadedChanged, this, [this] {
        emit listChanged();
        emit duplicatesChanged();
    });
    ChangeCenter& center = ChangeCenter::shared();
    observerTokens_.push_back(
        observeQueued(center, kSelectContact, this,
                      [this](const ChangeNotification& n) { handleSelectContact(n.userInfo); }));
    observerTokens_.push_back(
        observeQueued(center, kShowDuplicateReview, this, [this](const ChangeNotification&) {
            // Cleared because the request is served right here; left set, it would open the review
            // again at the next appear().
            pendingDuplicateReview() = false;
            openDuplicateReview();
        }));
    // The mode last announced. setSelection() and syncEditingContact() compare against it, so
    // detailModeChanged() is emitted only for a real change.
    lastDetailMode_ = detailMode();
}

ContactsController::~ContactsController() {
    // The change center is shared and outlives this controller, so its observers have to be
    // removed by their tokens.
    for (const quint64 token : observerTokens_) {
        ChangeCenter::shared().remove(token);
    }
}

// ---- list

void ContactsController::setSearchText(const QString& text) {
    if (text == searchText_) {
        return;
    }
    searchText_ = text;
    // The model is filtered before the signals go out, because listState() reads its row count and
    // must already see the new search.
    rows_->setSearch(text);
    emit searchTextChanged();
    emit listChanged();
}

bool ContactsController::hasLoaded() const {
    return contactList_->hasLoaded();
}

// No rows means "empty" without a search text and "search" with one. Before the first load it is
// "loading", whatever the row count.
QString ContactsController::listState() const {
    if (!hasLoaded()) {
        return QStringLiteral("loading");
    }
    if (rows_->rowCount() == 0) {
        return searchText_.isEmpty() ? QStringLiteral("empty") : QStringLiteral("search");
    }
    return QStringLiteral("list");
}

const QList<Contact>& ContactsController::contacts() const {
    return contactList_->result();
}

// Runs for each new result of the query. The delete confirmation is announced too, because its
// title shows a name from the list, and an open duplicate review is scanned again over the new
// contacts.
void ContactsController::contactsLoaded() {
    rows_->setContacts(contactList_->result());
    rows_->setSelection(selection_);
    emit listChanged();
    emit deleteConfirmationChanged();
    syncEditingContact();
    if (showingDuplicates_) {
        startDuplicateScan();
    }
}

// Searches the whole loaded list, not just the rows the search shows, so a contact hidden by the
// search is still found.
std::optional<Contact> ContactsController::listedContact(const QUuid& id) const {
    for (const Contact& contact : contacts()) {
        if (contact.id == id) {
            return contact;
        }
    }
    return std::nullopt;
}

// ---- selection and the working copy

std::optional<QUuid> ContactsController::selectedContactId() const {
    if (selection_.size() != 1) {
        return std::nullopt;
    }
    return *selection_.cbegin();
}

QString ContactsController::selectedContactIdText() const {
    const auto id = selectedContactId();
    return id ? uuidLower(*id) : QString();
}

// Empty unless the working copy belongs to the one selected contact. A selected id the list does
// not hold yet has no working copy, and detailMode() then stays at "prompt".
QString ContactsController::editingContactIdText() const {
    const auto id = selectedContactId();
    return id && editingContact_ && editingContact_->id == *id ? uuidLower(*id) : QString();
}

QString ContactsController::detailMode() const {
    if (selection_.size() >= 2) {
        return QStringLiteral("bulk");
    }
    return editingContactIdText().isEmpty() ? QStringLiteral("prompt") : QStringLiteral("contact");
}

QString ContactsController::bulkCountText() const {
    return QStringLiteral("%1 contacts selected").arg(selection_.size());
}

void ContactsController::commitEditor() {
    if (editor_) {
        // A direct call, so commitPending has run when this returns and callers can go on to
        // change the selection or start a bulk action.
        QMetaObject::invokeMethod(editor_, "commitPending", Qt::DirectConnection);
    }
}

// The one place that changes `selection_`. It leaves `anchor_` alone, which is what lets
// selectRangeTo() be repeated from the same start.
void ContactsController::setSelection(const QSet<QUuid>& selection) {
    if (selection == selection_) {
        return;
    }
    // The editor's typed changes are written before the working copy can move.
    commitEditor();
    const std::optional<QUuid> before = selectedContactId();
    selection_ = selection;
    rows_->setSelection(selection_);
    emit selectionChanged();
    emit deleteConfirmationChanged();
    // Going from two contacts to three leaves this empty before and after, so the working copy is
    // not touched.
    if (before != selectedContactId()) {
        syncEditingContact();
    }
    // Needed for changes that skip syncEditingContact(): from none to two selected there is no
    // single id on either side, yet the mode goes from "prompt" to "bulk". When
    // syncEditingContact() has already announced the mode, the comparison keeps it from being sent
    // twice.
    if (const QString mode = detailMode(); mode != lastDetailMode_) {
        lastDetailMode_ = mode;
        emit detailModeChanged();
    }
}

void ContactsController::syncEditingContact() {
    const std::optional<QUuid> id = selectedContactId();
    std::optional<Contact> next;
    if (id) {
        // A working copy of the same contact is kept, so a list reload does not replace what is
        // being edited. A new copy is taken only when another contact is selected or none was
        // held.
        if (editingContact_ && editingContact_->id == *id) {
            return;
        }
        next = listedContact(*id);
    }
    if (next == editingContact_) {
        return;
    }
    editingContact_ = std::move(next);
    emit editingContactChanged();
    if (const QString mode = detailMode(); mode != lastDetailMode_) {
        lastDetailMode_ = mode;
        emit detailModeChanged();
    }
}

void ContactsController::selectOnly(const QString& id) {
    if (const auto uuid = parseUuid(id)) {
        anchor_ = *uuid;
        setSelection({*uuid});
    }
}

void ContactsController::toggleSelected(const QString& id) {
    const auto uuid = parseUuid(id);
    if (!uuid) {
        return;
    }
    QSet<QUuid> next = selection_;
    // remove() returns false when the id was not selected, and then it is added. Either way this
    // contact becomes the start of the next range.
    if (!next.remove(*uuid)) {
        next.insert(*uuid);
    }
    anchor_ = *uuid;
    setSelection(next);
}

void ContactsController::selectRangeTo(const QString& id) {
    const auto uuid = parseUuid(id);
    if (!uuid) {
        return;
    }
    // Positions are those of the shown rows, so a range covers only what the search leaves
    // visible. If either end is not shown, the click selects just the one contact and sets a new
    // anchor.
    const int to = rows_->rowOf(*uuid);
    const int from = anchor_ ? rows_->rowOf(*anchor_) : -1;
    if (to < 0 || from < 0) {
        selectOnly(id);
        return;
    }
    QSet<QUuid> next;
    // Works in both directions: anchor at row 5 and a click on row 2 select rows 2 to 5, and a
    // following click on row 7 selects 5 to 7. The new range replaces the old selection.
    for (int row = std::min(from, to); row <= std::max(from, to); ++row) {
        next.insert(*rows_->idAt(row));
    }
    setSelection(next);
}

void ContactsController::clearSelection() {
    setSelection({});
}

void ContactsController::attachEditor(QObject* editor) {
    editor_ = editor;
}

void ContactsController::appear() {
    // Every visit starts afresh, as a newly built screen would.
    setSelection({});
    setSearchText({});
    setMergeRequest(std::nullopt);
    setMergeUndo(std::nullopt);
    showingDeleteConfirmation_ = false;
    showingAddContact_ = false;
    deletionFailure_.clear();
    emit deleteConfirmationChanged();
    emit addContactChanged();
    emit deletionFailureChanged();
    if (showingDuplicates_) {
        closeDuplicateReview();
    }
    duplicateGroups_.clear();
    emit duplicatesChanged();
    // The stored requests are served after the reset above, which would otherwise wipe them.
    // std::exchange empties each one as it is read, so it applies to a single visit.
    if (const std::optional<QUuid> pending = std::exchange(pendingContactSelection(), {})) {
        setSelection({*pending});
    }
    if (std::exchange(pendingDuplicateReview(), false)) {
        openDuplicateReview();
    }
    syncEditingContact();
}

// Only the pending text is written. Selection, search and open sheets stay until the next appear()
// resets them.
void ContactsController::leave() {
    commitEditor();
}

void ContactsController::handleSelectContact(const QVariantMap& userInfo) {
    const QVariant value = userInfo.value(QStringLiteral("contactId"));
    // Only a value stored as a QUuid is taken; an id given as text is ignored. The anchor does not
    // move, unlike with selectOnly().
    if (value.metaType() == QMetaType::fromType<QUuid>()) {
        setSelection({value.toUuid()});
    }
}

// ---- merge

ContactsController::MergeRequest ContactsController::orderedMergeRequest(const Contact& a,
                                                                         const Contact& b) const {
    // A contact with provider links goes before one without, and only when both or neither have
    // links does the later update decide. Unlinked `a` updated at 200 against linked `b` updated
    // at 100 makes `b` the primary; with equal links and times it is `a`.
    const bool aLinked = !dm_.contactChannels(a.id).isEmpty();
    const bool bLinked = !dm_.contactChannels(b.id).isEmpty();
    if (aLinked != bLinked) {
        return aLinked ? MergeRequest{a, b} : MergeRequest{b, a};
    }
    return a.updatedAt.secondsSince1970 >= b.updatedAt.secondsSince1970 ? MergeRequest{a, b}
                                                                        : MergeRequest{b, a};
}

void ContactsController::setMergeRequest(std::optional<MergeRequest> request) {
    if (mergeSheet_) {
        // Deleted later, not at once, since QML may still be using the old sheet;
        // mergeRequestChanged lets its bindings move on first.
        mergeSheet_->deleteLater();
        mergeSheet_ = nullptr;
    }
    // The request and its sheet are set and cleared together. The sheet is a child of the
    // controller and takes the time from the same clock as the merge itself.
    mergeRequest_ = std::move(request);
    if (mergeRequest_) {
        mergeSheet_ = new ContactMergeSheetModel(
            mergeRequest_->primary, mergeRequest_->secondary, [this] { return now(); }, this);
    }
    emit mergeRequestChanged();
}

void ContactsController::setMergeUndo(std::optional<MergeUndo> undo) {
    if (!undo && !mergeUndo_) {
        return;
    }
    mergeUndo_ = std::move(undo);
    emit mergeUndoChanged();
}

void ContactsController::setBulkActionInFlight(bool inFlight) {
    if (inFlight != bulkActionInFlight_) {
        bulkActionInFlight_ = inFlight;
        emit bulkActionChanged();
    }
}

QString ContactsController::mergeUndoText() const {
    if (!mergeUndo_) {
        return {};
    }
    return QStringLiteral("Merged ") + quoted(mergeUndo_->secondaryBefore.displayName()) +
           QStringLiteral(" into ") + quoted(mergeUndo_->survivorBefore.displayName()) +
           QLatin1Char('.');
}

// Works on exactly two selected contacts that are both in the list. QSet has no fixed order, so
// which of them is kept is left to orderedMergeRequest().
void ContactsController::mergeSelected() {
    if (selection_.size() != 2) {
        return;
    }
    const QList<QUuid> ids = selection_.values();
    const auto first = listedContact(ids[0]);
    const auto second = listedContact(ids[1]);
    if (!first || !second) {
        return;
    }
    // Starting a new merge gives up the offer to undo the previous one.
    setMergeUndo(std::nullopt);
    setMergeRequest(orderedMergeRequest(*first, *second));
}

void ContactsController::cancelMerge() {
    setMergeRequest(std::nullopt);
}

void ContactsController::confirmMerge() {
    if (!mergeRequest_ || !mergeSheet_) {
        return;
    }
    // Copies, because applyMerge() takes references and clears `mergeRequest_` and the sheet on
    // some of its paths while it still runs.
    const MergeRequest request = *mergeRequest_;
    const ContactMerge::Resolutions resolutions = mergeSheet_->resolutions();
    (void)applyMerge(request, resolutions);
}

// Computes the merged contact, notes what an undo needs, and then has the data manager store the
// result. The flag set here is released in `fail` or at the end of the success callback; a new way
// out must release it too, or later bulk actions stay blocked.
QFuture<void> ContactsController::applyMerge(const MergeRequest& request,
                                             const ContactMerge::Resolutions& resolutions) {
    // Another bulk action is running: the sheet is closed, nothing is merged and the future
    // returned is already finished.
    if (bulkActionInFlight_) {
        setMergeRequest(std::nullopt);
        return QtFuture::makeReadyFuture();
    }
    setBulkActionInFlight(true);
    commitEditor();
    const auto fail = [this](const QString& reason) {
        log(QStringLiteral("[CRMView] Merge apply failed: ") + reason);
        toast(QStringLiteral("Couldn't merge the contacts: ") + reason);
        setMergeRequest(std::nullopt);
        setBulkActionInFlight(false);
    };
    // A function supplied in the services replaces the normal computation; without one it is the
    // same ContactMerge::mergedContact() that the sheet previews with.
    const auto merge =
        services_.mergedContact ? services_.mergedContact : &ContactMerge::mergedContact;
    auto merged = merge(request.primary, request.secondary, resolutions, now());
    if (!merged) {
        fail(merged.error());
        return QtFuture::makeReadyFuture();
    }
    MergeUndo undo;
    undo.id = QUuid::createUuid();
    undo.survivorBefore = request.primary;
    undo.secondaryBefore = request.secondary;
    // The secondary's notes and links are read before mergeContacts() is called, because the merge
    // removes that contact and the undo has to bring them back.
    undo.secondaryNotes = dm_.contactNotes(request.secondary.id);
    undo.secondaryLinks = dm_.contactChannels(request.secondary.id);
    // Links move only to a survivor that has none: survivor 0 and secondary 2 moves them, survivor
    // 1 and secondary 2 does not. orderedMergeRequest() already puts the only linked contact
    // first, but mergeFromDuplicateReview() keeps its caller's order, so the secondary can be the
    // linked one there.
    undo.movedLinks = dm_.contactChannels(merged->id).isEmpty() && !undo.secondaryLinks.isEmpty();
    const QUuid survivorId = merged->id;
    return thenOn(
        this, dm_.mergeContacts(*merged, request.secondary.id, undo.movedLinks),
        [this, undo, survivorId, fail](std::expected<ContactMergeCommit, QString> result) {
            if (!result) {
                fail(result.error());
                return;
            }
            // The action ids are known only after the commit. With them the undo can ask for the
            // provider writes that have not gone out yet.
            MergeUndo record = undo;
            record.updateActionIds = result->updateActionIds;
            record.deleteActionIds = result->deleteActionIds;
            log(QStringLiteral("[CRMView] Merged contact ") + uuidUpper(undo.secondaryBefore.id) +
                QStringLiteral(" into ") + uuidUpper(survivorId) + QStringLiteral(" (movedLinks=") +
                (undo.movedLinks ? QStringLiteral("true") : QStringLiteral("false")) +
                QStringLiteral(", notes=") + QString::number(undo.secondaryNotes.size()) +
                QLatin1Char(')'));
            setSelection({survivorId});
            setMergeRequest(std::nullopt);
            setMergeUndo(std::move(record));
            setBulkActionInFlight(false);
        });
}

void ContactsController::undoMerge() {
    (void)undoMergeNow();
}

namespace {

// Which of a merge's provider writes had already gone out when its undo cancelled them.
struct MergeActionsCancelled {
    bool updatesSent = false;
    // The secondary's links whose provider deletion was taken back before it went out, as
    // channel and provider id.
    QSet<std::pair<QUuid, QString>> deletionKept;
};

// Turns the queue's answer into a lookup by channel and provider id. A deletion without a readable
// channel id is skipped, since it could not be matched to any of the secondary's links.
MergeActionsCancelled mergeActionsCancelled(const DataManager::UnattemptedActionsTaken& taken) {
    MergeActionsCancelled c;
    c.updatesSent = taken.updatesSent;
    for (const corvanta_core::ActionQueueEntry& entry : taken.deletions) {
        const auto channel =
            entry.channel_id ? parseUuid(QString::fromStdString(*entry.channel_id)) : std::nullopt;
        if (channel) {
            const QJsonObject payload =
                QJsonDocument::fromJson(QByteArray::fromStdString(entry.payload)).object();
            c.deletionKept.insert(
                {*channel, payload.value(QStringLiteral("externalId")).toString()});
        }
    }
    return c;
}

}  // namespace

// Restores both contacts as they were before the merge. The future finishes when the last restore
// has answered, or at once when there is nothing to undo.
QFuture<void> ContactsController::undoMergeNow() {
    if (!mergeUndo_) {
        return QtFuture::makeReadyFuture();
    }
    commitEditor();
    const MergeUndo undo = *mergeUndo_;
    // The banner goes at once: the undo runs once, however often it is clicked meanwhile.
    setMergeUndo(std::nullopt);
    // QPromise can only be moved, so the nested callbacks, which are copied, share it through a
    // pointer.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // What the providers have not seen yet is taken back on the database queue; the restore
    // follows on the GUI thread when it answers, carried by the data manager so that it happens
    // also when the contacts screen is gone by then.
    DataManager* dm = &dm_;
    // `self` may be null by the time the answer comes. The restore itself therefore uses only `dm`
    // and the copied `undo`; selecting and logging are skipped without a controller.
    const QPointer<ContactsController> self(this);
    dm_.takeBackUnattemptedActions(
        undo.updateActionIds, undo.deleteActionIds, dm,
        [dm, self, undo, promise](const QFuture<DataManager::UnattemptedActionsTaken>& answered) {
            const MergeActionsCancelled cancelled = mergeActionsCancelled(answered.result());
            // The restores are stored on the queue in turn; the last one's answer comes after
            // the others' and ends the undo.
            const auto restored = [self, undo, promise](bool) {
                if (self) {
                    self->setSelection({undo.survivorBefore.id, undo.secondaryBefore.id});
                    self->log(QStringLiteral("[CRMView] Undid merge of ") +
                              uuidUpper(undo.secondaryBefore.id) + QStringLiteral(" into ") +
                              uuidUpper(undo.survivorBefore.id));
                }
                // Outside the check above, so that the future also finishes when the controller is
                // gone.
                promise->finish();
            };
            dm->saveContact(undo.secondaryBefore);
            for (const ContactNote& note : undo.secondaryNotes) {
                dm->saveContactNote(note);
            }
            // Links that moved come back whole. Links that did not move were deleted with the
            // secondary: one whose provider deletion never went out comes back (the provider
            // still has the person); where the deletion went out, the person is made again at
            // that provider, and the new person's link follows when the provider answers.
            QSet<QUuid> keptOn;
            QSet<QUuid> removedOn;
            for (const ContactChannel& link : undo.secondaryLinks) {
                // A link is saved again if it moved to the survivor, if the merge queued no
                // provider deletions, or if its own deletion was taken back in time. Otherwise the
                // person is already being removed at that channel, and the old provider id is not
                // restored.
                if (undo.movedLinks || undo.deleteActionIds.isEmpty() ||
                    cancelled.deletionKept.contains({link.channelId, link.externalId})) {
                    dm->saveContactChannel(link);
                    keptOn.insert(link.channelId);
                } else {
                    removedOn.insert(link.channelId);
                }
            }
            // As sets, these name each channel once however many links it had. A channel where at
            // least one link was kept still has the person, so no second one is created there.
            for (const QUuid& channel : removedOn - keptOn) {
                if (self) {
                    self->log(QStringLiteral("[CRMView] Undo makes ") +
                              uuidUpper(undo.secondaryBefore.id) +
                              QStringLiteral(" again at its provider"));
                }
                dm->createContact(undo.secondaryBefore, ContactCreateTarget::channel(channel));
            }
            if (cancelled.updatesSent) {
                // The merged values reached a provider: the old values are written back there.
                if (undo.movedLinks) {
                    // With moved links both contacts are written back. `restored` goes with the
                    // last call only, so that the promise is finished once.
                    dm->updateContact(undo.survivorBefore);
                    dm->updateContact(undo.secondaryBefore, restored);
                } else {
                    dm->updateContact(undo.survivorBefore, restored);
                }
            } else {
                // No update had gone out, so there is nothing to write back to a provider.
                dm->saveContact(undo.survivorBefore, restored);
            }
        });
    return future;
}

void ContactsController::dismissMergeUndo() {
    setMergeUndo(std::nullopt);
}

void ContactsController::archiveSelected() {
    if (bulkActionInFlight_) {
        return;
    }
    setBulkActionInFlight(true);
    commitEditor();
    QList<QUuid> ids;
    // Remembered before the selection is cleared, for the check after the write. Only ids found in
    // the list are checked, though the whole selection is handed over for archiving.
    for (const QUuid& id : selection_) {
        if (listedContact(id)) {
            ids.push_back(id);
        }
    }
    dm_.archiveContacts(selection_.values());
    setSelection({});
    setBulkActionInFlight(false);
    // The batch is written in the background; a block queued after it tells whether it landed.
    thenOn(this, services_.contactRows->withOpenRows([ids](const ContactRows::Open& rows) {
        // Counts the contacts that are not stored as archived: with three ids and one not archived
        // this is 1, which picks the singular message below.
        qsizetype missed = 0;
        for (const QUuid& id : ids) {
            missed += rows.isStoredArchived(id) ? 0 : 1;
        }
        return missed;
    }),
           [this](qsizetype missed) {
               if (missed > 0) {
                   log(QStringLiteral("[CRMView] Archive failed for %1 contacts").arg(missed));
                   toast(missed == 1 ? QStringLiteral("Couldn't archive 1 contact.")
                                     : QStringLiteral("Couldn't archive %1 contacts.").arg(missed));
               }
           });
}

// ---- deletion

QString ContactsController::deleteConfirmationTitle() const {
    // A single selected contact is named in the question when the list holds it, so the title
    // depends on the list as well as on the selection.
    if (const auto id = selectedContactId()) {
        if (const auto contact = listedContact(*id)) {
            return QStringLiteral("Delete ") + contact->displayName() + QLatin1Char('?');
        }
    }
    return QStringLiteral("Delete %1 contacts?").arg(selection_.size());
}

QString ContactsController::deleteConfirmationMessage() const {
    return QStringLiteral("This permanently removes the selected ") +
           (selection_.size() == 1 ? QStringLiteral("contact") : QStringLiteral("contacts")) +
           QStringLiteral(" from Corvanta and supported provider accounts. This can't be undone.");
}

void ContactsController::requestDeletion(const QString& id) {
    if (const auto uuid = parseUuid(id)) {
        anchor_ = *uuid;
        // The selection is replaced first, because the confirmation text and deleteSelected() both
        // work on the selection and not on an id of their own.
        setSelection({*uuid});
        requestDeleteConfirmation();
    }
}

void ContactsController::requestDeleteConfirmation() {
    showingDeleteConfirmation_ = true;
    emit deleteConfirmationChanged();
}

void ContactsController::cancelDelete() {
    showingDeleteConfirmation_ = false;
    emit deleteConfirmationChanged();
}

void ContactsController::confirmDelete() {
    // The dialog is closed before the deletion starts, so a failure alert does not appear on top
    // of it.
    showingDeleteConfirmation_ = false;
    emit deleteConfirmationChanged();
    (void)deleteSelected();
}

// Deletes the whole selection and clears it only on success; after a failure the contacts stay
// selected and the reason is shown. The flag is released in both cases.
QFuture<void> ContactsController::deleteSelected() {
    if (bulkActionInFlight_) {
        return QtFuture::makeReadyFuture();
    }
    setBulkActionInFlight(true);
    commitEditor();
    return thenOn(this, dm_.deleteContacts(selection_.values(), true),
                  [this](const std::expected<void, ContactDeletionFailure>& result) {
                      if (result) {
                          setSelection({});
                      } else {
                          const QString text = describe(result.error());
                          log(QStringLiteral("Failed to delete contacts: ") + text);
                          // Cleared first, so that the same text shows the alert again.
                          deletionFailure_.clear();
                          emit deletionFailureChanged();
                          deletionFailure_ = text;
                          emit deletionFailureChanged();
                      }
                      setBulkActionInFlight(false);
                  });
}

void ContactsController::dismissDeletionFailure() {
    deletionFailure_.clear();
    emit deletionFailureChanged();
}

// ---- new contact

void ContactsController::requestAddContact() {
    showingAddContact_ = true;
    emit addContactChanged();
}

void ContactsController::closeAddContact() {
    showingAddContact_ = false;
    emit addContactChanged();
}

// The answer can arrive after the controller is gone, hence the guarded pointer. The contact is
// selected only once it is stored; if the list does not hold it yet, the next contactsLoaded()
// supplies the working copy.
void ContactsController::saveNewContact(const Contact& contact,
                                        const std::optional<ContactCreateTarget>& target) {
    const QPointer<ContactsController> self(this);
    dm_.createContact(contact, target, [self, id = contact.id](bool stored) {
        if (!self) {
            return;
        }
        if (!stored) {
            self->log(QStringLiteral("Failed to save contact: the contact was not stored"));
            self->toast(QStringLiteral("Couldn't save the contact."));
            return;
        }
        self->setSelection({id});
    });
}

// ---- duplicate review

bool ContactsController::isScanningDuplicates() const {
    // Also true until the list has loaded, because a scan started before that has no contacts to
    // compare.
    return scanningDuplicates_ || !hasLoaded();
}

void ContactsController::openDuplicateReview() {
    // Old groups are dropped only when the review opens. If it is already open they stay visible
    // while the new scan runs.
    if (!showingDuplicates_) {
        duplicateGroups_.clear();
    }
    showingDuplicates_ = true;
    emit duplicatesChanged();
    startDuplicateScan();
}

void ContactsController::closeDuplicateReview() {
    showingDuplicates_ = false;
    // Without a token, the result of a scan still running no longer matches and is dropped when it
    // arrives.
    duplicateScanToken_.reset();
    scanningDuplicates_ = false;
    emit duplicatesChanged();
}

// Compares the contacts on a worker thread. The worker gets its own copies of the list and of the
// detect function and does not touch the controller; without a detect function the result is an
// empty list of groups.
void ContactsController::startDuplicateScan() {
    const QUuid token = QUuid::createUuid();
    const QList<Contact> snapshot = contacts();
    // Replaces the token of any earlier scan, so only the latest one counts. If the list reloads
    // during a scan, the first result carries the old token and is ignored, whichever of the two
    // finishes first.
    duplicateScanToken_ = token;
    scanningDuplicates_ = true;
    emit duplicatesChanged();
    const auto detect = services_.detectDuplicates;
    thenOn(this, QtConcurrent::run([detect, snapshot] {
               return detect ? detect(snapshot) : QVariantList();
           }),
           [this, token](const QVariantList& groups) { applyDuplicateScanResult(groups, token); });
}

void ContactsController::applyDuplicateScanResult(const QVariantList& groups, const QUuid& token) {
    // A late result is dropped without touching the scanning flag, which by then belongs to a
    // newer scan or was reset on closing.
    if (duplicateScanToken_ != token || !showingDuplicates_) {
        return;
    }
    duplicateGroups_ = groups;
    scanningDuplicates_ = false;
    emit duplicatesChanged();
}

// Gives the pair in the order asked for, or nothing when either text is no valid id or its contact
// is not in the list. The merge functions of the duplicate review all depend on this check.
std::optional<std::pair<Contact, Contact>> ContactsController::listedPair(
    const QString& idA, const QString& idB) const {
    const auto a = parseUuid(idA);
    const auto b = parseUuid(idB);
    auto first = a ? listedContact(*a) : std::nullopt;
    auto second = b ? listedContact(*b) : std::nullopt;
    if (!first || !second) {
        return std::nullopt;
    }
    return std::pair{std::move(*first), std::move(*second)};
}

// The ids of the pair with the contact to keep first, by the same rule as mergeSelected(); empty
// when the pair is not listed.
QStringList ContactsController::orderForMerge(const QString& idA, const QString& idB) const {
    const auto pair = listedPair(idA, idB);
    if (!pair) {
        return {};
    }
    const MergeRequest ordered = orderedMergeRequest(pair->first, pair->second);
    return {uuidLower(ordered.primary.id), uuidLower(ordered.secondary.id)};
}

// Takes the pair in the given order and does not rank it again, so the primary the review shows is
// the one kept. No merge sheet is involved; the sides come straight from the map.
void ContactsController::mergeFromDuplicateReview(const QString& primaryId,
                                                  const QString& secondaryId,
                                                  const QVariantMap& resolutions) {
    setMergeUndo(std::nullopt);
    if (const auto pair = listedPair(primaryId, secondaryId)) {
        (void)applyMerge({pair->first, pair->second}, resolutionsFromTexts(resolutions));
    }
}

ContactMergeSheetModel* ContactsController::makeMergeSheet(const QString& primaryId,
                                                           const QString& secondaryId) {
    const auto pair = listedPair(primaryId, secondaryId);
    if (!pair) {
        return nullptr;
    }
    // Has no parent, unlike the sheet in setMergeRequest(), because the QML engine is made its
    // owner and frees it once nothing there refers to it. The caller gets null when the pair is
    // not listed.
    auto* sheet = new ContactMergeSheetModel(pair->first, pair->second, [this] { return now(); });
    QQmlEngine::setObjectOwnership(sheet, QQmlEngine::JavaScriptOwnership);
    return sheet;
}

// ---- helpers

Instant ContactsController::now() const {
    // The previews and the merge both read the time here, so a clock given in the services governs
    // both.
    return services_.clock ? services_.clock() : systemNow();
}

void ContactsController::log(const QString& line) const {
    host_.log(line);
}

void ContactsController::toast(const QString& text) const {
    host_.showToast(text);
}

}  // namespace corvanta::desktop

#include "moc_contacts_controller.cpp"
