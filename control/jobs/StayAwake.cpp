#include "control/jobs/StayAwake.h"

#include <QProcess>
#include <QStandardPaths>

StayAwake::~StayAwake()
{
    vRelease();
}

void StayAwake::vAcquire()
{
    if (m_poHolder)
        return;
    const QString sTool = QStandardPaths::findExecutable(QStringLiteral("systemd-inhibit"));
    if (sTool.isEmpty())
        return;
    m_poHolder = new QProcess();
    m_poHolder->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_poHolder->setStandardOutputFile(QProcess::nullDevice());
    // The lock lasts as long as the child's command; "cat" on an open pipe
    // waits until we close it, so the lock also ends when the program dies.
    m_poHolder->start(sTool, {QStringLiteral("--what=sleep:idle"), QStringLiteral("--who=Veltrona Control Center"),
                              QStringLiteral("--why=A card function is running"), QStringLiteral("--mode=block"),
                              QStringLiteral("cat")});
}

void StayAwake::vRelease()
{
    if (!m_poHolder)
        return;
    m_poHolder->closeWriteChannel();
    if (!m_poHolder->waitForFinished(1000)) {
        m_poHolder->kill();
        m_poHolder->waitForFinished(1000);
    }
    delete m_poHolder;
    m_poHolder = nullptr;
}

bool StayAwake::bHeld() const
{
    return m_poHolder && m_poHolder->state() != QProcess::NotRunning;
}
