#ifndef TESTRESULT_H
#define TESTRESULT_H

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "control/diagnostics/SpeedLoopRates.h"

struct CardInfo;
struct StartOptions;

// The result of one automatic test run as a harness reads it from a file:
// the test and its options as given and as used, the card, start and end,
// the exit code and its meaning, the memory test's errors per loop and its
// error map, the speed tests' rates per block size and per loop, and the
// program and driver versions. Built up while the run goes on, written once
// at its end: JSON, or JUnit XML for a name ending in ".xml".
class TestResult
{
public:
    static constexpr int FORMAT_VERSION = 1;

    // The run being recorded in this process (none when no result file was
    // asked for); the tests add to it.
    static TestResult* poCurrent();
    static void vSetCurrent(TestResult* poResult);

    // From the start options: the test and the options as given.
    void vSetStartOptions(const StartOptions& oOptions);
    void vSetStart(const QDateTime& oStart) { m_oStart = oStart; }
    void vSetEnd(const QDateTime& oEnd) { m_oEnd = oEnd; }
    void vSetCard(const CardInfo* pstCard);
    // Version words packed like the driver's (0: unknown).
    void vSetDriver(int32_t lLibraryVersion, int32_t lDriverType, int32_t lKernelVersion, int lKernelFamily);
    // No driver library could be loaded.
    void vSetDriverNotLoaded();
    bool bDriverKnown() const { return !m_oDriver.isEmpty(); }
    // One section of the options as used ("memory", "standard", "fifo", "disk").
    void vSetUsed(const QString& sSection, const QJsonObject& oUsed) { m_oUsed.insert(sSection, oUsed); }
    // A line the test reported (file system, I/O engine, a problem).
    void vAddNote(const QString& sLine) { m_asNotes << sLine; }

    // The memory test: one loop's errors and map, and the map of all loops.
    void vAddMemoryLoop(int lLoop, const QJsonObject& oLoopMap, uint64_t qwErrors, const QStringList& asText);
    void vSetMemoryMap(const QJsonObject& oAllMap, uint64_t qwErrors, const QStringList& asText);

    // The speed tests: one rate of a block size in a loop; a standard block
    // brings its fastest and slowest block too (0: only the mean).
    void vAddRate(const QString& sSection, int lLoop, uint32_t dwBlockKiB, const QString& sDirection, double dMeanMiBps,
                  double dMinMiBps = 0.0, double dMaxMiBps = 0.0);
    // The rate of a loop that the exit code averages.
    void vSetLoopRate(int lLoop, double dMiBps);

    // The test's final report: its result code and status words.
    void vSetFinished(uint32_t dwResult, const QString& sStatus);
    // The end of the run: the process exit code and, when it did not pass,
    // why (empty: taken from the final report or the code).
    void vSetExit(int32_t lExitCode, const QString& sReason);

    bool bFinished() const { return m_bFinished; }
    bool bPassed() const;
    QString sTestName() const;
    QString sExitMeaning() const;
    QString sReason() const;
    // The test's status word; a run that did not finish says why in a word
    // ("aborted", "no card", "not finished").
    QString sStatus() const;
    double dMeanRate() const;

    QByteArray baJson() const;
    QByteArray baJUnitXml() const;
    // Writes the file as a whole or not at all; false with the cause.
    bool bWriteFile(const QString& sPath, QString& sError) const;

    // The exit code's meaning for a test (1 memory, 2 standard, 3 FIFO, 4 disk).
    static QString sExitMeaning(int32_t lTest, int32_t lExitCode);

private:
    QJsonObject oJson() const;
    QJsonArray aBlockSizes() const;
    QStringList asMemoryText() const;

    int32_t m_lTest = 0;
    QJsonObject m_oGiven;
    QJsonObject m_oUsed;
    QJsonValue m_oCard = QJsonValue::Null;
    QJsonObject m_oDriver;
    QDateTime m_oStart;
    QDateTime m_oEnd;
    QStringList m_asNotes;

    QJsonArray m_aMemoryLoops;
    QJsonObject m_oMemoryMap;
    QStringList m_asMemoryText;    // the maps of the loops with errors
    QStringList m_asMemoryAllText; // the map of all loops
    uint64_t m_qwMemoryErrors = 0;

    QJsonArray m_aRates;
    SpeedLoopRates m_oLoopRates;

    bool m_bFinished = false;
    uint32_t m_dwResult = 0;
    QString m_sStatus;
    bool m_bExitSet = false;
    int32_t m_lExitCode = 0;
    QString m_sReason;
};

#endif
