#ifndef REMOTERESOURCENAME_H
#define REMOTERESOURCENAME_H

#include <QByteArray>
#include <QString>
#include <cstdint>

// The host and instance of a remote card's resource string
// "TCPIP[nic]::host::instN::INSTR": fields split at "::", the second is the
// host, the third without "inst" the instance. Missing fields give an empty
// host and instance 0.
struct RemoteResourceName
{
    QByteArray baHost;
    uint32_t dwInstance = 0;

    static RemoteResourceName oSplit(const QString& sName);
};

#endif
