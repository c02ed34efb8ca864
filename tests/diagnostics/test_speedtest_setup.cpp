// "Speed Test Setup": what it reads from and writes to the "Speedtest" key,
// the modes a card-less run allows, the rules that keep OK disabled with
// their texts, from/to order, and the folder chooser.
#include "ModalDriver.h"
#include "TestPaths.h"
#include "control/diagnostics/CSpeedTestDialog.h"
#include "control/diagnostics/SpeedTestStore.h"
#include "control/driver/DriverSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

uint32_t dwStored(const char* szName)
{
    uint32_t dw = 0xDEAD;
    DrvRegReadDword(SpeedTestStore::KEY, szName, &dw, 0xDEAD, false);
    return dw;
}

QList<QComboBox*> combos(QGroupBox* po)
{
    return po->findChildren<QComboBox*>();
}

QGroupBox* group(QDialog& o, const QString& sTitle)
{
    for (QGroupBox* po : o.findChildren<QGroupBox*>()) {
        if (po->title() == sTitle)
            return po;
    }
    return nullptr;
}

void vChoose(QComboBox* po, const QString& sText)
{
    po->setCurrentIndex(po->findText(sText));
}

} // namespace

class TestSpeedTestSetup : public QObject
{
    Q_OBJECT

    SpeedStandardSetup m_oStd;
    SpeedFifoSetup m_oFifo;
    SpeedHdSetup m_oHd;

    QPushButton* ok(QDialog& o) { return o.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok); }
    QString error(QDialog& o) { return o.findChild<QLabel*>(QStringLiteral("m_poError"))->text(); }

private slots:
    void init()
    {
        DrvRegDeleteKey(SpeedTestStore::KEY);
        m_oStd = SpeedStandardSetup();
        m_oFifo = SpeedFifoSetup();
        m_oHd = SpeedHdSetup();
        ModalDriver::clear();
    }

    void readsTheStoreAndCreatesMissingValues()
    {
        DrvRegWriteDword(SpeedTestStore::KEY, "StandardMin", 64, true);
        DrvRegWriteString(SpeedTestStore::KEY, "HdDir", qPrintable(TestPaths::tempDir()), true);
        CSpeedTestDialog oDialog(&m_oStd, &m_oFifo, &m_oHd, true, false, true, true);
        QCOMPARE(m_oStd.dwMinKiB, 64u);
        QCOMPARE(combos(group(oDialog, "Standard Mode")).value(0)->currentText(), QStringLiteral("64 K"));
        QCOMPARE(combos(group(oDialog, "Standard Mode")).value(1)->currentText(), QStringLiteral("4096 K"));
        QCOMPARE(oDialog.findChild<QLineEdit*>()->text(), TestPaths::tempDir());
        for (const char* sz : {"StandardMax", "StandardRead", "StandardWrite", "StandardRun", "FifoMin", "FifoMax",
                               "FifoRead", "FifoRun", "HdTestfilesize", "HdMin", "HdMax", "HdWriteOnly", "HdRun"})
            QVERIFY2(dwStored(sz) != 0xDEAD, sz);
        QCOMPARE(dwStored("HdTestfilesize"), 4096u);
        QVERIFY(ok(oDialog)->isEnabled());
    }

    void withoutCardOnlyTheDisk()
    {
        CSpeedTestDialog oDialog(&m_oStd, &m_oFifo, &m_oHd, false, false, false, true);
        QVERIFY(!group(oDialog, "Standard Mode")->isEnabled());
        QVERIFY(!group(oDialog, "Fifo Mode")->isEnabled());
        QVERIFY(group(oDialog, "&Harddisk Speedtest")->isChecked());
        QVERIFY(ok(oDialog)->isEnabled());
        group(oDialog, "&Harddisk Speedtest")->setChecked(false);
        QCOMPARE(error(oDialog), QStringLiteral("Please select at least one test mode."));
        QVERIFY(!ok(oDialog)->isEnabled());
    }

    void rules_data()
    {
        QTest::addColumn<bool>("std");
        QTest::addColumn<bool>("directions");
        QTest::addColumn<uint>("fileMiB");
        QTest::addColumn<uint>("hdMaxKiB");
        QTest::addColumn<QString>("text");
        QTest::newRow("valid") << true << true << 64u << 4096u << "";
        QTest::newRow("no direction") << true << false << 64u << 4096u
                                      << "Please select at least one transfer direction for Standard Mode.";
        QTest::newRow("directions do not matter without the mode") << false << false << 64u << 4096u << "";
        QTest::newRow("file larger than the volume")
            << true << true << 0xFFFFFFF0u << 4096u << "Not enough space left on device for selected test file size.";
        QTest::newRow("file as large as the largest block") << true << true << 8u << 8192u << "";
        QTest::newRow("file smaller than the largest block")
            << true << true << 4u << 8192u << "The test file of 4 MiB is smaller than the block size 8192 kiB.";
    }

    void rules()
    {
        QFETCH(bool, std);
        QFETCH(bool, directions);
        QFETCH(uint, fileMiB);
        QFETCH(uint, hdMaxKiB);
        QFETCH(QString, text);
        m_oHd.strDir = TestPaths::tempDir();
        m_oHd.dwFileSizeMiB = fileMiB;
        m_oHd.dwMaxKiB = hdMaxKiB;
        CSpeedTestDialog oDialog(&m_oStd, &m_oFifo, &m_oHd, true, false, true, false);
        group(oDialog, "Standard Mode")->setChecked(std);
        for (QCheckBox* po : group(oDialog, "Standard Mode")->findChildren<QCheckBox*>())
            po->setChecked(directions);
        QCOMPARE(error(oDialog), text);
        QCOMPARE(ok(oDialog)->isEnabled(), text.isEmpty());
    }

    void fromNeverAboveTo()
    {
        CSpeedTestDialog oDialog(&m_oStd, &m_oFifo, &m_oHd, true, false, true, false);
        QList<QComboBox*> ao = combos(group(oDialog, "Standard Mode"));
        vChoose(ao[0], "8192 K");
        QCOMPARE(ao[1]->currentText(), QStringLiteral("8192 K"));
        vChoose(ao[1], "32 K");
        QCOMPARE(ao[0]->currentText(), QStringLiteral("32 K"));
        // The FIFO "to" list starts at 8 K.
        QList<QComboBox*> aoFifo = combos(group(oDialog, "Fifo Mode"));
        QCOMPARE(aoFifo[0]->itemText(0), QStringLiteral("4 K"));
        QCOMPARE(aoFifo[1]->itemText(0), QStringLiteral("8 K"));
        QCOMPARE(aoFifo[1]->itemText(aoFifo[1]->count() - 1), QStringLiteral("262144 K"));
        QList<QComboBox*> aoHd = combos(group(oDialog, "&Harddisk Speedtest"));
        QCOMPARE(aoHd.last()->itemText(aoHd.last()->count() - 1), QStringLiteral("524288 K"));
    }

    void storedOnlyWithSetAsDefault_data()
    {
        QTest::addColumn<bool>("setAsDefault");
        QTest::newRow("set as default") << true;
        QTest::newRow("this run only") << false;
    }

    void storedOnlyWithSetAsDefault()
    {
        QFETCH(bool, setAsDefault);
        DrvRegWriteDword(SpeedTestStore::KEY, "FifoRead", 0, true);
        CSpeedTestDialog oDialog(&m_oStd, &m_oFifo, &m_oHd, true, true, false, true);
        vChoose(combos(group(oDialog, "Standard Mode"))[0], "256 K");
        vChoose(combos(group(oDialog, "Fifo Mode"))[1], "64 K");
        oDialog.findChild<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly)->setChecked(setAsDefault);
        QCOMPARE(oDialog.findChild<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly)->text(),
                 QStringLiteral("Set as default"));
        ok(oDialog)->click();
        QCOMPARE(oDialog.result(), int(QDialog::Accepted));
        QCOMPARE(m_oStd.dwMinKiB, 256u);
        QCOMPARE(m_oFifo.dwMaxKiB, 64u);
        QVERIFY(m_oFifo.bWrite && !m_oFifo.bRead);
        QCOMPARE(dwStored("StandardMin"), setAsDefault ? 256u : 16u);
        QCOMPARE(dwStored("FifoMax"), setAsDefault ? 64u : 4096u);
        QCOMPARE(dwStored("FifoRead"), 0u);
    }

    void folderChooser()
    {
        const QString sFolder = TestPaths::tempDir();
        CSpeedTestDialog oDialog(&m_oStd, &m_oFifo, &m_oHd, false, false, false, false);
        ModalDriver::expectFile(sFolder);
        group(oDialog, "&Harddisk Speedtest")->findChild<QPushButton*>()->click();
        QCOMPARE(ModalDriver::seen().value(0).sTitle, QStringLiteral("Choose a directory"));
        QCOMPARE(oDialog.findChild<QLineEdit*>()->text(), sFolder);
        QVERIFY(combos(group(oDialog, "&Harddisk Speedtest"))[0]->count() > 1);
        QCOMPARE(combos(group(oDialog, "&Harddisk Speedtest"))[0]->itemText(0), QStringLiteral("4 MB"));
    }
};

QTEST_MAIN(TestSpeedTestSetup)
#include "test_speedtest_setup.moc"
