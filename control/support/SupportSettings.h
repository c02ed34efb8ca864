#ifndef SUPPORTSETTINGS_H
#define SUPPORTSETTINGS_H

#include "control/support/CardPresence.h"
#include "control/support/KernelSettings.h"
#include "control/support/SupportReport.h"
#include "control/support/SupportRules.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class QSpinBox;

// The main window's "Support" tab: the driver's log settings, the kernel
// memory settings and the way to the vendor's support. Entering the tab
// loads the settings; log settings are stored on every change, the kernel
// settings when the tab is left or the program quits. A typed folder is
// stored when its editing is finished (or the tab is left), not with every
// key: the driver re-opens its log file at each store, and would leave log
// files in every folder the text passes through.
class SupportSettings : public QWidget
{
    Q_OBJECT

public:
    explicit SupportSettings(QWidget* poParent = nullptr);

    // Where the kernel settings learn about the local cards; none by default.
    void vSetCardPresenceSource(std::function<CardPresence()> fnCards);

    // What "Save support report…" is handed, asked for at each click on the
    // window's thread (the information tree, the firmware and mapping
    // verdicts); without it the report holds none of them.
    void vSetReportSources(std::function<SupportReport::Sources()> fnSources);

    // Entering the tab.
    void vLoadSettings();
    // Makes the widgets (once): the window calls it when the tab is first
    // shown, vLoadSettings before it fills them.
    void vEnsureBuilt();
    // Leaving the tab or quitting: applies the kernel settings. False when
    // the user chose to stay on the tab.
    bool bApplyKernelSettings();
    // The settings were loaded and not yet left.
    bool bEntered() const { return m_bEntered; }

signals:
    // The log level or the "Do not log" flag may have changed.
    void sigLogSettingsStored();
    // "Save support report…" ended: 0 (sPath written), or the reason code.
    void sigSupportReportDone(uint32_t dwResult, const QString& sPath);

public slots:
    void slLogSettingsChanged();
    void slSelectPath();
    void slOpenLogFile();
    void slShowSupportInfo();
    void slWebKnowledge();
    void slWebDownloads();
    void slSaveSupportReport();

private:
    void vBuildLayout(QWidget* poBody);
    void vConnectLogSignals();
    void vFillLevels(bool bDebug);
    void vShowKernelSetting(QLabel* poCaption, QSpinBox* poSpinBox, QLabel* poUnavailable, bool bAvailable,
                            int32_t lValue, int32_t lMin, int32_t lMax);
    void vUpdateOpenLogButton();
    bool bDebugPreference() const;
    CardPresence oCards() const;

    QSettings* m_poSettings = nullptr;
    std::function<CardPresence()> m_fnCards;
    std::function<SupportReport::Sources()> m_fnReportSources;
    KernelSettings m_oKernel;
    SupportRules::LogState m_oStored;
    QString m_sStoredPath;
    int32_t m_lLevelInStore = 0; // may lie beyond the levels offered
    bool m_bEntered = false;
    bool m_bDebug = false;
    bool m_bStoring = false;

    QGroupBox* m_poGroupLogging = nullptr;
    QComboBox* m_poComboLogLevel = nullptr;
    QLineEdit* m_poEditLogPath = nullptr;
    QPushButton* m_poButtonSelectPath = nullptr;
    QCheckBox* m_poCheckAppend = nullptr;
    QLabel* m_poLabelFileName = nullptr;
    QPushButton* m_poButtonOpenLogFile = nullptr;
    QPushButton* m_poButtonSupportInfo = nullptr;
    QPushButton* m_poButtonSupportReport = nullptr;
    QCheckBox* m_poCheckDisableCCLogging = nullptr;

    QGroupBox* m_poGroupKernel = nullptr;
    QLabel* m_poLabelContMem = nullptr;
    QSpinBox* m_poSpinBoxRegistryContMem = nullptr;
    QLabel* m_poLabelContMemNotAvailable = nullptr;
    QLabel* m_poLabelMemoryUsage = nullptr;
    QSpinBox* m_poSpinBoxRegistryMemoryUsage = nullptr;
    QLabel* m_poLabelMemoryUsageNotAvailable = nullptr;

    QPushButton* m_poButtonKnowledgebase = nullptr;
    QPushButton* m_poButtonDownloads = nullptr;
};

#endif
