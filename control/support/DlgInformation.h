#ifndef DLGINFORMATION_H
#define DLGINFORMATION_H

#include <QDialog>

class QPushButton;
class QTextEdit;

// "Support Information": why the driver logs and how to produce a log file
// for the vendor's support.
class DlgInformation : public QDialog
{
    Q_OBJECT

public:
    explicit DlgInformation(QWidget* poParent = nullptr);

    static QString sSupportText();

private:
    QTextEdit* m_poTextEdit = nullptr;
    QPushButton* m_poButtonClose = nullptr;
};

#endif
