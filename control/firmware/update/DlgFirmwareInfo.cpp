#include "control/firmware/update/DlgFirmwareInfo.h"

#include "control/core/CardInfo.h"
#include "control/core/UserNotice.h"
#include "control/core/VersionListService.h"
#include "control/firmware/update/FirmwareInfoTable.h"
#include "control/firmware/update/FirmwarePackageRun.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

DlgFirmwareInfo::DlgFirmwareInfo(CardInfo* pstCard, VersionListService* poVersionCheck, QWidget* poParent)
    : QDialog(poParent), m_pstCard(pstCard), m_poVersionCheck(poVersionCheck)
{
    // 1. Form.
    setObjectName(QStringLiteral("DlgFirmwareInfo"));
    setWindowTitle(QStringLiteral("Firmware information"));
    resize(599, 313);
    auto* poLayout = new QVBoxLayout(this);
    poLayout->setSpacing(6);
    poLayout->setContentsMargins(11, 11, 11, 11);
    // A list that could not be read leaves the newest versions unknown,
    // never "up-to-date".
    poLabelListError = new QLabel(this);
    poLabelListError->setObjectName(QStringLiteral("poLabelListError"));
    poLabelListError->setWordWrap(true);
    poLabelListError->setTextFormat(Qt::PlainText);
    poLabelListError->hide();
    poLayout->addWidget(poLabelListError);
    poTableWidget = new QTableWidget(this);
    poTableWidget->setObjectName(QStringLiteral("poTableWidget"));
    poTableWidget->setAccessibleName(QStringLiteral("Firmware of the card"));
    poTableWidget->setTabKeyNavigation(false);
    poLayout->addWidget(poTableWidget);
    auto* poRow = new QHBoxLayout;
    auto addButton = [&](const char* szName, const QString& sText) {
        auto* poButton = new QPushButton(sText, this);
        poButton->setObjectName(QLatin1String(szName));
        poButton->setAutoDefault(false);
        return poButton;
    };
    poButtonUpdateFirmware = addButton("poButtonUpdateFirmware", QStringLiteral("Update Firmware"));
    poButtonChangelog = addButton("poButtonChangelog", QStringLiteral("Changelog"));
    poButtonSelectFwFolder = addButton("poButtonSelectFwFolder", QStringLiteral("Select Firmware Folder Manually"));
    poButtonClose = addButton("poButtonClose", QStringLiteral("Close"));
    poRow->addWidget(poButtonUpdateFirmware);
    poRow->addWidget(poButtonChangelog);
    poRow->addStretch(1);
    poRow->addWidget(poButtonSelectFwFolder);
    poRow->addWidget(poButtonClose);
    poLayout->addLayout(poRow);
    poButtonChangelog->hide();
    poButtonUpdateFirmware->setEnabled(false);
    connect(poButtonUpdateFirmware, &QPushButton::clicked, this, &DlgFirmwareInfo::slUpdateFirmware);
    connect(poButtonChangelog, &QPushButton::clicked, this, &DlgFirmwareInfo::slShowChangelog);
    connect(poButtonSelectFwFolder, &QPushButton::clicked, this, &DlgFirmwareInfo::slSelectFwFolder);
    connect(poButtonClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(poTableWidget, &QTableWidget::itemSelectionChanged, this, &DlgFirmwareInfo::slItemSelectionChanged);

    // 2. Installed versions.
    if (m_pstCard)
        m_oVersions = FirmwareInfoTable::installed(*m_pstCard);

    // 3. Published versions: at once when read, else after a firmware-only check.
    if (!m_poVersionCheck)
        return;
    if (m_poVersionCheck->bXmlImported()) {
        slShowVersions();
    } else {
        connect(m_poVersionCheck, &VersionListService::sigXmlFileImportDone, this, &DlgFirmwareInfo::slShowVersions);
        m_poVersionCheck->startFirmwareCheck();
    }
}

void DlgFirmwareInfo::slShowVersions()
{
    const int32_t lCardType = m_pstCard ? m_pstCard->lCardType : 0;
    // Every call starts from the installed versions: a later import replaces an earlier one.
    if (m_pstCard)
        m_oVersions = FirmwareInfoTable::installed(*m_pstCard);
    m_sListError = m_poVersionCheck->sListError();
    if (!m_sListError.isEmpty()) {
        poLabelListError->setText(
            QStringLiteral("The newest firmware versions are unknown: the version list could not be read (%1). "
                           "Firmware Update stays off; select a firmware folder manually or try again later.")
                .arg(m_sListError.trimmed()));
        poLabelListError->show();
        vFillTable();
        poButtonUpdateFirmware->setEnabled(false);
        poButtonUpdateFirmware->setToolTip(QStringLiteral("The version list could not be read."));
        return;
    }
    poLabelListError->hide();
    poButtonUpdateFirmware->setToolTip(QString());
    const bool bAnyNewer = FirmwareInfoTable::bApplyPublished(
        m_oVersions, lCardType, [this](const QString& sName) { return m_poVersionCheck->firmwareValues(sName); });
    vFillTable();
    poButtonUpdateFirmware->setEnabled(bAnyNewer);
}

void DlgFirmwareInfo::vFillTable()
{
    poTableWidget->clear();
    poTableWidget->setColumnCount(3);
    poTableWidget->setHorizontalHeaderLabels(
        {QStringLiteral("Component"), QStringLiteral("Current Version"), QStringLiteral("New Version")});
    poTableWidget->horizontalHeader()->setStretchLastSection(true);
    poTableWidget->horizontalHeader()->setSectionsClickable(false);
    poTableWidget->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color:gray; color:white }"));
    poTableWidget->setAlternatingRowColors(true);
    poTableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    poTableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    poTableWidget->verticalHeader()->hide();
    poTableWidget->setRowCount(m_oVersions.size());
    for (const FirmwareVersionInfo& oInfo : m_oVersions) {
        const bool bNewer = !oInfo.sNew.isEmpty();
        const QString sNew = !m_sListError.isEmpty() ? QStringLiteral("unknown (version list not read)")
                             : bNewer                ? oInfo.sNew
                                                     : QStringLiteral("up-to-date");
        const QString asCells[] = {QLatin1String(FirmwareInfoTable::ROW_LABELS[oInfo.lKey]), oInfo.sCurrent, sNew};
        for (int lColumn = 0; lColumn < 3; ++lColumn) {
            auto* poItem = new QTableWidgetItem(asCells[lColumn]);
            poItem->setFlags(poItem->flags() & ~Qt::ItemIsEditable);
            poItem->setTextAlignment(Qt::AlignCenter);
            if (lColumn == 2 && bNewer) {
                QFont oFont = poItem->font();
                oFont.setWeight(75);
                poItem->setFont(oFont);
            }
            poTableWidget->setItem(oInfo.lRow, lColumn, poItem);
        }
    }
}

void DlgFirmwareInfo::slItemSelectionChanged()
{
    const QList<QTableWidgetItem*> apoSelected = poTableWidget->selectedItems();
    if (apoSelected.isEmpty()) {
        m_lSelectedRow = -1;
        poButtonChangelog->hide();
        return;
    }
    // Rows are selected whole.
    m_lSelectedRow = apoSelected.first()->row();
    poButtonChangelog->show();
}

void DlgFirmwareInfo::slShowChangelog()
{
    for (const FirmwareVersionInfo& oInfo : m_oVersions) {
        if (oInfo.lRow == m_lSelectedRow && !oInfo.sChangelog.isEmpty())
            QDesktopServices::openUrl(QUrl(oInfo.sChangelog));
    }
}

void DlgFirmwareInfo::slSelectFwFolder()
{
    m_bSelectFolderManually = true;
    accept();
}

void DlgFirmwareInfo::slUpdateFirmware()
{
    if (!m_poVersionCheck)
        return;
    // 1. New firmware may need the newest program and driver.
    const bool bControl = !m_poVersionCheck->bControlCenterUpToDate();
    const bool bDriver = !m_poVersionCheck->bDriverUpToDate();
    if (bControl || bDriver) {
        QString sText = QStringLiteral("The following software is out of date. Please update before installing new "
                                       "firmware versions:\n\n");
        if (bControl)
            sText += QStringLiteral("Control Center\n");
        if (bDriver)
            sText += QStringLiteral("Driver\n");
        UserNotice::warning(this, QStringLiteral("Update needed"), sText);
        return;
    }
    // 2. The package of the Control firmware holds all components.
    FirmwareVersionInfo oControl;
    for (const FirmwareVersionInfo& oInfo : m_oVersions)
        if (oInfo.lRow == 0)
            oControl = oInfo;
    if (oControl.sUrl.isEmpty())
        return;
    // 3.
    if (!m_poVersionCheck->downloadPackage(oControl.sUrl))
        return;
    // 4. and 5. The package runs in a fresh private folder and unpacks into
    // its "Firmware Update" folder; only a clean run that left firmware
    // files behind leads on to the upgrade.
    const FirmwarePackageRun::Result oRun = FirmwarePackageRun::run(m_poVersionCheck->sDownloadPath(), this);
    if (oRun.eOutcome == FirmwarePackageRun::Cancelled)
        return;
    if (oRun.eOutcome != FirmwarePackageRun::Unpacked) {
        UserNotice::critical(this, QLatin1String(PACKAGE_FAILED_TITLE), oRun.sError);
        return;
    }
    m_strFirmwarePath = oRun.sFirmwareFolder;
    // 6.
    accept();
}
