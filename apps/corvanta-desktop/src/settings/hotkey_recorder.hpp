#pragma once

// The invisible listener behind the hot-key row's record button. While `recording` is on it
// watches every key press of the application (an event filter on the application object, so it
// needs no keyboard focus), hands the first key that is not a modifier to `captured` with the
// modifiers held, switches `recording` off and swallows that press: it reaches neither the
// focused control nor a shortcut. Every other key is captured, Escape, Return and Tab included.
// GUI thread.

#include <QQuickItem>

namespace corvanta::desktop {

class HotkeyRecorderField : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool recording READ recording WRITE setRecording NOTIFY recordingChanged)
  public:
    explicit HotkeyRecorderField(QQuickItem* parent = nullptr);
    ~HotkeyRecorderField() override;

    [[nodiscard]] bool recording() const { return listening_; }
    // On installs the filter unless it is installed; off removes it.
    void setRecording(bool on);

    // Keys that only change the modifiers (Shift, Ctrl, Alt, Meta, Super, Caps Lock, ...).
    static bool isModifierKey(int key);

  signals:
    void recordingChanged();
    // `key` a Qt::Key, `modifiers` the event's Qt::KeyboardModifiers.
    void captured(int key, int modifiers);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void stopListening();

    bool listening_ = false;
};

}  // namespace corvanta::desktop
