#include "SimDemoStore.h"

#include "SimRegisters.h"

#include <QSettings>

#include <limits>

namespace {

constexpr int64_t MIB = 1024 * 1024;
constexpr int32_t DEMO_SERIAL_BASE = 10000;
constexpr uint32_t DEMO_LANBAY_SERIAL_BASE = 2000;
constexpr uint32_t DEMO_LANBAY_FW = 14;
constexpr int32_t DEFAULT_LOG_LEVEL = 1;

const char* const STORE_ORGANISATION = "Veltrona GmbH";
const char* const STORE_APPLICATION = "vdaq-driver";

// Numbers are decimal text; a stored value may be spelled signed or unsigned.
bool bReadWord(QSettings& oSettings, const char* szName, int64_t llMin, int64_t llMax, int64_t llDefault,
               int64_t& llOut, QString& sProblem)
{
    const QVariant oValue = oSettings.value(QLatin1String(szName));
    if (!oValue.isValid()) {
        llOut = llDefault;
        return true;
    }
    bool bOk = false;
    const qlonglong llValue = oValue.toString().trimmed().toLongLong(&bOk, 10);
    if (!bOk || llValue < llMin || llValue > llMax) {
        sProblem = QStringLiteral("%1: not a number in range (\"%2\")").arg(QLatin1String(szName), oValue.toString());
        return false;
    }
    llOut = llValue;
    return true;
}

} // namespace

namespace SimDemoStore {

QString sStoreFileName()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QLatin1String(STORE_ORGANISATION),
                     QLatin1String(STORE_APPLICATION))
        .fileName();
}

SimCardSpec oDemoCard(int32_t lSlot, uint32_t dwType, int32_t lMemoryMB, uint32_t dwFeatures, uint32_t dwExtFeatures)
{
    SimCardSpec oCard;
    oCard.sOrigin = QStringLiteral("Demo Card # %1").arg(lSlot, 2, 10, QLatin1Char('0'));
    oCard.sKey = QStringLiteral("demo:%1").arg(lSlot);
    oCard.bDemo = true;
    oCard.lDemoNumber = lSlot;
    oCard.dwType = dwType;
    oCard.lSerial = DEMO_SERIAL_BASE + lSlot;
    oCard.llMemBytes = int64_t{lMemoryMB} * MIB;
    oCard.dwFeatures = dwFeatures;
    oCard.dwExtFeatures = dwExtFeatures;
    oCard.bHasStarhub = (dwFeatures & SimReg::FEAT_STARHUB_MASK) != 0;
    return oCard;
}

SimStoreContent oRead(QSettings& oSettings, QStringList& asErrors)
{
    SimStoreContent oContent;
    const QString sFile = oSettings.fileName();
    const QStringList asGroups = oSettings.childGroups();

    if (asGroups.contains(QLatin1String("Debug"))) {
        oSettings.beginGroup(QLatin1String("Debug"));
        int64_t llLevel = DEFAULT_LOG_LEVEL;
        int64_t llAppend = 0;
        QString sProblem;
        if (!bReadWord(oSettings, "LogLevel", INT32_MIN, INT32_MAX, DEFAULT_LOG_LEVEL, llLevel, sProblem) ||
            !bReadWord(oSettings, "LogAppend", INT32_MIN, INT32_MAX, 0, llAppend, sProblem))
            asErrors.append(QStringLiteral("%1: Debug/%2; default used").arg(sFile, sProblem));
        oContent.lLogLevel = static_cast<int32_t>(llLevel);
        oContent.bLogAppend = llAppend != 0;
        oContent.sLogPath = oSettings.value(QLatin1String("LogPath")).toString();
        oSettings.endGroup();
    }

    // Device mapping: entries vdaq0.., remote0.., each list ending at the first gap.
    oContent.bMapping = oSettings.value(QStringLiteral("Device Mapping")).toString().toInt() == 1;
    if (asGroups.contains(QLatin1String("DevMap Local"))) {
        oSettings.beginGroup(QLatin1String("DevMap Local"));
        for (int32_t i = 0; i < MAX_MAPPING_ENTRIES; ++i) {
            const QVariant oValue = oSettings.value(QStringLiteral("vdaq%1").arg(i));
            if (!oValue.isValid())
                break;
            const QString sOriginal = oValue.toString();
            bool bOk = sOriginal.startsWith(QLatin1String("vdaq"));
            const int32_t lOriginal = bOk ? sOriginal.mid(4).toInt(&bOk) : -1;
            if (!bOk || lOriginal < 0) {
                asErrors.append(QStringLiteral("%1: DevMap Local/vdaq%2: \"%3\" is not a device name like vdaq2; "
                                               "mapping ignored")
                                    .arg(sFile)
                                    .arg(i)
                                    .arg(sOriginal));
                oContent.aoLocalMap.clear();
                break;
            }
            oContent.aoLocalMap.append(qMakePair(i, lOriginal));
        }
        oSettings.endGroup();
    }
    if (asGroups.contains(QLatin1String("DevMap Remote"))) {
        oSettings.beginGroup(QLatin1String("DevMap Remote"));
        for (int32_t i = 0; i < MAX_MAPPING_ENTRIES; ++i) {
            const QVariant oValue = oSettings.value(QStringLiteral("remote%1").arg(i));
            if (!oValue.isValid())
                break;
            oContent.asRemoteMap.append(oValue.toString());
        }
        oSettings.endGroup();
    }

    // Demo LAN boxes: the head entry names the box model; the other
    // instruments of the box share its sync group.
    QMap<int32_t, uint32_t> oBoxModelByGroup;
    for (int32_t lSlot = 1; lSlot <= MAX_DEMO_CARDS; ++lSlot) {
        const QString sGroup = QStringLiteral("Demo Card # %1").arg(lSlot, 2, 10, QLatin1Char('0'));
        if (!asGroups.contains(sGroup))
            continue;
        oSettings.beginGroup(sGroup);
        QStringList asKeys = oSettings.childKeys();
        asKeys.removeAll(QStringLiteral(".exists"));
        int64_t llType = 0, llMemory = 0, llFeatures = 0, llExt = 0, llQuartz2 = 0, llGroup = -1, llCustom = 0,
                llLanbay = 0;
        QString sProblem;
        const bool bHasType = oSettings.contains(QLatin1String("Type"));
        // Numbers are 32-bit words; the group is read as a signed one (-1 may
        // be stored as 4294967295).
        const bool bOk = bHasType && bReadWord(oSettings, "Type", INT32_MIN, UINT32_MAX, 0, llType, sProblem) &&
                         bReadWord(oSettings, "Memory", 0, INT32_MAX, 0, llMemory, sProblem) &&
                         bReadWord(oSettings, "Features", INT32_MIN, UINT32_MAX, 0, llFeatures, sProblem) &&
                         bReadWord(oSettings, "ExtFeatures", INT32_MIN, UINT32_MAX, 0, llExt, sProblem) &&
                         bReadWord(oSettings, "Quartz2", 0, INT32_MAX, 0, llQuartz2, sProblem) &&
                         bReadWord(oSettings, "DemoSyncGroup", INT32_MIN, UINT32_MAX, -1, llGroup, sProblem) &&
                         bReadWord(oSettings, "FWCustomCode", INT32_MIN, UINT32_MAX, 0, llCustom, sProblem) &&
                         bReadWord(oSettings, "LanbayType", INT32_MIN, UINT32_MAX, 0, llLanbay, sProblem);
        const QString sModification = oSettings.value(QLatin1String("Modification")).toString();
        oSettings.endGroup();
        llGroup = static_cast<int32_t>(static_cast<uint32_t>(llGroup));
        if (!bOk || llGroup < -1) {
            // The entry still takes its slot as one card that cannot be
            // opened: the later entries keep their places, and the program
            // can show the problem and delete the entry.
            const QString sWhy = asKeys.isEmpty() ? QStringLiteral("the entry holds no values")
                                 : !bHasType      ? QStringLiteral("Type is missing")
                                 : bOk ? QStringLiteral("DemoSyncGroup: not a group number (%1)").arg(llGroup)
                                       : sProblem;
            asErrors.append(QStringLiteral("%1: %2/%3; demo card cannot be opened").arg(sFile, sGroup, sWhy));
            SimCardSpec oBroken = oDemoCard(lSlot, static_cast<uint32_t>(llType), 0, 0, 0);
            oBroken.dwOpenError = SimErr::INVALID_VALUE;
            oBroken.sOpenErrorText = QStringLiteral("%1: %2").arg(sGroup, sWhy);
            oBroken.bHasStarhub = false;
            oContent.aoDemoCards.append(oBroken);
            continue;
        }
        SimCardSpec oCard = oDemoCard(lSlot, static_cast<uint32_t>(llType), static_cast<int32_t>(llMemory),
                                      static_cast<uint32_t>(llFeatures), static_cast<uint32_t>(llExt));
        oCard.lQuartz2 = static_cast<int32_t>(llQuartz2);
        oCard.lSyncGroup = static_cast<int32_t>(llGroup);
        oCard.dwFwCustomCode = static_cast<uint32_t>(llCustom);
        oCard.sModification = sModification.left(15);
        if (llLanbay && (oCard.dwFeatures & SimReg::FEAT_LANBAY) && oCard.lSyncGroup >= 0)
            oBoxModelByGroup.insert(oCard.lSyncGroup, static_cast<uint32_t>(llLanbay));
        oCard.oLanbay.dwType = static_cast<uint32_t>(llLanbay);
        oContent.aoDemoCards.append(oCard);
    }
    for (SimCardSpec& oCard : oContent.aoDemoCards) {
        if (!(oCard.dwFeatures & SimReg::FEAT_LANBAY))
            continue;
        // The head names its own box; the others take the model of their group's head.
        const uint32_t dwModel = oCard.oLanbay.dwType    ? oCard.oLanbay.dwType
                                 : oCard.lSyncGroup >= 0 ? oBoxModelByGroup.value(oCard.lSyncGroup, 0)
                                                         : 0;
        if (!dwModel)
            continue;
        SimLanbayInfo& oBox = oCard.oLanbay;
        oBox.dwType = dwModel;
        oBox.dwSerial = DEMO_LANBAY_SERIAL_BASE + static_cast<uint32_t>(std::max(oCard.lSyncGroup, 0));
        oBox.dwProductionDate = (10 << 16) | 2024;
        oBox.dwHwVersion = 2;
        oBox.dwFwVersion = DEMO_LANBAY_FW;
        oBox.dwFeatures = 0x3;
    }
    return oContent;
}

SimStoreContent oReadStore(QStringList& asErrors)
{
    QSettings oSettings(QSettings::NativeFormat, QSettings::UserScope, QLatin1String(STORE_ORGANISATION),
                        QLatin1String(STORE_APPLICATION));
    if (oSettings.status() == QSettings::FormatError)
        asErrors.append(
            QStringLiteral("%1: not a readable settings file; demo cards ignored").arg(oSettings.fileName()));
    return oRead(oSettings, asErrors);
}

} // namespace SimDemoStore
