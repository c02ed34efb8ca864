// The monitor's sensor table without a card: which sensors a card lists by
// series and availability masks, the LAN box's own sensors, how values
// read, and how a saved log lines them up.
#include "control/core/CardInfo.h"
#include "control/core/SensorReading.h"
#include "control/core/SensorTable.h"
#include "control/diagnostics/SensorHistory.h"

#include <QtTest>

namespace {

CardInfo card(int32_t lSeries, bool bRemote = false, int32_t lLanbayType = 0, int32_t lRevision = 0)
{
    CardInfo o;
    o.lCardType = (lSeries << 16) | 0x4451;
    o.bRemote = bRemote;
    o.lLanbayType = lLanbayType;
    o.lLanbayFwVersion = lRevision;
    return o;
}

QStringList names(const QVector<SensorEntry>& aoList)
{
    QStringList as;
    for (const SensorEntry& o : aoList)
        as << o.sName;
    return as;
}

constexpr uint64_t bit(int n)
{
    return uint64_t{1} << n;
}

} // namespace

class TestSensorTable : public QObject
{
    Q_OBJECT

private slots:
    void sensorsBySeriesAndMask_data()
    {
        QTest::addColumn<int>("series");
        QTest::addColumn<quint64>("maskA");
        QTest::addColumn<quint64>("maskB");
        QTest::addColumn<QStringList>("expected");
        const quint64 all = ~quint64{0};
        QTest::newRow("empty masks") << 9 << quint64{0} << quint64{0} << QStringList();
        // Bits 1 and 2 mean other sensors on every series.
        QTest::newRow("Cyr module temperatures") << 7 << quint64(bit(1) | bit(2)) << quint64{0}
                                                 << QStringList{"ADC / DAC Temperature", "Frontend Temperature"};
        QTest::newRow("Dax module temperatures") << 8 << quint64(bit(1) | bit(2)) << quint64{0}
                                                 << QStringList{"ADC / DAC Temperature", "Frontend Temperature"};
        QTest::newRow("Eon module temperatures")
            << 9 << quint64(bit(1) | bit(2)) << quint64{0} << QStringList{"ModA Temperature", "ModB Temperature"};
        QTest::newRow("Fyn module temperatures")
            << 10 << quint64(bit(1) | bit(2) | bit(3) | bit(61)) << quint64{0}
            << QStringList{"ADC / DAC Temperature", "Frontend Temperature", "Power Temperature", "Clock Temperature"};
        // Series-bound rows stay away from other series, whatever the mask says.
        QTest::newRow("amplifier bits on Cyr")
            << 7 << quint64(bit(32) | bit(48) | bit(3) | bit(61)) << quint64{0} << QStringList();
        // Display order is the table's, not the bit order.
        QTest::newRow("order: temperatures first, then supplies")
            << 9 << quint64(bit(4) | bit(0) | bit(56) | bit(55) | bit(57)) << quint64{0}
            << QStringList{"Base FPGA Temperature", "Base Board Temperature", "Base Power Temperature", "12V Bus",
                           "Base Fan0"};
        QTest::newRow("core current after core remote")
            << 10 << quint64(bit(12) | bit(59) | bit(60)) << quint64{0} << QStringList{"Core", "Core (remote)", "Core"};
        QTest::newRow("Comp+ before Comp-")
            << 8 << quint64(bit(24) | bit(25)) << quint64{0} << QStringList{"Comp+", "Comp-"};
        QTest::newRow("mask B: first, gap, last") << 9 << quint64{0} << quint64(bit(0) | bit(10) | bit(11) | bit(16))
                                                  << QStringList{"Mod0", "Mod10", "Mod11", "Mod16"};
        QTest::newRow("mask B above bit 16 means nothing")
            << 9 << quint64{0} << quint64(bit(17) | bit(63)) << QStringList();
        QTest::newRow("all bits, old series") << 4 << all << all << QStringList();
    }

    void sensorsBySeriesAndMask()
    {
        QFETCH(int, series);
        QFETCH(quint64, maskA);
        QFETCH(quint64, maskB);
        QFETCH(QStringList, expected);
        if (series == 4) {
            // Series 4 shares the "all" rows; only the series-bound ones are missing.
            const QStringList as = names(SensorTable::aoSensors(card(series), maskA, maskB));
            QVERIFY(!as.contains("ModA Temperature") && !as.contains("ADC / DAC Temperature"));
            QCOMPARE(as.size(), 82 - 18);
            return;
        }
        QCOMPARE(names(SensorTable::aoSensors(card(series), maskA, maskB)), expected);
    }

    void entriesCarryRegisterTypeAndGroup()
    {
        const QVector<SensorEntry> ao =
            SensorTable::aoSensors(card(9), bit(1) | bit(9) | bit(19) | bit(41) | bit(58), bit(12));
        QCOMPARE(ao.size(), 6);
        const QVector<QVector<int>> expected{{500026, SensorTable::TEMPERATURE, SensorTable::MODULE},
                                             {500005, SensorTable::POWER, SensorTable::BASE_CARD},
                                             {500015, SensorTable::VOLTAGE, SensorTable::MODULE},
                                             {500063, SensorTable::CURRENT, SensorTable::MODULE},
                                             {500093, SensorTable::FAN, SensorTable::BASE_CARD},
                                             {500108, SensorTable::VOLTAGE, SensorTable::MODULE}};
        for (int i = 0; i < ao.size(); ++i)
            QCOMPARE((QVector<int>{ao[i].lRegister, ao[i].lType, ao[i].lGroup}), expected[i]);
    }

    void lanbayEntries_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addColumn<int>("boxType");
        QTest::addColumn<int>("revision");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("local card in a demo box") << false << 0x06200304 << 99 << QStringList();
        QTest::newRow("remote server card") << true << 0 << 99 << QStringList();
        QTest::newRow("box revision 30") << true << 0x02200304 << 30 << QStringList();
        QTest::newRow("box revision 31") << true << 0x02200304 << 31 << QStringList{"Temperature"};
        QTest::newRow("QX2 revision 65") << true << 0x02200304 << 65 << QStringList{"Temperature"};
        QTest::newRow("QX2 revision 66") << true << 0x02200304 << 66 << QStringList{"Temperature", "Fan0"};
        QTest::newRow("QX6 revision 66") << true << 0x06200304 << 66 << QStringList{"Temperature", "Fan0", "Fan1"};
        QTest::newRow("QX6 revision 65") << true << 0x06200304 << 65 << QStringList{"Temperature"};
    }

    void lanbayEntries()
    {
        QFETCH(bool, remote);
        QFETCH(int, boxType);
        QFETCH(int, revision);
        QFETCH(QStringList, expected);
        // One card sensor first: the box's come last.
        const QVector<SensorEntry> ao = SensorTable::aoSensors(card(9, remote, boxType, revision), bit(0), 0);
        QCOMPARE(ao.first().sName, QStringLiteral("Base FPGA Temperature"));
        QCOMPARE(names(ao).mid(1), expected);
        for (const SensorEntry& o : ao.mid(1))
            QCOMPARE(o.lGroup, int(SensorTable::LANBAY));
    }

    void formatting_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("999 mV") << 0 << 999 << "999.00 mV";
        QTest::newRow("-999 mV") << 0 << -999 << "-999.00 mV";
        QTest::newRow("1000 mV is a volt") << 0 << 1000 << "  1.00 V";
        QTest::newRow("-1000 mV") << 0 << -1000 << " -1.00 V";
        QTest::newRow("0 mV") << 0 << 0 << "  0.00 mV";
        QTest::newRow("12040 mV") << 0 << 12040 << " 12.04 V";
        QTest::newRow("rounding") << 0 << 3306 << "  3.31 V";
        QTest::newRow("wider than the field") << 0 << 2147483647 << "2147483.65 V";
        QTest::newRow("most negative") << 0 << (-2147483647 - 1) << "-2147483.65 V";
        QTest::newRow("current mA") << 1 << 118 << "118.00 mA";
        QTest::newRow("current A") << 1 << 4200 << "  4.20 A";
        QTest::newRow("power W") << 2 << 19800 << " 19.80 W";
        QTest::newRow("power mW") << 2 << 5 << "  5.00 mW";
        QTest::newRow("temperature") << 3 << 45 << QStringLiteral("    45 \u00B0C");
        QTest::newRow("below zero") << 3 << -12 << QStringLiteral("   -12 \u00B0C");
        QTest::newRow("fan") << 4 << 4200 << "  4200 RPM";
        QTest::newRow("fan standing") << 4 << 0 << "     0 RPM";
    }

    void formatting()
    {
        QFETCH(int, type);
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(SensorTable::sFormat(type, value), text);
    }

    void saveTextLinesUpValues()
    {
        const QString sText = SensorTable::sSaveText(
            QStringLiteral("Eon.4451-x4 sn 9001"), {QStringLiteral("Base card"), QStringLiteral("Module")},
            {{{"3v3", "  3.30 V"}, {"Base FPGA Temperature", QStringLiteral("    52 \u00B0C")}},
             {{"ModA0", "  3.30 V"}}});
        QCOMPARE(sText, QStringLiteral("Eon.4451-x4 sn 9001\n"
                                       "Base card\n"
                                       "    3v3:                     3.30 V\n"
                                       "    Base FPGA Temperature:     52 \u00B0C\n"
                                       "Module\n"
                                       "    ModA0:                   3.30 V\n"));
    }

    // The payload of a report stands alone: it is read after the worker may be gone.
    void readingsPackAndUnpack()
    {
        const QVector<SensorReading> ao{{"Core", "  1.00 V", 0, 0, 1000},
                                        {"Core", "  4.20 A", 0, 1, 4200},
                                        {QStringLiteral("Temperature"), QStringLiteral("    34 \u00B0C"), 2, 3, 34}};
        const QByteArray ba = SensorReading::baPack(ao);
        QVector<SensorReading> aoBack;
        QVERIFY(SensorReading::bUnpack(ba.constData(), aoBack));
        QCOMPARE(aoBack.size(), 3);
        QCOMPARE(aoBack[2].sValue, ao[2].sValue);
        QCOMPARE(aoBack[1].lType, 1);
        QCOMPARE(aoBack[1].lRaw, 4200);
        QVERIFY(SensorReading::bUnpack(SensorReading::baPack({}).constData(), aoBack));
        QVERIFY(aoBack.isEmpty());
    }

    void historyKeepsRecentValuesPerSensor()
    {
        SensorHistory oHistory;
        // "Core" the voltage and "Core" the current are two sensors.
        for (int i = 0; i < SensorHistory::MAX_POINTS + 5; ++i)
            oHistory.vAdd(i, {{"Core", "", 0, 0, 1000 + i}, {"Core", "", 0, 1, 4200}});
        QCOMPARE(oHistory.aoSeries().size(), 2);
        const auto& aoVolts = oHistory.aoSeries().first().aoPoints;
        QCOMPARE(aoVolts.size(), SensorHistory::MAX_POINTS);
        QCOMPARE(aoVolts.first(), QPointF(5, 1.005));
        QCOMPARE(aoVolts.last().y(), (1000 + SensorHistory::MAX_POINTS + 4) / 1000.0);
        QCOMPARE(oHistory.dLastTime(), double(SensorHistory::MAX_POINTS + 4));
    }
};

QTEST_GUILESS_MAIN(TestSensorTable)
#include "test_sensor_table.moc"
