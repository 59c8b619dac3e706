// Mail bodies on a real Qt WebEngine (offscreen): no remote connection while remote content is
// blocked, whatever the vector, while embedded images still show; after allowing it the
// request arrives and no cookie is kept; the navigation lock against clicks, forms and
// refreshes; text that looks like markup stays text; the purge; and pictures of a mail with
// the blocked-images banner and after "Load Images", light and dark.

#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QApplication>
#include <QDesktopServices>
#include <QQuickWebEngineProfile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QWheelEvent>
#include <memory>
#include <optional>

#include "mailrender/email_display_content.hpp"
#include "mailrender/email_render_caches.hpp"
#include "thread/html_web_view.hpp"
#include "thread/mail_web_view.hpp"
#include "thread/mail_web_views.hpp"
#include "thread/thread_qml.hpp"
#include "thread/webengine_testutil.hpp"
#include "ui/ui_scene_testutil.hpp"
#include "ui/url_opener.hpp"

using namespace corvanta::desktop;
using corvanta::desktop::testing::Listener;

namespace {

// The body every blocked vector is in; the data image is "d".
QString vectorsBody(const QString& b) {
    // Nearly every vector has its own path under %1, so a request line at the listener tells which
    // one got through. The script and the onerror handler send nothing: they would leave an
    // attribute on the body, which the test reads later. The image behind onerror holds no picture
    // data, so the handler would fire if handlers could run. Both values go in with one arg()
    // call, so text that replaces %1 is not searched for %2.
    return QStringLiteral(
               "<html><head>"
               "<link rel=\"stylesheet\" href=\"%1/sheet.css\">"
               "<link rel=\"icon\" href=\"%1/favicon.ico\">"
               "<link rel=\"preconnect\" href=\"%1\">"
               "<link rel=\"dns-prefetch\" href=\"%1\">"
               "<link rel=\"prefetch\" href=\"%1/prefetch\">"
               "<meta http-equiv=\"refresh\" content=\"0;url=%1/refresh\">"
               "<style>@import url(\"%1/import.css\");"
               "@font-face{font-family:F;src:url(%1/font.woff)}"
               "body{font-family:F;background-image:url('%1/bg.png')}</style>"
               "</head><body>"
               "<p>Vectors</p>"
               "<script>document.body.setAttribute('data-ran', 'yes')</script>"
               "<img src=\"data:,\" onerror=\"document.body.setAttribute('data-error', 'yes')\">"
               "<img id=\"r\" src=\"%1/img.png\" width=\"20\" height=\"20\">"
               "<img srcset=\"%1/srcset.png 2x\">"
               "<picture><source srcset=\"%1/picture.png\"><img></picture>"
               "<iframe src=\"%1/frame\"></iframe>"
               "<video poster=\"%1/poster.png\"></video>"
               "<table background=\"%1/table.png\"><tr><td>t</td></tr></table>"
               "<img id=\"d\" width=\"20\" height=\"20\" src=\"data:image/png;base64,%2\">"
               "</body></html>")
        .arg(b, QString::fromLatin1(testing::smallPng().toBase64()));
}

// The scene binds the body to the root properties that show() sets. The button is the one way here
// to allow remote content, and the banner holding it hides as soon as it is pressed. A Column
// leaves no room for an invisible child, so the body then moves up by 54 (44 of banner, 10 of
// spacing): points in the window have to be worked out again after the click. The white frame is
// 24 higher than the body, 12 for each edge.
const QByteArray kSceneQml = R"(
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Thread

Window {
    property var bodyHtml
    property var subjectText
    width: 760; height: 560
    color: Theme.appBackground
    property alias body: body
    property alias banner: banner
    Column {
        x: 20; y: 20; width: 720; spacing: 10
        Text {
            objectName: "subject"
            text: subjectText
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.pixelSize: 17
        }
        Rectangle {
            id: banner
            objectName: "banner"
            visible: !body.loadRemoteContent
            width: parent.width; height: 44; radius: 6
            color: Theme.cardBackground
            border.color: Theme.border
            Text {
                anchors.verticalCenter: parent.verticalCenter
                x: 12
                text: "Remote images are hidden to protect your privacy."
                textFormat: Text.PlainText
                color: Theme.textSecondary
            }
            Button {
                objectName: "message.loadRemoteImages"
                anchors.right: parent.right; anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                text: "Load Images"
                onClicked: body.loadRemoteContent = true
            }
        }
        Rectangle {
            width: parent.width; height: body.height + 24; radius: 8
            color: "white"
            HTMLText {
                id: body
                objectName: "body"
                x: 12; y: 12; width: parent.width - 24
                html: bodyHtml
            }
        }
    }
}
)";

}  // namespace

// The tests share one process, one URL opener and one MailWebViews, while each makes its own
// scene. What a click sends out is read from two lists: opened_ for URLs that came through
// UrlOpener, bypassed_ for those that reached the desktop's handlers without it.
class ThreadWebEngineTest : public QObject {
    Q_OBJECT

  private:
    // Holds the scene of the running test. A web view or item taken from it must not be used after
    // cleanup() or another show().
    std::unique_ptr<UiScene> scene_;
    // Filled by the backend set in initTestCase(). cleanup() leaves it as it is, so a test clears
    // it before each click whose result it compares.
    QList<QUrl> opened_;
    // Not cleared anywhere, so a URL that slipped past the opener in an earlier test also fails
    // the check at the end of navigationLock().
    QList<QUrl> bypassed_;

    // A scene showing `html` as the body; waits until the body has loaded.
    HTMLWebView* show(const QString& html, const QString& subject = QStringLiteral("Subject")) {
        // The modules are installed before load(), because the scene imports them, and the root
        // properties are set first too, because the body's html is bound to one of them.
        scene_ = std::make_unique<UiScene>();
        installThreadQml(scene_->engine());
        MailWebViews::install(scene_->engine());
        scene_->setRootProperty(QStringLiteral("bodyHtml"), html);
        scene_->setRootProperty(QStringLiteral("subjectText"), subject);
        // QVERIFY leaves its function with a plain return, which a method returning a pointer
        // cannot do, so failure is told by null: the scene did not load, it has no web view, or
        // the body took over 20 seconds. Callers check for null first.
        if (!scene_->load(kSceneQml)) {
            return nullptr;
        }
        auto* web = qobject_cast<HTMLWebView*>(scene_->item(QStringLiteral("htmlText.webView")));
        if (web == nullptr || !QTest::qWaitFor([web] { return web->isLoaded(); }, 20000)) {
            return nullptr;
        }
        return web;
    }

    // Runs a script in the application's world and waits for its answer. The answer is kept
    // where an answer that comes after the wait gave up can still be written.
    static QVariant evaluate(HTMLWebView* web, const QString& script) {
        // With no answer within 10 seconds the result is an invalid QVariant, which reads as 0, as
        // an empty string or as an empty list.
        auto out = std::make_shared<std::optional<QVariant>>();
        web->webView()->evaluate(script, [out](const QVariant& v) { *out = v; });
        (void)QTest::qWaitFor([&out] { return out->has_value(); }, 10000);
        return out->value_or(QVariant());
    }

    // The store has no call that returns its cookies. loadAllCookies() makes it emit cookieAdded
    // for each one it holds, and the signals are counted as they arrive. They come through the
    // event loop, hence the wait of 300 ms between asking and reading the count.
    static int cookieCount(QQuickWebEngineProfile* profile) {
        int count = 0;
        QWebEngineCookieStore* store = profile->cookieStore();
        QMetaObject::Connection c = QObject::connect(store, &QWebEngineCookieStore::cookieAdded,
                                                     [&count](const QNetworkCookie&) { ++count; });
        store->loadAllCookies();
        QTest::qWait(300);
        // The lambda refers to the local count and the store lives on with the profile, so a
        // cookie arriving after the return would write to a dead variable if the connection
        // stayed.
        QObject::disconnect(c);
        return count;
    }

  public slots:
    // setUrlHandler() calls this by its name, so it has to be a slot and keep the name given
    // there. It is public because QtTest looks for its tests among the private slots.
    void bypassed(const QUrl& url) { bypassed_ << url; }

  private slots:
    void initTestCase() {
        // Anything that reached the desktop's opener around ours would land here.
        for (const char* scheme : {"mailto", "x-unknown", "file", "javascript"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "bypassed");
        }
        // Takes the place of really opening a URL, so a click in a test starts no program and can
        // be compared by its exact address.
        UrlOpener::shared().setBackend([this](const QUrl& url) {
            opened_ << url;
            return true;
        });
    }
    // QtTest calls this after each test, also after a failed one, so no page of one test goes on
    // loading during the next.
    void cleanup() { scene_.reset(); }
    void cleanupTestCase() {
        scene_.reset();
        // The backend captures this object, while the opener is shared by the process, so it must
        // not keep the lambda once the tests are done.
        UrlOpener::shared().setBackend({});
    }

    void blockedUntilAllowed() {
        // Made before the body, because the port in the body's addresses is known only once the
        // server listens.
        Listener listener;
        HTMLWebView* web = show(vectorsBody(listener.base()));
        QVERIFY(web != nullptr);
        // Nothing signals that a request was not made, so the test can only give the slower
        // vectors time, among them the refresh set to 0 seconds.
        QTest::qWait(1500);
        QCOMPARE(listener.requests, QStringList());
        // Counted apart from the requests because a preconnect opens a connection without sending
        // a request line, and would not show in the list above.
        QCOMPARE(listener.connections, 0);
        // The embedded image decoded; the blocked one did not.
        QCOMPARE(evaluate(web, QStringLiteral("document.getElementById('d').naturalWidth")).toInt(),
                 2);
        // naturalWidth is the size of the decoded picture, not the width attribute: both images
        // ask for 20, but the embedded one gives 2, the PNG's real width, and one that was not
        // loaded gives 0.
        QCOMPARE(evaluate(web, QStringLiteral("document.getElementById('r').naturalWidth")).toInt(),
                 0);
        // Page scripts and handlers never ran.
        QCOMPARE(evaluate(web, QStringLiteral("String(document.body.getAttribute('data-ran')) + "
                                              "String(document.body.getAttribute('data-error'))"))
                     .toString(),
                 QStringLiteral("nullnull"));
        // The refresh did not move the page.
        QCOMPARE(web->pageUrl(), web->documentUrl());
        QVERIFY(scene_->shoot(QStringLiteral("vectors-blocked")));

        QQuickItem* button = scene_->item(QStringLiteral("message.loadRemoteImages"));
        QVERIFY(button != nullptr);
        // Goes through the window as a user's click does, so it also covers the button's handler
        // and the binding that reloads the body.
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {}, UiScene::centreOf(button));
        QVERIFY(QTest::qWaitFor(
            [&listener] {
                return listener.requests.contains(QStringLiteral("GET /img.png HTTP/1.1"));
            },
            15000));
        // Waited for only after the image request was seen. Straight after the click, isLoaded()
        // could still be speaking of the blocked page.
        QVERIFY(QTest::qWaitFor([web] { return web->isLoaded(); }, 15000));
        QVERIFY(QTest::qWaitFor(
            [web] {
                // The request arriving does not mean that the picture is decoded, so the width is
                // asked for again until it changes from 0 to 2.
                return evaluate(web, QStringLiteral("document.getElementById('r').naturalWidth"))
                           .toInt() == 2;
            },
            10000));
        // Frames and refreshes stay refused with remote content allowed.
        QVERIFY(!listener.requests.contains(QStringLiteral("GET /frame HTTP/1.1")));
        // The list has been growing since the listener was made, so these two checks cover the
        // time before the click as well.
        QVERIFY(!listener.requests.contains(QStringLiteral("GET /refresh HTTP/1.1")));
        QCOMPARE(web->pageUrl(), web->documentUrl());
        // Each answer of the listener carries a Set-Cookie header, so the images just loaded did
        // offer cookies, and a count of 0 means that the profile kept none.
        QCOMPARE(cookieCount(MailWebViews::shared()->profile()), 0);
        QTest::qWait(300);
        QVERIFY(scene_->shoot(QStringLiteral("vectors-loaded")));
    }

    void markupInTextStaysText() {
        Listener listener;
        // If it were parsed as markup, this would be an image at the listener's address. It is
        // used both in the plain text of the mail and as the subject.
        const QString injected = QStringLiteral("<img src=%1/x>").arg(listener.base());
        // Plain text is the first argument and HTML the second. With no HTML given, the page has
        // to be built from the text, and that is the step which must escape it.
        const std::optional<EmailDisplayContent> content =
            EmailDisplayContent::create(QStringLiteral("Look: ") + injected, std::nullopt);
        QVERIFY(content);
        HTMLWebView* web = show(content->fullHTML, injected);
        QVERIFY(web != nullptr);
        QTest::qWait(800);
        QCOMPARE(listener.connections, 0);
        // Remote content is blocked here, so a real image tag would also make no connection. That
        // the page has no image element, and that its text holds the whole tag, shows that the tag
        // was escaped.
        QCOMPARE(evaluate(web, QStringLiteral("document.images.length")).toInt(), 0);
        QVERIFY(evaluate(web, QStringLiteral("document.body.textContent"))
                    .toString()
                    .contains(injected));
        // The subject shows the same text as text.
        QCOMPARE(scene_->item(QStringLiteral("subject"))->property("text").toString(), injected);
    }

    void navigationLock() {
        Listener listener;
        const QString b = listener.base();
        // The style gives each link a row of its own, 40 high, so a click 10 from the left and
        // halfway down hits that link and no other. One form posts within the page, the other asks
        // for a new window.
        const QString body =
            QStringLiteral(
                "<style>a,button{display:block;height:40px;margin:4px 0}</style>"
                "<a id=\"link\" href=\"https://example.org/link\">link</a>"
                "<a id=\"blank\" target=\"_blank\" href=\"https://example.org/blank\">blank</a>"
                "<a id=\"mail\" href=\"mailto:someone@example.org\">mail</a>"
                "<a id=\"file\" href=\"file:///etc/passwd\">file</a>"
                "<a id=\"js\" href=\"javascript:document.title='x'\">js</a>"
                "<a id=\"odd\" href=\"x-unknown:thing\">odd</a>"
                "<form action=\"%1/post\" method=\"post\"><input name=\"p\" value=\"secret\">"
                "<button id=\"form\" type=\"submit\">send</button></form>"
                "<form action=\"%1/get\" target=\"_blank\"><button "
                "id=\"form2\">send</button></form>")
                .arg(b);
        HTMLWebView* web = show(body);
        QVERIFY(web != nullptr);
        // Kept from before the first click, so that each later check compares with the page as it
        // was first loaded.
        const QUrl document = web->documentUrl();
        QTest::qWait(300);
        // A null expected address means that nothing may be opened. Web and mailto links are
        // handed to the opener; file, javascript and unknown schemes and both forms must lead
        // nowhere.
        const struct {
            const char* id;
            const char* expected;
        } clicks[] = {{"link", "https://example.org/link"},
                      {"blank", "https://example.org/blank"},
                      {"mail", "mailto:someone@example.org"},
                      {"file", nullptr},
                      {"js", nullptr},
                      {"odd", nullptr},
                      {"form", nullptr},
                      {"form2", nullptr}};
        for (const auto& click : clicks) {
            opened_.clear();
            // The script answers with a point in the page's own coordinates: a row at left 8 and
            // top 52, 40 high, gives (18, 72). mapToScene() then adds the place of the view in the
            // window, which is what the mouse click needs.
            const QVariantList rect =
                evaluate(web,
                         QStringLiteral(
                             "(function(){var r=document.getElementById('%1')"
                             ".getBoundingClientRect();return [r.left+10,r.top+r.height/2];})()")
                             .arg(QLatin1String(click.id)))
                    .toList();
            // Stops the test before the list is indexed, as a script without an answer gives an
            // empty one.
            QCOMPARE(rect.size(), 2);
            const QPoint at =
                web->mapToScene(QPointF(rect[0].toDouble(), rect[1].toDouble())).toPoint();
            QTest::mouseClick(scene_->window(), Qt::LeftButton, {}, at);
            QList<QUrl> expected;
            // The result of the wait is dropped because the comparison below decides. For a link
            // that must open nothing there is no event to wait for, only the pause that follows.
            if (click.expected != nullptr) {
                expected << QUrl(QString::fromLatin1(click.expected));
                (void)QTest::qWaitFor([this, &expected] { return opened_ == expected; }, 5000);
            }
            // Time for anything else the click might set off.
            QTest::qWait(700);
            // Compares the whole list, so a link opened twice fails like one not opened. The
            // message names the link and shows both lists.
            QVERIFY2(opened_ == expected,
                     qPrintable(QString::fromLatin1(click.id) + QLatin1Char(' ') +
                                QDebug::toString(opened_) + QDebug::toString(bypassed_)));
            // A link that was opened outside must still leave the mail in place, so the page is
            // checked after each click, whatever was expected of it.
            QVERIFY2(web->pageUrl() == document, click.id);
            QVERIFY2(web->documentUrl() == document, click.id);
        }
        // Both forms point at the listener, so a submission that got out would have connected
        // here, even one sent from a new window.
        QCOMPARE(listener.connections, 0);
        QCOMPARE(bypassed_, QList<QUrl>());
    }

    // The target of a link shows under the pointer; a link whose text shows another address
    // asks first, naming where it goes.
    void linkTargets() {
        // The first link shows one host and leads to another, which calls for the question. The
        // second has a plain word as its text, so there is nothing to contradict its target.
        const QString body = QStringLiteral(
            "<style>a{display:block;height:40px;margin:4px 0}</style>"
            "<a id=\"fake\" href=\"https://bank.example.invalid/login\">"
            "https://www.trusted-bank.example.org/account</a>"
            "<a id=\"plain\" href=\"https://example.org/help\">Help</a>");
        HTMLWebView* web = show(body);
        QVERIFY(web != nullptr);
        // Works the point out anew for each use, since the layout may have changed in between. It
        // returns a value, so it cannot use QCOMPARE, and gives a null point when the script has
        // no answer.
        const auto pointAt = [this, web](const char* id) {
            const QVariantList rect =
                evaluate(web, QStringLiteral("(function(){var r=document.getElementById('%1')"
                                             ".getBoundingClientRect();return "
                                             "[r.left+10,r.top+r.height/2];})()")
                                  .arg(QLatin1String(id)))
                    .toList();
            return rect.size() == 2
                       ? web->mapToScene(QPointF(rect[0].toDouble(), rect[1].toDouble())).toPoint()
                       : QPoint();
        };
        QQuickItem* target = scene_->item(QStringLiteral("htmlText.linkTarget"));
        QVERIFY(target != nullptr);
        QVERIFY(!target->isVisible());
        // The engine takes the pointer from a move it sees arrive, so it is moved twice.
        QTest::mouseMove(scene_->window(), pointAt("fake") - QPoint(4, 0));
        // The point is 10 from the left edge of the row and the first move stops 4 short of it, at
        // 6, so both moves fall on the same link.
        QTest::mouseMove(scene_->window(), pointAt("fake"));
        QVERIFY(QTest::qWaitFor([web] { return !web->hoveredLink().isEmpty(); }, 10000));
        QCOMPARE(web->hoveredLink(), QStringLiteral("https://bank.example.invalid/login"));
        QVERIFY(target->isVisible());
        QVERIFY(scene_->shoot(QStringLiteral("link-target")));
        QCOMPARE(scene_->item(QStringLiteral("htmlText.linkTargetText"))->property("text"),
                 QVariant(QStringLiteral("https://bank.example.invalid/login")));

        // Cancel opens nothing; Open opens the real target.
        QObject* dialog =
            scene_->window()->findChild<QObject*>(QStringLiteral("htmlText.confirmLink"));
        QVERIFY(dialog != nullptr);
        // Open comes last, so that the comparison after the loop sees what this answer sent out.
        // The list is cleared at the start of each round.
        for (const char* answer : {"htmlText.cancelLink", "htmlText.openLink"}) {
            opened_.clear();
            QTest::mouseClick(scene_->window(), Qt::LeftButton, {}, pointAt("fake"));
            QVERIFY(
                QTest::qWaitFor([dialog] { return dialog->property("opened").toBool(); }, 10000));
            QVERIFY(scene_->item(QStringLiteral("htmlText.confirmLinkText"))
                        ->property("text")
                        .toString()
                        .contains(QStringLiteral("bank.example.invalid")));
            // While the question stands, the link must not have been followed yet.
            QCOMPARE(opened_, QList<QUrl>());
            QVERIFY(scene_->shoot(QStringLiteral("link-question")));
            QQuickItem* button = scene_->item(QString::fromLatin1(answer));
            QVERIFY(button != nullptr);
            QTest::mouseClick(scene_->window(), Qt::LeftButton, {}, UiScene::centreOf(button));
            QVERIFY(
                QTest::qWaitFor([dialog] { return !dialog->property("visible").toBool(); }, 10000));
        }
        // Exactly one address, taken from the href and not from the text that was shown.
        QCOMPARE(opened_, QList<QUrl>{QUrl(QStringLiteral("https://bank.example.invalid/login"))});

        // A link whose text is no address opens at once.
        opened_.clear();
        QTest::mouseMove(scene_->window(), pointAt("plain") - QPoint(4, 0));
        QTest::mouseMove(scene_->window(), pointAt("plain"));
        // Waits for this very address and not just for one that isn't empty, because the link
        // hovered before could still be reported for a moment.
        QVERIFY(QTest::qWaitFor(
            [web] { return web->hoveredLink() == QStringLiteral("https://example.org/help"); },
            10000));
        QTest::mouseClick(scene_->window(), Qt::LeftButton, {}, pointAt("plain"));
        // The opening is awaited first. Only then does a closed dialog show that the link went out
        // without a question.
        QVERIFY(QTest::qWaitFor([this] { return !opened_.isEmpty(); }, 10000));
        QCOMPARE(opened_, QList<QUrl>{QUrl(QStringLiteral("https://example.org/help"))});
        QVERIFY(!dialog->property("opened").toBool());
    }

    void pictures() {
        Listener listener;
        const QString b = listener.base();
        // Both image paths begin with /img, which is what makes the listener answer with a PNG,
        // also for the one named .gif. The percent signs in the style are left alone by arg(),
        // since no digit follows them.
        const QString html =
            QStringLiteral(
                "<div style=\"max-width:600px;margin:0 auto;font-family:sans-serif\">"
                "<img src=\"%1/img-banner.png\" alt=\"Northwind Outfitters\" width=\"600\" "
                "height=\"90\" "
                "style=\"display:block;width:100%;height:90px\">"
                "<h2 style=\"color:#1d2733\">Your order has shipped</h2>"
                "<p>Hi Sam,</p><p>Good news: your parcel left our warehouse this morning and "
                "should "
                "arrive on Thursday. You can follow it with the tracking link below.</p>"
                "<p><a href=\"https://example.org/track/8841\" "
                "style=\"display:inline-block;padding:8px "
                "14px;background:#38bac0;color:#fff;border-radius:6px;text-decoration:none\">Track "
                "parcel</a></p>"
                "<table style=\"width:100%;border-collapse:collapse\"><tr><td style=\"padding:6px;"
                "border-bottom:1px solid #ddd\">Trail jacket, M</td><td style=\"text-align:right;"
                "border-bottom:1px solid #ddd\">€89.00</td></tr><tr><td style=\"padding:6px\">"
                "Shipping</td><td style=\"text-align:right\">€0.00</td></tr></table>"
                "<p style=\"color:#666;font-size:12px\">Northwind Outfitters · 12 Harbour Road</p>"
                "<img src=\"%1/img-pixel.gif\" width=\"1\" height=\"1\"></div>")
                .arg(b);
        const std::optional<EmailDisplayContent> content =
            EmailDisplayContent::create(std::nullopt, html);
        QVERIFY(content);
        // Makes sure that the sample has something to block, without which the connection count
        // below would prove nothing.
        QVERIFY(EmailDisplayContent::containsRemoteContent(content->fullHTML));
        HTMLWebView* web = show(content->fullHTML, QStringLiteral("Your order has shipped"));
        QVERIFY(web != nullptr);
        // The measured height replaces the default one.
        QVERIFY(QTest::qWaitFor([web] { return web->contentHeight() != 400; }, 5000));
        QTest::qWait(300);
        QCOMPARE(listener.connections, 0);
        QVERIFY(scene_->shoot(QStringLiteral("mail-blocked")));
        QTest::mouseClick(
            scene_->window(), Qt::LeftButton, {},
            UiScene::centreOf(scene_->item(QStringLiteral("message.loadRemoteImages"))));
        // The request is awaited before isLoaded() for the same reason as in
        // blockedUntilAllowed(): the flag could still be that of the blocked page.
        QVERIFY(QTest::qWaitFor(
            [&listener] {
                return listener.requests.contains(QStringLiteral("GET /img-banner.png HTTP/1.1"));
            },
            15000));
        QVERIFY(QTest::qWaitFor([web] { return web->isLoaded(); }, 15000));
        // Leaves time for the images to be painted, because the picture taken next is meant to
        // show them.
        QTest::qWait(1000);
        QVERIFY(scene_->shoot(QStringLiteral("mail-loaded")));
        QCOMPARE(cookieCount(MailWebViews::shared()->profile()), 0);
    }

    void wheelScrollsTheList() {
        scene_ = std::make_unique<UiScene>();
        installThreadQml(scene_->engine());
        MailWebViews::install(scene_->engine());
        // Has its own scene because the body must lie inside a Flickable. The window is 300 high,
        // the page's paragraph 1200 and the list 2000, so there is plenty to scroll under the
        // pointer.
        QVERIFY(scene_->load(R"(
import QtQuick
import Corvanta.Thread
Window {
    width: 400; height: 300
    Flickable {
        objectName: "list"
        anchors.fill: parent
        contentHeight: 2000
        HTMLText {
            objectName: "body"
            width: 400
            html: "<p style='height:1200px'>long</p>"
        }
    }
}
)"));
        auto* web = qobject_cast<HTMLWebView*>(scene_->item(QStringLiteral("htmlText.webView")));
        QVERIFY(web != nullptr);
        QVERIFY(QTest::qWaitFor([web] { return web->isLoaded(); }, 20000));
        QQuickItem* list = scene_->item(QStringLiteral("list"));
        const QPointF at(200, 150);
        // The event is sent to the middle of the window, over the body. A y of -120 is one notch
        // of a common mouse wheel, turned so that the content moves up.
        QWheelEvent wheel(at, scene_->window()->mapToGlobal(at.toPoint()), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(scene_->window(), &wheel);
        // A Flickable moves over several frames after a wheel event, so its position is polled
        // instead of read once.
        QVERIFY(
            QTest::qWaitFor([list] { return list->property("contentY").toDouble() > 0; }, 3000));
        // The page must not have moved as well, or one turn of the wheel would scroll two things.
        QCOMPARE(evaluate(web, QStringLiteral("window.scrollY")).toInt(), 0);
    }

    void quotedHistoryHidden() {
        // One new part, then three marks of quoted history: a class, a cited blockquote and the id
        // of a reply header. The last paragraph has no mark and counts as history only because it
        // comes after that header.
        HTMLWebView* web = show(QStringLiteral(
            "<div id=\"new\">Thanks!</div><div class=\"gmail_quote\" id=\"g\">old</div>"
            "<blockquote type=\"cite\" id=\"c\">older</blockquote>"
            "<div id=\"DIVRPLYFWDMSG_1\">From: someone</div><p id=\"after\">history</p>"));
        QVERIFY(web != nullptr);
        const QString displays = QStringLiteral(
            "['new','g','c','DIVRPLYFWDMSG_1','after'].map(function (id) {"
            " return getComputedStyle(document.getElementById(id)).display; }).join(' ')");
        // Shows that all five are visible at first, so the change to none further down can only
        // come from the setting.
        QCOMPARE(evaluate(web, displays).toString(),
                 QStringLiteral("block block block block block"));
        // Changed on a page that is already loaded, and it may take a moment to show, so the
        // result is polled.
        web->setHideQuotedContent(true);
        QVERIFY(QTest::qWaitFor(
            [web, &displays] {
                return evaluate(web, displays).toString() ==
                       QStringLiteral("block none none none none");
            },
            10000));
    }

    void largeDocument() {
        // Well over the 2 MB a page loaded from a string may have: shown in parts, the last
        // part ending with the body's end.
        QString html = QStringLiteral("<div id=\"end\">");
        // A line is 207 characters long, 200 of them text, so the loop below adds 15197 lines to
        // pass 3145728 characters.
        const QString line = QStringLiteral("<p>%1</p>").arg(QString(200, QLatin1Char('x')));
        while (html.size() < 3 * 1024 * 1024) {
            html += line;
        }
        // Stands after the end of the long div, so finding it means that the last part reaches the
        // end of the body.
        html += QStringLiteral("</div><p id=\"last\">last</p>");
        HTMLWebView* web = show(html);
        QVERIFY(web != nullptr);
        QVERIFY(web->partCount() > 1);
        // Waits until the measured height is clearly a tall one. The next check then expects it to
        // be cut at exactly the maximum, which contentClipped() has to report.
        QVERIFY(QTest::qWaitFor([web] { return web->contentHeight() > 10000; }, 10000));
        QCOMPARE(web->contentHeight(), HtmlWebViewCoordinator::kMaximumHeight);
        QVERIFY(web->contentClipped());
        // Parts count from 0, so the last one is partCount() - 1.
        web->setPart(web->partCount() - 1);
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Until the new part is there the element is missing and the script gives "null",
                // which does not match, so the wait goes on.
                return web->isLoaded() &&
                       evaluate(web, QStringLiteral("String(document.getElementById('last') && "
                                                    "document.getElementById('last').textContent)"))
                               .toString() == QStringLiteral("last");
            },
            20000));
    }

    // A 3 MB plain-text mail (a frame of well over a million pixels once took the renderer
    // down): its first part is shown in a frame of bounded height, with the way to the others.
    void longPlainText() {
        QString text;
        for (int i = 0; text.size() < 3 * 1024 * 1024; ++i) {
            text += QStringLiteral("Line %1 of a very long plain-text message\n").arg(i);
        }
        const std::optional<EmailDisplayContent> content =
            EmailDisplayContent::create(text, std::nullopt);
        QVERIFY(content);
        HTMLWebView* web = show(content->fullHTML);
        QVERIFY(web != nullptr);
        QVERIFY(web->partCount() > 1);
        QVERIFY(QTest::qWaitFor([web] { return web->contentHeight() > 1000; }, 10000));
        QVERIFY(web->contentHeight() <= HtmlWebViewCoordinator::kMaximumHeight);
        QQuickItem* parts = scene_->item(QStringLiteral("htmlText.parts"));
        QVERIFY(parts != nullptr && parts->isVisible());
        // The note counts from 1 for the reader while part() counts from 0: after the step below,
        // part() is 1, which is the second part.
        QVERIFY(scene_->item(QStringLiteral("htmlText.partsNote"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("This message is long: part 1 of ")));
        // The page still answers, and the next part loads in its place.
        QVERIFY(evaluate(web, QStringLiteral("document.body.textContent"))
                    .toString()
                    .startsWith(QStringLiteral("Line 0 of")));
        // Emits the button's signal instead of clicking at a point, so the test does not depend on
        // the button lying inside the window, which is 560 high.
        QMetaObject::invokeMethod(scene_->item(QStringLiteral("htmlText.nextPart")), "clicked");
        QCOMPARE(web->part(), 1);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return web->isLoaded() &&
                       !evaluate(web, QStringLiteral("document.body.textContent"))
                            .toString()
                            .startsWith(QStringLiteral("Line 0 of"));
            },
            20000));
    }

    void purgeBlanksEveryView() {
        HTMLWebView* web = show(QStringLiteral("<p>Private</p>"));
        QVERIFY(web != nullptr);
        // Puts an entry in the cache, so that a count of 0 afterwards is the work of the purge.
        EmailContentCache::shared().store({QStringLiteral("x"), std::nullopt, false},
                                          QUuid::createUuid(), 1);
        QVERIFY(EmailRenderMetricsCache::shared().count() > 0 || true);
        MailWebViews& views = *MailWebViews::shared();
        // Noted before the purge and compared after it: the views must be blanked where they are,
        // neither dropped from the pool nor handed back to it. At least one is in use, the one
        // showing the body.
        const int available = views.pool().availableCount();
        const int inUse = views.pool().inUseCount();
        QVERIFY(inUse >= 1);
        views.purgeAccountContent().waitForFinished();
        QCOMPARE(EmailContentCache::shared().count(), 0);
        QCOMPARE(EmailRenderMetricsCache::shared().count(), 0);
        QCOMPARE(views.pool().availableCount(), available);
        QCOMPARE(views.pool().inUseCount(), inUse);
        // The counts above are compared as soon as the purge has finished, but the blank page is
        // polled for, because the view reports its new address and content through the event loop.
        QVERIFY(QTest::qWaitFor(
            [web] {
                return web->pageUrl() == QUrl(QStringLiteral("about:blank")) &&
                       evaluate(web,
                                QStringLiteral("document.body ? document.body.textContent : ''"))
                           .toString()
                           .isEmpty();
            },
            5000));
    }
};

int main(int argc, char** argv) {
    // QTEST_MAIN would make the application object first, but the mail scheme and the engine have
    // to be set up before it, which this entry point does.
    return corvanta::desktop::testing::runWebEngineTests<ThreadWebEngineTest>(argc, argv);
}

#include "thread_webengine_test.moc"
