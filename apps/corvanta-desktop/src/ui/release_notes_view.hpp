#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <QTextDocument>
#include <QUrl>
#include <memory>

namespace corvanta::desktop {

// Release notes drawn from their HTML with nothing loaded from anywhere: images, style sheets
// and every other resource come back empty, and nothing in the notes runs. A click on a link
// resolves it against `baseUrl` and hands it to the UrlOpener (http, https and mailto only);
// the notes stay in place. Drawn in the dark scheme whatever the window's.
class ReleaseNotesView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY htmlChanged)
    Q_PROPERTY(QUrl baseUrl READ baseUrl WRITE setBaseUrl NOTIFY baseUrlChanged)
    // Where to fetch the notes from when no HTML is given: fetched once, over https (or http
    // to this machine), at most 2 MiB, 60 s; its text becomes `html` and the address the base.
    Q_PROPERTY(QUrl sourceUrl READ sourceUrl WRITE setSourceUrl NOTIFY sourceUrlChanged)

  public:
    explicit ReleaseNotesView(QQuickItem* parent = nullptr);
    ~ReleaseNotesView() override;

    [[nodiscard]] QString html() const { return html_; }
    void setHtml(const QString& html);
    [[nodiscard]] QUrl baseUrl() const { return baseUrl_; }
    void setBaseUrl(const QUrl& url);
    [[nodiscard]] QUrl sourceUrl() const { return sourceUrl_; }
    void setSourceUrl(const QUrl& url);

    static constexpr qsizetype kMaxFetchedBytes = 2 * 1024 * 1024;
    // Whether notes may be fetched from this address.
    static bool fetchable(const QUrl& url);

    // The laid-out notes (for the view's owner and tests).
    [[nodiscard]] const QTextDocument& document() const { return *document_; }
    // The link under a point of the item, resolved; empty where there is none.
    [[nodiscard]] QUrl linkAt(QPointF point) const;

    void paint(QPainter* painter) override;

    static constexpr qreal kMargin = 16;
    static QColor background() { return {0x1C, 0x1C, 0x1E}; }

  signals:
    void htmlChanged();
    void baseUrlChanged();
    void sourceUrlChanged();
    // A fetch ended; `loaded` tells whether notes arrived (a failure leaves the view empty).
    void fetchFinished(bool loaded);
    // A link was clicked; `opened` tells whether the UrlOpener passed it on.
    void linkActivated(const QUrl& url, bool opened);

  protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;

  private:
    void relayout();

    QString html_;
    QUrl baseUrl_;
    QUrl sourceUrl_;
    std::unique_ptr<QTextDocument> document_;
};

}  // namespace corvanta::desktop
