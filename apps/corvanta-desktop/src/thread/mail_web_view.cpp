/*
 * Drives one web engine item from C++ and passes what the item reports to the current delegate.
 * Calls towards the item do nothing when there is none, and reports are dropped while no delegate
 * is set. Scripts run asynchronously: each gets a token, and its callback waits in pending_ until
 * the result with that token arrives. loadUrl records the address it asks for, and
 * decideNavigation later lets the main frame go only there.
 */
#include "thread/mail_web_view.hpp"

#include <QJSValue>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>

namespace corvanta::desktop {

namespace {

MailNavigationKind kindOf(QWebEngineNavigationRequest::NavigationType type) {
    switch (type) {
        case QWebEngineNavigationRequest::LinkClickedNavigation:
            return MailNavigationKind::linkClicked;
        case QWebEngineNavigationRequest::TypedNavigation:
            return MailNavigationKind::typed;
        case QWebEngineNavigationRequest::FormSubmittedNavigation:
            return MailNavigationKind::formSubmitted;
        case QWebEngineNavigationRequest::BackForwardNavigation:
            return MailNavigationKind::backForward;
        case QWebEngineNavigationRequest::ReloadNavigation:
            return MailNavigationKind::reload;
        case QWebEngineNavigationRequest::RedirectNavigation:
            return MailNavigationKind::redirect;
        // Unlisted kinds end up as other too, which decideMailNavigation refuses in the main
        // frame.
        case QWebEngineNavigationRequest::OtherNavigation:
            break;
    }
    return MailNavigationKind::other;
}

}  // namespace

MailWebView::MailWebView() = default;

MailWebView::~MailWebView() {
    // The view owns its item; if the item is already gone, deleting null does nothing.
    delete item_.data();
}

void MailWebView::setItem(QQuickItem* item) {
    item_ = item;
}

void MailWebView::attachTo(QQuickItem* host) {
    if (item_ == nullptr) {
        return;
    }
    item_->setParentItem(host);
    item_->setPosition(QPointF(0, 0));
    // The host may have been resized while the view was elsewhere, so its size is taken over at
    // once.
    resize(host->width(), host->height());
}

void MailWebView::resize(double width, double height) {
    if (item_ != nullptr) {
        item_->setSize(QSizeF(width, height));
    }
}

QUrl MailWebView::url() const {
    return item_ != nullptr ? item_->property("url").toUrl() : QUrl();
}

// The callback may never run: it is dropped if there is no item, or if the delegate is set again
// before the result arrives.
void MailWebView::evaluate(const QString& script, std::function<void(const QVariant&)> done) {
    if (item_ == nullptr) {
        return;
    }
    const int token = nextToken_++;
    // Stored before the call, so a result that comes back during it already finds its callback.
    pending_.emplace(token, std::move(done));
    QMetaObject::invokeMethod(item_, "evaluate", Q_ARG(QVariant, script), Q_ARG(QVariant, token));
}

void MailWebView::evaluated(int token, const QVariant& result) {
    const auto found = pending_.find(token);
    if (found == pending_.end()) {
        return;
    }
    // Moved out and erased first, because the callback may start another script or change the
    // delegate, and both alter pending_.
    auto done = std::move(found->second);
    pending_.erase(found);
    QVariant value = result;
    // A JavaScript array or object can arrive still wrapped; unwrapping it lets callbacks use
    // calls such as toList.
    if (value.metaType() == QMetaType::fromType<QJSValue>()) {
        value = value.value<QJSValue>().toVariant();
    }
    done(value);
}

void MailWebView::stopLoading() {
    if (item_ != nullptr) {
        QMetaObject::invokeMethod(item_, "stop");
    }
}

void MailWebView::setDelegate(HtmlWebViewDelegate* delegate) {
    delegate_ = delegate;
    // Results a former user was waiting for are no longer anyone's.
    pending_.clear();
}

void MailWebView::setShown(bool shown) {
    if (item_ != nullptr) {
        item_->setVisible(shown);
    }
}

void MailWebView::detachFromHost() {
    if (item_ != nullptr) {
        item_->setParentItem(nullptr);
    }
}

void MailWebView::blank() {
    stopLoading();
    // Going through loadUrl makes the blank page the expected address; set directly on the item,
    // it would be rejected by decideNavigation.
    loadUrl(QUrl(QStringLiteral("about:blank")));
}

void MailWebView::loadUrl(const QUrl& url) {
    // Recorded before the property is set, since the navigation this starts is checked against it.
    expected_ = url;
    if (item_ != nullptr) {
        item_->setProperty("url", url);
    }
}

double MailWebView::width() const {
    return item_ != nullptr ? item_->width() : 0;
}

void MailWebView::measure(std::function<void(const QVariant&)> done) {
    evaluate(HtmlWebViewCoordinator::measurementScript, std::move(done));
}

void MailWebView::scrollToTop() {
    // The callback is empty but must exist, because evaluated calls it without checking, and
    // calling an empty std::function throws.
    evaluate(QStringLiteral("window.scrollTo(0,0)"), [](const QVariant&) {});
}

void MailWebView::decideNavigation(QWebEngineNavigationRequest* request) {
    if (request == nullptr) {
        return;
    }
    const MailNavigationDecision decision = decideMailNavigation(
        request->url(), kindOf(request->navigationType()), request->isMainFrame(), expected_);
    if (decision.accept) {
        request->accept();
    } else {
        request->reject();
    }
    // A clicked link arrives here already rejected, so the mail stays in place while the delegate
    // deals with the address.
    if (decision.openOutside && delegate_ != nullptr) {
        delegate_->openLink(*decision.openOutside);
    }
}

void MailWebView::decideNewWindow(QWebEngineNewWindowRequest* request) {
    // Never opened in a view of ours. A click on a link goes outside; a form aimed at a new
    // window asks the same way, so the address must be one of the document's own links.
    if (request == nullptr || !request->isUserInitiated() || delegate_ == nullptr) {
        return;
    }
    // Copied now because the answer comes later, when the request may no longer exist.
    const QUrl url = request->requestedUrl();
    evaluate(
        QStringLiteral("Array.prototype.map.call(document.links, function (a) { return a.href; })"),
        [this, url](const QVariant& result) {
            const QVariantList links = result.toList();
            const bool isLink =
                std::any_of(links.cbegin(), links.cend(),
                            [&url](const QVariant& v) { return QUrl(v.toString()) == url; });
            if (isLink && delegate_ != nullptr) {
                delegate_->openLink(url);
            }
        });
}

void MailWebView::loadingChanged(const QUrl& url, int status) {
    if (delegate_ == nullptr) {
        return;
    }
    switch (QWebEngineLoadingInfo::LoadStatus(status)) {
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            delegate_->loadFinished(url, true);
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
        // A stopped load counts as a failed one, so the delegate hears of an end either way.
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            delegate_->loadFinished(url, false);
            break;
        case QWebEngineLoadingInfo::LoadStartedStatus:
            break;
    }
}

void MailWebView::widthChanged() {
    if (delegate_ != nullptr) {
        delegate_->frameWidthChanged();
    }
}

void MailWebView::openLinkFromMenu(const QUrl& url) {
    if (delegate_ != nullptr) {
        // Takes the same way out as a clicked link, so the delegate's handling applies to both.
        delegate_->openLink(url);
    }
}

}  // namespace corvanta::desktop

namespace corvanta::desktop {

void MailWebView::linkHovered(const QUrl& url) {
    if (delegate_ != nullptr) {
        delegate_->linkHovered(url);
    }
}

}  // namespace corvanta::desktop

#include "moc_mail_web_view.cpp"
