#ifndef ABOUTTAB_H
#define ABOUTTAB_H

#include <QWidget>
#include <cstdint>

class QCheckBox;
class QLabel;
class QPushButton;

// The "About / Versions" tab: the program's, the driver library's and the
// kernel drivers' versions, the driver type, and the version check's button,
// "Check on startup" and its "Check Failed" mark.
class AboutTab : public QWidget
{
    Q_OBJECT

public:
    explicit AboutTab(QWidget* poParent = nullptr);

    // The customer's logo replaces the "Developed by" line for its style.
    void vApplyCustomStyle(uint32_t dwCustomStyle);
    void vShowProgramVersion();
    void vShowDriverInfo(int32_t lDriverVersion, int32_t lKernelVersion1, int32_t lKernelVersion2, int32_t lDriverType);
    // Sets the check box without reporting it as the user's choice.
    void vSetCheckOnStart(bool bCheckOnStart);
    void vShowCheckFailed(const QString& sError);

signals:
    void sigCheckForNewVersion();
    void sigCheckOnStartToggled(bool bCheckOnStart);

protected:
    // The program's picture is decoded when the page is first shown, not
    // while the window starts.
    void showEvent(QShowEvent* poEvent) override;

private:
    QLabel* m_poLabelIcon = nullptr;
    bool m_bIconShown = false;
    QLabel* m_poLabelLogo = nullptr;
    QLabel* m_poLabelDevelopedBy = nullptr;
    QLabel* m_poLabelProgramVersion = nullptr;
    QLabel* m_poLabelLibVersion = nullptr;
    QLabel* m_poLabelKernelVersion1 = nullptr;
    QLabel* m_poLabelKernelVersion2 = nullptr;
    QLabel* m_poLabelDriverType = nullptr;
    QPushButton* m_poButtonCheckVersion = nullptr;
    QCheckBox* m_poCheckOnStartup = nullptr;
    QLabel* m_poLabelCheckFailed = nullptr;
    QLabel* m_poLabelBracketOpen = nullptr;
    QLabel* m_poLabelBracketClose = nullptr;
};

#endif
