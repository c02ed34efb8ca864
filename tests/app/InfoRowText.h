#ifndef INFOROWTEXT_H
#define INFOROWTEXT_H

#include "control/app/InfoRow.h"

#include <QStringList>

// Rows as "caption=value" lines, children indented by two spaces, so that a
// table of cases can state a whole section as a list of texts.
inline void vRowLines(const InfoRow& oRow, int iDepth, QStringList& asLines)
{
    asLines << QString(iDepth * 2, QLatin1Char(' ')) + oRow.sCaption + QLatin1Char('=') + oRow.sValue;
    for (const InfoRow& oChild : oRow.aoChildren)
        vRowLines(oChild, iDepth + 1, asLines);
}

inline QStringList asRowLines(const InfoRow& oRow)
{
    QStringList asLines;
    vRowLines(oRow, 0, asLines);
    return asLines;
}

inline QStringList asRowLines(const std::vector<InfoRow>& aoRows)
{
    QStringList asLines;
    for (const InfoRow& oRow : aoRows)
        vRowLines(oRow, 0, asLines);
    return asLines;
}

// The captions of the direct children only.
inline QStringList asChildCaptions(const InfoRow& oRow)
{
    QStringList asCaptions;
    for (const InfoRow& oChild : oRow.aoChildren)
        asCaptions << oChild.sCaption;
    return asCaptions;
}

#endif
