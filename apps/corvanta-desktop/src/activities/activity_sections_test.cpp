#include <QTest>

#include "activities/activity_sections.hpp"

using namespace corvanta::desktop;

class ActivitySectionsTest : public QObject {
    Q_OBJECT

  private slots:
    void placeholder() {}
};

QTEST_MAIN(ActivitySectionsTest)
#include "activity_sections_test.moc"
