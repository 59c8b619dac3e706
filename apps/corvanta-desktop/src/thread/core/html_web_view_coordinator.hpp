#pragma once

// The load and measurement state of one mail body view: every load is a new generation served
// at its own document address; finished loads are measured at once and 0.15, 0.4 and 0.9 s
// later, width changes after a 0.05 s pause; results of an older generation or a superseded
// measurement are dropped. The width widens at most once per load. A long body is shown one
// part at a time, and no frame is made taller than the renderer can draw. Qt Core only; GUI
// thread.

#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include "live/scheduler.hpp"
#include "mailrender/email_render_caches.hpp"
#include "thread/core/mail_documents.hpp"

namespace corvanta::desktop {

// What a pooled web view reports to the body view using it.
class HtmlWebViewDelegate {
  public:
    virtual ~HtmlWebViewDelegate() = default;
    virtual void loadFinished(const QUrl& url, bool succeeded) = 0;
    virtual void frameWidthChanged() = 0;
    // A link the user clicked (or opened in a new window by a click).
    virtual void openLink(const QUrl& url) = 0;
    // The link under the pointer; an empty address when it left the link.
    virtual void linkHovered(const QUrl& url) { (void)url; }
};

// What the coordinator drives on its web view.
class MailWebSurface {
  public:
    virtual ~MailWebSurface() = default;
    virtual void loadUrl(const QUrl& url) = 0;
    virtual void setShown(bool shown) = 0;
    [[nodiscard]] virtual double width() const = 0;
    // Runs the measurement script in the application's world; `done` gets its result (an
    // invalid value on an error), possibly never when the page goes away.
    virtual void measure(std::function<void(const QVariant&)> done) = 0;
    virtual void scrollToTop() = 0;
};

// The body view's state the coordinator writes: its height, width limit and loaded flag.
class HtmlWebViewBindings {
  public:
    virtual ~HtmlWebViewBindings() = default;
    [[nodiscard]] virtual double contentHeight() const = 0;
    virtual void setContentHeight(double height) = 0;
    [[nodiscard]] virtual double preferredWidth() const = 0;
    virtual void setPreferredWidth(double width) = 0;
    [[nodiscard]] virtual bool isLoaded() const = 0;
    virtual void setLoaded(bool loaded) = 0;
    // Whether the shown part was measured taller than the frame is allowed to be.
    virtual void setContentClipped(bool clipped) = 0;
    // Where the link under the pointer goes, as text to show; empty for none.
    virtual void setHoveredLink(const QString& target) { (void)target; }
};

struct HtmlWebViewInputs {
    QString html;
    bool loadRemoteContent = false;
    bool hideQuotedContent = false;
    // Which part of a long body is shown (0 the first; out of range means the nearest).
    int part = 0;

    friend bool operator==(const HtmlWebViewInputs&, const HtmlWebViewInputs&) = default;
};

// One part of a mail body: its HTML, which part it is and how many there are.
struct MailBodyPart {
    QString html;
    int index = 0;
    int count = 1;

    friend bool operator==(const MailBodyPart&, const MailBodyPart&) = default;
};

class HtmlWebViewCoordinator final : public HtmlWebViewDelegate {
  public:
    static constexpr double kDefaultHeight = 400;
    static constexpr double kDefaultWidth = 720;
    static constexpr double kMinimumHeight = 100;
    // The tallest frame a body gets: a web view item far taller than this takes the renderer
    // down (a few megabytes of text make one).
    static constexpr double kMaximumHeight = 50000;
    // Plain text longer than this, in characters or lines, is shown in parts; so is HTML
    // longer than kMaxHtmlPartCharacters (its height alone is kept in bounds by the cap).
    static constexpr qsizetype kMaxPartCharacters = 100000;
    static constexpr qsizetype kMaxPartLines = 1500;
    static constexpr qsizetype kMaxHtmlPartCharacters = 1000000;
    static const QString measurementScript;

    // Part `index` (clamped) of a body: cut after a line, else before a tag, else after a
    // blank, never inside a character reference or a surrogate pair; the pre-wrapped frame
    // plain text is shown in is put around every part of it.
    static MailBodyPart bodyPart(const QString& html, int index);

    struct Dependencies {
        Scheduler* scheduler = nullptr;
        MailDocumentRegistry* documents = nullptr;
        EmailRenderMetricsCache* metrics = nullptr;
        // Hands a clicked link to the URL opener.
        std::function<void(const QUrl&)> openLink;
        // Asks whether to open a clicked link whose text shows another address (with the host
        // it really goes to); the answer goes to `openLink`.
        std::function<void(const QUrl&, const QString&)> confirmLink = {};
    };

    HtmlWebViewCoordinator(Dependencies deps, HtmlWebViewBindings& bindings);
    ~HtmlWebViewCoordinator() override;
    HtmlWebViewCoordinator(const HtmlWebViewCoordinator&) = delete;
    HtmlWebViewCoordinator& operator=(const HtmlWebViewCoordinator&) = delete;

    // The size a body starts at: its cached metrics, else 400 high and 720 wide.
    static EmailRenderMetrics initialMetrics(EmailRenderMetricsCache& cache,
                                             const HtmlWebViewInputs& inputs);

    // Takes the web view and loads the first generation; writes no binding.
    void makeView(MailWebSurface& surface, const HtmlWebViewInputs& inputs);
    // Reloads only when an input changed; the size and loaded flag follow on the next turn.
    void update(const HtmlWebViewInputs& inputs);
    // Stops every pending measurement and withdraws the document; the web view is given back
    // by the caller.
    void dismantle();

    void loadFinished(const QUrl& url, bool succeeded) override;
    void frameWidthChanged() override;
    void openLink(const QUrl& url) override;
    void linkHovered(const QUrl& url) override;
    // How a hovered link is shown: its full address, the host in ASCII.
    static QString hoverText(const QUrl& url);

    [[nodiscard]] quint64 view() const { return view_; }
    [[nodiscard]] std::optional<QUrl> activeDocument() const { return active_; }

  private:
    quint64 resetForNewLoad();
    void load(quint64 generation);
    void measureContent(quint64 generation);
    void applyMeasurement(quint64 generation, quint64 sequence, double height, double contentWidth,
                          double viewWidth);
    void cancelFrameMeasure();
    void cancelTimedMeasures();

    Dependencies deps_;
    HtmlWebViewBindings& bindings_;
    MailWebSurface* surface_ = nullptr;
    quint64 view_ = 0;
    HtmlWebViewInputs current_;
    // The part of the body the current document shows.
    QString shown_;
    double lastMeasuredWidth_ = 0;
    bool widthDecided_ = false;
    Scheduler::Handle frameMeasure_ = 0;
    QList<Scheduler::Handle> timed_;
    quint64 measurementSequence_ = 0;
    quint64 generation_ = 0;
    std::optional<QUrl> active_;
    // Lets late callbacks find out that the coordinator is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvanta::desktop
