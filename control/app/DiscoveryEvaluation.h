#ifndef DISCOVERYEVALUATION_H
#define DISCOVERYEVALUATION_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

class DiscoveryBuffers;

// The buffers of one LAN discovery and its evaluation: which resource names
// are opened, which addresses answered without a card, and what the user is
// told. Plain code: the driver writes the buffers, nothing here calls it.
class DiscoveryEvaluation
{
public:
    static constexpr uint32_t MAX_DEVICES = 50;
    static constexpr uint32_t VISA_LEN = 50;
    static constexpr uint32_t IDN_LEN = 256;

    struct Result
    {
        QStringList asFound;      // resource names to open, each once
        QStringList asNonWorking; // addresses that answered "no card", each once
    };

    // Answer i belongs to discovered name i; at most 50 are looked at.
    // Only answers whose maker field is "Veltrona" count; names that are not
    // printable "TCPIP" resource names fitting their buffer are ignored.
    static Result oEvaluate(const QVector<QByteArray>& abaVisa, const QVector<QByteArray>& abaIdn);
    static Result oEvaluate(const DiscoveryBuffers& oVisa, const DiscoveryBuffers& oIdn);

    enum class Report
    {
        None,
        NothingFound, // information box
        NonWorking,   // warning box
    };
    static Report eReport(const Result& oResult);
    static QString sNothingFoundTitle();
    static QString sNothingFoundText();
    static QString sNonWorkingTitle();
    static QString sNonWorkingText(const QStringList& asAddresses);
};

#endif
