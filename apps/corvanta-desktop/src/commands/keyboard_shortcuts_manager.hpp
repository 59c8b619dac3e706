#pragma once

// The user's shortcut map (one chord per action, kept in the settings under
// "keyboardShortcuts") and the application's key monitor, which turns a key press that matches a
// chord into an action for the shell.

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QKeyEvent>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QVariantList>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "commands/shortcut_action.hpp"

class QKeyEvent;
class QWindow;

namespace corvanta::desktop {

// The 36 default chords, one per action in catalogue order.
const QList<AppKeyboardShortcut>& defaultShortcuts();

// The shortcut map in its stored form: a JSON array alternating an action's identifier and its
// chord object. Reading fails as a whole on anything else (odd length, an unknown identifier, a
// chord that does not read, a chord filed under another action's identifier).
QByteArray encodeShortcutMap(const QMap<ShortcutAction, AppKeyboardShortcut>& map);
JsonResult<QMap<ShortcutAction, AppKeyboardShortcut>> decodeShortcutMap(const QByteArray& data);

// The key text of a chord for a Qt key code: Return and Enter give the carriage return, Escape
// the escape character, a character key its character lower-cased ("j" for Key_J, "#" for
// Key_NumberSign, "§" for Key_section); keys without a character (modifiers alone, arrows,
// function and dead keys) give none.
std::optional<QString> chordKeyForQtKey(int qtKey);

// Whether a key press of `eventKey` (a chord key from chordKeyForQtKey) is the stored key of a
// chord. Qt reports a shifted key as the character it types, so a chord stored with Shift on its
// unshifted key ("3", "/") also matches the characters that key types with Shift on the common
// layouts ("#" on US, "§" on German, "£" on UK for "3"; "?" for "/"). `exactOnly` leaves the
// shifted forms out.
bool chordKeyMatches(const QString& eventKey, const QString& storedKey, bool shifted,
                     bool exactOnly = false);

// The property of a window whose key presses the monitor leaves alone, all of them: a QML
// Window declares `readonly property bool keepsItsKeys: true`.
inline constexpr char windowKeepsItsKeysProperty[] = "keepsItsKeys";

class KeyboardShortcutsManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's one shortcut map")

  public:
    static inline const QString storageKey = QStringLiteral("keyboardShortcuts");

    // Loads the map from `settings` at once.
    explicit KeyboardShortcutsManager(QSettings& settings, QObject* parent = nullptr);
    ~KeyboardShortcutsManager() override;

    // The application's instance over the application's settings, created on first use.
    static KeyboardShortcutsManager& shared();

    // The map, iterated in catalogue order. After loading it holds all 36 actions.
    [[nodiscard]] const QMap<ShortcutAction, AppKeyboardShortcut>& shortcuts() const {
        return shortcuts_;
    }
    [[nodiscard]] std::optional<AppKeyboardShortcut> shortcut(ShortcutAction action) const;
    // Puts one chord into the map under its action (not saved until saveShortcuts()).
    void setShortcut(const AppKeyboardShortcut& shortcut);

    // The stored map merged over the defaults; the defaults alone when nothing is stored or the
    // stored value does not read (which then stays as it is until the next save).
    void loadShortcuts();
    // Writes the whole map.
    void saveShortcuts();
    // The defaults, saved.
    Q_INVOKABLE void resetToDefaults();

    // The shortcut settings' list: one entry per category in order, {title, rows}, each row
    // {action (identifier), title, chord (display text, empty when the map has none)}.
    [[nodiscard]] Q_INVOKABLE QVariantList settingsSections() const;
    // The display text of an action's chord by identifier, for screens that show one chord (the
    // triage help, the palette); empty for an unknown action or one without a chord.
    [[nodiscard]] Q_INVOKABLE QString chordText(const QString& identifier) const;

    // The action already bound to this chord (keys compared without regard to case, modifiers
    // exactly), skipping `excluding`; the first in catalogue order.
    [[nodiscard]] std::optional<ShortcutAction> conflictingAction(
        const QString& key, ShortcutModifiers modifiers,
        std::optional<ShortcutAction> excluding = std::nullopt) const;

    // Installs the key monitor on the application once.
    void startMonitoring();
    [[nodiscard]] bool isMonitoring() const { return monitoring_; }

    // The shell's hooks; assigning one replaces the previous one.
    void setOnAction(std::function<void(ShortcutAction)> hook) { onAction_ = std::move(hook); }
    void setIsTriageContextActive(std::function<bool()> hook) {
        isTriageContextActive_ = std::move(hook);
    }
    void setIsShortcutDispatchSuspended(std::function<bool()> hook) {
        isShortcutDispatchSuspended_ = std::move(hook);
    }

    // While one or more holds are taken (the shortcut editor takes one while it is open, so that
    // its recording, Escape and Return reach it) the monitor dispatches nothing.
    void holdDispatch();
    void releaseDispatch();
    [[nodiscard]] bool isDispatchHeld() const { return dispatchHolds_ > 0; }

    // What the monitor does with one key press in `window`: the action it dispatches, or none
    // when the press passes on to the window.
    [[nodiscard]] std::optional<ShortcutAction> actionForKeyPress(const QKeyEvent& event,
                                                                  QWindow* window) const;

  signals:
    void shortcutsChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void publish(QMap<ShortcutAction, AppKeyboardShortcut> map);
    void deliverHeldKeys();

    QSettings& settings_;
    QMap<ShortcutAction, AppKeyboardShortcut> shortcuts_;
    bool monitoring_ = false;
    int dispatchHolds_ = 0;
    std::function<void(ShortcutAction)> onAction_;
    std::function<bool()> isTriageContextActive_;
    std::function<bool()> isShortcutDispatchSuspended_;
    // Key events that came while an action that opens the palette waited to run: they were
    // typed for the palette, so they are delivered, in order, once it has the focus.
    struct HeldKey {
        QPointer<QWindow> window;
        std::unique_ptr<QKeyEvent> event;
    };
    std::vector<HeldKey> heldKeys_;
    int paletteOpeningsPending_ = 0;
};

// Whether the focus object of a window takes text: it answers Qt::ImEnabled, or it is (or lies
// inside) a web view.
bool isTextInputFocus(QObject* focusObject);

}  // namespace corvanta::desktop
