#pragma once

// The contacts screen: the list with its search and selection, the detail pane's mode (prompt,
// one contact in the editor, the bulk pane), the merge of two contacts with its undo banner,
// deletion with its confirmation and failure alert, the bulk archive, the new-contact sheet's
// save and the duplicate review's scan. Everything runs on the GUI thread except the duplicate
// scan, which runs on the global pool over a copy of the contacts and is applied only under its
// token.

#include <QtQml/qqmlregistration.h>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "contacts/contact_merge.hpp"
#include "contacts/contact_merge_sheet.hpp"
#include "contacts/contact_rows.hpp"
#include "contacts/editor/contact_editor_screen.hpp"
#include "data/contact_write_back.hpp"
#include "live/live_query.hpp"
#include "models/contact_channel.hpp"
#include "models/contact_note.hpp"

class QQmlEngine;

namespace corvanta::desktop {

class ContactRows;
class DataManager;

// Registers "Corvanta.Contacts" (once per process) and the shared controls.
void installContactsScreens(QQmlEngine& engine);

// The application around the screen.
class ContactsScreenHost {
  public:
    virtual ~ContactsScreenHost() = default;
    // A short message to the user (failures).
    virtual void showToast(const QString& text) = 0;
    // One line to the application log.
    virtual void log(const QString& line) = 0;
};

struct ContactsScreenServices {
    // Required: the data manager of the signed-in account.
    DataManager* dataManager = nullptr;
    // Required: its stored contacts.
    ContactRows* contactRows = nullptr;
    // The duplicate groups of the contacts for the review sheet; called off the GUI thread.
    // Empty: the review finds nothing.
    std::function<QVariantList(const QList<Contact>&)> detectDuplicates;
    // The merged contact of a confirmed merge; ContactMerge::mergedContact when empty.
    std::function<std::expected<Contact, QString>(const Contact&, const Contact&,
                                                  const ContactMerge::Resolutions&, Instant)>
        mergedContact;
    // The time stamped on merges; the system clock when empty.
    std::function<Instant()> clock;
    LiveQueryBase::Options liveOptions;
};

class ContactsController : public ContactEditorScreen {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's contacts area makes it")
    Q_PROPERTY(corvanta::desktop::ContactRowsModel* rows READ rowsObject CONSTANT)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY listChanged)
    // "loading", "empty" (no contacts), "search" (nothing matches) or "list".
    Q_PROPERTY(QString listState READ listState NOTIFY listChanged)
    Q_PROPERTY(int selectionCount READ selectionCount NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedContactId READ selectedContactIdText NOTIFY selectionChanged)
    // The working copy's id while the editor may show it; "" otherwise.
    Q_PROPERTY(QString editingContactId READ editingContactIdText NOTIFY editingContactChanged)
    // "prompt", "contact" or "bulk".
    Q_PROPERTY(QString detailMode READ detailMode NOTIFY detailModeChanged)
    Q_PROPERTY(QString bulkCountText READ bulkCountText NOTIFY selectionChanged)
    Q_PROPERTY(bool isBulkActionInFlight READ isBulkActionInFlight NOTIFY bulkActionChanged)
    Q_PROPERTY(QString mergeUndoText READ mergeUndoText NOTIFY mergeUndoChanged)
    Q_PROPERTY(bool hasMergeUndo READ hasMergeUndo NOTIFY mergeUndoChanged)
    // The open merge sheet's content; null while no merge is requested.
    Q_PROPERTY(corvanta::desktop::ContactMergeSheetModel* mergeSheet READ mergeSheetObject NOTIFY
                   mergeRequestChanged)
    Q_PROPERTY(bool showingDeleteConfirmation READ showingDeleteConfirmation NOTIFY
                   deleteConfirmationChanged)
    Q_PROPERTY(QString deleteConfirmationTitle READ deleteConfirmationTitle NOTIFY
                   deleteConfirmationChanged)
    Q_PROPERTY(QString deleteConfirmationMessage READ deleteConfirmationMessage NOTIFY
                   deleteConfirmationChanged)
    Q_PROPERTY(
        QString deletionFailureMessage READ deletionFailureMessage NOTIFY deletionFailureChanged)
    Q_PROPERTY(bool showingAddContact READ showingAddContact NOTIFY addContactChanged)
    Q_PROPERTY(bool showingDuplicates READ showingDuplicates NOTIFY duplicatesChanged)

  public:
    struct MergeRequest {
        Contact primary;
        Contact secondary;
    };
    struct MergeUndo {
        QUuid id;
        Contact survivorBefore;
        Contact secondaryBefore;
        QList<ContactNote> secondaryNotes;
        QList<ContactChannel> secondaryLinks;
        bool movedLinks = false;
        // What the merge queued for the providers, cancelled by an undo while unattempted.
        QList<QUuid> updateActionIds;
        QList<QUuid> deleteActionIds;
    };

    // Process-wide hand-offs from other screens, read when the screen appears.
    static std::optional<QUuid>& pendingContactSelection();
    static bool& pendingDuplicateReview();
    static inline const QString kSelectContact = QStringLiteral("selectContact");
    static inline const QString kShowDuplicateReview =
        QStringLiteral("contacts.showDuplicateReview");

    // `host` outlives the screen.
    ContactsController(ContactsScreenHost& host, ContactsScreenServices services,
                       QObject* parent = nullptr);
    ~ContactsController() override;

    [[nodiscard]] ContactRowsModel* rowsObject() { return rows_; }
    [[nodiscard]] ContactRowsModel& rows() { return *rows_; }
    [[nodiscard]] QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    [[nodiscard]] bool hasLoaded() const;
    [[nodiscard]] QString listState() const;
    [[nodiscard]] const QList<Contact>& contacts() const;

    [[nodiscard]] const QSet<QUuid>& selection() const { return selection_; }
    [[nodiscard]] int selectionCount() const { return static_cast<int>(selection_.size()); }
    [[nodiscard]] std::optional<QUuid> selectedContactId() const;
    [[nodiscard]] QString selectedContactIdText() const;
    [[nodiscard]] QString editingContactIdText() const;
    [[nodiscard]] QString detailMode() const;
    [[nodiscard]] QString bulkCountText() const;
    [[nodiscard]] bool isBulkActionInFlight() const { return bulkActionInFlight_; }
    [[nodiscard]] bool isMerging() const override { return bulkActionInFlight_; }

    [[nodiscard]] const std::optional<MergeUndo>& mergeUndo() const { return mergeUndo_; }
    [[nodiscard]] QString mergeUndoText() const;
    [[nodiscard]] bool hasMergeUndo() const { return mergeUndo_.has_value(); }
    [[nodiscard]] const std::optional<MergeRequest>& mergeRequest() const { return mergeRequest_; }
    [[nodiscard]] ContactMergeSheetModel* mergeSheetObject() const { return mergeSheet_; }

    [[nodiscard]] bool showingDeleteConfirmation() const { return showingDeleteConfirmation_; }
    [[nodiscard]] QString deleteConfirmationTitle() const;
    [[nodiscard]] QString deleteConfirmationMessage() const;
    [[nodiscard]] QString deletionFailureMessage() const { return deletionFailure_; }
    [[nodiscard]] bool showingAddContact() const { return showingAddContact_; }
    [[nodiscard]] bool showingDuplicates() const { return showingDuplicates_; }
    [[nodiscard]] bool isScanningDuplicates() const override;
    [[nodiscard]] QVariantList duplicateGroups() const override { return duplicateGroups_; }

    // ---- appearance and the editor
    // The screen came on screen: a fresh view state, then the pending hand-offs.
    Q_INVOKABLE void appear();
    // The screen goes: the editor's pending edit is committed.
    Q_INVOKABLE void leave();
    // The detail editor, asked to commit ("commitPending") before every selection change.
    Q_INVOKABLE void attachEditor(QObject* editor) override;

    // ---- selection (ids as text)
    Q_INVOKABLE void selectOnly(const QString& id);
    Q_INVOKABLE void toggleSelected(const QString& id);
    // From the last clicked row to this one, over the shown rows.
    Q_INVOKABLE void selectRangeTo(const QString& id);
    Q_INVOKABLE void clearSelection();
    void setSelection(const QSet<QUuid>& selection);

    // ---- bulk actions, merge and undo
    Q_INVOKABLE void mergeSelected();
    Q_INVOKABLE void cancelMerge();
    Q_INVOKABLE void confirmMerge();
    [[nodiscard]] MergeRequest orderedMergeRequest(const Contact& a, const Contact& b) const;
    // Stores the merge; finishes when it ended (stored, refused or failed).
    QFuture<void> applyMerge(const MergeRequest& request,
                             const ContactMerge::Resolutions& resolutions);
    Q_INVOKABLE void undoMerge();
    // Finished once the merge is taken back; the GUI thread never waits for the database.
    QFuture<void> undoMergeNow();
    Q_INVOKABLE void dismissMergeUndo();
    Q_INVOKABLE void archiveSelected();

    // ---- deletion
    Q_INVOKABLE void requestDeletion(const QString& id);
    Q_INVOKABLE void requestDeleteConfirmation() override;
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void confirmDelete();
    QFuture<void> deleteSelected();
    Q_INVOKABLE void dismissDeletionFailure();

    // ---- new contact
    Q_INVOKABLE void requestAddContact();
    Q_INVOKABLE void closeAddContact();
    // The new-contact sheet's save: stored, queued at the target's channel, then selected; a
    // contact that could not be stored is told with a toast. The GUI thread never waits for
    // the database.
    void saveNewContact(const Contact& contact, const std::optional<ContactCreateTarget>& target);

    // ---- duplicate review
    Q_INVOKABLE void openDuplicateReview();
    Q_INVOKABLE void closeDuplicateReview() override;
    // [primaryId, secondaryId] for two contacts of the list; empty when either is missing.
    Q_INVOKABLE QStringList orderForMerge(const QString& idA, const QString& idB) const override;
    Q_INVOKABLE void mergeFromDuplicateReview(const QString& primaryId, const QString& secondaryId,
                                              const QVariantMap& resolutions) override;
    // A merge sheet for a pair of the review (owned by the caller's QML); null when either
    // contact is missing.
    Q_INVOKABLE corvanta::desktop::ContactMergeSheetModel* makeMergeSheet(
        const QString& primaryId, const QString& secondaryId);

  signals:
    void searchTextChanged();
    void listChanged();
    void selectionChanged();
    void editingContactChanged();
    void detailModeChanged();
    void mergeUndoChanged();
    void mergeRequestChanged();
    void deleteConfirmationChanged();
    void deletionFailureChanged();
    void addContactChanged();

  private:
    void contactsLoaded();
    void syncEditingContact();
    void commitEditor();
    void setBulkActionInFlight(bool inFlight);
    void setMergeUndo(std::optional<MergeUndo> undo);
    void setMergeRequest(std::optional<MergeRequest> request);
    void startDuplicateScan();
    void applyDuplicateScanResult(const QVariantList& groups, const QUuid& token);
    void handleSelectContact(const QVariantMap& userInfo);
    [[nodiscard]] std::optional<Contact> listedContact(const QUuid& id) const;
    // Both contacts of the list by id text; none when either is missing.
    [[nodiscard]] std::optional<std::pair<Contact, Contact>> listedPair(const QString& idA,
                                                                        const QString& idB) const;
    [[nodiscard]] Instant now() const;
    void log(const QString& line) const;
    void toast(const QString& text) const;

    ContactsScreenHost& host_;
    ContactsScreenServices services_;
    DataManager& dm_;
    LiveQuery<QList<Contact>>* contactList_ = nullptr;
    ContactRowsModel* rows_ = nullptr;
    QString searchText_;
    QSet<QUuid> selection_;
    std::optional<QUuid> anchor_;
    std::optional<Contact> editingContact_;
    QPointer<QObject> editor_;
    bool bulkActionInFlight_ = false;
    std::optional<MergeRequest> mergeRequest_;
    QPointer<ContactMergeSheetModel> mergeSheet_;
    std::optional<MergeUndo> mergeUndo_;
    bool showingDeleteConfirmation_ = false;
    QString deletionFailure_;
    bool showingAddContact_ = false;
    bool showingDuplicates_ = false;
    bool scanningDuplicates_ = false;
    std::optional<QUuid> duplicateScanToken_;
    QVariantList duplicateGroups_;
    QString lastDetailMode_;
    QList<quint64> observerTokens_;
};

}  // namespace corvanta::desktop
