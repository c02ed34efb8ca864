// The device mapping without widgets: names and texts, how the stored
// mapping meets the cards present, reordering, remote rows, and the layout
// of the mapping in the driver settings store, broken values included.
#include "TestPaths.h"
#include "control/mapping/DeviceMappingModel.h"
#include "control/mapping/DeviceMappingStore.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

namespace {

// Card types of the cards the fixtures place at vdaq0, vdaq1, ...
constexpr int32_t TYPE_CYR = 0x074451;
constexpr int32_t TYPE_DAX = 0x087731;
// VISA resource names in the form sVisaName builds: VISA_A and VISA_B share NIC 0 and the address
// and differ only in the instance, VISA_C differs in NIC and address. As strings they sort A, B,
// C.
const QString VISA_A = QStringLiteral("TCPIP[0]::127.0.0.2::inst0::INSTR");
const QString VISA_B = QStringLiteral("TCPIP[0]::127.0.0.2::inst1::INSTR");
const QString VISA_C = QStringLiteral("TCPIP[1]::127.0.0.3::inst0::INSTR");

// Function-local static, so every helper and test shares one QSettings on the same user-scope
// store that DeviceMappingStore reads in load(). Each call syncs first, so values written by the
// store code through other QSettings objects are seen before a test reads or writes.
QSettings* poStore()
{
    static QSettings oStore(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrona GmbH"),
                            QStringLiteral("vdaq-driver"));
    oStore.sync();
    return &oStore;
}

// "vdaq0=vdaq1" pairs into a map.
QMap<QString, QString> oPairs(const QStringList& asPairs)
{
    // Splits each entry at its first '=': section(0, 0) is the text before it and section(1) is
    // all after it. For example, "remote0=TCPIP[0]::..." gives the key remote0. A repeated key
    // keeps the later value, and an empty list gives an empty map.
    QMap<QString, QString> oMap;
    for (const QString& s : asPairs)
        oMap.insert(s.section(QLatin1Char('='), 0, 0), s.section(QLatin1Char('='), 1));
    return oMap;
}

// Local rows as "header=key".
QStringList asRows(const QVector<MappingRow>& aoRows)
{
    // Puts the header (the name the row answers to) before the key, so rows compare directly with
    // the "name=value" lists the data rows use.
    QStringList as;
    for (const MappingRow& o : aoRows)
        as << o.sHeader + QLatin1Char('=') + o.sKey;
    return as;
}

// A model with lCards local cards (serial 100 + index) and a stored local mapping.
DeviceMappingModel oModel(int lCards, bool bEnabled, const QStringList& asLocal, const QStringList& asRemote = {})
{
    // Every card is TYPE_CYR with serial 100 + index, so card 2 has serial 102. The model comes
    // back unapplied; each test calls applyStoredMapping itself.
    DeviceMappingModel o;
    StoredMapping oStored;
    oStored.bEnabled = bEnabled;
    oStored.oLocalMapping = oPairs(asLocal);
    oStored.oRemoteMapping = oPairs(asRemote);
    o.setStoredMapping(oStored);
    for (int i = 0; i < lCards; ++i)
        o.addLocalDevice(i, TYPE_CYR, 100 + i);
    return o;
}

// The group name pads the position to two digits, so lPos 2 gives "Remote Card # 02", as the
// problem texts expect. The sync puts the values on disk before the store code reads them.
void vWriteCachedCard(int lPos, const QVariantMap& oValues)
{
    QSettings* po = poStore();
    po->beginGroup(QStringLiteral("Remote Card # %1").arg(lPos, 2, 10, QLatin1Char('0')));
    for (auto it = oValues.cbegin(); it != oValues.cend(); ++it)
        po->setValue(it.key(), it.value());
    po->endGroup();
    po->sync();
}

// Raw bytes of the settings file, or an empty array when it cannot be opened, so the before/after
// comparison in load() also works on an empty store.
QByteArray baStoreFile()
{
    QFile oFile(poStore()->fileName());
    return oFile.open(QIODevice::ReadOnly) ? oFile.readAll() : QByteArray();
}

} // namespace

class TestDeviceMappingModel : public QObject
{
    Q_OBJECT

private slots:
    // Clears every key before each data row, so nothing written by one case is read by the next.
    void init()
    {
        poStore()->clear();
        poStore()->sync();
    }

    // Only "vdaq" followed by a plain decimal with no leading zero, sign or other text yields an
    // index. Every other form, including device paths and remote names, gives -1.
    void localIndex_data()
    {
        QTest::addColumn<QString>("sName");
        QTest::addColumn<int>("lIndex");
        QTest::newRow("first") << "vdaq0" << 0;
        QTest::newRow("two digits") << "vdaq17" << 17;
        QTest::newRow("leading zero") << "vdaq01" << -1;
        QTest::newRow("no number") << "vdaq" << -1;
        QTest::newRow("device path") << "/dev/vdaq1" << -1;
        QTest::newRow("sign") << "vdaq-1" << -1;
        QTest::newRow("trailing space") << "vdaq1 " << -1;
        QTest::newRow("remote entry") << "remote0" << -1;
    }
    void localIndex()
    {
        QFETCH(QString, sName);
        QFETCH(int, lIndex);
        QCOMPARE(DeviceMappingModel::lLocalIndex(sName), lIndex);
    }

    void texts()
    {
        // A display text is "name / type text SN serial". The name part is the local name or the
        // VISA name as given.
        QCOMPARE(DeviceMappingModel::sDisplayText("vdaq0", TYPE_CYR, 12345), QString("vdaq0 / Cyr.4451-x8 SN 12345"));
        QCOMPARE(DeviceMappingModel::sVisaName(2, "10.1.1.1", 3), QString("TCPIP[2]::10.1.1.1::inst3::INSTR"));
        QCOMPARE(DeviceMappingModel::sDisplayText(VISA_A, TYPE_DAX, 7),
                 QString("TCPIP[0]::127.0.0.2::inst0::INSTR / Dax.7731-x4 SN 7"));
        // The tab caption carries "(active)" only while the mapping is on.
        QCOMPARE(DeviceMappingModel::sTabText(true), QString("Device Mapping (active)"));
        QCOMPARE(DeviceMappingModel::sTabText(false), QString("Device Mapping"));
    }

    void applyLocal_data()
    {
        QTest::addColumn<int>("lCards");
        QTest::addColumn<bool>("bEnabled");
        QTest::addColumn<QStringList>("asStored");
        QTest::addColumn<QStringList>("asRows");
        QTest::addColumn<QString>("sMessage"); // empty: applied without anything to tell

        const QStringList asIdentity2 = {"vdaq0=vdaq0", "vdaq1=vdaq1"};
        // Taken from the model's own constant, so these rows do not repeat its wording.
        const QString sMismatch = QString::fromLatin1(DeviceMappingModel::MISMATCH_TEXT);
        // With nothing stored, each card keeps its own name.
        QTest::newRow("nothing stored") << 2 << true << QStringList() << asIdentity2 << "";
        QTest::newRow("first two exchanged") << 2 << true << QStringList{"vdaq0=vdaq1", "vdaq1=vdaq0"}
                                             << QStringList{"vdaq0=vdaq1", "vdaq1=vdaq0"} << "";
        QTest::newRow("third card appended under its own name")
            << 3 << true << QStringList{"vdaq0=vdaq1", "vdaq1=vdaq0"}
            << QStringList{"vdaq0=vdaq1", "vdaq1=vdaq0", "vdaq2=vdaq2"} << "";
        // The card no stored name takes gets the name left over, as the driver gives it.
        QTest::newRow("unnamed card takes the free name")
            << 3 << true << QStringList{"vdaq0=vdaq2", "vdaq1=vdaq0"}
            << QStringList{"vdaq0=vdaq2", "vdaq1=vdaq0", "vdaq2=vdaq1"} << "";
        // Three stored names against two cards: the stored mapping is not used, the rows fall back
        // to identity, and the mismatch text is the message.
        QTest::newRow("three stored, two present")
            << 2 << true << QStringList{"vdaq0=vdaq2", "vdaq1=vdaq0", "vdaq2=vdaq1"} << asIdentity2 << sMismatch;
        // The same mismatch with the mapping off still falls back to identity, but tells nothing.
        QTest::newRow("mismatch while disabled is silent")
            << 2 << false << QStringList{"vdaq0=vdaq2", "vdaq1=vdaq0", "vdaq2=vdaq1"} << asIdentity2 << "";
        // A stored name pointing at a card that is absent (vdaq4) counts as a mismatch.
        QTest::newRow("card gone") << 2 << true << QStringList{"vdaq0=vdaq1", "vdaq1=vdaq4"} << asIdentity2
                                   << sMismatch;
        // Two problems join with a newline, the mismatch text first.
        QTest::newRow("one card under two names")
            << 2 << true << QStringList{"vdaq0=vdaq1", "vdaq1=vdaq1"} << asIdentity2
            << sMismatch + "\nStored mapping gives vdaq1 more than one device name.";
        // With the mapping off, the duplicate is still reported but the mismatch is not.
        QTest::newRow("one card under two names while disabled")
            << 2 << false << QStringList{"vdaq0=vdaq1", "vdaq1=vdaq1"} << asIdentity2
            << "Stored mapping gives vdaq1 more than one device name.";
        QTest::newRow("no local card") << 0 << true << QStringList() << QStringList() << "";
        // The names are listed in text order, so vdaq10 falls between vdaq1 and vdaq2. Rows follow
        // that string order, not numeric order.
        QStringList asEleven;
        for (const char* sz : {"0", "1", "10", "2", "3", "4", "5", "6", "7", "8", "9"})
            asEleven << QStringLiteral("vdaq%1=vdaq%1").arg(QLatin1String(sz));
        QTest::newRow("rows in text order") << 11 << false << QStringList() << asEleven << "";
    }
    void applyLocal()
    {
        QFETCH(int, lCards);
        QFETCH(bool, bEnabled);
        QFETCH(QStringList, asStored);
        QFETCH(QStringList, asRows);
        QFETCH(QString, sMessage);
        DeviceMappingModel o = oModel(lCards, bEnabled, asStored);
        // applyStoredMapping returns true exactly when the expected message is empty.
        QCOMPARE(o.applyStoredMapping(), sMessage.isEmpty());
        QCOMPARE(::asRows(o.aoLocalRows()), asRows);
        QCOMPARE(o.sMessage(), sMessage);
        // Each card shows its own text whatever name it answers to.
        for (const MappingRow& oRow : o.aoLocalRows())
            QVERIFY2(oRow.sText.startsWith(oRow.sKey + " / Cyr.4451-x8 SN "), qPrintable(oRow.sText));
    }

    // Indices are rows. A swap exchanges the keys (cards) while the headers stay in place. Equal
    // indices, or an index past the last of three rows, change nothing.
    void swapExchangesCardsNotNames_data()
    {
        QTest::addColumn<int>("lFrom");
        QTest::addColumn<int>("lTo");
        QTest::addColumn<QStringList>("asRows");
        QTest::newRow("down") << 0 << 2 << QStringList{"vdaq0=vdaq2", "vdaq1=vdaq1", "vdaq2=vdaq0"};
        QTest::newRow("up") << 1 << 0 << QStringList{"vdaq0=vdaq1", "vdaq1=vdaq0", "vdaq2=vdaq2"};
        QTest::newRow("onto itself") << 1 << 1 << QStringList{"vdaq0=vdaq0", "vdaq1=vdaq1", "vdaq2=vdaq2"};
        QTest::newRow("outside") << 1 << 3 << QStringList{"vdaq0=vdaq0", "vdaq1=vdaq1", "vdaq2=vdaq2"};
    }
    void swapExchangesCardsNotNames()
    {
        QFETCH(int, lFrom);
        QFETCH(int, lTo);
        QFETCH(QStringList, asRows);
        // Starts from the identity rows of three cards.
        DeviceMappingModel o = oModel(3, true, {});
        QVERIFY(o.applyStoredMapping());
        o.swapLocalRows(lFrom, lTo);
        QCOMPARE(::asRows(o.aoLocalRows()), asRows);
        for (const MappingRow& oRow : o.aoLocalRows())
            QVERIFY(oRow.sText.startsWith(oRow.sKey + " / "));
    }

    // Remote rows are numbered after the local ones. With two local cards they take vdaq2, vdaq3
    // and vdaq4, ordered by VISA name rather than by stored order.
    void remoteRows()
    {
        // Stored out of order, one of them no cached card any more.
        DeviceMappingModel o = oModel(2, true, {}, {"remote0=" + VISA_C, "remote1=" + VISA_A, "remote2=" + VISA_B});
        QMap<QString, MappingDevice> oKnown;
        // Fields in aggregate order: type, serial, display text, key.
        oKnown.insert(VISA_A, {TYPE_DAX, 8001, DeviceMappingModel::sDisplayText(VISA_A, TYPE_DAX, 8001), VISA_A});
        oKnown.insert(VISA_C, {TYPE_CYR, 7001, DeviceMappingModel::sDisplayText(VISA_C, TYPE_CYR, 7001), VISA_C});
        // VISA_B is deliberately left out of the known devices.
        o.setKnownRemoteDevices(oKnown);
        QVERIFY(o.applyStoredMapping());
        QCOMPARE(asRows(o.aoRemoteRows()), (QStringList{"vdaq2=" + VISA_A, "vdaq3=" + VISA_B, "vdaq4=" + VISA_C}));
        QCOMPARE(o.aoRemoteRows().at(0).sText, VISA_A + " / Dax.7731-x4 SN 8001");
        // A row whose device is not known shows the bare VISA name as its text.
        QCOMPARE(o.aoRemoteRows().at(1).sText, VISA_B);

        // No candidates to add, because every known device is already mapped.
        QVERIFY(o.oAddCandidates().isEmpty());
        // validate(false) only reports the unknown VISA_B row. validate(true) removes it and
        // renumbers, so VISA_C moves from vdaq4 to vdaq3, after which a plain check passes.
        QVERIFY(!o.validateRemoteMapping(false));
        QCOMPARE(o.aoRemoteRows().size(), 3);
        QVERIFY(!o.validateRemoteMapping(true));
        QCOMPARE(asRows(o.aoRemoteRows()), (QStringList{"vdaq2=" + VISA_A, "vdaq3=" + VISA_C}));
        QVERIFY(o.validateRemoteMapping(false));

        // After removal the rest renumber from vdaq2. Candidates map the display text to the key.
        o.removeRemoteDevices({VISA_A});
        QCOMPARE(asRows(o.aoRemoteRows()), QStringList{"vdaq2=" + VISA_C});
        QCOMPARE(o.oAddCandidates(), (QMap<QString, QString>{{oKnown[VISA_A].sDisplayText, VISA_A}}));
        // Adding an already mapped key returns false. VISA_A sorts before VISA_C, so it takes
        // vdaq2 again.
        QVERIFY(o.addRemoteDevice(VISA_A, TYPE_DAX, 8001));
        QVERIFY(!o.addRemoteDevice(VISA_A, TYPE_DAX, 8001));
        QCOMPARE(asRows(o.aoRemoteRows()), (QStringList{"vdaq2=" + VISA_A, "vdaq3=" + VISA_C}));
    }

    void load_data()
    {
        // Keys are full settings paths, "group/key".
        QTest::addColumn<QVariantMap>("oValues"); // settings path -> value
        QTest::addColumn<bool>("bEnabled");
        QTest::addColumn<QStringList>("asLocal");
        QTest::addColumn<QStringList>("asRemote");
        QTest::addColumn<QStringList>("asProblems");

        QTest::newRow("empty store") << QVariantMap() << false << QStringList() << QStringList() << QStringList();
        QTest::newRow("enabled") << QVariantMap{{"Device Mapping", 1}} << true << QStringList() << QStringList()
                                 << QStringList();
        // Only the value 1 turns the mapping on; another number reads as off with no problem
        // reported.
        QTest::newRow("other number") << QVariantMap{{"Device Mapping", 2}} << false << QStringList() << QStringList()
                                      << QStringList();
        QTest::newRow("flag no number")
            << QVariantMap{{"Device Mapping", "yes"}} << false << QStringList() << QStringList()
            << QStringList{"Stored value \"Device Mapping\" = \"yes\" is no number: the mapping is off."};
        // Reading stops at the first missing index: vdaq2 is absent, so vdaq3 is ignored without a
        // problem.
        QTest::newRow("local list ends at the gap")
            << QVariantMap{{"DevMap Local/vdaq0", "vdaq1"},
                           {"DevMap Local/vdaq1", "vdaq0"},
                           {"DevMap Local/vdaq3", "vdaq2"}}
            << false << QStringList{"vdaq0=vdaq1", "vdaq1=vdaq0"} << QStringList() << QStringList();
        // A value that is not a device name is still kept, but reported.
        QTest::newRow("local value no device name")
            << QVariantMap{{"DevMap Local/vdaq0", "card7"}, {"DevMap Local/vdaq1", "vdaq0"}} << false
            << QStringList{"vdaq0=card7", "vdaq1=vdaq0"} << QStringList()
            << QStringList{"Stored mapping vdaq0 = \"card7\" is no device name like vdaq2."};
        QTest::newRow("remote list ends at the gap")
            << QVariantMap{{"DevMap Remote/remote0", VISA_B}, {"DevMap Remote/remote2", VISA_A}} << false
            << QStringList() << QStringList{"remote0=" + VISA_B} << QStringList();
        // An empty value is skipped and reported, yet reading goes on to remote1, so only a
        // missing key ends the list.
        QTest::newRow("empty remote value left out, the rest kept")
            << QVariantMap{{"DevMap Remote/remote0", ""}, {"DevMap Remote/remote1", VISA_A}} << false << QStringList()
            << QStringList{"remote1=" + VISA_A}
            << QStringList{"Stored remote mapping remote0 is empty and was left out."};
        const QString sLong = QString(200, QLatin1Char('x'));
        // A 200-character value comes back as its first 127 characters, with no problem reported.
        QTest::newRow("long remote value cut to the buffer")
            << QVariantMap{{"DevMap Remote/remote0", sLong}} << false << QStringList()
            << QStringList{"remote0=" + sLong.left(127)} << QStringList();
    }
    void load()
    {
        QFETCH(QVariantMap, oValues);
        QFETCH(bool, bEnabled);
        QFETCH(QStringList, asLocal);
        QFETCH(QStringList, asRemote);
        QFETCH(QStringList, asProblems);
        for (auto it = oValues.cbegin(); it != oValues.cend(); ++it)
            poStore()->setValue(it.key(), it.value());
        poStore()->sync();
        // The snapshot is taken after the sync, so an equal file afterwards shows oLoad wrote
        // nothing.
        const QByteArray baBefore = baStoreFile();

        const StoredMapping o = DeviceMappingStore::oLoad();
        QCOMPARE(o.bEnabled, bEnabled);
        QCOMPARE(o.oLocalMapping, oPairs(asLocal));
        QCOMPARE(o.oRemoteMapping, oPairs(asRemote));
        QCOMPARE(o.asProblems, asProblems);
        QCOMPARE(baStoreFile(), baBefore); // reading changes nothing
    }

    // A non-numeric flag and the value "vdaq 1" (with a space) both reach the message, in load
    // order, flag first. Since the flag reads as off, the rows stay identity and
    // applyStoredMapping returns false because a message exists.
    void brokenValuesReachTheMessage()
    {
        poStore()->setValue("Device Mapping", "on");
        poStore()->setValue("DevMap Local/vdaq0", "vdaq 1");
        poStore()->sync();
        DeviceMappingModel o;
        o.setStoredMapping(DeviceMappingStore::oLoad());
        o.addLocalDevice(0, TYPE_CYR, 1);
        o.addLocalDevice(1, TYPE_CYR, 2);
        QVERIFY(!o.applyStoredMapping());
        QCOMPARE(o.sMessage(), QString("Stored value \"Device Mapping\" = \"on\" is no number: the mapping is off.\n"
                                       "Stored mapping vdaq0 = \"vdaq 1\" is no device name like vdaq2."));
        QCOMPARE(asRows(o.aoLocalRows()), (QStringList{"vdaq0=vdaq0", "vdaq1=vdaq1"}));
    }

    void knownRemoteDevices_data()
    {
        // Each map is written at position index + 1.
        QTest::addColumn<QList<QVariantMap>>("aoCards"); // Remote Card # 01, 02, ...
        QTest::addColumn<QStringList>("asTexts");
        QTest::addColumn<QStringList>("asProblems");

        const QVariantMap oA{{"IP", "127.0.0.2"}, {"NIC", 0}, {"Inst", 0}, {"Type", TYPE_DAX}, {"SN", 8001}};
        const QVariantMap oB{{"IP", "127.0.0.2"}, {"NIC", 0}, {"Inst", 1}, {"Type", TYPE_CYR}, {"SN", 7001}};
        const QVariantMap oC{{"IP", "127.0.0.3"}, {"NIC", 1}, {"Inst", 0}, {"Type", TYPE_CYR}, {"SN", 7002}};
        const QString sA = VISA_A + " / Dax.7731-x4 SN 8001";
        const QString sB = VISA_B + " / Cyr.4451-x8 SN 7001";
        const QString sC = VISA_C + " / Cyr.4451-x8 SN 7002";
        QTest::newRow("none") << QList<QVariantMap>() << QStringList() << QStringList();
        // Written as C, A, B, they come back as A, B, C, because the result is keyed and sorted by
        // VISA name.
        QTest::newRow("three") << QList<QVariantMap>{oC, oA, oB} << QStringList{sA, sB, sC} << QStringList();
        QVariantMap oNoIp = oB;
        oNoIp["IP"] = "";
        // An empty IP at position 2 ends the reading silently, so card C at position 3 is never
        // seen.
        QTest::newRow("empty IP ends the list")
            << QList<QVariantMap>{oA, oNoIp, oC} << QStringList{sA} << QStringList();
        QVariantMap oBadNic = oB;
        oBadNic["NIC"] = "first";
        // A non-numeric NIC drops only that card; reading goes on to position 3.
        QTest::newRow("broken NIC leaves that card out")
            << QList<QVariantMap>{oA, oBadNic, oC} << QStringList{sA, sC}
            << QStringList{
                   "Cached remote card \"Remote Card # 02\": NIC = \"first\" is no number; the card is left out."};
        QVariantMap oBadSerial = oB;
        oBadSerial["SN"] = "n/a";
        // A non-numeric serial keeps the card with serial 0 and reports it.
        QTest::newRow("broken serial keeps the card")
            << QList<QVariantMap>{oA, oBadSerial} << QStringList{sA, VISA_B + " / Cyr.4451-x8 SN 0"}
            << QStringList{"Cached remote card \"Remote Card # 02\": SN = \"n/a\" is no number."};
    }
    void knownRemoteDevices()
    {
        QFETCH(QList<QVariantMap>, aoCards);
        QFETCH(QStringList, asTexts);
        QFETCH(QStringList, asProblems);
        for (int i = 0; i < aoCards.size(); ++i)
            vWriteCachedCard(i + 1, aoCards.at(i));
        QStringList asSeen;
        const QMap<QString, MappingDevice> oKnown = DeviceMappingStore::oReadKnownRemoteDevices(&asSeen);
        QStringList asGot;
        for (auto it = oKnown.cbegin(); it != oKnown.cend(); ++it) {
            // Each device's own key must equal the VISA name it is filed under.
            QCOMPARE(it.value().sKey, it.key());
            asGot << it.value().sDisplayText;
        }
        QCOMPARE(asGot, asTexts);
        QCOMPARE(asSeen, asProblems);
    }

    void storeReplacesTheWholeMapping()
    {
        // Stale entries under indices the new mapping does not use; they must be gone afterwards.
        poStore()->setValue("DevMap Local/vdaq7", "vdaq3");
        poStore()->setValue("DevMap Remote/remote4", VISA_C);
        poStore()->setValue("Remote Card # 01/IP", "127.0.0.2"); // not the mapping's: must stay
        poStore()->sync();
        // Rows are header, text, key. The store writes local entries as header = key and ignores
        // the text.
        const QVector<MappingRow> aoLocal = {{"vdaq0", "", "vdaq1"}, {"vdaq1", "", "vdaq0"}, {"vdaq2", "", "vdaq2"}};
        // Remote rows are written as remote0, remote1 in row order; their vdaq headers are not
        // stored.
        const QVector<MappingRow> aoRemote = {{"vdaq3", "", VISA_A}, {"vdaq4", "", VISA_B}};
        // 0 means the write succeeded.
        QCOMPARE(DeviceMappingStore::dwStore(true, aoLocal, aoRemote), 0u);

        // A separate QSettings object reads the file as written, independent of poStore's cached
        // state.
        QSettings oCheck(QSettings::NativeFormat, QSettings::UserScope, "Veltrona GmbH", "vdaq-driver");
        QCOMPARE(oCheck.value("Device Mapping").toInt(), 1);
        oCheck.beginGroup("DevMap Local");
        // filter keeps only keys containing "vdaq", so any other key in the group is not compared.
        QCOMPARE(oCheck.childKeys().filter("vdaq"), (QStringList{"vdaq0", "vdaq1", "vdaq2"}));
        QCOMPARE(oCheck.value("vdaq0").toString(), QString("vdaq1"));
        QCOMPARE(oCheck.value("vdaq1").toString(), QString("vdaq0"));
        oCheck.endGroup();
        oCheck.beginGroup("DevMap Remote");
        QCOMPARE(oCheck.childKeys().filter("remote"), (QStringList{"remote0", "remote1"}));
        QCOMPARE(oCheck.value("remote0").toString(), VISA_A);
        oCheck.endGroup();
        QCOMPARE(oCheck.value("Remote Card # 01/IP").toString(), QString("127.0.0.2"));

        const StoredMapping oBack = DeviceMappingStore::oLoad();
        QVERIFY(oBack.bEnabled);
        QCOMPARE(oBack.oLocalMapping, oPairs({"vdaq0=vdaq1", "vdaq1=vdaq0", "vdaq2=vdaq2"}));
        QCOMPARE(oBack.oRemoteMapping, oPairs({"remote0=" + VISA_A, "remote1=" + VISA_B}));

        // An empty mapping leaves no entries behind, and the flag off.
        QCOMPARE(DeviceMappingStore::dwStore(false, {}, {}), 0u);
        const StoredMapping oEmpty = DeviceMappingStore::oLoad();
        QVERIFY(!oEmpty.bEnabled);
        QVERIFY(oEmpty.oLocalMapping.isEmpty());
        QVERIFY(oEmpty.oRemoteMapping.isEmpty());
    }

    void storeThatCannotBeWrittenSaysSo()
    {
        // The store's folder is taken by a plain file.
        const QString sFolder = QFileInfo(poStore()->fileName()).absolutePath();
        // Deletes the store's folder and the settings file inside it.
        QDir(sFolder).removeRecursively();
        QFile oBlock(sFolder);
        QVERIFY(oBlock.open(QIODevice::WriteOnly));
        oBlock.close();
        // With a plain file where the folder should be, the settings file cannot be written, and
        // dwStore reports ERR_STORE_WRITE.
        QCOMPARE(DeviceMappingStore::dwStore(true, {{"vdaq0", "", "vdaq0"}}, {}), DeviceMappingStore::ERR_STORE_WRITE);
        // Removes the blocking file so later tests can write the store again.
        QFile::remove(sFolder);
    }
};

// No widgets are needed here, so a core application suffices.
QTEST_GUILESS_MAIN(TestDeviceMappingModel)
#include "test_device_mapping_model.moc"
