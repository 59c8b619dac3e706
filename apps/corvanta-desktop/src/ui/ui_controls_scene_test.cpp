/*
 * Puts the shared controls into one QML gallery and works them as a user would, with mouse moves,
 * clicks and property changes, then reads the results back from items found by object name. The
 * gallery's window counts presses, retries, dismissals and choices in its own properties, which is
 * how a test sees that a handler ran. Text from outside is passed in as `remote`, so one scene
 * serves plain, marked-up, right-to-left and very long texts. Two tests bring smaller scenes of
 * their own, for digit widths and for a screen reader's press. Theme is one object for the whole
 * process, so tests that reduce motion switch it back.
 */
#include <QAccessible>
#include <QBuffer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "ui/theme.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;

namespace {

// One of each shared control, with the texts a test sets through `remote` (text a provider,
// the cloud or a user wrote) and `logoPng` (a base64 PNG).
constexpr const char* kControlsGallery = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui

Window {
    property var logoPng
    property var remote
    id: window
    width: 720
    height: 920
    visible: true
    color: Theme.appBackground
    property int pillPresses: 0
    property int retries: 0
    property int dismissals: 0
    property int emptyActions: 0
    property var chosen: []

    Column {
        objectName: "gallery"
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 14

        Row {
            spacing: 8
            CapabilityFilterButton {
                objectName: "pill.mail"
                name: "Mail"
                icon: "envelope"
                isSelected: true
            }
            CapabilityFilterButton {
                objectName: "pill.calendar"
                name: "Calendar"
                icon: "calendar"
                isSelected: false
                onAction: window.pillPresses += 1
            }
            CapabilityFilterButton {
                objectName: "pill.remote"
                width: Math.min(implicitWidth, 220)
                name: remote
                icon: "person.2"
            }
        }
        AdaptiveTextField {
            objectName: "field"
            width: 320
            placeholderText: "Search people"
        }
        AdaptiveTextField {
            objectName: "field.remote"
            Accessible.name: "Remote name"
            width: 320
            text: remote
        }
        Row {
            spacing: 10
            StatusDot { objectName: "dot"; color: Theme.success; size: 8; anchors.verticalCenter: parent.verticalCenter }
            Badge { objectName: "badge"; text: "Beta"; foreground: "white"; background: Theme.accentDeep }
            Badge { objectName: "badge.remote"; text: remote; width: Math.min(implicitWidth, 140) }
            CountBadge { objectName: "count"; icon: "tray"; text: "1234"; tint: Theme.accent }
            CountBadge { objectName: "count.remote"; icon: "tray"; text: remote; tint: Theme.warning; width: Math.min(implicitWidth, 160) }
        }
        Row {
            spacing: 10
            AppDropdown {
                id: account
                objectName: "dropdown.field"
                width: 220
                style: "field"
                placeholder: "Choose an account"
                selection: 2
                options: [
                    { value: 1, label: "Personal", tint: "#34C759" },
                    { value: 2, label: "Work", tint: "#38BAC0" },
                    { value: 3, label: "No tint" },
                    { value: 4, label: remote }
                ]
                onActivated: value => window.chosen = window.chosen.concat([value])
            }
            AppDropdown {
                objectName: "dropdown.toolbar"
                width: 200
                style: "toolbar"
                placeholder: "Sort by"
                selection: 99
                options: [ { value: 1, label: "Date" }, { value: 2, label: "Sender" } ]
            }
        }
        Row {
            spacing: 12
            SourceLogoView { objectName: "logo.png"; name: "Acme"; slug: "acme"; size: 24; logo: ({ format: "PNG", content: logoPng }) }
            SourceLogoView { objectName: "logo.google"; name: "gmail"; slug: "google"; size: 24 }
            SourceLogoView { objectName: "logo.jpeg"; name: "Outlook"; slug: "microsoft"; size: 24; logo: ({ format: "jpeg", content: logoPng }) }
            SourceLogoView { objectName: "logo.other"; name: "zulip"; slug: "Google"; size: 24 }
            SourceLogoView { objectName: "logo.empty"; name: ""; slug: "apple"; size: 24 }
            SourceLogoView { objectName: "logo.large"; name: "Acme"; slug: "acme"; size: 48; logo: ({ format: "png", content: logoPng }) }
        }
        Row {
            spacing: 10
            PressableButton { objectName: "press.filled"; text: "Filled" }
            PressableButton { objectName: "press.bare"; text: "Bare"; hasBackground: false }
            PressableButton { objectName: "press.disabled"; text: "Disabled"; enabled: false }
            HoverableRow {
                objectName: "row.plain"
                Accessible.name: "Plain row"
                width: 120
                height: 32
                Text { x: 8; anchors.verticalCenter: parent.verticalCenter; text: "Plain row"; color: Theme.textPrimary; font.family: Theme.fontFamily; font.pixelSize: Theme.body }
            }
        }
        HoverableRow {
            objectName: "row.selected"
            Accessible.name: "Selected row"
            width: 320
            height: 32
            isSelected: true
            Text { x: 8; anchors.verticalCenter: parent.verticalCenter; text: "Selected row"; color: Theme.textPrimary; font.family: Theme.fontFamily; font.pixelSize: Theme.body }
        }
        Card {
            objectName: "card"
            width: 420
            padding: 12
            cornerRadius: 10
            background: Theme.cardBackground
            borderColor: Theme.border
            Column {
                width: 396
                spacing: 4
                Text { text: "Connection"; font.family: Theme.fontFamily; font.pixelSize: Theme.callout; font.weight: Font.DemiBold; color: Theme.textPrimary }
                Text { objectName: "card.remote"; width: parent.width; text: remote; textFormat: Text.PlainText; wrapMode: Text.Wrap; maximumLineCount: 3; elide: Text.ElideRight; font.family: Theme.fontFamily; font.pixelSize: Theme.footnote; color: Theme.textSecondary }
            }
        }
        ErrorBanner {
            objectName: "banner.full"
            width: parent.width
            message: remote
            retryAction: function() { window.retries += 1 }
            dismissAction: function() { window.dismissals += 1 }
        }
        ErrorBanner {
            objectName: "banner.bare"
            width: parent.width
            message: "Could not reach the server."
        }
        Row {
            spacing: 12
            EmptyStatePlaceholder {
                objectName: "empty.full"
                width: 300
                height: 230
                title: "No threads"
                message: "Mail that arrives shows up here."
                systemImage: "tray"
                actionTitle: "Refresh"
                action: function() { window.emptyActions += 1 }
            }
            EmptyStatePlaceholder {
                objectName: "empty.titleOnly"
                width: 160
                height: 230
                title: "Nothing"
                actionTitle: "No handler"
            }
            EmptyStatePlaceholder {
                objectName: "empty.remote"
                width: 180
                height: 230
                title: remote
            }
        }
    }
}
)";

// A plain 12 by 12 picture encoded as PNG and then as base64, the form in which the gallery's
// logos take their content.
QString scenePng() {
    QImage image(12, 12, QImage::Format_ARGB32);
    image.fill(QColor(0x38BAC0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes into `bytes` and has to be open before the image is saved to it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// A local HTTP server that records the path of every request and answers each with an empty
// 404.
class SceneRequestLog : public QObject {
  public:
    SceneRequestLog() {
        // With no port given the system picks a free one, which port() reports afterwards;
        // listening on the loopback address keeps the server local to the machine.
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // emptied.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // The socket is the context object too, so the connection ends with it.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray line = socket->readLine();
                    // The second word of the request line: "GET /probe HTTP/1.1" gives "/probe".
                    // value(1) yields an empty entry where a line has no second word.
                    paths << QString::fromLatin1(line.split(' ').value(1));
                    socket->write(
                        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    // Closes after the pending answer has been written, so the reply is not cut
                    // off.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    // In order of arrival, repeats included, so that a test can compare the whole list.
    QStringList paths;

  private:
    QTcpServer server_;
};

}  // namespace

class UiControlsSceneTest : public QObject {
    Q_OBJECT

    static bool loadGallery(UiScene& scene, const QString& remote) {
        // Both properties are set before the load because the gallery's bindings read them while
        // the scene is being built.
        scene.setRootProperty(QStringLiteral("remote"), remote);
        scene.setRootProperty(QStringLiteral("logoPng"), scenePng());
        return scene.load(kControlsGallery);
    }

  private slots:
    // Starts from motion allowed, which the checks of the pressed scale and of the fade need.
    void initTestCase() { Theme::instance().setReduceMotionSetting(false); }

    // Every control drawn, nothing overflowing its parent, pictures light and dark; long,
    // right-to-left and marked-up texts stay inside their controls.
    void galleryRenders_data() {
        // One text for each way a control can go wrong: "markup" must not be interpreted,
        // "right-to-left" mixes Hebrew and Arabic, and "very long" repeats 25 characters 30 times,
        // 750 in all, to force eliding and wrapping.
        QTest::addColumn<QString>("remote");
        QTest::newRow("plain") << QStringLiteral("Updates from Acme");
        QTest::newRow("markup") << QStringLiteral(
            "<b>bold</b> <i>and</i> &amp; <a href=\"x\">link</a>");
        QTest::newRow("right-to-left") << QStringLiteral("שלום עולם — مرحبا بالعالم");
        QTest::newRow("very long")
            << QString(QStringLiteral("Quarterly planning notes ")).repeated(30);
    }
    void galleryRenders() {
        QFETCH(QString, remote);
        UiScene scene;
        QVERIFY(loadGallery(scene, remote));
        const QStringList outside = scene.itemsOutsideTheirParents();
        // The joined list is the failure message, so a failing run names the items that stick out.
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        // Wrapping and eliding change the drawing and not the property, so even the 750 characters
        // read back whole.
        QCOMPARE(scene.item(QStringLiteral("card.remote"))->property("text").toString(), remote);
        for (const char* name : {"empty.full", "empty.titleOnly", "empty.remote"}) {
            // The placeholders fade in, and the picture below should show them at full opacity.
            QTRY_COMPARE(scene.item(QString::fromLatin1(name))->opacity(), 1.0);
        }
        // The banner's message stays within two lines.
        auto* message = scene.item(QStringLiteral("state.error.banner.message"));
        QVERIFY(message->property("lineCount").toInt() <= 2);
        // The row's tag becomes part of the file name with dashes for spaces: "very long" gives
        // "controls-gallery-very-long".
        QVERIFY(scene.shoot(QStringLiteral("controls-gallery-") +
                            QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
    }

    // The count badge shows its text as given; the status dot takes its size.
    void badgesShowTextsAsGiven() {
        UiScene scene;
        QVERIFY(loadGallery(scene, QStringLiteral("x")));
        auto* count = scene.item(QStringLiteral("count"));
        // No digit grouping is applied: "1234" does not become "1,234".
        QCOMPARE(count->property("text").toString(), QStringLiteral("1234"));
        auto* dot = scene.item(QStringLiteral("dot"));
        QCOMPARE(dot->width(), 8.0);
        // Half of the size of 8, which makes the square a circle.
        QCOMPARE(dot->property("radius").toDouble(), 4.0);
    }

    // The pill runs its action and leaves `isSelected` to its creator; selected pills have
    // the accent and no outline, unselected ones white with the border colour.
    void filterPill() {
        UiScene scene;
        QVERIFY(loadGallery(scene, QStringLiteral("x")));
        auto* calendar = scene.item(QStringLiteral("pill.calendar"));
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(calendar));
        // The gallery's handler adds to pillPresses and does nothing to `isSelected`, so the
        // comparison after this one shows that the pill does not toggle itself.
        QTRY_COMPARE(scene.window()->property("pillPresses").toInt(), 1);
        QCOMPARE(calendar->property("isSelected").toBool(), false);
        auto outlineOf = [](QQuickItem* pill) {
            return UiScene::itemIn(pill, QStringLiteral("pill.outline"));
        };
        // `border` is a grouped property: it reads as an object, and the colour is then a property
        // of that object.
        QCOMPARE(outlineOf(calendar)
                     ->property("border")
                     .value<QObject*>()
                     ->property("color")
                     .value<QColor>(),
                 Theme::instance().border());
        auto* mail = scene.item(QStringLiteral("pill.mail"));
        QCOMPARE(mail->property("fill").value<QColor>(), Theme::accent());
        // The selected pill still has an outline item; the outline is hidden by a fully
        // transparent colour, hence the check of alpha and not of visibility.
        QCOMPARE(outlineOf(mail)
                     ->property("border")
                     .value<QObject*>()
                     ->property("color")
                     .value<QColor>()
                     .alpha(),
                 0);
    }

    // The label shows the selected option with its tint dot, the placeholder when nothing
    // matches; the menu marks only the selected option; choosing writes the value, also the
    // one already selected.
    void dropdown() {
        UiScene scene;
        QVERIFY(loadGallery(scene, QStringLiteral("x")));
        auto* field = scene.item(QStringLiteral("dropdown.field"));
        // Both dropdowns contain parts with the same object names, so the search starts at the
        // dropdown in question and not at the scene.
        auto labelOf = [](QQuickItem* d) {
            return UiScene::itemIn(d, QStringLiteral("dropdown.label"))
                ->property("text")
                .toString();
        };
        auto tintOf = [](QQuickItem* d) {
            return UiScene::itemIn(d, QStringLiteral("dropdown.tint"));
        };
        // The gallery starts with selection 2, whose option is "Work" with a tint.
        QCOMPARE(labelOf(field), QStringLiteral("Work"));
        QVERIFY(tintOf(field)->isVisible());
        QCOMPARE(tintOf(field)->property("color").value<QColor>(), QColor(0x38BAC0));

        auto* toolbar = scene.item(QStringLiteral("dropdown.toolbar"));
        // Selection 99 is the value of neither option, so the placeholder stands in and there is
        // no dot to show.
        QCOMPARE(labelOf(toolbar), QStringLiteral("Sort by"));
        QVERIFY(!tintOf(toolbar)->isVisible());

        // Setting the property from outside moves the label but does not count as a choice:
        // `chosen` at the end of the test holds no 3.
        field->setProperty("selection", 3);
        QCOMPARE(labelOf(field), QStringLiteral("No tint"));
        QVERIFY(!tintOf(field)->isVisible());

        // Open the menu and pick "Personal".
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(field));
        QList<QQuickItem*> items;
        // Collects the visible menu entries afresh on each call. The search runs from the scene's
        // root and not from the dropdown.
        const auto menuItems = [&] {
            QList<QQuickItem*> found;
            for (QQuickItem* item : UiScene::allItemsIn(scene.root())) {
                if (item->objectName() == QLatin1String("dropdown.item") && item->isVisible()) {
                    found << item;
                }
            }
            return found;
        };
        // The assignment sits inside the polled expression, so `items` is refreshed on every try
        // and ends up holding the four entries that satisfied it.
        QTRY_COMPARE((items = menuItems()).size(), 4);
        QQuickItem* personal = nullptr;
        int checks = 0;
        for (QQuickItem* item : items) {
            if (!item->isVisible()) {
                continue;
            }
            const auto* check = UiScene::itemIn(item, QStringLiteral("dropdown.item.check"));
            const auto* tint = UiScene::itemIn(item, QStringLiteral("dropdown.item.tint"));
            const QString label = item->property("text").toString();
            checks += check->isVisible() ? 1 : 0;
            // Option 3, "No tint", was selected just above, so the mark belongs there and on no
            // other entry.
            QCOMPARE(check->isVisible(), label == QLatin1String("No tint"));
            // Options 1 and 2 have a tint. Option 3 and the one labelled with the remote text have
            // none and must not show an empty dot.
            QCOMPARE(tint->isVisible(),
                     label == QLatin1String("Personal") || label == QLatin1String("Work"));
            if (label == QLatin1String("Personal")) {
                personal = item;
            }
        }
        // Guards the loop against passing without having met the marked entry.
        QCOMPARE(checks, 1);
        QVERIFY(personal != nullptr);
        // An entry has to have its size before its centre is a place to click.
        QTRY_VERIFY(personal->height() > 0 && personal->isVisible());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(personal));
        // The dropdown writes its own selection; the gallery's onActivated handler just adds to
        // `chosen`.
        QTRY_COMPARE(field->property("selection").toInt(), 1);
        QCOMPARE(labelOf(field), QStringLiteral("Personal"));

        // Choosing the selected option again writes it again.
        QMetaObject::invokeMethod(field, "choose", Q_ARG(QVariant, QVariant(1)));
        const QVariantList chosen = scene.window()->property("chosen").toList();
        // The first 1 comes from the click and the second from calling `choose` directly. Setting
        // a property to the value it already has sends no change signal, so the repeat shows up
        // because `activated` is sent for it as well.
        QCOMPARE(chosen, (QVariantList{1, 1}));
    }

    // Logos: a PNG on its tile at 0.67 of the size; otherwise the upper-cased initial tinted
    // by the exact slug.
    void sourceLogos() {
        UiScene scene;
        QVERIFY(loadGallery(scene, QStringLiteral("x")));
        auto* png = scene.item(QStringLiteral("logo.png"));
        // The gallery gives this logo's format as "PNG" and the large one's as "png"; the
        // upper-case spelling has to be accepted.
        QVERIFY(png->property("showsLogo").toBool());
        auto* image = UiScene::itemIn(png, QStringLiteral("logo.image"));
        // For a size of 24 this is 16.08.
        QCOMPARE(image->width(), 24 * 0.67);
        QCOMPARE(UiScene::itemIn(png, QStringLiteral("logo.tile"))->property("radius").toDouble(),
                 4.0);

        // Views that must fall back to an initial. "logo.jpeg" carries the same valid PNG bytes as
        // "logo.png", so the declared format decides and not the content. "logo.other" has the
        // slug "Google" with a capital and gets the plain grey, since slugs are matched exactly.
        // "logo.empty" has no name and so no initial, yet its slug still picks a tint.
        const struct {
            const char* name;
            const char* initials;
            QColor tint;
        } fallbacks[] = {
            {"logo.google", "G", QColor::fromRgbF(0.86F, 0.2F, 0.18F)},
            {"logo.jpeg", "O", QColor::fromRgbF(0, 0.47F, 0.84F)},
            {"logo.other", "Z", QColor::fromRgbF(0.5F, 0.5F, 0.5F)},
            {"logo.empty", "", QColor::fromRgbF(0.2F, 0.2F, 0.2F)},
        };
        for (const auto& f : fallbacks) {
            auto* view = scene.item(QString::fromLatin1(f.name));
            // The name is the failure message, because a loop would otherwise not tell which view
            // failed.
            QVERIFY2(!view->property("showsLogo").toBool(), f.name);
            auto* avatar = UiScene::itemIn(view, QStringLiteral("logo.fallback"));
            QVERIFY(avatar->isVisible());
            QCOMPARE(UiScene::itemIn(avatar, QStringLiteral("avatar.initials"))
                         ->property("text")
                         .toString(),
                     QString::fromLatin1(f.initials));
            QCOMPARE(avatar->property("tint").value<QColor>(), f.tint);
        }
    }

    // The banner's buttons exist only with their handlers and run them; the placeholder's
    // button needs both a title and a handler.
    void bannerAndPlaceholderButtons() {
        UiScene scene;
        QVERIFY(loadGallery(scene, QStringLiteral("Sync failed")));
        auto* full = scene.item(QStringLiteral("banner.full"));
        // The buttons are looked up within this banner, as the gallery's second banner uses the
        // same object names.
        auto* retry = UiScene::itemIn(full, QStringLiteral("state.error.banner.retry"));
        auto* dismiss = UiScene::itemIn(full, QStringLiteral("state.error.banner.dismiss"));
        QVERIFY(retry->isVisible() && dismiss->isVisible());
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(retry));
        QTRY_COMPARE(scene.window()->property("retries").toInt(), 1);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(dismiss));
        QTRY_COMPARE(scene.window()->property("dismissals").toInt(), 1);
        // Follows the dismissal on purpose: the handler ran and the banner is still there.
        QVERIFY(full->isVisible());  // the owner removes it, not the banner

        auto* bare = scene.item(QStringLiteral("banner.bare"));
        // The button is looked up and then asked whether it is visible, so in a banner without
        // handlers it is expected to be a hidden item and not a missing one.
        QVERIFY(!UiScene::itemIn(bare, QStringLiteral("state.error.banner.retry"))->isVisible());
        QVERIFY(!UiScene::itemIn(bare, QStringLiteral("state.error.banner.dismiss"))->isVisible());

        auto* empty = scene.item(QStringLiteral("empty.full"));
        auto* action = UiScene::itemIn(empty, QStringLiteral("state.empty.action"));
        QVERIFY(action->isVisible());
        // Waits for the fade-in to end before clicking the button inside the placeholder.
        QTRY_COMPARE(empty->opacity(), 1.0);
        QTest::mouseClick(scene.window(), Qt::LeftButton, {}, UiScene::centreOf(action));
        QTRY_COMPARE(scene.window()->property("emptyActions").toInt(), 1);

        // This placeholder has an action title but no handler, and neither message nor symbol, so
        // the title should be all that is left.
        auto* titleOnly = scene.item(QStringLiteral("empty.titleOnly"));
        QVERIFY(!UiScene::itemIn(titleOnly, QStringLiteral("state.empty.action"))->isVisible());
        QVERIFY(!UiScene::itemIn(titleOnly, QStringLiteral("state.empty.message"))->isVisible());
        QVERIFY(!UiScene::itemIn(titleOnly, QStringLiteral("state.empty.symbol"))->isVisible());
    }

    // Pressed buttons shrink unless motion is reduced; only an enabled button with a
    // background brightens under the pointer; rows: accent when selected, hovered or not,
    // a faint fill when hovered, none otherwise.
    void interactionStyles() {
        UiScene scene;
        QVERIFY(loadGallery(scene, QStringLiteral("x")));
        QQuickWindow* window = scene.window();
        // Moves the pointer to the item's centre and leaves it there, so hovering over the next
        // item also ends the hover on the one before.
        const auto hoverOver = [&](const char* name) {
            QQuickItem* item = scene.item(QString::fromLatin1(name));
            QTest::mouseMove(window, UiScene::centreOf(item));
            return item;
        };
        QQuickItem* filled = hoverOver("press.filled");
        // Hover arrives through the event loop, so the first effect is waited for.
        QTRY_VERIFY(filled->property("brightened").toBool());
        QVERIFY(!hoverOver("press.bare")->property("brightened").toBool());
        QQuickItem* disabled = hoverOver("press.disabled");
        QCOMPARE(disabled->property("brightened").toBool(), false);

        QTest::mousePress(window, Qt::LeftButton, {}, UiScene::centreOf(filled));
        // The shrink is animated while motion is allowed, so the final scale is waited for here
        // and again after the release.
        QTRY_COMPARE(filled->scale(), 0.96);
        QVERIFY(!filled->property("brightened").toBool());  // not while pressed
        QTest::mouseRelease(window, Qt::LeftButton, {}, UiScene::centreOf(filled));
        QTRY_COMPARE(filled->scale(), 1.0);
        Theme::instance().setReduceMotionSetting(true);
        QTest::mousePress(window, Qt::LeftButton, {}, UiScene::centreOf(filled));
        // Waits until the press has arrived. A scale of 1.0 is also the resting state, so without
        // this line the next check could pass before the button was down.
        QTRY_VERIFY(filled->property("down").toBool());
        QCOMPARE(filled->scale(), 1.0);
        QTest::mouseRelease(window, Qt::LeftButton, {}, UiScene::centreOf(filled));
        QTest::mouseMove(window, UiScene::centreOf(filled));
        QTRY_VERIFY(filled->property("brightened").toBool());  // still brightens
        // Theme outlives the scene, and the checks of the rows and the later tests expect motion
        // again.
        Theme::instance().setReduceMotionSetting(false);

        // The row's fill is a separate highlight item inside it, and its colour carries the state.
        const auto fillOf = [&](const char* name) {
            return UiScene::itemIn(scene.item(QString::fromLatin1(name)),
                                   QStringLiteral("row.highlight"))
                ->property("color")
                .value<QColor>();
        };
        // Reads the row at rest, before the pointer is moved over it further down.
        QCOMPARE(fillOf("row.plain").alpha(), 0);
        const QColor selected = fillOf("row.selected");
        // QColor::rgb() leaves the alpha out and reports the colour as opaque, so the hue and the
        // strength of the fill are compared separately.
        QCOMPARE(selected.rgb(), Theme::accent().rgb());
        // 0.1 * 255 is 25.5, which rounds to 26; the hover fill below is 0.05 * 255 = 12.75, which
        // rounds to 13.
        QCOMPARE(selected.alpha(), qRound(0.1 * 255));
        hoverOver("row.plain");
        QTRY_COMPARE(fillOf("row.plain").alpha(), qRound(0.05 * 255));
        hoverOver("row.selected");
        // Still 26 under the pointer: the hover fill is not added to the selection.
        QTRY_COMPARE(fillOf("row.selected").alpha(), qRound(0.1 * 255));
        QCOMPARE(fillOf("row.selected").rgb(), Theme::accent().rgb());
    }

    // The placeholder fades in once, unless motion is reduced: then it is whole from the first
    // frame.
    void placeholderMotion() {
        {
            // Has to be set before the scene is loaded, since the placeholder appears during the
            // load. The inner block also destroys this scene before the second one is built.
            Theme::instance().setReduceMotionSetting(true);
            UiScene scene;
            QVERIFY(loadGallery(scene, QStringLiteral("x")));
            auto* empty = scene.item(QStringLiteral("empty.full"));
            // Compared without waiting, so a fade that was merely quick would fail here.
            QCOMPARE(empty->opacity(), 1.0);
            QCOMPARE(empty->scale(), 1.0);
            Theme::instance().setReduceMotionSetting(false);
        }
        UiScene scene;
        scene.setRootProperty(QStringLiteral("remote"), QStringLiteral("x"));
        scene.setRootProperty(QStringLiteral("logoPng"), scenePng());
        QVERIFY(scene.load(kControlsGallery));
        auto* empty = scene.item(QStringLiteral("empty.full"));
        // The flag is already set when the load returns, although the opacity may still be on its
        // way to 1.0, which is what the next line waits for.
        QVERIFY(empty->property("hasAppeared").toBool());
        QTRY_COMPARE(empty->opacity(), 1.0);
        QCOMPARE(empty->scale(), 1.0);
    }

    // Digits take one width whatever the digit, so "11" is as wide as "88"; the rest of the
    // text keeps its own widths and markup stays literal.
    void tabularDigits() {
        UiScene scene;
        QVERIFY(scene.load(R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
Window {
    width: 300; height: 100; visible: true
    Column {
        TabularDigitsText { objectName: "ones"; text: "11 of 11"; font.pixelSize: 12 }
        TabularDigitsText { objectName: "eights"; text: "88 of 88"; font.pixelSize: 12 }
        TabularDigitsText { objectName: "markup"; text: "<b>7</b>"; font.pixelSize: 12 }
    }
}
)"));
        auto* ones = scene.item(QStringLiteral("ones"));
        auto* eights = scene.item(QStringLiteral("eights"));
        // Waits for the widths to be measured; two texts of width 0 would also be equal.
        QTRY_VERIFY(ones->implicitWidth() > 0);
        QCOMPARE(ones->implicitWidth(), eights->implicitWidth());
        const QList<QQuickItem*> runs = ones->childItems();
        QStringList texts;
        for (QQuickItem* run : runs) {
            // Child items without a `text` property are passed over, so the list holds just the
            // runs of text in their order.
            if (run->metaObject()->indexOfProperty("text") >= 0) {
                texts << run->property("text").toString();
            }
        }
        // Each digit is a run of its own, which is how it can be given a fixed width, while " of "
        // stays one run with its spaces and natural widths.
        QCOMPARE(texts,
                 (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral(" of "),
                              QStringLiteral("1"), QStringLiteral("1")}));
        auto* markup = scene.item(QStringLiteral("markup"));
        QStringList shown;
        for (QQuickItem* run : markup->childItems()) {
            if (run->metaObject()->indexOfProperty("textFormat") >= 0) {
                // Splitting alone would not keep a run such as "<b>" literal; its format has to be
                // plain text as well.
                QCOMPARE(run->property("textFormat").toInt(), int(Qt::PlainText));
                shown << run->property("text").toString();
            }
        }
        // Joined without a separator, the runs have to give back the text exactly, with nothing
        // lost or added at the cuts.
        QCOMPARE(shown.join(QString()), QStringLiteral("<b>7</b>"));
    }

    // Remote text with an image tag is shown as it stands in every control, and the image's
    // server sees no request, while a rich-text probe in the same scene reaches it.
    void richTextIsShownLiterally() {
        SceneRequestLog server;
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
        // The image's address ends in "/x", so a control that rendered the tag would show up in
        // the log under that path.
        const QString remote = QStringLiteral("<b>Hi</b><img src=%1x>").arg(base);
        // Declared after the server, with the probe declared after the scene: destruction runs the
        // other way, so the probe goes first, then the scene, and the server last.
        UiScene scene;
        QVERIFY(loadGallery(scene, remote));
        // The probe: the one rich text in the scene.
        std::unique_ptr<QQuickItem> probeItem = scene.addRichTextProbe(base);
        QVERIFY(probeItem != nullptr);
        // Shows that pictures in rich text do load in this scene and do reach the server. Without
        // it, an empty log would prove nothing about the controls.
        QTRY_VERIFY(server.paths.contains(QStringLiteral("/probe")));
        QCoreApplication::processEvents();
        // Compares the whole list, so one request for "/x", or a second one for the probe, fails.
        QCOMPARE(server.paths, QStringList{QStringLiteral("/probe")});

        // Counts the items that show the tag, because the loop would also pass if it found none.
        int shown = 0;
        for (QQuickItem* item : UiScene::allItemsIn(scene.root())) {
            // The probe is left out since it is rich text on purpose; items without a `textFormat`
            // have no format to compare.
            if (item == probeItem.get() || item->metaObject()->indexOfProperty("textFormat") < 0) {
                continue;
            }
            const QVariant text = item->property("text");
            if (text.toString().contains(QStringLiteral("<img"))) {
                ++shown;
                QCOMPARE(item->property("textFormat").toInt(), 0);  // Text.PlainText
            }
        }
        // The pill, both badges, the card, the banner and the placeholder.
        QCOMPARE(shown, 6);
    }

    // A screen reader's activate (the Press action) works each control as a click does: a
    // button clicks, a menu entry triggers, a check box toggles, an action behind a button
    // triggers, a row that takes taps is tapped, a QML handler runs once (alone); a disabled
    // button stays still. The check of the scenes' pictures names the controls it cannot work.
    void screenReaderActivateWorksAsAClick() {
        UiScene scene;
        // The counters tell the routes apart. In "handled", the press handler adds 1 and a click
        // would add 10; "link" adds 100 to the same counter. The two "idle" items have a role and
        // a name but nothing that reacts, and serve the check at the end.
        QVERIFY(scene.load(R"(
import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic

Window {
    id: window
    width: 480
    height: 700
    visible: true
    property int clicks: 0
    property int triggers: 0
    property int toggles: 0
    property int actions: 0
    property int taps: 0
    property int handled: 0
    property int disabledClicks: 0
    Action { id: archive; onTriggered: window.actions += 1 }
    Column {
        Button { objectName: "button"; text: "Save"; onClicked: window.clicks += 1 }
        Button {
            objectName: "handled"
            text: "Send"
            Accessible.onPressAction: window.handled += 1
            onClicked: window.handled += 10
        }
        MenuItem { objectName: "menuItem"; text: "Archive"; onTriggered: window.triggers += 1 }
        CheckBox { objectName: "checkBox"; text: "Unread"; onToggled: window.toggles += 1 }
        Button { objectName: "withAction"; text: "Archive"; action: archive }
        Button {
            objectName: "disabled"
            text: "Later"
            enabled: false
            onClicked: window.disabledClicks += 1
        }
        Rectangle {
            objectName: "row"
            width: 200
            height: 30
            Accessible.role: Accessible.ListItem
            Accessible.name: "Team stand-up"
            TapHandler { onTapped: window.taps += 1 }
        }
        Rectangle {
            objectName: "idle.row"
            width: 200
            height: 30
            Accessible.role: Accessible.Button
            Accessible.name: "Sprint planning"
        }
        Text {
            objectName: "idle.link"
            text: "Open"
            Accessible.role: Accessible.Link
            Accessible.name: text
        }
        Text {
            objectName: "link"
            text: "Learn more"
            Accessible.role: Accessible.Link
            Accessible.name: text
            Accessible.onPressAction: window.handled += 100
        }
        TextField { objectName: "field"; Accessible.name: "Title" }
        Slider { objectName: "slider"; Accessible.name: "Volume" }
    }
}
)"));
        QAccessible::setActive(true);
        // Switches accessibility off again even when a failed check leaves the test early.
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        // Performs the press through the accessibility interface, as assistive software does,
        // without any mouse event from the test. The checks come first, so a control with no
        // interface or without the action is reported by name before anything is called on it.
        const auto press = [&scene](const char* name) {
            QAccessibleInterface* node =
                QAccessible::queryAccessibleInterface(scene.item(QLatin1String(name)));
            QVERIFY2(node != nullptr && node->actionInterface() != nullptr, name);
            QVERIFY2(node->actionInterface()->actionNames().contains(
                         QAccessibleActionInterface::pressAction()),
                     name);
            node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        };
        const auto count = [&scene](const char* name) {
            return scene.window()->property(name).toInt();
        };
        press("button");
        QCOMPARE(count("clicks"), 1);
        press("handled");
        // 1 and not 11: the control's own press handler replaces the click and does not come on
        // top of it.
        QCOMPARE(count("handled"), 1);
        press("menuItem");
        QCOMPARE(count("triggers"), 1);
        press("checkBox");
        QCOMPARE(count("toggles"), 1);
        // The toggle has to reach the state too and not just send its signal.
        QVERIFY(scene.item(QStringLiteral("checkBox"))->property("checked").toBool());
        press("withAction");
        QCOMPARE(count("actions"), 1);
        press("disabled");
        // press() has just required that the disabled button offers the action, so this shows that
        // performing it has no effect.
        QCOMPARE(count("disabledClicks"), 0);
        press("row");
        // The tap is waited for, unlike the other results, which are read straight after the
        // press.
        QTRY_COMPARE(count("taps"), 1);
        press("link");
        // The 1 from "handled" plus the 100 from the link; another run of either handler would
        // change the sum.
        QCOMPARE(count("handled"), 101);
        // None of the later presses reached the first button.
        QCOMPARE(count("clicks"), 1);

        const QStringList lines = UiScene::unspokenControls(scene.window());
        // One text of all the lines, used for the failure messages and for the search for names
        // that must not occur.
        const QString found = lines.join(u'\n');
        for (const char* name : {"idle.row", "idle.link"}) {
            // The quotes are part of the search: 'row' does not occur in 'idle.row', so the short
            // names in the last loop cannot match the idle items.
            const QString item = QStringLiteral("'%1'").arg(QLatin1String(name));
            QVERIFY2(std::any_of(lines.begin(), lines.end(),
                                 [&item](const QString& line) {
                                     // The name and the complaint have to stand in the same line;
                                     // finding them in two different ones is not enough.
                                     return line.contains(item) &&
                                            line.contains(QStringLiteral("does nothing"));
                                 }),
                     qPrintable(QStringLiteral("%1 is not named:\n%2").arg(item, found)));
        }
        // The controls pressed above, plus a text field and a slider that no press was tried on;
        // these two must not be reported either, though this test gives them no press handler.
        for (const char* name : {"button", "handled", "menuItem", "checkBox", "withAction",
                                 "disabled", "row", "link", "field", "slider"}) {
            QVERIFY2(
                !found.contains(QStringLiteral("'%1'").arg(QLatin1String(name))),
                qPrintable(QStringLiteral("%1 is named:\n%2").arg(QLatin1String(name), found)));
        }
    }
};

// Provides main() and runs the private slots in the order of their declaration. The moc output is
// included after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(UiControlsSceneTest)
#include "ui_controls_scene_test.moc"
