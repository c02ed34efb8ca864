// Asks for the address of the device to monitor: one of the offered
// addresses or one typed by hand.
#ifndef NM_IPDIALOG_H
#define NM_IPDIALOG_H

#include <QDialog>
#include <QStringList>

class NM_IPValidator;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class NM_IPDialog : public QDialog
{
    Q_OBJECT

public:
    NM_IPDialog(const QString& sNote, const QStringList& asAddresses, QWidget* poParent = nullptr);

    // The chosen address: from the list or typed, by the checked choice.
    QString sAddress() const;

public slots:
    void slConnectValidator(bool bConnect);

private slots:
    void slCheckText();

private:
    QLabel* m_poNote;
    QRadioButton* m_poListChoice;
    QGroupBox* m_poListGroup;
    QLabel* m_poHint;
    QComboBox* m_poAddresses;
    QRadioButton* m_poManualChoice;
    QGroupBox* m_poManualGroup;
    QLineEdit* m_poManualAddress;
    NM_IPValidator* m_poValidator;
    QDialogButtonBox* m_poButtons;
};

#endif
