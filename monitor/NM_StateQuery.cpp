#include "monitor/NM_StateQuery.h"

#include "common/LanbayMonitor.h"

#include <QtConcurrent/QtConcurrentRun>

NM_StateQuery::NM_StateQuery(QObject* poParent) : QObject(poParent)
{
    qRegisterMetaType<NM_StateQuery::Result>();
    connect(&m_oWatcher, &QFutureWatcher<Result>::finished, this, &NM_StateQuery::slFinished);
}

NM_StateQuery::~NM_StateQuery()
{
    // A running query ends within its time-out; it touches nothing of ours.
    m_oWatcher.disconnect(this);
    m_oWatcher.waitForFinished();
}

void NM_StateQuery::vSetAddress(const QString& sAddress)
{
    m_sAddress = sAddress;
}

NM_StateQuery::Result NM_StateQuery::oRun(const QByteArray& baAddress, uint32_t dwTimeoutMs)
{
    Result oResult;
    char szName[LanbayMonitor::NAME_SIZE] = {};
    oResult.dwResult = LanbayMonitor::dwGetLanbayState(baAddress.constData(), dwTimeoutMs, szName, &oResult.lState);
    oResult.baName = QByteArray(szName, static_cast<int>(qstrnlen(szName, sizeof szName)));
    return oResult;
}

void NM_StateQuery::vQuery()
{
    if (bBusy())
        return;
    m_sRunningAddress = m_sAddress;
    m_oWatcher.setFuture(QtConcurrent::run(&NM_StateQuery::oRun, m_sAddress.toLatin1(), TIMEOUT_MS));
}

void NM_StateQuery::slFinished()
{
    const Result oResult = m_oWatcher.result();
    if (m_sRunningAddress != m_sAddress) {
        vQuery(); // the device was replaced while its query ran
        return;
    }
    emit sigResult(oResult);
}
