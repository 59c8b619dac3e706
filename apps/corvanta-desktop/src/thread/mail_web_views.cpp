/*
 * Sets up the single web engine profile that mail bodies are shown in and makes the views that use
 * it. A request from a view meets the interceptor first, and a mail scheme URL that passes goes on
 * to the scheme handler; both decide from the same document registry. The pool calls back into
 * makeWebView when it needs a view, so the profile and the QML component must exist before it.
 */
#include "thread/mail_web_views.hpp"

#include <QBuffer>
#include <QQmlEngine>
#include <QQuickWebEngineProfile>
#include <QWebEngineCookieStore>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <utility>

#include "log/app_log.hpp"
#include "mailrender/email_render_caches.hpp"
#include "thread/mail_web_view.hpp"
#include "ui/url_opener.hpp"

namespace corvanta::desktop {

namespace {

MailWebViews* g_shared = nullptr;

const QUrl kComponentUrl(QStringLiteral("qrc:/qt/qml/Corvanta/Thread/MailWebEngineView.qml"));

}  // namespace

void registerMailUrlScheme() {
    QWebEngineUrlScheme scheme(kMailScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // No flags: a local scheme's documents get no http loads at all (so the interceptor would
    // never be what keeps remote content out), and a secure one would have the remote images
    // a user allows upgraded to https.
    scheme.setFlags({});
    QWebEngineUrlScheme::registerScheme(scheme);
}

MailSchemeHandler::MailSchemeHandler(std::shared_ptr<const MailDocumentRegistry> documents,
                                     QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), documents_(std::move(documents)) {}

void MailSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    if (job->requestMethod() != QByteArrayLiteral("GET")) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const std::optional<QByteArray> document = documents_->document(job->requestUrl());
    if (!document) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The reply is read after this method returns, so the buffer has to outlive it: as a child of
    // the job it is deleted with the job. It holds the bytes itself, whatever happens to the
    // registry's entry meanwhile.
    auto* buffer = new QBuffer(job);
    buffer->setData(*document);
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/html"), buffer);
}

MailRequestInterceptor::MailRequestInterceptor(
    std::shared_ptr<const MailDocumentRegistry> documents, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), documents_(std::move(documents)) {}

void MailRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (mailRequestAllowed(info.requestUrl(), info.firstPartyUrl(), *documents_)) {
        return;
    }
    info.block(true);
}

// While an instance lives, the engine and options of a later call are ignored. After its engine
// has destroyed it, the next call builds a new one.
MailWebViews& MailWebViews::install(QQmlEngine& engine, Options options) {
    if (g_shared == nullptr) {
        g_shared = new MailWebViews(engine, std::move(options));
        // Lives as long as the engine it makes its web views in.
        g_shared->setParent(&engine);
        QObject::connect(g_shared, &QObject::destroyed, [] { g_shared = nullptr; });
    }
    return *g_shared;
}

MailWebViews& MailWebViews::install(QQmlEngine& engine) {
    return install(engine, Options{});
}

MailWebViews* MailWebViews::shared() {
    return g_shared;
}

// The pool is made last because its factory uses profile_ and component_. Members are destroyed in
// reverse order, so the pool also goes before the component and before a scheduler owned here. A
// scheduler passed in the options is not owned and must outlive this object.
MailWebViews::MailWebViews(QQmlEngine& engine, Options options)
    : engine_(engine), options_(std::move(options)) {
    if (options_.scheduler == nullptr) {
        ownScheduler_ = std::make_unique<EventLoopScheduler>();
        scheduler_ = ownScheduler_.get();
    } else {
        scheduler_ = options_.scheduler;
    }
    if (!options_.log) {
        options_.log = [](const QString& line) { appLogText(line); };
    }
    profile_ = new QQuickWebEngineProfile(this);
    profile_->setOffTheRecord(true);
    profile_->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
    profile_->cookieStore()->setCookieFilter(
        [](const QWebEngineCookieStore::FilterRequest&) { return false; });
    handler_ = new MailSchemeHandler(documents_, this);
    interceptor_ = new MailRequestInterceptor(documents_, this);
    profile_->installUrlSchemeHandler(QByteArray(kMailScheme), handler_);
    profile_->setUrlRequestInterceptor(interceptor_);
    component_ = std::make_unique<QQmlComponent>(&engine_, kComponentUrl);
    pool_ =
        std::make_unique<WebViewPool>([this] { return makeWebView(); }, *scheduler_, options_.log);
}

std::shared_ptr<PooledWebView> MailWebViews::makeWebView() {
    auto view = std::make_shared<MailWebView>();
    // Both properties are set before the item completes, so it does not start on another profile
    // or without its guard.
    QObject* object = component_->createWithInitialProperties(
        {{QStringLiteral("profile"), QVariant::fromValue(profile_)},
         {QStringLiteral("guard"), QVariant::fromValue<QObject*>(view.get())}});
    auto* item = qobject_cast<QQuickItem*>(object);
    // Covers a component that gives no object and one whose root is not an item. The caller still
    // gets a view in both cases, only without an item.
    if (item == nullptr) {
        options_.log(QStringLiteral("WebViewPool: web view not made: ") +
                     component_->errorString());
        delete object;
    } else {
        // Otherwise the QML garbage collector could delete an item the view still points to.
        QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
        view->setItem(item);
    }
    return view;
}

void MailWebViews::openLink(const QUrl& url) const {
    if (options_.openLink) {
        options_.openLink(url);
    } else {
        UrlOpener::shared().open(url);
    }
}

QFuture<void> MailWebViews::purgeAccountContent() {
    // Blanking goes first, so the views are told to leave their documents before the registry
    // drops them.
    pool_->blankAll();
    EmailContentCache::shared().removeAll();
    EmailRenderMetricsCache::shared().removeAll();
    documents_->withdrawAll();
    profile_->cookieStore()->deleteAllCookies();
    profile_->clearHttpCache();
    return QtFuture::makeReadyFuture();
}

}  // namespace corvanta::desktop

#include "moc_mail_web_views.cpp"
