#pragma once

#include <QString>
#include <QUuid>
#include <optional>

namespace corvanta::desktop {

// Reads exactly the 36-character form 8-4-4-4-12 of hexadecimal digits in either case; braces,
// other lengths and stray characters give nothing. The nil UUID is a valid value.
std::optional<QUuid> parseUuid(QStringView text);

// Lower-case text, the form the core stores.
QString uuidLower(const QUuid& id);
// Upper-case text, the form the records' JSON coder writes.
QString uuidUpper(const QUuid& id);

}  // namespace corvanta::desktop
