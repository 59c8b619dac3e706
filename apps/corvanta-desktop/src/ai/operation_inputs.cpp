/*
 * Prepares text and time for the model's input. Both text functions clean the markup first and
 * then cut from the front, so that the limit is spent on text the model sees; draftInputTail runs
 * condensedTail on each line to keep the line structure. Lengths are counted in code points, not
 * UTF-16 units, so a cut never splits a surrogate pair.
 */
#include "ai/operation_inputs.hpp"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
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
    // The marker counts towards the limit: 1200 leaves 1197 characters of text, or fewer once the
    // end is trimmed.
    const qsizetype kept = std::max<qsizetype>(0, limit - marker.size());
    const QList<uint> tail = characters.mid(characters.size() - kept);
    return marker +
           QString::fromUcs4(reinterpret_cast<const char32_t*>(tail.constData()), tail.size())
               .trimmed();
}

QString draftInputTail(const QString& text, int limit) {
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        // The largest int as limit means that a single line is never cut here; only the joined
        // text is.
        const QString condensed = condensedTail(line, std::numeric_limits<int>::max());
        // A blank line is kept only after a line with text, which drops leading blanks and
        // shortens runs to one.
        if (!condensed.isEmpty() || (!lines.isEmpty() && !lines.constLast().isEmpty())) {
            lines << condensed;
        }
    }
    while (!lines.isEmpty() && lines.constLast().isEmpty()) {
        lines.removeLast();
    }
    const QString whole = lines.join(u'\n');
    const QList<uint> characters = whole.toUcs4();
    if (characters.size() <= limit) {
        return whole;
    }
    const QString marker = QStringLiteral("...\n\n");
    const qsizetype kept = std::max<qsizetype>(0, limit - marker.size());
    const QList<uint> tailCharacters = characters.mid(characters.size() - kept);
    QString tail = QString::fromUcs4(reinterpret_cast<const char32_t*>(tailCharacters.constData()),
                                     tailCharacters.size());
    // The first paragraph that starts in the part kept, else the first line.
    qsizetype start = tail.indexOf(QStringLiteral("\n\n"));
    // Without any line break indexOf gives -1, so start is 0 and the tail stays whole. For "one
    // two\nthree four\nfive six" with limit 15, the 10 characters kept are "r\nfive six"; start is
    // 2 and "five six" remains.
    start = start >= 0 ? start + 2 : tail.indexOf(u'\n') + 1;
    if (start > 0 && start < tail.size()) {
        tail = tail.mid(start);
    }
    return marker + tail.trimmed();
}

QString localTodayText(double secondsSince1970) {
    const auto seconds = static_cast<qint64>(std::floor(secondsSince1970));
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
    // Qt's ISO text of a plain local time has no offset, so the time is first converted to a
    // fixed-offset one.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

}  // namespace corvanta::desktop
