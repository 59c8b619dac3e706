#include "ai/grounding.hpp"

#include <QSet>
#include <algorithm>

namespace corvanta::desktop {

namespace {

// A word: letters, digits, and apostrophes or hyphens between them.
struct Word {
    QString text;
    qsizetype at = 0;
};

QList<Word> wordsOf(const QString& text) {
    QList<Word> words;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (!text[i].isLetterOrNumber()) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && (text[i].isLetterOrNumber() ||
                         ((text[i] == u'\'' || text[i] == u'-' || text[i] == u'\u2019') &&
                          i + 1 < n && text[i + 1].isLetterOrNumber()))) {
            ++i;
        }
        words.append({text.mid(start, i - start), start});
    }
    return words;
}

// A word without a possessive "'s".
QString bare(const QString& word) {
    if (word.size() > 2 &&
        (word.endsWith(QStringLiteral("'s")) || word.endsWith(QStringLiteral("\u2019s")))) {
        return word.left(word.size() - 2);
    }
    return word;
}

// The runs of digits of a text.
QSet<QString> digitRuns(const QString& text) {
    QSet<QString> runs;
    QString run;
    for (const QChar c : text) {
        if (c.isDigit()) {
            run.append(c);
        } else if (!run.isEmpty()) {
            runs.insert(run);
            run.clear();
        }
    }
    if (!run.isEmpty()) {
        runs.insert(run);
    }
    return runs;
}

// Whether the word at `at` begins a sentence: nothing but spaces, quotes or brackets between it
// and the start of the text, a line break, a sentence's end or the end of a tag ("<b>Busy").
bool beginsSentence(const QString& text, qsizetype at) {
    for (qsizetype i = at - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'.' || c == u'!' || c == u'?' || c == u':' || c == u'\u2014' ||
            c == u'\u2022' || c == u'-' || c == u'*' || c == u'>') {
            return true;
        }
        if (!c.isSpace() && c != u'"' && c != u'\'' && c != u'(' && c != u'\u201c' &&
            c != u'\u2018') {
            return false;
        }
    }
    return true;
}

}  // namespace

QStringList ungroundedMentions(const QString& generated, const QString& source) {
    QSet<QString> sourceWords;
    for (const Word& w : wordsOf(source)) {
        sourceWords.insert(w.text.toCaseFolded());
        for (const QString& part : w.text.split(u'-', Qt::SkipEmptyParts)) {
            sourceWords.insert(bare(part).toCaseFolded());
        }
    }
    const QSet<QString> sourceNumbers = digitRuns(source);
    QStringList out;
    const auto add = [&out](const QString& mention) {
        if (!out.contains(mention)) {
            out.append(mention);
        }
    };
    for (const Word& w : wordsOf(generated)) {
        bool number = false;
        for (const QString& run : digitRuns(w.text)) {
            number = true;
            if (!sourceNumbers.contains(run)) {
                add(run);
            }
        }
        // "I", and its contractions ("I'll", "I\u2019m").
        const bool self = w.text == u"I" || w.text.startsWith(QStringLiteral("I'")) ||
                          w.text.startsWith(QStringLiteral("I\u2019"));
        if (number || !w.text.front().isUpper() || self || beginsSentence(generated, w.at)) {
            continue;
        }
        // "Noah's" names Noah; "Marsh-Lee" is known whole or by each part.
        const QString name = bare(w.text);
        const QStringList parts = name.split(u'-', Qt::SkipEmptyParts);
        const bool known =
            sourceWords.contains(name.toCaseFolded()) ||
            std::all_of(parts.begin(), parts.end(), [&sourceWords](const QString& part) {
                return sourceWords.contains(part.toCaseFolded());
            });
        if (!known) {
            add(name);
        }
    }
    return out;
}

}  // namespace corvanta::desktop
