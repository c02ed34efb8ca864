#ifndef CVDAQCONTROL_H
#define CVDAQCONTROL_H

#include "control/app/InstallerHandover.h"

#include <QDialog>
#include <cstdint>

class QLabel;
class QSettings;
class QTabWidget;
class QTreeWidget;

// The program's only top-level window: the card tree with the function
// buttons, device mapping, support settings and the About tab.
class CVdaqControl : public QDialog
{
    Q_OBJECT

public:
    // pbAbort is set when the program must end without running (driver
    // library missing or unusable, driver too old).
    CVdaqControl(bool* pbAbort, uint32_t dwCustomStyle, QWidget* poParent = nullptr,
                 Qt::WindowFlags oFlags = Qt::WindowFlags());
    ~CVdaqControl() override;

    QString sInstallerPath() const { return m_sInstallerPath; }
    InstallerHandover::RelaunchMode eRelaunchMode() const { return m_eRelaunchMode; }
    int32_t lDriverVersion() const { return m_lDriverVersion; }
    int32_t lDriverType() const { return m_lDriverType; }

signals:
    void sigUpdateInfo();
    void sigReloadDriver();
    void sigCleanDriver(bool bCleanRemote = true);
    void sigLoadCachedCards();
    void sigUpdateButtons();

public slots:
    void slUpdateDriverInfo();
    void slUpdateWindowTitle();
    void slExecUpdate(bool bUpdateNow, const QString& sUpdateInstallerPath);
    void slShowMessageBox(int lMBoxType, const QString& sTitle, const QString& sMessage);

protected:
    void closeEvent(QCloseEvent* poEvent) override;

private:
    void vBuildLayout(uint32_t dwCustomStyle);
    bool bBindDriver();

    bool* m_pbAbort;
    bool m_bDriverBound = false;
    QSettings* m_poSettings = nullptr;
    int32_t m_lDriverVersion = 0;
    int32_t m_lDriverType = 0;
    int32_t m_alKernelVersion[2] = {-1, -1};
    QString m_sInstallerPath;
    InstallerHandover::RelaunchMode m_eRelaunchMode = InstallerHandover::RELAUNCH_NONE;

    QTabWidget* m_poTabWidget = nullptr;
    QTreeWidget* m_poTreeWidget = nullptr;
    QLabel* m_poLabelProgramVersion = nullptr;
    QLabel* m_poLabelLibVersion = nullptr;
    QLabel* m_poLabelKernelVersion1 = nullptr;
    QLabel* m_poLabelKernelVersion2 = nullptr;
    QLabel* m_poLabelDriverType = nullptr;
};

#endif
