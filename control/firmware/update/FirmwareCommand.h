#ifndef FIRMWARECOMMAND_H
#define FIRMWARECOMMAND_H

#include <QString>
#include <QUrl>

struct CardInfo;

// What the main window's firmware command does for the selected card: a
// remote card is updated through its box's web page, a local card through
// the firmware information dialog (online package or a folder chosen by
// hand) and then the upgrade dialog on that folder.
class FirmwareCommand
{
public:
    enum Action
    {
        None,            // no card selected
        OpenWebPage,     // oUrl in the browser
        ShowFirmwareInfo // the firmware information dialog; sFolder: the stored folder the chooser starts at
    };
    struct Decision
    {
        Action eAction = None;
        QUrl oUrl;
        QString sFolder;
    };

    static Decision decide(const CardInfo* pstCard, const QString& sStoredFolder);
    // "http://" + host + "/firmware_update.php"
    static QUrl remoteFirmwarePage(const CardInfo& oCard);
};

#endif
