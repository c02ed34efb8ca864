#include "monitor/NM_Main.h"

#include "common/IpAddressValidator.h"
#include "common/TraceLog.h"
#include "monitor/NM_CommandLine.h"
#include "monitor/NM_IPDialog.h"
#include "monitor/NM_Settings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>

namespace {

const char* const TRAY_IMAGE = ":/LanbayMonitor/trayicon.png";

constexpr int ICON_SIZE = 16;
constexpr int BALLOON_MS = 5000;

void vTell(const QString& sTitle, const QString& sText)
{
    const QByteArray baLine =
        (QStringLiteral("Lanbay Monitor: ") + sTitle + QStringLiteral(": ") + sText).simplified().toLocal8Bit();
    std::fprintf(stderr, "%s\n", baLine.constData());
    std::fflush(stderr);
    TraceLine("%s\n", baLine.constData());
}

} // namespace

// The resources sit in a static library: nothing else would pull them in.
// (Outside any namespace, as the resource initialiser must be.)
static void vInitResources()
{
    static const bool s_bDone = [] {
        Q_INIT_RESOURCE(LanbayMonitor);
        return true;
    }();
    (void)s_bDone;
}

NM_Main::NM_Main(const QString& sAddress, const QStringList& asOfferedAddresses, bool bUnattended, int lPollIntervalMs,
                 QWidget* poParent)
    : QWidget(poParent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      m_poLabel(new NM_Label(this)), m_sAddress(sAddress), m_poTrayIcon(new QSystemTrayIcon(this)),
      m_lPollIntervalMs(lPollIntervalMs), m_asOfferedAddresses(asOfferedAddresses), m_bUnattended(bUnattended),
      m_bHasTray(QSystemTrayIcon::isSystemTrayAvailable())
{
    vInitResources();
    qRegisterMetaType<NM_Label::STATE>();
    setWindowTitle(QStringLiteral("Lanbay Monitor"));
    setWindowIcon(QIcon(QLatin1String(TRAY_IMAGE)));
    m_poLabel->setText(sAddress);
    m_poLabel->setMinimumSize(140, 20);
    // Room for the state's shape left of the address.
    m_poLabel->setIndent(20);
    m_poLabel->setAccessibleName(sAddress);
    m_poLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_poLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_poLabel->setToolTip(QStringLiteral("green = Available\ncyan = Used by this PC\nyellow = Used by other PC\n"
                                         "red = No connection\n\nRight-click system tray icon for options."));
    // Keyboard: the window takes the focus, so Shift+F10 and the Menu key reach the menu.
    setFocusPolicy(Qt::StrongFocus);
    auto* poLayout = new QVBoxLayout(this);
    poLayout->setContentsMargins(0, 0, 0, 0);
    poLayout->setSpacing(0);
    poLayout->addWidget(m_poLabel);
    connect(this, &NM_Main::sigSetLabelState, m_poLabel, &NM_Label::slSetState);

    m_oModel.vSetShowMessages(NM_Settings::oRead().bShowMessages);
    m_oModel.vSetAddress(sAddress);

    vBuildMenu();
    m_poTrayIcon->setContextMenu(m_poMenu);
    m_poTrayIcon->setIcon(QIcon(QLatin1String(TRAY_IMAGE)));
    connect(m_poTrayIcon, &QSystemTrayIcon::activated, this, &NM_Main::slIconActivated);
    if (!m_bHasTray) {
        // Nothing could bring a hidden window back: it stays, and carries the menu.
        vTell(QStringLiteral("No system tray"),
              QStringLiteral("this desktop has no system tray; the state is shown in the window only."));
        m_poLabel->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_poLabel, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& oPos) { m_poMenu->popup(m_poLabel->mapToGlobal(oPos)); });
    }

    // The first query runs before the polling timer starts (in slQueryResult).
    connect(&m_oQuery, &NM_StateQuery::sigResult, this, &NM_Main::slQueryResult);
    m_oQuery.vSetAddress(m_sAddress);
    m_oQuery.vQuery();
}

NM_Main::~NM_Main()
{
    // A window never shown has no position of its own: the stored one stays.
    const NM_Settings::Stored oStored = NM_Settings::oRead();
    NM_Settings::bWrite(m_bFirstShow && oStored.bHasPos ? oStored.oPos : pos(), m_oModel.bShowMessages());
}

void NM_Main::vBuildMenu()
{
    m_poMenu = new QMenu(this);
    m_poActionShow = m_poMenu->addAction(QStringLiteral("Show"), this, &QWidget::show);
    m_poActionHide = m_poMenu->addAction(QStringLiteral("Hide"), this, &QWidget::hide);
    m_poMenu->addSeparator();
    m_poMenu->addAction(QStringLiteral("Change IP address"), this, &NM_Main::slChangeIPAddress);
    m_poMenu->addSeparator();
    m_poActionShowMessages =
        m_poMenu->addAction(QStringLiteral("Show Status Messages"), this, &NM_Main::slSetShowStatusMessages);
    m_poActionShowMessages->setCheckable(true);
    m_poActionShowMessages->setChecked(m_oModel.bShowMessages());
    m_poMenu->addSeparator();
    m_poActionWebInterface =
        m_poMenu->addAction(QStringLiteral("Open Web interface"), this, &NM_Main::slOpenWebInterface);
    m_poMenu->addSeparator();
    m_poMenu->addAction(QStringLiteral("About"), this, &NM_Main::slAbout);
    QAction* poHelp = m_poMenu->addAction(QStringLiteral("Help"), this, &NM_Main::slHelp);
    poHelp->setShortcut(QKeySequence(Qt::Key_F1));
    m_poMenu->addSeparator();
    m_poMenu->addAction(QStringLiteral("Quit"), this, &QWidget::close);
    if (!m_bHasTray)
        m_poActionHide->setEnabled(false);
}

void NM_Main::vInformation(const QString& sTitle, const QString& sText)
{
    if (m_bUnattended)
        vTell(sTitle, sText);
    else
        QMessageBox::information(this, sTitle, sText);
}

void NM_Main::vStopPolling()
{
    if (m_lTimerId) {
        killTimer(m_lTimerId);
        m_lTimerId = 0;
    }
}

void NM_Main::slQueryResult(const NM_StateQuery::Result& oResult)
{
    if (oResult.dwResult != 0) {
        vStopPolling();
        const QString sTitle = QStringLiteral("Error getting state");
        const QString sText =
            QStringLiteral("Error occured during determination of lanbay state.\nThis program will be closed.");
        if (m_bUnattended)
            vTell(sTitle, sText + QStringLiteral(" (code %1)").arg(oResult.dwResult));
        else
            QMessageBox::critical(this, sTitle, sText, QMessageBox::Ok);
        m_lExitCode = EXIT_QUERY_FAILED;
        close();
        return;
    }

    const NM_StateModel::Display oDisplay = m_oModel.oApply(oResult.lState, oResult.baName);
    QPixmap oPixmap(ICON_SIZE, ICON_SIZE);
    oPixmap.fill(oDisplay.oColour);
    {
        QPainter oPainter(&oPixmap);
        oPainter.drawPixmap(0, 0, QPixmap(QLatin1String(TRAY_IMAGE)));
        // The state's shape in the lower right corner: not told by colour alone.
        NM_Label::vDrawStateMark(oPainter, QRectF(ICON_SIZE / 2, ICON_SIZE / 2, ICON_SIZE / 2, ICON_SIZE / 2),
                                 oDisplay.eLabel);
    }
    emit sigSetLabelState(oDisplay.eLabel);
    m_poTrayIcon->setIcon(QIcon(oPixmap));
    if (m_bHasTray)
        m_poTrayIcon->setVisible(true);
    setWindowTitle(oDisplay.sTitle);
    // The state in words: in the tray's tool tip and for a screen reader.
    const QString sState = NM_Label::sStateText(oDisplay.eLabel);
    m_poTrayIcon->setToolTip(NM_StateModel::sAsShownText(oDisplay.sTitle + QStringLiteral(": ") + sState));
    m_poLabel->setAccessibleName(m_sAddress + QStringLiteral(": ") + sState);
    setAccessibleDescription(oDisplay.sTitle + QStringLiteral(" at ") + m_sAddress + QStringLiteral(" is ") + sState);
    m_poActionWebInterface->setEnabled(oDisplay.bWebInterface);
    if (oDisplay.bBalloon)
        vShowBalloon(oDisplay.sTitle, oDisplay.sMessage);

    if (!m_lTimerId)
        m_lTimerId = startTimer(m_lPollIntervalMs);
}

void NM_Main::vShowBalloon(const QString& sTitle, const QString& sMessage)
{
    if (m_bHasTray)
        m_poTrayIcon->showMessage(NM_StateModel::sAsShownText(sTitle), sMessage, QSystemTrayIcon::Information,
                                  BALLOON_MS);
    else
        vTell(sTitle, sMessage);
}

void NM_Main::timerEvent(QTimerEvent* poEvent)
{
    if (poEvent->timerId() == m_lTimerId)
        m_oQuery.vQuery();
    else
        QWidget::timerEvent(poEvent);
}

void NM_Main::slChangeIPAddress()
{
    NM_IPDialog oDialog(QString(), m_asOfferedAddresses, this);
    if (oDialog.exec() != QDialog::Accepted)
        return;
    const QString sAddress = oDialog.sAddress();
    if (!IpAddressValidator::isValid(sAddress)) {
        vInformation(QStringLiteral("IP address of Lanbay"), QStringLiteral("Provided IP address is invalid."));
        return;
    }
    m_sAddress = sAddress;
    m_poLabel->setText(m_sAddress);
    m_oModel.vSetAddress(m_sAddress);
    m_oQuery.vSetAddress(m_sAddress);
    m_oQuery.vQuery();
}

void NM_Main::slSetShowStatusMessages()
{
    m_oModel.vSetShowMessages(!m_oModel.bShowMessages());
    m_poActionShowMessages->setChecked(m_oModel.bShowMessages());
}

void NM_Main::slOpenWebInterface()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + m_sAddress));
}

void NM_Main::slAbout()
{
    vInformation(QStringLiteral("About Lanbay Monitor"), QStringLiteral("Version: ") + NM_CommandLine::sVersion());
}

void NM_Main::slHelp()
{
    vInformation(QStringLiteral("Lanbay Monitor Help"), NM_StateModel::sHelpText(m_oModel.sKind()));
}

void NM_Main::slIconActivated(QSystemTrayIcon::ActivationReason eReason)
{
    if (eReason == QSystemTrayIcon::DoubleClick || eReason == QSystemTrayIcon::Trigger ||
        eReason == QSystemTrayIcon::MiddleClick)
        setVisible(!isVisible());
}

void NM_Main::showEvent(QShowEvent* poEvent)
{
    if (m_bFirstShow) {
        QList<QRect> aoAvailable;
        for (const QScreen* poScreen : QGuiApplication::screens())
            aoAvailable.append(poScreen->availableGeometry());
        const QScreen* poPrimary = QGuiApplication::primaryScreen();
        const QRect oPrimary = poPrimary ? poPrimary->availableGeometry() : QRect();
        move(NM_Settings::oPlacement(NM_Settings::oRead(), aoAvailable, oPrimary, size()));
        m_bFirstShow = false;
    }
    m_poActionShow->setEnabled(false);
    m_poActionHide->setEnabled(m_bHasTray);
    QWidget::showEvent(poEvent);
}

void NM_Main::hideEvent(QHideEvent* poEvent)
{
    m_poActionShow->setEnabled(true);
    m_poActionHide->setEnabled(false);
    QWidget::hideEvent(poEvent);
}

void NM_Main::keyPressEvent(QKeyEvent* poEvent)
{
    if (poEvent->key() == Qt::Key_Escape) {
        vStopPolling();
        close();
        return;
    }
    if (poEvent->key() == Qt::Key_F1) {
        slHelp();
        return;
    }
    // The tray's menu, reachable from the window by keyboard too.
    if (poEvent->key() == Qt::Key_Menu ||
        (poEvent->key() == Qt::Key_F10 && poEvent->modifiers() == Qt::ShiftModifier)) {
        m_poMenu->popup(m_poLabel->mapToGlobal(m_poLabel->rect().center()));
        return;
    }
    QWidget::keyPressEvent(poEvent);
}

void NM_Main::closeEvent(QCloseEvent* poEvent)
{
    // A tray program does not end when its last window closes (a box shown
    // while the window is hidden would end it); closing this window does.
    vStopPolling();
    m_poTrayIcon->hide();
    poEvent->accept();
    emit sigEnded(m_lExitCode);
}
