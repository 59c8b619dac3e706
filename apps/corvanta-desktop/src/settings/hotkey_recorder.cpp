/*
 * Records one key chord by filtering the events of the whole application. setRecording installs
 * the filter, eventFilter lets modifiers pass until another key comes, and stopListening removes
 * it. For Ctrl+K the Ctrl events pass through, the ShortcutOverride for K is claimed, and the
 * KeyPress for K ends the recording and is reported.
 */
#include "settings/hotkey_recorder.hpp"

#include <QCoreApplication>
#include <QKeyEvent>

namespace corvanta::desktop {

HotkeyRecorderField::HotkeyRecorderField(QQuickItem* parent) : QQuickItem(parent) {}

HotkeyRecorderField::~HotkeyRecorderField() {
    // Not setRecording(false), which would emit recordingChanged from an object being destroyed.
    stopListening();
}

bool HotkeyRecorderField::isModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_Mode_switch:
        // Zero and Key_unknown name no usable key, so they are passed over like modifiers and
        // recording goes on.
        case 0:
        case Qt::Key_unknown:
            return true;
        default:
            return false;
    }
}

void HotkeyRecorderField::setRecording(bool on) {
    if (on == listening_) {
        return;
    }
    if (on) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->installEventFilter(this);
        }
        listening_ = true;
    } else {
        stopListening();
    }
    emit recordingChanged();
}

void HotkeyRecorderField::stopListening() {
    if (!listening_) {
        return;
    }
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
    listening_ = false;
}

bool HotkeyRecorderField::eventFilter(QObject* watched, QEvent* event) {
    if (!listening_ ||
        (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)) {
        return QQuickItem::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (isModifierKey(key->key())) {
        // False lets the event continue to its target, and the filter stays installed for the key
        // that follows.
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // Claimed, so that no shortcut of the window fires for the press about to come.
        event->accept();
        return true;
    }
    // Recording is already off when the signals go out, so a slot sees the final state and may
    // start a new recording.
    const int code = key->key();
    const int modifiers = static_cast<int>(key->modifiers().toInt());
    stopListening();
    emit recordingChanged();
    emit captured(code, modifiers);
    return true;
}

}  // namespace corvanta::desktop

#include "moc_hotkey_recorder.cpp"
