#pragma once

// The documents mail bodies are served from: "corvanta-mail://v<view>-g<generation>/", one
// current document per body view, and the rules every load of the mail profile passes. Qt Core
// only; safe from any thread (the engine asks from its own).

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <mutex>
#include <optional>

namespace corvanta::desktop {

inline constexpr char kMailScheme[] = "corvanta-mail";

struct MailDocumentAddress {
    quint64 view = 0;
    quint64 generation = 0;

    friend bool operator==(const MailDocumentAddress&, const MailDocumentAddress&) = default;
};

QUrl mailDocumentUrl(const MailDocumentAddress& address);
// Exactly "corvanta-mail://v<digits>-g<digits>/": no port, user, query or fragment, path "/".
std::optional<MailDocumentAddress> parseMailDocumentUrl(const QUrl& url);

// What the links of one document show: for each host its links go to (ASCII, lower case),
// whether some link to it shows the address of another host as its text.
using MailLinkTexts = QHash<QString, bool>;

// The links of a document the application built (its anchors' targets and visible text).
MailLinkTexts mailLinkTexts(QStringView document);
// The host (ASCII, lower case) a link's visible text names: the whole text is an address
// ("https://a.example/x", "a.example/x", "www.a.example"), or one of its words is a URL or
// starts with "www.". Text showing credentials before a host ("a.example@b.test") names no
// host it can be trusted with, and gives an empty string.
std::optional<QString> linkTextHost(QStringView text);
// Whether opening a clicked web link asks first: it carries credentials before its host, some
// link of the document to its host shows another host, or no link of the document goes there.
bool mailLinkNeedsConfirmation(const QUrl& target, const MailLinkTexts& links);
// The host of a link as the question names it: ASCII, so a lookalike shows as such.
QString mailLinkHost(const QUrl& target);

// The current document of each body view, with whether it may load remote content.
class MailDocumentRegistry {
  public:
    // A fresh view number; never 0.
    quint64 newView();
    // Replaces the view's document; the previous generation is no longer served.
    QUrl publish(const MailDocumentAddress& address, QByteArray document, bool allowsRemoteContent);
    void withdraw(quint64 view);
    void withdrawAll();

    // The document at exactly that address while it is the view's current one.
    std::optional<QByteArray> document(const QUrl& url) const;
    // True only for the current document of a view published with remote content allowed.
    bool allowsRemoteContent(const QUrl& documentUrl) const;
    // Whether opening `target` from that document asks first (always, once it is not the
    // view's current document).
    bool linkNeedsConfirmation(const QUrl& documentUrl, const QUrl& target) const;

  private:
    struct Entry {
        quint64 generation = 0;
        QByteArray document;
        bool allowsRemoteContent = false;
        MailLinkTexts links;
    };
    const Entry* current(const QUrl& documentUrl) const;
    mutable std::mutex lock_;
    QHash<quint64, Entry> entries_;
    quint64 nextView_ = 1;
};

// Whether one request of the mail profile goes out. Our documents, "data:", "about:" and
// "blob:" pass; http and https only when the first-party document is the current document of
// a view that allows remote content; everything else is blocked.
bool mailRequestAllowed(const QUrl& requestUrl, const QUrl& firstPartyUrl,
                        const MailDocumentRegistry& documents);

// The navigation lock of a mail body view.
enum class MailNavigationKind {
    linkClicked,
    typed,
    formSubmitted,
    backForward,
    reload,
    other,
    redirect
};

struct MailNavigationDecision {
    bool accept = false;
    // A clicked link to hand to the URL opener (which takes only its own schemes).
    std::optional<QUrl> openOutside;

    friend bool operator==(const MailNavigationDecision&, const MailNavigationDecision&) = default;
};

// The main frame loads only what the application itself loads (`expectedMainFrame`: the
// current document or "about:blank"); frames inside it only "about:" pages. A clicked link is
// refused and opened outside; forms, reloads, history moves, redirects and refreshes do nothing.
MailNavigationDecision decideMailNavigation(const QUrl& url, MailNavigationKind kind,
                                            bool isMainFrame,
                                            const std::optional<QUrl>& expectedMainFrame);

}  // namespace corvanta::desktop
