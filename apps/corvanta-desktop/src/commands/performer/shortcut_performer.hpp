#pragma once

// The one performer of shortcut actions: every keyboard chord and every data menu item ends
// here. It navigates, opens the composer, triages the open conversation or the bulk selection,
// creates or completes activities, or posts the triage notifications that the inbox and the
// assist deck answer, chosen by who holds the triage keys at the moment the action runs.
// GUI thread only; it keeps no state of its own.

#include <QList>
#include <QPointer>
#include <functional>
#include <optional>

#include "commands/shortcut_action.hpp"
#include "data/triage_keys.hpp"
#include "live/change_center.hpp"
#include "models/activity.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"
#include "models/message_thread.hpp"
#include "notifications/snooze.hpp"

namespace corvanta::desktop {

class AppDataModel;

// What the shortcuts do to the open conversation: the message service's read state and
// archive or trash, and the tracking as an activity (origin keyboard).
class ShortcutMessageActions {
  public:
    virtual ~ShortcutMessageActions() = default;
    virtual void markRead(const Message& message, bool read) = 0;
    // Archive ("archive") or trash ("trash").
    virtual void changeStatus(const Message& message, Message::Status to,
                              const QString& actionName) = 0;
    // Tracks the conversation as an activity and opens it (no group).
    virtual void trackAsActivity(const MessageThread& thread) = 0;
};

// The activities the shortcuts read and write.
class ShortcutActivityStore {
  public:
    virtual ~ShortcutActivityStore() = default;
    // The published activities, in their order.
    [[nodiscard]] virtual QList<Activity> activities() = 0;
    // Stores the activity; `done` hears, later and on the caller's thread, whether it was
    // stored.
    virtual void saveActivity(const Activity& activity, std::function<void(bool)> done) = 0;
    // Completes the activity at the given time; `done` hears, later and on the caller's
    // thread, the activity as completion left it (unchanged when nothing was completed).
    virtual void completeActivity(const Activity& activity, Instant at,
                                  std::function<void(Activity)> done) = 0;
};

// Brings the application and its main window forward, opening the window when it is closed.
class MainWindowRaiser {
  public:
    virtual ~MainWindowRaiser() = default;
    virtual void raiseMainWindow() = 0;
};

// What the performer acts through besides the application model; an entry left null does
// nothing.
struct ShortcutPerformerServices {
    // Where the notifications go; the shared centre when null.
    ChangeCenter* center = nullptr;
    // The wall clock (the system clock when empty).
    std::function<Instant()> now;
    // The wake date of a snooze preset chosen at the given time; none: not snoozed. The
    // notification layer's rule in the current calendar when empty.
    std::function<std::optional<Instant>(SnoozePreset, Instant)> presetWakeDate;
    ShortcutMessageActions* messages = nullptr;
    ShortcutActivityStore* activities = nullptr;
    MainWindowRaiser* window = nullptr;
};

class ShortcutPerformer {
  public:
    ShortcutPerformer(AppDataModel* model, ShortcutPerformerServices services);

    // Routes the action to its handler; nothing once the model is gone.
    void perform(ShortcutAction action);

    // The handlers, also called directly by the menu bar.
    void performNavigation(ShortcutAction action);
    void performMessageAction(ShortcutAction action);
    // The inbox selection's form of mark read, archive and delete; false when nothing is
    // selected (the open conversation is then acted on instead).
    bool performBulkMessageAction(ShortcutAction action);
    void performActivityAction(ShortcutAction action);
    void snoozeSelectionUntilTomorrow();
    void performTriage(ShortcutAction action);
    void performViewAction(ShortcutAction action);
    void performGlobalAction(ShortcutAction action);

    // The activity New Activity opens: an untitled task of one hour from `now`, coloured
    // "#007AFF", priority normal, carrying only the default scheduling block.
    static Activity newActivityAt(Instant now);
    // The triage key of a shortcut action (the thirteen triage actions, clear selection and
    // focus messages); none for the others.
    static std::optional<TriageKey> triageKeyOf(ShortcutAction action);

  private:
    [[nodiscard]] Instant now() const;
    void post(const ChangeNotification& notification) const;
    [[nodiscard]] MenuSelection selection() const;
    [[nodiscard]] std::optional<MessageThread> openConversation() const;

    QPointer<AppDataModel> model_;
    ShortcutPerformerServices services_;
};

// The three hooks the keyboard-shortcuts manager asks: both questions answer false once the
// model is gone; an action is performed on a later turn of the GUI thread's event loop, and
// dropped when the model is gone by then.
struct ShortcutManagerHooks {
    std::function<bool()> isTriageContextActive;
    std::function<bool()> isShortcutDispatchSuspended;
    std::function<void(ShortcutAction)> onAction;
};

ShortcutManagerHooks shortcutManagerHooks(AppDataModel* model,
                                          std::function<void(ShortcutAction)> perform);

}  // namespace corvanta::desktop
