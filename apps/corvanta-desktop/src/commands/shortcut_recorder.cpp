/*
 * Captures one key press as a chord for the selected action and hands it to the shortcuts manager
 * on request. Recording installs an application-wide event filter; the first usable press fills
 * the recorded key, modifiers and conflict, then ends the recording. Saving is a separate step
 * that works only when there is a chord, an action, a manager and no conflict. While the editor is
 * active or recording, the recorder keeps one dispatch hold on the manager, and every change to
 * those states goes through updateHold.
 */
#include "commands/shortcut_recorder.hpp"

#include <QCoreApplication>
#include <QKeyEvent>

namespace corvanta::desktop {

ShortcutRecorder::ShortcutRecorder(QObject* parent) : QObject(parent) {}

// Both reasons for the hold are cleared before the last updateHold, so a manager that outlives the
// recorder doesn't stay held.
ShortcutRecorder::~ShortcutRecorder() {
    stopRecording();
    active_ = false;
    updateHold();
}

void ShortcutRecorder::setManager(KeyboardShortcutsManager* manager) {
    if (manager == manager_) {
        return;
    }
    if (manager_ != nullptr) {
        // The hold belongs to the old manager and has to be returned before the pointer changes.
        // With holding_ reset, the later updateHold takes a new one if the editor is still active
        // or recording.
        if (holding_) {
            manager_->releaseDispatch();
        }
        disconnect(manager_, nullptr, this, nullptr);
    }
    holding_ = false;
    manager_ = manager;
    if (manager_ != nullptr) {
        connect(manager_, &KeyboardShortcutsManager::shortcutsChanged, this,
                &ShortcutRecorder::currentTextChanged);
    }
    updateHold();
    emit managerChanged();
    emit currentTextChanged();
}

QString ShortcutRecorder::action() const {
    return action_ ? shortcutActionIdentifier(*action_) : QString();
}

// An unknown identifier clears the action. Recording stops first, and the recorded chord is
// dropped because its conflict was worked out for the previous action.
void ShortcutRecorder::setAction(const QString& identifier) {
    const auto action = shortcutActionFromIdentifier(identifier);
    if (action == action_) {
        return;
    }
    stopRecording();
    action_ = action;
    clearRecording();
    emit actionChanged();
    emit currentTextChanged();
}

void ShortcutRecorder::setActive(bool active) {
    if (active == active_) {
        return;
    }
    active_ = active;
    if (!active) {
        stopRecording();
    }
    updateHold();
    emit activeChanged();
}

// Compares the wanted state with holding_, so repeated calls do nothing and holds and releases
// stay paired. Starting a recording while active takes no second hold, and ending it keeps the
// first.
void ShortcutRecorder::updateHold() {
    const bool want = (active_ || recording_) && manager_ != nullptr;
    if (want == holding_ || manager_ == nullptr) {
        return;
    }
    if (want) {
        manager_->holdDispatch();
    } else {
        manager_->releaseDispatch();
    }
    holding_ = want;
}

QString ShortcutRecorder::title() const {
    return action_ ? shortcutActionTitle(*action_) : QString();
}

QString ShortcutRecorder::currentText() const {
    if (!action_ || manager_ == nullptr) {
        return {};
    }
    const auto chord = manager_->shortcut(*action_);
    return chord ? chord->displayText() : QString();
}

QString ShortcutRecorder::recordedText() const {
    if (!recordedKey_) {
        return {};
    }
    // The action matters to the text: "3" with Shift reads "Shift+#" for triageDelete but
    // "Shift+3" for snooze.
    if (action_) {
        return AppKeyboardShortcut{*action_, *recordedKey_, recordedModifiers_}.displayText();
    }
    return AppKeyboardShortcut::displayText(*recordedKey_, recordedModifiers_);
}

QString ShortcutRecorder::conflictTitle() const {
    return conflict_ ? shortcutActionTitle(*conflict_) : QString();
}

bool ShortcutRecorder::canSave() const {
    return recordedKey_.has_value() && !conflict_ && action_.has_value() && manager_ != nullptr;
}

void ShortcutRecorder::startRecording() {
    stopRecording();
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    QCoreApplication::instance()->installEventFilter(this);
    recording_ = true;
    updateHold();
    emit recordingChanged();
}

void ShortcutRecorder::stopRecording() {
    if (!recording_) {
        return;
    }
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
    recording_ = false;
    updateHold();
    emit recordingChanged();
}

void ShortcutRecorder::clearRecording() {
    const bool had = recordedKey_.has_value() || conflict_.has_value();
    recordedKey_.reset();
    recordedModifiers_ = {};
    conflict_.reset();
    if (had) {
        emit recordedChanged();
    }
}

bool ShortcutRecorder::save() {
    if (!canSave()) {
        return false;
    }
    manager_->setShortcut(AppKeyboardShortcut{*action_, *recordedKey_, recordedModifiers_});
    manager_->saveShortcuts();
    return true;
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (!recording_) {
        return false;
    }
    // Qt asks the focus object whether it overrides a window shortcut (the menu bar's Undo)
    // before the press is delivered; while recording every chord key does, so the press comes
    // here as a key press and runs nothing.
    if (event->type() == QEvent::ShortcutOverride) {
        if (chordKeyForQtKey(static_cast<QKeyEvent*>(event)->key())) {
            event->accept();
            return true;
        }
        return false;
    }
    // An application filter sees the same press again for each object it is delivered to. Only the
    // delivery to the window counts; consuming it there keeps the key from the focused item.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType()) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // A modifier pressed alone, a dead key or another key without a character goes on, and so
    // does the recording.
    const std::optional<QString> text = chordKeyForQtKey(key->key());
    if (!text) {
        return false;
    }
    recordedKey_ = *text;
    recordedModifiers_ = ShortcutModifiers::fromQt(key->modifiers());
    // Looked up once, at the press, and kept for conflictTitle and canSave.
    conflict_ = manager_ != nullptr
                    ? manager_->conflictingAction(*text, recordedModifiers_, action_)
                    : std::nullopt;
    // Recording ends before recordedChanged is emitted, so its listeners find the chord complete
    // and recording already false.
    stopRecording();
    emit recordedChanged();
    return true;
}

}  // namespace corvanta::desktop

#include "moc_shortcut_recorder.cpp"
