// What one LAN box or remote server answers, without any sockets: the UDP
// datagrams (state query, discovery, identification) and the request lines
// of the card service. vdaq-simbox feeds it from its sockets; tests and the
// fuzz target feed it directly.
#ifndef SIMBOXSERVICE_H
#define SIMBOXSERVICE_H

#include "SimCard.h"
#include "SimProtocol.h"
#include "SimScenario.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class SimBoxService
{
public:
    explicit SimBoxService(const SimBoxSpec& oBox);

    const SimBoxSpec& oBox() const { return m_oBox; }
    QString sModelName() const; // empty for a remote server
    int iCardCount() const { return static_cast<int>(m_aoCards.size()); }

    // Answer to one datagram; empty: no answer (unknown or malformed request).
    // sRequester: the address the datagram came from, as a box sees the PC.
    QByteArray baDatagram(const QByteArray& baRequest, const QString& sRequester) const;

    // Answer to one request line of connection qwConnection from sPeer.
    // Empty with bClose: the request was malformed and the connection is dropped.
    QByteArray baRequest(quint64 qwConnection, const QString& sPeer, const QByteArray& baLine, bool& bClose);
    void vDisconnected(quint64 qwConnection);
    int iOpenInstrument(quint64 qwConnection) const { return m_oOpenCards.value(qwConnection, -1); }

    // Reports each calibration step while a CALIB request runs; returns true
    // when the driver asked to stop. Without a handler calibrations run through.
    using ProgressHandler = std::function<bool(quint64 qwConnection, int32_t lProgress, const QByteArray& baText)>;
    void vSetProgressHandler(ProgressHandler fnHandler) { m_fnProgress = std::move(fnHandler); }

    // Address of the PC that holds a card, "0.0.0.0" when all are free.
    QString sHolder() const;
    // The state query reports this holder instead (empty: the real one again;
    // REQUESTER: whoever asks, as a box held by the asking PC answers it).
    static constexpr const char* REQUESTER = "requester";
    void vSetReportedHolder(const QString& sAddress) { m_sReportedHolder = sAddress; }
    QString sIdentification(uint32_t dwInstance) const;

private:
    struct Holder
    {
        QString sAddress;
        int iConnections = 0;
    };

    QByteArray baOpen(quint64 qwConnection, const QString& sPeer, int64_t llInstance);
    QByteArray baTransferRequest(quint64 qwConnection, SimCard& oCard, const SimProtocol::Request& oRequest);

    SimBoxSpec m_oBox;
    std::vector<std::shared_ptr<SimCard>> m_aoCards;
    QHash<quint64, int> m_oOpenCards; // connection -> card index
    QHash<int, Holder> m_oHolders;    // card index -> who holds it
    QString m_sReportedHolder;
    // The box's copy of each connection's transfer buffer; the card works on it.
    std::unordered_map<quint64, std::vector<uint8_t>> m_oTransferBuffers;
    ProgressHandler m_fnProgress;
};

#endif
