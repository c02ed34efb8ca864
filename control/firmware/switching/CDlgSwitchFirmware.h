#ifndef CDLGSWITCHFIRMWARE_H
#define CDLGSWITCHFIRMWARE_H

#include <QDialog>
#include <QVector>

#include "control/driver/vdaq_api.h"
#include "control/firmware/switching/FirmwareSwitchTable.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;
struct CardInfo;

// Lets the user pick the Control firmware variant to write on one card: the
// newest file of each customer code in the firmware folder (a demo card:
// the codes the driver describes). Accepted, it holds the chosen path (real
// card) or customer code (demo card).
class CDlgSwitchFirmware : public QDialog
{
    Q_OBJECT

public:
    enum Column
    {
        COL_FILE,
        COL_VERSION,
        COL_CC,
        COL_DESCRIPTION,
        COL_USE,
        COL_INFO,
        COLUMNS
    };

    // The card handle is lent for the driver's descriptions; it stays the caller's.
    CDlgSwitchFirmware(CardInfo* pstCard, drv_handle hCard, QWidget* poParent = nullptr);

    QString sChosenPath() const { return m_sChosenPath; }
    int32_t lChosenCode() const { return m_lChosenCode; }
    const QVector<FirmwareSwitchRow>& rows() const { return m_aoRows; }

public slots:
    void slChangeDirectory();

    // Where the folder picker starts: the known firmware folder, or the
    // nearest folder of it that still exists, else the home folder.
    static QString sStartFolder(const QString& sKnown);

private:
    void vBuildForm();
    void vFillTable();
    // An empty table says what to choose instead.
    void vExplainEmpty();
    QLabel* poInfoCell(const FirmwareSwitchRow& oRow) const;
    void vUse(int lRow);

    CardInfo* m_pstCard;
    drv_handle m_hCard;
    bool m_bDemo;
    QString m_sFolder;
    QVector<FirmwareSwitchRow> m_aoRows;
    QString m_sChosenPath;
    int32_t m_lChosenCode = -1;

    QTableWidget* m_poTable = nullptr;
    QLabel* m_poLabelEmpty = nullptr;
    QGroupBox* m_poGroupBoxFWDir = nullptr;
    QLabel* m_poLabelFWDir = nullptr;
    QPushButton* m_poButtonChangeDir = nullptr;
    QPushButton* m_poButtonCancel = nullptr;
};

#endif
