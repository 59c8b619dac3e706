/*
 * Gathers, on request, the facts that tell whether the user is away, by asking desktop services
 * over D-Bus and the X server. These probes block the calling thread, and one that fails returns
 * an empty optional so that the next can be tried. Window visibility goes the other way: a watcher
 * on the GUI thread keeps a shared atomic flag up to date, and readers just load it. The probe
 * that last answered is remembered in a plain member without a lock, which is why the facts must
 * be asked from one thread.
 */
#include "ai/search/desktop_idle_source.hpp"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>
#include <ctime>

#if defined(CORVANTA_HAVE_XSS)
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#endif

namespace corvanta::desktop {

namespace {

// A desktop service that does not answer within this is skipped for this reading.
constexpr int kProbeTimeoutMs = 200;

// No connection, an error reply, a timeout, a reply without arguments and a value that does not
// convert to T all come back as nullopt, so callers treat them alike as "no answer".
template <typename T>
std::optional<T> callFor(const QDBusConnection& bus, const QString& service, const QString& path,
                         const QString& interface, const QString& method) {
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    const QDBusMessage answer = bus.call(call, QDBus::Block, kProbeTimeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
        return std::nullopt;
    }
    const QVariant value = answer.arguments().constFirst();
    if (!value.canConvert<T>()) {
        return std::nullopt;
    }
    return value.value<T>();
}

std::optional<QVariant> propertyOf(const QDBusConnection& bus, const QString& service,
                                   const QString& path, const QString& interface,
                                   const QString& name) {
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage answer = bus.call(call, QDBus::Block, kProbeTimeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
        return std::nullopt;
    }
    // Properties.Get wraps its value in a D-Bus variant, so it has to be unwrapped once more here.
    // A reply of another type yields an invalid QVariant, which toBool() reads as false.
    return answer.arguments().constFirst().value<QDBusVariant>().variant();
}

// This is the clock that logind's monotonic timestamps use, so the two can be subtracted, and
// setting the wall clock does not disturb the result.
double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

// Follows, on the GUI thread, whether any of the application's windows is on screen.
class DesktopIdleSource::WindowWatch final : public QObject {
  public:
    // The filter sits on the application, so it sees the events of windows created later too. The
    // first update() is needed for windows already on screen, which may send no further event.
    explicit WindowWatch(std::shared_ptr<std::atomic<bool>> shown) : shown_(std::move(shown)) {
        qApp->installEventFilter(this);
        update();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::Close:
            case QEvent::WindowStateChange:
                // Child widgets and other objects receive these events too; only real windows can
                // change the answer.
                if (watched->isWindowType()) {
                    // After the event: a hidden window reads as hidden only once it is.
                    QMetaObject::invokeMethod(
                        this, [this] { update(); }, Qt::QueuedConnection);
                }
                break;
            default:
                break;
        }
        // The filter only observes. Returning true would keep the event from its window.
        return false;
    }

  private:
    void update() {
        bool any = false;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            const Qt::WindowType type = window->type();
            // A tooltip or popup left open does not count as the application being on screen.
            if (type == Qt::ToolTip || type == Qt::Popup || type == Qt::Desktop) {
                continue;
            }
            // A minimised window can still report itself visible, so its state is tested as well.
            if (window->isVisible() && !(window->windowStates() & Qt::WindowMinimized)) {
                any = true;
                break;
            }
        }
        shown_->store(any);
    }

    // Shared with the source because either side may go first: a watcher queued for deletion can
    // still write the flag after the source has been destroyed.
    std::shared_ptr<std::atomic<bool>> shown_;
};

DesktopIdleSource::DesktopIdleSource(Buses buses, std::function<bool()> applicationActive)
    : buses_(std::move(buses)), applicationActive_(std::move(applicationActive)) {
    // The event filter needs a GUI application and must live on its thread. Without either, no
    // watcher is made and the flag keeps its initial true.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
        QThread::currentThread() == qApp->thread()) {
        windowWatch_ = new WindowWatch(windowShown_);
    }
}

DesktopIdleSource::~DesktopIdleSource() {
    if (windowWatch_ == nullptr) {
        return;
    }
    // A QObject has to be destroyed on its own thread, so from another thread the deletion is
    // handed to the GUI event loop. Once the application object is gone, it is deleted directly.
    if (QCoreApplication::instance() != nullptr &&
        QThread::currentThread() != windowWatch_->thread()) {
        windowWatch_->deleteLater();
    } else {
        delete windowWatch_;
    }
}

bool DesktopIdleSource::screenLocked() {
    for (const QString& service :
         {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver")}) {
        // The object path follows from the service name: org.freedesktop.ScreenSaver becomes
        // /org/freedesktop/ScreenSaver. The copy is needed because replace() edits in place.
        const QString path = u'/' + QString(service).replace(u'.', u'/');
        if (const auto active = callFor<bool>(buses_.session, service, path, service,
                                              QStringLiteral("GetActive"))) {
            // The first screen saver to answer settles the matter, even with false; logind is
            // asked only when neither replies. If all three calls time out, this method blocks for
            // about 600 ms.
            return *active;
        }
    }
    const auto locked =
        propertyOf(buses_.system, QStringLiteral("org.freedesktop.login1"),
                   QStringLiteral("/org/freedesktop/login1/session/auto"),
                   QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("LockedHint"));
    return locked && locked->toBool();
}

std::optional<double> DesktopIdleSource::ask(Probe probe) {
    switch (probe) {
        case Probe::mutter: {
            // Mutter reports milliseconds, so 90000 becomes 90.0 seconds.
            const auto ms = callFor<qulonglong>(
                buses_.session, QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
            return ms ? std::optional<double>(static_cast<double>(*ms) / 1000.0) : std::nullopt;
        }
        case Probe::screenSaver: {
            const auto seconds =
                callFor<uint>(buses_.session, QStringLiteral("org.freedesktop.ScreenSaver"),
                              QStringLiteral("/org/freedesktop/ScreenSaver"),
                              QStringLiteral("org.freedesktop.ScreenSaver"),
                              QStringLiteral("GetSessionIdleTime"));
            // This reply is taken as seconds already and only widened to double.
            return seconds ? std::optional<double>(*seconds) : std::nullopt;
        }
        case Probe::xScreenSaver: {
#if defined(CORVANTA_HAVE_XSS)
            if (qEnvironmentVariableIsEmpty("DISPLAY")) {
                return std::nullopt;
            }
            // A connection is opened for each reading and closed below whether or not the
            // extension answered, so no X state is kept between calls.
            Display* display = XOpenDisplay(nullptr);
            if (display == nullptr) {
                return std::nullopt;
            }
            std::optional<double> seconds;
            int event = 0;
            int error = 0;
            // The extension has to be confirmed before its info is queried. The idle field is in
            // milliseconds, and the info block comes from Xlib, so XFree releases it.
            if (XScreenSaverQueryExtension(display, &event, &error)) {
                if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
                    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) {
                        seconds = static_cast<double>(info->idle) / 1000.0;
                    }
                    XFree(info);
                }
            }
            XCloseDisplay(display);
            return seconds;
#else
            return std::nullopt;
#endif
        }
        case Probe::logind: {
            const QString service = QStringLiteral("org.freedesktop.login1");
            const QString path = QStringLiteral("/org/freedesktop/login1/session/auto");
            const QString interface = QStringLiteral("org.freedesktop.login1.Session");
            const auto hint =
                propertyOf(buses_.system, service, path, interface, QStringLiteral("IdleHint"));
            if (!hint) {
                return std::nullopt;
            }
            // Not idle is an answer, not a failure: returning 0 ends the search, where nullopt
            // would send the caller on to another source.
            if (!hint->toBool()) {
                return 0.0;
            }
            const auto since = propertyOf(buses_.system, service, path, interface,
                                          QStringLiteral("IdleSinceHintMonotonic"));
            if (!since) {
                return std::nullopt;
            }
            // The timestamp is in microseconds since the monotonic clock's start. With 5000000
            // stored and the clock at 65 seconds, the result is 60; the clamp keeps a timestamp
            // slightly ahead of the clock from giving a negative time.
            const double sinceSeconds = static_cast<double>(since->toULongLong()) / 1e6;
            return std::max(0.0, monotonicSeconds() - sinceSeconds);
        }
    }
    return std::nullopt;
}

std::optional<double> DesktopIdleSource::secondsSinceLastInput() {
    // A remembered source is kept for as long as it answers, even if one earlier in the order
    // becomes available. When it fails it is forgotten, and the same call goes through the whole
    // order again.
    if (answering_) {
        if (auto seconds = ask(*answering_)) {
            return seconds;
        }
        answering_.reset();
    }
    for (const Probe probe :
         {Probe::mutter, Probe::screenSaver, Probe::xScreenSaver, Probe::logind}) {
        if (auto seconds = ask(probe)) {
            answering_ = probe;
            return seconds;
        }
    }
    return std::nullopt;
}

SearchIdleFacts DesktopIdleSource::idleFacts() {
    SearchIdleFacts facts;
    // Without a callback the application counts as inactive. The callback runs on the thread that
    // asks for the facts, so it must be callable from there.
    facts.applicationActive = applicationActive_ ? applicationActive_() : false;
    facts.secondsSinceLastInput = secondsSinceLastInput();
    facts.windowShown = windowShown();
    facts.screenLocked = screenLocked();
    return facts;
}

}  // namespace corvanta::desktop
