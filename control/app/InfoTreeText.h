#ifndef INFOTREETEXT_H
#define INFOTREETEXT_H

#include <QList>
#include <QString>

struct CardInfo;
struct InfoRow;

// The information tree as text, every node expanded: one line per row,
// caption and value as the window shows them, indented two spaces a level.
// Built from the same rows as the tree widget, without widgets, so any
// thread may call it.
namespace InfoTreeText {

QString sText(const QList<CardInfo*>& apoLocal, const QList<CardInfo*>& apoRemote, const QList<CardInfo*>& apoCached);

// One row and its children.
void vAppendRow(const InfoRow& oRow, int32_t lDepth, QString& sText);

} // namespace InfoTreeText

#endif
