/*
 * Builds a Qt Test executable around a QObject class declared here.
 */
#include <QTest>
class ConnectionsSceneTest : public QObject {
    Q_OBJECT
};
QTEST_MAIN(ConnectionsSceneTest)
#include "connections_scene_test.moc"
