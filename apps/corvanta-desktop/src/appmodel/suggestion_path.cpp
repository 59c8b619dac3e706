/*
 * Escapes an id byte by byte over its UTF-8 form, so the resulting path is plain ASCII.
 */
#include "appmodel/suggestion_path.hpp"

#include <QByteArray>

namespace corvanta::desktop {

namespace {

// The percent sign is not kept, so an id that looks encoded is encoded again.
bool suggestionPathKeeps(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return QByteArrayView("!$&'()*+,-.:=@_~").contains(c);
}

}  // namespace

QString suggestionDismissPath(const QString& id) {
    const QByteArray utf8 = id.toUtf8();
    QString segment;
    if (utf8 == "." || utf8 == "..") {
        segment = utf8 == "." ? QStringLiteral("%2E") : QStringLiteral("%2E%2E");
    } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (const char c : utf8) {
            if (suggestionPathKeeps(c)) {
                segment += QLatin1Char(c);
            } else {
                // Where char is signed, byte 0xC3 would be negative and index outside the table;
                // as unsigned it gives 12 and 3, hence "%C3".
                const auto b = static_cast<unsigned char>(c);
                segment += QLatin1Char('%');
                segment += QLatin1Char(kHex[b >> 4]);
                segment += QLatin1Char(kHex[b & 0xF]);
            }
        }
    }
    return QStringLiteral("/suggestions/") + segment + QStringLiteral("/dismiss");
}

}  // namespace corvanta::desktop
