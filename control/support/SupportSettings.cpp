#include "control/support/SupportSettings.h"

#include "control/support/DlgSupportReport.h"

#include "common/TraceLog.h"

#include "control/core/ProgramSettings.h"
#include "control/core/ScrollPanel.h"
#include "control/core/StartOptions.h"
#include "control/core/VendorWebPages.h"
#include "control/driver/VdaqLibrary.h"
#include "control/support/DlgInformation.h"
#include "control/support/LogSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

using namespace SupportRules;

namespace {

// Error code for a register access without a bound driver library.
constexpr uint32_t ERR_NO_LIBRARY = 0xFFFFFFFFu;

uint32_t dwReadGlobalRegister(int32_t lRegister, int32_t* plValue)
{
    return bVdaqLibraryBound() ? g_oVdaq.dwGetParam_i32(0, lRegister, plValue) : ERR_NO_LIBRARY;
}

uint32_t dwWriteGlobalRegister(int32_t lRegister, int32_t lValue)
{
    return bVdaqLibraryBound() ? g_oVdaq.dwSetParam_i32(0, lRegister, lValue) : ERR_NO_LIBRARY;
}

} // namespace

SupportSettings::SupportSettings(QWidget* poParent) : QWidget(poParent)
{
    m_poSettings = ProgramSettings::poOpen(this);
}

void SupportSettings::vEnsureBuilt()
{
    if (m_poGroupLogging)
        return;
    // Made whole before it joins the tab: a screen reader meets each widget
    // only as what it is (asked while half made, Qt would describe it as a
    // plain widget for good).
    auto* poBody = new QWidget();
    vBuildLayout(poBody);
    vConnectLogSignals();
    connect(m_poButtonSelectPath, &QPushButton::clicked, this, &SupportSettings::slSelectPath);
    connect(m_poButtonOpenLogFile, &QPushButton::clicked, this, &SupportSettings::slOpenLogFile);
    connect(m_poButtonSupportInfo, &QPushButton::clicked, this, &SupportSettings::slShowSupportInfo);
    connect(m_poButtonKnowledgebase, &QPushButton::clicked, this, &SupportSettings::slWebKnowledge);
    connect(m_poButtonDownloads, &QPushButton::clicked, this, &SupportSettings::slWebDownloads);
    connect(m_poButtonSupportReport, &QPushButton::clicked, this, &SupportSettings::slSaveSupportReport);
    auto* poLayout = new QVBoxLayout(this);
    poLayout->setContentsMargins(0, 0, 0, 0);
    poLayout->addWidget(poBody);
    ScrollPanel::vLateChildrenMade(this);
}

void SupportSettings::vSetCardPresenceSource(std::function<CardPresence()> fnCards)
{
    m_fnCards = std::move(fnCards);
}

void SupportSettings::vSetReportSources(std::function<SupportReport::Sources()> fnSources)
{
    m_fnReportSources = std::move(fnSources);
}

void SupportSettings::slSaveSupportReport()
{
    DlgSupportReport* poRun =
        DlgSupportReport::poStart(this, m_fnReportSources ? m_fnReportSources() : SupportReport::Sources());
    connect(poRun, &DlgSupportReport::sigFinished, this, &SupportSettings::sigSupportReportDone);
}

CardPresence SupportSettings::oCards() const
{
    return m_fnCards ? m_fnCards() : CardPresence();
}

bool SupportSettings::bDebugPreference() const
{
    return m_poSettings->value(QLatin1String(PREF_DEBUG), false).toBool();
}

void SupportSettings::vBuildLayout(QWidget* poBody)
{
    auto addButton = [](QWidget* poParent, const QString& sText, const QString& sToolTip) {
        auto* poButton = new QPushButton(sText, poParent);
        poButton->setToolTip(sToolTip);
        poButton->setAutoDefault(false);
        return poButton;
    };
    auto* poLayout = new QVBoxLayout(poBody);

    // Debug logging.
    m_poGroupLogging = new QGroupBox(QStringLiteral("Debug Logging"), poBody);
    auto* poLogLayout = new QGridLayout(m_poGroupLogging);
    int lRow = 0;
    m_poComboLogLevel = new QComboBox(m_poGroupLogging);
    m_poComboLogLevel->setObjectName(QStringLiteral("poComboBoxLogLevel"));
    m_poComboLogLevel->setToolTip(QStringLiteral("Selects the details to be logged"));
    m_poComboLogLevel->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Each box named by its own label (a screen reader would else read the group's title).
    auto* poLabelLevel = new QLabel(QStringLiteral("Log Level"), m_poGroupLogging);
    poLabelLevel->setBuddy(m_poComboLogLevel);
    m_poComboLogLevel->setAccessibleName(QStringLiteral("Log Level"));
    poLogLayout->addWidget(poLabelLevel, lRow, 0);
    poLogLayout->addWidget(m_poComboLogLevel, lRow++, 1, Qt::AlignLeft);

    auto* poPathRow = new QHBoxLayout();
    m_poEditLogPath = new QLineEdit(m_poGroupLogging);
    m_poEditLogPath->setObjectName(QStringLiteral("poLineEditLogPath"));
    m_poEditLogPath->setToolTip(QStringLiteral("The current path where the log file is stored"));
    m_poButtonSelectPath =
        addButton(m_poGroupLogging, QStringLiteral("..."), QStringLiteral("Selects a new path within a file dialog"));
    m_poButtonSelectPath->setObjectName(QStringLiteral("poButtonSelectPath"));
    poPathRow->addWidget(m_poEditLogPath, 1);
    poPathRow->addWidget(m_poButtonSelectPath);
    m_poButtonSelectPath->setAccessibleName(QStringLiteral("Select log path"));
    auto* poLabelPath = new QLabel(QStringLiteral("Log Path"), m_poGroupLogging);
    poLabelPath->setBuddy(m_poEditLogPath);
    m_poEditLogPath->setAccessibleName(QStringLiteral("Log Path"));
    poLogLayout->addWidget(poLabelPath, lRow, 0);
    poLogLayout->addLayout(poPathRow, lRow++, 1);

    m_poCheckAppend = new QCheckBox(QStringLiteral("Append Logging to file"), m_poGroupLogging);
    m_poCheckAppend->setToolTip(QStringLiteral("If checked each run will append logging information to file"));
    poLogLayout->addWidget(m_poCheckAppend, lRow++, 1);

    m_poLabelFileName = new QLabel(QLatin1String(LOG_FILE_NAME), m_poGroupLogging);
    m_poLabelFileName->setObjectName(QStringLiteral("poLabelFileName"));
    m_poLabelFileName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_poLabelFileName->setAccessibleName(QStringLiteral("Log file name"));
    poLogLayout->addWidget(new QLabel(QStringLiteral("File Name"), m_poGroupLogging), lRow, 0);
    poLogLayout->addWidget(m_poLabelFileName, lRow++, 1);

    auto* poLogButtons = new QHBoxLayout();
    m_poButtonOpenLogFile = addButton(m_poGroupLogging, QStringLiteral("Open log file"), QString());
    m_poButtonSupportInfo = addButton(m_poGroupLogging, QStringLiteral("Support Information"), QString());
    m_poButtonSupportReport = addButton(m_poGroupLogging, QStringLiteral("Save support report\u2026"),
                                        QStringLiteral("Saves one zip file for the vendor's support: every device "
                                                       "with its verdict, the settings, the logs and the versions"));
    m_poButtonSupportReport->setObjectName(QStringLiteral("poButtonSupportReport"));
    poLogButtons->addWidget(m_poButtonOpenLogFile);
    poLogButtons->addWidget(m_poButtonSupportInfo);
    poLogButtons->addWidget(m_poButtonSupportReport);
    poLogButtons->addStretch(1);
    poLogLayout->addLayout(poLogButtons, lRow++, 1);

    m_poCheckDisableCCLogging = new QCheckBox(QStringLiteral("Do not log access from this program"), m_poGroupLogging);
    poLogLayout->addWidget(m_poCheckDisableCCLogging, lRow++, 1);
    poLogLayout->setColumnStretch(1, 1);
    poLayout->addWidget(m_poGroupLogging);

    // Kernel settings: one row each, the number box or, without it, a note.
    m_poGroupKernel = new QGroupBox(QStringLiteral("Kernel Registry Settings"), poBody);
    auto* poKernelLayout = new QGridLayout(m_poGroupKernel);
    m_poLabelContMem = new QLabel(QStringLiteral("Continuous Memory Allocation Per Card"), m_poGroupKernel);
    m_poSpinBoxRegistryContMem = new QSpinBox(m_poGroupKernel);
    m_poSpinBoxRegistryContMem->setObjectName(QStringLiteral("poSpinBoxRegistryContMem"));
    m_poSpinBoxRegistryContMem->setRange(CONT_MEM_MIN, CONT_MEM_MAX);
    m_poSpinBoxRegistryContMem->setSuffix(QStringLiteral(" MByte"));
    m_poLabelContMem->setBuddy(m_poSpinBoxRegistryContMem);
    m_poSpinBoxRegistryContMem->setAccessibleName(m_poLabelContMem->text());
    m_poLabelContMemNotAvailable = new QLabel(sTextNotAvailable(), m_poGroupKernel);
    m_poLabelMemoryUsage = new QLabel(QStringLiteral("Memory Usage"), m_poGroupKernel);
    m_poSpinBoxRegistryMemoryUsage = new QSpinBox(m_poGroupKernel);
    m_poSpinBoxRegistryMemoryUsage->setObjectName(QStringLiteral("poSpinBoxRegistryMemoryUsage"));
    m_poSpinBoxRegistryMemoryUsage->setRange(MEMORY_USAGE_MIN, MEMORY_USAGE_MAX);
    m_poSpinBoxRegistryMemoryUsage->setSuffix(QStringLiteral(" %"));
    m_poSpinBoxRegistryMemoryUsage->setToolTip(QStringLiteral(
        "Percentage of system RAM that should be usable as DMA buffer.\nDecrease only if kernel driver does not "
        "load."));
    m_poLabelMemoryUsage->setBuddy(m_poSpinBoxRegistryMemoryUsage);
    m_poSpinBoxRegistryMemoryUsage->setAccessibleName(QStringLiteral("Memory Usage for DMA buffers"));
    m_poLabelMemoryUsageNotAvailable = new QLabel(sTextNotAvailable(), m_poGroupKernel);
    poKernelLayout->addWidget(m_poLabelContMem, 0, 0);
    poKernelLayout->addWidget(m_poSpinBoxRegistryContMem, 0, 1);
    poKernelLayout->addWidget(m_poLabelContMemNotAvailable, 0, 2);
    poKernelLayout->addWidget(m_poLabelMemoryUsage, 1, 0);
    poKernelLayout->addWidget(m_poSpinBoxRegistryMemoryUsage, 1, 1);
    poKernelLayout->addWidget(m_poLabelMemoryUsageNotAvailable, 1, 2);
    poKernelLayout->setColumnStretch(2, 1);
    poLayout->addWidget(m_poGroupKernel);
    vShowKernelSetting(m_poLabelContMem, m_poSpinBoxRegistryContMem, m_poLabelContMemNotAvailable, false, 0,
                       CONT_MEM_MIN, CONT_MEM_MAX);
    vShowKernelSetting(m_poLabelMemoryUsage, m_poSpinBoxRegistryMemoryUsage, m_poLabelMemoryUsageNotAvailable, false,
                       MEMORY_USAGE_DEFAULT, MEMORY_USAGE_MIN, MEMORY_USAGE_MAX);

    // Links.
    auto* poGroupLinks = new QGroupBox(QStringLiteral("Links to Veltrona Zoruzazuzuduzar Website"), poBody);
    auto* poLinksLayout = new QHBoxLayout(poGroupLinks);
    m_poButtonKnowledgebase = addButton(poGroupLinks, QStringLiteral("Knowledgebase"), QString());
    m_poButtonDownloads = addButton(poGroupLinks, QStringLiteral("Downloads"), QString());
    poLinksLayout->addWidget(m_poButtonKnowledgebase);
    poLinksLayout->addWidget(m_poButtonDownloads);
    poLinksLayout->addStretch(1);
    poLayout->addWidget(poGroupLinks);
    poLayout->addStretch(1);
}

void SupportSettings::vConnectLogSignals()
{
    connect(m_poComboLogLevel, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SupportSettings::slLogSettingsChanged);
    connect(m_poEditLogPath, &QLineEdit::editingFinished, this, &SupportSettings::slLogSettingsChanged);
    connect(m_poEditLogPath, &QLineEdit::textChanged, this, [this] { vUpdateOpenLogButton(); });
    connect(m_poCheckAppend, &QCheckBox::toggled, this, &SupportSettings::slLogSettingsChanged);
    connect(m_poCheckDisableCCLogging, &QCheckBox::clicked, this, &SupportSettings::slLogSettingsChanged);
}

void SupportSettings::vFillLevels(bool bDebug)
{
    m_poComboLogLevel->clear();
    for (const LogLevelEntry& oEntry : LOG_LEVELS) {
        if (!oEntry.bInternal || bDebug)
            m_poComboLogLevel->addItem(QLatin1String(oEntry.szText));
    }
}

void SupportSettings::vLoadSettings()
{
    vEnsureBuilt();
    m_bEntered = true;
    const CardPresence oPresent = oCards();
    LogSettings oLog;
    const bool bRead = oLog.bRead(g_lDriverLogLevel, sDefaultLogPath());
    m_oKernel.vRead(oPresent, dwReadGlobalRegister);
    if (!bRead) {
        // Shown values could be stored over what the store holds: nothing is
        // offered until the store can be read.
        m_oKernel.vClear();
        m_poGroupLogging->setEnabled(false);
        m_poGroupKernel->setEnabled(false);
        QMessageBox::warning(this, sTitleSetup(), sTextReadFailed());
        return;
    }
    m_poGroupLogging->setEnabled(true);
    m_poGroupKernel->setEnabled(true);

    {
        // Filling the widgets is no change by the user; the append check box
        // is held back too, else loading a stored append would ask about it.
        const QSignalBlocker oBlockLevel(m_poComboLogLevel);
        const QSignalBlocker oBlockPath(m_poEditLogPath);
        const QSignalBlocker oBlockAppend(m_poCheckAppend);
        const QSignalBlocker oBlockDisable(m_poCheckDisableCCLogging);
        m_bDebug = bDebugPreference();
        vFillLevels(m_bDebug);
        m_poComboLogLevel->setCurrentIndex(lShownLevel(oLog.lLevel, m_bDebug));
        m_poCheckAppend->setChecked(oLog.bAppend);
        m_poEditLogPath->setText(QDir::toNativeSeparators(oLog.sPath));
        m_poLabelFileName->setText(QLatin1String(LOG_FILE_NAME));
        m_poCheckDisableCCLogging->setChecked(ProgramSettings::bDisableCCLogging(*m_poSettings));
    }
    m_oStored.lLevel = m_poComboLogLevel->currentIndex();
    m_lLevelInStore = oLog.lLevel;
    m_oStored.bAppend = oLog.bAppend;
    m_oStored.bDisableCCLogging = m_poCheckDisableCCLogging->isChecked();
    m_sStoredPath = m_poEditLogPath->text();
    if (ePathCheck(oLog.sPath) != PathCheck::Ok)
        TraceLine("support settings: the stored log folder \"%s\" is longer than %d characters or not Latin-1; it "
                  "is kept until another folder is chosen\n",
                  qPrintable(oLog.sPath), MAX_LOG_PATH);

    vShowKernelSetting(m_poLabelContMem, m_poSpinBoxRegistryContMem, m_poLabelContMemNotAvailable,
                       m_oKernel.bContMemAvailable(), m_oKernel.lContMem(), CONT_MEM_MIN, CONT_MEM_MAX);
    vShowKernelSetting(m_poLabelMemoryUsage, m_poSpinBoxRegistryMemoryUsage, m_poLabelMemoryUsageNotAvailable,
                       m_oKernel.bMemoryUsageAvailable(), m_oKernel.lMemoryUsage(), MEMORY_USAGE_MIN, MEMORY_USAGE_MAX);
    vUpdateOpenLogButton();
}

void SupportSettings::vShowKernelSetting(QLabel* poCaption, QSpinBox* poSpinBox, QLabel* poUnavailable, bool bAvailable,
                                         int32_t lValue, int32_t lMin, int32_t lMax)
{
    // A value outside the usual range is shown as it is, so that leaving the
    // tab writes back what the driver holds unless the user changed it.
    poSpinBox->setRange(bAvailable ? std::min(lMin, lValue) : lMin, bAvailable ? std::max(lMax, lValue) : lMax);
    poSpinBox->setValue(lValue);
    poSpinBox->setVisible(bAvailable);
    poUnavailable->setVisible(!bAvailable);
    poCaption->setEnabled(bAvailable);
    poSpinBox->setEnabled(bAvailable);
    poUnavailable->setEnabled(bAvailable);
}

void SupportSettings::vUpdateOpenLogButton()
{
    const QString sFolder = QDir::fromNativeSeparators(m_poEditLogPath->text());
    m_poButtonOpenLogFile->setEnabled(!sFolder.isEmpty() && QFileInfo(sFolder).isDir());
}

void SupportSettings::slLogSettingsChanged()
{
    // A message box takes the focus from the path line edit, which then
    // reports its editing finished once more.
    if (m_bStoring)
        return;
    const QScopedValueRollback<bool> oStoring(m_bStoring, true);
    LogState oShown;
    oShown.lLevel = m_poComboLogLevel->currentIndex();
    oShown.bAppend = m_poCheckAppend->isChecked();
    oShown.bDisableCCLogging = m_poCheckDisableCCLogging->isChecked();
    const QString sPath = m_poEditLogPath->text();
    if (oShown.lLevel == m_oStored.lLevel && oShown.bAppend == m_oStored.bAppend &&
        oShown.bDisableCCLogging == m_oStored.bDisableCCLogging && sPath == m_sStoredPath)
        return;

    // A newly chosen folder the store cannot hold is not stored, nor is
    // anything with it. A stored folder is kept as it is until replaced.
    switch (sPath == m_sStoredPath ? PathCheck::Ok : ePathCheck(sPath)) {
    case PathCheck::Ok:
        break;
    case PathCheck::TooLong:
        QMessageBox::warning(this, sTitlePathSelection(), sTextPathTooLong());
        return;
    case PathCheck::NotLatin1:
        QMessageBox::warning(this, sTitlePathSelection(), sTextPathNotLatin1());
        return;
    }

    switch (eLogQuestion(m_oStored, oShown)) {
    case LogQuestion::None:
        break;
    case LogQuestion::Append:
        if (QMessageBox::warning(this, sTitleSetup(), sTextAppendQuestion(), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) != QMessageBox::Yes) {
            const QSignalBlocker oBlock(m_poCheckAppend);
            m_poCheckAppend->setChecked(m_oStored.bAppend);
            return;
        }
        break;
    case LogQuestion::AllCalls:
        if (QMessageBox::warning(this, sTitleSetup(), sTextAllCallsQuestion(), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) != QMessageBox::Yes) {
            const QSignalBlocker oBlock(m_poComboLogLevel);
            m_poComboLogLevel->setCurrentIndex(m_oStored.lLevel);
            return;
        }
        break;
    }
    if (bRestartNote(m_oStored, oShown))
        QMessageBox::information(this, sTitleSetup(), sTextRestartNote());

    LogSettings oLog;
    // A level the combo box cannot show stays as it is until the user picks another.
    oLog.lLevel = oShown.lLevel == m_oStored.lLevel ? m_lLevelInStore : oShown.lLevel;
    oLog.sPath = sPath;
    oLog.bAppend = oShown.bAppend;
    bool bOk = oLog.bWrite();
    m_poSettings->setValue(QLatin1String(ProgramSettings::KEY_DISABLE_CC_LOGGING), oShown.bDisableCCLogging);
    m_poSettings->sync();
    bOk = m_poSettings->status() == QSettings::NoError && bOk;
    dwWriteGlobalRegister(REG_LOG_RELOAD, 0);
    if (!bOk)
        QMessageBox::warning(this, sTitleSetupWrite(), sTextWriteFailed());

    m_oStored = oShown;
    m_sStoredPath = sPath;
    m_lLevelInStore = oLog.lLevel;
    g_lDriverLogLevel = oLog.lLevel;
    g_bDisableCCLogging = oShown.bDisableCCLogging;
    vUpdateOpenLogButton();
    emit sigLogSettingsStored();
}

void SupportSettings::slSelectPath()
{
    const QString sFolder = QFileDialog::getExistingDirectory(
        this, sTitleSelectFolder(), QDir::fromNativeSeparators(m_poEditLogPath->text()), QFileDialog::ShowDirsOnly);
    if (sFolder.isEmpty())
        return;
    const QString sPath = sChosenFolder(sFolder);
    switch (ePathCheck(sPath)) {
    case PathCheck::Ok:
        m_poEditLogPath->setText(QDir::toNativeSeparators(sPath));
        slLogSettingsChanged();
        break;
    case PathCheck::TooLong:
        QMessageBox::warning(this, sTitlePathSelection(), sTextPathTooLong());
        break;
    case PathCheck::NotLatin1:
        QMessageBox::warning(this, sTitlePathSelection(), sTextPathNotLatin1());
        break;
    }
}

void SupportSettings::slOpenLogFile()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(sLogFilePath(m_poEditLogPath->text())));
}

void SupportSettings::slShowSupportInfo()
{
    DlgInformation oDialog(this);
    oDialog.exec();
}

void SupportSettings::slWebKnowledge()
{
    QDesktopServices::openUrl(QUrl(VendorWebPages::sKnowledgebaseUrl()));
}

void SupportSettings::slWebDownloads()
{
    QDesktopServices::openUrl(QUrl(VendorWebPages::sDownloadsUrl()));
}

bool SupportSettings::bApplyKernelSettings()
{
    if (!m_bEntered)
        return true;
    // A folder still being typed is stored first.
    if (m_poGroupLogging->isEnabled() && m_poEditLogPath->text() != m_sStoredPath)
        slLogSettingsChanged();
    const int32_t lContMem = m_poSpinBoxRegistryContMem->value();
    const int32_t lMemoryUsage = m_poSpinBoxRegistryMemoryUsage->value();
    if (m_oKernel.bAskLargeBuffer(lContMem)) {
        QMessageBox oBox(QMessageBox::Warning, sTitleSetup(), KernelSettings::sLargeBufferQuestion(),
                         QMessageBox::NoButton, this);
        QPushButton* poYes = oBox.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
        QPushButton* poDiscard = oBox.addButton(QStringLiteral("&Discard changes"), QMessageBox::DestructiveRole);
        QPushButton* poCancel = oBox.addButton(QStringLiteral("&Cancel"), QMessageBox::RejectRole);
        oBox.setDefaultButton(poYes);
        oBox.setEscapeButton(poCancel);
        oBox.exec();
        if (oBox.clickedButton() == poDiscard) {
            m_bEntered = false;
            return true;
        }
        if (oBox.clickedButton() != poYes)
            return false;
    }
    const QList<SupportMessage> aoMessages = m_oKernel.aoApply(lContMem, lMemoryUsage, oCards(), dwWriteGlobalRegister);
    for (const SupportMessage& oMessage : aoMessages) {
        if (oMessage.eKind == SupportMessage::Warning)
            QMessageBox::warning(this, oMessage.sTitle, oMessage.sText);
        else
            QMessageBox::information(this, oMessage.sTitle, oMessage.sText);
    }
    m_bEntered = false;
    return true;
}
