#include "models/uuid_text.hpp"

#include <sys/random.h>
#include <sys/types.h>
#include <QRandomGenerator>
#include <cstddef>
#include <vector>

namespace corvanta::desktop {

namespace {

char32_t codeUnit(QChar c) {
    return c.unicode();
}

char32_t codeUnit(char c) {
    return static_cast<unsigned char>(c);
}

// Whether `text` (UTF-16 code units or UTF-8 bytes) is exactly the 8-4-4-4-12 form.
template <class Text>
bool isUuidForm(const Text& text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < 36; ++i) {
        const char32_t c = codeUnit(text[i]);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != U'-') {
                return false;
            }
            continue;
        }
        const bool hex =
            (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<QUuid> parseUuid(QStringView text) {
    if (!isUuidForm(text)) {
        return std::nullopt;
    }
    return QUuid::fromString(text);
}

std::optional<QUuid> parseUuid(std::string_view text) {
    // A byte outside ASCII is no hex digit, so a text that passes is plain ASCII.
    if (!isUuidForm(text)) {
        return std::nullopt;
    }
    return QUuid::fromString(QLatin1StringView(text.data(), static_cast<qsizetype>(text.size())));
}

QString uuidLower(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toLower();
}

QString uuidUpper(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QList<QUuid> randomUuids(qsizetype count) {
    QList<QUuid> out;
    if (count <= 0) {
        return out;
    }
    std::vector<quint32> words(static_cast<std::size_t>(count) * 4);
    // The kernel's generator in one call; Qt's system generator may instead take each word
    // from the processor's random instruction, which is slow where it is trapped.
    const std::size_t bytes = words.size() * sizeof(quint32);
    const ssize_t read = getrandom(words.data(), bytes, 0);
    if (read < 0 || static_cast<std::size_t>(read) != bytes) {
        QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    }
    out.reserve(count);
    for (std::size_t i = 0; i < words.size(); i += 4) {
        const quint32 b = words[i + 1];
        const quint32 c = words[i + 2];
        const quint32 d = words[i + 3];
        // Version 4 in the top nibble of the third group, the variant 10x in the fourth.
        out.push_back(QUuid(
            words[i], static_cast<ushort>(b >> 16), static_cast<ushort>((b & 0x0FFFu) | 0x4000u),
            static_cast<uchar>(((c >> 24) & 0x3Fu) | 0x80u), static_cast<uchar>(c >> 16),
            static_cast<uchar>(c >> 8), static_cast<uchar>(c), static_cast<uchar>(d >> 24),
            static_cast<uchar>(d >> 16), static_cast<uchar>(d >> 8), static_cast<uchar>(d)));
    }
    return out;
}

}  // namespace corvanta::desktop
