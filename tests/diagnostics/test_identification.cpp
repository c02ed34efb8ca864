// Identification and the monitor on local and remote cards of the simulated
// driver and two simulated boxes (a LAN box and a remote server): which LED
// a selection lights, that it blinks exactly while the message is open, a
// card whose LED cannot be switched on, and the LAN box's own sensors in the
// monitor.
#include "SimBoxProcess.h"
#include "TestPaths.h"

#include "control/app/IdentificationTarget.h"
#include "control/app/InfoTreeBuilder.h"
#include "control/app/InfoTreeItemType.h"
#include "control/app/WidgetInventoryUi.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"
#include "control/diagnostics/CMonitor.h"
#include "control/driver/VdaqLibrary.h"

#include <QFile>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

namespace {

const QByteArray SCENARIO = R"({
  "cards": [
    {"type": "0x094451", "serial": 9101},
    {"type": "0x094451", "serial": 9102, "absent": [201500]}
  ],
  "boxes": {
    "lab": {"address": "127.0.0.185", "model": "QX2.4451-02", "serial": 4343, "fwVersion": 70,
            "cards": [{"type": "0x094451", "serial": 621}, {"type": "0x094451", "serial": 623}]},
    "server": {"address": "127.0.0.186", "model": "", "cards": [{"type": "0x074451", "serial": 622}]}
  }
})";

const QString BOX_CARD = QStringLiteral("TCPIP[0]::127.0.0.185::inst0::INSTR");
const QString BOX_CARD2 = QStringLiteral("TCPIP[0]::127.0.0.185::inst1::INSTR");
const QString SERVER_CARD = QStringLiteral("TCPIP[0]::127.0.0.186::inst0::INSTR");

QTreeWidgetItem* firstOfType(QTreeWidget* poTree, int lType, const QString& sText = QString())
{
    for (QTreeWidgetItemIterator it(poTree); *it; ++it) {
        if ((*it)->type() == lType && (sText.isEmpty() || (*it)->text(0) == sText))
            return *it;
    }
    return nullptr;
}

} // namespace

class TestIdentification : public QObject
{
    Q_OBJECT

    SimBoxProcess m_oLab;
    SimBoxProcess m_oServer;
    QTreeWidget m_oTree;
    std::unique_ptr<WidgetInventoryUi> m_poUi;
    std::unique_ptr<CardInventory> m_poInventory;

    CardInfo* card(int32_t lSerial) const
    {
        for (const QList<CardInfo*>* papo : {&m_poInventory->apoLocalCards(), &m_poInventory->apoRemoteCards()}) {
            for (CardInfo* po : *papo) {
                if (po->lSerialNumber == lSerial)
                    return po;
            }
        }
        return nullptr;
    }

    CardInfo* cardOf(QTreeWidgetItem* poItem) const
    {
        for (CardInfo* po : m_poInventory->apoRemoteCards() + m_poInventory->apoLocalCards()) {
            if (po->poTreeItem == poItem)
                return po;
        }
        return nullptr;
    }

    // Waits until the box has said this (after what it said before).
    static bool waitForBox(SimBoxProcess& oBox, const QByteArray& baText, int lFrom = 0)
    {
        return QTest::qWaitFor(
            [&] {
                s_abBoxOutput[&oBox] += oBox.oProcess().readAllStandardError();
                return s_abBoxOutput[&oBox].indexOf(baText, lFrom) >= 0;
            },
            5000);
    }
    static QHash<SimBoxProcess*, QByteArray> s_abBoxOutput;

private slots:
    void initTestCase()
    {
        const QString sPath = TestPaths::useScenario(SCENARIO, QStringLiteral("identify.json"));
        QVERIFY(!sPath.isEmpty());
        QString sError;
        QVERIFY2(m_oLab.bStart({"--scenario", sPath, "--box", "lab"}, &sError), qPrintable(sError));
        QVERIFY2(m_oServer.bStart({"--scenario", sPath, "--box", "server"}, &sError), qPrintable(sError));
        qputenv("VDAQ_SIM_LOG", QFile::encodeName(TestPaths::tempDir() + QStringLiteral("/driver.log")));
        QCOMPARE(dwBindVdaqLibraryFile(TestPaths::program(QStringLiteral("libvdaq_linux.so")), false), 0u);

        m_oTree.setColumnCount(2);
        m_poUi = std::make_unique<WidgetInventoryUi>(&m_oTree);
        m_poInventory = std::make_unique<CardInventory>(*m_poUi, false);
        m_poInventory->reloadDriver();
        m_poInventory->reloadDriverForDiscovery({BOX_CARD, BOX_CARD2, SERVER_CARD});
        InfoTreeBuilder oBuilder(*m_poUi, false);
        oBuilder.update(&m_oTree, *m_poInventory);
        QVERIFY(card(9101) && card(621) && card(622));
        QVERIFY(card(621)->bRemote && card(621)->lLanbayType != 0);
    }

    void cleanupTestCase()
    {
        m_poInventory.reset();
        vUnbindVdaqLibrary();
    }

    void target_data()
    {
        QTest::addColumn<QString>("select"); // "card <serial>" or "<item type>[ <text>]"
        QTest::addColumn<int>("card");       // serial of the card opened, 0: none
        QTest::addColumn<bool>("lanbayLed");
        QTest::newRow("local card") << "card 9101" << 9101 << false;
        QTest::newRow("card of a LAN box") << "card 621" << 621 << true;
        QTest::newRow("second card of a LAN box") << "card 623" << 623 << true;
        QTest::newRow("card of a remote server") << "card 622" << 622 << false;
        QTest::newRow("LAN box node") << "1003 QX2.4451-02" << 621 << true;
        QTest::newRow("LAN box information row") << "1007" << 621 << true;
        // A remote server has no LAN LED: its card shows itself.
        QTest::newRow("remote server node") << "1003 127.0.0.186" << 622 << false;
        QTest::newRow("Local root") << "1001" << 0 << false;
    }

    void target()
    {
        QFETCH(QString, select);
        QFETCH(int, card);
        QFETCH(bool, lanbayLed);
        CardInfo* poSelected = nullptr;
        QTreeWidgetItem* poCurrent = nullptr;
        const QStringList as = select.split(QLatin1Char(' '));
        if (as.first() == QLatin1String("card")) {
            poSelected = this->card(as.value(1).toInt());
            QVERIFY(poSelected);
            poCurrent = poSelected->poTreeItem;
        } else {
            poCurrent = firstOfType(&m_oTree, as.first().toInt(), as.mid(1).join(QLatin1Char(' ')));
            QVERIFY(poCurrent);
        }
        const IdentificationTarget o =
            IdentificationTarget::oFind(poCurrent, poSelected, [this](QTreeWidgetItem* p) { return cardOf(p); });
        QCOMPARE(o.poCard ? o.poCard->lSerialNumber : 0, card);
        if (card)
            QCOMPARE(o.eLed == CardIdentification::Led::Lanbay, lanbayLed);
    }

    // The LED is on exactly while the message is open.
    void localCardLed()
    {
        const drv_handle hWatch = g_oVdaq.hOpen(card(9101)->pszDeviceName);
        QVERIFY(hWatch);
        int32_t lDuring = -1;
        QString sTitle, sText;
        const uint32_t dwResult = CardIdentification::dwIdentify(
            card(9101)->pszDeviceName, CardIdentification::Led::Card, QStringLiteral("Eon.4451-x4 sn 9101"),
            [&](const QString& t, const QString& s) {
                sTitle = t;
                sText = s;
                g_oVdaq.dwGetParam_i32(hWatch, CardIdentification::REG_IDENT_LED, &lDuring);
            },
            [](const QString& t, const QString& s) { QFAIL(qPrintable(t + QLatin1String(": ") + s)); });
        QCOMPARE(dwResult, 0u);
        QCOMPARE(lDuring, 1);
        int32_t lAfter = -1;
        QCOMPARE(g_oVdaq.dwGetParam_i32(hWatch, CardIdentification::REG_IDENT_LED, &lAfter), 0u);
        QCOMPARE(lAfter, 0);
        QCOMPARE(sTitle, QStringLiteral("Card ID"));
        QCOMPARE(sText, QStringLiteral("The card identification LED for Eon.4451-x4 sn 9101 is blinking."));
        g_oVdaq.vClose(hWatch);
    }

    void boxAndServerLeds_data()
    {
        QTest::addColumn<int>("serial");
        QTest::addColumn<bool>("lanbayLed");
        QTest::addColumn<QByteArray>("on");
        QTest::addColumn<QByteArray>("off");
        QTest::addColumn<QString>("title");
        QTest::newRow("LAN box") << 621 << true << QByteArray("LAN LED blinking") << QByteArray("LAN LED steady")
                                 << "Lanbay ID";
        QTest::newRow("remote server card") << 622 << false << QByteArray("identification LED of instrument 0 blinking")
                                            << QByteArray("identification LED of instrument 0 off") << "Card ID";
    }

    void boxAndServerLeds()
    {
        QFETCH(int, serial);
        QFETCH(bool, lanbayLed);
        QFETCH(QByteArray, on);
        QFETCH(QByteArray, off);
        QFETCH(QString, title);
        SimBoxProcess& oBox = serial == 621 ? m_oLab : m_oServer;
        s_abBoxOutput[&oBox] += oBox.oProcess().readAllStandardError();
        const int lFrom = s_abBoxOutput[&oBox].size();
        bool bOnWhileOpen = false;
        bool bOffWhileOpen = true;
        QString sTitle;
        const uint32_t dwResult = CardIdentification::dwIdentify(
            card(serial)->pszDeviceName, lanbayLed ? CardIdentification::Led::Lanbay : CardIdentification::Led::Card,
            QStringLiteral("card"),
            [&](const QString& t, const QString&) {
                sTitle = t;
                bOnWhileOpen = waitForBox(oBox, on, lFrom);
                bOffWhileOpen = s_abBoxOutput[&oBox].indexOf(off, lFrom) >= 0;
            },
            [](const QString& t, const QString& s) { QFAIL(qPrintable(t + QLatin1String(": ") + s)); });
        QCOMPARE(dwResult, 0u);
        QVERIFY(bOnWhileOpen);
        QVERIFY(!bOffWhileOpen);
        QVERIFY(waitForBox(oBox, off, lFrom));
        QCOMPARE(sTitle, title);
    }

    void ledThatCannotBeSwitchedOn()
    {
        bool bInformed = false;
        QString sWarning;
        const uint32_t dwResult = CardIdentification::dwIdentify(
            card(9102)->pszDeviceName, CardIdentification::Led::Card, QStringLiteral("card"),
            [&](const QString&, const QString&) { bInformed = true; },
            [&](const QString& t, const QString& s) { sWarning = t + QLatin1String(": ") + s; });
        QCOMPARE(dwResult, 0x402u);
        QVERIFY(!bInformed);
        QVERIFY2(sWarning.startsWith(QStringLiteral("Card ID: The identification LED could not be switched on.\n\n"
                                                    "Register 201500")),
                 qPrintable(sWarning));
    }

    void cardThatCannotBeOpenedIsLeftAlone()
    {
        bool bCalled = false;
        const auto fn = [&](const QString&, const QString&) { bCalled = true; };
        QVERIFY(CardIdentification::dwIdentify("/dev/vdaq77", CardIdentification::Led::Card, QString(), fn, fn) != 0);
        QVERIFY(!bCalled);
    }

    // Remote cards in a box list the box's sensors; a remote server's do not.
    void monitorOfRemoteCards_data()
    {
        QTest::addColumn<int>("serial");
        QTest::addColumn<QString>("lanbayGroup");
        QTest::newRow("LAN box, revision 70, QX2") << 621 << "Lanbay: Temperature, Fan0";
        QTest::newRow("remote server") << 622 << "Lanbay[hidden]";
        QTest::newRow("local card") << 9101 << "Lanbay[hidden]";
    }

    void monitorOfRemoteCards()
    {
        QFETCH(int, serial);
        QFETCH(QString, lanbayGroup);
        CMonitor oMonitor(card(serial));
        QVERIFY(QTest::qWaitFor([&] { return !oMonitor.bRunning(); }, 20000));
        auto* poTree = oMonitor.findChild<QTreeWidget*>(QStringLiteral("m_poTree"));
        QCOMPARE(poTree->topLevelItemCount(), 3);
        QTreeWidgetItem* poLanbay = poTree->topLevelItem(2);
        QString sGroup = poLanbay->text(0);
        if (poLanbay->isHidden())
            sGroup += QStringLiteral("[hidden]");
        QStringList asRows;
        for (int i = 0; i < poLanbay->childCount(); ++i) {
            asRows << poLanbay->child(i)->text(0);
            QVERIFY(!poLanbay->child(i)->text(1).trimmed().isEmpty());
        }
        if (!asRows.isEmpty())
            sGroup += QStringLiteral(": ") + asRows.join(QStringLiteral(", "));
        QCOMPARE(sGroup, lanbayGroup);
        QVERIFY(poTree->topLevelItem(0)->childCount() > 10);
    }
};

QHash<SimBoxProcess*, QByteArray> TestIdentification::s_abBoxOutput;

QTEST_MAIN(TestIdentification)
#include "test_identification.moc"
