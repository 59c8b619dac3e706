/*
 * Copies the text without its bidirectional controls; each is a single UTF-16 unit outside the
 * surrogate range, so surrogate pairs pass through whole.
 */
#include "settings/cards/remote_text.hpp"

namespace corvanta::desktop {

namespace {

bool isBidiControl(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

QString withoutBidiControls(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!isBidiControl(c.unicode())) {
            out.append(c);
        }
    }
    return out;
}

}  // namespace corvanta::desktop
