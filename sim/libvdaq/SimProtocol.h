// The wire format between the simulated driver and vdaq-simbox, all on
// loopback addresses:
//  - UDP port 9758 on the box address: "state\0" (the LAN box monitor's
//    query, answered "name#user-address"), "vdaq-discover\0" (answered
//    "vdaq-box#<model name>#<card count>") and "vdaq-idn <instance>\0"
//    (answered with the identification text); a wake-on-LAN magic packet
//    (no answer).
//  - TCP port 9760 on the box address: one connection per open card, one
//    text line per request and per answer (see eParse / baFormat below).
// Parsers are plain functions: the fuzz targets and tests call them directly.
#ifndef SIMPROTOCOL_H
#define SIMPROTOCOL_H

#include "SimCardSpec.h"
#include "SimDevice.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace SimProtocol {

constexpr uint16_t STATE_PORT = 9758;
constexpr uint16_t SERVICE_PORT = 9760;
constexpr int MAX_LINE = 1 << 20; // longest request or answer line (hex configuration blocks)
constexpr int MAX_DATAGRAM = 512;
constexpr uint32_t MAX_BLOCK_LEN = (MAX_LINE - 64) / 2;

// ---- UDP ----------------------------------------------------------------
struct Datagram
{
    enum Kind
    {
        INVALID,
        STATE,
        DISCOVER,
        IDN,
        WAKE
    };
    Kind eKind = INVALID;
    uint32_t dwInstance = 0;
    int64_t llMac = 0; // WAKE: the MAC the magic packet names
};
Datagram oParseDatagram(const QByteArray& baDatagram);
QByteArray baStateRequest();                  // "state\0"
QByteArray baDiscoverRequest();               // "vdaq-discover\0"
QByteArray baIdnRequest(uint32_t dwInstance); // "vdaq-idn N\0"
QByteArray baWakePacket(int64_t llMac);       // 6 x 0xFF, then the MAC 16 times

// "vdaq-box#QX2.4451-02#2" -> model name and card count
bool bParseDiscoverAnswer(const QByteArray& baAnswer, QString& sModelName, uint32_t& dwCards);
QByteArray baDiscoverAnswer(const QString& sModelName, uint32_t dwCards);

// ---- TCP requests --------------------------------------------------------
struct Request
{
    // XFER, PUT, TAKE and INVAL carry transfers: the box keeps a copy of
    // the program's buffer, PUT and TAKE move bytes between the two copies.
    // CALIB runs a calibration; while it runs the box sends "PROG n xHEX"
    // lines, each answered by the driver with "GO" or "STOP".
    enum Kind
    {
        INVALID,
        OPEN,
        GET,
        SET,
        GETPTR,
        READCFG,
        WRITECFG,
        CLOSE,
        XFER,
        PUT,
        TAKE,
        INVAL,
        CALIB
    };
    Kind eKind = INVALID;
    int64_t llArg1 = 0;      // instance, register, block, buffer type or position
    int64_t llArg2 = 0;      // value or length
    QByteArray baData;       // WRITECFG and PUT content
    int64_t allMore[4] = {}; // further arguments of XFER and CALIB
};
// One line without its line end. Anything malformed gives INVALID.
Request oParseRequest(const QByteArray& baLine);
QByteArray baFormat(const Request& oRequest); // with line end

// ---- TCP answers ---------------------------------------------------------
// "OK [value|hex]", "ERR code reg value text", and for a failed open
// "ERRCARD code type serial demo features lanbay0..lanbay8 text".
struct Answer
{
    bool bOk = false;
    int64_t llValue = 0;
    QByteArray baData;
    SimError oError;
    bool bCard = false; // failed open with a description of the card
    SimCardSpec oCard;
};
bool bParseAnswer(const QByteArray& baLine, Answer& oAnswer);
// "PROG n xHEX": a calibration step reported while CALIB runs.
bool bParseProgress(const QByteArray& baLine, int32_t& lProgress, QByteArray& baText);
QByteArray baProgress(int32_t lProgress, const QByteArray& baText);
// Largest buffer a transfer over the network may define.
constexpr uint64_t MAX_TRANSFER_BUFFER = 256ull << 20;
QByteArray baOk();
QByteArray baOkValue(int64_t llValue);
QByteArray baOkData(const QByteArray& baData);
QByteArray baError(const SimError& oError);
QByteArray baCardError(const SimError& oError, const SimCardSpec& oCard);

// ---- Resource names ------------------------------------------------------
// "TCPIP[0]::127.0.0.2::inst1::INSTR", "TCPIP[]::127.0.0.2::inst1",
// "TCPIP::127.0.0.2::inst1::INSTR" -> host and instance
bool bParseResourceName(const QString& sName, QString& sHost, uint32_t& dwInstance);
QString sResourceName(const QString& sHost, uint32_t dwInstance);

} // namespace SimProtocol

#endif
