#ifndef FIRMWARECOMMAND_H
#define FIRMWARECOMMAND_H

#include <QString>
#include <QUrl>

struct CardInfo;

// What the main window's firmware command does for the selected card: a
// remote card is updated through its box's web page, a local card by the
// upgrade dialog on a firmware folder.
class FirmwareCommand
{
public:
    enum Action {
        None,         // no card selected
        OpenWebPage,  // oUrl in the browser
        AskForFolder, // no folder stored yet: ask, store, then run the upgrade
        RunUpgrade    // the upgrade dialog on sFolder
    };
    struct Decision {
        Action eAction = None;
        QUrl oUrl;
        QString sFolder;
    };

    static Decision decide(const CardInfo* pstCard, const QString& sStoredFolder);
    // "http://" + host + "/firmware_update.php"
    static QUrl remoteFirmwarePage(const CardInfo& oCard);
};

#endif
