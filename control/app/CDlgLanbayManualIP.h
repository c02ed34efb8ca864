#ifndef CDLGLANBAYMANUALIP_H
#define CDLGLANBAYMANUALIP_H

#include <QDialog>
#include <cstdint>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

// "Add Lanbay manually": the box model from three combo boxes (series,
// family and speed, channels) and its IP address, for boxes that discovery
// cannot reach (another subnet).
class CDlgLanbayManualIP : public QDialog
{
    Q_OBJECT

public:
    explicit CDlgLanbayManualIP(QWidget* poParent = nullptr);

    QString sIpAddress() const;
    // The chosen model code; 0 when none.
    uint32_t dwModelCode() const;
    // Instruments of the chosen model; 0 when the model is unknown.
    uint32_t dwInstrumentCount() const;

    QComboBox* poSeries() const { return m_poComboSeries; }
    QComboBox* poFamily() const { return m_poComboFamily; }
    QComboBox* poChannels() const { return m_poComboChannels; }
    QLineEdit* poAddress() const { return m_poEditAddress; }
    QLabel* poAddressProblem() const { return m_poLabelAddressProblem; }
    QDialogButtonBox* poButtons() const { return m_poButtons; }

public slots:
    void slLanbaySeriesChanged(int lIndex);
    void slLanbayFamilyAndSpeedChanged(int lIndex);
    void slUpdateOkButtonState();

private:
    QComboBox* m_poComboSeries;
    QComboBox* m_poComboFamily;
    QComboBox* m_poComboChannels;
    QLineEdit* m_poEditAddress;
    QLabel* m_poLabelAddressProblem;
    QDialogButtonBox* m_poButtons;
};

#endif
