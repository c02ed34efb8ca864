#ifndef DEVICEMAPPINGMODEL_H
#define DEVICEMAPPINGMODEL_H

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

// A card the mapping can place: a local card ("vdaq" + its list index) or a
// remote card (its VISA name). Type and serial number are 0 when unknown.
struct MappingDevice
{
    int32_t lCardType = 0;
    int32_t lSerialNumber = 0;
    QString sDisplayText;
    QString sKey;
};

// One row of a mapping table: the device name it gives (row header), the
// card shown and the key of that card.
struct MappingRow
{
    QString sHeader;
    QString sText;
    QString sKey;
};

// What the store holds: the enabled flag, mapped name -> original name,
// entry name (remote0, ...) -> VISA name, and the values that could not be
// used as they are.
struct StoredMapping
{
    bool bEnabled = false;
    QMap<QString, QString> oLocalMapping;
    QMap<QString, QString> oRemoteMapping;
    QStringList asProblems;
};

// The device mapping without widgets: which card answers to which local
// device name, and which remote cards get local names behind the local ones.
// All maps are ordered by plain text comparison of their keys (vdaq10 sorts
// before vdaq2), the way the tables list them.
class DeviceMappingModel
{
public:
    static const char* const MISMATCH_TEXT;

    static QString sLocalKey(int32_t lIndex);
    static QString sRemoteEntryName(int32_t lPosition);
    static QString sVisaName(uint32_t dwNic, const QString& sIp, uint32_t dwInst);
    static QString sDisplayText(const QString& sKey, int32_t lCardType, int32_t lSerialNumber);
    static QString sTabText(bool bEnabled);
    // Index of a local device name "vdaq" + decimal number, -1 for anything else.
    static int32_t lLocalIndex(const QString& sName);

    bool bEnabled() const { return m_bEnabled; }
    void setEnabled(bool bEnabled) { m_bEnabled = bEnabled; }
    QString sMessage() const { return m_sMessage; }

    // Takes what the store held; the tables change only with applyStoredMapping.
    void setStoredMapping(const StoredMapping& oStored);
    // asProblems: cached remote cards that could not be read as they are.
    void setKnownRemoteDevices(const QMap<QString, MappingDevice>& oKnown, const QStringList& asProblems = {})
    {
        m_oKnownRemote = oKnown;
        m_asKnownProblems = asProblems;
    }
    const QMap<QString, MappingDevice>& oKnownRemoteDevices() const { return m_oKnownRemote; }

    void addLocalDevice(int32_t lIndex, int32_t lCardType, int32_t lSerialNumber);

    // Builds both tables from the stored mapping and the devices present.
    // False when there is something to tell: the local mapping had to be
    // reset while the mapping is enabled, or stored values were unusable.
    bool applyStoredMapping();

    // The drop of one local row onto another: the two names exchange cards.
    void swapLocalRows(int lRowA, int lRowB);

    // False when the card is mapped already.
    bool addRemoteDevice(const QString& sVisa, int32_t lCardType, int32_t lSerialNumber);
    void removeRemoteDevices(const QStringList& asKeys);
    // True when every remote row is a known remote card; with bRemove the
    // others are dropped.
    bool validateRemoteMapping(bool bRemove);
    // Known remote cards not mapped yet: display text -> key.
    QMap<QString, QString> oAddCandidates() const;

    const QVector<MappingRow>& aoLocalRows() const { return m_aoLocalRows; }
    const QVector<MappingRow>& aoRemoteRows() const { return m_aoRemoteRows; }

private:
    void vFillRemoteRows();

    bool m_bEnabled = false;
    QString m_sMessage;
    QStringList m_asLoadProblems;
    QStringList m_asKnownProblems;
    QMap<QString, QString> m_oLocalMapping;
    QMap<QString, QString> m_oRemoteMapping;
    QMap<QString, MappingDevice> m_oKnownRemote;
    QMap<QString, MappingDevice> m_oLocalDevices;
    QMap<QString, MappingDevice> m_oMappedRemote;
    QVector<MappingRow> m_aoLocalRows;
    QVector<MappingRow> m_aoRemoteRows;
};

#endif
