#pragma once

// The tray icon's label (its tooltip with the focus session's elapsed time, and whether the red
// dot shows) and the frameless popup window the icon opens beside itself. GUI thread only.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace corvanta::desktop {

class FocusSessionController;
class TrayPopup;

// Registers the QML module "Corvanta.Tray" (qml/tray/, compiled into desktop_tray) once per
// process, with "Corvanta.Ui" beneath it.
void installTrayScreens(QQmlEngine& engine);

class TrayLabel : public QObject {
    Q_OBJECT
  public:
    // `issueCount` gives the number of open health issues; `refresh()` is to be called when it
    // changes. The controller's changes refresh on their own.
    TrayLabel(FocusSessionController* timer, std::function<int()> issueCount,
              QObject* parent = nullptr);

    [[nodiscard]] QString toolTip() const { return toolTip_; }
    [[nodiscard]] bool needsAttention() const { return attention_; }

  public slots:
    void refresh();

  signals:
    void changed(const QString& toolTip, bool needsAttention);

  private:
    QPointer<FocusSessionController> timer_;
    std::function<int()> issueCount_;
    QString toolTip_;
    bool attention_ = false;
};

class TrayPopupWindow : public QObject {
    Q_OBJECT
  public:
    TrayPopupWindow(QQmlEngine& engine, TrayPopup& popup, QObject* parent = nullptr);
    ~TrayPopupWindow() override;

    // Opens the popup beside the icon at `icon` (empty: the top-right corner of the primary
    // screen), or closes it when it is open. A click on the icon while the popup is open first
    // takes the focus away, which hides it; a toggle that follows such a hide within
    // kReopenGuardMs leaves it closed. While open, the popup keeps its place beside the icon
    // when its height changes (above a bottom panel's icon it grows upwards).
    void toggle(const QRect& icon);
    static constexpr qint64 kReopenGuardMs = 300;
    void setSyncText(const QString& text);
    [[nodiscard]] QQuickWindow* window() const { return window_.get(); }

  private:
    bool create();
    void place();

    QQmlEngine& engine_;
    TrayPopup& popup_;
    std::unique_ptr<QQuickWindow> window_;
    QString syncText_;
    QRect icon_;
    QRect available_;
    QElapsedTimer hiddenAt_;
};

}  // namespace corvanta::desktop
