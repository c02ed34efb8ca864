// The decisions of the update engine without a card: which component is
// written, the whole-run progress, the family number of a card type.
#include "control/firmware/update/FirmwareComponentMap.h"
#include "control/firmware/update/FirmwareFamilyTable.h"
#include "control/firmware/update/FirmwareUpdateBase.h"

#include <QtTest>

class TestFirmwareDecisions : public QObject
{
    Q_OBJECT

private slots:
    void componentNeedsUpdate_data()
    {
        QTest::addColumn<int>("lComponent");
        QTest::addColumn<bool>("bPresent");
        QTest::addColumn<bool>("bManual");
        QTest::addColumn<uint32_t>("dwCurrent");
        QTest::addColumn<uint32_t>("dwNew");
        QTest::addColumn<bool>("bPath");
        QTest::addColumn<bool>("bNeeds");
        QTest::newRow("newer Control") << int(FW_COMP_CONTROL) << true << false << 23u << 30u << true << true;
        QTest::newRow("same Control") << int(FW_COMP_CONTROL) << true << false << 30u << 30u << true << false;
        QTest::newRow("older Control") << int(FW_COMP_CONTROL) << true << false << 31u << 30u << true << false;
        QTest::newRow("newer, no path") << int(FW_COMP_CONTROL) << true << false << 23u << 30u << false << false;
        QTest::newRow("manual older Golden") << int(FW_COMP_GOLDEN) << true << true << 31u << 5u << true << true;
        QTest::newRow("manual without path") << int(FW_COMP_GOLDEN) << true << true << 1u << 5u << false << false;
        QTest::newRow("newer StarHub fitted") << int(FW_COMP_STARHUB) << true << false << 1u << 2u << true << true;
        QTest::newRow("newer StarHub not fitted")
            << int(FW_COMP_STARHUB) << false << false << 1u << 2u << true << false;
        QTest::newRow("manual module not fitted")
            << int(FW_COMP_MODULE_A) << false << true << 1u << 2u << true << false;
        QTest::newRow("component of another series")
            << int(FW_COMP_MODULE_B) << true << false << 1u << 2u << true << false;
    }
    void componentNeedsUpdate()
    {
        QFETCH(int, lComponent);
        QFETCH(bool, bPresent);
        QFETCH(bool, bManual);
        QFETCH(uint32_t, dwCurrent);
        QFETCH(uint32_t, dwNew);
        QFETCH(bool, bPath);
        QFETCH(bool, bNeeds);
        FirmwareComponentMap oMap;
        oMap.vReset({FW_COMP_CONTROL, FW_COMP_GOLDEN, FW_COMP_STARHUB, FW_COMP_POWER, FW_COMP_MODULE_A});
        ComponentInfo* po = oMap.poGet(lComponent);
        if (po) {
            po->present = bPresent;
            po->currentVersion = dwCurrent;
            oMap.vRegisterFile(lComponent, dwNew, bPath ? QStringLiteral("/f.sfw") : QString(), FirmwareHeader{},
                               bManual);
        }
        QCOMPARE(oMap.componentNeedsUpdate(lComponent), bNeeds);
        QCOMPARE(oMap.anyNeedsUpdate(), bNeeds);
    }

    void overallProgress_data()
    {
        QTest::addColumn<int>("lStep");
        QTest::addColumn<int>("lSteps");
        QTest::addColumn<int>("lPercent");
        QTest::addColumn<int>("lOverall");
        QTest::newRow("one image, start") << 1 << 1 << 0 << 0;
        QTest::newRow("one image, end") << 1 << 1 << 100 << 100;
        QTest::newRow("first of two, end") << 1 << 2 << 100 << 50;
        QTest::newRow("second of two, start") << 2 << 2 << 0 << 50;
        QTest::newRow("second of two, end") << 2 << 2 << 100 << 100;
        QTest::newRow("rounds half up") << 1 << 3 << 50 << 17;
        QTest::newRow("third of three, 1 %") << 3 << 3 << 1 << 67;
        QTest::newRow("before the first write") << 0 << 2 << 40 << 0;
        QTest::newRow("no steps") << 1 << 0 << 40 << 0;
    }
    void overallProgress()
    {
        QFETCH(int, lStep);
        QFETCH(int, lSteps);
        QFETCH(int, lPercent);
        QFETCH(int, lOverall);
        QCOMPARE(FirmwareUpdateBase::lOverallProgress(lStep, lSteps, lPercent), lOverall);
    }

    void familyNumber_data()
    {
        QTest::addColumn<uint32_t>("dwType");
        QTest::addColumn<uint32_t>("dwNumber");
        QTest::newRow("Eon 59") << 0x095911u << 59u;
        QTest::newRow("Cyr 96") << 0x079621u << 96u;
        QTest::newRow("Fyn 63") << 0x0A6300u << 63u;
        // A hex digit above 9 matches no file name.
        QTest::newRow("family 0x4A") << 0x094A00u << 1050u;
    }
    void familyNumber()
    {
        QFETCH(uint32_t, dwType);
        QFETCH(uint32_t, dwNumber);
        QCOMPARE(FirmwareFamilyTable::familyNumber(dwType), dwNumber);
    }

    void manualReasonTexts()
    {
        QCOMPARE(FirmwareUpdateBase::manualReasonText(1), QStringLiteral("Unknown firmware for this device"));
        QCOMPARE(FirmwareUpdateBase::manualReasonText(2), QStringLiteral("Minimum driver error"));
        QCOMPARE(FirmwareUpdateBase::manualReasonText(4), QStringLiteral("Minimum base firmware error"));
        QCOMPARE(FirmwareUpdateBase::manualReasonText(8), QStringLiteral("Family mismatch error"));
        QCOMPARE(FirmwareUpdateBase::manualReasonText(3), QStringLiteral("Unknown error"));
    }
};

QTEST_MAIN(TestFirmwareDecisions)
#include "test_firmware_decisions.moc"
