/*
 * Collects one test run's outcome and writes it as a JSON document or a JUnit XML report. Setters
 * record the start options, card, driver, memory loops and maps, per-size rates, per-loop rates,
 * the finish code and the exit code as the run goes on. bPassed, sReason, sStatus and sExitMeaning
 * derive the verdict from these fields, and oJson and baJUnitXml both build on them, so both
 * formats agree. One instance can be published globally through vSetCurrent for code that reports
 * into it.
 */
#include "control/diagnostics/TestResult.h"

#include "common/SafeFile.h"

#include "control/core/CardInfo.h"
#include "control/core/CardNameFormatter.h"
#include "control/core/CardSeries.h"
#include "control/core/FirmwareVersionText.h"
#include "control/core/RemoteResourceName.h"
#include "control/core/StartOptions.h"
#include "control/core/VersionTexts.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QSysInfo>
#include <QXmlStreamWriter>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Atomic so a store and a load from different threads always see a whole pointer.
std::atomic<TestResult*> g_poCurrent{nullptr};

QString isoTime(const QDateTime& o)
{
    // An invalid time gives an empty string; a valid one is UTC ISO with milliseconds.
    return o.isValid() ? o.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QString testWord(int32_t lTest)
{
    switch (lTest) {
    case TEST_MEMORY:
        return QStringLiteral("memory");
    case TEST_SPEED:
        return QStringLiteral("standard");
    case TEST_SPEED_FIFO:
        return QStringLiteral("fifo");
    case TEST_SPEED_FIFO_DISK:
        return QStringLiteral("disk");
    default:
        return QStringLiteral("none");
    }
}

QString testOption(int32_t lTest)
{
    static const char* const aszOptions[] = {"", "m", "sp", "sf", "sh"};
    // Indexed by the test number 1 to 4; anything else gives an empty option.
    return lTest >= 1 && lTest <= 4 ? QLatin1String(aszOptions[lTest]) : QString();
}

QString versionWord(int32_t lPacked)
{
    const auto dw = static_cast<uint32_t>(lPacked);
    // Dotted, unpadded form: minor 5 stays "5", unlike the log's two-digit form.
    return QStringLiteral("%1.%2.%3").arg(dw >> 24).arg((dw >> 16) & 0xFF).arg(dw & 0xFFFF);
}

double rounded(double d)
{
    // Three decimals: 123.45678 becomes 123.457.
    return std::round(d * 1000.0) / 1000.0;
}

} // namespace

TestResult* TestResult::poCurrent()
{
    return g_poCurrent.load();
}

void TestResult::vSetCurrent(TestResult* poResult)
{
    g_poCurrent = poResult;
}

void TestResult::vSetStartOptions(const StartOptions& o)
{
    // The test kind decides later which exit code counts as a pass.
    m_lTest = o.lTest;
    QJsonObject oGiven;
    oGiven.insert(QStringLiteral("test"), testOption(o.lTest));
    oGiven.insert(QStringLiteral("serial"), o.lSerialNumber);
    oGiven.insert(QStringLiteral("loops"), o.lLoops);
    oGiven.insert(QStringLiteral("read"), o.bRead);
    oGiven.insert(QStringLiteral("write"), o.bWrite);
    // Only the first size is recorded here.
    oGiven.insert(QStringLiteral("sizeKiB"), o.lSizeA);
    oGiven.insert(QStringLiteral("exitDelayMs"), o.lExitDelayMs);
    oGiven.insert(QStringLiteral("minimized"), o.bMinimized);
    m_oGiven = oGiven;
}

void TestResult::vSetCard(const CardInfo* pstCard)
{
    // No card gives JSON null rather than an empty object.
    if (!pstCard) {
        m_oCard = QJsonValue::Null;
        return;
    }
    QJsonObject o;
    // A remote card by its one device text (as discovery names it), also
    // when it was opened by the short form a reload of the cached cards uses.
    o.insert(QStringLiteral("deviceName"), RemoteResourceName::sCanonical(QString::fromLatin1(pstCard->pszDeviceName)));
    o.insert(QStringLiteral("name"), CardNameFormatter::sCardName(pstCard->lCardType, pstCard->lSerialNumber));
    o.insert(QStringLiteral("serial"), pstCard->lSerialNumber);
    o.insert(QStringLiteral("type"), pstCard->lCardType);
    o.insert(QStringLiteral("series"), pstCard->lSeries());
    o.insert(QStringLiteral("memoryBytes"), static_cast<qint64>(pstCard->llMemSize));
    o.insert(QStringLiteral("remote"), pstCard->bRemote);
    // As the card's information tree shows them.
    QJsonObject oFirmware;
    // Newer series report each firmware component; older ones one control word split into half
    // words.
    if (CardSeries::bNewer(pstCard->lSeries())) {
        oFirmware.insert(QStringLiteral("control"), FirmwareVersionText::sComponentVersion(pstCard->lFwCtrl));
        oFirmware.insert(
            QStringLiteral("controlGolden"),
            QStringLiteral("2.%1").arg(static_cast<uint32_t>(pstCard->lFwCtrlGolden) & 0xFFF, 2, 10, QLatin1Char('0')));
        const struct
        {
            const char* szKey;
            int32_t lWord;
        } aComponents[] = {{"clock", pstCard->lFwClock},         {"config", pstCard->lFwConfig},
                           {"moduleA", pstCard->lFwModuleA},     {"moduleB", pstCard->lFwModuleB},
                           {"extension", pstCard->lFwExtension}, {"power", pstCard->lFwPower},
                           {"starHub", pstCard->lFwStarhub}};
        for (const auto& oComponent : aComponents) {
            // A zero word is left out of the firmware object.
            if (oComponent.lWord)
                oFirmware.insert(QLatin1String(oComponent.szKey),
                                 FirmwareVersionText::sComponentVersion(oComponent.lWord));
        }
    } else {
        oFirmware.insert(QStringLiteral("control"), FirmwareVersionText::sHalfWords(pstCard->lFwCtrl));
    }
    if (pstCard->lFwVersionCtrl)
        oFirmware.insert(QStringLiteral("module"), FirmwareVersionText::sHalfWords(pstCard->lFwVersionCtrl));
    o.insert(QStringLiteral("firmware"), oFirmware);
    m_oCard = o;
}

void TestResult::vSetDriver(int32_t lLibraryVersion, int32_t lDriverType, int32_t lKernelVersion, int lKernelFamily)
{
    QJsonObject o;
    // A zero library version gives an empty text, but the packed and build fields are still
    // written.
    o.insert(QStringLiteral("libraryVersion"), lLibraryVersion ? versionWord(lLibraryVersion) : QString());
    o.insert(QStringLiteral("libraryVersionPacked"), lLibraryVersion);
    o.insert(QStringLiteral("libraryBuild"), static_cast<int>(static_cast<uint32_t>(lLibraryVersion) & 0xFFFF));
    o.insert(QStringLiteral("type"), VersionTexts::sDriverType(lDriverType));
    // The kernel line only when a family is known.
    if (lKernelFamily)
        o.insert(QStringLiteral("kernelVersion"), VersionTexts::sKernelVersion(lKernelVersion, lKernelFamily));
    m_oDriver = o;
}

void TestResult::vSetDriverNotLoaded()
{
    m_oDriver = QJsonObject{{QStringLiteral("loaded"), false}};
}

void TestResult::vAddMemoryLoop(int lLoop, const QJsonObject& oLoopMap, uint64_t qwErrors, const QStringList& asText)
{
    QJsonObject o;
    o.insert(QStringLiteral("loop"), lLoop);
    o.insert(QStringLiteral("errors"), static_cast<qint64>(qwErrors));
    o.insert(QStringLiteral("map"), oLoopMap);
    m_aMemoryLoops.append(o);
    // The text of a loop is kept only when that loop had errors.
    if (qwErrors)
        m_asMemoryText << asText;
}

void TestResult::vSetMemoryMap(const QJsonObject& oAllMap, uint64_t qwErrors, const QStringList& asText)
{
    m_oMemoryMap = oAllMap;
    m_qwMemoryErrors = qwErrors;
    m_asMemoryAllText = asText;
}

void TestResult::vAddRate(const QString& sSection, int lLoop, uint32_t dwBlockKiB, const QString& sDirection,
                          double dMeanMiBps, double dMinMiBps, double dMaxMiBps)
{
    QJsonObject o;
    o.insert(QStringLiteral("section"), sSection);
    o.insert(QStringLiteral("loop"), lLoop);
    o.insert(QStringLiteral("blockKiB"), static_cast<qint64>(dwBlockKiB));
    o.insert(QStringLiteral("direction"), sDirection);
    o.insert(QStringLiteral("meanMiBps"), rounded(dMeanMiBps));
    // Min and max only when positive; aBlockSizes then uses the mean in their place.
    if (dMinMiBps > 0.0)
        o.insert(QStringLiteral("minMiBps"), rounded(dMinMiBps));
    if (dMaxMiBps > 0.0)
        o.insert(QStringLiteral("maxMiBps"), rounded(dMaxMiBps));
    m_aRates.append(o);
}

void TestResult::vSetLoopRate(int lLoop, double dMiBps)
{
    // A later rate of the same loop replaces the earlier one, so each loop counts once in the
    // mean.
    m_oLoopRates.vSetLoopRate(lLoop, dMiBps);
}

void TestResult::vSetFinished(uint32_t dwResult, const QString& sStatus)
{
    m_bFinished = true;
    m_dwResult = dwResult;
    m_sStatus = sStatus;
}

void TestResult::vSetExit(int32_t lExitCode, const QString& sReason)
{
    m_bExitSet = true;
    m_lExitCode = lExitCode;
    m_sReason = sReason;
}

bool TestResult::bPassed() const
{
    // A pass needs an exit code, a finish with result 0 and no reason set. The code that passes
    // depends on the test: memory needs 1, standard and FIFO any code up to 0 (minus the mean
    // rate, so -250 passes), the disk test exactly 0.
    if (!m_bExitSet || !m_bFinished || m_dwResult != 0 || !m_sReason.isEmpty())
        return false;
    switch (m_lTest) {
    case TEST_MEMORY:
        return m_lExitCode == 1;
    case TEST_SPEED:
    case TEST_SPEED_FIFO:
        return m_lExitCode <= 0;
    case TEST_SPEED_FIFO_DISK:
        return m_lExitCode == 0;
    default:
        return false;
    }
}

QString TestResult::sTestName() const
{
    return testWord(m_lTest);
}

QString TestResult::sExitMeaning(int32_t lTest, int32_t lExitCode)
{
    // Codes 2, 3 and 4 mean the same for every test and are checked first.
    switch (lExitCode) {
    case 2:
        return lTest == TEST_MEMORY ? QStringLiteral("the test failed")
                                    : QStringLiteral("the test failed or could not use its set-up");
    case 3:
        return QStringLiteral("the test was aborted");
    case 4:
        return QStringLiteral("no card to test");
    default:
        break;
    }
    if (lTest == TEST_MEMORY) {
        if (lExitCode == 1)
            return QStringLiteral("no memory errors");
        // The value that stands for 32001 or more errors.
        if (lExitCode == -32001)
            return QStringLiteral("32001 or more memory errors");
        if (lExitCode < 0)
            return QStringLiteral("%1 memory errors").arg(-static_cast<int64_t>(lExitCode));
    } else if (lTest == TEST_SPEED || lTest == TEST_SPEED_FIFO) {
        if (lExitCode <= 0)
            return QStringLiteral("finished: mean rate %1 MiB/s").arg(-static_cast<int64_t>(lExitCode));
    } else if (lTest == TEST_SPEED_FIFO_DISK && lExitCode == 0) {
        return QStringLiteral("finished");
    }
    return QStringLiteral("exit code %1").arg(lExitCode);
}

QString TestResult::sExitMeaning() const
{
    return sExitMeaning(m_lTest, m_lExitCode);
}

QString TestResult::sReason() const
{
    // In this order: an explicit reason, none when passed, an unfinished run, the status of a
    // non-zero result, the memory error count, then the exit meaning.
    if (!m_sReason.isEmpty())
        return m_sReason;
    if (bPassed())
        return QString();
    if (!m_bFinished)
        return QStringLiteral("the test did not finish: ") + sExitMeaning();
    if (m_dwResult != 0 && !m_sStatus.isEmpty())
        return m_sStatus;
    if (m_lTest == TEST_MEMORY && m_qwMemoryErrors)
        return QStringLiteral("%1 memory errors").arg(m_qwMemoryErrors);
    return sExitMeaning();
}

QString TestResult::sStatus() const
{
    // An explicit status wins; otherwise finished, then aborted (3) or no card (4) by the exit
    // code.
    if (!m_sStatus.isEmpty())
        return m_sStatus;
    if (m_bFinished)
        return QStringLiteral("finished");
    if (m_bExitSet && m_lExitCode == 3)
        return QStringLiteral("aborted");
    if (m_bExitSet && m_lExitCode == 4)
        return QStringLiteral("no card");
    return QStringLiteral("not finished");
}

QStringList TestResult::asMemoryText() const
{
    QStringList as = m_asMemoryText;
    // With one loop the per-loop text already covers every error, so the all-loops text is added
    // only with more than one loop.
    if (m_aMemoryLoops.size() > 1 && m_qwMemoryErrors)
        as << m_asMemoryAllText;
    return as;
}

double TestResult::dMeanRate() const
{
    return m_oLoopRates.dMean();
}

// Groups the rate records by section, block size and direction, in first-seen order, with each
// group's loops. Example: Write 64 KiB with loop 1 at mean 100, min 80, max 120 and loop 2 at mean
// 110 alone gives min 80, max 120 and mean 105.
QJsonArray TestResult::aBlockSizes() const
{
    // By section, block size and direction in the order they came.
    QJsonArray aOut;
    QStringList asKeys;
    QVector<QJsonObject> aoGroups;
    for (const QJsonValue& v : m_aRates) {
        const QJsonObject o = v.toObject();
        const QString sKey = o.value(QStringLiteral("section")).toString() + QLatin1Char('/') +
                             QString::number(o.value(QStringLiteral("blockKiB")).toDouble()) + QLatin1Char('/') +
                             o.value(QStringLiteral("direction")).toString();
        // Linear search over the keys, in the order groups were created.
        int i = asKeys.indexOf(sKey);
        if (i < 0) {
            asKeys << sKey;
            QJsonObject oGroup;
            for (const char* sz : {"section", "blockKiB", "direction"})
                oGroup.insert(QLatin1String(sz), o.value(QLatin1String(sz)));
            oGroup.insert(QStringLiteral("loops"), QJsonArray());
            aoGroups.append(oGroup);
            i = asKeys.size() - 1;
        }
        QJsonObject oLoop;
        for (const char* sz : {"loop", "meanMiBps", "minMiBps", "maxMiBps"}) {
            if (o.contains(QLatin1String(sz)))
                oLoop.insert(QLatin1String(sz), o.value(QLatin1String(sz)));
        }
        // value() returns a copy, so the loops array is read, extended and stored back.
        QJsonArray aLoops = aoGroups[i].value(QStringLiteral("loops")).toArray();
        aLoops.append(oLoop);
        aoGroups[i].insert(QStringLiteral("loops"), aLoops);
    }
    // oGroup is a copy, changed and then appended to the output.
    for (QJsonObject oGroup : aoGroups) {
        double dMin = 0.0;
        double dMax = 0.0;
        double dSum = 0.0;
        const QJsonArray aLoops = oGroup.value(QStringLiteral("loops")).toArray();
        for (int i = 0; i < aLoops.size(); ++i) {
            const QJsonObject o = aLoops.at(i).toObject();
            const double dMean = o.value(QStringLiteral("meanMiBps")).toDouble();
            // A loop without min or max counts with its mean for both.
            const double dLow = o.value(QStringLiteral("minMiBps")).toDouble(dMean);
            const double dHigh = o.value(QStringLiteral("maxMiBps")).toDouble(dMean);
            dMin = i == 0 ? dLow : std::min(dMin, dLow);
            dMax = i == 0 ? dHigh : std::max(dMax, dHigh);
            dSum += dMean;
        }
        oGroup.insert(QStringLiteral("minMiBps"), rounded(dMin));
        oGroup.insert(QStringLiteral("meanMiBps"), rounded(aLoops.isEmpty() ? 0.0 : dSum / aLoops.size()));
        oGroup.insert(QStringLiteral("maxMiBps"), rounded(dMax));
        aOut.append(oGroup);
    }
    return aOut;
}

QJsonObject TestResult::oJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("format"), QStringLiteral("vdaq-result"));
    o.insert(QStringLiteral("formatVersion"), FORMAT_VERSION);
    o.insert(QStringLiteral("test"), sTestName());
    // The disk test writes no card even when one was set.
    o.insert(QStringLiteral("card"), m_lTest == TEST_SPEED_FIFO_DISK ? QJsonValue(QJsonValue::Null) : m_oCard);
    o.insert(QStringLiteral("start"), isoTime(m_oStart));
    o.insert(QStringLiteral("end"), isoTime(m_oEnd));
    o.insert(QStringLiteral("exitCode"), m_lExitCode);
    o.insert(QStringLiteral("exitMeaning"), sExitMeaning());
    const bool bOk = bPassed();
    o.insert(QStringLiteral("passed"), bOk);
    // A reason only for a failed run.
    if (!bOk)
        o.insert(QStringLiteral("reason"), sReason());
    o.insert(QStringLiteral("status"), sStatus());
    // Error count only for the memory test; 0 for the others.
    o.insert(QStringLiteral("errorCount"), static_cast<qint64>(m_lTest == TEST_MEMORY ? m_qwMemoryErrors : 0));
    o.insert(QStringLiteral("options"),
             QJsonObject{{QStringLiteral("given"), m_oGiven}, {QStringLiteral("used"), m_oUsed}});
    if (m_lTest == TEST_MEMORY) {
        o.insert(
            QStringLiteral("memory"),
            QJsonObject{{QStringLiteral("loops"), m_aMemoryLoops},
                        {QStringLiteral("map"),
                         m_oMemoryMap.isEmpty() ? QJsonObject{{QStringLiteral("failingWords"), 0}} : m_oMemoryMap}});
    } else {
        // The speed tests' single rate is the mean of the per-loop rates.
        o.insert(QStringLiteral("rateMiBps"), rounded(dMeanRate()));
        QJsonArray aLoops;
        for (const auto& oLoop : m_oLoopRates.aoLoops())
            aLoops.append(QJsonObject{{QStringLiteral("loop"), oLoop.first},
                                      {QStringLiteral("rateMiBps"), rounded(oLoop.second)}});
        o.insert(QStringLiteral("speed"),
                 QJsonObject{{QStringLiteral("loops"), aLoops}, {QStringLiteral("blockSizes"), aBlockSizes()}});
    }
    o.insert(QStringLiteral("notes"), QJsonArray::fromStringList(m_asNotes));
    o.insert(QStringLiteral("program"), QJsonObject{{QStringLiteral("version"), VersionTexts::sProgramVersionShort()},
                                                    {QStringLiteral("versionPacked"), VDAQCONTROL_VERSION_PACKED},
                                                    {QStringLiteral("wordSize"), QSysInfo::WordSize}});
    o.insert(QStringLiteral("driver"), m_oDriver);
    return o;
}

QByteArray TestResult::baJson() const
{
    return QJsonDocument(oJson()).toJson(QJsonDocument::Indented);
}

QByteArray TestResult::baJUnitXml() const
{
    const bool bOk = bPassed();
    const double dSeconds =
        m_oStart.isValid() && m_oEnd.isValid() ? static_cast<double>(m_oStart.msecsTo(m_oEnd)) / 1000.0 : 0.0;
    const QString sTime = QString::number(dSeconds, 'f', 3);
    const QString sSuite = QStringLiteral("vdaqcontrol.") + sTestName();
    const QJsonObject oCard = m_oCard.toObject();
    QString sCase = sTestName() + QStringLiteral(" test");
    // The card name is added except for the disk test and when no card was set.
    if (m_lTest != TEST_SPEED_FIFO_DISK && !oCard.isEmpty())
        sCase += QStringLiteral(" of ") + oCard.value(QStringLiteral("name")).toString();

    QByteArray ba;
    QXmlStreamWriter x(&ba);
    x.setAutoFormatting(true);
    x.writeStartDocument();
    x.writeStartElement(QStringLiteral("testsuites"));
    x.writeAttribute(QStringLiteral("name"), QStringLiteral("vdaqcontrol"));
    x.writeAttribute(QStringLiteral("tests"), QStringLiteral("1"));
    // Always one test; it counts as a failure when not passed, and errors are always 0.
    x.writeAttribute(QStringLiteral("failures"), bOk ? QStringLiteral("0") : QStringLiteral("1"));
    x.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    x.writeAttribute(QStringLiteral("time"), sTime);
    x.writeStartElement(QStringLiteral("testsuite"));
    x.writeAttribute(QStringLiteral("name"), sSuite);
    x.writeAttribute(QStringLiteral("tests"), QStringLiteral("1"));
    x.writeAttribute(QStringLiteral("failures"), bOk ? QStringLiteral("0") : QStringLiteral("1"));
    x.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    x.writeAttribute(QStringLiteral("skipped"), QStringLiteral("0"));
    x.writeAttribute(QStringLiteral("time"), sTime);
    if (m_oStart.isValid())
        x.writeAttribute(QStringLiteral("timestamp"), m_oStart.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    x.writeAttribute(QStringLiteral("hostname"), QSysInfo::machineHostName());

    x.writeStartElement(QStringLiteral("properties"));
    auto property = [&x](const QString& sName, const QString& sValue) {
        x.writeStartElement(QStringLiteral("property"));
        x.writeAttribute(QStringLiteral("name"), sName);
        x.writeAttribute(QStringLiteral("value"), sValue);
        x.writeEndElement();
    };
    property(QStringLiteral("format"), QStringLiteral("vdaq-result"));
    property(QStringLiteral("formatVersion"), QString::number(FORMAT_VERSION));
    property(QStringLiteral("test"), sTestName());
    property(QStringLiteral("exitCode"), QString::number(m_lExitCode));
    property(QStringLiteral("exitMeaning"), sExitMeaning());
    property(QStringLiteral("start"), isoTime(m_oStart));
    property(QStringLiteral("end"), isoTime(m_oEnd));
    // Plain card fields become properties; the firmware object follows as its own entries.
    for (auto it = oCard.begin(); it != oCard.end(); ++it) {
        if (!it.value().isObject())
            property(QStringLiteral("card.") + it.key(), it.value().toVariant().toString());
    }
    const QJsonObject oFirmware = oCard.value(QStringLiteral("firmware")).toObject();
    for (auto it = oFirmware.begin(); it != oFirmware.end(); ++it)
        property(QStringLiteral("card.firmware.") + it.key(), it.value().toString());
    for (auto it = m_oGiven.begin(); it != m_oGiven.end(); ++it)
        property(QStringLiteral("option.") + it.key(), it.value().toVariant().toString());
    if (m_lTest == TEST_MEMORY)
        property(QStringLiteral("errorCount"), QString::number(m_qwMemoryErrors));
    else
        property(QStringLiteral("rateMiBps"), QString::number(rounded(dMeanRate())));
    property(QStringLiteral("program.version"), VersionTexts::sProgramVersionShort());
    for (auto it = m_oDriver.begin(); it != m_oDriver.end(); ++it)
        property(QStringLiteral("driver.") + it.key(), it.value().toVariant().toString());
    x.writeEndElement(); // properties

    x.writeStartElement(QStringLiteral("testcase"));
    x.writeAttribute(QStringLiteral("classname"), sSuite);
    x.writeAttribute(QStringLiteral("name"), sCase);
    x.writeAttribute(QStringLiteral("time"), sTime);
    if (!bOk) {
        x.writeStartElement(QStringLiteral("failure"));
        x.writeAttribute(QStringLiteral("message"), sReason());
        x.writeAttribute(QStringLiteral("type"), QStringLiteral("exit code %1").arg(m_lExitCode));
        QStringList asFailure{sReason()};
        // The exit meaning is added only when it differs from the reason, so it is not repeated.
        if (sExitMeaning() != sReason())
            asFailure << sExitMeaning();
        x.writeCharacters((asFailure + asMemoryText()).join(QLatin1Char('\n')));
        x.writeEndElement();
    }
    // system-out holds the exit line, the notes, the memory text and one summary line per block
    // size.
    QStringList asOut{QStringLiteral("Exit code %1: %2").arg(m_lExitCode).arg(sExitMeaning())};
    asOut << m_asNotes << asMemoryText();
    for (const QJsonValue& v : aBlockSizes()) {
        const QJsonObject o = v.toObject();
        asOut << QStringLiteral("%1 %2 KiB %3: min %4, mean %5, max %6 MiB/s")
                     .arg(o.value(QStringLiteral("section")).toString())
                     .arg(o.value(QStringLiteral("blockKiB")).toInt())
                     .arg(o.value(QStringLiteral("direction")).toString())
                     .arg(o.value(QStringLiteral("minMiBps")).toDouble())
                     .arg(o.value(QStringLiteral("meanMiBps")).toDouble())
                     .arg(o.value(QStringLiteral("maxMiBps")).toDouble());
    }
    x.writeTextElement(QStringLiteral("system-out"), asOut.join(QLatin1Char('\n')));
    x.writeEndElement(); // testcase
    x.writeEndElement(); // testsuite
    x.writeEndElement(); // testsuites
    x.writeEndDocument();
    return ba;
}

bool TestResult::bWriteFile(const QString& sPath, QString& sError) const
{
    // A path ending in ".xml", in any case, gets JUnit XML; any other gets JSON.
    const bool bXml = sPath.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
    const QByteArray ba = bXml ? baJUnitXml() : baJson();
    // The write goes through SafeFile, and its error text goes to sError.
    return SafeFile::bWriteFile(sPath, ba, &sError);
}
