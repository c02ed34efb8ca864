#include "control/firmware/switching/CDlgSwitchFirmware.h"

#include <algorithm>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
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
    // A demo card's variants come from the driver: no folder is needed.
    if (m_bDemo || QFileInfo(sStored).isDir()) {
        m_sFolder = sStored;
    } else {
        // The picker opens where the program last knew firmware files to be
        // (the firmware folder shared with the firmware update, or what is
        // left of it), else in the home folder: never in the folder the
        // program happened to be started from.
        const QString sFolder = QFileDialog::getExistingDirectory(this, g_sAskFolder, sStartFolder(sStored));
        if (!sFolder.isEmpty()) {
            poSettings->setValue(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH), sFolder);
            poSettings->sync();
            m_sFolder = sFolder;
        }
    }
    vFillTable();
}

QString CDlgSwitchFirmware::sStartFolder(const QString& sKnown)
{
    for (QString sFolder = sKnown; !sFolder.isEmpty(); sFolder = QFileInfo(sFolder).path()) {
        if (QFileInfo(sFolder).isDir())
            return sFolder == QLatin1String("/") ? QDir::homePath() : sFolder;
        if (QFileInfo(sFolder).path() == sFolder)
            break;
    }
    return QDir::homePath();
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
                                          QStringLiteral("Description"), QStringLiteral("Use"),
                                          QStringLiteral("Info")});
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
    // What to choose when the table stays empty.
    m_poLabelEmpty = new QLabel(this);
    m_poLabelEmpty->setObjectName(QStringLiteral("poLabelEmpty"));
    m_poLabelEmpty->setWordWrap(true);
    m_poLabelEmpty->setTextFormat(Qt::PlainText);
    m_poLabelEmpty->hide();
    poLayout->addWidget(m_poLabelEmpty);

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
    QScopedPointer<QSettings> poSettings(ProgramSettings::poOpen());
    const QString sKnown = m_sFolder.isEmpty()
                               ? poSettings->value(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH)).toString()
                               : m_sFolder;
    const QString sFolder = QFileDialog::getExistingDirectory(this, g_sAskFolder, sStartFolder(sKnown));
    if (sFolder.isEmpty())
        return;
    poSettings->setValue(QLatin1String(ProgramSettings::KEY_FIRMWARE_PATH), sFolder);
    poSettings->sync();
    m_sFolder = sFolder;
    vFillTable();
}

void CDlgSwitchFirmware::vFillTable()
{
    m_poTable->setRowCount(0);
    m_aoRows.clear();
    m_poLabelFWDir->setText(m_sFolder.isEmpty() ? QStringLiteral("(none chosen)")
                                                : QDir::toNativeSeparators(m_sFolder));
    if (!m_pstCard) {
        vExplainEmpty();
        return;
    }
    const uint32_t dwBuild = FirmwareVariantReader::dwDriverBuild(m_hCard);
    const QMap<uint32_t, QString> oDescriptions = FirmwareVariantReader::descriptions(m_hCard);
    m_aoRows = m_bDemo ? FirmwareSwitchTable::demoRows(*m_pstCard, oDescriptions, dwBuild)
                       : FirmwareSwitchTable::folderRows(*m_pstCard, m_sFolder, oDescriptions, dwBuild);
    m_poTable->setRowCount(m_aoRows.size());
    vExplainEmpty();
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

void CDlgSwitchFirmware::vExplainEmpty()
{
    const QString sFiles = QStringLiteral("the card's Control firmware files (*.sfw, for example as unpacked from the "
                                          "firmware package of the download page)");
    QString sText;
    if (m_aoRows.isEmpty() && m_bDemo)
        sText = QStringLiteral("The driver describes no firmware variant for this demo card.");
    else if (m_aoRows.isEmpty() && m_sFolder.isEmpty())
        sText = QStringLiteral("No firmware folder chosen. Press \"Change FW directory...\" and choose the folder "
                               "that holds %1.")
                    .arg(sFiles);
    else if (m_aoRows.isEmpty())
        sText = QStringLiteral("The folder %1 holds no firmware file for this card. Press \"Change FW directory...\" "
                               "and choose the folder that holds %2.")
                    .arg(QDir::toNativeSeparators(m_sFolder), sFiles);
    m_poLabelEmpty->setText(sText);
    m_poLabelEmpty->setVisible(!sText.isEmpty());
    m_poTable->setVisible(sText.isEmpty());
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
