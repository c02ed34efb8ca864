// What reaches vdaq-simbox and the driver from the network. The first byte
// picks the path: 'D' a datagram, 'L' request lines of one connection, 'A'
// answer lines the driver parses, 'N' resource names; anything else tries all.
#include "SimBoxService.h"
#include "SimProtocol.h"

#include <cstddef>
#include <cstdint>

namespace {

SimBoxService& oService()
{
    static SimBoxService* s_poService = [] {
        SimBoxSpec oBox;
        oBox.sAddress = QStringLiteral("127.0.0.2");
        oBox.dwModel = 0x02445102;
        for (int i = 0; i < 2; ++i) {
            SimCardSpec oCard;
            oCard.sOrigin = QStringLiteral("fuzz card %1").arg(i);
            oCard.dwType = 0x094451;
            oCard.lSerial = 100 + i;
            oBox.aoCards.append(oCard);
        }
        return new SimBoxService(oBox);
    }();
    return *s_poService;
}

quint64 g_qwConnection = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char cMode = static_cast<char>(data[0]);
    const QByteArray baInput(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size - 1));
    const bool bAll = cMode != 'D' && cMode != 'L' && cMode != 'A' && cMode != 'N';
    if (cMode == 'D' || bAll) {
        const QByteArray baAnswer = oService().baDatagram(baInput, QStringLiteral("127.0.0.1"));
        if (baAnswer.size() > SimProtocol::MAX_DATAGRAM)
            __builtin_trap();
    }
    if (cMode == 'L' || bAll) {
        const quint64 qwConnection = ++g_qwConnection;
        for (const QByteArray& baLine : baInput.split('\n')) {
            bool bClose = false;
            const QByteArray baAnswer = oService().baRequest(qwConnection, QStringLiteral("127.0.0.1"), baLine, bClose);
            // Every answer is one line the driver understands.
            SimProtocol::Answer oAnswer;
            if (!baAnswer.isEmpty() && (!baAnswer.endsWith('\n') || baAnswer.count('\n') != 1 ||
                                        !SimProtocol::bParseAnswer(baAnswer.left(baAnswer.size() - 1), oAnswer)))
                __builtin_trap();
            if (bClose)
                break;
        }
        oService().vDisconnected(qwConnection);
    }
    if (cMode == 'A' || bAll) {
        for (const QByteArray& baLine : baInput.split('\n')) {
            SimProtocol::Answer oAnswer;
            SimProtocol::bParseAnswer(baLine, oAnswer);
        }
        QString sModel;
        uint32_t dwCards = 0;
        SimProtocol::bParseDiscoverAnswer(baInput, sModel, dwCards);
    }
    if (cMode == 'N' || bAll) {
        for (const QByteArray& baLine : baInput.split('\n')) {
            QString sHost;
            uint32_t dwInstance = 0;
            SimProtocol::bParseResourceName(QString::fromLatin1(baLine), sHost, dwInstance);
        }
    }
    return 0;
}
