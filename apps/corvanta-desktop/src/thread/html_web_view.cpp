/*
 * Shows one mail body in a web view borrowed from a shared pool and keeps the QML properties in
 * step with it. Property writes before componentComplete only fill inputs_; componentComplete then
 * creates the coordinator, borrows the view and joins the two. Later input changes are gathered
 * into one coordinator update, and sizes and load state come back through the setters here, which
 * signal only real changes. The destructor dismantles the coordinator before it gives the view
 * back.
 */
#include "thread/html_web_view.hpp"

#include <QCoreApplication>
#include <QWheelEvent>
#include <algorithm>
#include <utility>

#include "mailrender/email_render_caches.hpp"
#include "thread/mail_web_view.hpp"
#include "thread/mail_web_views.hpp"

namespace corvanta::desktop {

namespace {

// Lies over the web view and takes only wheel events (clicks, hover and keys reach the page),
// handing them to the nearest list around the body.
class WheelForwarder final : public QQuickItem {
  public:
    explicit WheelForwarder(QQuickItem* parent) : QQuickItem(parent) {
        setAcceptedMouseButtons(Qt::NoButton);
        setAcceptHoverEvents(false);
        // The web view is attached later as a sibling, and at equal z the later sibling lies on
        // top and would take the wheel itself.
        setZ(1);
    }

  protected:
    void wheelEvent(QWheelEvent* wheel) override {
        for (QQuickItem* p = parentItem(); p != nullptr; p = p->parentItem()) {
            // Matched by class name because the class is private to Qt Quick; ListView and
            // GridView derive from it, so they match too.
            if (p->inherits("QQuickFlickable")) {
                // The position is mapped again because the list reads it in its own coordinates.
                // sendEvent delivers before it returns, so the event can live on the stack.
                QWheelEvent forwarded(
                    p->mapFromScene(wheel->scenePosition()), wheel->globalPosition(),
                    wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                    wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
                QCoreApplication::sendEvent(p, &forwarded);
                break;
            }
        }
        // The body never scrolls itself.
        wheel->accept();
    }
};

}  // namespace

HTMLWebView::HTMLWebView(QQuickItem* parent)
    : QQuickItem(parent), wheelForwarder_(new WheelForwarder(this)) {}

HTMLWebView::~HTMLWebView() {
    // The coordinator works on this item and on the view, so it is stopped while both still exist.
    if (coordinator_) {
        coordinator_->dismantle();
    }
    if (view_) {
        if (MailWebViews* views = MailWebViews::shared()) {
            views->pool().release(view_);
        } else {
            // With no pool to take the view back, its plain pointer to the coordinator is cleared
            // by hand, as the coordinator is destroyed right after this body.
            view_->setDelegate(nullptr);
            view_->detachFromHost();
        }
    }
}

void HTMLWebView::setHtml(const QString& html) {
    if (html != inputs_.html) {
        inputs_.html = html;
        // Another body starts at its beginning.
        inputs_.part = 0;
        // Part and count both change before the signal, so a binding that reads them on
        // inputsChanged sees values that belong to the new body.
        partCount_ = HtmlWebViewCoordinator::bodyPart(html, 0).count;
        inputChanged();
    }
}

void HTMLWebView::setPart(int part) {
    // With 3 parts, 5 becomes 2 and -1 becomes 0. The limit comes from the body set at that
    // moment, so html has to be set before part.
    const int shown = std::clamp(part, 0, partCount_ - 1);
    if (shown != inputs_.part) {
        inputs_.part = shown;
        inputChanged();
    }
}

void HTMLWebView::setContentClipped(bool clipped) {
    if (clipped != clipped_) {
        clipped_ = clipped;
        emit contentClippedChanged();
    }
}

void HTMLWebView::setLoadRemoteContent(bool on) {
    if (on != inputs_.loadRemoteContent) {
        inputs_.loadRemoteContent = on;
        inputChanged();
    }
}

void HTMLWebView::setHideQuotedContent(bool on) {
    if (on != inputs_.hideQuotedContent) {
        inputs_.hideQuotedContent = on;
        inputChanged();
    }
}

void HTMLWebView::setContentHeight(double height) {
    if (height != contentHeight_) {
        contentHeight_ = height;
        emit contentHeightChanged();
    }
}

void HTMLWebView::setPreferredWidth(double width) {
    if (width != preferredWidth_) {
        preferredWidth_ = width;
        emit preferredWidthChanged();
    }
}

void HTMLWebView::setLoaded(bool loaded) {
    if (loaded != loaded_) {
        loaded_ = loaded;
        emit isLoadedChanged();
    }
}

void HTMLWebView::setHoveredLink(const QString& target) {
    if (target != hoveredLink_) {
        hoveredLink_ = target;
        emit hoveredLinkChanged();
    }
}

void HTMLWebView::openConfirmedLink() {
    // Taken out as it is read, so a second call opens nothing until another link has been asked
    // about.
    const QUrl url = std::exchange(confirming_, QUrl());
    MailWebViews* views = MailWebViews::shared();
    if (views != nullptr && !url.isEmpty()) {
        views->openLink(url);
    }
}

QUrl HTMLWebView::documentUrl() const {
    return coordinator_ && coordinator_->activeDocument() ? *coordinator_->activeDocument()
                                                          : QUrl();
}

QUrl HTMLWebView::pageUrl() const {
    return view_ ? view_->url() : QUrl();
}

void HTMLWebView::inputChanged() {
    emit inputsChanged();
    // Without a coordinator the value just waits in inputs_, which componentComplete passes on
    // whole.
    if (!coordinator_ || updatePending_) {
        return;
    }
    // Inputs set together (a body and its flags) make one update, on the next turn.
    updatePending_ = true;
    MailWebViews::shared()->scheduler().after(std::chrono::milliseconds(0),
                                              [alive = std::weak_ptr<bool>(alive_), this] {
                                                  // alive_ is destroyed with the item, so once it has
                                                  // expired no member may be touched.
                                                  if (alive.expired()) {
                                                      return;
                                                  }
                                                  // Cleared before the update, so an input changed
                                                  // while it runs schedules another one. inputs_ is
                                                  // read now and not when scheduled, so the last
                                                  // values count.
                                                  updatePending_ = false;
                                                  coordinator_->update(inputs_);
                                              });
}

void HTMLWebView::componentComplete() {
    QQuickItem::componentComplete();
    MailWebViews* views = MailWebViews::shared();
    if (views == nullptr) {
        qWarning("HTMLWebView: the mail web views are not installed");
        return;
    }
    const EmailRenderMetrics start =
        HtmlWebViewCoordinator::initialMetrics(EmailRenderMetricsCache::shared(), inputs_);
    // The bindings on these were read while the item was created, before the inputs were
    // complete: announce the start size, or a body whose size is known stays at the default.
    setContentHeight(start.height);
    setPreferredWidth(start.preferredWidth);
    coordinator_ = std::make_unique<HtmlWebViewCoordinator>(
        HtmlWebViewCoordinator::Dependencies{&views->scheduler(), &views->documents(),
                                             &EmailRenderMetricsCache::shared(),
                                             [views](const QUrl& url) { views->openLink(url); },
                                             [this](const QUrl& url, const QString& host) {
                                                 // Held until openConfirmedLink is called; a newer
                                                 // question replaces it.
                                                 confirming_ = url;
                                                 emit linkConfirmationRequested(url, host);
                                             }},
        *this);
    // The cast is unchecked, so this pool must hand out nothing but MailWebView objects.
    view_ = std::static_pointer_cast<MailWebView>(views->pool().acquire());
    view_->attachTo(this);
    // Set before makeView, because the view drops load reports while it has no delegate.
    view_->setDelegate(coordinator_.get());
    coordinator_->makeView(*view_, inputs_);
}

void HTMLWebView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The item can be sized before a view is borrowed; attachTo then takes over the size it has by
    // that time.
    if (view_) {
        view_->resize(newGeometry.width(), newGeometry.height());
    }
    wheelForwarder_->setSize(newGeometry.size());
}

}  // namespace corvanta::desktop

#include "moc_html_web_view.cpp"
