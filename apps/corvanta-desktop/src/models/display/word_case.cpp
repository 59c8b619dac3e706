/*
 * Recases a copy in one pass; only white space starts a new word, so "re-READ it" gives "Re-read
 * It".
 */
#include "models/display/word_case.hpp"

namespace corvanta::desktop {

QString capitalizedWords(const QString& text) {
    QString out = text;
    bool wordStart = true;
    for (QChar& c : out) {
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        c = wordStart ? c.toUpper() : c.toLower();
        wordStart = false;
    }
    return out;
}

}  // namespace corvanta::desktop
