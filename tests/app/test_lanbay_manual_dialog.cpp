// "Add Lanbay manually": the model combo boxes follow each other, the address
// rule decides whether OK can be pressed.
#include "control/app/CDlgLanbayManualIP.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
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
    QTest::addColumn<QString>("sWhy"); // part of the reason shown below the field
    QTest::newRow("10.1.1.1") << "10.1.1.1" << true << "";
    QTest::newRow("255.255.255.255") << "255.255.255.255" << true << "";
    QTest::newRow("010.1.1.1") << "010.1.1.1" << false << "Number 1 (\"010\") has a leading zero: write \"10\"";
    QTest::newRow("10.0.0.01") << "10.0.0.01" << false << "Number 4 (\"01\") has a leading zero: write \"1\"";
    QTest::newRow("256.1.1.1") << "256.1.1.1" << false << "Number 1 (256) is above 255";
    QTest::newRow("three numbers") << "10.1.1" << false << "four numbers separated by dots (3 so far)";
    QTest::newRow("trailing dot") << "10.1.1.1." << false << "this one has 5 parts";
    QTest::newRow("two dots") << "10..1.1" << false << "Number 2 is empty";
    QTest::newRow("host name") << "lanbay.local" << false << "\"l\" is not allowed";
    QTest::newRow("empty") << "" << false << "Enter the IPv4 address";
}

void TestLanbayManualDialog::address()
{
    QFETCH(QString, sTyped);
    QFETCH(bool, bOk);
    QFETCH(QString, sWhy);
    CDlgLanbayManualIP oDialog;
    oDialog.show();
    QPushButton* poOk = oDialog.poButtons()->button(QDialogButtonBox::Ok);
    // Pasted as a whole: OK follows the address rule.
    oDialog.poAddress()->setText(sTyped);
    QCOMPARE(poOk->isEnabled(), bOk);
    // Typed key by key: every key stays in the field (none is dropped
    // unseen), OK only for a whole address, and the reason is shown.
    oDialog.poAddress()->clear();
    QTest::keyClicks(oDialog.poAddress(), sTyped);
    QCOMPARE(oDialog.sIpAddress(), sTyped);
    QCOMPARE(poOk->isEnabled(), bOk);
    const QString sShown = oDialog.poAddressProblem()->text();
    QVERIFY2(bOk ? sShown.isEmpty() : sShown.contains(sWhy), qPrintable(sShown));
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
