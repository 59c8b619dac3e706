/*
 * Puts a QML face on ActivityDetailController. Single values are asked of the controller or worked
 * out on each read and announced by changed, while the four lists are snapshots in lists_
 * announced by listsChanged. Calls from QML go to the controller, whose change handler leads to
 * refresh() and so back to the signals. The store is used here only to read the activity again,
 * and the scheduler only to delay that read.
 */
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>
#include <memory>
#include <optional>

#include "activitydetail/activity_detail_controller.hpp"
#include "live/change_center.hpp"

namespace corvanta::desktop {

// The detail screen of one activity as QML sees it: the controller's state as properties and
// its actions as invokables. Reads its activity from the store once when made (the value it
// was made with may be an old copy) and follows "data.activities.updated" itself: the related
// data reload at once, the activity is read again after a short quiet period.
class ActivityDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the host of the detail pane")
    Q_PROPERTY(QString activityId READ activityId NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    Q_PROPERTY(bool isEvent READ isEvent NOTIFY changed)
    Q_PROPERTY(bool didJustSave READ didJustSave NOTIFY changed)
    Q_PROPERTY(bool titleFocusRequested READ titleFocusRequested NOTIFY changed)
    Q_PROPERTY(QString aiStatusText READ aiStatusText NOTIFY changed)
    Q_PROPERTY(bool generating READ generating WRITE setGenerating NOTIFY changed)
    Q_PROPERTY(QString meetingLabel READ meetingLabel NOTIFY changed)
    Q_PROPERTY(QVariantList checklist READ checklist NOTIFY listsChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool completePrompt READ completePrompt NOTIFY changed)
    Q_PROPERTY(bool regenerating READ regenerating NOTIFY changed)
    Q_PROPERTY(QString draggingId READ draggingId NOTIFY changed)
    Q_PROPERTY(QString dropTargetId READ dropTargetId NOTIFY changed)
    Q_PROPERTY(bool dropAfter READ dropAfter NOTIFY changed)
    Q_PROPERTY(QVariantList references READ references NOTIFY listsChanged)
    Q_PROPERTY(QVariantList groupMessages READ groupMessages NOTIFY listsChanged)
    Q_PROPERTY(QString location READ location NOTIFY changed)
    Q_PROPERTY(bool canAnswer READ canAnswer NOTIFY changed)
    Q_PROPERTY(QVariantList reminders READ reminders NOTIFY listsChanged)
    Q_PROPERTY(QVariantList reminderPresets READ reminderPresets NOTIFY changed)
    Q_PROPERTY(QString attendance READ attendance NOTIFY changed)
    Q_PROPERTY(QString statusActionTitle READ statusActionTitle NOTIFY changed)
    Q_PROPERTY(bool statusActionPrimary READ statusActionPrimary NOTIFY changed)
    Q_PROPERTY(QString feedbackTitle READ feedbackTitle NOTIFY changed)
    Q_PROPERTY(QString feedbackDetail READ feedbackDetail NOTIFY changed)
    Q_PROPERTY(QString deleteLabel READ deleteLabel NOTIFY changed)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY changed)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY changed)
    Q_PROPERTY(QVariantList deleteButtons READ deleteButtons NOTIFY changed)

  public:
    // Takes over the controller, but neither the store nor the scheduler.
    ActivityDetailModel(std::unique_ptr<ActivityDetailController> controller,
                        ActivityDetailStore& store, Scheduler& scheduler,
                        QObject* parent = nullptr);
    ~ActivityDetailModel() override;

    // The reference is into the owned controller, so it must not be kept beyond the life of the
    // model.
    [[nodiscard]] ActivityDetailController& controller() { return *c_; }

    [[nodiscard]] QString activityId() const;
    // The text being edited, which may differ from the activity's own title until commitTitle() is
    // called.
    [[nodiscard]] QString title() const { return c_->editedTitle(); }
    [[nodiscard]] QString notes() const { return c_->notesText(); }
    [[nodiscard]] bool isEvent() const;
    [[nodiscard]] bool didJustSave() const { return c_->didJustSave(); }
    [[nodiscard]] bool titleFocusRequested() const;
    [[nodiscard]] QString aiStatusText() const;
    [[nodiscard]] bool generating() const { return generating_; }
    // Set from outside: this class shows the flag in aiStatusText() but does not start or watch
    // any generation itself.
    void setGenerating(bool on);
    [[nodiscard]] QString meetingLabel() const;
    // The lists QML builds rows from change (and so rebuild their rows) only when their content
    // does: a drag or a flash must not recreate the row under the pointer or the caret.
    [[nodiscard]] QVariantList checklist() const { return lists_.checklist; }
    [[nodiscard]] QString progressText() const;
    [[nodiscard]] double progress() const;
    [[nodiscard]] bool completePrompt() const { return c_->showChecklistCompletePrompt(); }
    [[nodiscard]] bool regenerating() const { return c_->isRegeneratingChecklist(); }
    [[nodiscard]] QString draggingId() const;
    [[nodiscard]] QString dropTargetId() const;
    [[nodiscard]] bool dropAfter() const;
    [[nodiscard]] QVariantList references() const { return lists_.references; }
    [[nodiscard]] QVariantList groupMessages() const { return lists_.groupMessages; }
    [[nodiscard]] QString location() const;
    [[nodiscard]] bool canAnswer() const;
    [[nodiscard]] QVariantList reminders() const { return lists_.reminders; }
    [[nodiscard]] QVariantList reminderPresets() const;
    [[nodiscard]] QString attendance() const;
    [[nodiscard]] QString statusActionTitle() const { return c_->statusAction().title; }
    [[nodiscard]] bool statusActionPrimary() const { return c_->statusAction().primary; }
    [[nodiscard]] QString feedbackTitle() const;
    [[nodiscard]] QString feedbackDetail() const;
    [[nodiscard]] QString deleteLabel() const;
    [[nodiscard]] QString deleteTitle() const { return c_->deleteDialog().title; }
    [[nodiscard]] QString deleteMessage() const { return c_->deleteDialog().message; }
    [[nodiscard]] QVariantList deleteButtons() const;

    // Changes the edited text alone; commitTitle() is the separate step that commits it, so this
    // can be called for each keystroke.
    Q_INVOKABLE void editTitle(const QString& text) { c_->setEditedTitle(text); }
    Q_INVOKABLE void commitTitle();
    Q_INVOKABLE void focusChanged(const QString& field);
    Q_INVOKABLE void editNotes(const QString& text) { c_->editNotes(text); }
    Q_INVOKABLE void addItem(const QString& title) { c_->addChecklistItem(title); }
    Q_INVOKABLE void toggleItem(const QString& id);
    Q_INVOKABLE void setDraft(const QString& id, const QString& text);
    Q_INVOKABLE void commitDraft(const QString& id);
    Q_INVOKABLE void deleteItem(const QString& id);
    Q_INVOKABLE void convertItem(const QString& id);
    Q_INVOKABLE void stepItem(const QString& id, bool up);
    Q_INVOKABLE void reportRowFrame(const QString& id, double y, double height);
    Q_INVOKABLE void dragTo(const QString& id, double y);
    Q_INVOKABLE void dragEnd(const QString& id, double y);
    Q_INVOKABLE void dismissCompletePrompt();
    // True when the caller must confirm the replacement first.
    Q_INVOKABLE bool requestChecklistGeneration();
    // Starts without asking. When there may be something to replace, QML goes through
    // requestChecklistGeneration() first and calls this once the user has agreed.
    Q_INVOKABLE void regenerateChecklist() { c_->regenerateChecklist(); }
    Q_INVOKABLE void addLink(const QString& title, const QString& url) { c_->addLink(title, url); }
    Q_INVOKABLE void removeReference(const QString& id);
    Q_INVOKABLE void removeGroupMessage(const QString& id);
    Q_INVOKABLE void openReference(const QString& id);
    Q_INVOKABLE void openGroupMessage(const QString& id);
    Q_INVOKABLE void join() { c_->joinMeeting(); }
    Q_INVOKABLE void setLocation(const QString& text) { c_->setLocation(text); }
    Q_INVOKABLE void respond(const QString& answer);
    Q_INVOKABLE void addReminder(const QString& preset);
    // The pair names the reminder, since two reminders can have the same minutes and differ in
    // method. Both values are in the row that reminders() gives.
    Q_INVOKABLE void removeReminder(const QString& method, qint64 minutesBefore) {
        c_->removeReminder(method, minutesBefore);
    }
    Q_INVOKABLE void runStatusAction() { c_->runStatusAction(); }
    Q_INVOKABLE void complete() { c_->completeActivity(); }
    // True when the deletion dialog must be shown.
    Q_INVOKABLE bool requestDelete() { return c_->requestDelete(); }
    // Takes the choice number from an entry of deleteButtons().
    Q_INVOKABLE void chooseDelete(int choice);
    Q_INVOKABLE void close();

  signals:
    // One signal serves all the single values, so each emission makes QML call the getter of every
    // such binding again. Those getters should stay cheap and free of side effects.
    void changed();
    // Emitted by refresh() after lists_ has been replaced. All four lists share it, so a change in
    // one makes QML read the others again too.
    void listsChanged();
    // Sent when the controller asks to close and by close(); the model does not take itself down.
    void closeRequested();

  private:
    // The last rows given to QML, kept as plain values so that two sets can be compared by
    // content.
    struct Lists {
        QVariantList checklist;
        QVariantList references;
        QVariantList groupMessages;
        QVariantList reminders;
        // Compares the members one by one, maps by key and value. A list added to this struct
        // joins the comparison without further work.
        friend bool operator==(const Lists&, const Lists&) = default;
    };
    // Reads the stored activity without waiting; only the newest read is taken, and none that
    // a change made on this screen overtook (that change's own notification reads again).
    void reread();
    // The one place that replaces lists_ after construction. State that is kept in this class,
    // such as generating_, must end here when it changes, or QML keeps showing the old value.
    void refresh();
    [[nodiscard]] Lists buildLists() const;

    // Never null after construction if a valid controller was passed in; the getters use it
    // without a test.
    std::unique_ptr<ActivityDetailController> c_;
    ActivityDetailStore& store_;
    Scheduler& scheduler_;
    bool generating_ = false;
    // The two tokens are handed out by observeQueued() and given back in the destructor. Without
    // that the change centre would keep observers that capture a destroyed model.
    ChangeCenter::Token token_ = 0;
    ChangeCenter::Token groupsToken_ = 0;
    // Holds a value only while a reread is waiting: set when the timer is started, cleared when it
    // fires.
    std::optional<Scheduler::Handle> rereadTimer_;
    // Number of the newest read. An answer carrying a lower number is out of date and is dropped.
    quint64 readGeneration_ = 0;
    // Kept between calls because rows report their frames one at a time, while the controller
    // needs them all together.
    ChecklistRowFrames rowFrames_;
    // What the list getters return. It can lag behind the controller until the next refresh().
    Lists lists_;
};

}  // namespace corvanta::desktop
