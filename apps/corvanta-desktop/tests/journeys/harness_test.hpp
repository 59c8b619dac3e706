/*
 * Checks the journey helpers against real Qt Quick windows, and DevCloud against real processes.
 * Qt Test builds a fresh scene before each test or data row and drops it afterwards, so typed text
 * and pushed pages never carry over. The item tests look things up by objectName, act on them and
 * wait for the visible result. The cloud tests leave the scene alone and drive a local DevCloud
 * through start, requests and stop.
 */
#pragma once

// The journey helpers on a small scene of their own: two windows, a loader, a stack view, a
// hidden and a transparent item, a field and buttons; and the development cloud started, asked
// and failing to start. Run first by the first-start journey's program.

#include <QFile>
#include <QImage>
#include <QObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <memory>

#include "journey_support.hpp"

namespace corvanta::desktop::journey {

// Qt Test calls the private slots by name: init and cleanup surround each run, and a slot ending
// in _data supplies the rows for its namesake. A failed QVERIFY or QCOMPARE returns from the slot
// at once, so later lines may rely on what earlier ones checked.
class HarnessTest : public QObject {
    Q_OBJECT

  private:
    // The tests depend on the names, texts and window widths in here. The button passes field.text
    // as it stands at the moment of the click, so text typed later would not reach the echo page.
    static constexpr const char* kScene = R"(
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window

Window {
    objectName: "harness.first"
    width: 400
    height: 300
    visible: true
    Column {
        Loader { sourceComponent: Rectangle { objectName: "inLoader"; width: 10; height: 10 } }
        Rectangle {
            objectName: "hidden"; visible: false; width: 10; height: 10
            Rectangle { objectName: "underHidden"; width: 5; height: 5 }
        }
        Rectangle { objectName: "clear"; opacity: 0; width: 10; height: 10 }
        TextField { id: field; objectName: "field"; width: 200 }
        Button {
            objectName: "button"; text: "Show"
            onClicked: stack.push(echoPage, { shown: field.text })
        }
        Button { objectName: "disabled"; text: "Off"; enabled: false }
        StackView {
            id: stack
            width: 200; height: 60
            initialItem: Item { Text { objectName: "inStack"; text: "page one" } }
        }
    }
    Component {
        id: echoPage
        Item {
            property string shown
            Text { objectName: "echo"; text: parent.shown }
        }
    }
    Window {
        objectName: "harness.second"
        width: 200
        height: 100
        visible: true
        Text { objectName: "inSecond"; text: "second window" }
    }
}
)";

    // Declared before scene_ so that it is destroyed after it: QML objects must not outlive their
    // engine.
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QObject> scene_;

  private slots:
    void init() {
        engine_ = std::make_unique<QQmlEngine>();
        QQmlComponent component(engine_.get());
        component.setData(kScene, QUrl(QStringLiteral("qrc:/harness/Scene.qml")));
        scene_.reset(component.create());
        QVERIFY2(scene_ != nullptr, qPrintable(component.errorString()));
        // The nested window has to be up as well, since tests look for items in both and count one
        // picture for each.
        QVERIFY(waitUntil([] { return shownWindows().size() == 2; }));
        for (QQuickWindow* window : shownWindows()) {
            // A window can be visible before the window system has exposed it, and only an exposed
            // one is ready to draw.
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
    }
    void cleanup() {
        // Same order as the members' own destruction: the objects first, then the engine they run
        // in.
        scene_.reset();
        engine_.reset();
    }

    void findsShownItemsInEveryWindow_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shown");
        QTest::newRow("inside a loader") << "inLoader" << true;
        QTest::newRow("inside a stack view") << "inStack" << true;
        QTest::newRow("in the second window") << "inSecond" << true;
        QTest::newRow("hidden") << "hidden" << false;
        QTest::newRow("under a hidden parent") << "underHidden" << false;
        // An item with opacity 0 still has visible set to true, so this row fails if the lookup
        // tests visibility alone.
        QTest::newRow("transparent") << "clear" << false;
        QTest::newRow("absent") << "nothing" << false;
    }
    void findsShownItemsInEveryWindow() {
        QFETCH(QString, name);
        QFETCH(bool, shown);
        QCOMPARE(findItem(name) != nullptr, shown);
        // The count also catches an item reported twice, for instance once through its window and
        // again through a container.
        QCOMPARE(findItems(name).size(), shown ? 1 : 0);
    }

    void clicksTypesAndReadsWhatIsShown() {
        QString why;
        QVERIFY2(typeInto(findItem(QStringLiteral("field")), QStringLiteral("hello journey"), &why),
                 qPrintable(why));
        QCOMPARE(textOf(findItem(QStringLiteral("field"))), QStringLiteral("hello journey"));
        // Must follow the typing, because the click copies the field's text into the new page.
        QVERIFY2(click(findItem(QStringLiteral("button")), &why), qPrintable(why));
        // The push may be animated, so both the new page's arrival and the old one's departure are
        // waited for.
        QVERIFY(waitForText(QStringLiteral("echo"), QStringLiteral("hello journey")));
        // The stack's first page has gone out of sight.
        QVERIFY(waitUntil([] { return findItem(QStringLiteral("inStack")) == nullptr; }));
        QVERIFY(isTextShown(QStringLiteral("second window")));
        QVERIFY(textsShown().contains(QStringLiteral("Show")));
    }

    void refusesWhatAPersonCannotClick_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        // The first word of the reason is the item's objectName, the second "disabled" its state.
        QTest::newRow("disabled") << "disabled"
                                  << "disabled is disabled";
        // A hidden item gives the same reason as an absent one: findItem returns null for both, so
        // click cannot tell them apart.
        QTest::newRow("hidden") << "hidden"
                                << "no such item";
        QTest::newRow("absent") << "nothing"
                                << "no such item";
    }
    void refusesWhatAPersonCannotClick() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QString why;
        QVERIFY(!click(findItem(name), &why));
        QCOMPARE(why, reason);
    }

    void waitsEndAtTheirTimeout() {
        QElapsedTimer timer;
        timer.start();
        QVERIFY(waitForItem(QStringLiteral("never"), 300) == nullptr);
        // The item inStack is there but reads "page one", so this wait runs out on the text and
        // not on a missing item.
        QVERIFY(!waitForText(QStringLiteral("inStack"), QStringLiteral("page two"), false, 300));
        // Two waits of 300 ms in a row give at least 600 ms; returning early from either would
        // fall short.
        QVERIFY(timer.elapsed() >= 600);
        QVERIFY(timer.elapsed() < 5000);
    }

    void failureReportsNamePicturesOfEveryWindow() {
        const QString report = failureReport(QStringLiteral("the step"));
        QVERIFY2(report.startsWith(QStringLiteral("the step")), qPrintable(report));
        int pictures = 0;
        QString tree;
        for (const QString& line : report.split(u'\n')) {
            // Takes what follows the last ": ", so a label may stand before the path; a line
            // without that separator is taken whole.
            const QString path = line.section(QStringLiteral(": "), -1).trimmed();
            if (path.endsWith(QStringLiteral(".png"))) {
                const QImage image(path);
                QVERIFY2(!image.isNull(), qPrintable(path));
                // The widths of the scene's two windows, 400 for the first and 200 for the second.
                QVERIFY(image.width() == 400 || image.width() == 200);
                ++pictures;
            } else if (path.endsWith(QStringLiteral("-items.txt"))) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                tree = QString::fromUtf8(file.readAll());
            }
        }
        QCOMPARE(pictures, 2);
        QVERIFY2(tree.contains(QStringLiteral("inStack \"page one\"")), qPrintable(tree));
        QVERIFY2(tree.contains(QStringLiteral("disabled \"Off\" (disabled)")), qPrintable(tree));
        // The tree leaves out what lies under a hidden parent, in line with findItem.
        QVERIFY2(!tree.contains(QStringLiteral("underHidden")), qPrintable(tree));
    }

    void theCloudStartsAnswersAndStops() {
        DevCloud cloud;
        const auto started = cloud.start();
        // error() is read only when there is no value; the same pattern guards the results below.
        QVERIFY2(started, started ? "" : qPrintable(started.error()));
        QVERIFY2(cloud.apiUrl().startsWith(QStringLiteral("http://127.0.0.1:")),
                 qPrintable(cloud.apiUrl()));
        QCOMPARE(cloud.account(), QString::fromLatin1(DevCloud::kDevelopmentEmail));
        const auto token = cloud.signIn(QString::fromLatin1(DevCloud::kDevelopmentEmail),
                                        QString::fromLatin1(DevCloud::kDevelopmentPassword));
        QVERIFY2(token, token ? "" : qPrintable(token.error()));
        const auto me = cloud.request("GET", QStringLiteral("/account/me"), *token);
        QVERIFY2(me, me ? "" : qPrintable(me.error()));
        QCOMPARE(me->status, 200);
        QCOMPARE(me->object().value(QStringLiteral("email")).toString(),
                 QString::fromLatin1(DevCloud::kDevelopmentEmail));
        cloud.stop();
        // With the cloud stopped, the request must come back as an error, not as a response with
        // some status.
        const auto gone = cloud.request("GET", QStringLiteral("/account/me"));
        QVERIFY(!gone);
    }

    // A stand-in program that writes both address lines, the relay's late as on a loaded
    // machine, then waits to be stopped.
    void readsTheServingAndRelayLines() {
        const QString path = folders().root + QStringLiteral("/two-lines-cloud");
        QFile script(path);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Asked for --help, the script prints a usage naming --state and exits with 2; otherwise
        // it goes on to the address lines. The relay line comes two seconds after the serving
        // line, so a start that returned on the first would have no relay address. The final exec
        // puts sleep in the shell's place, so stopping the process leaves no child behind.
        script.write(
            "#!/bin/sh\n"
            "[ \"$1\" = --help ] && { echo 'usage: [--state FILE]' >&2; exit 2; }\n"
            "echo 'corvanta-cloud-dev: serving http://127.0.0.1:4711 (account a@b.test)'\n"
            "sleep 2\n"
            "echo 'corvanta-cloud-dev: relay 127.0.0.1:4712'\n"
            "exec sleep 60\n");
        script.close();
        // A newly written file is not executable by default, and the script is started directly by
        // its path.
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        DevCloud cloud;
        const auto started = cloud.start({}, path);
        QVERIFY2(started, started ? "" : qPrintable(started.error()));
        QCOMPARE(cloud.apiUrl(), QStringLiteral("http://127.0.0.1:4711"));
        QCOMPARE(cloud.account(), QStringLiteral("a@b.test"));
        QCOMPARE(cloud.relayAddress(), QStringLiteral("127.0.0.1:4712"));
        // It takes the state file when its usage names one.
        QVERIFY(!cloud.stateFile().isEmpty());
        cloud.stop();
    }

    void aCloudThatDoesNotStartSaysWhatItWrote() {
        DevCloud cloud;
        // The option lacks its value, so the program runs but exits by itself; the error must
        // carry both its exit status and its output.
        const auto refused = cloud.start({QStringLiteral("--email")});
        QVERIFY(!refused);
        QVERIFY2(refused.error().contains(QStringLiteral("ended with status 2")),
                 qPrintable(refused.error()));
        QVERIFY2(refused.error().contains(QStringLiteral("usage: corvanta-cloud-dev")),
                 qPrintable(refused.error()));
        // Here no process comes up at all, which has its own message. Reusing the same object also
        // shows that a failed start does not prevent another attempt.
        const auto missing = cloud.start({}, QStringLiteral("/nonexistent/corvanta-cloud-dev"));
        QVERIFY(!missing);
        QVERIFY2(missing.error().contains(QStringLiteral("did not start")),
                 qPrintable(missing.error()));
    }
};

}  // namespace corvanta::desktop::journey
