#pragma once

// The compose window's view side over `ComposeController`: the prefill from the compose request,
// the three recipient rows with their suggestion lists, the attachment chips, the schedule menu
// and its date sheet, and the discard alert. Everything runs on the GUI thread.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QDateTime>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimeZone>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "compose/compose_controller.hpp"
#include "compose/recipient_suggestions.hpp"
#include "models/contact.hpp"
#include "models/message.hpp"
#include "outbox/schedule_send.hpp"

namespace corvanta::desktop {

// Makes the C++ types of the module "Corvanta.Compose.Window" known, before its QML is loaded.
void installComposeWindowQml();

// The window's reply and forward prefill: the reply's To from the sender, a reply to all's Cc
// from the other participants (none already in To), "Re:" / "Fwd:" subjects and a forward's
// block; a new message fills only its empty fields. `completeMessage` gives the message with
// its stored body. True when Cc was filled.
bool applyComposePrefill(ComposeController& compose, const QList<Channel>& channels,
                         const std::function<Message(const Message&)>& completeMessage);

// The result of a future that finishes on the GUI thread, waited for in a local event loop:
// the window's send is synchronous, the message service answers later. The window ignores
// further sends meanwhile. Nothing when the loop ended first (the application quitting) or the
// future was cancelled without a result: waiting on would block the GUI thread for good.
template <typename T>
std::optional<T> awaitInLocalLoop(QFuture<T> future) {
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished()) {
            loop.exec();
        }
    }
    if (!future.isFinished() || future.resultCount() == 0) {
        return std::nullopt;
    }
    return future.result();
}

// One recipient row (To, Cc or Bcc): its text is the window's; the row holds its focus and the
// highlighted suggestion. The list is computed anew from the text, the contacts and the
// addresses already in the three rows at every read.
class RecipientFieldModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the compose window makes its recipient rows")
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString accessibleName READ accessibleName CONSTANT)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY stateChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY stateChanged)
    Q_PROPERTY(QVariantList suggestions READ suggestionRows NOTIFY stateChanged)
    Q_PROPERTY(bool showsSuggestions READ showsSuggestions NOTIFY stateChanged)

  public:
    struct Inputs {
        std::function<QString()> text;
        std::function<void(const QString&)> setText;
        std::function<const QList<Contact>&()> contacts;
        std::function<QSet<QString>()> excluded;
    };

    RecipientFieldModel(QString label, Inputs inputs, QObject* parent = nullptr);

    [[nodiscard]] const QString& label() const { return label_; }
    // "To recipients": the label without its colon.
    [[nodiscard]] QString accessibleName() const;
    [[nodiscard]] QString text() const { return inputs_.text(); }
    void setText(const QString& text);
    [[nodiscard]] bool focused() const { return focused_; }
    void setFocused(bool focused);
    [[nodiscard]] int selectedIndex() const { return selectedIndex_; }
    [[nodiscard]] QList<RecipientSuggestion> suggestions() const;
    // {id, displayName, email, initials, company (empty when not shown), accessibleLabel}.
    [[nodiscard]] QVariantList suggestionRows() const;
    [[nodiscard]] bool showsSuggestions() const;

    // Arrow keys: wraps around; false (the key is the text field's) while no list shows.
    Q_INVOKABLE bool moveSelection(int delta);
    // The pointer entered a row.
    Q_INVOKABLE void hoverRow(int index);
    // A click on a row, or Return on the highlighted one: the partly typed address becomes the
    // suggestion's, followed by ", ". An index outside the list does nothing.
    Q_INVOKABLE void acceptSuggestion(int index);
    Q_INVOKABLE void acceptSelectedSuggestion();

    // The text, the contacts or the exclusions changed: the highlight goes back to the first
    // row when the typed address changed and stays within the list.
    void inputsChanged();

  signals:
    void textChanged();
    void stateChanged();
    // Focus goes back to the text field after a click in the list.
    void focusRequested();

  private:
    QString label_;
    Inputs inputs_;
    bool focused_ = false;
    int selectedIndex_ = 0;
    QString lastToken_;
    QStringList lastIds_;
};

// The custom date sheet of the schedule menu.
class ComposeSchedulePicker : public corvanta::desktop::SchedulePanelModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the compose window makes its schedule sheet")

  public:
    ComposeSchedulePicker(std::function<QDateTime()> now, QObject* parent = nullptr)
        : SchedulePanelModel(parent), now_(std::move(now)) {}

    [[nodiscard]] QDateTime customScheduleDate() const override { return date_; }
    void setCustomScheduleDate(const QDateTime& date) override;
    // The moment the sheet was opened: no earlier date can be picked.
    [[nodiscard]] QDateTime minimumDate() const override { return minimum_; }
    // The chosen date lies after the current time.
    [[nodiscard]] bool canSchedule() const override { return date_ > now_(); }
    [[nodiscard]] QString awakeNote() const override { return {}; }
    // Opens at one hour from now, whatever was chosen before.
    void open();

    void cancel() override;
    void schedule() override;

  signals:
    void cancelled();
    void scheduled(const QDateTime& date);

  private:
    std::function<QDateTime()> now_;
    QDateTime date_;
    QDateTime minimum_;
};

// The account's channels, contacts and stored messages as a compose window reads them.
class ComposeWindowSources {
  public:
    virtual ~ComposeWindowSources() = default;
    // Every channel of the account, as held now.
    [[nodiscard]] virtual QList<Channel> channels() = 0;
    // All contacts, in the contact query's order; answered on the GUI thread.
    [[nodiscard]] virtual QFuture<QList<Contact>> contacts() = 0;
    // The message with its stored body when it came without one; else as given. Answered on
    // the GUI thread.
    [[nodiscard]] virtual QFuture<Message> completeMessage(const Message& message) = 0;
};

class ComposeWindowController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the compose windows make one per compose request")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString recipients READ recipients WRITE setRecipients NOTIFY changed)
    Q_PROPERTY(QString ccRecipients READ ccRecipients WRITE setCcRecipients NOTIFY changed)
    Q_PROPERTY(QString bccRecipients READ bccRecipients WRITE setBccRecipients NOTIFY changed)
    Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY changed)
    Q_PROPERTY(QString bodyText READ bodyText WRITE setBodyText NOTIFY bodyTextChanged)
    Q_PROPERTY(bool showCcBcc READ showCcBcc NOTIFY changed)
    Q_PROPERTY(bool showDiscardAlert READ showDiscardAlert WRITE setShowDiscardAlert NOTIFY changed)
    Q_PROPERTY(QString discardAlertTitle READ discardAlertTitle CONSTANT)
    Q_PROPERTY(bool editingScheduledSend READ editingScheduledSend CONSTANT)
    Q_PROPERTY(QVariantList channelOptions READ channelOptions NOTIFY changed)
    Q_PROPERTY(
        QString selectedChannelId READ selectedChannelIdText WRITE selectChannel NOTIFY changed)
    Q_PROPERTY(bool isEmailChannel READ isEmailChannel NOTIFY changed)
    Q_PROPERTY(QString threadingWarning READ threadingWarning NOTIFY changed)
    // Why the last send or Save Draft did not go through; empty otherwise.
    Q_PROPERTY(QString errorNotice READ errorNotice NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    Q_PROPERTY(QVariantList attachments READ attachmentRows NOTIFY changed)
    Q_PROPERTY(bool showSchedulePicker READ showSchedulePicker NOTIFY changed)
    Q_PROPERTY(
        corvanta::desktop::ComposeSchedulePicker* schedulePicker READ schedulePicker CONSTANT)
    Q_PROPERTY(corvanta::desktop::RecipientFieldModel* toField READ toField CONSTANT)
    Q_PROPERTY(corvanta::desktop::RecipientFieldModel* ccField READ ccField CONSTANT)
    Q_PROPERTY(corvanta::desktop::RecipientFieldModel* bccField READ bccField CONSTANT)

  public:
    struct Services {
        ComposeServices compose;
        ComposeWindowSources& sources;
        // The account's tint (which may store an automatic one); none when empty.
        std::function<QColor(const QUuid&)> tintColor;
        std::function<QDateTime()> now;
        std::function<QTimeZone()> zone;
    };

    ComposeWindowController(ComposeContext context, Services services, QObject* parent = nullptr);

    [[nodiscard]] ComposeController& compose() { return *compose_; }
    [[nodiscard]] RecipientFieldModel& field(int row) const { return *fields_[row]; }

    // Shown: the prefill runs. Gone: the request's temporary attachment folder is removed.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();

    [[nodiscard]] QString title() const { return compose_->composeTitle(); }
    [[nodiscard]] QString recipients() const { return compose_->recipients; }
    [[nodiscard]] QString ccRecipients() const { return compose_->ccRecipients; }
    [[nodiscard]] QString bccRecipients() const { return compose_->bccRecipients; }
    [[nodiscard]] QString subject() const { return compose_->subject; }
    [[nodiscard]] QString bodyText() const { return compose_->bodyText; }
    void setRecipients(const QString& v);
    void setCcRecipients(const QString& v);
    void setBccRecipients(const QString& v);
    void setSubject(const QString& v);
    void setBodyText(const QString& v);
    [[nodiscard]] bool showCcBcc() const { return showCcBcc_; }
    [[nodiscard]] bool showDiscardAlert() const { return compose_->showDiscardAlert; }
    void setShowDiscardAlert(bool show);
    [[nodiscard]] QString discardAlertTitle() const;
    [[nodiscard]] bool editingScheduledSend() const { return compose_->isEditingScheduledSend(); }
    // {value, label, tint} per offered account; empty when no account can send.
    [[nodiscard]] QVariantList channelOptions() const { return channelOptions_; }
    [[nodiscard]] QString selectedChannelIdText() const;
    void selectChannel(const QString& id);
    [[nodiscard]] bool isEmailChannel() const { return compose_->isEmailChannel(); }
    [[nodiscard]] QString errorNotice() const { return compose_->errorNotice(); }
    [[nodiscard]] QString threadingWarning() const {
        return compose_->threadingWarning().value_or(QString());
    }
    [[nodiscard]] bool canSend() const { return compose_->canSend(); }
    // {id, filename, size (the byte count as text), symbol} per attachment, in order.
    [[nodiscard]] QVariantList attachmentRows() const;
    [[nodiscard]] bool showSchedulePicker() const { return showSchedulePicker_; }
    [[nodiscard]] ComposeSchedulePicker* schedulePicker() const { return picker_.get(); }
    [[nodiscard]] RecipientFieldModel* toField() const { return fields_[0].get(); }
    [[nodiscard]] RecipientFieldModel* ccField() const { return fields_[1].get(); }
    [[nodiscard]] RecipientFieldModel* bccField() const { return fields_[2].get(); }

    Q_INVOKABLE void toggleCcBcc();
    Q_INVOKABLE void requestClose();
    Q_INVOKABLE void confirmDiscard();
    // Send, or Update with the entry's own date while a scheduled send is edited.
    Q_INVOKABLE void sendNow();
    // A preset of the schedule menu: seconds since 1970.
    Q_INVOKABLE void sendAt(double secondsSince1970);
    Q_INVOKABLE void saveDraft();
    // The files the open panel returned.
    Q_INVOKABLE void attachFiles(const QList<QUrl>& urls);
    Q_INVOKABLE void removeAttachment(const QString& id);
    // {label, text ("<label> — <short time>"), date (seconds since 1970)}, computed at each call.
    Q_INVOKABLE QVariantList scheduleOptions() const;
    // "Pick date & time…": the sheet opens at one hour from now.
    Q_INVOKABLE void pickDateAndTime();
    // The channel list or the contacts changed.
    Q_INVOKABLE void channelsUpdated();
    Q_INVOKABLE void contactsUpdated();
    // A send is with the host (which may run a local event loop until it answers).
    [[nodiscard]] bool isSending() const { return sending_; }

  signals:
    void changed();
    void bodyTextChanged();
    void sendFinished();

  private:
    void fieldsChanged();
    void prefill(const std::function<Message(const Message&)>& completeMessage);
    void refreshChannels();
    [[nodiscard]] QSet<QString> excludedKeys() const;
    void send(std::optional<Instant> at);

    Services services_;
    std::unique_ptr<ComposeController> compose_;
    std::unique_ptr<RecipientFieldModel> fields_[3];
    std::unique_ptr<ComposeSchedulePicker> picker_;
    QList<Contact> contacts_;
    QVariantList channelOptions_;
    bool showCcBcc_ = false;
    bool showSchedulePicker_ = false;
    // A send is with the host: further sends, Save Draft and closing are ignored until it
    // answers (each would close the window while the send's caller is still on the stack).
    bool sending_ = false;
    // Each contact load is numbered; only the newest one's answer is kept.
    quint64 contactLoad_ = 0;
};

// The compose window of the model's current compose request: a new controller for every
// request, none while there is no request. While the current controller's send is waiting for
// the host, it and its view stay: a request changed meanwhile is followed once the send returns.
class ComposeWindows : public QObject {
    Q_OBJECT
    Q_PROPERTY(corvanta::desktop::ComposeWindowController* controller READ controller NOTIFY
                   controllerChanged)

  public:
    using Factory = std::function<std::unique_ptr<ComposeWindowController>(const ComposeContext&)>;
    explicit ComposeWindows(Factory factory, QObject* parent = nullptr)
        : QObject(parent), factory_(std::move(factory)) {}

    [[nodiscard]] ComposeWindowController* controller() const { return current_.get(); }
    void follow(const std::optional<ComposeContext>& context);

  signals:
    void controllerChanged();

  private:
    Factory factory_;
    std::optional<QUuid> contextId_;
    // The newest request that came while the current controller was sending.
    std::optional<std::optional<ComposeContext>> pending_;
    std::unique_ptr<ComposeWindowController, void (*)(ComposeWindowController*)> current_{
        nullptr, [](ComposeWindowController* c) { c->deleteLater(); }};
};

// The base of the date sheet, so that this module's type information knows the sheet for the
// schedule panel's picker.
// clang-format off
struct SchedulePanelModelBase {
    Q_GADGET QML_FOREIGN(corvanta::desktop::SchedulePanelModel) QML_ANONYMOUS };
// clang-format on

}  // namespace corvanta::desktop
