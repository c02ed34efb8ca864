/*
 * Binds the simulated driver library to the sample scenario, scans it once into a CardInventory
 * and builds a two-column tree with InfoTreeBuilder, then checks the card nodes under the local
 * root, the kernel versions read and single rows reached by a path of first-column texts.
 * initTestCase must run first, since cardNodes and rows only read the tree and inventory it leaves
 * in the members. faultsScenario switches the scenario variable and builds its own inventory and
 * tree, expecting one message box answered with OK through ModalDriver. cleanupTestCase drops the
 * inventory before the library is unbound.
 */
#include "ModalDriver.h"
#include "TestPaths.h"

#include "control/app/InfoTreeBuilder.h"
#include "control/app/InfoTreeItemType.h"
#include "control/app/WidgetInventoryUi.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"
#include "control/driver/VdaqLibrary.h"

#include <QTreeWidget>
#include <QtTest>
#include <memory>

namespace {

// Joins column 0 and column 1 of each direct child with " | ", in child order, so one QCOMPARE
// checks both texts and their order at once; a childless parent gives an empty list.
QStringList asChildTexts(QTreeWidgetItem* poParent)
{
    QStringList asTexts;
    for (int l = 0; l < poParent->childCount(); ++l)
        asTexts << poParent->child(l)->text(0) + QStringLiteral(" | ") + poParent->child(l)->text(1);
    return asTexts;
}

// At each step takes the first child whose column-0 text equals the next path element; once a step
// finds nothing the item becomes null, the loop guard stops later steps from touching it, and null
// is returned. An empty path returns the start item itself.
QTreeWidgetItem* poPath(QTreeWidgetItem* poItem, const QStringList& asPath)
{
    for (const QString& sText : asPath) {
        QTreeWidgetItem* poFound = nullptr;
        for (int l = 0; poItem && l < poItem->childCount() && !poFound; ++l)
            if (poItem->child(l)->text(0) == sText)
                poFound = poItem->child(l);
        poItem = poFound;
    }
    return poItem;
}

} // namespace

// The sample scenario shipped with the simulated platform, scanned and shown
// the way the window shows it.
class TestDemoScenarioTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cardNodes();
    void faultsScenario();
    void rows_data();
    void rows();

private:
    // Filled once in initTestCase and then read by both cardNodes and every row of rows.
    QTreeWidget m_oTree;
    std::unique_ptr<WidgetInventoryUi> m_poUi;
    std::unique_ptr<CardInventory> m_poInventory;
};

void TestDemoScenarioTree::initTestCase()
{
    qputenv("VDAQ_SIM_SCENARIO",
            QFile::encodeName(TestPaths::sourceDir() + QStringLiteral("/sim/scenarios/demo.json")));
    // Every later scan goes through this library, so the test stops here unless binding reports
    // VDAQ_BIND_OK.
    QCOMPARE(dwBindVdaqLibraryFile(TestPaths::program(QStringLiteral("libvdaq_linux.so")), false),
             uint32_t(VDAQ_BIND_OK));
    m_oTree.setColumnCount(2);
    m_oTree.show();
    m_poUi = std::make_unique<WidgetInventoryUi>(&m_oTree);
    m_poInventory = std::make_unique<CardInventory>(*m_poUi, false);
    // A healthy lab: the scan shows no box (one would fail the test).
    m_poInventory->reloadDriver();
    // The only build of m_oTree; cardNodes and rows compare against this one result.
    InfoTreeBuilder(*m_poUi, false).update(&m_oTree, *m_poInventory);
}

void TestDemoScenarioTree::cleanupTestCase()
{
    // The inventory goes first, so that nothing scanned through the library outlives its binding.
    m_poInventory.reset();
    vUnbindVdaqLibrary();
}

void TestDemoScenarioTree::cardNodes()
{
    QTreeWidgetItem* poLocal = InfoTreeBuilder::poRoot(&m_oTree, ITEM_LOCAL_ROOT);
    QCOMPARE(asChildTexts(poLocal),
             (QStringList{"Ark.3122 sn 03001 | sn 3001", "Ark.3122-Exp sn 04001 | sn 4001",
                          "Bex.4031 sn 05001 | sn 5001", "Bex.6031-Exp sn 06001 | sn 6001", "Sync Group | sync0",
                          "Dax.7731-x4 sn 08001 | sn 8001", "Mapped Eon.4451-x4 sn 09001 | sn 9001",
                          "Fyn.4451-x16 sn 10101 | sn 10101", "Demo QX2.4451-02 | sn 00777"}));
    // The demo card in a demo LAN box hangs below its box, after the box's rows.
    const QStringList asBox = asChildTexts(poLocal->child(8));
    // size() > 1 makes sure the box has rows of its own besides the card, and last() places the
    // demo card after them.
    QVERIFY2(asBox.size() > 1 && asBox.last().startsWith(QLatin1String("Demo Eon.4451-x4 sn 09101")),
             qPrintable(asBox.join(QLatin1Char(';'))));
    // Child 4 is the "Sync Group" node, whose two member cards hang below it instead of at the top
    // level.
    QCOMPARE(asChildTexts(poLocal->child(4)),
             (QStringList{"Cyr.4451-x8 sn 07001 | sn 7001", "Cyr.4451-x8 sn 07002 | sn 7002"}));
    QVERIFY(InfoTreeBuilder::poRoot(&m_oTree, ITEM_REMOTE_ROOT)->isHidden());
    // Installed cards of both generations: both kernel versions were read.
    QCOMPARE(m_poInventory->lKernelVersion(1), (5 << 24) | (4 << 16) | 2210);
    QCOMPARE(m_poInventory->lKernelVersion(2), (7 << 24) | (2 << 16) | 24000);
}

// The faults scenario for trying the error paths: its cards are marked and
// the one failing with 263 is told about.
void TestDemoScenarioTree::faultsScenario()
{
    qputenv("VDAQ_SIM_SCENARIO",
            QFile::encodeName(TestPaths::sourceDir() + QStringLiteral("/sim/scenarios/faults.json")));
    g_oVdaq.dwSetParam_i32(0, 0, 0);
    CardInventory oInventory(*m_poUi, false);
    ModalDriver::clear();
    // The answer is queued before the scan, so the box that reloadDriver raises for the card
    // failing with 263 is closed, and QTRY_COMPARE then waits until exactly one box has been seen.
    ModalDriver::expect(QStringLiteral("OK"));
    oInventory.reloadDriver();
    QTRY_COMPARE(ModalDriver::seen().size(), 1);
    QCOMPARE(ModalDriver::seen()[0].sText,
             QStringLiteral(
                 "Open of card Ark.3122 sn 03002 with handle /dev/vdaq3 failed with error:\nClock section not locked: "
                 "check the reference clock\n\nPlease check the log file that is defined in the\n\"Debug "
                 "Logging\" Section under the \"Support\" Tab\nfor more detailled information."));
    // A tree of its own, so m_oTree keeps the sample scenario that rows still reads.
    QTreeWidget oTree;
    oTree.setColumnCount(2);
    InfoTreeBuilder(*m_poUi, false).update(&oTree, oInventory);
    QCOMPARE(asChildTexts(InfoTreeBuilder::poRoot(&oTree, ITEM_LOCAL_ROOT)),
             (QStringList{"Eon.4451-x4 sn 09001 | sn 9001", "Eon.4451-x4 sn 09002 | used by other application",
                          "Cyr.4451-x8 sn 07003 | open failed: power cycle needed",
                          "Ark.3122 sn 03002 | open failed: Clock section not locked: check the reference clock"}));
    // Each entry names a row by its path below the local root and the exact value-column text it
    // must show; the first expects an empty value.
    const struct
    {
        QStringList asPath;
        QString sValue;
    } aoRows[] = {
        {{"Eon.4451-x4 sn 09002", "used by other application"}, ""},
        {{"Cyr.4451-x8 sn 07003", "Error"}, "power cycle needed"},
        {{"Ark.3122 sn 03002", "Error"}, "Clock section not locked: check the reference clock"},
    };
    for (const auto& o : aoRows) {
        QTreeWidgetItem* poItem = poPath(InfoTreeBuilder::poRoot(&oTree, ITEM_LOCAL_ROOT), o.asPath);
        QVERIFY2(poItem, qPrintable(o.asPath.join(QStringLiteral(" / "))));
        QCOMPARE(poItem->text(1), o.sValue);
    }
}

// A null sValue (QString()) asks only that the path exists; an empty but non-null one, as in "Dax
// second clock", asks that the value column be empty.
void TestDemoScenarioTree::rows_data()
{
    QTest::addColumn<QStringList>("asPath");
    QTest::addColumn<QString>("sValue");

    const QString sCyr = "Cyr.4451-x8 sn 07001";
    // All the Cyr rows go through "Sync Group", because that card hangs below the group node, not
    // below the local root.
    QTest::newRow("handle name") << QStringList{"Sync Group", sCyr, "handle name"} << "/dev/vdaq4";
    QTest::newRow("memory") << QStringList{"Sync Group", sCyr, "on-board Memory"} << "4096 MByte";
    QTest::newRow("star-hub feature") << QStringList{"Sync Group", sCyr, "Installed Card Features",
                                                     "Star-Hub for 2 Cards [Option]"}
                                      << "00000020";
    QTest::newRow("SMA option") << QStringList{"Sync Group", sCyr, "Installed Card Features",
                                               "Digital I/O option with 8 SMA connectors [Option]"}
                                << "00040000";
    QTest::newRow("extended features") << QStringList{"Sync Group", sCyr, "Installed Extended Card Features",
                                                      "Block Averaging [Option]"}
                                       << "00000002";
    QTest::newRow("firmware description")
        << QStringList{"Sync Group", sCyr, "Firmware versions", "Main Control description"} << "Fast trigger re-arm";
    QTest::newRow("star-hub members") << QStringList{"Sync Group", sCyr, "Star-Hub 2 Cards", "Star-Hub 1"}
                                      << "Idx 5 on connector 1";
    QTest::newRow("option module") << QStringList{"Sync Group", sCyr, "Installed Option-Module"}
                                   << "Digitaloption with SMA connectors";
    QTest::newRow("continuous memory") << QStringList{"Sync Group", sCyr, "Allocated Continuous Memory"} << "16 MByte";
    QTest::newRow("Dax second clock") << QStringList{"Dax.7731-x4 sn 08001", "Ext Clock 1 Features"} << "";
    QTest::newRow("Dax PXI slot row") << QStringList{"Dax.7731-x4 sn 08001", "Physical Location",
                                                     "PXI chassis slot number"}
                                      << QString();
    QTest::newRow("Bex custom modification")
        << QStringList{"Bex.4031 sn 05001", "Installed Card Features", "Custom Modification: 02"} << "20000000";
    QTest::newRow("Ark quartz 2") << QStringList{"Ark.3122 sn 03001", "Quarz 2"} << "10.000 MHz";
    QTest::newRow("Eon DDS tones") << QStringList{"Mapped Eon.4451-x4 sn 09001", "Installed Extended Card Features",
                                                  "DDS with 16 tones [Option]"}
                                   << "00000010";
    QTest::newRow("Eon FX2 module") << QStringList{"Mapped Eon.4451-x4 sn 09001", "Installed Option-Module"}
                                    << "Digitaloption with FX2 connector";
}

void TestDemoScenarioTree::rows()
{
    QFETCH(QStringList, asPath);
    QFETCH(QString, sValue);
    QTreeWidgetItem* poItem = poPath(InfoTreeBuilder::poRoot(&m_oTree, ITEM_LOCAL_ROOT), asPath);
    QVERIFY2(poItem, qPrintable(asPath.join(QStringLiteral(" / "))));
    // Skips the comparison only for a null value, so a row that must exist but shows no value
    // stays checked for existence alone.
    if (!sValue.isNull())
        QCOMPARE(poItem->text(1), sValue);
}

// Creates the application and runs the private slots in declaration order, initTestCase before the
// others and cleanupTestCase last.
QTEST_MAIN(TestDemoScenarioTree)
#include "test_demo_scenario_tree.moc"
