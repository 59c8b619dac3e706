#pragma once

// The contact detail editor's model: a working copy of one contact's fields, committed field by
// field onto the freshest stored contact; per-contact drafts of values that cannot be saved
// yet; the favourite, send-email and follow-up actions; the contact's links and notes; and the
// messages and events cross-linked through its addresses.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "contacts/editor/contact_fields.hpp"
#include "data/activities/activity_rows.hpp"
#include "live/change_center.hpp"
#include "models/activity.hpp"
#include "models/contact.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"

namespace corvanta::desktop {

class ContactRows;
class DataManager;
class ProviderActionQueue;

// The application around the editor.
class ContactEditorHost {
  public:
    virtual ~ContactEditorHost() = default;
    // Opens the compose sheet for a new message.
    virtual void composeMessage(const QStringList& recipients, const QString& subject) = 0;
    // Switches to the workspace and opens the activity, or the message as a one-message
    // conversation.
    virtual void openActivity(const Activity& activity) = 0;
    virtual void openMessage(const Message& message) = 0;
    // A short message to the user.
    virtual void showToast(const QString& text) = 0;
    // The owner confirms and deletes.
    virtual void requestDelete() = 0;
    // The signed-in user; nothing when signed out.
    [[nodiscard]] virtual std::optional<QUuid> signedInUserId() = 0;
};

struct ContactEditorServices {
    // Outlives the editor.
    ContactEditorHost& host;
    // Where the provider updates of edited contacts go (the data manager's queue).
    std::shared_ptr<ProviderActionQueue> providerActions;
    // The time stamps of writes; the system clock when empty.
    std::function<Instant()> clock;
};

class ContactEditorController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString contactId READ contactIdText NOTIFY contactChanged)
    Q_PROPERTY(bool hasContact READ hasContact NOTIFY contactChanged)
    Q_PROPERTY(QString initials READ initials NOTIFY contactChanged)
    Q_PROPERTY(bool isFavorite READ isFavorite NOTIFY contactChanged)
    Q_PROPERTY(int revision READ revision NOTIFY workingCopyChanged)
    Q_PROPERTY(bool showsValidationHint READ showsValidationHint NOTIFY workingCopyChanged)
    Q_PROPERTY(QString primaryEmail READ primaryEmailText NOTIFY workingCopyChanged)
    Q_PROPERTY(
        QString focusedField READ focusedField WRITE setFocusedField NOTIFY focusedFieldChanged)
    Q_PROPERTY(QVariantList links READ links NOTIFY linksChanged)
    Q_PROPERTY(QVariantList notes READ notes NOTIFY notesChanged)
    Q_PROPERTY(QVariantList crossLinkMessages READ crossLinkMessagesForQml NOTIFY crossLinksChanged)
    Q_PROPERTY(
        QVariantList crossLinkActivities READ crossLinkActivitiesForQml NOTIFY crossLinksChanged)

  public:
    enum class CommitOutcome { unchanged, written, invalid };

    // `contacts` holds the stored rows the editor reads and writes.
    ContactEditorController(DataManager& dataManager, std::shared_ptr<ContactRows> contacts,
                            ContactEditorServices services, QObject* parent = nullptr);
    ~ContactEditorController() override;

    // ---- the shown contact
    // Commits the contact shown before (an invalid one becomes its draft), then loads the
    // working copy of `id` from the published contact with any draft kept for it, clears the
    // focus and reloads the cross-links; the stored contact, read without waiting, follows
    // into the fields nobody typed in (and shows a contact stored but not published). A null
    // or unknown id shows nothing.
    void loadContact(const QUuid& id);
    Q_INVOKABLE void loadContact(const QString& id);
    // Commits and shows nothing (multi-selection, leaving the screen).
    Q_INVOKABLE void leave();
    [[nodiscard]] const std::optional<Contact>& contact() const { return contact_; }

    // ---- the working copy (names of ContactField and ContactDateField)
    Q_INVOKABLE QString fieldText(const QString& field) const;
    Q_INVOKABLE void setFieldText(const QString& field, const QString& text);
    // Return in a single-line field.
    Q_INVOKABLE void submit();
    Q_INVOKABLE bool hasDate(const QString& field) const;
    // The stored day as "yyyy-MM-dd" (UTC day of the value), "" when absent.
    Q_INVOKABLE QString dateText(const QString& field) const;
    // "Add": the viewer's today; a picked day; clearing. Each commits at once.
    Q_INVOKABLE void addDate(const QString& field);
    Q_INVOKABLE void setDate(const QString& field, int year, int month, int day);
    Q_INVOKABLE void clearDate(const QString& field);
    // A day typed as "yyyy-MM-dd": stored and committed like a picked one, giving "". A text
    // that is no whole, real day ("2026-02-30", "2026-02-") changes nothing and gives the
    // message to show; so does an unknown field.
    Q_INVOKABLE QString enterDate(const QString& field, const QString& text);

    // The focused field's name, "" when none. Every change commits.
    [[nodiscard]] QString focusedField() const { return focusedField_; }
    void setFocusedField(const QString& field);

    // ---- commits
    // Writes the fields the user changed since they were loaded, normalised, onto the freshest
    // stored contact, stamps it and persists it (the local row and a provider update per link
    // carrying only those fields). The stored contact is read and written on the database
    // queue, never waited for here: the outcome tells what the changes do to the contact
    // shown, which takes them at once, and the queue writes nothing when the stored values are
    // left as they are. Nothing is written when nothing changed; an invalid email or phone
    // among the changes writes nothing, logs one line and keeps the changes as the contact's
    // draft. A write that fails says so with a toast.
    CommitOutcome commit();
    Q_INVOKABLE void commitPending() { (void)commit(); }
    [[nodiscard]] bool showsValidationHint() const;

    // ---- actions
    // Turns the star of the shown contact at once and stores that onto the stored contact.
    Q_INVOKABLE void toggleFavorite();
    // The first non-blank of the typed email, the stored email, the typed and the stored
    // secondary email, trimmed.
    [[nodiscard]] std::optional<QString> primaryEmail() const;
    Q_INVOKABLE void sendEmail();
    Q_INVOKABLE void createFollowUpTask();
    Q_INVOKABLE void requestDelete();

    // ---- notes, links, cross-links
    // Hands a note on the shown contact to storage (true) and lists it once stored; refused
    // (false) for a blank note or, with a toast, when signed out. A store that fails toasts when
    // it answers. The GUI thread never waits for the database.
    Q_INVOKABLE bool saveNote(const QString& title, const QString& content);
    Q_INVOKABLE void openMessage(const QString& id);
    Q_INVOKABLE void openActivity(const QString& id);
    void reloadCrossLinks();
    [[nodiscard]] quint64 crossLinkLoadGeneration() const { return crossLinkGeneration_; }
    void setCrossLinkLoadGeneration(quint64 value) { crossLinkGeneration_ = value; }
    [[nodiscard]] const QList<Message>& crossLinkMessages() const { return crossLinkMessages_; }
    [[nodiscard]] const QList<Activity>& crossLinkActivities() const {
        return crossLinkActivities_;
    }

    // QML reads.
    [[nodiscard]] QString contactIdText() const;
    [[nodiscard]] bool hasContact() const { return contact_.has_value(); }
    [[nodiscard]] QString initials() const;
    [[nodiscard]] bool isFavorite() const { return contact_ && contact_->isFavorite; }
    [[nodiscard]] int revision() const { return revision_; }
    [[nodiscard]] QString primaryEmailText() const { return primaryEmail().value_or(QString()); }
    [[nodiscard]] QVariantList links() const;
    [[nodiscard]] QVariantList notes() const;
    [[nodiscard]] QVariantList crossLinkMessagesForQml() const;
    [[nodiscard]] QVariantList crossLinkActivitiesForQml() const;

  signals:
    void contactChanged();
    void workingCopyChanged();
    void focusedFieldChanged();
    void linksChanged();
    void notesChanged();
    void crossLinksChanged();

  private:
    struct Draft {
        QHash<ContactField, QString> texts;
        QHash<ContactDateField, std::optional<Instant>> dates;
    };

    [[nodiscard]] Instant now() const;
    [[nodiscard]] std::optional<Contact> published(const QUuid& id) const;
    // Reads the stored contact on the database queue; its answer is taken unless a write of
    // this editor was queued after it (that write answers with a newer row).
    void readStored(const QUuid& id);
    // Shows the contact (none: nothing) with any draft kept for it.
    void show(const std::optional<Contact>& contact);
    void fillFrom(const Contact& contact);
    [[nodiscard]] Draft changes() const;
    // Pure: also run on the database queue.
    static void applyChanges(Contact& target, const Draft& draft);
    // Applies `edit` to the stored contact (`shown` when none is stored) on the database queue
    // and stores it, stamped, when that changes it; with `toProviders`, an update with the
    // changed fields goes to each linked provider. Published, and shown when it is still the
    // shown contact and this editor's last write, once stored.
    void writeOntoStored(const Contact& shown, std::function<void(Contact&)> edit, Instant stamp,
                         bool toProviders);
    void showUpdatedStoredContact();
    // Takes the stored contact as the shown one, refreshing the fields nobody typed in.
    void adoptStored(const Contact& fresh);
    void onDataChange(const QString& name);
    void toast(const QString& text) const;

    DataManager& dm_;
    std::shared_ptr<ContactRows> rows_;
    // The task made for the contact is written through these.
    ActivityRows activities_;
    ContactEditorServices services_;
    std::optional<Contact> contact_;
    std::array<QString, kContactFieldCount> texts_;
    std::array<QString, kContactFieldCount> loadedTexts_;
    std::array<std::optional<Instant>, kContactDateFieldCount> dates_;
    std::array<std::optional<Instant>, kContactDateFieldCount> loadedDates_;
    QHash<QUuid, Draft> drafts_;
    // The contact asked for by the last load, while its stored row may still show it.
    std::optional<QUuid> awaited_;
    // Counts this editor's writes onto the stored contact.
    quint64 writeTicket_ = 0;
    QString focusedField_;
    int revision_ = 0;
    quint64 crossLinkGeneration_ = 0;
    QList<Message> crossLinkMessages_;
    QList<Activity> crossLinkActivities_;
    std::vector<ChangeCenter::Token> observers_;
};

}  // namespace corvanta::desktop
