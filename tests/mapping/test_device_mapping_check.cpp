// The support report's verdicts on the stored device mapping: each entry
// against the local cards present, the cached remote cards and the remote
// cards that answer now, as a table of cases without widgets.
#include "control/mapping/DeviceMappingCheck.h"

#include <QtTest>

namespace {

using Devices = QMap<QString, MappingDevice>;
using Names = QMap<QString, QString>;

Devices oDevices(std::initializer_list<MappingDevice> aoDevices)
{
    Devices oMap;
    for (const MappingDevice& o : aoDevices)
        oMap.insert(o.sKey, o);
    return oMap;
}

const char* const VISA_A = "TCPIP[0]::192.168.1.7::inst0::INSTR";
const char* const VISA_B = "TCPIP[0]::192.168.1.8::inst1::INSTR";

} // namespace

Q_DECLARE_METATYPE(StoredMapping)
Q_DECLARE_METATYPE(Devices)

class TestDeviceMappingCheck : public QObject
{
    Q_OBJECT

private slots:
    void verdicts_data()
    {
        QTest::addColumn<StoredMapping>("oStored");
        QTest::addColumn<Devices>("oLocal");
        QTest::addColumn<Devices>("oKnown");
        QTest::addColumn<Devices>("oNow");
        QTest::addColumn<QStringList>("asExpected");

        const Devices oTwoLocal = oDevices({{0x074451, 7001, "vdaq0 / x", "vdaq0"}, {0x094451, 9001, "", "vdaq1"}});
        const Devices oKnownA = oDevices({{0x094451, 12001, "", VISA_A}});
        const QString sA = QLatin1String(VISA_A);

        QTest::newRow("nothing stored") << StoredMapping{} << oTwoLocal << oKnownA << Devices() << QStringList();
        QTest::newRow("local names exchanged, both cards present")
            << StoredMapping{true, Names{{"vdaq0", "vdaq1"}, {"vdaq1", "vdaq0"}}, {}, {}} << oTwoLocal << Devices()
            << Devices() << QStringList{"vdaq0 -> vdaq1: fits", "vdaq1 -> vdaq0: fits"};
        QTest::newRow("local card gone")
            << StoredMapping{true, Names{{"vdaq0", "vdaq3"}}, {}, {}} << oTwoLocal << Devices() << Devices()
            << QStringList{"vdaq0 -> vdaq3: no longer fits: no card is at vdaq3 now, so the driver cannot use the "
                           "local mapping"};
        QTest::newRow("switched off, still named")
            << StoredMapping{false, Names{{"vdaq1", "vdaq5"}}, {}, {}} << oTwoLocal << Devices() << Devices()
            << QStringList{"vdaq1 -> vdaq5: no longer fits: no card is at vdaq5 now, so the driver cannot use the "
                           "local mapping"};
        QTest::newRow("one card, two names")
            << StoredMapping{true, Names{{"vdaq0", "vdaq1"}, {"vdaq1", "vdaq1"}}, {}, {}} << oTwoLocal << Devices()
            << Devices()
            << QStringList{"vdaq0 -> vdaq1: fits", "vdaq1 -> vdaq1: no longer fits: vdaq1 is given more than one "
                                                   "device name, which the driver refuses"};
        QTest::newRow("no local card at all")
            << StoredMapping{true, Names{{"vdaq0", "vdaq0"}}, {}, {}} << Devices() << Devices() << Devices()
            << QStringList{"vdaq0 -> vdaq0: no longer fits: no card is at vdaq0 now, so the driver cannot use the "
                           "local mapping"};
        QTest::newRow("remote card cached, box not asked")
            << StoredMapping{true, {}, Names{{"remote0", sA}}, {}} << oTwoLocal << oKnownA << Devices()
            << QStringList{"remote0 -> " + sA + ": fits"};
        QTest::newRow("remote card no longer cached")
            << StoredMapping{true, {}, Names{{"remote0", QLatin1String(VISA_B)}}, {}} << oTwoLocal << oKnownA
            << Devices()
            << QStringList{QStringLiteral("remote0 -> %1: no longer fits: %1 is no cached remote card any more")
                               .arg(QLatin1String(VISA_B))};
        QTest::newRow("the same remote card answers")
            << StoredMapping{true, {}, Names{{"remote0", sA}}, {}} << oTwoLocal << oKnownA
            << oDevices({{0x094451, 12001, "", VISA_A}}) << QStringList{"remote0 -> " + sA + ": fits"};
        QTest::newRow("another card answers at that address")
            << StoredMapping{true, {}, Names{{"remote0", sA}}, {}} << oTwoLocal << oKnownA
            << oDevices({{0x074451, 12002, "", VISA_A}})
            << QStringList{"remote0 -> " + sA + ": no longer fits: mapped to " + sA + " / Eon.4451-x4 SN 12001, but " +
                           sA + " / Cyr.4451-x8 SN 12002 answers there now"};
        QTest::newRow("unusable stored values named")
            << StoredMapping{true, {}, {}, {"Stored remote mapping remote1 is empty and was left out."}} << oTwoLocal
            << oKnownA << Devices()
            << QStringList{"stored values: Stored remote mapping remote1 is empty and was left out."};
    }
    void verdicts()
    {
        QFETCH(StoredMapping, oStored);
        QFETCH(Devices, oLocal);
        QFETCH(Devices, oKnown);
        QFETCH(Devices, oNow);
        QFETCH(QStringList, asExpected);
        // "entry: problem" per verdict, "entry: fits" when it has none.
        QStringList asGot;
        for (const MappingVerdict& o : DeviceMappingCheck::aoCheck(oStored, oLocal, oKnown, oNow))
            asGot << o.sEntry + QStringLiteral(": ") + (o.sProblem.isEmpty() ? QStringLiteral("fits") : o.sProblem);
        QCOMPARE(asGot, asExpected);
    }
};

QTEST_GUILESS_MAIN(TestDeviceMappingCheck)
#include "test_device_mapping_check.moc"
