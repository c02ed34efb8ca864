#include "control/mapping/DeviceMappingModel.h"

#include "control/core/CardNameFormatter.h"

#include <QSet>
#include <algorithm>

const char* const DeviceMappingModel::MISMATCH_TEXT = "Local device mapping mismatch -> mapping table has been reset";

QString DeviceMappingModel::sLocalKey(int32_t lIndex)
{
    return QStringLiteral("vdaq%1").arg(lIndex);
}

QString DeviceMappingModel::sRemoteEntryName(int32_t lPosition)
{
    return QStringLiteral("remote%1").arg(lPosition);
}

QString DeviceMappingModel::sVisaName(uint32_t dwNic, const QString& sIp, uint32_t dwInst)
{
    return QStringLiteral("TCPIP[%1]::%2::inst%3::INSTR").arg(dwNic).arg(sIp).arg(dwInst);
}

QString DeviceMappingModel::sDisplayText(const QString& sKey, int32_t lCardType, int32_t lSerialNumber)
{
    return QStringLiteral("%1 / %2 SN %3").arg(sKey, CardNameFormatter::sCardName(lCardType)).arg(lSerialNumber);
}

QString DeviceMappingModel::sTabText(bool bEnabled)
{
    return bEnabled ? QStringLiteral("Device Mapping (active)") : QStringLiteral("Device Mapping");
}

int32_t DeviceMappingModel::lLocalIndex(const QString& sName)
{
    if (!sName.startsWith(QLatin1String("vdaq")))
        return -1;
    const QString sDigits = sName.mid(4);
    // vdaq01 is no name the driver gives: it would never match a card.
    if (sDigits.isEmpty() || (sDigits.size() > 1 && sDigits.startsWith(QLatin1Char('0'))))
        return -1;
    for (QChar c : sDigits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    }
    bool bOk = false;
    const int32_t lIndex = sDigits.toInt(&bOk);
    return bOk ? lIndex : -1;
}

void DeviceMappingModel::setStoredMapping(const StoredMapping& oStored)
{
    m_bEnabled = oStored.bEnabled;
    m_oLocalMapping = oStored.oLocalMapping;
    m_oRemoteMapping = oStored.oRemoteMapping;
    m_asLoadProblems = oStored.asProblems;
}

void DeviceMappingModel::addLocalDevice(int32_t lIndex, int32_t lCardType, int32_t lSerialNumber)
{
    const QString sKey = sLocalKey(lIndex);
    m_oLocalDevices.insert(sKey, {lCardType, lSerialNumber, sDisplayText(sKey, lCardType, lSerialNumber), sKey});
}

bool DeviceMappingModel::applyStoredMapping()
{
    m_aoLocalRows.clear();
    m_aoRemoteRows.clear();
    QStringList asLines;

    bool bFits = m_oLocalDevices.size() >= m_oLocalMapping.size();
    QSet<QString> oUsed;
    for (auto it = m_oLocalMapping.cbegin(); bFits && it != m_oLocalMapping.cend(); ++it) {
        const QString& sOriginal = it.value();
        if (!m_oLocalDevices.contains(sOriginal)) {
            bFits = false;
        } else if (oUsed.contains(sOriginal)) {
            // The driver refuses a mapping that gives one card two names.
            asLines.append(QStringLiteral("Stored mapping gives %1 more than one device name.").arg(sOriginal));
            bFits = false;
        } else {
            oUsed.insert(sOriginal);
            m_aoLocalRows.append({it.key(), m_oLocalDevices.value(sOriginal).sDisplayText, sOriginal});
        }
    }
    if (bFits) {
        // Cards that no stored name takes get the names left over, both in
        // device order: the order in which the driver fills them.
        auto byIndex = [](const QString& a, const QString& b) { return lLocalIndex(a) < lLocalIndex(b); };
        QStringList asFreeNames;
        QStringList asUnused;
        for (const QString& sKey : m_oLocalDevices.keys()) {
            if (!m_oLocalMapping.contains(sKey))
                asFreeNames.append(sKey);
            if (!oUsed.contains(sKey))
                asUnused.append(sKey);
        }
        std::sort(asFreeNames.begin(), asFreeNames.end(), byIndex);
        std::sort(asUnused.begin(), asUnused.end(), byIndex);
        if (asFreeNames.size() != asUnused.size()) {
            bFits = false;
        } else {
            // Listed like every map here, by name text.
            QMap<QString, MappingRow> oAdded;
            for (int i = 0; i < asUnused.size(); ++i)
                oAdded.insert(asFreeNames.at(i),
                              {asFreeNames.at(i), m_oLocalDevices.value(asUnused.at(i)).sDisplayText, asUnused.at(i)});
            for (const MappingRow& oRow : oAdded)
                m_aoLocalRows.append(oRow);
        }
    }
    if (!bFits) {
        m_aoLocalRows.clear();
        for (const MappingDevice& oDevice : m_oLocalDevices)
            m_aoLocalRows.append({oDevice.sKey, oDevice.sDisplayText, oDevice.sKey});
        if (m_bEnabled)
            asLines.prepend(QLatin1String(MISMATCH_TEXT));
    }

    m_oMappedRemote.clear();
    for (const QString& sVisa : m_oRemoteMapping) {
        if (m_oKnownRemote.contains(sVisa))
            m_oMappedRemote.insert(sVisa, m_oKnownRemote.value(sVisa));
        else
            m_oMappedRemote.insert(sVisa, {0, 0, sVisa, sVisa});
    }
    vFillRemoteRows();

    asLines += m_asLoadProblems;
    asLines += m_asKnownProblems;
    if (!asLines.isEmpty())
        m_sMessage = asLines.join(QLatin1Char('\n'));
    return asLines.isEmpty();
}

void DeviceMappingModel::swapLocalRows(int lRowA, int lRowB)
{
    if (lRowA < 0 || lRowB < 0 || lRowA >= m_aoLocalRows.size() || lRowB >= m_aoLocalRows.size())
        return;
    MappingRow& oA = m_aoLocalRows[lRowA];
    MappingRow& oB = m_aoLocalRows[lRowB];
    std::swap(oA.sText, oB.sText);
    std::swap(oA.sKey, oB.sKey);
}

bool DeviceMappingModel::addRemoteDevice(const QString& sVisa, int32_t lCardType, int32_t lSerialNumber)
{
    if (m_oMappedRemote.contains(sVisa))
        return false;
    m_oMappedRemote.insert(sVisa, {lCardType, lSerialNumber, sDisplayText(sVisa, lCardType, lSerialNumber), sVisa});
    vFillRemoteRows();
    return true;
}

void DeviceMappingModel::removeRemoteDevices(const QStringList& asKeys)
{
    for (const QString& sKey : asKeys)
        m_oMappedRemote.remove(sKey);
    vFillRemoteRows();
}

bool DeviceMappingModel::validateRemoteMapping(bool bRemove)
{
    bool bValid = true;
    bool bRemoved = false;
    for (const MappingRow& oRow : m_aoRemoteRows) {
        if (m_oKnownRemote.contains(oRow.sKey))
            continue;
        bValid = false;
        if (bRemove) {
            m_oMappedRemote.remove(oRow.sKey);
            bRemoved = true;
        }
    }
    if (bRemoved)
        vFillRemoteRows();
    return bValid;
}

QMap<QString, QString> DeviceMappingModel::oAddCandidates() const
{
    QMap<QString, QString> oCandidates;
    for (const MappingDevice& oDevice : m_oKnownRemote) {
        if (!m_oMappedRemote.contains(oDevice.sKey))
            oCandidates.insert(oDevice.sDisplayText, oDevice.sKey);
    }
    return oCandidates;
}

void DeviceMappingModel::vFillRemoteRows()
{
    // Remote cards take the device names behind the local ones.
    m_aoRemoteRows.clear();
    for (const MappingDevice& oDevice : m_oMappedRemote) {
        const int32_t lNumber = static_cast<int32_t>(m_aoLocalRows.size() + m_aoRemoteRows.size());
        m_aoRemoteRows.append({sLocalKey(lNumber), oDevice.sDisplayText, oDevice.sKey});
    }
}
