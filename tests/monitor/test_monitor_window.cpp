// The monitor window against running simulated boxes: colours, tray icon,
// balloons, the device kinds, the address dialog, the end on a failed query
// and the settings across two starts.
#include "ModalDriver.h"
#include "SimBoxProcess.h"
#include "monitor/NM_IPDialog.h"
#include "monitor/NM_Main.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QtTest>

namespace {

// Each simulated box is started at one of these loopback addresses; the two differ so that
// changeAddress can run two boxes at the same time.
const char* const BOX = "127.0.0.120";
const char* const SECOND_BOX = "127.0.0.121";
// Handed to every NM_Main here as its poll interval; the waits of 3 or 4 times this value let
// several polls pass without a state change.
constexpr int POLL_MS = 200;
// One poll interval plus the query's own time-out, with room for a loaded machine.
constexpr int CHANGE_MS = 5000;

// Records the balloons instead of showing them.
class RecordingMain : public NM_Main
{
public:
    // asOffered is passed straight to NM_Main and defaults to no addresses; only changeAddress
    // offers any.
    RecordingMain(const QString& sAddress, const QStringList& asOffered = QStringList())
        : NM_Main(sAddress, asOffered, false, POLL_MS)
    {
    }
    // Holds every balloon in order as "title: message"; tests compare the whole list, so both a
    // missing balloon and an extra one fail.
    QStringList asBalloons;

protected:
    // Overrides the window's balloon output, so balloons can be checked even where no tray exists.
    void vShowBalloon(const QString& sTitle, const QString& sMessage) override
    {
        asBalloons.append(sTitle + QStringLiteral(": ") + sMessage);
    }
};

QColor labelColour(const NM_Main& oMain)
{
    // The state colour is read from the Window role of the label's palette.
    return oMain.poLabel()->palette().color(QPalette::Window);
}

// A corner of the tray image is clear, so the state colour shows there.
QColor trayColour(const NM_Main& oMain)
{
    // Takes the top-left pixel of a 16x16 rendering of the tray icon.
    return oMain.poTrayIcon()->icon().pixmap(16, 16).toImage().pixelColor(0, 0);
}

QAction* action(const NM_Main& oMain, const QString& sText)
{
    // Matches the visible text exactly and returns the first match, or nullptr if no entry has
    // that text.
    for (QAction* poAction : oMain.poMenu()->actions()) {
        if (poAction->text() == sText)
            return poAction;
    }
    return nullptr;
}

bool bStartBox(SimBoxProcess& oBox, const char* szAddress, const QStringList& asMore = QStringList())
{
    QString sError;
    // Every box here gets --commands as well, and bTell writes commands to the box's standard
    // input.
    const bool bStarted = oBox.bStart(
        QStringList{QStringLiteral("--address"), QLatin1String(szAddress), QStringLiteral("--commands")} + asMore,
        &sError);
    if (!bStarted)
        qWarning("%s", qPrintable(sError));
    return bStarted;
}

// Tells a running box something and waits until it has taken it.
bool bTell(SimBoxProcess& oBox, const QByteArray& baCommand)
{
    QProcess& oProcess = oBox.oProcess();
    // The newline ends the command line the box reads.
    oProcess.write(baCommand + '\n');
    QByteArray baSeen;
    // Standard error is read in 50 ms waits for at most 5 s; the first "command: " text seen
    // counts as the box having taken the command.
    QDeadlineTimer oDeadline(5000);
    while (!oDeadline.hasExpired()) {
        oProcess.waitForReadyRead(50);
        baSeen += oProcess.readAllStandardError();
        if (baSeen.contains("command: "))
            return true;
    }
    return false;
}

} // namespace

class TestMonitorWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void coloursFollowTheHolder();
    void balloonsSwitchedOff();
    void redAfterTheBoxStops();
    void kinds_data();
    void kinds();
    void changeAddress();
    void failedQueryEndsTheProgram();
    void menuAndKeys();
    void settingsAcrossTwoStarts();
    void addressDialogManual();
    void addressDialogList();
};

void TestMonitorWindow::init()
{
    // Drops the answers and expectations left over from an earlier test, so that seen() and
    // pending() start at zero.
    ModalDriver::clear();
}

void TestMonitorWindow::cleanup()
{
    // Removes every stored setting after each test, so settingsAcrossTwoStarts starts with nothing
    // stored.
    QSettings(QStringLiteral("Veltrona GmbH"), QStringLiteral("Lanbay Monitor")).clear();
    // A dialog that was expected but never answered fails the test that queued it.
    QCOMPARE(ModalDriver::pending(), 0);
}

void TestMonitorWindow::coloursFollowTheHolder()
{
    SimBoxProcess oBox;
    QVERIFY(bStartBox(oBox, BOX));
    RecordingMain oMain{QString::fromLatin1(BOX)};
    // The label shows the address right after construction, before any poll has answered.
    QCOMPARE(oMain.poLabel()->text(), QLatin1String(BOX));

    // One row per state change: the command told to the box (none for the first row), the colour
    // expected, the balloon it must add (empty for none) and the state in words.
    struct Step
    {
        QByteArray baCommand;
        QColor oColour;
        QString sBalloon;
        QString sState; // the state in words: tray tool tip and the label's accessible name
    };
    // The box's model plus ": " prefixes both every balloon and the tray tool tip.
    const QString sTitle = QStringLiteral("QX2.4451-02: ");
    // The first row only waits for the first answer: green with no balloon. "silent" turns the box
    // red and "answer" brings back green with the same "now available" balloon as "release".
    const Step aoSteps[] = {
        {QByteArray(), Qt::green, QString(), "free"},
        {"hold 198.51.100.7", Qt::yellow, sTitle + QStringLiteral("digitizerLANBAY is now used by another PC."),
         "used by another PC"},
        {"hold here", Qt::cyan, sTitle + QStringLiteral("digitizerLANBAY is now used by this PC."), "used by this PC"},
        {"release", Qt::green, sTitle + QStringLiteral("digitizerLANBAY is now available."), "free"},
        {"silent", Qt::red, sTitle + QStringLiteral("No connection to digitizerLANBAY."), "no answer"},
        {"answer", Qt::green, sTitle + QStringLiteral("digitizerLANBAY is now available."), "free"},
    };
    // Grows by one balloon for each row that has one, so each row checks the complete history so
    // far.
    QStringList asExpected;
    for (const Step& oStep : aoSteps) {
        if (!oStep.baCommand.isEmpty())
            QVERIFY(bTell(oBox, oStep.baCommand));
        // Waits for the label only; the tray is then compared at once, so both must be updated
        // together.
        QTRY_COMPARE_WITH_TIMEOUT(labelColour(oMain), oStep.oColour, CHANGE_MS);
        QCOMPARE(trayColour(oMain), oStep.oColour);
        if (!oStep.sBalloon.isEmpty())
            asExpected.append(oStep.sBalloon);
        QCOMPARE(oMain.asBalloons, asExpected);
        QCOMPARE(oMain.windowTitle(), QStringLiteral("QX2.4451-02"));
        QCOMPARE(oMain.poTrayIcon()->toolTip(), sTitle + oStep.sState);
        QCOMPARE(oMain.poLabel()->accessibleName(), QLatin1String(BOX) + QStringLiteral(": ") + oStep.sState);
        // Polling goes on even after red, because no answer does not end the program.
        QVERIFY(oMain.bPolling());
    }
    // More polls of the same state announce nothing.
    QTest::qWait(4 * POLL_MS);
    QCOMPARE(oMain.asBalloons, asExpected);
    // By the end the box answers again and the web action is enabled.
    QVERIFY(action(oMain, QStringLiteral("Open Web interface"))->isEnabled());
}

void TestMonitorWindow::balloonsSwitchedOff()
{
    SimBoxProcess oBox;
    QVERIFY(bStartBox(oBox, BOX));
    RecordingMain oMain{QString::fromLatin1(BOX)};
    // Waits for the first answer, so the toggle below acts on a known state.
    QTRY_COMPARE_WITH_TIMEOUT(labelColour(oMain), QColor(Qt::green), CHANGE_MS);
    QAction* poShowMessages = action(oMain, QStringLiteral("Show Status Messages"));
    QVERIFY(poShowMessages->isChecked());
    // One trigger flips both the check mark and the model's flag.
    poShowMessages->trigger();
    QVERIFY(!poShowMessages->isChecked());
    QVERIFY(!oMain.oModel().bShowMessages());

    QVERIFY(bTell(oBox, "hold 198.51.100.7"));
    QTRY_COMPARE_WITH_TIMEOUT(labelColour(oMain), QColor(Qt::yellow), CHANGE_MS);
    QVERIFY(bTell(oBox, "hold here"));
    QTRY_COMPARE_WITH_TIMEOUT(labelColour(oMain), QColor(Qt::cyan), CHANGE_MS);
    // Two state changes while messages are off leave no balloon.
    QCOMPARE(oMain.asBalloons, QStringList());

    poShowMessages->trigger(); // and on again
    QVERIFY(poShowMessages->isChecked());
    QVERIFY(bTell(oBox, "release"));
    QTRY_COMPARE_WITH_TIMEOUT(labelColour(oMain), QColor(Qt::green), CHANGE_MS);
    // Only the change after switching back on is announced; the changes made while off are not
    // replayed.
    QCOMPARE(oMain.asBalloons, QStringList{QStringLiteral("QX2.4451-02: digitizerLANBAY is now available.")});
}

void TestMonitorWindow::redAfterTheBoxStops()
{
    SimBoxProcess oBox;
    QVERIFY(bStartBox(oBox, BOX));
    RecordingMain oMain{QString::fromLatin1(BOX)};
    // Counts each label state the window sends, one per emission.
    QSignalSpy oStates(&oMain, &NM_Main::sigSetLabelState);
    QTRY_COMPARE_WITH_TIMEOUT(labelColour(oMain), QColor(Qt::green), CHANGE_MS);
    // The box must exit with code 0.
    QCOMPARE(oBox.iStop(), 0);
    // The next poll after the stop already shows it.
    const int lPollsBefore = oStates.count();
    QTRY_COMPARE_WITH_TIMEOUT(labelColour(oMain), QColor(Qt::red), CHANGE_MS);
    // From the count at the stop, at most two more states may be sent before red.
    QVERIFY(oStates.count() <= lPollsBefore + 2);
    // The last state sent is the no-connection state, not just a red colour.
    QCOMPARE(oStates.last().at(0).value<NM_Label::STATE>(), NM_Label::STATE_NO_CONNECTION);
    QCOMPARE(trayColour(oMain), QColor(Qt::red));
    QCOMPARE(oMain.asBalloons, QStringList{QStringLiteral("QX2.4451-02: No connection to digitizerLANBAY.")});
    // Nothing to open while nobody answers; the window keeps the box's name.
    QVERIFY(!action(oMain, QStringLiteral("Open Web interface"))->isEnabled());
    QCOMPARE(oMain.windowTitle(), QStringLiteral("QX2.4451-02"));
}

void TestMonitorWindow::kinds_data()
{
    // Columns: the --model passed to the box, the expected window title, the kind used in balloons
    // and the model, and whether the web action is enabled.
    QTest::addColumn<QString>("sModel");
    QTest::addColumn<QString>("sTitle");
    QTest::addColumn<QString>("sKind");
    QTest::addColumn<bool>("bWeb");
    // The "none" model gives "Remote Server" as both title and kind, and no web interface.
    QTest::newRow("remote server") << "none"
                                   << "Remote Server"
                                   << "Remote Server" << false;
    QTest::newRow("generator") << "QX2.6631-04"
                               << "QX2.6631-04"
                               << "generatorLANBAY" << true;
    QTest::newRow("hybrid") << "QX6.8831-08"
                            << "QX6.8831-08"
                            << "hybridLANBAY" << true;
    // Given --model "QX6", the box is expected to report the title "QX6.4451-02".
    QTest::newRow("digitizer") << "QX6"
                               << "QX6.4451-02"
                               << "digitizerLANBAY" << true;
}

void TestMonitorWindow::kinds()
{
    QFETCH(QString, sModel);
    QFETCH(QString, sTitle);
    QFETCH(QString, sKind);
    QFETCH(bool, bWeb);
    SimBoxProcess oBox;
    // Each row runs its own box at SECOND_BOX with the row's model.
    QVERIFY(bStartBox(oBox, SECOND_BOX, {QStringLiteral("--model"), sModel}));
    RecordingMain oMain{QString::fromLatin1(SECOND_BOX)};
    QTRY_COMPARE_WITH_TIMEOUT(labelColour(oMain), QColor(Qt::green), CHANGE_MS);
    QCOMPARE(oMain.windowTitle(), sTitle);
    QCOMPARE(oMain.oModel().sKind(), sKind);
    QCOMPARE(action(oMain, QStringLiteral("Open Web interface"))->isEnabled(), bWeb);
    QVERIFY(bTell(oBox, "hold 198.51.100.7"));
    QTRY_COMPARE_WITH_TIMEOUT(labelColour(oMain), QColor(Qt::yellow), CHANGE_MS);
    // The balloon is built as title, ": ", kind and the message; for the generator row this gives
    // "QX2.6631-04: generatorLANBAY is now used by another PC."
    QCOMPARE(oMain.asBalloons,
             QStringList{sTitle + QStringLiteral(": ") + sKind + QStringLiteral(" is now used by another PC.")});
}

void TestMonitorWindow::changeAddress()
{
    SimBoxProcess oFirst;
    SimBoxProcess oSecond;
    QVERIFY(bStartBox(oFirst, BOX));
    // The second box is a remote server, so its kind differs from the first box.
    QVERIFY(bStartBox(oSecond, SECOND_BOX, {QStringLiteral("--model"), QStringLiteral("none")}));
    // Held before the monitor starts, so after the switch the second box answers yellow at once.
    QVERIFY(bTell(oSecond, "hold 198.51.100.7"));
    // SECOND_BOX is offered first, so pressing OK picks it.
    RecordingMain oMain(QLatin1String(BOX), {QLatin1String(SECOND_BOX), QLatin1String(BOX)});
    QTRY_COMPARE_WITH_TIMEOUT(labelColour(oMain), QColor(Qt::green), CHANGE_MS);

    QString sDialogTitle;
    // The callback records the dialog's title before answering, so the title can be checked after
    // the dialog has closed.
    ModalDriver::expectDialog([&sDialogTitle](QDialog* poDialog) {
        sDialogTitle = poDialog->windowTitle();
        ModalDriver::pressButton(poDialog, QStringLiteral("OK")); // the first offered address
    });
    // The checks come right after this call, so the dialog has been answered and the new address
    // taken by the time it returns.
    oMain.slChangeIPAddress();
    QCOMPARE(sDialogTitle, QStringLiteral("IP address of Lanbay"));
    QCOMPARE(oMain.poLabel()->text(), QLatin1String(SECOND_BOX));
    // The last state stays: the other device's state is announced with its own kind.
    QTRY_COMPARE_WITH_TIMEOUT(labelColour(oMain), QColor(Qt::yellow), CHANGE_MS);
    QCOMPARE(oMain.windowTitle(), QStringLiteral("Remote Server"));
    QCOMPARE(oMain.asBalloons, QStringList{QStringLiteral("Remote Server: Remote Server is now used by another PC.")});

    ModalDriver::expectDialog([](QDialog* poDialog) { ModalDriver::pressButton(poDialog, QStringLiteral("Cancel")); });
    // Cancel keeps the address, and polling of the second box goes on unchanged.
    oMain.slChangeIPAddress();
    QCOMPARE(ModalDriver::pending(), 0);
    QCOMPARE(oMain.poLabel()->text(), QLatin1String(SECOND_BOX));
    QTest::qWait(3 * POLL_MS);
    QCOMPARE(labelColour(oMain), QColor(Qt::yellow));
}

void TestMonitorWindow::failedQueryEndsTheProgram()
{
    // The broadcast address passes the address rule, but nothing may be sent there.
    ModalDriver::expect(QStringLiteral("OK"));
    RecordingMain oMain(QStringLiteral("255.255.255.255"));
    QSignalSpy oEnded(&oMain, &NM_Main::sigEnded);
    oMain.show();
    // The end is announced once, through the signal.
    QTRY_COMPARE_WITH_TIMEOUT(oEnded.count(), 1, CHANGE_MS);
    QCOMPARE(oEnded.first().at(0).toInt(), NM_Main::EXIT_QUERY_FAILED);
    // Exactly one dialog, the error, was seen.
    QCOMPARE(ModalDriver::seen().size(), 1);
    QCOMPARE(ModalDriver::seen().first().sTitle, QStringLiteral("Error getting state"));
    QCOMPARE(ModalDriver::seen().first().sText,
             QStringLiteral("Error occured during determination of lanbay state.\nThis program will be closed."));
    // After the end, the window is hidden and polling has stopped.
    QVERIFY(!oMain.isVisible());
    QVERIFY(!oMain.bPolling());
}

void TestMonitorWindow::menuAndKeys()
{
    // Nobody answers at this address: red, and no error.
    RecordingMain oMain(QStringLiteral("127.0.0.129"));
    QSignalSpy oEnded(&oMain, &NM_Main::sigEnded);
    QStringList asMenu;
    // Separators are listed as "-", so the comparison also checks where they sit.
    for (const QAction* poAction : oMain.poMenu()->actions())
        asMenu.append(poAction->isSeparator() ? QStringLiteral("-") : poAction->text());
    QCOMPARE(asMenu, (QStringList{"Show", "Hide", "-", "Change IP address", "-", "Show Status Messages", "-",
                                  "Open Web interface", "-", "About", "Help", "-", "Quit"}));
    QCOMPARE(action(oMain, QStringLiteral("Help"))->shortcut(), QKeySequence(Qt::Key_F1));
    QCOMPARE(oMain.poLabel()->toolTip(),
             QStringLiteral("green = Available\ncyan = Used by this PC\nyellow = Used by other PC\nred = No "
                            "connection\n\nRight-click system tray icon for options."));

    oMain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&oMain));
    // No box answers at this address: the label turns red and the window stays open.
    QTRY_COMPARE_WITH_TIMEOUT(labelColour(oMain), QColor(Qt::red), CHANGE_MS);
    QCOMPARE(oMain.windowTitle(), QStringLiteral("127.0.0.129"));
    // Show is disabled while the window is visible, and Hide while it is hidden.
    QVERIFY(!action(oMain, QStringLiteral("Show"))->isEnabled());
    // Without a tray nothing could bring a hidden window back.
    QCOMPARE(action(oMain, QStringLiteral("Hide"))->isEnabled(), QSystemTrayIcon::isSystemTrayAvailable());
    oMain.hide();
    QVERIFY(action(oMain, QStringLiteral("Show"))->isEnabled());
    QVERIFY(!action(oMain, QStringLiteral("Hide"))->isEnabled());
    // Traced from hidden: Trigger shows the window, Context leaves it shown, MiddleClick hides it,
    // and DoubleClick shows it again.
    oMain.slIconActivated(QSystemTrayIcon::Trigger);
    QVERIFY(oMain.isVisible());
    oMain.slIconActivated(QSystemTrayIcon::Context);
    QVERIFY(oMain.isVisible());
    oMain.slIconActivated(QSystemTrayIcon::MiddleClick);
    QVERIFY(!oMain.isVisible());
    oMain.slIconActivated(QSystemTrayIcon::DoubleClick);
    QVERIFY(oMain.isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&oMain));

    // Both answers are queued before their dialogs open; F1 opens help first, then About, so
    // seen() records them in that order.
    ModalDriver::expect(QStringLiteral("OK"));
    QTest::keyClick(&oMain, Qt::Key_F1);
    ModalDriver::expect(QStringLiteral("OK"));
    action(oMain, QStringLiteral("About"))->trigger();
    // The dialogs are answered by the timer-driven poll, so this waits until both have been
    // handled.
    QVERIFY(ModalDriver::waitSeen(2));
    QCOMPARE(ModalDriver::seen().at(0).sTitle, QStringLiteral("Lanbay Monitor Help"));
    QVERIFY(ModalDriver::seen().at(0).sText.startsWith(
        QStringLiteral("This tool monitors the state of one digitizerLANBAY or generatorLANBAY.\n")));
    QCOMPARE(ModalDriver::seen().at(1).sTitle, QStringLiteral("About Lanbay Monitor"));
    QCOMPARE(ModalDriver::seen().at(1).sText, QStringLiteral("Version: 1.2.24441"));
    // Neither dialog ends the program.
    QVERIFY(oEnded.isEmpty());

    // The menu without a tray and without a mouse: Shift+F10 and the Menu key.
    for (const QKeySequence& oKey : {QKeySequence(Qt::SHIFT + Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
        // Each key must open the context menu; the menu is hidden again before the next key.
        QTest::keySequence(&oMain, oKey);
        QTRY_VERIFY2(oMain.poMenu()->isVisible(), qPrintable(oKey.toString()));
        oMain.poMenu()->hide();
    }

    // Escape ends the program with code 0, stops polling and hides the window.
    QTest::keyClick(&oMain, Qt::Key_Escape);
    QCOMPARE(oEnded.count(), 1);
    QCOMPARE(oEnded.first().at(0).toInt(), 0);
    QVERIFY(!oMain.bPolling());
    QVERIFY(!oMain.isVisible());
}

void TestMonitorWindow::settingsAcrossTwoStarts()
{
    // All positions are checked relative to the available area of the primary screen.
    const QRect oArea = QGuiApplication::primaryScreen()->availableGeometry();
    {
        RecordingMain oMain(QStringLiteral("127.0.0.129"));
        oMain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&oMain));
        // Nothing stored: the bottom-right corner.
        QCOMPARE(oMain.pos(), QPoint(oArea.right() + 1 - oMain.width(), oArea.bottom() + 1 - oMain.height()));
        // Switches messages off; the second start must read this back.
        action(oMain, QStringLiteral("Show Status Messages"))->trigger();
        oMain.move(oArea.topLeft() + QPoint(40, 50));
        // After Quit, the next start reads back both the switched-off messages and the place moved
        // to.
        action(oMain, QStringLiteral("Quit"))->trigger();
    }
    {
        RecordingMain oMain(QStringLiteral("127.0.0.129"));
        QVERIFY(!oMain.oModel().bShowMessages());
        QVERIFY(!action(oMain, QStringLiteral("Show Status Messages"))->isChecked());
        oMain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&oMain));
        QCOMPARE(oMain.pos(), oArea.topLeft() + QPoint(40, 50));
        // Once the window has been shown, hiding and showing it again keeps where it was moved.
        oMain.move(oArea.topLeft() + QPoint(60, 70)); // moved after the first show: no second placement
        oMain.hide();
        oMain.show();
        QCOMPARE(oMain.pos(), oArea.topLeft() + QPoint(60, 70));
        // Switches messages back on for the third start.
        action(oMain, QStringLiteral("Show Status Messages"))->trigger();
    }
    {
        // A window that is never shown keeps the stored place.
        RecordingMain oMain(QStringLiteral("127.0.0.129"));
        // The third start reads messages as on, and the stored place stays 60,70 because this
        // window is never shown.
        QVERIFY(oMain.oModel().bShowMessages());
    }
    // The same names as in cleanup(), so this reads the store the windows wrote.
    QSettings oStore(QStringLiteral("Veltrona GmbH"), QStringLiteral("Lanbay Monitor"));
    QCOMPARE(oStore.value(QStringLiteral("pos")).toPoint(), oArea.topLeft() + QPoint(60, 70));
    // A place on a screen that is gone: the corner again.
    oStore.setValue(QStringLiteral("pos"), QPoint(oArea.right() + 5000, 10));
    // Written to the store before the next window reads it.
    oStore.sync();
    RecordingMain oMain(QStringLiteral("127.0.0.129"));
    oMain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&oMain));
    QCOMPARE(oMain.pos(), QPoint(oArea.right() + 1 - oMain.width(), oArea.bottom() + 1 - oMain.height()));
}

void TestMonitorWindow::addressDialogManual()
{
    // A message and no offered addresses: only manual entry is possible.
    NM_IPDialog oDialog(QStringLiteral("Provided IP address is invalid."), QStringList());
    oDialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&oDialog));
    QCOMPARE(oDialog.windowTitle(), QStringLiteral("IP address of Lanbay"));
    const QList<QLabel*> apoLabels = oDialog.findChildren<QLabel*>();
    // Returns false both for a hidden label and when no label has the text, so a missing label
    // also fails.
    const auto labelVisible = [&](const QString& sText) {
        for (const QLabel* po : apoLabels) {
            if (po->text() == sText)
                return po->isVisible();
        }
        return false;
    };
    QVERIFY(labelVisible(QStringLiteral("Provided IP address is invalid.")));
    QVERIFY(labelVisible(QStringLiteral("Use Veltrona Control Center to discover Lanbayes in your network.")));
    QRadioButton* poList = nullptr;
    QRadioButton* poManual = nullptr;
    for (QRadioButton* po : oDialog.findChildren<QRadioButton*>())
        (po->text().startsWith(QLatin1String("Select")) ? poList : poManual) = po;
    QVERIFY(poList && poManual);
    // With no addresses, manual entry is preselected, the list choice is disabled and the combo
    // box is hidden.
    QVERIFY(poManual->isChecked());
    QVERIFY(!poList->isEnabled());
    QVERIFY(!oDialog.findChild<QComboBox*>()->isVisible());
    QLineEdit* poEdit = oDialog.findChild<QLineEdit*>();
    QCOMPARE(poEdit->placeholderText(), QStringLiteral("Enter IP address"));
    QPushButton* poOk = oDialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    // OK starts disabled while the field is empty.
    QVERIFY(!poOk->isEnabled());

    // Typed as a user would: OK follows the text; an octet above 255 cannot be typed.
    struct Typing
    {
        const char* szKeys;
        const char* szText;
        bool bOk;
    };
    // Traced: "10.0.0." leaves OK off; "3" turns it on; "0" gives .30; a second "0" is refused,
    // since .300 exceeds 255; two backspaces give "10.0.0." with OK off; of "256", the 6 is
    // refused, leaving .25.
    const Typing aoTyping[] = {
        {"10.0.0.", "10.0.0.", false}, {"3", "10.0.0.3", true},    {"0", "10.0.0.30", true},
        {"0", "10.0.0.30", true},      {"\b\b", "10.0.0.", false}, {"256", "10.0.0.25", true},
    };
    poEdit->setFocus();
    for (const Typing& oTyping : aoTyping) {
        // Keys go one at a time, so each keystroke passes the field's input check on its own.
        for (const char* pc = oTyping.szKeys; *pc; ++pc) {
            if (*pc == '\b')
                QTest::keyClick(poEdit, Qt::Key_Backspace);
            else
                QTest::keyClicks(poEdit, QString(QLatin1Char(*pc)));
        }
        QCOMPARE(poEdit->text(), QLatin1String(oTyping.szText));
        // OK may follow the text after a delay, so it is polled.
        QTRY_COMPARE(poOk->isEnabled(), oTyping.bOk);
    }
    // The dialog's result is the typed text.
    QCOMPARE(oDialog.sAddress(), QStringLiteral("10.0.0.25"));
}

void TestMonitorWindow::addressDialogList()
{
    NM_IPDialog oDialog(QString(), {QStringLiteral("192.168.1.7"), QStringLiteral("10.0.0.5")});
    oDialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&oDialog));
    QRadioButton* poList = nullptr;
    QRadioButton* poManual = nullptr;
    for (QRadioButton* po : oDialog.findChildren<QRadioButton*>())
        (po->text().startsWith(QLatin1String("Select")) ? poList : poManual) = po;
    // Two group boxes; the one that contains the combo box is the list group, and the other is the
    // manual group.
    QList<QGroupBox*> apoGroups = oDialog.findChildren<QGroupBox*>();
    QCOMPARE(apoGroups.size(), 2);
    QGroupBox* poListGroup =
        apoGroups.at(0)->isAncestorOf(oDialog.findChild<QComboBox*>()) ? apoGroups.at(0) : apoGroups.at(1);
    QGroupBox* poManualGroup = poListGroup == apoGroups.at(0) ? apoGroups.at(1) : apoGroups.at(0);
    for (const QLabel* po : oDialog.findChildren<QLabel*>()) {
        if (po->text().startsWith(QLatin1String("Use Veltrona")) || po->text().isEmpty())
            QVERIFY2(!po->isVisible(), qPrintable(po->text())); // hint and empty note hidden
    }
    QPushButton* poOk = oDialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    QComboBox* poCombo = oDialog.findChild<QComboBox*>();
    QCOMPARE(poCombo->count(), 2);
    // With offered addresses, the list is preselected and OK is enabled at once.
    QVERIFY(poList->isChecked());
    QVERIFY(poListGroup->isEnabled());
    QVERIFY(!poManualGroup->isEnabled());
    QVERIFY(poOk->isEnabled());
    // Index 1 is the second offered address.
    poCombo->setCurrentIndex(1);
    QCOMPARE(oDialog.sAddress(), QStringLiteral("10.0.0.5"));

    // Clicked near the left edge and at mid height, where the button's indicator is.
    QTest::mouseClick(poManual, Qt::LeftButton, {}, QPoint(4, poManual->height() / 2));
    QVERIFY(poManualGroup->isEnabled());
    QVERIFY(!poListGroup->isEnabled());
    QVERIFY(!poOk->isEnabled()); // nothing typed yet
    // With manual entry chosen and nothing typed, the result is empty.
    QCOMPARE(oDialog.sAddress(), QString());
    QTest::keyClicks(oDialog.findChild<QLineEdit*>(), QStringLiteral("172.16.0.1"));
    QTRY_VERIFY(poOk->isEnabled());
    QCOMPARE(oDialog.sAddress(), QStringLiteral("172.16.0.1"));
    // Two backspaces leave "172.16.0.", which turns OK off.
    QTest::keyClick(oDialog.findChild<QLineEdit*>(), Qt::Key_Backspace);
    QTest::keyClick(oDialog.findChild<QLineEdit*>(), Qt::Key_Backspace);
    QTRY_VERIFY(!poOk->isEnabled());

    QTest::mouseClick(poList, Qt::LeftButton, {}, QPoint(4, poList->height() / 2));
    QVERIFY(poOk->isEnabled()); // the list needs no check
    // Gives any delayed check of the manual text time to run.
    QTest::qWait(50);
    QVERIFY(poOk->isEnabled()); // and no late check of the manual text takes it back
    QCOMPARE(oDialog.sAddress(), QStringLiteral("10.0.0.5"));
}

QTEST_MAIN(TestMonitorWindow)
#include "test_monitor_window.moc"
