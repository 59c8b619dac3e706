/*
 * Checks a base64 text's length, padding and letters by hand before Qt decodes it, and encodes
 * bytes without that detour.
 */
#include "models/strict_base64.hpp"

namespace corvanta::desktop {
namespace {

bool isStrictBase64Letter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'+' || c == u'/';
}

}  // namespace

std::optional<QByteArray> decodeStrictBase64(const QString& text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    qsizetype padding = 0;
    // At most two "=" count as padding, so in "A===" the second character reaches the letter check
    // below and fails the text. The size bound keeps an empty text from being indexed.
    while (padding < 2 && padding < text.size() && text.at(text.size() - 1 - padding) == u'=') {
        ++padding;
    }
    for (qsizetype i = 0; i < text.size() - padding; ++i) {
        if (!isStrictBase64Letter(text.at(i).unicode())) {
            return std::nullopt;
        }
    }
    auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return *decoded;
}

QString encodeBase64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

}  // namespace corvanta::desktop
