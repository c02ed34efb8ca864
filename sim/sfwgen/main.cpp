// vdaq-sfwgen: writes .sfw firmware files for tests, demos and the simulated
// platform, and prints the header of existing ones.
#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include "SfwFolderWriter.h"
#include "SfwWriter.h"
#include "control/firmware/format/FirmwareError.h"
#include "control/firmware/format/FirmwareHeader.h"
#include "control/firmware/format/FirmwareImage.h"
#include "control/firmware/format/FirmwareTypeTable.h"

namespace {

int fail(const QString& sText)
{
    std::fprintf(stderr, "vdaq-sfwgen: %s\n", qPrintable(sText));
    return 2;
}

bool toWord(const QString& sValue, uint32_t& dw)
{
    bool bOk = false;
    const qulonglong q = sValue.toULongLong(&bOk, 0);
    if (!bOk || q > 0xFFFFFFFFull)
        return false;
    dw = static_cast<uint32_t>(q);
    return true;
}

int check(const QString& sPath)
{
    const QByteArray baPath = QFile::encodeName(sPath);
    FirmwareHeader header{};
    const uint32_t dwHeader = readFirmwareHeader(baPath.constData(), header);
    std::printf("%s\n  header: %u (%s)\n", baPath.constData(), dwHeader, firmwareErrorString(dwHeader));
    std::printf("  TargetDevice %u\n  FirmwareType %u\n  VersionWord 0x%08X (version %u)\n"
                "  MinDriverVersion %u\n  MinBaseFirmware %u\n",
                header.dwTargetDevice, header.dwFirmwareType, header.dwVersionWord,
                firmwareVersionNumber(header.dwVersionWord), header.dwMinDriverVersion, header.dwMinBaseFirmware);
    FirmwareImage* pImage = nullptr;
    const uint32_t dwLoad = loadFirmwareImage(baPath.constData(), pImage);
    std::printf("  image: %u (%s)", dwLoad, firmwareErrorString(dwLoad));
    if (pImage)
        std::printf(", %u + %u records", pImage->dwRecordsA, pImage->dwRecordsB);
    std::printf("\n");
    freeFirmwareImage(pImage);
    return dwHeader == FW_OK && dwLoad == FW_OK ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vdaq-sfwgen"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes Veltrona firmware files (.sfw).\n\n"
        "One file:     vdaq-sfwgen --component Eon59xxCtrl --version 12 -o Eon59xxCtrl_type1_ver012_cc00.sfw\n"
        "A folder:     vdaq-sfwgen --folder fw --family Eon59 --version 12\n"
        "Check files:  vdaq-sfwgen --check file.sfw ..."));
    parser.addHelpOption();
    const QCommandLineOption optFormat(QStringLiteral("format"), QStringLiteral("tagged (default) or fixed."),
                                       QStringLiteral("format"), QStringLiteral("tagged"));
    const QCommandLineOption optType(QStringLiteral("type"), QStringLiteral("Firmware type code (FirmwareType)."),
                                     QStringLiteral("code"));
    const QCommandLineOption optComponent(QStringLiteral("component"),
                                          QStringLiteral("Component name; gives the type code from the type table."),
                                          QStringLiteral("name"));
    const QCommandLineOption optVersion(QStringLiteral("version"), QStringLiteral("Version number (default 1)."),
                                        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption optCc(QStringLiteral("customer-code"), QStringLiteral("Customer code (default 0)."),
                                   QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption optLegacy(QStringLiteral("legacy"),
                                       QStringLiteral("Legacy version word: type number, version, customer code "
                                                      "in bits 31..24, 23..16, 15..8."));
    const QCommandLineOption optTypeNumber(QStringLiteral("type-number"),
                                           QStringLiteral("Type number of a legacy version word (default: low 8 bits "
                                                          "of the type code)."),
                                           QStringLiteral("n"));
    const QCommandLineOption optVersionWord(QStringLiteral("version-word"),
                                            QStringLiteral("Raw VersionWord; overrides --version and --customer-code."),
                                            QStringLiteral("word"));
    const QCommandLineOption optTarget(QStringLiteral("target"), QStringLiteral("TargetDevice code (default 0)."),
                                       QStringLiteral("code"), QStringLiteral("0"));
    const QCommandLineOption optMinDriver(QStringLiteral("min-driver"),
                                          QStringLiteral("Lowest driver build that may write the image (tagged)."),
                                          QStringLiteral("build"));
    const QCommandLineOption optMinControl(QStringLiteral("min-control"),
                                           QStringLiteral("Lowest Control firmware version under which the image "
                                                          "may be written (tagged)."),
                                           QStringLiteral("version"));
    const QCommandLineOption optRecords(QStringLiteral("records"),
                                        QStringLiteral("Programming records in list A (default 0; folder mode: 16 "
                                                       "per legacy file)."),
                                        QStringLiteral("n"));
    const QCommandLineOption optRecordsB(QStringLiteral("records-b"),
                                         QStringLiteral("Programming records in list B (default 0)."),
                                         QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption optOutput(QStringList{QStringLiteral("o"), QStringLiteral("output")},
                                       QStringLiteral("Output file."), QStringLiteral("path"));
    const QCommandLineOption optFolder(
        QStringLiteral("folder"), QStringLiteral("Write a whole firmware folder for --family."), QStringLiteral("dir"));
    const QCommandLineOption optFamily(QStringLiteral("family"),
                                       QStringLiteral("Card family for --folder: series and two digits (Eon59, "
                                                      "Cyr44, Fyn33, Ark30, Bex41)."),
                                       QStringLiteral("family"));
    const QCommandLineOption optCheck(QStringLiteral("check"),
                                      QStringLiteral("Read the given files back and print their headers."));
    parser.addOptions({optFormat, optType, optComponent, optVersion, optCc, optLegacy, optTypeNumber, optVersionWord,
                       optTarget, optMinDriver, optMinControl, optRecords, optRecordsB, optOutput, optFolder, optFamily,
                       optCheck});
    parser.process(app);

    if (parser.isSet(optCheck)) {
        if (parser.positionalArguments().isEmpty())
            return fail(QStringLiteral("--check needs files"));
        int lResult = 0;
        for (const QString& sPath : parser.positionalArguments())
            lResult |= check(sPath);
        return lResult;
    }

    uint32_t dwVersion = 0, dwCc = 0, dwTarget = 0, dwRecordsB = 0;
    if (!toWord(parser.value(optVersion), dwVersion) || !toWord(parser.value(optCc), dwCc) ||
        !toWord(parser.value(optTarget), dwTarget) || !toWord(parser.value(optRecordsB), dwRecordsB))
        return fail(QStringLiteral("numbers expected for --version, --customer-code, --target, --records-b"));
    uint32_t dwMinDriver = 0, dwMinControl = 0, dwRecords = 0;
    if ((parser.isSet(optMinDriver) && !toWord(parser.value(optMinDriver), dwMinDriver)) ||
        (parser.isSet(optMinControl) && !toWord(parser.value(optMinControl), dwMinControl)) ||
        (parser.isSet(optRecords) && !toWord(parser.value(optRecords), dwRecords)))
        return fail(QStringLiteral("numbers expected for --min-driver, --min-control, --records"));

    if (parser.isSet(optFolder)) {
        SfwFolderWriter::Options options;
        options.sFolder = parser.value(optFolder);
        options.sFamily = parser.value(optFamily);
        options.dwVersion = dwVersion;
        options.dwCustomerCode = dwCc;
        options.dwMinDriver = dwMinDriver;
        options.dwMinControl = dwMinControl;
        if (parser.isSet(optRecords))
            options.dwRecords = dwRecords;
        QString sError;
        const QStringList asWritten = SfwFolderWriter::write(options, sError);
        if (asWritten.isEmpty())
            return fail(sError);
        for (const QString& s : asWritten)
            std::printf("%s\n", qPrintable(s));
        return 0;
    }

    if (!parser.isSet(optOutput))
        return fail(QStringLiteral("no output file (-o); see --help"));
    const QString sFormat = parser.value(optFormat);
    if (sFormat != QLatin1String("tagged") && sFormat != QLatin1String("fixed"))
        return fail(QStringLiteral("--format must be tagged or fixed"));
    const bool bTagged = sFormat == QLatin1String("tagged");

    uint32_t dwType = 0;
    if (parser.isSet(optComponent)) {
        const FirmwareTypeEntry* pEntry =
            FirmwareTypeTable::findByName(parser.value(optComponent).toLatin1().constData());
        if (!pEntry)
            return fail(QStringLiteral("component not in the firmware type table: ") + parser.value(optComponent));
        dwType = pEntry->dwCode;
    }
    if (parser.isSet(optType) && !toWord(parser.value(optType), dwType))
        return fail(QStringLiteral("number expected for --type"));

    uint32_t dwWord = 0;
    if (parser.isSet(optVersionWord)) {
        if (!toWord(parser.value(optVersionWord), dwWord))
            return fail(QStringLiteral("number expected for --version-word"));
    } else if (parser.isSet(optLegacy)) {
        uint32_t dwTypeNumber = dwType & 0xFFu;
        if (parser.isSet(optTypeNumber) && !toWord(parser.value(optTypeNumber), dwTypeNumber))
            return fail(QStringLiteral("number expected for --type-number"));
        dwWord = SfwWriter::legacyVersionWord(dwTypeNumber, dwVersion, dwCc);
    } else {
        dwWord = SfwWriter::currentVersionWord(dwVersion, dwCc);
    }

    SfwWriter writer(bTagged ? SfwWriter::Tagged : SfwWriter::Fixed);
    if (bTagged) {
        writer.addValue(FW_TAG_TARGET_DEVICE, dwTarget);
        writer.addValue(FW_TAG_FIRMWARE_TYPE, dwType);
        writer.addValue(FW_TAG_VERSION_WORD, dwWord);
        if (parser.isSet(optMinDriver))
            writer.addValue(FW_TAG_MIN_DRIVER_VERSION, dwMinDriver);
        if (parser.isSet(optMinControl))
            writer.addValue(FW_TAG_MIN_BASE_FIRMWARE, dwMinControl);
    } else {
        if (parser.isSet(optMinDriver) || parser.isSet(optMinControl))
            return fail(QStringLiteral("the fixed format carries no minimum versions"));
        writer.setTargetDevice(dwTarget);
        writer.setFirmwareType(dwType);
        writer.setVersionWord(dwWord);
    }
    writer.addSampleRecords(SfwWriter::ListA, dwRecords);
    writer.addSampleRecords(SfwWriter::ListB, dwRecordsB, dwRecords);
    std::string sError;
    if (!writer.writeFile(QFile::encodeName(parser.value(optOutput)).toStdString(), &sError))
        return fail(QString::fromStdString(sError));
    return 0;
}
