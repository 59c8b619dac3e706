#pragma once

// The QML item that shows one mail body (display HTML) in a pooled web view: sized by the
// measured height of its document, starting at the cached size of the body, with a loaded flag
// for the progress indicator. The web view goes back to the pool when the item goes.

#include <QQuickItem>
#include <memory>

#include "thread/core/html_web_view_coordinator.hpp"

namespace corvanta::desktop {

class MailWebView;

class HTMLWebView : public QQuickItem, public HtmlWebViewBindings {
    Q_OBJECT
    QML_NAMED_ELEMENT(HTMLWebView)
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY inputsChanged)
    Q_PROPERTY(bool loadRemoteContent READ loadRemoteContent WRITE setLoadRemoteContent NOTIFY
                   inputsChanged)
    Q_PROPERTY(bool hideQuotedContent READ hideQuotedContent WRITE setHideQuotedContent NOTIFY
                   inputsChanged)
    // The part of a long body shown, how many there are, and whether the shown part is
    // taller than the frame may be (its end is then cut off).
    Q_PROPERTY(int part READ part WRITE setPart NOTIFY inputsChanged)
    Q_PROPERTY(int partCount READ partCount NOTIFY inputsChanged)
    Q_PROPERTY(bool contentClipped READ contentClipped NOTIFY contentClippedChanged)
    Q_PROPERTY(double contentHeight READ contentHeight NOTIFY contentHeightChanged)
    Q_PROPERTY(double preferredWidth READ preferredWidth NOTIFY preferredWidthChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)
    // The address of the current document, and the page's own address (the same, unless the
    // page left it).
    Q_PROPERTY(QUrl documentUrl READ documentUrl NOTIFY isLoadedChanged)
    Q_PROPERTY(QUrl pageUrl READ pageUrl NOTIFY isLoadedChanged)
    // Where the link under the pointer goes (empty for none).
    Q_PROPERTY(QString hoveredLink READ hoveredLink NOTIFY hoveredLinkChanged)

  public:
    explicit HTMLWebView(QQuickItem* parent = nullptr);
    ~HTMLWebView() override;

    QString html() const { return inputs_.html; }
    void setHtml(const QString& html);
    bool loadRemoteContent() const { return inputs_.loadRemoteContent; }
    void setLoadRemoteContent(bool on);
    bool hideQuotedContent() const { return inputs_.hideQuotedContent; }
    void setHideQuotedContent(bool on);
    int part() const { return inputs_.part; }
    void setPart(int part);
    int partCount() const { return partCount_; }
    bool contentClipped() const { return clipped_; }
    void setContentClipped(bool clipped) override;

    double contentHeight() const override { return contentHeight_; }
    void setContentHeight(double height) override;
    double preferredWidth() const override { return preferredWidth_; }
    void setPreferredWidth(double width) override;
    bool isLoaded() const override { return loaded_; }
    void setLoaded(bool loaded) override;

    QString hoveredLink() const { return hoveredLink_; }
    void setHoveredLink(const QString& target) override;
    // Opens the link last asked about, once the person agreed.
    Q_INVOKABLE void openConfirmedLink();

    QUrl documentUrl() const;
    QUrl pageUrl() const;
    MailWebView* webView() const { return view_.get(); }

  signals:
    void inputsChanged();
    void contentHeightChanged();
    void preferredWidthChanged();
    void isLoadedChanged();
    void contentClippedChanged();
    void hoveredLinkChanged();
    // A clicked link whose text shows another address: the body asks before opening it.
    void linkConfirmationRequested(const QUrl& url, const QString& host);

  protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

  private:
    void inputChanged();

    HtmlWebViewInputs inputs_;
    QString hoveredLink_;
    QUrl confirming_;
    double contentHeight_ = HtmlWebViewCoordinator::kDefaultHeight;
    double preferredWidth_ = HtmlWebViewCoordinator::kDefaultWidth;
    bool loaded_ = false;
    int partCount_ = 1;
    bool clipped_ = false;
    bool updatePending_ = false;
    // Wheel events over the body go to the list around it.
    QQuickItem* wheelForwarder_ = nullptr;
    std::shared_ptr<MailWebView> view_;
    std::unique_ptr<HtmlWebViewCoordinator> coordinator_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvanta::desktop
