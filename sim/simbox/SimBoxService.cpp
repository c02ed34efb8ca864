/*
 * Holds the simulated cards of one box and turns datagrams and request lines into answers without
 * touching sockets. Three tables keyed by connection or card tie it together: m_oOpenCards maps a
 * connection to the card it opened, m_oHolders keeps the holding address and its connection count
 * per card, and m_oTransferBuffers keeps the memory a card transfers into. A connection must OPEN
 * before any other card request; vDisconnected, called on CLOSE or by the socket layer, undoes all
 * three. Calibration progress leaves through a file-level pointer because the card's callback
 * carries no context.
 */
#include "SimBoxService.h"

#include "SimCardBuilder.h"
#include "SimExtensions.h"
#include "SimProtocol.h"
#include "SimRegisters.h"
#include "SimTransfer.h"

#include <cstring>

namespace {
const char* const FREE_ADDRESS = "0.0.0.0";
}

SimBoxService::SimBoxService(const SimBoxSpec& oBox) : m_oBox(oBox)
{
    // The function-local static installs the extensions once per process, on the first
    // construction.
    static const bool s_bInstalled = (SimExtensions::vInstall(), true);
    (void)s_bInstalled;
    for (int i = 0; i < oBox.aoCards.size(); ++i) {
        SimCardSpec oCard = oBox.aoCards.at(i);
        // Such a card takes its sync members from oStarhub, by default the box's first cards up to
        // SYNC_MAX_MEMBERS.
        if (oCard.bHasStarhub) {
            // Members are instance numbers of this box; by default all its cards.
            oCard.alSyncMembers = oCard.oStarhub.alMembers;
            oCard.alSyncConnectors = oCard.oStarhub.alConnectors;
            if (oCard.alSyncMembers.isEmpty()) {
                for (int k = 0; k < oBox.aoCards.size() && k < SimReg::SYNC_MAX_MEMBERS; ++k)
                    oCard.alSyncMembers.append(k);
            }
            // Missing connectors are numbered by position: members {0,2,3} with no connectors get
            // connectors {0,1,2}.
            for (int k = oCard.alSyncConnectors.size(); k < oCard.alSyncMembers.size(); ++k)
                oCard.alSyncConnectors.append(k);
        }
        m_aoCards.push_back(SimCardBuilder::poBuild(oCard, i));
        // A card scripted as held starts with one connection that no disconnect removes, so a PC
        // at another address keeps getting USED_BY_OTHER.
        if (!oBox.aoCards.at(i).sHeldBy.isEmpty())
            m_oHolders.insert(i, Holder{oBox.aoCards.at(i).sHeldBy, 1});
    }
}

QString SimBoxService::sModelName() const
{
    return SimScenarioParser::sLanbayModelName(m_oBox.dwModel);
}

QString SimBoxService::sHolder() const
{
    // Reports the holder of the lowest-numbered held card, so with several holders only that one
    // shows.
    for (int i = 0; i < iCardCount(); ++i) {
        const auto it = m_oHolders.constFind(i);
        if (it != m_oHolders.constEnd())
            return it->sAddress;
    }
    return QLatin1String(FREE_ADDRESS);
}

QString SimBoxService::sIdentification(uint32_t dwInstance) const
{
    // An out-of-range instance gets a fixed no-card answer instead of an error.
    if (dwInstance >= static_cast<uint32_t>(m_aoCards.size()))
        return QStringLiteral("Veltrona,no card");
    const SimCardSpec& oCard = m_aoCards[dwInstance]->oSpec();
    return QStringLiteral("Veltrona,%1,%2,%3,%4")
        .arg(SimCardBuilder::sModelName(oCard.dwType))
        .arg(oCard.lSerial)
        .arg(m_oBox.oInfo.dwFwVersion)
        .arg(m_oBox.dwModel ? sModelName() : QStringLiteral("Remote Server"));
}

QByteArray SimBoxService::baDatagram(const QByteArray& baRequest, const QString& sRequester) const
{
    const SimProtocol::Datagram oDatagram = SimProtocol::oParseDatagram(baRequest);
    switch (oDatagram.eKind) {
    case SimProtocol::Datagram::STATE: {
        // The answer is model name, '#', holder; a remote server's empty model name leaves just
        // '#' and the address. An override from vSetReportedHolder wins over the real holder, and
        // REQUESTER becomes sRequester.
        QString sReported = m_sReportedHolder.isEmpty() ? sHolder() : m_sReportedHolder;
        if (sReported == QLatin1String(REQUESTER))
            sReported = sRequester;
        return (sModelName() + QLatin1Char('#') + sReported).toLatin1();
    }
    case SimProtocol::Datagram::DISCOVER:
        return SimProtocol::baDiscoverAnswer(sModelName(), static_cast<uint32_t>(m_aoCards.size()));
    case SimProtocol::Datagram::IDN:
        return sIdentification(oDatagram.dwInstance).toLatin1();
    case SimProtocol::Datagram::WAKE: // nothing to answer; the server notes it
    case SimProtocol::Datagram::INVALID:
        break;
    }
    return QByteArray();
}

// The first failing check answers, in this order: a second open on the connection, an instance out
// of range, a restricted box, a scripted open error, a card held by another address. Only the
// first two answer without the card's details. One PC may open a card on several connections; each
// adds one to the holder's count.
QByteArray SimBoxService::baOpen(quint64 qwConnection, const QString& sPeer, int64_t llInstance)
{
    SimError oError;
    if (m_oOpenCards.contains(qwConnection)) {
        oError.dwSet(SimErr::INVALID_ARGUMENT, 0, 0, QStringLiteral("A card is already open on this connection"));
        return SimProtocol::baError(oError);
    }
    if (llInstance < 0 || llInstance >= iCardCount()) {
        oError.dwSet(SimErr::NO_DEVICE, 0, static_cast<int32_t>(llInstance),
                     QStringLiteral("No instrument %1 at %2").arg(llInstance).arg(m_oBox.sAddress));
        return SimProtocol::baError(oError);
    }
    const int iCard = static_cast<int>(llInstance);
    const SimCardSpec& oSpec = m_aoCards[static_cast<size_t>(iCard)]->oSpec();
    if (m_oBox.bRestricted) {
        oError.dwSet(SimErr::ACCESS_RESTRICTED, 0, 0,
                     QStringLiteral("Access to %1 has been restricted in the web interface").arg(m_oBox.sAddress));
        return SimProtocol::baCardError(oError, oSpec);
    }
    if (oSpec.dwOpenError) {
        oError.dwSet(
            oSpec.dwOpenError, 0, 0,
            oSpec.sOpenErrorText.isEmpty()
                ? QStringLiteral("Open of instrument %1 failed with error %2").arg(iCard).arg(oSpec.dwOpenError)
                : oSpec.sOpenErrorText);
        return SimProtocol::baCardError(oError, oSpec);
    }
    // operator[] creates a holder with no connections for a free card, which passes the check
    // below.
    Holder& oHolder = m_oHolders[iCard];
    if (oHolder.iConnections > 0 && oHolder.sAddress != sPeer) {
        oError.dwSet(SimErr::USED_BY_OTHER, 0, 0,
                     QStringLiteral("Card is already in use by another PC (%1)").arg(oHolder.sAddress));
        return SimProtocol::baCardError(oError, oSpec);
    }
    oHolder.sAddress = sPeer;
    ++oHolder.iConnections;
    m_oOpenCards.insert(qwConnection, iCard);
    return SimProtocol::baOk();
}

// OPEN and CLOSE are served without an open card; every other request needs one. CLOSE answers OK
// even when nothing was open. Malformed lines and request kinds not handled below both answer
// empty with bClose set.
QByteArray SimBoxService::baRequest(quint64 qwConnection, const QString& sPeer, const QByteArray& baLine, bool& bClose)
{
    bClose = false;
    const SimProtocol::Request oRequest = SimProtocol::oParseRequest(baLine);
    if (oRequest.eKind == SimProtocol::Request::INVALID) {
        bClose = true;
        return QByteArray();
    }
    if (oRequest.eKind == SimProtocol::Request::OPEN)
        return baOpen(qwConnection, sPeer, oRequest.llArg1);
    if (oRequest.eKind == SimProtocol::Request::CLOSE) {
        bClose = true;
        vDisconnected(qwConnection);
        return SimProtocol::baOk();
    }
    SimError oError;
    const auto itCard = m_oOpenCards.constFind(qwConnection);
    if (itCard == m_oOpenCards.constEnd()) {
        oError.dwSet(SimErr::INVALID_HANDLE, 0, 0, QStringLiteral("No card is open on this connection"));
        return SimProtocol::baError(oError);
    }
    SimCard& oCard = *m_aoCards[static_cast<size_t>(*itCard)];
    const int32_t lReg = static_cast<int32_t>(oRequest.llArg1);
    switch (oRequest.eKind) {
    case SimProtocol::Request::GET: {
        int64_t llValue = 0;
        return oCard.dwGetParam(lReg, llValue, oError) ? SimProtocol::baError(oError) : SimProtocol::baOkValue(llValue);
    }
    case SimProtocol::Request::SET:
        return oCard.dwSetParam(lReg, oRequest.llArg2, oError) ? SimProtocol::baError(oError) : SimProtocol::baOk();
    case SimProtocol::Request::GETPTR: {
        // The driver names the buffer size in llArg2; the answer is cut at the first NUL, so a
        // text value goes out without its padding.
        QByteArray baBuffer(static_cast<int>(oRequest.llArg2), '\0');
        if (oCard.dwGetParamPtr(lReg, baBuffer.data(), static_cast<uint64_t>(baBuffer.size()), oError))
            return SimProtocol::baError(oError);
        return SimProtocol::baOkData(
            baBuffer.left(static_cast<int>(qstrnlen(baBuffer.constData(), static_cast<uint>(baBuffer.size())))));
    }
    case SimProtocol::Request::READCFG: {
        QByteArray baBuffer(static_cast<int>(oRequest.llArg2), '\0');
        if (oCard.dwReadConfig(static_cast<uint32_t>(oRequest.llArg1), baBuffer.data(),
                               static_cast<uint32_t>(baBuffer.size()), oError))
            return SimProtocol::baError(oError);
        // Configuration data goes out whole, NUL bytes included.
        return SimProtocol::baOkData(baBuffer);
    }
    case SimProtocol::Request::XFER:
    case SimProtocol::Request::PUT:
    case SimProtocol::Request::TAKE:
    case SimProtocol::Request::INVAL:
    case SimProtocol::Request::CALIB:
        return baTransferRequest(qwConnection, oCard, oRequest);
    case SimProtocol::Request::WRITECFG:
        if (oCard.dwWriteConfig(static_cast<uint32_t>(oRequest.llArg1), oRequest.baData.constData(),
                                static_cast<uint32_t>(oRequest.baData.size()), nullptr, oError))
            return SimProtocol::baError(oError);
        return SimProtocol::baOk();
    default:
        break;
    }
    bClose = true;
    return QByteArray();
}

namespace {

// The calibration's progress callback has no context pointer: the one
// calibration a box runs at a time is reached through these.
SimBoxService::ProgressHandler* g_pfnProgress = nullptr;
quint64 g_qwProgressConnection = 0;

// Returns 1 to have the calibration stop and 0 to go on; with no handler set, or an empty one, it
// always goes on. A null text is passed as an empty line.
int32_t lProgressTrampoline(int32_t lProgress, const char* szText)
{
    if (!g_pfnProgress || !*g_pfnProgress)
        return 0;
    return (*g_pfnProgress)(g_qwProgressConnection, lProgress, QByteArray(szText ? szText : "")) ? 1 : 0;
}

} // namespace

// Works on the connection's own buffer, looked up once; PUT and TAKE fail while no XFER has
// defined one.
QByteArray SimBoxService::baTransferRequest(quint64 qwConnection, SimCard& oCard, const SimProtocol::Request& oRequest)
{
    SimError oError;
    std::vector<uint8_t>* poBuffer = nullptr;
    const auto itBuffer = m_oTransferBuffers.find(qwConnection);
    if (itBuffer != m_oTransferBuffers.end())
        poBuffer = &itBuffer->second;
    switch (oRequest.eKind) {
    case SimProtocol::Request::XFER: {
        std::vector<uint8_t>& oBuffer = m_oTransferBuffers[qwConnection];
        if (static_cast<uint64_t>(oRequest.allMore[2]) > oBuffer.capacity()) {
            // The copy moves: the card must forget the old one first.
            SimError oIgnored;
            oCard.dwSetParam(SimTransfer::REG_COMMAND, SimTransfer::CMD_RESET, oIgnored);
        }
        // assign zero-fills to the new size; when that fits the capacity, the data stays where the
        // card already points.
        oBuffer.assign(static_cast<size_t>(oRequest.allMore[2]), 0);
        // The card gets the box's buffer, so PUT and TAKE copy into and out of the very memory it
        // transfers with.
        if (oCard.dwDefTransfer(static_cast<uint32_t>(oRequest.llArg1), static_cast<uint32_t>(oRequest.llArg2),
                                static_cast<uint32_t>(oRequest.allMore[0]), oBuffer.data(),
                                static_cast<uint64_t>(oRequest.allMore[1]), oBuffer.size(), oError))
            return SimProtocol::baError(oError);
        return SimProtocol::baOk();
    }
    case SimProtocol::Request::PUT:
    case SimProtocol::Request::TAKE: {
        const uint64_t qwPos = static_cast<uint64_t>(oRequest.llArg1);
        const uint64_t qwLen = oRequest.eKind == SimProtocol::Request::PUT
                                   ? static_cast<uint64_t>(oRequest.baData.size())
                                   : static_cast<uint64_t>(oRequest.llArg2);
        // The length is compared with the room after qwPos, so position plus length cannot wrap:
        // with 4096 bytes, position 4000 and length 200 fail since 200 exceeds 96.
        if (!poBuffer || qwPos > poBuffer->size() || qwLen > poBuffer->size() - qwPos) {
            oError.dwSet(
                SimErr::INVALID_ARGUMENT, 0, static_cast<int32_t>(qwPos),
                QStringLiteral("Transfer buffer: %1 bytes at %2 lie outside the defined buffer").arg(qwLen).arg(qwPos));
            return SimProtocol::baError(oError);
        }
        if (oRequest.eKind == SimProtocol::Request::TAKE)
            return SimProtocol::baOkData(
                QByteArray(reinterpret_cast<const char*>(poBuffer->data() + qwPos), static_cast<int>(qwLen)));
        std::memcpy(poBuffer->data() + qwPos, oRequest.baData.constData(), qwLen);
        return SimProtocol::baOk();
    }
    case SimProtocol::Request::INVAL:
        if (oCard.dwInvalidateBuf(static_cast<uint32_t>(oRequest.llArg1), oError))
            return SimProtocol::baError(oError);
        return SimProtocol::baOk();
    case SimProtocol::Request::CALIB: {
        // The globals point at this service and connection only for the length of the call and are
        // cleared right after.
        g_pfnProgress = &m_fnProgress;
        g_qwProgressConnection = qwConnection;
        const uint32_t dwResult =
            oCard.dwCalibration(static_cast<uint32_t>(oRequest.llArg1), static_cast<uint32_t>(oRequest.llArg2),
                                static_cast<uint32_t>(oRequest.allMore[0]), static_cast<int32_t>(oRequest.allMore[1]),
                                static_cast<int32_t>(oRequest.allMore[2]), static_cast<uint32_t>(oRequest.allMore[3]),
                                lProgressTrampoline, oError);
        g_pfnProgress = nullptr;
        return dwResult ? SimProtocol::baError(oError) : SimProtocol::baOk();
    }
    default:
        break;
    }
    return QByteArray();
}

// A connection that never opened a card is ignored, so a second call for the same id does nothing.
// The holder entry goes once its count reaches zero.
void SimBoxService::vDisconnected(quint64 qwConnection)
{
    const auto it = m_oOpenCards.find(qwConnection);
    if (it == m_oOpenCards.end())
        return;
    const int iCard = *it;
    const auto itBuffer = m_oTransferBuffers.find(qwConnection);
    if (itBuffer != m_oTransferBuffers.end()) {
        // The card must not keep working on a copy that is about to go.
        SimError oIgnored;
        m_aoCards[static_cast<size_t>(iCard)]->dwSetParam(SimTransfer::REG_COMMAND, SimTransfer::CMD_RESET, oIgnored);
        m_oTransferBuffers.erase(itBuffer);
    }
    m_oOpenCards.erase(it);
    auto itHolder = m_oHolders.find(iCard);
    if (itHolder != m_oHolders.end() && --itHolder->iConnections <= 0)
        m_oHolders.erase(itHolder);
}
