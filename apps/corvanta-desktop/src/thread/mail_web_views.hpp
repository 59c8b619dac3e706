#pragma once

// Mail bodies over Qt WebEngine: one off-the-record profile for mail (every cookie refused),
// its "corvanta-mail" scheme handler serving only the current document of each body view, one
// fail-closed request interceptor, and the pool of locked-down web views. One instance per
// process, installed by the application once its QML engine exists. GUI thread.

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <memory>

#include "live/scheduler.hpp"
#include "thread/core/mail_documents.hpp"
#include "thread/core/web_view_pool.hpp"

class QQmlEngine;
class QQuickWebEngineProfile;

namespace corvanta::desktop {

// Registers the "corvanta-mail" scheme with the engine; before the application object exists.
void registerMailUrlScheme();

// The handler and the interceptor share the registry with the views' owner: the web engine may
// still ask them while that owner is being destroyed.
class MailSchemeHandler final : public QWebEngineUrlSchemeHandler {
  public:
    explicit MailSchemeHandler(std::shared_ptr<const MailDocumentRegistry> documents,
                               QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    std::shared_ptr<const MailDocumentRegistry> documents_;
};

class MailRequestInterceptor final : public QWebEngineUrlRequestInterceptor {
  public:
    explicit MailRequestInterceptor(std::shared_ptr<const MailDocumentRegistry> documents,
                                    QObject* parent = nullptr);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  private:
    std::shared_ptr<const MailDocumentRegistry> documents_;
};

class MailWebViews final : public QObject {
    Q_OBJECT
  public:
    struct Options {
        // Runs the pool's prewarm and the body views' timers; the event loop's by default.
        Scheduler* scheduler = nullptr;
        // Where a clicked link goes; the shared URL opener by default.
        std::function<void(const QUrl&)> openLink;
        std::function<void(const QString&)> log;
    };

    // Made once, with the engine the web views are created in; later calls return it.
    static MailWebViews& install(QQmlEngine& engine, Options options);
    static MailWebViews& install(QQmlEngine& engine);
    // Null until installed.
    static MailWebViews* shared();

    QQuickWebEngineProfile* profile() const { return profile_; }
    MailDocumentRegistry& documents() { return *documents_; }
    WebViewPool& pool() { return *pool_; }
    Scheduler& scheduler() { return *scheduler_; }
    void openLink(const QUrl& url) const;

    // Blanks every pooled web view, empties both render caches, withdraws every document and
    // removes the mail profile's cookies and cache. Finished when the engine has been asked
    // (Qt WebEngine 6.4 reports no completion of either removal).
    QFuture<void> purgeAccountContent();

  private:
    MailWebViews(QQmlEngine& engine, Options options);
    std::shared_ptr<PooledWebView> makeWebView();

    QQmlEngine& engine_;
    Options options_;
    std::unique_ptr<Scheduler> ownScheduler_;
    Scheduler* scheduler_ = nullptr;
    std::shared_ptr<MailDocumentRegistry> documents_ = std::make_shared<MailDocumentRegistry>();
    QQuickWebEngineProfile* profile_ = nullptr;
    MailSchemeHandler* handler_ = nullptr;
    MailRequestInterceptor* interceptor_ = nullptr;
    std::unique_ptr<QQmlComponent> component_;
    std::unique_ptr<WebViewPool> pool_;
};

}  // namespace corvanta::desktop
