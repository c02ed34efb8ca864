// The monitor's decisions without widgets: what a query result shows, the
// command line, the settings and the window's first place.
#include "monitor/NM_CommandLine.h"
#include "monitor/NM_Settings.h"
#include "monitor/NM_StateModel.h"

#include <QPainter>
#include <QSettings>
#include <QTextDocument>
#include <QtTest>

namespace {

// Opens the settings store the driver writes, in the native format and user scope. The caller owns
// the returned object, so each use wraps it in QScopedPointer; when that pointer is destroyed,
// pending writes are flushed.
QSettings* poDriverStore()
{
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrona GmbH"),
                         QStringLiteral("vdaq-driver"));
}

// Opens the monitor's own store, which NM_Settings reads and writes, as settingsRoundTrip checks
// by its keys. The caller owns the object, as with poDriverStore.
QSettings* poMonitorStore()
{
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Veltrona GmbH"),
                         QStringLiteral("Lanbay Monitor"));
}

} // namespace

// Each slot drives the model, the parser or the settings functions directly, without any window.
// Each *_data slot supplies the rows for the slot of the same name.
class TestMonitorLogic : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void deviceKind_data();
    void deviceKind();
    void display_data();
    void display();
    void balloons_data();
    void balloons();
    void newDeviceKeepsLastState();
    void helpText();
    void statesToldApartWithoutColour();
    void namesShownAsSent_data();
    void namesShownAsSent();
    void commandLine_data();
    void commandLine();
    void offeredAddresses();
    void settingsRoundTrip();
    void brokenSettings();
    void placement_data();
    void placement();
};

// Runs after every test function. Wiping both stores keeps entries written by one test (card
// addresses, position, message flag) out of the next. settingsRoundTrip depends on this when it
// expects defaults from an empty store.
void TestMonitorLogic::cleanup()
{
    QScopedPointer<QSettings>(poDriverStore())->clear();
    QScopedPointer<QSettings>(poMonitorStore())->clear();
}

// A name containing "QX", one digit, a literal dot and then '6' is a generator, and that match
// outranks the hybrid name in the same string. A letter after QX or a missing dot falls back to
// digitizer. Only an empty name gives the remote-server label.
void TestMonitorLogic::deviceKind_data()
{
    QTest::addColumn<QByteArray>("baName");
    QTest::addColumn<QString>("sKind");
    QTest::newRow("generator") << QByteArray("QX2.6631-04") << "generatorLANBAY";
    QTest::newRow("hybrid") << QByteArray("QX6.8831-08") << "hybridLANBAY";
    QTest::newRow("both: generator wins") << QByteArray("QX6.8831 QX2.6631") << "generatorLANBAY";
    QTest::newRow("pattern anywhere") << QByteArray("box QX9.6") << "generatorLANBAY";
    QTest::newRow("digitizer") << QByteArray("QX2.4451-02") << "digitizerLANBAY";
    QTest::newRow("no digit after QX") << QByteArray("QXa.6") << "digitizerLANBAY";
    QTest::newRow("dot is literal") << QByteArray("QX26631") << "digitizerLANBAY";
    QTest::newRow("empty: remote server") << QByteArray() << "Remote Server";
}

// sDeviceKind is static, so each row is checked without any model state.
void TestMonitorLogic::deviceKind()
{
    QFETCH(QByteArray, baName);
    QFETCH(QString, sKind);
    QCOMPARE(NM_StateModel::sDeviceKind(baName), sKind);
}

// The first column is the raw query state: 3 free/green, 2 used here/cyan, 1 used
// elsewhere/yellow, 0 no connection/red. In these rows, only the rows with a reported name expect
// the web interface.
void TestMonitorLogic::display_data()
{
    QTest::addColumn<int>("lState");
    QTest::addColumn<QByteArray>("baName");
    QTest::addColumn<int>("eLabel");
    QTest::addColumn<QColor>("oColour");
    QTest::addColumn<QString>("sTitle");
    QTest::addColumn<QString>("sMessage");
    QTest::addColumn<bool>("bWeb");

    // All three rows share one digitizer name, so only the state changes the label, the colour and
    // the message, while the title stays the name itself.
    const QByteArray baBox("QX2.4451-02");
    QTest::newRow("free") << 3 << baBox << int(NM_Label::STATE_AVAILABLE) << QColor(Qt::green) << "QX2.4451-02"
                          << "digitizerLANBAY is now available." << true;
    QTest::newRow("this PC") << 2 << baBox << int(NM_Label::STATE_USED_HERE) << QColor(Qt::cyan) << "QX2.4451-02"
                             << "digitizerLANBAY is now used by this PC." << true;
    QTest::newRow("other PC") << 1 << baBox << int(NM_Label::STATE_USED_ELSEWHERE) << QColor(Qt::yellow)
                              << "QX2.4451-02"
                              << "digitizerLANBAY is now used by another PC." << true;
    // An empty name with a live state uses the remote-server wording in both the title and the
    // message, not the address.
    QTest::newRow("remote server") << 3 << QByteArray() << int(NM_Label::STATE_AVAILABLE) << QColor(Qt::green)
                                   << "Remote Server"
                                   << "Remote Server is now available." << false;
    // Before any reply nothing tells what the device is: the address stands in.
    QTest::newRow("never answered") << 0 << QByteArray() << int(NM_Label::STATE_NO_CONNECTION) << QColor(Qt::red)
                                    << "192.0.2.9"
                                    << "No connection to 192.0.2.9." << false;
}

void TestMonitorLogic::display()
{
    QFETCH(int, lState);
    QFETCH(QByteArray, baName);
    QFETCH(int, eLabel);
    QFETCH(QColor, oColour);
    QFETCH(QString, sTitle);
    QFETCH(QString, sMessage);
    QFETCH(bool, bWeb);

    // The model is fresh for each row, so every oApply here is its first result, which is why
    // bBalloon must be false in all rows.
    NM_StateModel oModel;
    // The address is set before the first oApply because, with no name reported yet, the title and
    // the message fall back to it.
    oModel.vSetAddress(QStringLiteral("192.0.2.9"));
    const NM_StateModel::Display oDisplay = oModel.oApply(lState, baName);
    QCOMPARE(int(oDisplay.eLabel), eLabel);
    QCOMPARE(oDisplay.oColour, oColour);
    QCOMPARE(oDisplay.sTitle, sTitle);
    QCOMPARE(oDisplay.sMessage, sMessage);
    QCOMPARE(oDisplay.bWebInterface, bWeb);
    QVERIFY(!oDisplay.bBalloon); // the first result never
}

void TestMonitorLogic::balloons_data()
{
    // Query states in turn, and whether each one is announced.
    QTest::addColumn<bool>("bShow");
    // Both vectors are indexed by the same step i, so a row needs equal lengths. Trace of "every
    // change" from 3,3,1,1,2,0,3: the first result is quiet, the repeat of 3 is quiet, 1 is a
    // change, its repeat is quiet, then 2, 0 and 3 each differ from the step before.
    QTest::addColumn<QVector<int>>("alStates");
    QTest::addColumn<QVector<bool>>("abBalloons");
    QTest::newRow("every change") << true << QVector<int>{3, 3, 1, 1, 2, 0, 3}
                                  << QVector<bool>{false, false, true, false, true, true, true};
    QTest::newRow("switched off") << false << QVector<int>{3, 1, 2, 0} << QVector<bool>{false, false, false, false};
    QTest::newRow("first is no reply") << true << QVector<int>{0, 0, 3} << QVector<bool>{false, false, true};
}

void TestMonitorLogic::balloons()
{
    QFETCH(bool, bShow);
    QFETCH(QVector<int>, alStates);
    QFETCH(QVector<bool>, abBalloons);
    // The constructor flag turns announcements on or off. The default-constructed model in
    // newDeviceKeepsLastState shows that they are on by default.
    NM_StateModel oModel(bShow);
    oModel.vSetAddress(QStringLiteral("192.0.2.9"));
    // The name passed never changes, so only the state sequence decides each balloon.
    for (int i = 0; i < alStates.size(); ++i)
        QCOMPARE(oModel.oApply(alStates.at(i), "QX2.4451-02").bBalloon, abBalloons.at(i));
}

void TestMonitorLogic::newDeviceKeepsLastState()
{
    NM_StateModel oModel;
    oModel.vSetAddress(QStringLiteral("192.0.2.9"));
    // The first reply records the name and derives the kind from it. This result is quiet, being
    // the first.
    oModel.oApply(3, "QX2.4451-02");
    QCOMPARE(oModel.sKind(), QStringLiteral("digitizerLANBAY"));
    // A box that stops answering keeps its name and kind.
    NM_StateModel::Display oDisplay = oModel.oApply(0, QByteArray());
    QCOMPARE(oDisplay.sTitle, QStringLiteral("QX2.4451-02"));
    // With no name in this reply, the message uses the remembered kind rather than the address.
    QCOMPARE(oDisplay.sMessage, QStringLiteral("No connection to digitizerLANBAY."));
    // The step from 3 to 0 is a change, so it is announced.
    QVERIFY(oDisplay.bBalloon);

    // Changing the address clears the remembered name and kind, but not the last state.
    oModel.vSetAddress(QStringLiteral("192.0.2.10"));
    QCOMPARE(oModel.sKind(), QString());
    oDisplay = oModel.oApply(0, QByteArray()); // same state as before: quiet
    QVERIFY(!oDisplay.bBalloon);
    // With no name known for the new address, the title falls back to that address.
    QCOMPARE(oDisplay.sTitle, QStringLiteral("192.0.2.10"));
    // A new name after the address change yields a new kind. State 2 differs from the previous 0,
    // so the change is announced.
    oDisplay = oModel.oApply(2, "QX2.6631-04");
    QVERIFY(oDisplay.bBalloon);
    QCOMPARE(oDisplay.sMessage, QStringLiteral("generatorLANBAY is now used by this PC."));
}

// Each state has its words and a shape of its own: drawn on the state's
// colour and seen in grey, no two marks look alike.
void TestMonitorLogic::statesToldApartWithoutColour()
{
    // QMap iterates in key order, so the marks are drawn and compared in enum order. Each state's
    // text is checked against these exact words.
    const QMap<int, QString> oWords{{NM_Label::STATE_AVAILABLE, "free"},
                                    {NM_Label::STATE_USED_HERE, "used by this PC"},
                                    {NM_Label::STATE_USED_ELSEWHERE, "used by another PC"},
                                    {NM_Label::STATE_NO_CONNECTION, "no answer"}};
    QList<QImage> aoMarks;
    for (auto it = oWords.cbegin(); it != oWords.cend(); ++it) {
        QCOMPARE(NM_Label::sStateText(it.key()), it.value());
        // A 16-pixel square is filled with the state's colour before its mark is drawn, as the
        // mark would appear on screen.
        QImage oImage(16, 16, QImage::Format_RGB32);
        oImage.fill(NM_Label::oStateColour(it.key()));
        {
            QPainter oPainter(&oImage);
            NM_Label::vDrawStateMark(oPainter, QRectF(0, 0, 16, 16), it.key());
        }
        // Black and white only: what is left when colours cannot be told apart.
        QImage oGrey = oImage.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_Mono);
        // QImage equality compares pixels, so any two states whose black-and-white images match
        // fail here. The failure message names the later state.
        QVERIFY2(!aoMarks.contains(oGrey), qPrintable(it.value()));
        aoMarks.append(oGrey);
    }
    // A value outside the four states has no text. 7 is such a value.
    QVERIFY(NM_Label::sStateText(7).isEmpty());
}

void TestMonitorLogic::helpText()
{
    // The given device name is substituted into each colour line. The tabs align the descriptions
    // after the colour words.
    QCOMPARE(NM_StateModel::sHelpText(QStringLiteral("Remote Server")),
             QStringLiteral("This tool monitors the state of one digitizerLANBAY or generatorLANBAY.\n"
                            "The different colors denote the following states:\n"
                            " - green:\tRemote Server is available for use\n"
                            " - cyan:\t\tRemote Server is used by this PC\n"
                            " - yellow:\tRemote Server is in use by other PC\n"
                            " - red:\t\tRemote Server is not available (powered off or network error)\n"
                            "\n"
                            "Left-click the system tray icon to toggle visibility of main window.\n"
                            "Right-click the system tray icon to bring up a context menu.\n"));
}

// The rows mix a plain model name, tags, an image reference, a link after text, an entity and bare
// angle brackets. Together they test both escaping and the rich-text guess.
void TestMonitorLogic::namesShownAsSent_data()
{
    // A device's name comes from the network; the tool tip and balloon title
    // show it as it was sent, never as markup.
    QTest::addColumn<QString>("sName");
    QTest::newRow("model name") << QStringLiteral("QX2.4451-02");
    QTest::newRow("bold tag") << QStringLiteral("<b>QX2</b>");
    QTest::newRow("image") << QStringLiteral("<img src=\"file:///etc/passwd\">");
    QTest::newRow("link after text") << QStringLiteral("QX2 <a href=\"http://198.51.100.7\">update</a>");
    QTest::newRow("entity") << QStringLiteral("QX2 &lt;b&gt;");
    QTest::newRow("comparison") << QStringLiteral("a < b > c");
}

void TestMonitorLogic::namesShownAsSent()
{
    QFETCH(QString, sName);
    // Rendered as a tool tip or label renders it: markup when it looks like it.
    const QString sShown = NM_StateModel::sAsShownText(sName);
    QTextDocument oDocument;
    // Qt::mightBeRichText is the guess Qt uses for text with automatic format, so this branch
    // mimics how a tool tip or label would treat the string.
    if (Qt::mightBeRichText(sShown))
        oDocument.setHtml(sShown);
    else
        oDocument.setPlainText(sShown);
    // toPlainText after setHtml yields the characters actually rendered, so equality means the
    // name appears exactly as sent.
    QCOMPARE(oDocument.toPlainText(), sName);
}

// The argument list includes the program path. Only the first argument after it is read: later
// ones, even "--help", are ignored. The address column is empty unless the action is to monitor.
void TestMonitorLogic::commandLine_data()
{
    QTest::addColumn<QStringList>("asArguments");
    QTest::addColumn<int>("eAction");
    QTest::addColumn<QString>("sAddress");
    QTest::addColumn<QString>("sNote");
    const QString sProgram = QStringLiteral("/opt/LanbayMonitor");
    const QString sNone = QStringLiteral("No IP address provided on command line.");
    const QString sInvalid = QStringLiteral("Provided IP address is invalid.");
    QTest::newRow("none") << QStringList{sProgram} << int(NM_CommandLine::ACTION_ASK_ADDRESS) << "" << sNone;
    QTest::newRow("address") << QStringList{sProgram, "192.168.1.7"} << int(NM_CommandLine::ACTION_MONITOR)
                             << "192.168.1.7"
                             << "";
    QTest::newRow("only the first argument counts")
        << QStringList{sProgram, "10.0.0.1", "--help"} << int(NM_CommandLine::ACTION_MONITOR) << "10.0.0.1"
        << "";
    // Each help spelling, and each version spelling below, gives its action with no address and no
    // note.
    QTest::newRow("/?") << QStringList{sProgram, "/?"} << int(NM_CommandLine::ACTION_HELP) << ""
                        << "";
    QTest::newRow("-h") << QStringList{sProgram, "-h"} << int(NM_CommandLine::ACTION_HELP) << ""
                        << "";
    QTest::newRow("--help") << QStringList{sProgram, "--help"} << int(NM_CommandLine::ACTION_HELP) << ""
                            << "";
    QTest::newRow("-v") << QStringList{sProgram, "-v"} << int(NM_CommandLine::ACTION_VERSION) << ""
                        << "";
    QTest::newRow("--version") << QStringList{sProgram, "--version"} << int(NM_CommandLine::ACTION_VERSION) << ""
                               << "";
    // Only a strict dotted quad is accepted: four decimal octets up to 255, no surrounding
    // whitespace, no host names.
    QTest::newRow("octet too large") << QStringList{sProgram, "10.0.0.300"} << int(NM_CommandLine::ACTION_ASK_ADDRESS)
                                     << "" << sInvalid;
    QTest::newRow("three octets") << QStringList{sProgram, "10.0.0"} << int(NM_CommandLine::ACTION_ASK_ADDRESS) << ""
                                  << sInvalid;
    QTest::newRow("host name") << QStringList{sProgram, "lanbay.local"} << int(NM_CommandLine::ACTION_ASK_ADDRESS) << ""
                               << sInvalid;
    QTest::newRow("trailing space") << QStringList{sProgram, "10.0.0.1 "} << int(NM_CommandLine::ACTION_ASK_ADDRESS)
                                    << "" << sInvalid;
    // A leading zero is refused: the resolver reads "010" as octal 8, and
    // "08" is no number at all, so it would be looked up as a host name.
    QTest::newRow("leading zero") << QStringList{sProgram, "10.0.0.01"} << int(NM_CommandLine::ACTION_ASK_ADDRESS) << ""
                                  << sInvalid;
    QTest::newRow("leading zero, no octal digit")
        << QStringList{sProgram, "10.0.08.1"} << int(NM_CommandLine::ACTION_ASK_ADDRESS) << "" << sInvalid;
    // Single zeros are fine. Only a zero followed by more digits within an octet is refused.
    QTest::newRow("zero octets") << QStringList{sProgram, "10.0.0.0"} << int(NM_CommandLine::ACTION_MONITOR)
                                 << "10.0.0.0"
                                 << "";
    // An empty argument counts as given, so it is reported as invalid rather than as missing.
    QTest::newRow("empty") << QStringList{sProgram, ""} << int(NM_CommandLine::ACTION_ASK_ADDRESS) << "" << sInvalid;
    // Option matching is case-sensitive, so "-H" is parsed as an address and refused.
    QTest::newRow("-H is no help") << QStringList{sProgram, "-H"} << int(NM_CommandLine::ACTION_ASK_ADDRESS) << ""
                                   << sInvalid;
}

void TestMonitorLogic::commandLine()
{
    QFETCH(QStringList, asArguments);
    QFETCH(int, eAction);
    QFETCH(QString, sAddress);
    QFETCH(QString, sNote);
    // oParse is static and takes the whole argument list, program path included.
    const NM_CommandLine::Result oResult = NM_CommandLine::oParse(asArguments);
    QCOMPARE(int(oResult.eAction), eAction);
    QCOMPARE(oResult.sAddress, sAddress);
    QCOMPARE(oResult.sNote, sNote);
}

// Groups named "Remote Card # NN/IP" are read from 01 upward. Trace: 01 is offered, 02 repeats it
// and is dropped, 03 is not an address and is skipped without stopping, 04 is offered, and the
// empty 05 ends the scan, so 06 is never read. The one-digit key is never consulted.
void TestMonitorLogic::offeredAddresses()
{
    {
        QScopedPointer<QSettings> poStore(poDriverStore());
        poStore->setValue(QStringLiteral("Remote Card # 01/IP"), QStringLiteral("192.168.1.7"));
        // Other keys inside a group do not affect the result.
        poStore->setValue(QStringLiteral("Remote Card # 01/Inst"), 0);
        poStore->setValue(QStringLiteral("Remote Card # 02/IP"), QStringLiteral("192.168.1.7")); // same box
        poStore->setValue(QStringLiteral("Remote Card # 03/IP"), QStringLiteral("not an address"));
        poStore->setValue(QStringLiteral("Remote Card # 04/IP"), QStringLiteral("10.0.0.5"));
        poStore->setValue(QStringLiteral("Remote Card # 05/IP"), QString()); // ends the list
        poStore->setValue(QStringLiteral("Remote Card # 06/IP"), QStringLiteral("10.0.0.6"));
        poStore->setValue(QStringLiteral("Remote Card # 1/IP"), QStringLiteral("10.0.0.7")); // not two digits
    }
    QCOMPARE(NM_Settings::asOfferedAddresses(), (QStringList{"192.168.1.7", "10.0.0.5"}));
    QScopedPointer<QSettings>(poDriverStore())->clear();
    // An empty driver store yields an empty list, not an error.
    QCOMPARE(NM_Settings::asOfferedAddresses(), QStringList());
}

void TestMonitorLogic::settingsRoundTrip()
{
    // The defaults seen from an empty store are no position and announcements on.
    NM_Settings::Stored oStored = NM_Settings::oRead();
    QVERIFY(!oStored.bHasPos);
    QVERIFY(oStored.bShowMessages);
    // A negative x is stored as given. bWrite reports success, and the next read returns exactly
    // what was written.
    QVERIFY(NM_Settings::bWrite(QPoint(-20, 700), false));
    oStored = NM_Settings::oRead();
    QVERIFY(oStored.bHasPos);
    QCOMPARE(oStored.oPos, QPoint(-20, 700));
    QVERIFY(!oStored.bShowMessages);
    // The file a user or the other program would find.
    QScopedPointer<QSettings> poStore(poMonitorStore());
    // These key names are what appears on disk, so renaming them would break existing files.
    QCOMPARE(poStore->value(QStringLiteral("pos")).toPoint(), QPoint(-20, 700));
    QCOMPARE(poStore->value(QStringLiteral("StateChangedMessage")).toBool(), false);
}

void TestMonitorLogic::brokenSettings()
{
    {
        QScopedPointer<QSettings> poStore(poMonitorStore());
        // Values of the wrong type are written straight into the monitor's store.
        poStore->setValue(QStringLiteral("pos"), QStringLiteral("left of the clock"));
        poStore->setValue(QStringLiteral("StateChangedMessage"), QStringLiteral("maybe"));
    }
    const NM_Settings::Stored oStored = NM_Settings::oRead();
    // An unreadable position or flag falls back to the defaults instead of failing the read.
    QVERIFY(!oStored.bHasPos);
    QVERIFY(oStored.bShowMessages);
    // Reading loses nothing: the values stay for the user to see.
    QScopedPointer<QSettings> poStore(poMonitorStore());
    QCOMPARE(poStore->value(QStringLiteral("StateChangedMessage")).toString(), QStringLiteral("maybe"));

    // The string "false" converts to false. sync flushes the write before oRead opens the store
    // again.
    poStore->setValue(QStringLiteral("StateChangedMessage"), QStringLiteral("false"));
    poStore->sync();
    QVERIFY(!NM_Settings::oRead().bShowMessages);
}

void TestMonitorLogic::placement_data()
{
    QTest::addColumn<bool>("bHasPos");
    QTest::addColumn<QPoint>("oPos");
    // The primary's available area is 1920x1040, and a 1280x1024 screen lies to its right at x
    // 1920. The window is 160x30. The fallback is the bottom-right corner of the primary: 1920-160
    // = 1760 and 1040-30 = 1010. In these rows a stored point is kept only where the window fits
    // on an attached screen. At y 1060 it would reach into the panel; at x 5000 no screen is
    // there.
    QTest::addColumn<QPoint>("oExpected");
    // Two screens side by side, the primary on the left with a panel at the bottom.
    QTest::newRow("nothing stored") << false << QPoint() << QPoint(1760, 1010);
    QTest::newRow("on the primary screen") << true << QPoint(100, 200) << QPoint(100, 200);
    QTest::newRow("on the second screen") << true << QPoint(2500, 10) << QPoint(2500, 10);
    QTest::newRow("screen no longer attached") << true << QPoint(5000, 10) << QPoint(1760, 1010);
    QTest::newRow("under the panel") << true << QPoint(100, 1060) << QPoint(1760, 1010);
}

void TestMonitorLogic::placement()
{
    QFETCH(bool, bHasPos);
    QFETCH(QPoint, oPos);
    QFETCH(QPoint, oExpected);
    NM_Settings::Stored oStored;
    oStored.bHasPos = bHasPos;
    oStored.oPos = oPos;
    const QRect oPrimary(0, 0, 1920, 1040);
    // The arguments are the stored values, every screen's rectangle, the primary's rectangle and
    // the window size.
    QCOMPARE(NM_Settings::oPlacement(oStored, {oPrimary, QRect(1920, 0, 1280, 1024)}, oPrimary, QSize(160, 30)),
             oExpected);
}

// Creates only a core application, so these tests need no display.
QTEST_GUILESS_MAIN(TestMonitorLogic)
#include "test_monitor_logic.moc"
