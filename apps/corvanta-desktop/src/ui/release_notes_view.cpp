/*
 * Lays out HTML in a QTextDocument, paints it as a Qt Quick item and turns clicks on its anchors
 * into opened links. The HTML comes either from setHtml or from one background request started by
 * setSourceUrl, whose result goes through setBaseUrl and setHtml like any other. New HTML or a new
 * width leads to relayout, which derives the implicit height from the document. The mouse and
 * hover handlers all ask linkAt, so the cursor, the accepted press and the opened address agree.
 */
#include "ui/release_notes_view.hpp"

#include <QAbstractTextDocumentLayout>
#include <QCursor>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QMouseEvent>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include "net/url_session.hpp"

#include "ui/theme.hpp"
#include "ui/url_opener.hpp"

namespace corvanta::desktop {
namespace {

// A document that never loads a resource: images, style sheets and the like stay empty, so
// the notes cannot reach the network or the disk.
class ReleaseNotesDocument : public QTextDocument {
  public:
    using QTextDocument::QTextDocument;

  protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

}  // namespace

ReleaseNotesView::ReleaseNotesView(QQuickItem* parent)
    : QQuickPaintedItem(parent), document_(std::make_unique<ReleaseNotesDocument>()) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
    setFillColor(background());
    // Margin, font and style sheet are set before any HTML arrives; the default style sheet
    // applies only to HTML parsed after it is set.
    document_->setDocumentMargin(kMargin);
    QFont font(Theme::fontFamily());
    font.setPixelSize(14);
    document_->setDefaultFont(font);
    // Light text for the dark backdrop; links in the accent.
    document_->setDefaultStyleSheet(QStringLiteral(
        "body { color: #F2F2F2; } a { color: #38BAC0; } h1, h2, h3 { color: #FFFFFF; }"));
}

ReleaseNotesView::~ReleaseNotesView() = default;

void ReleaseNotesView::setHtml(const QString& html) {
    if (html == html_) {
        return;
    }
    html_ = html;
    document_->setHtml(html);
    // Laid out before the signal, so a handler of htmlChanged already sees the new implicit
    // height.
    relayout();
    emit htmlChanged();
}

void ReleaseNotesView::setBaseUrl(const QUrl& url) {
    if (url == baseUrl_) {
        return;
    }
    baseUrl_ = url;
    document_->setBaseUrl(url);
    emit baseUrlChanged();
}

bool ReleaseNotesView::fetchable(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return true;
    }
    // The host is parsed as a literal IP address, with no name lookup, so plain http needs a
    // loopback address written in numbers.
    return scheme == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

void ReleaseNotesView::setSourceUrl(const QUrl& url) {
    if (url == sourceUrl_) {
        return;
    }
    sourceUrl_ = url;
    emit sourceUrlChanged();
    // HTML already present wins over a fetch. In this case, and for an address that is not
    // fetchable, the property still changes but fetchFinished is not emitted.
    if (!html_.isEmpty() || !fetchable(url)) {
        return;
    }
    HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(60);
    auto* watcher = new QFutureWatcher<std::expected<HttpResponse, HttpError>>(this);
    // Connected before setFuture, so a request that ends at once is still noticed. The handler
    // runs on the view's thread and is dropped if the view is destroyed first.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, url] {
        watcher->deleteLater();
        const auto result = watcher->result();
        // The address or the HTML may have changed while the request ran; a late answer is then
        // discarded and reported as not loaded.
        const bool loaded = result && result->status == 200 && !result->body.isEmpty() &&
                            result->body.size() <= kMaxFetchedBytes && url == sourceUrl_ &&
                            html_.isEmpty();
        if (loaded) {
            // The base goes first, so that handlers of htmlChanged resolve relative links against
            // the right address.
            setBaseUrl(url);
            setHtml(QString::fromUtf8(result->body));
        }
        emit fetchFinished(loaded);
    });
    // The task holds its own copy of the request and nothing of the view, which may be gone before
    // it ends.
    watcher->setFuture(QtConcurrent::run([request] { return UrlSession::shared().send(request); }));
}

void ReleaseNotesView::relayout() {
    if (width() > 0) {
        document_->setTextWidth(width());
    }
    setImplicitHeight(document_->size().height());
    update();
}

void ReleaseNotesView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Height is left out because relayout itself changes the implicit height; reacting to it would
    // lay out again for nothing.
    if (newGeometry.width() != oldGeometry.width()) {
        relayout();
    }
}

void ReleaseNotesView::paint(QPainter* painter) {
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, QColor(0xF2F2F2));
    context.clip = QRectF(0, 0, width(), height());
    painter->save();
    painter->setClipRect(context.clip);
    document_->documentLayout()->draw(painter, context);
    painter->restore();
}

QUrl ReleaseNotesView::linkAt(QPointF point) const {
    const QString href = document_->documentLayout()->anchorAt(point);
    if (href.isEmpty()) {
        return {};
    }
    const QUrl link(href);
    return link.isRelative() ? baseUrl_.resolved(link) : link;
}

void ReleaseNotesView::mousePressEvent(QMouseEvent* event) {
    // A press that is not accepted passes to the items below, and no release follows here, so only
    // a press on a link can lead to an opened one.
    event->setAccepted(!linkAt(event->position()).isEmpty());
}

void ReleaseNotesView::mouseReleaseEvent(QMouseEvent* event) {
    const QUrl link = linkAt(event->position());
    if (link.isEmpty()) {
        return;
    }
    const bool opened = UrlOpener::shared().open(link);
    emit linkActivated(link, opened);
}

void ReleaseNotesView::hoverMoveEvent(QHoverEvent* event) {
    setCursor(linkAt(event->position()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

}  // namespace corvanta::desktop

#include "moc_release_notes_view.cpp"
