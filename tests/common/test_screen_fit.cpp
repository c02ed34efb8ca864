// Windows kept inside the screen: a geometry from a larger screen or
// another scale is shrunk and moved into the available area.
#include "common/ScreenFit.h"

#include <QtTest>

class TestScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void fitInto_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        // A panel of 32 px at the top: the available area starts below it.
        const QRect oLaptop(0, 32, 1280, 768);
        QTest::newRow("inside stays") << QRect(100, 100, 800, 600) << oLaptop << QRect(100, 100, 800, 600);
        QTest::newRow("too tall: shrunk, moved up")
            << QRect(100, 200, 800, 1100) << oLaptop << QRect(100, 32, 800, 768);
        QTest::newRow("scale 1.5 first start: both shrunk")
            << QRect(0, 0, 1500, 1100) << oLaptop << QRect(0, 32, 1280, 768);
        QTest::newRow("right of the edge: moved back")
            << QRect(1000, 100, 800, 600) << oLaptop << QRect(480, 100, 800, 600);
        QTest::newRow("above and left: moved in") << QRect(-300, -50, 400, 300) << oLaptop << QRect(0, 32, 400, 300);
        QTest::newRow("second screen on the right")
            << QRect(2000, 900, 1000, 500) << QRect(1920, 0, 1280, 1024) << QRect(2000, 524, 1000, 500);
        QTest::newRow("no screen: as it was") << QRect(5, 5, 3000, 2000) << QRect() << QRect(5, 5, 3000, 2000);
    }

    void fitInto()
    {
        QFETCH(QRect, window);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        QCOMPARE(ScreenFit::oFitInto(window, available), expected);
    }

    // The frame (title bar, borders) fits too: the inner rectangle moves in by it.
    void frameFitsToo()
    {
        const QMargins oFrame(4, 30, 4, 4);
        const QRect oClient = ScreenFit::oFitInto(QRect(0, 0, 1280, 800), oFrame, QRect(0, 0, 1280, 800));
        QCOMPARE(oClient, QRect(4, 30, 1272, 766));
        QCOMPARE(oClient.marginsAdded(oFrame), QRect(0, 0, 1280, 800));
    }
};

QTEST_MAIN(TestScreenFit)
#include "test_screen_fit.moc"
