#include "SimRemote.h"

#include "SimRegisters.h"

namespace SimRemote {

SimRemoteOpenResult oOpen(const QString& sResourceName)
{
    SimRemoteOpenResult oResult;
    oResult.oError.dwSet(SimErr::NETWORK_TIMEOUT, 0, 0,
                         QStringLiteral("%1: no answer from the remote host").arg(sResourceName));
    return oResult;
}

QStringList asDiscover(const QStringList&, uint32_t)
{
    return {};
}

QString sIdentify(const QString&)
{
    return QString();
}

} // namespace SimRemote
