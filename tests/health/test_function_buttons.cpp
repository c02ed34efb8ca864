// The main window's calibration and identification buttons on a card of the
// simulated driver: each opens its function for the selected card.
#include "control/app/CVdaqControl.h"
#include "control/core/CardInfo.h"
#include "control/core/CardNameFormatter.h"
#include "ModalDriver.h"
#include "TestPaths.h"

#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QtTest>
#include <memory>

class TestFunctionButtons : public QObject
{
    Q_OBJECT

    std::unique_ptr<CVdaqControl> m_poWindow;

    QPushButton* button(const QString& sText) const
    {
        for (QPushButton* p : m_poWindow->findChildren<QPushButton*>()) {
            if (p->text() == sText)
                return p;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        const QString sPath = TestPaths::tempDir() + QStringLiteral("/buttons.json");
        QFile oFile(sPath);
        QVERIFY(oFile.open(QIODevice::WriteOnly));
        oFile.write(R"({"cards": [{"type": "0x094451", "serial": 9301, "calibration": {"stepMs": 5}}]})");
        oFile.close();
        qputenv("VDAQ_SIM_SCENARIO", QFile::encodeName(sPath));
        qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
        qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(TestPaths::program(QStringLiteral("libvdaq_linux.so"))));
        bool bAbort = false;
        m_poWindow = std::make_unique<CVdaqControl>(&bAbort, 0);
        QVERIFY(!bAbort);
        m_poWindow->show();
        QVERIFY(m_poWindow->poSelectedCard());
        QCOMPARE(m_poWindow->poSelectedCard()->lSerialNumber, 9301);
    }

    void init() { ModalDriver::clear(); }

    void cleanupTestCase() { m_poWindow.reset(); }

    void identification()
    {
        QVERIFY(button(QStringLiteral("Identification"))->isEnabled());
        ModalDriver::expect(QStringLiteral("OK"));
        QTest::mouseClick(button(QStringLiteral("Identification")), Qt::LeftButton);
        QVERIFY(ModalDriver::waitSeen(1));
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Card ID"));
        QCOMPARE(ModalDriver::seen().first().sText,
                 QStringLiteral("The card identification LED for %1 is blinking.")
                     .arg(CardNameFormatter::sCardName(0x094451, 9301)));
    }

    // The calibration dialog waits for Start: Quit closes it at once.
    void calibration()
    {
        QVERIFY(button(QStringLiteral("&Calibration"))->isEnabled());
        ModalDriver::expect(QStringLiteral("Quit"));
        QTest::mouseClick(button(QStringLiteral("&Calibration")), Qt::LeftButton);
        QVERIFY(ModalDriver::waitSeen(1));
        QCOMPARE(ModalDriver::seen().first().sTitle,
                 QStringLiteral("Calibration ") + CardNameFormatter::sCardName(0x094451, 9301));
        QVERIFY(button(QStringLiteral("&Calibration"))->isEnabled());
    }
};

QTEST_MAIN(TestFunctionButtons)
#include "test_function_buttons.moc"
