#pragma once

// One pooled mail web view: the QML web view item with its locked settings, and the guard its
// signals go through. The navigation lock lives here, whoever uses the view: the main frame
// loads only what the application set, frames only "about:" pages, a clicked link goes to
// the delegate (and from there to the URL opener) and never loads inside.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QVariant>
#include <map>
#include <optional>

#include "thread/core/html_web_view_coordinator.hpp"
#include "thread/core/web_view_pool.hpp"

class QWebEngineNavigationRequest;
class QWebEngineNewWindowRequest;

namespace corvanta::desktop {

class MailWebView : public QObject, public PooledWebView, public MailWebSurface {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the mail web view pool makes it")
  public:
    MailWebView();
    ~MailWebView() override;

    // Takes the item made from the web view component (with this as its guard).
    void setItem(QQuickItem* item);
    QQuickItem* item() const { return item_; }
    // Places the item in a body view's tree, filling it.
    void attachTo(QQuickItem* host);
    void resize(double width, double height);
    [[nodiscard]] QUrl url() const;

    // Runs a script in the application's world (page scripts stay off).
    void evaluate(const QString& script, std::function<void(const QVariant&)> done);

    // PooledWebView
    void stopLoading() override;
    void setDelegate(HtmlWebViewDelegate* delegate) override;
    void setShown(bool shown) override;
    void detachFromHost() override;
    void blank() override;

    // MailWebSurface
    void loadUrl(const QUrl& url) override;
    [[nodiscard]] double width() const override;
    void measure(std::function<void(const QVariant&)> done) override;
    void scrollToTop() override;

    // From the QML item.
    Q_INVOKABLE void decideNavigation(QWebEngineNavigationRequest* request);
    Q_INVOKABLE void decideNewWindow(QWebEngineNewWindowRequest* request);
    Q_INVOKABLE void loadingChanged(const QUrl& url, int status);
    Q_INVOKABLE void widthChanged();
    Q_INVOKABLE void evaluated(int token, const QVariant& result);
    Q_INVOKABLE void openLinkFromMenu(const QUrl& url);
    Q_INVOKABLE void linkHovered(const QUrl& url);

  private:
    QPointer<QQuickItem> item_;
    HtmlWebViewDelegate* delegate_ = nullptr;
    std::optional<QUrl> expected_;
    int nextToken_ = 1;
    std::map<int, std::function<void(const QVariant&)>> pending_;
};

}  // namespace corvanta::desktop
