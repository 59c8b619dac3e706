/*
 * Keeps one chord grabbed through an X11 or portal backend and turns its presses into a request to
 * open the command palette. The backend reports presses and late failures by signal; registration
 * and release call it directly. activeChord_ is set only after a successful grab, so a set chord
 * implies that a backend exists.
 */
#include "system/hotkey/global_hotkey_service.hpp"

#include <QDBusConnection>
#include <QMetaObject>
#include <QPointer>
#include <QSettings>

#include "log/app_log.hpp"
#include "shell/window_manager.hpp"
#include "system/hotkey/portal_hotkey_backend.hpp"
#include "system/hotkey/x11_hotkey_backend.hpp"

namespace corvanta::desktop {

namespace {

// Either variable is enough. Wayland is tested first, so a Wayland session uses the portal even if
// an X server can be reached too.
bool isWaylandSession() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

}  // namespace

GlobalHotkeyService::GlobalHotkeyService(std::unique_ptr<HotkeyBackend> backend,
                                         ChangeCenter& changes, QString unavailableReason,
                                         QObject* parent)
    : QObject(parent),
      backend_(std::move(backend)),
      changes_(changes),
      unavailableReason_(std::move(unavailableReason)) {
    if (backend_) {
        connect(backend_.get(), &HotkeyBackend::pressed, this, &GlobalHotkeyService::pressed);
        connect(backend_.get(), &HotkeyBackend::failed, this, &GlobalHotkeyService::backendFailed);
    }
}

GlobalHotkeyService::~GlobalHotkeyService() = default;

GlobalHotkeyService& GlobalHotkeyService::shared() {
    // Built on first use and never deleted, so no destructor runs during static teardown at exit.
    static GlobalHotkeyService* const instance = [] {
        if (isWaylandSession()) {
            const QDBusConnection bus = QDBusConnection::sessionBus();
            if (!bus.isConnected()) {
                return new GlobalHotkeyService(
                    nullptr, ChangeCenter::shared(),
                    PortalHotkeyBackend::missingPortalText(QStringLiteral("no session bus")));
            }
            return new GlobalHotkeyService(std::make_unique<PortalHotkeyBackend>(bus));
        }
        auto x11 = X11HotkeyBackend::open();
        if (!x11) {
            return new GlobalHotkeyService(nullptr, ChangeCenter::shared(), x11.error().text());
        }
        return new GlobalHotkeyService(std::move(*x11));
    }();
    return *instance;
}

std::expected<void, GlobalHotkeyError> GlobalHotkeyService::registerChord(
    const HotkeyChord& chord) {
    // A copy, because activeChord_ is reset before the new grab and the old chord may be needed
    // again.
    const std::optional<HotkeyChord> previous = activeChord_;
    if (previous) {
        // Dropped before the new grab, so registering the active chord again does not collide with
        // itself.
        backend_->ungrab();
        activeChord_.reset();
    }
    auto grabbed = backend_ ? backend_->grab(chord)
                            : std::unexpected(globalHotkeyError(GlobalHotkeyErrorKind::unavailable,
                                                                unavailableReason_));
    if (grabbed) {
        activeChord_ = chord;
        lastError_ = 0;
        lastErrorText_.clear();
        emit activeChordChanged();
        return {};
    }
    lastError_ = grabbed.error().status;
    lastErrorText_ = grabbed.error().text();
    appLog("[GlobalHotkeyService]", lastErrorText_);
    if (previous) {
        // With M active and K taken elsewhere, K fails, M is grabbed again and no signal is sent,
        // since the active chord ends up as it was. The signal is sent only if M is lost as well.
        if (const auto restored = backend_->grab(*previous); restored) {
            activeChord_ = previous;
        } else {
            appLog("[GlobalHotkeyService] the previous chord could not be grabbed again:",
                   restored.error().text());
            emit activeChordChanged();
        }
    }
    // Restoring the old chord does not hide the failure: the caller still gets the error for the
    // chord it asked for.
    return grabbed;
}

void GlobalHotkeyService::unregister() {
    // Also covers the service without a backend, where no chord is ever active and backend_ is
    // null.
    if (!activeChord_) {
        return;
    }
    backend_->ungrab();
    activeChord_.reset();
    emit activeChordChanged();
}

void GlobalHotkeyService::backendFailed(const QString& text) {
    lastError_ = -1;
    lastErrorText_ = text;
    appLog("[GlobalHotkeyService]", text);
    // The backend may report a failure after grab() succeeded, so a chord already shown as active
    // is dropped here.
    if (activeChord_) {
        activeChord_.reset();
        emit activeChordChanged();
    }
}

HotkeyChord GlobalHotkeyService::storedChord() {
    return storedHotkeyChord(QSettings());
}

QString GlobalHotkeyService::displayString(std::optional<quint32> key,
                                           std::optional<quint32> modifiers) const {
    // Each part falls back separately. With Alt+Space active, passing only K gives Alt+K; passing
    // modifiers 0 gives plain Space, because zero is a value and not a missing part.
    const HotkeyChord fallback = activeChord_.value_or(defaultHotkeyChord());
    return hotkeyDisplayString(
        {key.value_or(fallback.key), modifiers.value_or(fallback.modifiers)});
}

// A press opens the palette on a later turn of the event loop, never from inside the read.
void GlobalHotkeyService::pressed() {
    QPointer<GlobalHotkeyService> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            // Checked when the queued call runs and not at the press, so suspending in between
            // still stops the palette.
            if (self && !self->dispatchSuspended_) {
                self->changes_.post({QString::fromLatin1(kOpenCommandPalette), {}, {}});
            }
        },
        Qt::QueuedConnection);
}

}  // namespace corvanta::desktop

#include "moc_global_hotkey_service.cpp"
