#include "models/display/bidi_text.hpp"

namespace corvanta::desktop {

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
