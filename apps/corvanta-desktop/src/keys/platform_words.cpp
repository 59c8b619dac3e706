/*
 * Turns wording written for another desktop into this platform's by running each table pair over
 * the whole text as a case-sensitive substring replacement.
 */
#include "keys/platform_words.hpp"

#include <array>
#include <utility>

namespace corvanta::desktop {

QString platformWords(const QString& text) {
    static const std::array<std::pair<QString, QString>, 5> kPlatformWordsTable = {{
        {QStringLiteral("this Mac"), QStringLiteral("this computer")},
        {QStringLiteral("your Mac"), QStringLiteral("your computer")},
        {QStringLiteral("Keychain"), QStringLiteral("keyring")},
        {QStringLiteral("Touch ID"), QStringLiteral("fingerprint")},
        {QStringLiteral("Face ID"), QStringLiteral("fingerprint")},
    }};
    QString out = text;
    // Pairs run in table order on the same string, so "your Mac and Keychain" ends as "your
    // computer and keyring".
    for (const auto& [from, to] : kPlatformWordsTable) {
        out.replace(from, to);
    }
    return out;
}

}  // namespace corvanta::desktop
