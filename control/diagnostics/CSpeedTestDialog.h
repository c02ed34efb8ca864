#ifndef CSPEEDTESTDIALOG_H
#define CSPEEDTESTDIALOG_H

#include "control/diagnostics/SpeedTestRecords.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Speed Test Setup": the modes, directions and size ranges of a speed
// test. Only valid values can be chosen; OK stays disabled while a rule
// fails and the red label names the first one.
class CSpeedTestDialog : public QDialog
{
    Q_OBJECT

public:
    // bCard: a card is selected (without one only the hard disk test runs).
    // bFifoWrite/bFifoRead: the card's FIFO directions. bLoad: read the
    // records from the store first.
    CSpeedTestDialog(SpeedStandardSetup* pstStd, SpeedFifoSetup* pstFifo, SpeedHdSetup* pstHd, bool bCard,
                     bool bFifoWrite, bool bFifoRead, bool bLoad, QWidget* poParent = nullptr,
                     Qt::WindowFlags oFlags = Qt::WindowFlags());

    // The first rule that fails, or empty.
    QString sProblem() const;

public slots:
    void accept() override;

private slots:
    void slValidate();
    void slChangeDirectory();

private:
    void vBuild(bool bCard, bool bFifoWrite, bool bFifoRead);
    void vFillFileSizes();
    void vShowRecords();
    static void vFillSizes(QComboBox* poCombo, uint32_t dwFromKiB, uint32_t dwToKiB);
    static void vSelect(QComboBox* poCombo, uint32_t dwValue);
    static uint32_t dwValue(const QComboBox* poCombo);
    void vKeepOrder(QComboBox* poFrom, QComboBox* poTo, bool bFromChanged);

    SpeedStandardSetup* m_pstStd;
    SpeedFifoSetup* m_pstFifo;
    SpeedHdSetup* m_pstHd;
    uint64_t m_qwFreeMiB = 0;

    QGroupBox* m_poGroupStd = nullptr;
    QCheckBox* m_poStdWrite = nullptr;
    QCheckBox* m_poStdRead = nullptr;
    QComboBox* m_poStdFrom = nullptr;
    QComboBox* m_poStdTo = nullptr;
    QGroupBox* m_poGroupFifo = nullptr;
    QComboBox* m_poFifoFrom = nullptr;
    QComboBox* m_poFifoTo = nullptr;
    QGroupBox* m_poGroupHd = nullptr;
    QLineEdit* m_poHdDir = nullptr;
    QPushButton* m_poHdChange = nullptr;
    QComboBox* m_poHdFileSize = nullptr;
    QComboBox* m_poHdFrom = nullptr;
    QComboBox* m_poHdTo = nullptr;
    QCheckBox* m_poDefault = nullptr;
    QLabel* m_poError = nullptr;
    QDialogButtonBox* m_poButtons = nullptr;
};

#endif
