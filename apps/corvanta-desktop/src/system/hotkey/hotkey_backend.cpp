/*
 * Builds the error value a refused grab returns: the kind, the message converted from QString to
 * std::string, and the status, which is -1 unless the caller passes one. All three kinds share the
 * plain format.
 */
#include "system/hotkey/hotkey_backend.hpp"

namespace corvanta::desktop {

corvanta_base::error::Format error_format(GlobalHotkeyErrorKind kind) noexcept {
    switch (kind) {
        case GlobalHotkeyErrorKind::taken:
        case GlobalHotkeyErrorKind::unsupportedKey:
        case GlobalHotkeyErrorKind::unavailable:
            break;
    }
    return corvanta_base::error::kPlain;
}

GlobalHotkeyError globalHotkeyError(GlobalHotkeyErrorKind kind, const QString& message,
                                    int status) {
    GlobalHotkeyError e;
    e.kind = kind;
    e.message = message.toStdString();
    e.status = status;
    return e;
}

HotkeyBackend::~HotkeyBackend() = default;

}  // namespace corvanta::desktop

#include "moc_hotkey_backend.cpp"
