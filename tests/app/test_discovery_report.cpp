// Lanbay Discovery in the main window on simulated boxes at 127.0.0.62-64:
// it says that it runs and what it found (boxes, servers, how many are
// new), keeps the selected card and the focus, and when nothing answers it
// says where it searched and why boxes usually stay silent.
#include "CachedCards.h"
#include "MainWindowHarness.h"
#include "ModalDriver.h"
#include "SimBoxProcess.h"
#include "TestPaths.h"
#include "control/app/CVdaqControl.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QNetworkInterface>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <memory>
#include <vector>

using namespace CachedCards;

class TestDiscoveryReport : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<SimBoxProcess>> m_apoBoxes;

    static QPushButton* button(CVdaqControl& oWindow, const QString& sText)
    {
        for (QPushButton* p : oWindow.findChildren<QPushButton*>())
            if (p->text() == sText)
                return p;
        return nullptr;
    }
    static const CardInfo* card(CVdaqControl& oWindow, int32_t lSerial)
    {
        for (const CardInfo* po : oWindow.poInventory()->apoLocalCards())
            if (po->lSerialNumber == lSerial)
                return po;
        return nullptr;
    }

    // Presses Lanbay Discovery from the keyboard focus and waits for its end;
    // the status line says that it runs meanwhile.
    static void discover(CVdaqControl& oWindow)
    {
        QPushButton* poDiscovery = button(oWindow, QStringLiteral("Lanbay Disco&very"));
        QVERIFY(poDiscovery);
        poDiscovery->setFocus();
        QTRY_COMPARE(oWindow.focusWidget(), poDiscovery);
        QTest::keyClick(poDiscovery, Qt::Key_Space);
        QVERIFY(oWindow.bDiscoveryRunning());
        auto* poStatus = oWindow.findChild<QLabel*>(QStringLiteral("m_poLabelStatus"));
        QVERIFY(poStatus && poStatus->isVisible());
        QVERIFY2(poStatus->text().contains("searching"), qPrintable(poStatus->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!oWindow.bDiscoveryRunning(), 15000);
    }

private slots:
    void initTestCase()
    {
        const QString sBoxes = TestPaths::sourceDir() + QStringLiteral("/tests/app/data/discovery_boxes.json");
        for (const char* pszBox : {"known", "new", "server"}) {
            auto poBox = std::make_unique<SimBoxProcess>();
            QString sError;
            QVERIFY2(poBox->bStart(
                         {QStringLiteral("--scenario"), sBoxes, QStringLiteral("--box"), QString::fromLatin1(pszBox)},
                         &sError),
                     qPrintable(sError));
            m_apoBoxes.push_back(std::move(poBox));
        }
        qputenv("VDAQ_SIM_SCENARIO", QFile::encodeName(sBoxes));
        qputenv("VDAQ_SIM_NET_TIMEOUT_MS", "1000");
        qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
        qputenv("VDAQ_DRIVER_LIBRARY", QFile::encodeName(TestPaths::program(QStringLiteral("libvdaq_linux.so"))));
    }

    void init()
    {
        oStore().clear();
        oStore().sync();
        ModalDriver::clear();
    }

    void cleanup() { QCOMPARE(ModalDriver::pending(), 0); }

    void cleanupTestCase()
    {
        for (auto& poBox : m_apoBoxes)
            poBox->iStop();
    }

    void foundBoxesAreCountedAndSelectionKept()
    {
        qputenv("VDAQ_SIM_DISCOVERY", "127.0.0.62-64");
        // The box at .62 is known from an earlier discovery.
        vStore(1, "TCPIP[0]::127.0.0.62::inst0::INSTR", 0x094451, 9621);
        auto poWindow = MainWindowHarness::poStartWindow();
        poWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(poWindow.get()));
        // The second card, not the first that a rebuild falls back to.
        QVERIFY(card(*poWindow, 9602));
        poWindow->poTree()->setCurrentItem(card(*poWindow, 9602)->poTreeItem);
        QCOMPARE(poWindow->poSelectedCard()->lSerialNumber, 9602);

        discover(*poWindow);
        QCOMPARE(ModalDriver::seen().size(), 0);
        QCOMPARE(alSerials(poWindow->poInventory()->apoRemoteCards()), (QList<int>{9621, 9631, 9641}));
        auto* poStatus = poWindow->findChild<QLabel*>(QStringLiteral("m_poLabelStatus"));
        QCOMPARE(poStatus->text(),
                 QStringLiteral("Lanbay Discovery: 2 LAN boxes found, 1 new; 1 remote server found, 1 new."));
        QVERIFY(poWindow->poSelectedCard());
        QCOMPARE(poWindow->poSelectedCard()->lSerialNumber, 9602);
        QCOMPARE(poWindow->poTree()->currentItem(), card(*poWindow, 9602)->poTreeItem);
        // The window's focus (what has it when the window is active) is
        // back on the button that started the discovery.
        QCOMPARE(poWindow->focusWidget(), button(*poWindow, QStringLiteral("Lanbay Disco&very")));

        // A second discovery: nothing is new any more, a remote card stays selected.
        poWindow->poTree()->setCurrentItem(poWindow->poInventory()->apoRemoteCards().at(1)->poTreeItem);
        QCOMPARE(poWindow->poSelectedCard()->lSerialNumber, 9631);
        discover(*poWindow);
        QCOMPARE(poStatus->text(),
                 QStringLiteral("Lanbay Discovery: 2 LAN boxes found, 0 new; 1 remote server found, 0 new."));
        QCOMPARE(poWindow->poSelectedCard()->lSerialNumber, 9631);
    }

    void nothingAnsweredSaysWhereAndWhy()
    {
        qputenv("VDAQ_SIM_DISCOVERY", "127.0.0.69");
        auto poWindow = MainWindowHarness::poStartWindow();
        ModalDriver::expect(QStringLiteral("OK"));
        discover(*poWindow);
        QCOMPARE(ModalDriver::seen().size(), 1);
        QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("No Lanbay or remote card found"));
        const QString sText = ModalDriver::seen().first().sText;
        for (const char* sz : {"UDP port 9758", "firewall", "another subnet", "broadcast domain", "Add Lanbay manually",
                               "discovery-not-working"})
            QVERIFY2(sText.contains(QLatin1String(sz)), qPrintable(sz + QStringLiteral(": ") + sText));
        // Each interface that can broadcast is named with its addresses.
        for (const QNetworkInterface& oInterface : QNetworkInterface::allInterfaces()) {
            if (!(oInterface.flags() & QNetworkInterface::CanBroadcast) ||
                !(oInterface.flags() & QNetworkInterface::IsRunning))
                continue;
            for (const QNetworkAddressEntry& oEntry : oInterface.addressEntries())
                if (oEntry.ip().protocol() == QAbstractSocket::IPv4Protocol && !oEntry.broadcast().isNull())
                    QVERIFY2(sText.contains(oEntry.broadcast().toString()), qPrintable(oEntry.broadcast().toString()));
        }
        QCOMPARE(poWindow->findChild<QLabel*>(QStringLiteral("m_poLabelStatus"))->text(),
                 QStringLiteral("Lanbay Discovery: 0 LAN boxes found, 0 new."));
    }
};

QTEST_MAIN(TestDiscoveryReport)
#include "test_discovery_report.moc"
