#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvanta::desktop {

// Standard base64 without options: length a multiple of four, only the 64 letters of the
// alphabet and "=" padding at the end; white space and line breaks fail.
std::optional<QByteArray> decodeStrictBase64(const QString& text);

// Standard base64 with "=" padding and no line breaks.
QString encodeBase64(const QByteArray& bytes);

}  // namespace corvanta::desktop
