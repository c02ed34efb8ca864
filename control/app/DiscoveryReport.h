#ifndef DISCOVERYREPORT_H
#define DISCOVERYREPORT_H

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>

class CardInventory;
struct CardInfo;

// What a LAN discovery tells the user and what it keeps: the selection
// across the rebuild, the boxes it found and which of them are new, and
// when nothing answered, where it searched and why boxes usually stay
// silent.
namespace DiscoveryReport {

// A card by its device text and serial number: a record freed by the
// discovery is found again among the new ones.
struct CardKey
{
    QByteArray baName;
    int32_t lSerial = 0;
    bool bValid() const { return !baName.isEmpty(); }
};
CardKey oKeyOf(const CardInfo* poCard);
CardInfo* poFind(const CardInventory& oInventory, const CardKey& oKey);

// Hosts of the remote and cached cards.
QSet<QString> asKnownHosts(const CardInventory& oInventory);

// "3 LAN boxes found, 2 new", with remote servers named apart ("1 remote
// server found, 1 new"); the hosts come from the resource names found,
// a host with a LAN box card counts as a box.
QString sSummary(const CardInventory& oInventory, const QStringList& asFound, const QSet<QString>& asKnownBefore);

// Where the discovery's broadcast went: "eth0 192.168.1.7 (broadcast
// 192.168.1.255)" for each interface that is up and can broadcast.
QStringList asSearched();

// The box when nothing answered (rich text): the searched interfaces and
// the usual causes, then the help page.
QString sNothingFoundText(const QStringList& asSearched);

// The line shown while a discovery runs.
QString sRunningText();

} // namespace DiscoveryReport

#endif
