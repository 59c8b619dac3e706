/*
 * Turns one text into escaped rich-text HTML in two passes. The parser scans from left to right
 * and hands each special character to a handler, which adds output to a shared list of pieces and
 * returns the index where scanning resumes. Emphasis runs enter that list undecided, because
 * whether a run opens, closes or stays text depends on what follows; they are paired once the scan
 * is over, and then the pieces are joined. Link text goes through a second parser that has links
 * switched off, so anchors never nest. A parser is good for one run, since its list is not
 * cleared.
 */
#include "mailrender/markdown_text.hpp"

#include <QList>
#include <QSet>
#include <QUrl>
#include <array>

namespace corvanta::desktop {

namespace {

// How far a link's text or address may reach; past it the bracket is plain text. Keeps one
// scan per bracket short, so a text full of brackets stays linear.
constexpr qsizetype kLinkReach = 2048;

// Looks at each source character once, so the "&" of an entity it has just written is not escaped
// again. Both quote characters are covered because the result also goes inside a double-quoted
// href, not just between tags.
QString escapeText(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '&':
                out += QLatin1String("&amp;");
                break;
            case '<':
                out += QLatin1String("&lt;");
                break;
            case '>':
                out += QLatin1String("&gt;");
                break;
            case '"':
                out += QLatin1String("&quot;");
                break;
            case '\'':
                out += QLatin1String("&#39;");
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The characters a backslash can escape. Before anything else, such as a letter, the backslash is
// ordinary text and is kept.
bool isAsciiPunctuation(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '!' && u <= '/') || (u >= ':' && u <= '@') || (u >= '[' && u <= '`') ||
           (u >= '{' && u <= '~');
}

bool isPunctuation(QChar c) {
    return isAsciiPunctuation(c) || c.isPunct() || c.isSymbol();
}

// One run of emphasis characters, or plain markup already escaped.
struct Piece {
    QString html;
    bool delimiter = false;
    QChar ch;
    // Characters not yet used by a pair. Whatever is left after pairing is printed as text.
    int count = 0;
    // Characters the run had in the source. It stays fixed while count shrinks, because the rule
    // of three compares original lengths.
    int length = 0;
    bool canOpen = false;
    bool canClose = false;
    // Grows at the front while closeTags grows at the back, so tags nest properly when one run
    // takes part in several pairs.
    QString openTags;
    QString closeTags;
};

// Matches openers and closers the way CommonMark pairs emphasis runs: the nearest opener of
// the same character, two characters when both sides have them, the rule of three for runs
// that can both open and close.
void pairEmphasis(QList<Piece>& pieces) {
    // Where the search for an opener of a given kind stopped without finding one.
    std::array<qsizetype, 12> bottom{};
    // Holds the index of the last piece already ruled out for a key; -1 means that nothing is
    // ruled out and the search may go back to the first piece.
    bottom.fill(-1);
    for (qsizetype c = 0; c < pieces.size(); ++c) {
        Piece& closer = pieces[c];
        if (!closer.delimiter || !closer.canClose) {
            continue;
        }
        // One run can close several pairs. For "***both***" the first round uses two characters on
        // each side for strong, the second uses the remaining one for em, giving
        // "<em><strong>both</strong></em>".
        while (closer.count > 0) {
            // The key covers everything about a closer that decides which openers fit: character,
            // whether it can also open, and length modulo 3. That makes 2 * 2 * 3 = 12 slots, so a
            // failed search holds for each later closer with the same key.
            const size_t key = size_t((closer.ch == QLatin1Char('*') ? 0 : 6) +
                                      (closer.canOpen ? 3 : 0) + closer.length % 3);
            qsizetype found = -1;
            for (qsizetype o = c - 1; o > bottom[key]; --o) {
                const Piece& opener = pieces[o];
                if (!opener.delimiter || !opener.canOpen || opener.count == 0 ||
                    opener.ch != closer.ch) {
                    continue;
                }
                // Example: in "*foo**bar*" the middle run can open and close, and 1 + 2 is a
                // multiple of 3, so it pairs with neither single star. The outer stars pair
                // instead and the result is "<em>foo**bar</em>".
                if ((opener.canClose || closer.canOpen) &&
                    (opener.length + closer.length) % 3 == 0 &&
                    !(opener.length % 3 == 0 && closer.length % 3 == 0)) {
                    continue;
                }
                found = o;
                break;
            }
            if (found < 0) {
                // Stops at c - 1 and not at c, because this run may itself be an opener for a
                // later closer.
                bottom[key] = c - 1;
                break;
            }
            Piece& opener = pieces[found];
            const int use = opener.count >= 2 && closer.count >= 2 ? 2 : 1;
            opener.count -= use;
            closer.count -= use;
            const QLatin1String tag(use == 2 ? "strong" : "em");
            // Later pairs of the same runs enclose the earlier ones.
            opener.openTags = QLatin1Char('<') + tag + QLatin1Char('>') + opener.openTags;
            closer.closeTags += QLatin1String("</") + tag + QLatin1Char('>');
            // Runs inside the pair are text from now on.
            for (qsizetype between = found + 1; between < c; ++between) {
                pieces[between].canOpen = false;
                pieces[between].canClose = false;
            }
        }
    }
}

class InlineParser {
  public:
    InlineParser(QStringView text, bool links) : text_(text), links_(links) {}

    // The order of the branches matters. A backslash is looked at first, so an escaped character
    // never reaches a handler, and "!" is checked together with the following "[" before that
    // bracket could start a link. Each branch moves i forward by at least one, so the loop ends.
    QString html() {
        qsizetype i = 0;
        const qsizetype n = text_.size();
        while (i < n) {
            const QChar c = text_[i];
            if (c == QLatin1Char('\\') && i + 1 < n && isAsciiPunctuation(text_[i + 1])) {
                literal(text_.mid(i + 1, 1));
                i += 2;
            } else if (c == QLatin1Char('`')) {
                i = codeSpan(i);
            } else if (c == QLatin1Char('*') || c == QLatin1Char('_')) {
                i = emphasisRun(i);
            } else if (c == QLatin1Char('!') && i + 1 < n && text_[i + 1] == QLatin1Char('[')) {
                // An image stays as written, source and all.
                const qsizetype end = linkEnd(i + 1);
                literal(text_.mid(i, (end > 0 ? end : i + 1) - i));
                // Without a complete link after it, only the "!" is consumed and the bracket is
                // tried again as an ordinary link start.
                i = end > 0 ? end : i + 1;
            } else if (c == QLatin1Char('[')) {
                i = link(i);
            } else if (c == QLatin1Char('<')) {
                i = autolink(i);
            } else {
                literal(text_.mid(i, 1));
                ++i;
            }
        }
        pairEmphasis(pieces_);
        QString out;
        for (const Piece& p : std::as_const(pieces_)) {
            if (p.delimiter) {
                // Closing tags come first, since they end what stands before the run; unused
                // characters fall between the two sets of tags. For "**a*" one star of the opener
                // is left over, which gives "*<em>a</em>".
                out += p.closeTags + QString(p.count, p.ch) + p.openTags;
            } else {
                out += p.html;
            }
        }
        return out;
    }

  private:
    void literal(QStringView raw) { markup(escapeText(raw)); }

    // Takes HTML that is already escaped; raw text must come through literal(). Adding to the last
    // plain piece keeps the list short, and also puts the two halves of a surrogate pair, which
    // arrive in separate calls, next to each other again.
    void markup(const QString& html) {
        if (!pieces_.isEmpty() && !pieces_.last().delimiter) {
            pieces_.last().html += html;
        } else {
            pieces_.push_back(Piece{html});
        }
    }

    qsizetype runLength(qsizetype at, QChar c) const {
        qsizetype end = at;
        while (end < text_.size() && text_[end] == c) {
            ++end;
        }
        return end - at;
    }

    // Only a run of exactly the opening length closes the span; others are skipped whole and
    // become content. In "`` a`b ``" the single backtick is passed over, the content is " a`b ",
    // and one space is dropped from each side. Backslashes have no special meaning in here.
    qsizetype codeSpan(qsizetype at) {
        const qsizetype length = runLength(at, QLatin1Char('`'));
        const qsizetype from = at + length;
        if (!unclosedCode_.contains(length)) {
            for (qsizetype j = from; j < text_.size();) {
                if (text_[j] != QLatin1Char('`')) {
                    ++j;
                    continue;
                }
                const qsizetype run = runLength(j, QLatin1Char('`'));
                if (run == length) {
                    QString code = text_.mid(from, j - from).toString();
                    // Must come before the "\n" replacement, or the "\r" would be left behind in
                    // the code.
                    code.replace(QLatin1String("\r\n"), QLatin1String(" "));
                    code.replace(QLatin1Char('\n'), QLatin1Char(' '));
                    // Content made up of spaces alone keeps them all.
                    if (code.size() >= 2 && code.startsWith(QLatin1Char(' ')) &&
                        code.endsWith(QLatin1Char(' ')) && !code.trimmed().isEmpty()) {
                        code = code.mid(1, code.size() - 2);
                    }
                    markup(QLatin1String("<code>") + escapeText(code) + QLatin1String("</code>"));
                    return j + run;
                }
                j += run;
            }
            // No later run of this length: none will be found from further on either.
            unclosedCode_.insert(length);
        }
        literal(text_.mid(at, length));
        return from;
    }

    // Only records what the run could do; pairEmphasis decides later. The ends of the text count
    // as spaces. In "2 * 3" the star has a space on both sides, so it can neither open nor close
    // and stays text.
    qsizetype emphasisRun(qsizetype at) {
        const QChar c = text_[at];
        const qsizetype length = runLength(at, c);
        const QChar before = at > 0 ? text_[at - 1] : QChar(u' ');
        const QChar after = at + length < text_.size() ? text_[at + length] : QChar(u' ');
        const bool leftFlanking = !after.isSpace() && (!isPunctuation(after) || before.isSpace() ||
                                                       isPunctuation(before));
        const bool rightFlanking = !before.isSpace() && (!isPunctuation(before) ||
                                                         after.isSpace() || isPunctuation(after));
        Piece p;
        p.delimiter = true;
        p.ch = c;
        p.count = int(length);
        p.length = int(length);
        if (c == QLatin1Char('*')) {
            p.canOpen = leftFlanking;
            p.canClose = rightFlanking;
        } else {
            // "_" inside a word is text (snake_case).
            p.canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
            p.canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
        }
        pieces_.push_back(p);
        return at + length;
    }

    // The end (one past ")") of "[text](destination "title")" starting at `open`, or -1; the
    // text's range and the destination come back through the out parameters.
    qsizetype linkEnd(qsizetype open, qsizetype* textEnd = nullptr,
                      QString* destination = nullptr) const {
        // Every later check compares against this limit, so a link that crosses it is treated as
        // unfinished.
        const qsizetype n = std::min(text_.size(), open + kLinkReach);
        int depth = 0;
        qsizetype close = -1;
        for (qsizetype j = open + 1; j < n; ++j) {
            const QChar c = text_[j];
            if (c == QLatin1Char('\\') && j + 1 < n) {
                ++j;
            } else if (c == QLatin1Char('[')) {
                // Balanced brackets may appear in the link text; only a "]" at depth zero ends it.
                ++depth;
            } else if (c == QLatin1Char(']')) {
                if (depth == 0) {
                    close = j;
                    break;
                }
                --depth;
            }
        }
        if (close < 0 || close + 1 >= n || text_[close + 1] != QLatin1Char('(')) {
            return -1;
        }
        qsizetype j = close + 2;
        const auto skipSpaces = [&] {
            while (j < n && (text_[j] == QLatin1Char(' ') || text_[j] == QLatin1Char('\n'))) {
                ++j;
            }
        };
        skipSpaces();
        QString dest;
        if (j < n && text_[j] == QLatin1Char('<')) {
            ++j;
            // The angle form may contain spaces but no line break, and an escaped ">" does not end
            // it.
            while (j < n && text_[j] != QLatin1Char('>') && text_[j] != QLatin1Char('\n')) {
                if (text_[j] == QLatin1Char('\\') && j + 1 < n &&
                    isAsciiPunctuation(text_[j + 1])) {
                    ++j;
                }
                dest += text_[j++];
            }
            if (j >= n || text_[j] != QLatin1Char('>')) {
                return -1;
            }
            ++j;
        } else {
            // Balanced parentheses belong to the address: in "(javascript:alert(1))" the first ")"
            // matches the inner "(" and the second ends the destination. An empty destination also
            // gets through here and is turned down later by markdownLinkAllowed.
            int parens = 0;
            while (j < n && !text_[j].isSpace() && text_[j].category() != QChar::Other_Control) {
                const QChar c = text_[j];
                if (c == QLatin1Char('\\') && j + 1 < n && isAsciiPunctuation(text_[j + 1])) {
                    dest += text_[j + 1];
                    j += 2;
                    continue;
                }
                if (c == QLatin1Char('(')) {
                    ++parens;
                } else if (c == QLatin1Char(')')) {
                    if (parens == 0) {
                        break;
                    }
                    --parens;
                }
                dest += c;
                ++j;
            }
        }
        skipSpaces();
        if (j < n && (text_[j] == QLatin1Char('"') || text_[j] == QLatin1Char('\''))) {
            const QChar quote = text_[j++];
            while (j < n && text_[j] != quote) {
                // Skipping an escaped character can step past the limit, which the check after the
                // loop catches. The title's text is dropped.
                j += text_[j] == QLatin1Char('\\') ? 2 : 1;
            }
            if (j >= n) {
                return -1;
            }
            ++j;
            skipSpaces();
        }
        if (j >= n || text_[j] != QLatin1Char(')')) {
            return -1;
        }
        if (textEnd != nullptr) {
            *textEnd = close;
        }
        if (destination != nullptr) {
            *destination = dest;
        }
        return j + 1;
    }

    qsizetype link(qsizetype open) {
        qsizetype textEnd = -1;
        QString destination;
        const qsizetype end = linkEnd(open, &textEnd, &destination);
        if (end < 0) {
            // Only the bracket is consumed, so markup after it is still parsed.
            literal(text_.mid(open, 1));
            return open + 1;
        }
        if (!links_ || !markdownLinkAllowed(destination)) {
            // A link to anything else shows as written.
            literal(text_.mid(open, end - open));
            return end;
        }
        // The inner parser has its own list of pieces, so emphasis cannot start inside the anchor
        // and end outside it. With links off it never builds another parser, which limits the
        // nesting to one level.
        InlineParser inner(text_.mid(open + 1, textEnd - open - 1), false);
        markup(QLatin1String("<a href=\"") + escapeText(destination) + QLatin1String("\">") +
               inner.html() + QLatin1String("</a>"));
        return end;
    }

    // A space or another "<" before the ">" means this is no autolink, and then only the "<"
    // becomes text. Something like "<b>" does reach the end, but has no allowed scheme and is
    // shown escaped.
    qsizetype autolink(qsizetype open) {
        const qsizetype n = std::min(text_.size(), open + kLinkReach);
        qsizetype close = -1;
        for (qsizetype j = open + 1; j < n; ++j) {
            const QChar c = text_[j];
            if (c == QLatin1Char('>')) {
                close = j;
                break;
            }
            if (c.isSpace() || c == QLatin1Char('<')) {
                break;
            }
        }
        if (close < 0) {
            literal(text_.mid(open, 1));
            return open + 1;
        }
        const QString inside = text_.mid(open + 1, close - open - 1).toString();
        QString destination = inside;
        // An "@" without any ":" is read as a bare mail address. The mailto prefix goes into the
        // href only; the visible text stays as typed.
        const bool looksLikeAddress = inside.contains(QLatin1Char('@')) &&
                                      !inside.contains(QLatin1Char(':')) &&
                                      !inside.startsWith(QLatin1Char('@'));
        if (looksLikeAddress) {
            destination = QLatin1String("mailto:") + inside;
        }
        if (!links_ || !markdownLinkAllowed(destination)) {
            literal(text_.mid(open, close + 1 - open));
            return close + 1;
        }
        markup(QLatin1String("<a href=\"") + escapeText(destination) + QLatin1String("\">") +
               escapeText(inside) + QLatin1String("</a>"));
        return close + 1;
    }

    // A view, not a copy: the string behind it must outlive the parser. The inner parser looks
    // into the same buffer.
    QStringView text_;
    bool links_;
    QList<Piece> pieces_;
    // Backtick run lengths known to have no closer ahead. This holds because the scan only moves
    // forward, so each length costs at most one failed search.
    QSet<qsizetype> unclosedCode_;
};

}  // namespace

// The text before the first colon must equal the scheme QUrl finds, so both readings of the
// address agree. Case is ignored. "http:foo" fails for lack of a host, "mailto:" for lack of a
// path, and "/local" for lack of a colon.
bool markdownLinkAllowed(const QString& destination) {
    const qsizetype colon = destination.indexOf(QLatin1Char(':'));
    if (colon <= 0) {
        return false;
    }
    const QString scheme = destination.left(colon).toLower();
    const QUrl url(destination, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != scheme) {
        return false;
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return !url.host().isEmpty();
    }
    return scheme == QLatin1String("mailto") && !url.path().isEmpty();
}

// The pre-wrap style is what keeps line breaks and repeated spaces visible, since the parser
// passes them through unchanged. Empty text yields an empty wrapper.
QString markdownInlineHtml(const QString& text) {
    InlineParser parser(text, true);
    return QLatin1String("<div style=\"white-space: pre-wrap;\">") + parser.html() +
           QLatin1String("</div>");
}

}  // namespace corvanta::desktop
