// "Add Lanbay manually": the model combo boxes follow each other, the address
// rule decides whether OK can be pressed.
#include "control/app/CDlgLanbayManualIP.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class TestLanbayManualDialog : public QObject
{
    Q_OBJECT

private slots:
    void startsWithQx2AndOkDisabled();
    void address_data();
    void address();
    void seriesAndFamilyFollow();
};

void TestLanbayManualDialog::startsWithQx2AndOkDisabled()
{
    CDlgLanbayManualIP oDialog;
    QCOMPARE(oDialog.windowTitle(), QStringLiteral("Add Lanbay manually"));
    QCOMPARE(oDialog.poSeries()->count(), 2);
    QCOMPARE(oDialog.poSeries()->currentText(), QStringLiteral("QX2"));
    QCOMPARE(oDialog.poSeries()->itemData(1).toUInt(), 0x06000000u);
    QCOMPARE(oDialog.poFamily()->currentText(), QStringLiteral("4450"));
    QCOMPARE(oDialog.poChannels()->currentText(), QStringLiteral("02"));
    QCOMPARE(oDialog.dwModelCode(), 0x02445002u);
    QCOMPARE(oDialog.dwInstrumentCount(), 1u);
    QCOMPARE(oDialog.poAddress()->placeholderText(), QStringLiteral("Enter IP address"));
    QVERIFY(!oDialog.poButtons()->button(QDialogButtonBox::Ok)->isEnabled());
}

void TestLanbayManualDialog::address_data()
{
    QTest::addColumn<QString>("sTyped");
    QTest::addColumn<bool>("bOk");
    QTest::newRow("10.1.1.1") << "10.1.1.1" << true;
    QTest::newRow("255.255.255.255") << "255.255.255.255" << true;
    QTest::newRow("010.1.1.1") << "010.1.1.1" << false;
    QTest::newRow("256.1.1.1") << "256.1.1.1" << false;
    QTest::newRow("three numbers") << "10.1.1" << false;
    QTest::newRow("trailing dot") << "10.1.1.1." << false;
    QTest::newRow("host name") << "lanbay.local" << false;
    QTest::newRow("empty") << "" << false;
}

void TestLanbayManualDialog::address()
{
    QFETCH(QString, sTyped);
    QFETCH(bool, bOk);
    CDlgLanbayManualIP oDialog;
    oDialog.show();
    QPushButton* poOk = oDialog.poButtons()->button(QDialogButtonBox::Ok);
    // Pasted as a whole: OK follows the address rule.
    oDialog.poAddress()->setText(sTyped);
    QCOMPARE(poOk->isEnabled(), bOk);
    // Typed key by key: a refused address never stands in the field with OK enabled.
    oDialog.poAddress()->clear();
    QTest::keyClicks(oDialog.poAddress(), sTyped);
    QCOMPARE(oDialog.sIpAddress() == sTyped && poOk->isEnabled(), bOk);
}

void TestLanbayManualDialog::seriesAndFamilyFollow()
{
    CDlgLanbayManualIP oDialog;
    oDialog.poSeries()->setCurrentIndex(1);
    QCOMPARE(oDialog.poFamily()->itemText(0), QStringLiteral("203"));
    QCOMPARE(oDialog.poFamily()->currentIndex(), 0);
    QStringList asChannels;
    for (int i = 0; i < oDialog.poChannels()->count(); ++i)
        asChannels << oDialog.poChannels()->itemText(i);
    QCOMPARE(asChannels, (QStringList{"02", "04", "08"}));

    const int iFamily = oDialog.poFamily()->findText(QStringLiteral("223"));
    QVERIFY(iFamily >= 0);
    oDialog.poFamily()->setCurrentIndex(iFamily);
    oDialog.poChannels()->setCurrentIndex(oDialog.poChannels()->findText(QStringLiteral("16")));
    QCOMPARE(oDialog.dwModelCode(), 0x06220310u);
    QCOMPARE(oDialog.dwInstrumentCount(), 4u);

    oDialog.poSeries()->setCurrentIndex(0);
    QCOMPARE(oDialog.poFamily()->currentText(), QStringLiteral("4450"));
    QCOMPARE(oDialog.dwInstrumentCount(), 1u);
}

QTEST_MAIN(TestLanbayManualDialog)
#include "test_lanbay_manual_dialog.moc"
