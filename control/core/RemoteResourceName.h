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

    // A card's one device text, as discovery and the cached-card list name
    // it: "TCPIP[nic]::host::instN::INSTR". The short form a reload asks for
    // ("TCPIP[]::host::instN") and other spellings of the same card give
    // that text; an empty or unreadable interface index reads as 0. Local
    // names ("/dev/vdaq0") and texts without a host come back unchanged.
    static QString sCanonical(const QString& sName);
};

#endif
