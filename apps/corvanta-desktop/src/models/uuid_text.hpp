#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <string_view>

namespace corvanta::desktop {

// Reads exactly the 36-character form 8-4-4-4-12 of hexadecimal digits in either case; braces,
// other lengths and stray characters give nothing. The nil UUID is a valid value.
std::optional<QUuid> parseUuid(QStringView text);
// The same for UTF-8 text (read in place).
std::optional<QUuid> parseUuid(std::string_view text);

// `count` random (version 4) UUIDs from one read of the system's random source; the same ids
// as `count` calls of QUuid::createUuid, which reads the source once for each.
QList<QUuid> randomUuids(qsizetype count);

// Lower-case text, the form the core stores.
QString uuidLower(const QUuid& id);
// Upper-case text, the form the records' JSON coder writes.
QString uuidUpper(const QUuid& id);

}  // namespace corvanta::desktop
