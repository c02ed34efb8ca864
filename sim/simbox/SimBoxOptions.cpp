#include "SimBoxOptions.h"

#include "SimRegisters.h"

#include <QCommandLineParser>
#include <QHostAddress>

namespace {

constexpr uint32_t DEFAULT_CARD_TYPE = 0x094451;
constexpr int32_t DEFAULT_CARD_SERIAL = 50000;

// "QX2"/"QX6" name only the series: family and speed follow the first
// card, the channel count the number of cards.
uint32_t dwModelFromSeries(uint32_t dwSeries, const SimBoxSpec& oBox)
{
    const uint32_t dwType = oBox.aoCards.isEmpty() ? DEFAULT_CARD_TYPE : oBox.aoCards.first().dwType;
    const uint32_t dwChannels = std::max<uint32_t>(1, static_cast<uint32_t>(oBox.aoCards.size()) * 2);
    return (dwSeries << 24) | (dwType & 0xFFFF) << 8 | (dwChannels & 0xFF);
}

} // namespace

namespace SimBoxOptions {

bool bParse(const QStringList& asArguments, SimBoxSpec& oBox, QString& sError, QString& sHelp, bool& bHelpOnly)
{
    bHelpOnly = false;
    QCommandLineParser oParser;
    oParser.setApplicationDescription(
        QStringLiteral("Plays one LAN box or remote server of the simulated platform on a loopback address.\n"
                       "Answers the state query and the driver's discovery and identification on UDP port 9758\n"
                       "and serves its cards to the simulated driver on TCP port 9760. Stops on SIGINT/SIGTERM."));
    const QCommandLineOption oHelp(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                   QStringLiteral("Shows this help."));
    const QCommandLineOption oAddress(QStringList{QStringLiteral("a"), QStringLiteral("address")},
                                      QStringLiteral("Loopback address to listen on (127.0.0.2, 127.0.0.3, ...). "
                                                     "Default: the box's address in the scenario, else 127.0.0.2."),
                                      QStringLiteral("address"));
    const QCommandLineOption oScenario(QStringList{QStringLiteral("s"), QStringLiteral("scenario")},
                                       QStringLiteral("Scenario file (JSON) with the box in its \"boxes\" object."),
                                       QStringLiteral("file"));
    const QCommandLineOption oSection(QStringList{QStringLiteral("b"), QStringLiteral("box")},
                                      QStringLiteral("Name of the box in the scenario's \"boxes\" object "
                                                     "(may be left out when there is only one)."),
                                      QStringLiteral("name"));
    const QCommandLineOption oModel(QStringList{QStringLiteral("m"), QStringLiteral("model")},
                                    QStringLiteral("LAN box model: QX2, QX6, a full model such as QX2.4451-02, "
                                                   "or none for a remote server. Overrides the scenario."),
                                    QStringLiteral("model"));
    // main() reads the command channel; listed here so the option is known.
    const QCommandLineOption oCommands(QStringLiteral("commands"),
                                       QStringLiteral("Reads commands from standard input, one a line: "
                                                      "hold <address>, hold here, release, silent, answer."));
    oParser.addOption(oHelp);
    oParser.addOption(oCommands);
    oParser.addOption(oAddress);
    oParser.addOption(oScenario);
    oParser.addOption(oSection);
    oParser.addOption(oModel);
    sHelp = oParser.helpText();
    if (!oParser.parse(asArguments)) {
        sError = oParser.errorText();
        return false;
    }
    if (oParser.isSet(oHelp)) {
        bHelpOnly = true;
        return true;
    }
    if (!oParser.positionalArguments().isEmpty()) {
        sError = QStringLiteral("unexpected argument \"%1\"").arg(oParser.positionalArguments().first());
        return false;
    }

    SimBoxSpec oResult;
    if (oParser.isSet(oScenario)) {
        SimScenario oScenarioData;
        QStringList asErrors;
        const bool bRead = SimScenarioParser::bLoadFile(oParser.value(oScenario), oScenarioData, asErrors);
        if (!bRead || oScenarioData.aoBoxes.isEmpty()) {
            sError = asErrors.isEmpty() ? QStringLiteral("%1: no box in \"boxes\"").arg(oParser.value(oScenario))
                                        : asErrors.join(QLatin1Char('\n'));
            return false;
        }
        for (const QString& sProblem : asErrors)
            qWarning("%s", qPrintable(sProblem));
        if (oParser.isSet(oSection)) {
            const SimBoxSpec* poBox = oScenarioData.poBox(oParser.value(oSection));
            if (!poBox) {
                sError =
                    QStringLiteral("%1: no box named \"%2\"").arg(oParser.value(oScenario), oParser.value(oSection));
                return false;
            }
            oResult = *poBox;
        } else if (oScenarioData.aoBoxes.size() == 1) {
            oResult = oScenarioData.aoBoxes.first();
        } else {
            sError = QStringLiteral("%1 has several boxes: choose one with --box").arg(oParser.value(oScenario));
            return false;
        }
    } else {
        // Without a scenario: a QX2 box with one digitizer.
        oResult.sName = QStringLiteral("default");
        SimCardSpec oCard;
        oCard.sOrigin = QStringLiteral("default card");
        oCard.dwType = DEFAULT_CARD_TYPE;
        oCard.lSerial = DEFAULT_CARD_SERIAL;
        oCard.llMemBytes = int64_t{512} << 20;
        oResult.aoCards.append(oCard);
        oResult.dwModel = dwModelFromSeries(2, oResult);
        oResult.oInfo.dwSerial = 1000;
        oResult.oInfo.dwFwVersion = 14;
        oResult.oInfo.dwHwVersion = 2;
        oResult.oInfo.dwProductionDate = (10 << 16) | 2024;
        oResult.oInfo.dwFeatures = 0x3;
    }

    if (oParser.isSet(oAddress))
        oResult.sAddress = oParser.value(oAddress);
    if (oResult.sAddress.isEmpty())
        oResult.sAddress = QStringLiteral("127.0.0.2");
    QHostAddress oHost;
    if (!oHost.setAddress(oResult.sAddress) || oHost.protocol() != QAbstractSocket::IPv4Protocol ||
        !oHost.isLoopback()) {
        sError = QStringLiteral("\"%1\" is not a loopback IPv4 address; the simulated boxes stay on this machine")
                     .arg(oResult.sAddress);
        return false;
    }
    oResult.sAddress = oHost.toString();
    oResult.oInfo.dwAddress = oHost.toIPv4Address();

    if (oParser.isSet(oModel)) {
        const QString sModel = oParser.value(oModel).trimmed();
        uint32_t dwModel = 0;
        if (sModel.compare(QLatin1String("QX2"), Qt::CaseInsensitive) == 0)
            dwModel = dwModelFromSeries(2, oResult);
        else if (sModel.compare(QLatin1String("QX6"), Qt::CaseInsensitive) == 0)
            dwModel = dwModelFromSeries(6, oResult);
        else if (!SimScenarioParser::bParseLanbayModel(sModel, dwModel)) {
            sError = QStringLiteral("--model \"%1\": expected QX2, QX6, a model like QX2.4451-02, or none").arg(sModel);
            return false;
        }
        oResult.dwModel = dwModel;
    }
    // The cards report the box they sit in.
    oResult.oInfo.dwType = oResult.dwModel;
    for (SimCardSpec& oCard : oResult.aoCards) {
        if (oResult.dwModel) {
            oCard.dwFeatures = (oCard.dwFeatures | SimReg::FEAT_LANBAY) & ~0x10000u;
            oCard.oLanbay = oResult.oInfo;
        } else {
            oCard.dwFeatures = (oCard.dwFeatures | 0x10000u) & ~SimReg::FEAT_LANBAY;
            oCard.oLanbay = SimLanbayInfo();
        }
    }
    oBox = oResult;
    return true;
}

} // namespace SimBoxOptions
