#ifndef DEMOTYPECHOICES_H
#define DEMOTYPECHOICES_H

#include "control/demo/DemoFeatureBits.h"

#include <QString>
#include <QVector>
#include <cstdint>

// One item of a combo box of the demo dialog: its text, the type (or LAN
// box model) code that choosing it makes current, and its item data.
struct DemoChoice
{
    QString sText;
    uint32_t dwCode = 0;
    uint32_t dwData = 0;
};

// What the card tab of the demo dialog offers for a current type code: the
// series, family, type and memory boxes, the successor note, the captions
// and enabled states by series, the pre-checked features.
class DemoTypeChoices
{
public:
    static QVector<DemoChoice> aoSeries();
    static QVector<DemoChoice> aoFamilies(uint32_t dwType);
    // Item data: the successor type code.
    static QVector<DemoChoice> aoTypes(uint32_t dwType);
    // Item data: the size in MByte.
    static QVector<DemoChoice> aoMemory(uint32_t dwType);
    // Index of the current item in each box; -1 when it has none.
    static int32_t lSeriesIndex(const QVector<DemoChoice>& aoItems, uint32_t dwType);
    static int32_t lFamilyIndex(const QVector<DemoChoice>& aoItems, uint32_t dwType);
    static int32_t lTypeIndex(const QVector<DemoChoice>& aoItems, uint32_t dwType);
    static int32_t lMemoryIndex(const QVector<DemoChoice>& aoItems, uint32_t dwMemoryMB);

    static QString sSuccessorNote(uint32_t dwType);
    static QString sCaption(uint32_t dwType, const DemoFeatureBox& oBox);
    static bool bBoxEnabled(uint32_t dwType, const DemoFeatureBox& oBox);
    static bool bQuartz2Enabled(uint32_t dwType);
    static bool bModificationEnabled(uint32_t dwType) { return !bQuartz2Enabled(dwType); }
    // "Default" and the modification names of the type's family.
    static QStringList asModifications(uint32_t dwType);
    // Features and extended features checked when a type is chosen.
    static uint32_t dwPrecheckedFeatures(uint32_t dwType);
    static uint32_t dwPrecheckedExtFeatures(uint32_t dwType);

    // The number box value in MHz as stored, in Hz.
    static uint32_t dwQuartz2Hz(double dMHz);
};

#endif
