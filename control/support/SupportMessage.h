#ifndef SUPPORTMESSAGE_H
#define SUPPORTMESSAGE_H

#include <QString>

// A message box that a support decision asks the tab to show.
struct SupportMessage
{
    enum Kind
    {
        Information,
        Warning
    };
    Kind eKind = Information;
    QString sTitle;
    QString sText;

    bool operator==(const SupportMessage& o) const
    {
        return eKind == o.eKind && sTitle == o.sTitle && sText == o.sText;
    }
};

#endif
