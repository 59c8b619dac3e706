#pragma once

// The shortcut editor's state: records one key press as a chord for one action, names the
// action that already uses it, and saves it into the shortcut map.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "commands/keyboard_shortcuts_manager.hpp"

namespace corvanta::desktop {

class ShortcutRecorder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(corvanta::desktop::KeyboardShortcutsManager* manager READ manager WRITE setManager
                   NOTIFY managerChanged)
    // The identifier of the edited action.
    Q_PROPERTY(QString action READ action WRITE setAction NOTIFY actionChanged)
    // While active (the editor is open) or recording, the application's key monitor dispatches
    // nothing, so the recording, Escape and Return reach the editor.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString title READ title NOTIFY actionChanged)
    // The action's chord in the map, as shown; empty when it has none.
    Q_PROPERTY(QString currentText READ currentText NOTIFY currentTextChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(bool hasRecording READ hasRecording NOTIFY recordedChanged)
    Q_PROPERTY(QString recordedText READ recordedText NOTIFY recordedChanged)
    // The title of the action already bound to the recorded chord; empty without a conflict.
    Q_PROPERTY(QString conflictTitle READ conflictTitle NOTIFY recordedChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY recordedChanged)

  public:
    explicit ShortcutRecorder(QObject* parent = nullptr);
    ~ShortcutRecorder() override;

    [[nodiscard]] KeyboardShortcutsManager* manager() const { return manager_; }
    void setManager(KeyboardShortcutsManager* manager);
    [[nodiscard]] QString action() const;
    void setAction(const QString& identifier);
    [[nodiscard]] bool active() const { return active_; }
    void setActive(bool active);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString currentText() const;
    [[nodiscard]] bool recording() const { return recording_; }
    [[nodiscard]] bool hasRecording() const { return recordedKey_.has_value(); }
    [[nodiscard]] QString recordedText() const;
    [[nodiscard]] QString conflictTitle() const;
    [[nodiscard]] bool canSave() const;

    // Listens for the next key press; a second call while recording restarts it.
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();
    // Forgets the recorded chord and its conflict.
    Q_INVOKABLE void clearRecording();
    // Puts the recorded chord into the map and saves it; false (nothing changed) without a
    // recording, with a conflict or without an action.
    Q_INVOKABLE bool save();

  signals:
    void managerChanged();
    void actionChanged();
    void activeChanged();
    void currentTextChanged();
    void recordingChanged();
    void recordedChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The manager's dispatch hold, taken while active or recording.
    void updateHold();

    QPointer<KeyboardShortcutsManager> manager_;
    std::optional<ShortcutAction> action_;
    bool active_ = false;
    bool holding_ = false;
    bool recording_ = false;
    std::optional<QString> recordedKey_;
    ShortcutModifiers recordedModifiers_;
    std::optional<ShortcutAction> conflict_;
};

}  // namespace corvanta::desktop
