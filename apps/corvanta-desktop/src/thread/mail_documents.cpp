/*
 * Gives mail documents addresses of their own, keeps the current document of each view, and
 * decides what a shown page may request or navigate to. Publishing stores a document under its
 * view number and returns an address that also carries the generation; lookups parse that address
 * and answer only if both numbers match. The request rule asks the registry about the page's own
 * document, while the navigation rule depends on its arguments alone. Each registry method holds
 * the lock while it touches the shared entries.
 */
#include "thread/mail_documents.hpp"

namespace corvanta::desktop {

// View 3 at generation 7 gets the host "v3-g7". parseMailDocumentUrl is the inverse and insists on
// the closing slash, so the two must change together.
QUrl mailDocumentUrl(const MailDocumentAddress& address) {
    return QUrl(QStringLiteral("%1://v%2-g%3/")
                    .arg(QLatin1String(kMailScheme))
                    .arg(address.view)
                    .arg(address.generation));
}

namespace {

std::optional<quint64> digits(QStringView text) {
    // Nineteen nines still fit in 64 unsigned bits, while twenty digits may not, so the sum below
    // cannot overflow.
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
    const qsizetype dash = host.indexOf(QLatin1String("-g"));
    if (dash < 0) {
        return std::nullopt;
    }
    // For "v3-g7" dash is 2, so one character from index 1 gives 3 and the rest from index 4 gives
    // 7. "v-g7" leaves an empty view number, which digits refuses.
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
    const std::lock_guard guard(lock_);
    // Replaces the view's earlier entry: once generation 8 is published, the address of generation
    // 7 finds nothing.
    entries_.insert(address.view,
                    Entry{address.generation, std::move(document), allowsRemoteContent});
    return mailDocumentUrl(address);
}

void MailDocumentRegistry::withdraw(quint64 view) {
    const std::lock_guard guard(lock_);
    entries_.remove(view);
}

void MailDocumentRegistry::withdrawAll() {
    const std::lock_guard guard(lock_);
    // nextView_ is left as it is, so a number handed out before is not given to a new view.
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
    // Returned by value, so the caller can go on using it after the lock is released and the entry
    // withdrawn.
    return found->document;
}

bool MailDocumentRegistry::allowsRemoteContent(const QUrl& documentUrl) const {
    const auto address = parseMailDocumentUrl(documentUrl);
    if (!address) {
        return false;
    }
    const std::lock_guard guard(lock_);
    const auto found = entries_.constFind(address->view);
    return found != entries_.cend() && found->generation == address->generation &&
           found->allowsRemoteContent;
}

bool mailRequestAllowed(const QUrl& requestUrl, const QUrl& firstPartyUrl,
                        const MailDocumentRegistry& documents) {
    const QString scheme = requestUrl.scheme().toLower();
    if (scheme == QLatin1String(kMailScheme) || scheme == QLatin1String("data") ||
        scheme == QLatin1String("about") || scheme == QLatin1String("blob")) {
        return true;
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        // The permission belongs to the document making the request, not to the address requested.
        // A first party that is not a currently published mail document gets no remote content.
        return documents.allowsRemoteContent(firstPartyUrl);
    }
    return false;
}

MailNavigationDecision decideMailNavigation(const QUrl& url, MailNavigationKind kind,
                                            bool isMainFrame,
                                            const std::optional<QUrl>& expectedMainFrame) {
    if (kind == MailNavigationKind::linkClicked) {
        // A clicked link never loads in the view, whichever frame it is in; a usable address is
        // handed back for opening outside.
        return {false, url.isValid() && !url.isEmpty() ? std::optional<QUrl>(url) : std::nullopt};
    }
    if (isMainFrame) {
        // Only the application's own load, which the engine reports as typed.
        const bool own =
            kind == MailNavigationKind::typed && expectedMainFrame && url == *expectedMainFrame;
        return {own, std::nullopt};
    }
    // Inner frames may show about: pages only. A data: frame is refused here, although
    // mailRequestAllowed lets data: requests through.
    const bool aboutPage =
        url.scheme() == QLatin1String("about") && kind != MailNavigationKind::formSubmitted &&
        kind != MailNavigationKind::reload && kind != MailNavigationKind::backForward;
    return {aboutPage, std::nullopt};
}

}  // namespace corvanta::desktop
