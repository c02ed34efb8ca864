#include "control/firmware/switching/CDlgSwitchFirmware.h"

#include <algorithm>

#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopedPointer>
#include <QSettings>
#include <QTableWidget>
#include <QVBoxLayout>

#include "control/core/CardInfo.h"
#include "control/core/ProgramSettings.h"
#include "control/core/VendorWebPages.h"
#include "control/firmware/switching/FirmwareVariantReader.h"

namespace {

const QString g_sAskFolder = QStringLiteral("Please select the directory containing the firmware files");

// Tab of the download page that carries the drivers.
constexpr int kDriverTab = 1;
constexpr int kInfoWidth = 210;

} // namespace

CDlgSwitchFirmware::CDlgSwitchFirmware(CardInfo* pstCard, drv_handle hCard, QWidget* poParent)
    : QDialog(poParent), m_pstCard(pstCard), m_hCard(hCard), m_bDemo(pstCard && pstCard->lDemo != 0)
{
    vBuildForm();
    QScopedPointer<QSettings> poSettings(ProgramSettings::poOpen());
    const QString sStored = poSettings->value(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH)).toString();
    if (!sStored.isEmpty()) {
        m_sFolder = sStored;
    } else {
        const QString sFolder = QFileDialog::getExistingDirectory(this, g_sAskFolder);
        if (sFolder.isEmpty())
            return;
        poSettings->setValue(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH), sFolder);
        poSettings->sync();
        m_sFolder = sFolder;
    }
    vFillTable();
}

void CDlgSwitchFirmware::vBuildForm()
{
    setObjectName(QStringLiteral("CDlgSwitchFirmware"));
    setWindowTitle(QStringLiteral("Switch firmware"));
    resize(866, 335);
    auto* poLayout = new QVBoxLayout(this);

    m_poTable = new QTableWidget(0, COLUMNS, this);
    m_poTable->setObjectName(QStringLiteral("poTableWidget"));
    m_poTable->setAccessibleName(QStringLiteral("Firmware files"));
    m_poTable->setTabKeyNavigation(false);
    m_poTable->setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("FW Version"), QStringLiteral("FW CC"),
                                          QStringLiteral("Description"), QString(), QStringLiteral("Info")});
    m_poTable->setSelectionMode(QAbstractItemView::NoSelection);
    m_poTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_poTable->verticalHeader()->setVisible(false);
    QHeaderView* poHeader = m_poTable->horizontalHeader();
    poHeader->setStretchLastSection(false);
    // White header text needs a dark header to be read.
    poHeader->setStyleSheet(
        QStringLiteral("QHeaderView::section { color: white; background-color: #4a4a4a; padding: 3px; border: 0px; "
                       "border-right: 1px solid #6a6a6a; }"));
    // Every column as wide as its texts: a cut file name or description
    // would hide what tells the variants apart. The info texts wrap in a
    // column of their own width, so the table fits the dialog.
    poHeader->setSectionResizeMode(QHeaderView::ResizeToContents);
    poHeader->setSectionResizeMode(COL_INFO, QHeaderView::Fixed);
    m_poTable->setColumnWidth(COL_INFO, kInfoWidth);
    poLayout->addWidget(m_poTable);

    m_poGroupBoxFWDir = new QGroupBox(QStringLiteral("Firmware directory"), this);
    m_poGroupBoxFWDir->setObjectName(QStringLiteral("poGroupBoxFWDir"));
    auto* poDirLayout = new QHBoxLayout(m_poGroupBoxFWDir);
    m_poLabelFWDir = new QLabel(m_poGroupBoxFWDir);
    m_poLabelFWDir->setObjectName(QStringLiteral("poLabelFWDir"));
    m_poLabelFWDir->setTextInteractionFlags(Qt::TextSelectableByMouse);
    poDirLayout->addWidget(m_poLabelFWDir, 1);
    m_poButtonChangeDir = new QPushButton(QStringLiteral("Change FW directory..."), m_poGroupBoxFWDir);
    m_poButtonChangeDir->setObjectName(QStringLiteral("poPushButtonChangeDir"));
    m_poButtonChangeDir->setAutoDefault(false);
    poDirLayout->addWidget(m_poButtonChangeDir);
    poLayout->addWidget(m_poGroupBoxFWDir);

    auto* poButtons = new QHBoxLayout();
    poButtons->addStretch(1);
    m_poButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_poButtonCancel->setObjectName(QStringLiteral("poPushButtonCancel"));
    m_poButtonCancel->setAutoDefault(false);
    poButtons->addWidget(m_poButtonCancel);
    poLayout->addLayout(poButtons);

    connect(m_poButtonChangeDir, &QPushButton::clicked, this, &CDlgSwitchFirmware::slChangeDirectory);
    connect(m_poButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    if (m_bDemo) {
        m_poTable->setColumnHidden(COL_FILE, true);
        m_poTable->setColumnHidden(COL_VERSION, true);
        m_poGroupBoxFWDir->setVisible(false);
    }
}

void CDlgSwitchFirmware::slChangeDirectory()
{
    const QString sFolder = QFileDialog::getExistingDirectory(this, g_sAskFolder, m_sFolder);
    if (sFolder.isEmpty())
        return;
    QScopedPointer<QSettings> poSettings(ProgramSettings::poOpen());
    poSettings->setValue(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH), sFolder);
    poSettings->sync();
    m_sFolder = sFolder;
    vFillTable();
}

void CDlgSwitchFirmware::vFillTable()
{
    m_poTable->setRowCount(0);
    m_aoRows.clear();
    m_poLabelFWDir->setText(QDir::toNativeSeparators(m_sFolder));
    if (!m_pstCard)
        return;
    const uint32_t dwBuild = FirmwareVariantReader::dwDriverBuild(m_hCard);
    const QMap<uint32_t, QString> oDescriptions = FirmwareVariantReader::descriptions(m_hCard);
    m_aoRows = m_bDemo ? FirmwareSwitchTable::demoRows(*m_pstCard, oDescriptions, dwBuild)
                       : FirmwareSwitchTable::folderRows(*m_pstCard, m_sFolder, oDescriptions, dwBuild);
    m_poTable->setRowCount(m_aoRows.size());
    for (int lRow = 0; lRow < m_aoRows.size(); ++lRow) {
        const FirmwareSwitchRow& oRow = m_aoRows.at(lRow);
        const QString asTexts[] = {oRow.sFile, oRow.sVersion(), oRow.sCustomerCode(), oRow.sDescription};
        for (int lColumn = COL_FILE; lColumn <= COL_DESCRIPTION; ++lColumn) {
            auto* poItem = new QTableWidgetItem(asTexts[lColumn]);
            poItem->setFlags(Qt::ItemIsEnabled);
            poItem->setTextAlignment(Qt::AlignCenter);
            m_poTable->setItem(lRow, lColumn, poItem);
        }
        auto* poUse = new QPushButton(QStringLiteral("Use"), m_poTable);
        poUse->setAutoDefault(false);
        poUse->setAccessibleName(QStringLiteral("Use %1").arg(asTexts[0]));
        poUse->setEnabled(oRow.bSelectable());
        connect(poUse, &QPushButton::clicked, this, [this, lRow] { vUse(lRow); });
        m_poTable->setCellWidget(lRow, COL_USE, poUse);
        if (QLabel* poInfo = poInfoCell(oRow)) {
            m_poTable->setCellWidget(lRow, COL_INFO, poInfo);
            m_poTable->setRowHeight(lRow, std::max(m_poTable->rowHeight(lRow), poInfo->heightForWidth(kInfoWidth) + 4));
        }
    }
}

QLabel* CDlgSwitchFirmware::poInfoCell(const FirmwareSwitchRow& oRow) const
{
    QString sText;
    switch (oRow.eInfo) {
    case FirmwareSwitchRow::Selectable:
        return nullptr;
    case FirmwareSwitchRow::Undescribed:
        sText =
            QStringLiteral("<a href=\"%1\">Update driver to get more information.</a>")
                .arg(
                    VendorWebPages::sDownloadPageUrl(m_pstCard ? m_pstCard->lCardType : 0, kDriverTab).toHtmlEscaped());
        break;
    case FirmwareSwitchRow::CurrentlyUsed:
        sText = QStringLiteral("currently used");
        break;
    case FirmwareSwitchRow::NeedsDriver:
        sText = QStringLiteral("<font color=red>this firmware requires driver build %1</font>")
                    .arg(oRow.header.dwMinDriverVersion);
        break;
    }
    auto* poLabel = new QLabel(sText);
    poLabel->setTextFormat(Qt::RichText);
    poLabel->setOpenExternalLinks(true);
    poLabel->setAlignment(Qt::AlignCenter);
    poLabel->setWordWrap(true);
    poLabel->setContentsMargins(6, 0, 6, 0);
    return poLabel;
}

void CDlgSwitchFirmware::vUse(int lRow)
{
    if (lRow < 0 || lRow >= m_aoRows.size() || !m_aoRows.at(lRow).bSelectable())
        return;
    if (m_bDemo)
        m_lChosenCode = static_cast<int32_t>(m_aoRows.at(lRow).dwCustomerCode);
    else
        m_sChosenPath = m_aoRows.at(lRow).sPath;
    accept();
}
