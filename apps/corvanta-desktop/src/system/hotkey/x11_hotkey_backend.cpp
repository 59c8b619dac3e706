/*
 * Holds one key chord on the X root window and turns its key presses into pressed(). open() makes
 * the connection and picks the screen; grab() translates the Qt key and modifiers into a keycode
 * and mask, asks the server for four grabs and remembers the pair in grabbed_. readEvents()
 * compares incoming presses with that pair, called by the socket notifier or queued by grab(). The
 * same pair tells ungrab() what to release, so it is set only after all four grabs succeeded.
 */
#include "system/hotkey/x11_hotkey_backend.hpp"

#include <xcb/xcb.h>

#include <QMetaObject>
#include <array>
#include <cstdlib>

namespace corvanta::desktop {

namespace {

constexpr quint16 kLockMask = XCB_MOD_MASK_LOCK;
constexpr quint16 kNumLockMask = XCB_MOD_MASK_2;
// X matches a grab's modifiers exactly, so each lock state needs a grab of its own. For Control
// (mask 4) these give the masks 4, 6, 20 and 22.
constexpr std::array<quint16, 4> kLockVariants{0, kLockMask, kNumLockMask,
                                               kLockMask | kNumLockMask};

// xcb hands out replies, errors and events allocated with malloc, so they go back through free()
// and not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }  // NOLINT(cppcoreguidelines-no-malloc)
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

}  // namespace

std::expected<std::unique_ptr<X11HotkeyBackend>, GlobalHotkeyError> X11HotkeyBackend::open(
    const QByteArray& display) {
    int screenNumber = 0;
    xcb_connection_t* connection =
        xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    // xcb_connect returns an object even when it fails, and that object still has to be
    // disconnected.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return std::unexpected(globalHotkeyError(GlobalHotkeyErrorKind::unavailable,
                                                 QStringLiteral("no X display to grab keys on")));
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the screen the display name asks for: ":0.1" gives screenNumber 1 and one step. If
    // there are fewer screens, rem reaches 0 and the check below reports it.
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    if (it.rem == 0) {
        xcb_disconnect(connection);
        return std::unexpected(globalHotkeyError(GlobalHotkeyErrorKind::unavailable,
                                                 QStringLiteral("the X display has no screen")));
    }
    return std::unique_ptr<X11HotkeyBackend>(new X11HotkeyBackend(connection, it.data->root));
}

// Takes over the connection, which the destructor closes.
X11HotkeyBackend::X11HotkeyBackend(xcb_connection_t* connection, quint32 root)
    : connection_(connection),
      root_(root),
      notifier_(std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection),
                                                  QSocketNotifier::Read)) {
    connect(notifier_.get(), &QSocketNotifier::activated, this, &X11HotkeyBackend::readEvents);
}

X11HotkeyBackend::~X11HotkeyBackend() {
    // The order matters: the notifier goes first because it watches the connection's descriptor,
    // and the grab is released while the connection is still open.
    notifier_.reset();
    ungrab();
    xcb_disconnect(connection_);
}

// Asks the server for the whole keyboard mapping and returns the first keycode that has the keysym
// in any column, shifted ones included. It waits for the reply, and a failed request gives the
// same nullopt as a key that is not on the keyboard.
std::optional<quint8> X11HotkeyBackend::keycodeFor(quint32 keysym) const {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const auto count = static_cast<quint8>(setup->max_keycode - setup->min_keycode + 1);
    const XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr));
    if (!mapping) {
        return std::nullopt;
    }
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKeycode = mapping->keysyms_per_keycode;
    for (int code = 0; code < count; ++code) {
        for (int column = 0; column < perKeycode; ++column) {
            // The table is flat, one row of perKeycode symbols for each keycode. With 7 per
            // keycode, row 2 starts at index 14 and belongs to min_keycode + 2.
            if (symbols[code * perKeycode + column] == keysym) {
                return static_cast<quint8>(setup->min_keycode + code);
            }
        }
    }
    return std::nullopt;
}

// Expects that no chord is held: on success grabbed_ is overwritten, not released first.
std::expected<void, GlobalHotkeyError> X11HotkeyBackend::grab(const HotkeyChord& chord) {
    if (xcb_connection_has_error(connection_) != 0) {
        return std::unexpected(globalHotkeyError(GlobalHotkeyErrorKind::unavailable,
                                                 QStringLiteral("the X connection is lost")));
    }
    const auto keysym = x11KeysymForQtKey(chord.key);
    const auto keycode = keysym ? keycodeFor(*keysym) : std::nullopt;
    if (!keycode) {
        return std::unexpected(
            globalHotkeyError(GlobalHotkeyErrorKind::unsupportedKey,
                              QStringLiteral("no X key for ") + hotkeyKeyName(chord.key)));
    }
    const quint16 mask = x11ModifierMask(chord.modifiers);
    std::array<xcb_void_cookie_t, kLockVariants.size()> cookies{};
    // All four requests are sent before any answer is awaited.
    for (std::size_t i = 0; i < kLockVariants.size(); ++i) {
        cookies[i] = xcb_grab_key_checked(connection_, 1, root_,
                                          static_cast<quint16>(mask | kLockVariants[i]), *keycode,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    int status = 0;
    for (const xcb_void_cookie_t cookie : cookies) {
        const XcbReply<xcb_generic_error_t> error(xcb_request_check(connection_, cookie));
        // Keeps the first error but goes on through all cookies, so that every answer is
        // collected.
        if (error && status == 0) {
            status = error->error_code;
        }
    }
    // Events read while waiting for the answers stay in the connection's queue.
    QMetaObject::invokeMethod(this, &X11HotkeyBackend::readEvents, Qt::QueuedConnection);
    if (status != 0) {
        // Releases all four variants without tracking which were granted; the server ignores a
        // release of a grab this client does not have.
        ungrabKey(*keycode, mask);
        if (status == XCB_ACCESS) {
            return std::unexpected(globalHotkeyError(
                GlobalHotkeyErrorKind::taken,
                QStringLiteral("XGrabKey failed: status=%1 (chord likely already taken by "
                               "another app)")
                    .arg(status),
                status));
        }
        return std::unexpected(
            globalHotkeyError(GlobalHotkeyErrorKind::unavailable,
                              QStringLiteral("XGrabKey failed: status=%1").arg(status), status));
    }
    grabbed_ = Grab{*keycode, mask};
    return {};
}

void X11HotkeyBackend::ungrabKey(quint8 keycode, quint16 mask) {
    for (const quint16 variant : kLockVariants) {
        xcb_ungrab_key(connection_, keycode, root_, static_cast<quint16>(mask | variant));
    }
    // Waits until the server has the releases, so that the keys are free when this returns.
    const XcbReply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void X11HotkeyBackend::ungrab() {
    if (!grabbed_) {
        return;
    }
    ungrabKey(grabbed_->keycode, grabbed_->mask);
    grabbed_.reset();
}

void X11HotkeyBackend::readEvents() {
    bool fire = false;
    // Drains the queue completely, since the notifier reports new data on the socket and not
    // events xcb has already read. Presses left over after ungrab() are thrown away here.
    while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
        const XcbReply<xcb_generic_event_t> event(raw);
        // The top bit only marks events sent through SendEvent and is not part of the type.
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS || !grabbed_) {
            continue;
        }
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
        const quint16 state = press->state & ~(kLockMask | kNumLockMask);
        // The state goes to Qt modifiers and back so that it has the same form as the mask grab()
        // stored.
        if (press->detail == grabbed_->keycode &&
            x11ModifierMask(qtModifiersForX11State(state)) == grabbed_->mask) {
            fire = true;
        }
    }
    if (xcb_connection_has_error(connection_) != 0) {
        // A lost connection can leave the socket readable for good, and the notifier would then
        // fire without end.
        notifier_->setEnabled(false);
    }
    // Several presses read in one go give one signal, sent after the loop so that a receiver may
    // ungrab or grab again.
    if (fire) {
        emit pressed();
    }
}

}  // namespace corvanta::desktop

#include "moc_x11_hotkey_backend.cpp"
