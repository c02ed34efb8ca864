#include "control/app/RemoteDevices.h"

#include "common/TraceLog.h"
#include "control/app/CDlgLanbayManualIP.h"
#include "control/app/CardTreeAccess.h"
#include "control/app/DiscoveryBuffers.h"
#include "control/app/DiscoveryEvaluation.h"
#include "control/app/DiscoveryReport.h"
#include "control/app/InfoTreeItemType.h"
#include "control/core/CachedCardStore.h"
#include "control/core/CardInfo.h"
#include "control/core/CardInventory.h"
#include "control/core/ProgramSettings.h"
#include "control/core/RemoteResourceName.h"
#include "control/core/StartOptions.h"
#include "control/core/UserNotice.h"
#include "control/driver/DriverSettings.h"
#include "control/driver/VdaqLibrary.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProcess>
#include <QProgressDialog>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QtConcurrent>
#include <cstdio>

namespace {

constexpr int32_t REG_WAKE_ON_LAN = 400007;
constexpr int32_t DISCOVERY_STEPS = 5;
constexpr int32_t DISCOVERY_TIMEOUT_MS = 5000;
constexpr int32_t LANBAY_MONITOR_MIN_FW = 13;
// How long the window's end waits for the card of a discovery being read.
constexpr int32_t READ_STOP_LIMIT_MS = 5000;
constexpr int32_t READ_STOP_POLL_MS = 5;

QString sCardText(const char* pszField, std::size_t dwSize)
{
    return QString::fromLatin1(pszField, static_cast<int>(qstrnlen(pszField, dwSize)));
}

} // namespace

RemoteDevices::RemoteDevices(CardInventory& oInventory, CardTreeAccess& oTree, QWidget* poParent)
    : m_oInventory(oInventory), m_oTree(oTree), m_poParent(poParent)
{
}

RemoteDevices::~RemoteDevices()
{
    // A discovery still searching writes into buffers this object owns and
    // runs inside the driver library, which the window unbinds after us. The
    // wait is bounded: the driver ends its search after DISCOVERY_TIMEOUT_MS.
    if (m_poDiscoveryWatcher)
        m_poDiscoveryWatcher->waitForFinished();
    // The cards found being read stop before the next card. The card being
    // read is waited for READ_STOP_LIMIT_MS at most (a box that stopped
    // answering makes each of its calls wait the network time-out): then
    // what was read is closed and freed and never reaches the lists. A read
    // still running after that is left to the process's end, and the driver
    // library stays loaded under it.
    if (m_bReadPending) {
        m_poStopRead->store(true);
        const QFuture<CardInventory::RemoteRead> oRead = m_poReadWatcher->future();
        const QDeadlineTimer oLimit(READ_STOP_LIMIT_MS);
        while (!oRead.isFinished() && !oLimit.hasExpired())
            QThread::msleep(READ_STOP_POLL_MS);
        if (oRead.isFinished()) {
            CardInventory::RemoteRead aoRead = oRead.result();
            CardInventory::vDropRemoteRead(aoRead);
        } else {
            vKeepVdaqLibraryLoaded();
        }
    }
    // The list found is written whole before the program goes on (one local
    // file replaced; losing it would lose the user's cached cards).
    if (m_poStoreWatcher)
        m_poStoreWatcher->waitForFinished();
}

void RemoteDevices::slLoadCachedCards()
{
    QStringList asProblems;
    m_oInventory.setCachedCards(CachedCardStore::apoLoad(&asProblems));
    vReportRemoteProblems(asProblems);
}

void RemoteDevices::slClearCachedCards()
{
    if (m_oTree.poSelectedCard() && m_oInventory.apoCachedCards().contains(m_oTree.poSelectedCard()))
        m_oTree.vSetSelectedCard(nullptr);
    m_oInventory.clearCachedCards();
}

void RemoteDevices::slCleanRemoteCards()
{
    if (m_oTree.poSelectedCard() && m_oInventory.apoRemoteCards().contains(m_oTree.poSelectedCard()))
        m_oTree.vSetSelectedCard(nullptr);
    m_oInventory.cleanRemoteCards();
}

void RemoteDevices::vReportRemoteProblems(const QStringList& asProblems)
{
    for (const QString& sProblem : asProblems) {
        const QByteArray baLine = sProblem.toLocal8Bit();
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("%s\n", baLine.constData());
        fprintf(stderr, "%s\n", baLine.constData());
    }
}

QList<CardInfo*> RemoteDevices::apoRecordsOfSelection() const
{
    QList<QTreeWidgetItem*> apoItems = m_oTree.poTree()->selectedItems();
    if (apoItems.isEmpty() && m_oTree.poCurrentItem())
        apoItems.append(m_oTree.poCurrentItem());
    auto bBelow = [](const QTreeWidgetItem* poItem, const QTreeWidgetItem* poTop) {
        for (; poItem; poItem = poItem->parent())
            if (poItem == poTop)
                return true;
        return false;
    };
    QList<CardInfo*> apoRecords;
    for (const QList<CardInfo*>* papo :
         {&m_oInventory.apoLocalCards(), &m_oInventory.apoRemoteCards(), &m_oInventory.apoCachedCards()}) {
        for (CardInfo* poCard : *papo) {
            for (QTreeWidgetItem* poItem : apoItems) {
                if (poCard->poTreeItem && bBelow(poCard->poTreeItem, poItem)) {
                    apoRecords.append(poCard);
                    break;
                }
            }
        }
    }
    return apoRecords;
}

QString RemoteDevices::sAddressOfCurrentItem() const
{
    const QTreeWidgetItem* poCurrent = m_oTree.poCurrentItem();
    if (!poCurrent)
        return QString();
    const QString sStored = poCurrent->data(0, Qt::UserRole).toString();
    if (!sStored.isEmpty())
        return sStored;
    return poCurrent->type() == ITEM_LANBAY ? poCurrent->text(0) : QString();
}

QString RemoteDevices::sLanbayAddressOf(QTreeWidgetItem* poItem) const
{
    for (QTreeWidgetItem* p = poItem; p; p = p->parent()) {
        if (p->type() == ITEM_LANBAY) {
            const QString sStored = p->data(0, Qt::UserRole).toString();
            return sStored.isEmpty() ? p->text(0) : sStored;
        }
    }
    const CardInfo* poCard = m_oInventory.poCardOfItem(poItem);
    if (!poCard)
        poCard = m_oTree.poSelectedCard();
    return poCard ? QString::fromLatin1(
                        RemoteResourceName::oSplit(sCardText(poCard->pszVISA, sizeof poCard->pszVISA)).baHost)
                  : QString();
}

void RemoteDevices::vStoreRemoteCards()
{
    // The store mirrors the cached cards followed by the live remote cards,
    // contiguous from 01, so no card is written twice or lost behind a gap.
    // One atomic write of the whole list; when it fails, the list stored
    // before stays and the user is told.
    const QList<CardInfo*> apoAll = m_oInventory.apoCachedCards() + m_oInventory.apoRemoteCards();
    if (!CachedCardStore::bReplace(apoAll))
        vWarnStoreFailed();
}

void RemoteDevices::vWarnStoreFailed()
{
    UserNotice::warning(m_poParent, QStringLiteral("Cached remote cards"),
                        QStringLiteral("The cached remote cards could not be written to the driver settings "
                                       "store\n%1\nThe list stored before is kept.")
                            .arg(QDir::toNativeSeparators(DrvRegLocation())));
}

void RemoteDevices::vRefreshCachedCards(const QList<CardInfo*>& apoCards)
{
    QList<CardInfo*> apoRefreshed;
    QStringList asNames;
    for (CardInfo* poCard : apoCards) {
        if (!m_oInventory.apoCachedCards().contains(poCard) || apoRefreshed.contains(poCard))
            continue;
        apoRefreshed.append(poCard);
        asNames.append(QStringLiteral("TCPIP[]::%1::inst%2")
                           .arg(sCardText(poCard->pszLanbayGroup, sizeof poCard->pszLanbayGroup))
                           .arg(poCard->lInstance));
    }
    if (apoRefreshed.isEmpty())
        return;
    // The cached records stay until the boxes answered: a box that does not
    // answer leaves its card known by what the cached list says.
    m_oInventory.reloadDriverForDiscovery(asNames);
    const bool bSelected = apoRefreshed.contains(m_oTree.poSelectedCard());
    if (bSelected)
        m_oTree.vSetSelectedCard(nullptr);
    m_oInventory.deleteCachedCards(apoRefreshed);
    if (bSelected && !m_oInventory.apoRemoteCards().isEmpty())
        m_oTree.vSetSelectedCard(m_oInventory.apoRemoteCards().last());
}

void RemoteDevices::slDiscovery()
{
    // One discovery at a time: its buffers are shared with the evaluation.
    if (m_bDiscoveryRunning)
        return;
    m_bDiscoveryRunning = true;
    emit sigBusy(true);
    QCoreApplication::processEvents();
    QApplication::setOverrideCursor(Qt::WaitCursor);

    m_poDiscoveryBuffers =
        std::make_unique<DiscoveryBuffers>(DiscoveryEvaluation::MAX_DEVICES, DiscoveryEvaluation::VISA_LEN);
    m_poIdnBuffers = std::make_unique<DiscoveryBuffers>(DiscoveryEvaluation::MAX_DEVICES, DiscoveryEvaluation::IDN_LEN);
    // The selection and the known boxes outlive the records freed now.
    const DiscoveryReport::CardKey oKeep = DiscoveryReport::oKeyOf(m_oTree.poSelectedCard());
    m_baKeepName = oKeep.baName;
    m_lKeepSerial = oKeep.lSerial;
    m_asHostsBefore = DiscoveryReport::asKnownHosts(m_oInventory);
    emit sigDiscoveryNote(DiscoveryReport::sRunningText());
    slCleanRemoteCards();
    slClearCachedCards();
    // The tree must not point at the records just freed.
    m_oTree.vClearTree();

    if (!m_poDiscoveryProgress) {
        m_poDiscoveryProgress = new QProgressDialog(QStringLiteral("Discovering Lanbayes and remote cards..."),
                                                    QString(), 0, DISCOVERY_STEPS, m_poParent);
        m_poDiscoveryProgress->setWindowTitle(QStringLiteral("Discovery"));
        m_poDiscoveryProgress->setWindowModality(Qt::WindowModal);
        m_poDiscoveryProgress->setCancelButton(nullptr);
        m_poDiscoveryProgress->setAutoClose(false);
        m_poDiscoveryProgress->setAutoReset(false);
        m_poDiscoveryProgress->setMinimumDuration(0);
        m_poDiscoveryWatcher = new QFutureWatcher<uint32_t>(this);
        connect(m_poDiscoveryWatcher, &QFutureWatcher<uint32_t>::finished, this, &RemoteDevices::slDiscoveryFinished);
        m_poDiscoveryTimer = new QTimer(this);
        m_poDiscoveryTimer->setInterval(1000);
        connect(m_poDiscoveryTimer, &QTimer::timeout, this, [this]() {
            m_poDiscoveryProgress->setValue(++m_lDiscoveryTicks);
            if (m_lDiscoveryTicks >= DISCOVERY_STEPS) {
                m_poDiscoveryTimer->stop();
                m_lDiscoveryTicks = 0;
            }
        });
    }
    m_lDiscoveryTicks = 0;
    m_poDiscoveryProgress->setValue(0);
    m_poDiscoveryProgress->show();
    m_poDiscoveryTimer->start();

    g_oVdaq.dwSetParam_i32(0, VDAQ_REG_DRIVER_LOG_LEVEL, g_lDriverLogLevel);
    char** ppszBuffers = m_poDiscoveryBuffers->ppszBuffers();
    char** ppszIdn = m_poIdnBuffers->ppszBuffers();
    m_poDiscoveryWatcher->setFuture(QtConcurrent::run([ppszBuffers, ppszIdn]() {
        const uint32_t dwResult = g_oVdaq.dwDiscovery(ppszBuffers, DiscoveryEvaluation::MAX_DEVICES,
                                                      DiscoveryEvaluation::VISA_LEN, DISCOVERY_TIMEOUT_MS);
        // The devices found are asked who they are here too: their answers
        // come over the network and must not hold the window up.
        g_oVdaq.dwSendIDNRequest(ppszIdn, DiscoveryEvaluation::MAX_DEVICES, DiscoveryEvaluation::IDN_LEN);
        return dwResult;
    }));
}

void RemoteDevices::slDiscoveryFinished()
{
    if (!m_bDiscoveryRunning || !m_poDiscoveryBuffers)
        return;
    m_poDiscoveryTimer->stop();
    m_lDiscoveryTicks = 0;

    // The entries of the cached cards go with the one write of the list
    // found: a failed write keeps the old list.
    m_oDiscoveryResult = DiscoveryEvaluation::oEvaluate(*m_poDiscoveryBuffers, *m_poIdnBuffers);
    m_poDiscoveryBuffers.reset();
    m_poIdnBuffers.reset();
    g_oVdaq.dwSetParam_i32(0, VDAQ_REG_DRIVER_LOG_LEVEL, 0);

    // The cards found are opened and read on the thread pool: each takes
    // round trips over the network.
    int32_t lDriverBuild = 0;
    if (m_oInventory.dwBeginRemoteRead(&lDriverBuild) != 0) {
        // Another scan fills the lists: the list is stored as it stands.
        vRemoteCardsRead();
        return;
    }
    if (!m_poReadWatcher) {
        m_poReadWatcher = new QFutureWatcher<CardInventory::RemoteRead>(this);
        connect(m_poReadWatcher, &QFutureWatcher<CardInventory::RemoteRead>::finished, this, [this] {
            m_bReadPending = false;
            CardInventory::RemoteRead aoRead = m_poReadWatcher->result();
            m_oInventory.dwEndRemoteRead(aoRead);
            vRemoteCardsRead();
        });
    }
    // A flag of its own per read: a read left running at the end outlives
    // this object.
    m_poStopRead = std::make_shared<std::atomic<bool>>(false);
    m_bReadPending = true;
    const QStringList asFound = m_oDiscoveryResult.asFound;
    m_poReadWatcher->setFuture(QtConcurrent::run([asFound, lDriverBuild, poStop = m_poStopRead] {
        return CardInventory::aoReadRemote(asFound, lDriverBuild, poStop.get());
    }));
}

void RemoteDevices::vRemoteCardsRead()
{
    // The write replaces the store file and waits for the disk: it runs on
    // the thread pool with the changes made here, and the discovery ends
    // when it is done.
    if (!m_poStoreWatcher) {
        m_poStoreWatcher = new QFutureWatcher<bool>(this);
        connect(m_poStoreWatcher, &QFutureWatcher<bool>::finished, this,
                [this] { vDiscoveryStored(m_poStoreWatcher->result()); });
    }
    const QVector<DrvRegChange> aoChanges =
        CachedCardStore::aoReplaceChanges(m_oInventory.apoCachedCards() + m_oInventory.apoRemoteCards());
    m_poStoreWatcher->setFuture(QtConcurrent::run([aoChanges] { return DrvRegApply(aoChanges); }));
}

void RemoteDevices::vDiscoveryStored(bool bStored)
{
    if (!bStored)
        vWarnStoreFailed();
    const DiscoveryEvaluation::Result oResult = m_oDiscoveryResult;
    m_oDiscoveryResult = DiscoveryEvaluation::Result();

    QApplication::restoreOverrideCursor();
    m_poDiscoveryProgress->hide();
    emit sigBusy(false);
    emit sigChanged(DiscoveryReport::poFind(m_oInventory, {m_baKeepName, m_lKeepSerial}));
    m_bDiscoveryRunning = false;
    emit sigDiscoveryNote(DiscoveryReport::sSummary(m_oInventory, oResult.asFound, m_asHostsBefore));

    switch (DiscoveryEvaluation::eReport(oResult)) {
    case DiscoveryEvaluation::Report::None:
        break;
    case DiscoveryEvaluation::Report::NothingFound:
        UserNotice::information(m_poParent, DiscoveryEvaluation::sNothingFoundTitle(),
                                DiscoveryReport::sNothingFoundText(DiscoveryReport::asSearched()));
        break;
    case DiscoveryEvaluation::Report::NonWorking:
        UserNotice::warning(m_poParent, DiscoveryEvaluation::sNonWorkingTitle(),
                            DiscoveryEvaluation::sNonWorkingText(oResult.asNonWorking));
        break;
    }
}

void RemoteDevices::slAddLanbayManually()
{
    CDlgLanbayManualIP oDialog(m_poParent);
    if (oDialog.exec() != QDialog::Accepted)
        return;
    addLanbay(oDialog.sIpAddress(), oDialog.dwInstrumentCount());
}

void RemoteDevices::addLanbay(const QString& sIp, uint32_t dwCount)
{
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QStringList asNames;
    QList<CardInfo*> apoCachedAgain;
    for (uint32_t k = 0; k < dwCount; ++k) {
        // A card that is already open is not added twice; one known from the
        // cached list is opened and leaves that list.
        bool bLive = false;
        for (const CardInfo* poCard : m_oInventory.apoRemoteCards())
            bLive |= RemoteResourceName::oSplit(sCardText(poCard->pszVISA, sizeof poCard->pszVISA)).baHost ==
                         sIp.toLatin1() &&
                     poCard->lInstance == k;
        for (CardInfo* poCard : m_oInventory.apoCachedCards())
            if (sCardText(poCard->pszLanbayGroup, sizeof poCard->pszLanbayGroup) == sIp && poCard->lInstance == k)
                apoCachedAgain.append(poCard);
        if (!bLive)
            asNames.append(QStringLiteral("TCPIP::") + sIp + QStringLiteral("::inst") + QString::number(k) +
                           QStringLiteral("::INSTR"));
    }
    m_oInventory.reloadDriverForDiscovery(asNames);
    if (dwCount > 1)
        slUpdateRemoteSync();
    if (apoCachedAgain.contains(m_oTree.poSelectedCard()))
        m_oTree.vSetSelectedCard(nullptr);
    m_oInventory.deleteCachedCards(apoCachedAgain);
    vStoreRemoteCards();
    QApplication::restoreOverrideCursor();
    emit sigChanged(m_oTree.poSelectedCard());
}

void RemoteDevices::slUpdateRemoteSync()
{
    // The remote scan probes the star-hubs while the cards are open; a probe
    // after they were closed is refused and leaves the records as they are.
    m_oInventory.updateRemoteSync();
}

void RemoteDevices::slUpdateCachedCards()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    vRefreshCachedCards(apoRecordsOfSelection());
    emit sigChanged(m_oTree.poSelectedCard());
    QApplication::restoreOverrideCursor();
}

void RemoteDevices::slDeleteCachedCards()
{
    QList<CardInfo*> apoDelete;
    for (CardInfo* poCard : apoRecordsOfSelection())
        if (m_oInventory.apoCachedCards().contains(poCard))
            apoDelete.append(poCard);
    if (apoDelete.contains(m_oTree.poSelectedCard()))
        m_oTree.vSetSelectedCard(nullptr);
    m_oTree.vClearTree();
    m_oInventory.deleteCachedCards(apoDelete);
    vStoreRemoteCards();
    emit sigChanged(m_oTree.poSelectedCard());
}

void RemoteDevices::slRemoveLanbay()
{
    if (UserNotice::show(m_poParent, QMessageBox::Question, QStringLiteral("Remove Lanbay"),
                         QStringLiteral("Do you really want to remove this Lanbay from the list?"),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    QByteArray baHost;
    const CardInfo* poCard = m_oTree.poSelectedCard();
    if (!poCard) {
        // The first card node of the LAN box the current node is or lies
        // below (an information row names no card itself), else at or below
        // the current node.
        QTreeWidgetItem* poTop = m_oTree.poCurrentItem();
        for (QTreeWidgetItem* p = m_oTree.poCurrentItem(); p; p = p->parent()) {
            if (p->type() == ITEM_LANBAY) {
                poTop = p;
                break;
            }
        }
        QTreeWidgetItem* poCardItem = nullptr;
        QList<QTreeWidgetItem*> apoPending;
        if (poTop)
            apoPending.append(poTop);
        while (!apoPending.isEmpty() && !poCardItem) {
            QTreeWidgetItem* poItem = apoPending.takeFirst();
            if (poItem->type() == ITEM_CARD)
                poCardItem = poItem;
            for (int i = 0; i < poItem->childCount(); ++i)
                apoPending.append(poItem->child(i));
        }
        for (const CardInfo* p : m_oInventory.apoRemoteCards())
            if (poCardItem && p->poTreeItem == poCardItem)
                poCard = p;
    }
    if (poCard)
        baHost = RemoteResourceName::oSplit(sCardText(poCard->pszVISA, sizeof poCard->pszVISA)).baHost;
    if (!baHost.isEmpty()) {
        m_oTree.vClearTree();
        m_oTree.vSetSelectedCard(nullptr);
        m_oInventory.removeRemoteHost(baHost);
    }
    vStoreRemoteCards();
    emit sigChanged(m_oTree.poSelectedCard());
}

void RemoteDevices::slCopyIPAddress()
{
    const QString sAddress = sAddressOfCurrentItem();
    if (!sAddress.isEmpty())
        QGuiApplication::clipboard()->setText(sAddress);
}

void RemoteDevices::slCopyVISAString()
{
    const QString sAddress = sAddressOfCurrentItem();
    if (!sAddress.isEmpty())
        QGuiApplication::clipboard()->setText(QStringLiteral("TCPIP::") + sAddress + QStringLiteral("::INSTR"));
}

void RemoteDevices::slOpenLanbayWebInterface(const QString& rsIP)
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + rsIP));
}

void RemoteDevices::slOpenLanbayMonitor(const QString& rsIP)
{
    // The monitor is installed beside this program.
    const QString sProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/LanbayMonitor");
    if (!QFileInfo(sProgram).isExecutable() || !QProcess::startDetached(sProgram, {rsIP}))
        UserNotice::critical(m_poParent, QStringLiteral("Error"), QStringLiteral("Could not start Lanbay Monitor"));
}

void RemoteDevices::slOpenLanbayMonitorDummy()
{
    UserNotice::critical(
        m_poParent, QStringLiteral("Lanbay firmware too old"),
        QStringLiteral("The Lanbay Monitor requires at least Lanbay firmware V%1.").arg(LANBAY_MONITOR_MIN_FW));
}

void RemoteDevices::slStartRemoteServer()
{
    QSettings oMachine(QSettings::SystemScope, QLatin1String(ProgramSettings::ORGANISATION),
                       QStringLiteral("VdaqRemoteServer"));
    const QString sInstall = QDir::fromNativeSeparators(oMachine.value(QStringLiteral("InstallPath")).toString());
    const QString sProgram = sInstall + QStringLiteral("/vdaq_remote_server_linux");
    if (sInstall.isEmpty() || !QFileInfo(sProgram).isExecutable() || !QProcess::startDetached(sProgram, {}))
        UserNotice::critical(m_poParent, QStringLiteral("Error"), QStringLiteral("Could not start Remote Server"));
}

void RemoteDevices::slWakeOnLAN()
{
    const CardInfo* poCard = m_oTree.poSelectedCard();
    if (!poCard) {
        for (CardInfo* p : apoRecordsOfSelection()) {
            if (m_oInventory.apoCachedCards().contains(p)) {
                poCard = p;
                break;
            }
        }
    }
    if (!poCard)
        return;
    if (poCard->llLanbayMac == 0) {
        // Without a MAC there is nobody to wake.
        if (TraceEnabled(TRACE_ERROR))
            TraceLine("Wake-on-LAN: %s has no MAC address\n", poCard->pszVISA);
        return;
    }
    g_oVdaq.dwSetParam_i64(0, REG_WAKE_ON_LAN, poCard->llLanbayMac);
}
