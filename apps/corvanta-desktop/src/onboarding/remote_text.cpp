/*
 * Cleans a remote name in one pass over its UTF-16 units, dropping some and replacing others.
 */
#include "onboarding/remote_text.hpp"

namespace corvanta::desktop {

namespace {

bool isBidiControl(char16_t c) {
    return c == u'\u061C' || c == u'\u200E' || c == u'\u200F' ||
           (c >= u'\u202A' && c <= u'\u202E') || (c >= u'\u2066' && c <= u'\u2069');
}

// Each match becomes its own space, so "\r\n" gives two.
bool isLineBreak(char16_t c) {
    return c == u'\n' || c == u'\r' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\u0085' ||
           c == u'\u2028' || c == u'\u2029';
}

}  // namespace

QString plainRemoteText(const QString& text) {
    QString out;
    out.reserve(text.size());
    // Characters outside the BMP pass unchanged, since no surrogate matches either test.
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (isBidiControl(c)) {
            continue;
        }
        out.append(isLineBreak(c) ? QChar(u' ') : ch);
    }
    return out;
}

}  // namespace corvanta::desktop
