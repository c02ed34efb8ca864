#ifndef DLGCHECKNEWVERSION_H
#define DLGCHECKNEWVERSION_H

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

// Notification of an automatic version check: the text, "Do not show again"
// and the Download and Close buttons.
class DlgCheckNewVersion : public QDialog
{
    Q_OBJECT

public:
    // bShowDownload false hides Download; a non-empty sDownloadCaption
    // replaces its caption.
    explicit DlgCheckNewVersion(const QString& sText, bool bShowDownload = true,
                                const QString& sDownloadCaption = QString(), QWidget* poParent = nullptr);

    bool bDownloadPressed() const { return m_bDownloadPressed; }
    bool bHideChecked() const;

public slots:
    void slDownloadButton();

private:
    bool m_bDownloadPressed = false;
    QLabel* poLabelText = nullptr;
    QCheckBox* poCheckBoxHide = nullptr;
    QPushButton* poButtonDownload = nullptr;
    QPushButton* poButtonClose = nullptr;
};

#endif
