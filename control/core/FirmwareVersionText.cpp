#include "control/core/FirmwareVersionText.h"

QString FirmwareVersionText::sHalfWords(int32_t lWord)
{
    const uint32_t dwWord = static_cast<uint32_t>(lWord);
    return QStringLiteral("%1.%2").arg(dwWord >> 16).arg(dwWord & 0xFFFF);
}

QString FirmwareVersionText::sComponentVersion(int32_t lWord)
{
    const uint32_t dwWord = static_cast<uint32_t>(lWord);
    return QStringLiteral("%1.%2").arg((dwWord >> 16) & 0xF).arg(dwWord & 0xFFF, 2, 10, QLatin1Char('0'));
}

QString FirmwareVersionText::sComponentDecoration(int32_t lWord)
{
    const uint32_t dwPrototype = static_cast<uint32_t>(lWord) >> 28;
    if (dwPrototype)
        return QStringLiteral(" (Prototype rev: 0x%1)").arg(dwPrototype, 0, 16);
    return QStringLiteral(" (Standard)");
}

QString FirmwareVersionText::sGoldenVersion(int32_t lGolden)
{
    return QStringLiteral("2.%1").arg(static_cast<uint32_t>(lGolden) & 0xFFF, 2, 10, QLatin1Char('0'));
}

QString FirmwareVersionText::sActiveControlVersion(int32_t lActive, int32_t lGolden)
{
    const uint32_t dwActive = static_cast<uint32_t>(lActive);
    const uint32_t dwMajor = dwActive >> 28;
    const uint32_t dwMinor = (dwActive >> 16) & 0xFFF;
    const uint32_t dwCustomer = (dwActive >> 8) & 0xFF;
    QString sText = QStringLiteral("%1.%2").arg(dwMajor).arg(dwMinor, 2, 10, QLatin1Char('0'));
    if (dwCustomer)
        return sText + QStringLiteral(" (CC: %1").arg(dwCustomer) +
               QStringLiteral(",Prototype rev: 0x%1)").arg(dwActive & 0xFF, 0, 16);
    // The golden image carries major version 2 and the golden minor number.
    const bool bGolden = dwMajor == 2 && dwMinor == (static_cast<uint32_t>(lGolden) & 0xFFF);
    return sText + (bGolden ? QStringLiteral(" (Golden)") : QStringLiteral(" (Standard)"));
}
