/*
 * Builds the speed test setup dialog with three checkable groups (Standard, FIFO, hard disk) whose
 * size lists step in powers of two. The dialog reads from and writes back to the three setup
 * records it is given. The constructor can load the records from the store first, then builds the
 * widgets, shows the records in them and validates. Toggling a group or direction box, or changing
 * a size list, runs slValidate, which puts sProblem's first failing rule in the red label and
 * enables OK only when there is none. accept repeats the checks, copies the widgets into the
 * records and saves them only when something changed and "Set as default" is ticked.
 */
#include "control/diagnostics/CSpeedTestDialog.h"

#include "control/core/Announce.h"
#include "control/diagnostics/SpeedTestFormat.h"
#include "control/diagnostics/SpeedTestRules.h"
#include "control/diagnostics/SpeedTestStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStorageInfo>
#include <QVBoxLayout>

namespace {

// Smallest test file size offered, in MiB; vFillFileSizes doubles from here (4, 8, 16, …) up to
// the free space.
constexpr uint32_t FILE_SIZE_START_MIB = 4;
// "Fill complete disk" leaves the file system room for its own blocks.
constexpr uint64_t FILL_RESERVE_MIB = 16;

// A visible label tied to its box, and the box's name for a screen reader
// (a bare "from" or "to" would not tell which range).
QLabel* poLabelFor(QWidget* poBox, const QString& sText, const QString& sName)
{
    // The label gets the box's parent, and setBuddy makes the & mnemonic in the label text move
    // focus to the box.
    auto* poLabel = new QLabel(sText, poBox->parentWidget());
    poLabel->setBuddy(poBox);
    poBox->setAccessibleName(sName);
    return poLabel;
}

// Text of a size list entry, e.g. 16 gives "16 K"; the entry's data holds the bare KiB number.
QString sKiBText(uint32_t dwKiB)
{
    return QStringLiteral("%1 K").arg(dwKiB);
}

} // namespace

CSpeedTestDialog::CSpeedTestDialog(SpeedStandardSetup* pstStd, SpeedFifoSetup* pstFifo, SpeedHdSetup* pstHd, bool bCard,
                                   bool bFifoWrite, bool bFifoRead, bool bLoad, QWidget* poParent,
                                   Qt::WindowFlags oFlags)
    : QDialog(poParent, oFlags), m_pstStd(pstStd), m_pstFifo(pstFifo), m_pstHd(pstHd)
{
    // Runs before the empty-directory default, so a loaded record without a directory also gets
    // the default.
    if (bLoad)
        SpeedTestStore::bLoad(*m_pstStd, *m_pstFifo, *m_pstHd);
    if (m_pstHd->strDir.isEmpty())
        m_pstHd->strDir = SpeedTestStore::sDefaultDir();
    // Order matters: the widgets must exist before vShowRecords fills them, and slValidate reads
    // both the widgets and the free space that vShowRecords stores through vFillFileSizes.
    vBuild(bCard, bFifoWrite, bFifoRead);
    vShowRecords();
    slValidate();
}

void CSpeedTestDialog::vFillSizes(QComboBox* poCombo, uint32_t dwFromKiB, uint32_t dwToKiB)
{
    // The counter is 64-bit, so doubling past a large upper bound ends the loop instead of
    // wrapping. When the bound is not a power-of-two multiple of the start, the last entry is the
    // largest step below it; e.g. 16 to 100 gives 16, 32, 64.
    for (uint64_t qw = dwFromKiB; qw <= dwToKiB; qw *= 2)
        poCombo->addItem(sKiBText(static_cast<uint32_t>(qw)), static_cast<uint>(qw));
}

void CSpeedTestDialog::vSelect(QComboBox* poCombo, uint32_t dwValue)
{
    // A stored value between the steps takes the step below it.
    int lIndex = 0;
    // The lists ascend, so the last entry not above the value is the step at or below it. For
    // entries 16, 32, 64, the value 40 selects 32; a value below the first entry, e.g. 8, keeps
    // index 0 (16).
    for (int i = 0; i < poCombo->count(); ++i) {
        if (poCombo->itemData(i).toUInt() <= dwValue)
            lIndex = i;
    }
    poCombo->setCurrentIndex(lIndex);
}

uint32_t CSpeedTestDialog::dwValue(const QComboBox* poCombo)
{
    // An empty list has no current data, which converts to 0; the file size list is empty when the
    // directory shows no free space.
    return poCombo->currentData().toUInt();
}

void CSpeedTestDialog::vBuild(bool bCard, bool bFifoWrite, bool bFifoRead)
{
    setWindowTitle(QStringLiteral("Speed Test Setup"));
    auto* poLayout = new QVBoxLayout(this);

    m_poGroupStd = new QGroupBox(QStringLiteral("Standard Mode"), this);
    m_poGroupStd->setCheckable(true);
    auto* poStd = new QGridLayout(m_poGroupStd);
    m_poStdWrite = new QCheckBox(QStringLiteral("Write"), m_poGroupStd);
    m_poStdRead = new QCheckBox(QStringLiteral("Read"), m_poGroupStd);
    m_poStdFrom = new QComboBox(m_poGroupStd);
    m_poStdTo = new QComboBox(m_poGroupStd);
    vFillSizes(m_poStdFrom, 16, SpeedTestRules::MAX_CARD_KIB);
    vFillSizes(m_poStdTo, 16, SpeedTestRules::MAX_CARD_KIB);
    poStd->addWidget(m_poStdWrite, 0, 0);
    poStd->addWidget(m_poStdRead, 0, 1);
    poStd->addWidget(new QLabel(QStringLiteral("Range"), m_poGroupStd), 1, 0);
    poStd->addWidget(poLabelFor(m_poStdFrom, QStringLiteral("&from"), QStringLiteral("Standard Mode block size from")),
                     1, 1);
    poStd->addWidget(m_poStdFrom, 1, 2);
    poStd->addWidget(poLabelFor(m_poStdTo, QStringLiteral("t&o"), QStringLiteral("Standard Mode block size to")), 1, 3);
    poStd->addWidget(m_poStdTo, 1, 4);
    poLayout->addWidget(m_poGroupStd);

    m_poGroupFifo = new QGroupBox(QStringLiteral("Fifo Mode"), this);
    m_poGroupFifo->setCheckable(true);
    auto* poFifo = new QGridLayout(m_poGroupFifo);
    m_poFifoFrom = new QComboBox(m_poGroupFifo);
    m_poFifoTo = new QComboBox(m_poGroupFifo);
    // The FIFO "to" list starts at 8 K while "from" starts at 4 K, so the two lists differ in
    // their first entry; vKeepOrder copes with that.
    vFillSizes(m_poFifoFrom, 4, SpeedTestRules::MAX_CARD_KIB);
    vFillSizes(m_poFifoTo, 8, SpeedTestRules::MAX_CARD_KIB);
    poFifo->addWidget(new QLabel(QStringLiteral("Notification Size Range"), m_poGroupFifo), 0, 0);
    poFifo->addWidget(
        poLabelFor(m_poFifoFrom, QStringLiteral("fro&m"), QStringLiteral("Fifo Mode notification size from")), 0, 1);
    poFifo->addWidget(m_poFifoFrom, 0, 2);
    poFifo->addWidget(poLabelFor(m_poFifoTo, QStringLiteral("to"), QStringLiteral("Fifo Mode notification size to")), 0,
                      3);
    poFifo->addWidget(m_poFifoTo, 0, 4);
    poLayout->addWidget(m_poGroupFifo);

    m_poGroupHd = new QGroupBox(QStringLiteral("&Harddisk Speedtest"), this);
    m_poGroupHd->setCheckable(true);
    auto* poHd = new QGridLayout(m_poGroupHd);
    m_poHdDir = new QLineEdit(m_poGroupHd);
    // Read-only, so the directory only changes through slChangeDirectory, which also refills the
    // file sizes for the new volume.
    m_poHdDir->setReadOnly(true);
    m_poHdDir->setMinimumWidth(280);
    m_poHdChange = new QPushButton(QStringLiteral("Ch&ange"), m_poGroupHd);
    m_poHdChange->setAccessibleName(QStringLiteral("Change target directory"));
    m_poHdFileSize = new QComboBox(m_poGroupHd);
    m_poHdFrom = new QComboBox(m_poGroupHd);
    m_poHdTo = new QComboBox(m_poGroupHd);
    vFillSizes(m_poHdFrom, 4, SpeedTestRules::MAX_HD_KIB);
    vFillSizes(m_poHdTo, 4, SpeedTestRules::MAX_HD_KIB);
    poHd->addWidget(poLabelFor(m_poHdDir, QStringLiteral("Target &Directory"), QStringLiteral("Target Directory")), 0,
                    0);
    poHd->addWidget(m_poHdDir, 0, 1, 1, 3);
    poHd->addWidget(m_poHdChange, 0, 4);
    poHd->addWidget(new QLabel(QStringLiteral("Test File"), m_poGroupHd), 1, 0);
    poHd->addWidget(poLabelFor(m_poHdFileSize, QStringLiteral("File si&ze"), QStringLiteral("Harddisk test file size")),
                    1, 1);
    poHd->addWidget(m_poHdFileSize, 1, 2, 1, 2);
    poHd->addWidget(
        poLabelFor(m_poHdFrom, QStringLiteral("&Block size range from"), QStringLiteral("Harddisk block size from")), 2,
        1);
    poHd->addWidget(m_poHdFrom, 2, 2);
    poHd->addWidget(poLabelFor(m_poHdTo, QStringLiteral("to"), QStringLiteral("Harddisk block size to")), 2, 3);
    poHd->addWidget(m_poHdTo, 2, 4);
    poLayout->addWidget(m_poGroupHd);

    m_poDefault = new QCheckBox(QStringLiteral("Set as default"), this);
    poLayout->addWidget(m_poDefault);
    m_poError = new QLabel(this);
    m_poError->setObjectName(QStringLiteral("m_poError"));
    QPalette oPalette = m_poError->palette();
    oPalette.setColor(QPalette::WindowText, Qt::red);
    m_poError->setPalette(oPalette);
    m_poError->setAccessibleDescription(QStringLiteral("Why the set-up cannot start"));
    poLayout->addWidget(m_poError);
    m_poButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    poLayout->addWidget(m_poButtons);

    // Standard and FIFO tests need a card; FIFO only in a direction it streams.
    m_poGroupStd->setEnabled(bCard);
    // FIFO needs a card that streams in at least one direction. There is no widget for the
    // directions, so they are copied into the record here and accept leaves them as they are.
    m_poGroupFifo->setEnabled(bCard && (bFifoWrite || bFifoRead));
    m_pstFifo->bWrite = bFifoWrite;
    m_pstFifo->bRead = bFifoRead;

    connect(m_poButtons, &QDialogButtonBox::accepted, this, &CSpeedTestDialog::accept);
    connect(m_poButtons, &QDialogButtonBox::rejected, this, &CSpeedTestDialog::reject);
    connect(m_poHdChange, &QPushButton::clicked, this, &CSpeedTestDialog::slChangeDirectory);
    for (QGroupBox* po : {m_poGroupStd, m_poGroupFifo, m_poGroupHd})
        connect(po, &QGroupBox::toggled, this, &CSpeedTestDialog::slValidate);
    for (QCheckBox* po : {m_poStdWrite, m_poStdRead})
        connect(po, &QCheckBox::toggled, this, &CSpeedTestDialog::slValidate);
    // Each change on one side of a range first restores from ≤ to, then validates. When vKeepOrder
    // moves the other list, that list's own signal runs the same handler again; by then the order
    // holds, so only the validation repeats.
    auto pair = [this](QComboBox* poFrom, QComboBox* poTo) {
        connect(poFrom, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [=] {
            vKeepOrder(poFrom, poTo, true);
            slValidate();
        });
        connect(poTo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [=] {
            vKeepOrder(poFrom, poTo, false);
            slValidate();
        });
    };
    pair(m_poStdFrom, m_poStdTo);
    pair(m_poFifoFrom, m_poFifoTo);
    pair(m_poHdFrom, m_poHdTo);
    connect(m_poHdFileSize, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CSpeedTestDialog::slValidate);
}

void CSpeedTestDialog::vKeepOrder(QComboBox* poFrom, QComboBox* poTo, bool bFromChanged)
{
    // Nothing to do while from ≤ to. Otherwise the unchanged side follows the changed one, e.g.
    // Standard from raised to 64 K with to at 32 K moves to up to 64 K.
    if (dwValue(poFrom) <= dwValue(poTo))
        return;
    if (bFromChanged)
        vSelect(poTo, dwValue(poFrom));
    else
        vSelect(poFrom, dwValue(poTo));
    // The other list may not hold the value (FIFO "to" starts at 8 K).
    if (dwValue(poFrom) > dwValue(poTo))
        poTo->setCurrentIndex(poTo->findData(static_cast<uint>(dwValue(poFrom))) >= 0
                                  ? poTo->findData(static_cast<uint>(dwValue(poFrom)))
                                  : 0);
}

void CSpeedTestDialog::vFillFileSizes()
{
    // A directory that QStorageInfo cannot resolve, or that reports no free bytes, counts as 0 MiB
    // free. Then no file size is offered, and every size fails the space rule in sProblem.
    const QStorageInfo oStorage(m_poHdDir->text());
    const qint64 llFree = oStorage.isValid() ? oStorage.bytesAvailable() : 0;
    // Bytes to whole MiB, rounded down; e.g. 10.5 GiB free gives 10752 MiB.
    m_qwFreeMiB = llFree > 0 ? static_cast<uint64_t>(llFree) >> 20 : 0;
    // After a directory change the user's current choice is kept; on the first fill the list is
    // empty and the stored size is used.
    const uint32_t dwWanted = m_poHdFileSize->count() ? dwValue(m_poHdFileSize) : m_pstHd->dwFileSizeMiB;
    // Clearing and refilling would emit currentIndexChanged for a half-built list; both callers
    // validate once the list is complete.
    const QSignalBlocker oBlock(m_poHdFileSize);
    m_poHdFileSize->clear();
    // Entry data is stored as uint, so sizes stop at UINT32_MAX as well as at the free space; e.g.
    // 100 MiB free offers 4 to 64 MiB.
    for (uint64_t qw = FILE_SIZE_START_MIB; qw <= m_qwFreeMiB && qw <= UINT32_MAX; qw *= 2)
        m_poHdFileSize->addItem(SpeedTestFormat::sFileSize(qw), static_cast<uint>(qw));
    // Offered only above 20 MiB free; its value is the free space less the reserve, e.g. 100 MiB
    // free gives 84 MiB.
    if (m_qwFreeMiB > FILL_RESERVE_MIB + FILE_SIZE_START_MIB)
        m_poHdFileSize->addItem(QStringLiteral("Fill complete disk"),
                                static_cast<uint>(std::min<uint64_t>(m_qwFreeMiB - FILL_RESERVE_MIB, UINT32_MAX)));
    // A stored size the volume cannot take stays shown, so the rule can name it.
    if (m_poHdFileSize->findData(static_cast<uint>(dwWanted)) < 0 && dwWanted > m_qwFreeMiB)
        m_poHdFileSize->addItem(SpeedTestFormat::sFileSize(dwWanted), static_cast<uint>(dwWanted));
    // An exact entry wins; otherwise the size falls back to the entry vSelect picks.
    const int lExact = m_poHdFileSize->findData(static_cast<uint>(dwWanted));
    if (lExact >= 0)
        m_poHdFileSize->setCurrentIndex(lExact);
    else
        vSelect(m_poHdFileSize, dwWanted);
}

void CSpeedTestDialog::vShowRecords()
{
    // A disabled group shows unchecked even when the record asks for that test, e.g. a stored
    // Standard run with no card selected.
    m_poGroupStd->setChecked(m_pstStd->bRun && m_poGroupStd->isEnabled());
    m_poStdWrite->setChecked(m_pstStd->bWrite);
    m_poStdRead->setChecked(m_pstStd->bRead);
    vSelect(m_poStdFrom, m_pstStd->dwMinKiB);
    vSelect(m_poStdTo, m_pstStd->dwMaxKiB);
    m_poGroupFifo->setChecked(m_pstFifo->bRun && m_poGroupFifo->isEnabled());
    vSelect(m_poFifoFrom, m_pstFifo->dwMinKiB);
    vSelect(m_poFifoTo, m_pstFifo->dwMaxKiB);
    m_poGroupHd->setChecked(m_pstHd->bRun);
    // Shown with native separators; CSpeedTestThread turns the stored text back with
    // fromNativeSeparators.
    m_poHdDir->setText(QDir::toNativeSeparators(m_pstHd->strDir));
    // Must follow setText, since the free space is read for the directory text.
    vFillFileSizes();
    vSelect(m_poHdFrom, m_pstHd->dwMinKiB);
    vSelect(m_poHdTo, m_pstHd->dwMaxKiB);
}

QString CSpeedTestDialog::sProblem() const
{
    // A checkable group starts checked, so a disabled group counts as off whatever its check
    // state.
    const bool bStd = m_poGroupStd->isEnabled() && m_poGroupStd->isChecked();
    const bool bFifo = m_poGroupFifo->isEnabled() && m_poGroupFifo->isChecked();
    const bool bHd = m_poGroupHd->isChecked();
    if (!bStd && !bFifo && !bHd)
        return QStringLiteral("Please select at least one test mode.");
    if (bStd && !m_poStdWrite->isChecked() && !m_poStdRead->isChecked())
        return QStringLiteral("Please select at least one transfer direction for Standard Mode.");
    // Both sides in MiB; an empty list reads as 0 here.
    if (bHd && dwValue(m_poHdFileSize) > m_qwFreeMiB)
        return QStringLiteral("Not enough space left on device for selected test file size.");
    // Both sides in KiB, 64-bit so the product cannot overflow; e.g. 3 MiB free allows 3072 K, so
    // a 4096 K block fails.
    if (bHd && uint64_t{dwValue(m_poHdTo)} > m_qwFreeMiB * 1024)
        return QStringLiteral("Not enough space left on device for selected maximum block size.");
    // The remaining file and block size rules come from SpeedTestRules, and its answer is the
    // result as it stands.
    if (bHd)
        return SpeedTestRules::sHdFileProblem(dwValue(m_poHdFileSize), dwValue(m_poHdTo));
    return QString();
}

void CSpeedTestDialog::slValidate()
{
    const QString s = sProblem();
    // Compared before setText, so a screen reader hears a problem only when its text is new, not
    // on each repeated validation.
    const bool bChanged = s != m_poError->text();
    m_poError->setText(s);
    if (bChanged && !s.isEmpty())
        Announce::vChanged(m_poError);
    // OK follows the rules on every change, so the buttons can only accept a set-up that passes
    // sProblem.
    m_poButtons->button(QDialogButtonBox::Ok)->setEnabled(s.isEmpty());
}

void CSpeedTestDialog::slChangeDirectory()
{
    // Starts in the home directory, not the current target. Cancel returns an empty string and
    // leaves everything unchanged.
    const QString sDir =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Choose a directory"), QDir::homePath());
    if (sDir.isEmpty())
        return;
    m_poHdDir->setText(QDir::toNativeSeparators(sDir));
    // The size list and free space belong to the old volume until refilled, and slValidate
    // compares against them.
    vFillFileSizes();
    slValidate();
}

void CSpeedTestDialog::accept()
{
    // accept is a public slot, so it enforces the rules itself instead of relying on the disabled
    // OK button.
    if (!sProblem().isEmpty())
        return;
    const bool bStd = m_poGroupStd->isEnabled() && m_poGroupStd->isChecked();
    const bool bFifo = m_poGroupFifo->isEnabled() && m_poGroupFifo->isChecked();
    const bool bHd = m_poGroupHd->isChecked();
    // Shows the reason and returns, which leaves the dialog open; `return refuse(...)` compiles
    // because both return void.
    auto refuse = [this](const char* szText) {
        QMessageBox::critical(this, QStringLiteral("Speed Test Setup"), QLatin1String(szText));
    };
    if (bStd && dwValue(m_poStdFrom) > dwValue(m_poStdTo))
        return refuse("Standard test block size FROM value is higher than TO value.");
    if (bFifo && dwValue(m_poFifoFrom) > dwValue(m_poFifoTo))
        return refuse("Fifo test block size FROM value is higher than TO value.");
    if (bHd && m_poHdDir->text().trimmed().isEmpty())
        return refuse("Please select a directory for hard disk speed test.");
    if (bHd && dwValue(m_poHdFrom) > dwValue(m_poHdTo))
        return refuse("Hard disk block size FROM value is higher than TO value.");

    // Snapshots of the records before any change, so a save happens only when a field really
    // differs.
    const SpeedStandardSetup oStdBefore = *m_pstStd;
    const SpeedFifoSetup oFifoBefore = *m_pstFifo;
    const SpeedHdSetup oHdBefore = *m_pstHd;
    // The values of unchecked or disabled groups are written too, with only bRun marking which
    // tests run.
    m_pstStd->bRun = bStd;
    m_pstStd->bWrite = m_poStdWrite->isChecked();
    m_pstStd->bRead = m_poStdRead->isChecked();
    m_pstStd->dwMinKiB = dwValue(m_poStdFrom);
    m_pstStd->dwMaxKiB = dwValue(m_poStdTo);
    m_pstFifo->bRun = bFifo;
    m_pstFifo->dwMinKiB = dwValue(m_poFifoFrom);
    m_pstFifo->dwMaxKiB = dwValue(m_poFifoTo);
    m_pstHd->bRun = bHd;
    m_pstHd->strDir = m_poHdDir->text();
    m_pstHd->dwFileSizeMiB = dwValue(m_poHdFileSize);
    m_pstHd->dwMinKiB = dwValue(m_poHdFrom);
    m_pstHd->dwMaxKiB = dwValue(m_poHdTo);
    // The FIFO directions are left out because the card sets them in vBuild, not the user.
    const bool bChanged = oStdBefore.bRun != m_pstStd->bRun || oStdBefore.bWrite != m_pstStd->bWrite ||
                          oStdBefore.bRead != m_pstStd->bRead || oStdBefore.dwMinKiB != m_pstStd->dwMinKiB ||
                          oStdBefore.dwMaxKiB != m_pstStd->dwMaxKiB || oFifoBefore.bRun != m_pstFifo->bRun ||
                          oFifoBefore.dwMinKiB != m_pstFifo->dwMinKiB || oFifoBefore.dwMaxKiB != m_pstFifo->dwMaxKiB ||
                          oHdBefore.bRun != m_pstHd->bRun || oHdBefore.strDir != m_pstHd->strDir ||
                          oHdBefore.dwFileSizeMiB != m_pstHd->dwFileSizeMiB ||
                          oHdBefore.dwMinKiB != m_pstHd->dwMinKiB || oHdBefore.dwMaxKiB != m_pstHd->dwMaxKiB;
    // The store's answer is not checked: the dialog is accepted whether or not the save succeeds.
    if (bChanged && m_poDefault->isChecked())
        SpeedTestStore::bSave(*m_pstStd, *m_pstFifo, *m_pstHd);
    QDialog::accept();
}
