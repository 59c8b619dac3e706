#pragma once

// A drop target for dragged conversations and messages as QML's DropArea sees it: the view
// reports hover and hands over the drop's formats and plain-text bytes; decoded drops come back
// as signals on a later turn of the event loop. Qt Core only.

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <functional>

namespace corvanta::desktop {

class MessageDropTarget : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool targeted READ targeted NOTIFY targetedChanged)
    // The plain-text type to read the drop's bytes from ("text/plain;charset=utf-8" first).
    Q_PROPERTY(QStringList textTypes READ textTypes CONSTANT)

  public:
    explicit MessageDropTarget(QObject* parent = nullptr);

    // The log line of a refused drop ("[Sidebar] message drop decode failed: ..."); the
    // category "corvanta.drop" when empty.
    void setLog(std::function<void(const QString&)> log) { log_ = std::move(log); }

    [[nodiscard]] bool targeted() const { return targeted_; }
    [[nodiscard]] static QStringList textTypes();

    // Whether a drag offering these formats is accepted (a plain-text type).
    Q_INVOKABLE [[nodiscard]] bool accepts(const QStringList& formats) const;
    Q_INVOKABLE void enter();
    Q_INVOKABLE void exit();
    // Clears the hover; false without a plain-text format, else true and the decoded result
    // follows as `threadsDropped` or `messagesDropped` (or a log line).
    Q_INVOKABLE bool drop(const QStringList& formats, const QByteArray& text);

  signals:
    void targetedChanged();
    void threadsDropped(const QStringList& ids);
    // Lower-case UUID texts, in payload order.
    void messagesDropped(const QStringList& ids);

  private:
    void setTargeted(bool on);

    bool targeted_ = false;
    std::function<void(const QString&)> log_;
};

}  // namespace corvanta::desktop
