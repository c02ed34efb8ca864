// Scenario files: any bytes must parse to a scenario or clear problems, and
// every card that parses must build.
#include "SimCardBuilder.h"
#include "SimScenario.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray baInput(reinterpret_cast<const char*>(data), static_cast<int>(size));
    SimScenario oScenario;
    QStringList asErrors;
    SimScenarioParser::bParse(baInput, QStringLiteral("fuzz.json"), oScenario, asErrors);
    for (const QString& sError : asErrors) {
        if (!sError.startsWith(QLatin1String("fuzz.json: ")))
            __builtin_trap(); // every problem names the file
    }
    int32_t lIndex = 0;
    for (const SimCardSpec& oCard : oScenario.aoCards) {
        const auto poCard = SimCardBuilder::poBuild(oCard, lIndex++);
        SimError oError;
        int64_t llValue = 0;
        poCard->dwGetParam(2000, llValue, oError);
        poCard->dwSetParam(3121, llValue, oError);
        poCard->dwGetParam(3000, llValue, oError);
    }
    for (const SimBoxSpec& oBox : oScenario.aoBoxes) {
        for (const SimCardSpec& oCard : oBox.aoCards)
            SimCardBuilder::poBuild(oCard, 0);
    }
    uint32_t dwValue = 0;
    SimScenarioParser::bParseVersion(QString::fromLatin1(baInput.left(64)), dwValue);
    SimScenarioParser::bParseLanbayModel(QString::fromLatin1(baInput.left(64)), dwValue);
    return 0;
}
