/*
 * Ties each mail body to an address of its own and decides, from the registered documents, what
 * may load, where a frame may go and which clicked links need a question first. Publishing a
 * document also reads its anchors into a map from target host to whether some link text names
 * another host; later clicks are judged by that map. One mutex guards the entries and the view
 * counter, and a lookup parses the address and then requires the stored generation to match, so a
 * replaced document loses its rights at once. The request and navigation rules at the end keep no
 * state.
 */
#include "thread/core/mail_documents.hpp"

#include <QRegularExpression>

namespace corvanta::desktop {

QUrl mailDocumentUrl(const MailDocumentAddress& address) {
    return QUrl(QStringLiteral("%1://v%2-g%3/")
                    .arg(QLatin1String(kMailScheme))
                    .arg(address.view)
                    .arg(address.generation));
}

namespace {

// Refuses signs, blanks and non-ASCII digits, which a general number parser might let through. The
// limit of 19 digits rules out overflow without a check per step: the largest such number,
// 9999999999999999999, still fits in 64 unsigned bits.
std::optional<quint64> digits(QStringView text) {
    if (text.isEmpty() || text.size() > 19) {
        return std::nullopt;
    }
    quint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        value = value * 10 + quint64(c.unicode() - '0');
    }
    return value;
}

}  // namespace

std::optional<MailDocumentAddress> parseMailDocumentUrl(const QUrl& url) {
    if (!url.isValid() || url.scheme() != QLatin1String(kMailScheme) || url.port() != -1 ||
        !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() ||
        url.path() != QLatin1String("/")) {
        return std::nullopt;
    }
    const QString host = url.host();
    if (!host.startsWith(QLatin1Char('v'))) {
        return std::nullopt;
    }
    // For "v3-g17" the dash is at 2, which leaves "3" and "17". "v-3-g17" finds its first "-g" at
    // 3 and leaves "-3", which digits() refuses; "v-g17" leaves an empty view number, refused too.
    const qsizetype dash = host.indexOf(QLatin1String("-g"));
    if (dash < 0) {
        return std::nullopt;
    }
    const auto view = digits(QStringView(host).mid(1, dash - 1));
    const auto generation = digits(QStringView(host).mid(dash + 2));
    if (!view || !generation) {
        return std::nullopt;
    }
    return MailDocumentAddress{*view, *generation};
}

quint64 MailDocumentRegistry::newView() {
    const std::lock_guard guard(lock_);
    return nextView_++;
}

QUrl MailDocumentRegistry::publish(const MailDocumentAddress& address, QByteArray document,
                                   bool allowsRemoteContent) {
    // Read before the lock is taken, so that parsing a long body does not hold up lookups from
    // other threads, and before the document is moved into its entry, after which it could no
    // longer be read.
    MailLinkTexts links = mailLinkTexts(QString::fromUtf8(document));
    const std::lock_guard guard(lock_);
    // Inserting under the view number replaces whatever the view had, without comparing
    // generations: the latest call wins.
    entries_.insert(address.view, Entry{address.generation, std::move(document),
                                        allowsRemoteContent, std::move(links)});
    return mailDocumentUrl(address);
}

void MailDocumentRegistry::withdraw(quint64 view) {
    const std::lock_guard guard(lock_);
    entries_.remove(view);
}

void MailDocumentRegistry::withdrawAll() {
    const std::lock_guard guard(lock_);
    entries_.clear();
}

std::optional<QByteArray> MailDocumentRegistry::document(const QUrl& url) const {
    const auto address = parseMailDocumentUrl(url);
    if (!address) {
        return std::nullopt;
    }
    const std::lock_guard guard(lock_);
    const auto found = entries_.constFind(address->view);
    if (found == entries_.cend() || found->generation != address->generation) {
        return std::nullopt;
    }
    // The byte array is returned by value, so the caller can go on using it after the lock is
    // released and the entry replaced or withdrawn.
    return found->document;
}

// The caller must hold lock_: the pointer leads into the hash and is good only until the entries
// change. It does not lock by itself, because std::mutex cannot be locked twice by one thread.
const MailDocumentRegistry::Entry* MailDocumentRegistry::current(const QUrl& documentUrl) const {
    const auto address = parseMailDocumentUrl(documentUrl);
    if (!address) {
        return nullptr;
    }
    const auto found = entries_.constFind(address->view);
    return found != entries_.cend() && found->generation == address->generation ? &*found : nullptr;
}

bool MailDocumentRegistry::allowsRemoteContent(const QUrl& documentUrl) const {
    const std::lock_guard guard(lock_);
    const Entry* entry = current(documentUrl);
    return entry != nullptr && entry->allowsRemoteContent;
}

bool MailDocumentRegistry::linkNeedsConfirmation(const QUrl& documentUrl,
                                                 const QUrl& target) const {
    const std::lock_guard guard(lock_);
    const Entry* entry = current(documentUrl);
    // Without a current document an empty map is used, in which no host is found, so every web
    // link asks. Other schemes such as "mailto:" still do not.
    return mailLinkNeedsConfirmation(target, entry != nullptr ? entry->links : MailLinkTexts{});
}

namespace {

bool isWebScheme(const QString& scheme) {
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// The ASCII form of a host name; empty when it has none.
QString asciiHost(const QString& host) {
    if (host.isEmpty()) {
        return {};
    }
    return QString::fromLatin1(QUrl::toAce(host)).toLower();
}

// The host without one leading "www.", which names the same site.
QStringView siteOf(const QString& host) {
    QStringView view(host);
    if (view.startsWith(QLatin1String("www.")) && view.size() > 4) {
        view = view.mid(4);
    }
    return view;
}

// A host name as a person reads one: two or more labels of letters, digits and hyphens (any
// script), the last one letters only.
bool looksLikeHostName(QStringView host) {
    static const QRegularExpression pattern(
        QStringLiteral("^(?:[\\p{L}\\p{N}](?:[\\p{L}\\p{N}-]*[\\p{L}\\p{N}])?\\.)+\\p{L}{2,}\\.?$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return host.size() <= 253 && pattern.match(host.toString()).hasMatch();
}

// The host an address names; empty for credentials before a host; nothing for no address.
std::optional<QString> addressHost(QStringView word, bool bareHostAllowed) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    QString text = word.toString();
    const bool hasScheme = scheme.match(word.toString()).hasMatch();
    const bool www = word.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
    if (!hasScheme && !www && !bareHostAllowed) {
        return std::nullopt;
    }
    if (!hasScheme) {
        text.prepend(QLatin1String("http://"));
    }
    // What a person reads as the host: everything up to the first "/", "?" or "#" (a "\\" too,
    // which browsers read as "/").
    const qsizetype start = text.indexOf(QLatin1String("://")) + 3;
    qsizetype end = start;
    while (end < text.size() && !QStringLiteral("/?#\\").contains(text.at(end))) {
        ++end;
    }
    QStringView authority = QStringView(text).mid(start, end - start);
    // An empty string is not the same answer as nothing: mailLinkTexts counts it as another host,
    // while nothing means that the text makes no claim.
    if (authority.contains(QLatin1Char('@'))) {
        return QString();
    }
    // Cuts the port off: "example.org:8080" becomes "example.org".
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        authority = authority.left(colon);
    }
    if (!looksLikeHostName(authority) && !(hasScheme && !authority.isEmpty())) {
        return std::nullopt;
    }
    QString host = authority.toString();
    if (host.endsWith(QLatin1Char('.'))) {
        host.chop(1);
    }
    const QString ascii = asciiHost(host);
    return ascii.isEmpty() ? QString() : ascii;
}

// The text of HTML with its tags dropped and the usual character references read.
QString visibleText(QStringView html) {
    QString out;
    out.reserve(html.size());
    qsizetype i = 0;
    while (i < html.size()) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('<')) {
            const qsizetype close = html.indexOf(QLatin1Char('>'), i);
            i = close < 0 ? html.size() : close + 1;
            out.append(QLatin1Char(' '));
            continue;
        }
        if (c == QLatin1Char('&')) {
            const qsizetype semi = html.indexOf(QLatin1Char(';'), i);
            // Ten characters are enough for the longest code points, as in "&#x10FFFF;", where the
            // semicolon is 9 after the "&". A reference that is unknown, too long or without a
            // semicolon stays in the text as written.
            if (semi > i && semi - i <= 10) {
                const QStringView name = html.mid(i + 1, semi - i - 1);
                std::optional<char32_t> code;
                if (name == QLatin1String("amp")) {
                    code = U'&';
                } else if (name == QLatin1String("lt")) {
                    code = U'<';
                } else if (name == QLatin1String("gt")) {
                    code = U'>';
                } else if (name == QLatin1String("quot")) {
                    code = U'"';
                } else if (name == QLatin1String("apos")) {
                    code = U'\'';
                } else if (name == QLatin1String("nbsp")) {
                    code = U' ';
                } else if (name.startsWith(QLatin1Char('#'))) {
                    bool ok = false;
                    const uint value = name.size() > 1 && (name.at(1) == QLatin1Char('x') ||
                                                           name.at(1) == QLatin1Char('X'))
                                           ? name.mid(2).toUInt(&ok, 16)
                                           : name.mid(1).toUInt(&ok, 10);
                    // Zero and values beyond the last Unicode code point are not converted; the
                    // reference is then copied as plain text.
                    if (ok && value > 0 && value <= 0x10FFFF) {
                        code = char32_t(value);
                    }
                }
                if (code) {
                    out.append(QString::fromUcs4(&*code, 1));
                    i = semi + 1;
                    continue;
                }
            }
        }
        out.append(c);
        ++i;
    }
    return out;
}

}  // namespace

std::optional<QString> linkTextHost(QStringView text) {
    // Characters that format text but show nothing never separate what a person reads.
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Format) {
            cleaned.append(c);
        }
    }
    const QString trimmed = cleaned.simplified();
    static const QRegularExpression trailing(QStringLiteral("[.,;:!?)\\]>\"']+$"));
    static const QRegularExpression leading(QStringLiteral("^[(\\[<\"']+"));
    const auto strip = [](QString word) {
        word.remove(leading);
        word.remove(trailing);
        return word;
    };
    const QStringList words = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() == 1) {
        return addressHost(strip(words.front()), true);
    }
    // The first word that gives an answer decides, and an empty string for shown credentials is an
    // answer too. Empty text has no words and ends with nothing.
    for (const QString& word : words) {
        if (auto host = addressHost(strip(word), false)) {
            return host;
        }
    }
    return std::nullopt;
}

MailLinkTexts mailLinkTexts(QStringView document) {
    // A small reading of the HTML the way a browser tokenizes it: quoted attribute values,
    // comments and the text of raw text elements are no markup.
    MailLinkTexts links;
    // Set only while inside an anchor with a web target; text is collected into openText only
    // during that time.
    std::optional<QString> openHost;
    QString openText;
    const auto closeAnchor = [&] {
        if (!openHost) {
            return;
        }
        const std::optional<QString> named = linkTextHost(visibleText(openText));
        const bool other = named && (named->isEmpty() || siteOf(*named) != siteOf(*openHost));
        // Once true, a host stays true, so an honest link cannot cancel a misleading one to the
        // same host. A false entry matters too: it records that the document does link there,
        // which mailLinkNeedsConfirmation looks for.
        links[*openHost] = links.value(*openHost, false) || other;
        openHost.reset();
        openText.clear();
    };
    const qsizetype n = document.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = document.at(i);
        if (c != QLatin1Char('<')) {
            if (openHost) {
                openText.append(c);
            }
            ++i;
            continue;
        }
        if (document.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = document.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        qsizetype j = i + 1;
        const bool closing = j < n && document.at(j) == QLatin1Char('/');
        if (closing) {
            ++j;
        }
        const qsizetype nameStart = j;
        while (j < n && (document.at(j).isLetterOrNumber() || document.at(j) == QLatin1Char('-'))) {
            ++j;
        }
        const QString name = document.mid(nameStart, j - nameStart).toString().toLower();
        // A "<" that starts no tag name is text, as in "a < b"; only that one character is
        // consumed. "<!DOCTYPE" takes this way as well.
        if (name.isEmpty() || !document.at(nameStart).isLetter()) {
            if (openHost) {
                openText.append(c);
            }
            ++i;
            continue;
        }
        // The attributes, up to the ">" outside quotes.
        QHash<QString, QString> attributes;
        // Every turn moves forward: a stray "=" gives an empty key, but the "=" itself is stepped
        // over and the value is dropped below.
        while (j < n && document.at(j) != QLatin1Char('>')) {
            const QChar d = document.at(j);
            if (d.isSpace() || d == QLatin1Char('/')) {
                ++j;
                continue;
            }
            const qsizetype keyStart = j;
            while (j < n && !document.at(j).isSpace() && document.at(j) != QLatin1Char('=') &&
                   document.at(j) != QLatin1Char('>') && document.at(j) != QLatin1Char('/')) {
                ++j;
            }
            const QString key = document.mid(keyStart, j - keyStart).toString().toLower();
            while (j < n && document.at(j).isSpace()) {
                ++j;
            }
            QString value;
            if (j < n && document.at(j) == QLatin1Char('=')) {
                ++j;
                while (j < n && document.at(j).isSpace()) {
                    ++j;
                }
                if (j < n &&
                    (document.at(j) == QLatin1Char('"') || document.at(j) == QLatin1Char('\''))) {
                    const QChar quote = document.at(j);
                    const qsizetype end = document.indexOf(quote, j + 1);
                    const qsizetype stop = end < 0 ? n : end;
                    value = document.mid(j + 1, stop - j - 1).toString();
                    j = end < 0 ? n : end + 1;
                } else {
                    const qsizetype valueStart = j;
                    while (j < n && !document.at(j).isSpace() &&
                           document.at(j) != QLatin1Char('>')) {
                        ++j;
                    }
                    value = document.mid(valueStart, j - valueStart).toString();
                }
            }
            // The first of two attributes with the same name counts, as in browsers; otherwise a
            // second href would be judged instead of the one that is followed.
            if (!key.isEmpty() && !attributes.contains(key)) {
                attributes.insert(key, value);
            }
        }
        i = j < n ? j + 1 : n;
        if (name == QLatin1String("a")) {
            // Runs for "</a>" and for a new "<a>" alike, since anchors do not nest: a new one ends
            // the one before.
            closeAnchor();
            if (!closing) {
                const QUrl url(visibleText(attributes.value(QStringLiteral("href"))).trimmed());
                if (attributes.contains(QStringLiteral("href")) && isWebScheme(url.scheme())) {
                    openHost = asciiHost(url.host());
                }
            }
            continue;
        }
        if (openHost) {
            openText.append(QLatin1Char(' '));
        }
        static const QStringList rawText{
            QStringLiteral("style"),   QStringLiteral("script"),   QStringLiteral("textarea"),
            QStringLiteral("title"),   QStringLiteral("xmp"),      QStringLiteral("iframe"),
            QStringLiteral("noembed"), QStringLiteral("noframes"), QStringLiteral("noscript")};
        if (!closing && rawText.contains(name)) {
            const qsizetype end =
                document.indexOf(QStringLiteral("</") + name, i, Qt::CaseInsensitive);
            // Stops at the end tag instead of behind it, so the next turn reads it as a normal
            // tag. If there is none, the rest of the document is skipped.
            i = end < 0 ? n : end;
        }
    }
    // Records an anchor that the document never closed.
    closeAnchor();
    return links;
}

QString mailLinkHost(const QUrl& target) {
    return asciiHost(target.host());
}

// The scheme is tested first, so only web links can ask. Credentials ask even when the link text
// names the true host, and a host missing from the map asks because no text vouches for it.
bool mailLinkNeedsConfirmation(const QUrl& target, const MailLinkTexts& links) {
    if (!isWebScheme(target.scheme())) {
        return false;
    }
    if (!target.userInfo().isEmpty()) {
        return true;
    }
    const auto found = links.constFind(mailLinkHost(target));
    return found == links.cend() || *found;
}

bool mailRequestAllowed(const QUrl& requestUrl, const QUrl& firstPartyUrl,
                        const MailDocumentRegistry& documents) {
    const QString scheme = requestUrl.scheme().toLower();
    if (scheme == QLatin1String(kMailScheme) || scheme == QLatin1String("data") ||
        scheme == QLatin1String("about") || scheme == QLatin1String("blob")) {
        return true;
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return documents.allowsRemoteContent(firstPartyUrl);
    }
    return false;
}

MailNavigationDecision decideMailNavigation(const QUrl& url, MailNavigationKind kind,
                                            bool isMainFrame,
                                            const std::optional<QUrl>& expectedMainFrame) {
    // Tested before the frame, so a click inside an inner frame is handed outside as well. An
    // empty or invalid address is refused without handing anything on.
    if (kind == MailNavigationKind::linkClicked) {
        return {false, url.isValid() && !url.isEmpty() ? std::optional<QUrl>(url) : std::nullopt};
    }
    // The address alone is not enough: a refresh to the document's own address arrives with
    // another kind and is refused. Without an expected address nothing is accepted here.
    if (isMainFrame) {
        // Only the application's own load, which the engine reports as typed.
        const bool own =
            kind == MailNavigationKind::typed && expectedMainFrame && url == *expectedMainFrame;
        return {own, std::nullopt};
    }
    const bool aboutPage =
        url.scheme() == QLatin1String("about") && kind != MailNavigationKind::formSubmitted &&
        kind != MailNavigationKind::reload && kind != MailNavigationKind::backForward;
    return {aboutPage, std::nullopt};
}

}  // namespace corvanta::desktop
