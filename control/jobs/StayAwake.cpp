#include "control/jobs/StayAwake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <unistd.h>

StayAwake::~StayAwake()
{
    vRelease();
    delete m_poPending;
}

void StayAwake::vAcquire()
{
    if (m_bWanted)
        return;
    m_bWanted = true;
    if (m_poPending || m_lFd >= 0)
        return;
    QDBusConnection oBus = QDBusConnection::systemBus();
    if (!oBus.isConnected())
        return;
    QDBusMessage oCall = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    oCall << QStringLiteral("sleep:idle") << QStringLiteral("Veltrona Control Center")
          << QStringLiteral("A card function is running") << QStringLiteral("block");
    m_poPending = new QDBusPendingCallWatcher(oBus.asyncCall(oCall));
    QObject::connect(m_poPending, &QDBusPendingCallWatcher::finished, [this](QDBusPendingCallWatcher* poWatcher) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> oReply = *poWatcher;
        // A run that ended before logind answered gives the lock back at once.
        if (!oReply.isError() && oReply.value().isValid() && m_bWanted)
            m_lFd = ::dup(oReply.value().fileDescriptor());
        m_poPending = nullptr;
        poWatcher->deleteLater();
    });
}

void StayAwake::vRelease()
{
    m_bWanted = false;
    if (m_lFd >= 0) {
        ::close(m_lFd);
        m_lFd = -1;
    }
}
