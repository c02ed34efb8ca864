#include "control/jobs/StayAwake.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <unistd.h>

StayAwake::~StayAwake()
{
    vRelease();
}

void StayAwake::vAcquire()
{
    if (m_lFd >= 0)
        return;
    QDBusConnection oBus = QDBusConnection::systemBus();
    if (!oBus.isConnected())
        return;
    QDBusInterface oManager(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                            QStringLiteral("org.freedesktop.login1.Manager"), oBus);
    if (!oManager.isValid())
        return;
    oManager.setTimeout(1000);
    const QDBusReply<QDBusUnixFileDescriptor> oReply =
        oManager.call(QStringLiteral("Inhibit"), QStringLiteral("sleep:idle"), QStringLiteral("Veltrona Control Center"),
                      QStringLiteral("A card function is running"), QStringLiteral("block"));
    if (oReply.isValid() && oReply.value().isValid())
        m_lFd = ::dup(oReply.value().fileDescriptor());
}

void StayAwake::vRelease()
{
    if (m_lFd >= 0) {
        ::close(m_lFd);
        m_lFd = -1;
    }
}
