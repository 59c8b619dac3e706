#include "ai/operation_inputs.hpp"

#include <QDateTime>
#include <cmath>
#include <limits>

#include "corvanta/html_text.hpp"

namespace corvanta::desktop {

QString condensedTail(const QString& text, int limit) {
    const QString condensed = QString::fromStdString(corvanta_core::strip_html_and_condense(
        text.toStdString(), std::numeric_limits<std::uint32_t>::max()));
    const QList<uint> characters = condensed.toUcs4();
    if (characters.size() <= limit) {
        return condensed;
    }
    const QString marker = QStringLiteral("...");
    const qsizetype kept = std::max<qsizetype>(0, limit - marker.size());
    const QList<uint> tail = characters.mid(characters.size() - kept);
    return marker +
           QString::fromUcs4(reinterpret_cast<const char32_t*>(tail.constData()), tail.size())
               .trimmed();
}

QString localTodayText(double secondsSince1970) {
    const auto seconds = static_cast<qint64>(std::floor(secondsSince1970));
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

}  // namespace corvanta::desktop
