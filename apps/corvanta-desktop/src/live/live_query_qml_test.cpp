/*
 * Runs a real `LiveQuery` on event-loop timers and checks through a QML object that its property
 * values and change signals reach bindings, for the first load and for one triggered by a posted
 * change.
 */
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <memory>

#include "live/live_query.hpp"

using namespace corvanta::desktop;

// One QML document binds a live query's properties; the bindings follow the query's loads.
class LiveQueryQmlTest : public QObject {
    Q_OBJECT

  private slots:
    void bindingsFollowLoads() {
        // Declared before the query because the query's destructor still calls `remove` on it.
        ChangeCenter center;
        qint64 loads = 0;
        LiveQuery<qint64> query(
            QStringLiteral("data.messages.updated"), {}, 0,
            [&loads](LiveQuery<qint64>::Deliver deliver) { deliver(++loads * 10); },
            LiveQueryBase::Options{&center});
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            QtObject {
                required property QtObject query
                property var count: query.result
                property bool loading: query.isLoading
                property bool loaded: query.hasLoaded
            })",
                          QUrl());
        std::unique_ptr<QObject> root(component.createWithInitialProperties(
            {{QStringLiteral("query"), QVariant::fromValue<QObject*>(&query)}}));
        QVERIFY2(root, qPrintable(component.errorString()));
        // The first load is only scheduled by the constructor, so nothing has loaded until
        // `QTRY_COMPARE` below spins the event loop.
        QCOMPARE(root->property("loaded").toBool(), false);
        QTRY_COMPARE(root->property("count").toLongLong(), 10);
        // No waiting needed: the loader delivers synchronously, so one `finishLoad()` call has
        // already published result, `isLoading` and `hasLoaded`.
        QCOMPARE(root->property("loaded").toBool(), true);
        QCOMPARE(root->property("loading").toBool(), false);

        // The "user" origin skips the quiet period; the second load then delivers 2 * 10 = 20.
        center.post(ChangeNotification{QStringLiteral("data.messages.updated"),
                                       {{"origin", QStringLiteral("user")}}});
        QTRY_COMPARE(root->property("count").toLongLong(), 20);
    }
};

QTEST_GUILESS_MAIN(LiveQueryQmlTest)
#include "live_query_qml_test.moc"
