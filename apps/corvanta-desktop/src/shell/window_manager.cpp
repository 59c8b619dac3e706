/*
 * Keeps the splash or the main window on screen according to the start-up phase, and builds those
 * windows from QML. WindowManager turns phase changes, launcher clicks and posted change names
 * into calls on a WindowBackend; it remembers the phase but asks the backend which windows exist.
 * QmlWindowBackend carries the calls out, with its live windows in a map by identifier that a
 * window leaves when it closes. The main window's frame goes from the settings through
 * fitWindowFrame to the window, is fitted again by FirstShowFit at first exposure, and is written
 * back on closing.
 */
#include "shell/window_manager.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>

#include "live/queued_observer.hpp"
#include "log/app_log.hpp"

namespace corvanta::desktop {

WindowManager::WindowManager(WindowBackend& backend, ChangeCenter& changes, QObject* parent)
    : QObject(parent), backend_(backend), changes_(changes) {
    // Observers run under the change centre's lock: they only hand the work to this thread.
    tokens_.append(observeQueued(changes_, QString::fromLatin1(kOpenMainWindow), this,
                                 [this](const ChangeNotification&) { openMainFromBridge(false); }));
    tokens_.append(observeQueued(changes_, QString::fromLatin1(kOpenCommandPalette), this,
                                 [this](const ChangeNotification&) { openMainFromBridge(true); }));
}

WindowManager::~WindowManager() {
    // The change centre is held by reference and can outlive this manager; an observer left on it
    // would keep a lambda that captured this.
    for (ChangeCenter::Token t : tokens_) {
        changes_.remove(t);
    }
}

// A splash shown while start-up is already ready gives way to the main window at once.
void WindowManager::launch() {
    backend_.open(QString::fromLatin1(kSplash));
    // The phase begins as launching, so ready here means that startupPhaseChanged() ran before
    // launch().
    if (phase_ == StartupPhase::ready) {
        backend_.open(QString::fromLatin1(kMain));
        backend_.close(QString::fromLatin1(kSplash));
    }
}

void WindowManager::startupPhaseChanged(StartupPhase phase) {
    const StartupPhase previous = phase_;
    // Stored before the signal, because slots on phaseChanged read the new phase back through the
    // properties.
    phase_ = phase;
    if (previous != phase) {
        emit phaseChanged();
    }
    // A repeated ready opens and raises the main window again, while a repeated unauthenticated
    // does nothing and so takes no focus. In both branches the new window opens before the old one
    // closes, which avoids a moment with neither.
    if (phase == StartupPhase::ready) {
        backend_.open(QString::fromLatin1(kMain));
        backend_.close(QString::fromLatin1(kSplash));
    } else if (phase == StartupPhase::unauthenticated && previous != phase) {
        backend_.open(QString::fromLatin1(kSplash));
        backend_.close(QString::fromLatin1(kMain));
        backend_.activateApplication();
    }
}

QString WindowManager::statusText() const {
    switch (phase_) {
        case StartupPhase::launching:
            return QStringLiteral("Opening your workspace\u2026");
        case StartupPhase::unauthenticated:
            return QStringLiteral("Not signed in");
        case StartupPhase::onboarding:
        case StartupPhase::ready:
            break;
    }
    return {};
}

// Until start-up is ready (while launching, signed out or onboarding) the main window has
// nothing of an account to show: a request for it brings the start-up window forward instead.
bool WindowManager::startupWindowInstead() {
    if (phase_ == StartupPhase::ready) {
        return false;
    }
    backend_.open(QString::fromLatin1(kSplash));
    backend_.activateApplication();
    return true;
}

void WindowManager::activateMainWindow() {
    if (startupWindowInstead()) {
        return;
    }
    backend_.activateApplication();
    if (backend_.exists(QString::fromLatin1(kMain))) {
        backend_.open(QString::fromLatin1(kMain));
        return;
    }
    // Observers are queued, so the main window is not there yet when this returns;
    // openMainFromBridge(false) creates it from the event loop.
    changes_.post({QString::fromLatin1(kOpenMainWindow), {}, {}});
}

void WindowManager::reopen() {
    // The order matters: with a window already visible, startupWindowInstead() is not reached and
    // no splash opens. Minimised windows do not count as visible, so a minimised main window is
    // restored below.
    if (backend_.anyVisible() || startupWindowInstead()) {
        return;
    }
    if (backend_.exists(QString::fromLatin1(kMain))) {
        backend_.open(QString::fromLatin1(kMain));
        return;
    }
    changes_.post({QString::fromLatin1(kOpenMainWindow), {}, {}});
}

void WindowManager::hideApplication() {
    backend_.close(QString::fromLatin1(kMain));
    emit applicationHidden();
}

void WindowManager::openMainFromBridge(bool palette) {
    // The phase is tested when the queued work runs, not when it was posted: a sign-out in between
    // leads to the splash. A palette request is then dropped, not held until ready.
    if (startupWindowInstead()) {
        return;
    }
    backend_.open(QString::fromLatin1(kMain));
    backend_.activateApplication();
    if (palette) {
        emit commandPaletteRequested();
    }
}

// Example: area 1000x800 at (0,0), preferred 1200x700, minimum 600x400, nothing kept, decorations
// unknown. The assumed margins leave 992x756 at (4,40), the size becomes 992x700, and half of the
// spare 56 pixels of height puts the frame at (4,68).
WindowFit fitWindowFrame(const QRect& available, const QSize& preferred, const QSize& minimum,
                         const QRect& kept, const std::optional<QMargins>& decorations) {
    if (available.isEmpty()) {
        const bool keep =
            kept.isValid() && kept.width() >= minimum.width() && kept.height() >= minimum.height();
        return {keep ? kept : QRect(QPoint(), preferred), minimum};
    }
    // The room for the window itself, inside its decorations.
    const QRect inner = available.marginsRemoved(decorations.value_or(kAssumedDecorations));
    // Decorations can use up a tiny area: 6x30 less the assumed margins is -2x-14, which becomes
    // 1x1 here, so the sizes below stay positive.
    const QSize roomSize = inner.size().expandedTo(QSize(1, 1));
    const QSize least = minimum.boundedTo(roomSize);
    // With known decorations, a kept frame at y 30 under a 40 pixel title bar reaches y -10; on an
    // area starting at 0 it is refused and the window is placed anew.
    const QRect keptWhole = kept.marginsAdded(decorations.value_or(QMargins()));
    if (kept.isValid() && available.contains(keptWhole) && kept.width() >= least.width() &&
        kept.height() >= least.height()) {
        return {kept, least};
    }
    // A preferred size below the minimum is raised to it. As least is itself bounded by the room,
    // the result still fits.
    const QSize size = preferred.boundedTo(roomSize).expandedTo(least);
    const QSize room = roomSize - size;
    return {QRect(inner.topLeft() + QPoint(room.width() / 2, room.height() / 2), size), least};
}

namespace {

// Fits the main window once more when it is first shown, by then framed by the window manager
// with decorations now known (none on a platform that draws none), unless the window has been
// placed elsewhere since with its decorations whole on the free area. Goes with its first show;
// until then the window's frame is only a guess, not one to keep.
class FirstShowFit final : public QObject {
  public:
    static constexpr const char* kName = "corvanta.firstShowFit";
    // The object name serves as the flag: saveFrame() looks for it and writes nothing while it is
    // found.
    static bool pendingOn(const QWindow& window) {
        return window.findChild<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly) !=
               nullptr;
    }

    // The window owns this object as its parent. The preferred and minimum sizes are passed in
    // because restoreFrame() has already changed those of the window.
    FirstShowFit(QWindow& window, QSize preferred, QSize minimum, QRect kept, QRect placed)
        : QObject(&window),
          window_(window),
          preferred_(preferred),
          minimum_(minimum),
          kept_(kept),
          placed_(placed) {
        setObjectName(QLatin1String(kName));
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // An expose event also comes when a window stops being exposed, hence the isExposed()
        // test.
        if (watched == &window_ && event->type() == QEvent::Expose && window_.isExposed()) {
            // The filter goes first, so that events caused by refit() do not come back here. The
            // name is cleared by hand because deleteLater() waits for the event loop, and a frame
            // saved before then must count.
            window_.removeEventFilter(this);
            setObjectName(QString());
            refit();
            deleteLater();
        }
        return false;
    }

  private:
    void refit() {
        const QScreen* screen = window_.screen();
        const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
        if (available.isEmpty()) {
            return;
        }
        const QMargins decorations = window_.frameMargins();
        const QRect now = window_.geometry();
        // A window still at its first place is fitted again even if it lies whole on the area,
        // since that place rested on assumed margins. On 1000x800 an 800x600 window first stands
        // at (100,118); with no decorations it moves to (100,100).
        if (now != placed_ && available.contains(now.marginsAdded(decorations))) {
            return;
        }
        const WindowFit fit = fitWindowFrame(available, preferred_, minimum_, kept_, decorations);
        window_.setMinimumSize(fit.minimum);
        if (fit.frame != now) {
            window_.setGeometry(fit.frame);
        }
    }

    QWindow& window_;
    QSize preferred_;
    QSize minimum_;
    QRect kept_;
    QRect placed_;
};

}  // namespace

QmlWindowBackend::QmlWindowBackend(QQmlEngine& engine, QHash<QString, QUrl> sources,
                                   QObject* parent)
    : QObject(parent), engine_(engine), sources_(std::move(sources)) {}

// The windows are told nothing while they go: a window being destroyed hides itself, which
// must not reach the handler below.
QmlWindowBackend::~QmlWindowBackend() {
    // The map is emptied before the windows go, so window() finds none of them meanwhile. No frame
    // is written here; close() and the handler in open() do that.
    const auto windows = windows_;
    windows_.clear();
    for (const auto& w : windows) {
        if (w) {
            disconnect(w.data(), nullptr, this, nullptr);
            delete w.data();
        }
    }
}

QQuickWindow* QmlWindowBackend::window(const QString& id) const {
    // Null both for an identifier never opened and for a window already deleted, as QPointer
    // clears itself.
    return windows_.value(id).data();
}

bool QmlWindowBackend::exists(const QString& id) const {
    return window(id) != nullptr;
}

bool QmlWindowBackend::anyVisible() const {
    for (const auto& w : windows_) {
        // Qt reports a minimised window as visible, so that state is tested separately.
        if (w && w->isVisible() && w->visibility() != QWindow::Minimized) {
            return true;
        }
    }
    return false;
}

void QmlWindowBackend::open(const QString& id) {
    if (QQuickWindow* existing = window(id)) {
        if (existing->visibility() == QWindow::Minimized) {
            existing->showNormal();
        }
        existing->show();
        existing->raise();
        existing->requestActivate();
        return;
    }
    // An identifier without a source gives an empty URL; create() then returns null and the
    // failure is logged below.
    QQmlComponent component(&engine_, sources_.value(id));
    QObject* object = component.create();
    auto* created = qobject_cast<QQuickWindow*>(object);
    if (created == nullptr) {
        appLog("[CorvantaApp] Window " + id + " could not be created: " + component.errorString());
        // Not null when the QML root is something other than a window; that object has no other
        // owner.
        delete object;
        return;
    }
    created->setObjectName(id);
    windows_.insert(id, created);
    if (id == QLatin1String(WindowManager::kMain)) {
        restoreFrame(*created, id);
    }
    // A window the user closes is gone; the main window's frame is kept for the next one.
    connect(created, &QWindow::visibleChanged, this, [this, id, created](bool visible) {
        // close() removes the entry before hiding, so its hide stops here and the frame is not
        // saved twice. The comparison also keeps a late hide of an old window from removing a
        // newer one under the same identifier.
        if (visible || windows_.value(id) != created) {
            return;
        }
        if (id == QLatin1String(WindowManager::kMain)) {
            saveFrame(*created, id);
        }
        windows_.remove(id);
        // The window is still emitting this signal, so it cannot be deleted on the spot.
        created->deleteLater();
    });
    created->show();
    created->raise();
    created->requestActivate();
}

void QmlWindowBackend::close(const QString& id) {
    QQuickWindow* w = window(id);
    if (w == nullptr) {
        return;
    }
    if (id == QLatin1String(WindowManager::kMain)) {
        saveFrame(*w, id);
    }
    // Must come before hide(), which emits visibleChanged at once and would otherwise run the
    // handler in open() as for a user's close.
    windows_.remove(id);
    w->hide();
    w->deleteLater();
}

void QmlWindowBackend::activateApplication() {
    // One window is enough to bring the application forward; with several visible, the order of
    // the hash decides which.
    for (const auto& w : std::as_const(windows_)) {
        if (w && w->isVisible()) {
            w->raise();
            w->requestActivate();
            return;
        }
    }
}

void QmlWindowBackend::restoreFrame(QQuickWindow& window, const QString& id) {
    // With nothing stored this is a null rectangle, which fitWindowFrame() treats as no kept
    // frame.
    const QRect kept = QSettings().value(QStringLiteral("windowFrames/") + id).toRect();
    const QScreen* screen = window.screen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    // Until the window manager has framed the window its decorations read as none: not known.
    const QMargins known = window.frameMargins();
    const std::optional<QMargins> decorations =
        known.isNull() ? std::nullopt : std::optional<QMargins>(known);
    // Read before setMinimumSize() and setGeometry() below, while it is still the size the QML
    // gave.
    const QSize preferred = window.size();
    const QSize minimum = window.minimumSize();
    const WindowFit fit = fitWindowFrame(available, preferred, minimum, kept, decorations);
    window.setMinimumSize(fit.minimum);
    // With no screen known, only a usable kept frame is applied; otherwise the window system
    // chooses the place.
    if (!available.isEmpty() || fit.frame == kept) {
        window.setGeometry(fit.frame);
    }
    if (!decorations && !available.isEmpty()) {
        // The geometry is read back after being set, so refit() can tell whether the window has
        // moved since.
        new FirstShowFit(window, preferred, minimum, kept, window.geometry());
    }
}

void QmlWindowBackend::saveFrame(QQuickWindow& window, const QString& id) {
    if (FirstShowFit::pendingOn(window)) {
        // A window closed before its first exposure leaves the stored frame as it was.
        return;
    }
    QSettings().setValue(QStringLiteral("windowFrames/") + id, window.geometry());
}

}  // namespace corvanta::desktop

#include "moc_window_manager.cpp"
