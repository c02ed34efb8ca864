#include "control/diagnostics/CMonitor.h"

#include "common/SafeFile.h"

#include "control/core/CardInfo.h"
#include "control/core/CardNameFormatter.h"
#include "control/core/SensorTable.h"
#include "control/core/UserNotice.h"
#include "control/diagnostics/CMonitorThread.h"
#include "control/diagnostics/SensorChart.h"

#include <QBoxLayout>
#include <QBrush>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeWidget>

namespace {

constexpr int EXTRA_HEIGHT = 150;
constexpr int FYN_HEIGHT = 800;
constexpr int32_t SERIES_FYN = 10;
constexpr int CHART_WIDTH = 560;
constexpr int PAGE_TREE = 1;

bool g_abExpanded[SensorTable::GROUP_COUNT] = {true, true, true};

QString displayName(const CardInfo* pstCard)
{
    return pstCard ? CardNameFormatter::sCardName(pstCard->lCardType, pstCard->lSerialNumber) : QString();
}

} // namespace

bool CMonitor::bGroupExpanded(int32_t lGroup)
{
    return lGroup >= 0 && lGroup < SensorTable::GROUP_COUNT ? g_abExpanded[lGroup] : false;
}

void CMonitor::vResetGroupStates()
{
    for (bool& b : g_abExpanded)
        b = true;
}

CMonitor::CMonitor(CardInfo* pstCard, QWidget* poParent, Qt::WindowFlags oFlags) : CJob(pstCard, true, poParent, oFlags)
{
    m_poText->setText(
        QStringLiteral("Press Start to update the values once or Loop to update the values continuously."));
    setWindowTitle(QStringLiteral("Monitor ") + displayName(pstCard));
    resize(width(), pstCard && pstCard->lSeries() == SERIES_FYN ? FYN_HEIGHT : height() + EXTRA_HEIGHT);
    m_poStackedWidget->setCurrentIndex(PAGE_TREE);
    m_poTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_poTree->setAccessibleName(QStringLiteral("Sensor values"));
    m_poProgress->setRange(0, 100);

    // The chart sits beside the tree, hidden until asked for.
    m_poSplitter = new QSplitter(Qt::Horizontal, this);
    m_poSplitter->setObjectName(QStringLiteral("m_poSplitter"));
    m_poSplitter->setChildrenCollapsible(false);
    layout()->replaceWidget(m_poStackedWidget, m_poSplitter);
    // The extra height goes to the tree, not to the caption.
    if (auto* poBox = qobject_cast<QBoxLayout*>(layout()))
        poBox->setStretchFactor(m_poSplitter, 1);
    m_poSplitter->addWidget(m_poStackedWidget);
    // The chart pane: the chart and what saves it.
    m_poChartPane = new QWidget(m_poSplitter);
    m_poChartPane->setObjectName(QStringLiteral("m_poChartPane"));
    auto* poPane = new QVBoxLayout(m_poChartPane);
    poPane->setContentsMargins(0, 0, 0, 0);
    m_poChart = new SensorChart(&m_oHistory);
    auto* poScroll = new QScrollArea(m_poChartPane);
    poScroll->setWidgetResizable(true);
    poScroll->setFrameShape(QFrame::NoFrame);
    poScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    poScroll->setWidget(m_poChart);
    poPane->addWidget(poScroll, 1);
    auto* poSaveRow = new QHBoxLayout();
    poSaveRow->addStretch(1);
    for (const auto& oButton : {std::make_pair("m_poButtonSaveChart", "Save chart as PNG..."),
                                std::make_pair("m_poButtonSaveHistory", "Save history as CSV...")}) {
        auto* poButton = new QPushButton(QLatin1String(oButton.second), m_poChartPane);
        poButton->setObjectName(QLatin1String(oButton.first));
        poButton->setAutoDefault(false);
        poSaveRow->addWidget(poButton);
        connect(poButton, &QPushButton::clicked, this,
                qstrcmp(oButton.first, "m_poButtonSaveChart") == 0 ? &CMonitor::slSaveChart : &CMonitor::slSaveHistory);
    }
    poPane->addLayout(poSaveRow);
    m_poSplitter->addWidget(m_poChartPane);
    m_poSplitter->setStretchFactor(0, 1);
    m_poChartPane->hide();
    m_poButtonChart = new QPushButton(QStringLiteral("C&hart"), this);
    m_poButtonChart->setObjectName(QStringLiteral("m_poButtonChart"));
    m_poButtonChart->setCheckable(true);
    m_poButtonChart->setAutoDefault(false);
    m_poButtonChart->setToolTip(
        QStringLiteral("Shows the sensors over time while looping: a group's sensors, or the rows selected"));
    if (auto* poRow = qobject_cast<QBoxLayout*>(m_poButtonSave->parentWidget()->layout()->itemAt(2)->layout()))
        poRow->insertWidget(poRow->indexOf(m_poButtonSave), m_poButtonChart);
    connect(m_poButtonChart, &QPushButton::toggled, this, &CMonitor::slShowChart);
    connect(m_poTree, &QTreeWidget::itemSelectionChanged, this, &CMonitor::vUpdatePicked);

    slStart();
}

bool CMonitor::bChartShown() const
{
    return m_poChartPane->isVisibleTo(this);
}

void CMonitor::slSaveChart()
{
    vSaveAs(QStringLiteral("Save chart"), QStringLiteral("PNG image (*.png)"), QStringLiteral("png"),
            QStringLiteral("chart"), [this](QIODevice& oFile) { return m_poChart->grab().save(&oFile, "PNG"); });
}

void CMonitor::slSaveHistory()
{
    vSaveAs(QStringLiteral("Save history"), QStringLiteral("CSV file (*.csv)"), QStringLiteral("csv"),
            QStringLiteral("history"),
            [this](QIODevice& oFile) { return oFile.write(m_oHistory.sCsv().toUtf8()) >= 0; });
}

void CMonitor::vSaveAs(const QString& sTitle, const QString& sFilter, const QString& sSuffix, const QString& sWhat,
                       const std::function<bool(QIODevice&)>& fnWrite)
{
    QString sPath = QFileDialog::getSaveFileName(this, sTitle, QString(), sFilter);
    if (sPath.isEmpty())
        return;
    if (QFileInfo(sPath).suffix().isEmpty())
        sPath += QLatin1Char('.') + sSuffix;
    // Complete or not at all: a file that cannot be written leaves what was
    // there, a link or anything but a file at the path is refused.
    QString sError;
    if (!SafeFile::bWriteWith(sPath, fnWrite, &sError))
        UserNotice::warning(this, sTitle,
                            QStringLiteral("The %1 could not be written to %2:\n%3").arg(sWhat, sPath, sError));
}

void CMonitor::slShowChart(bool bShow)
{
    if (bShow == bChartShown())
        return;
    const bool bGrow = !isMaximized() && !isFullScreen();
    if (bShow)
        m_lWidthWithoutChart = width();
    m_poChartPane->setVisible(bShow);
    if (bGrow)
        vResizeWithinScreen(bShow ? width() + CHART_WIDTH : m_lWidthWithoutChart, height());
    if (bShow)
        m_poSplitter->setSizes({m_poSplitter->width() - CHART_WIDTH, CHART_WIDTH});
    const QSignalBlocker oBlock(m_poButtonChart);
    m_poButtonChart->setChecked(bShow);
}

void CMonitor::slStart()
{
    poReplaceThread<CMonitorThread>();
    CJob::slStart();
}

void CMonitor::slLoop()
{
    m_poProgress->setRange(0, 0);
    poReplaceThread<CMonitorThread>();
    CJob::slLoop();
    if (!m_bRunning)
        vEndBusy();
    else if (!m_oClock.isValid())
        m_oClock.start();
}

void CMonitor::slCancel()
{
    CJob::slCancel();
    vEndBusy();
}

void CMonitor::vEndBusy()
{
    if (m_poProgress->maximum() == 0) {
        m_poProgress->setRange(0, 100);
        m_poProgress->setValue(100);
    }
}

void CMonitor::ProcessJobInfo(JOBINFO* pstJobInfo)
{
    if (pstJobInfo->dwValue != 0) {
        vShowError(pstJobInfo->dwValue);
    } else if (pstJobInfo->pData) {
        QVector<SensorReading> aoReadings;
        SensorReading::bUnpack(pstJobInfo->pData, aoReadings);
        vShowReadings(aoReadings);
        // Loop passes report progress 0, a single reading 100.
        if (pstJobInfo->dProgress == 0.0) {
            if (!m_oClock.isValid())
                m_oClock.start();
            m_oHistory.vAdd(m_oClock.elapsed() / 1000.0, aoReadings);
            m_poChart->vRefresh();
        }
    }
    if (pstJobInfo->bDone)
        vEndBusy();
}

void CMonitor::vRememberGroupStates()
{
    for (int i = 0; i < m_poTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* poGroup = m_poTree->topLevelItem(i);
        const int32_t lGroup = poGroup->data(0, Qt::UserRole).toInt();
        if (poGroup->data(0, Qt::UserRole + 1).toBool() && lGroup >= 0 && lGroup < SensorTable::GROUP_COUNT)
            g_abExpanded[lGroup] = poGroup->isExpanded();
    }
}

void CMonitor::vShowError(uint32_t dwCode)
{
    vRememberGroupStates();
    m_poTree->clear();
    m_poTree->addTopLevelItem(new QTreeWidgetItem({QStringLiteral("Error"), QString::number(dwCode)}));
}

void CMonitor::vShowReadings(const QVector<SensorReading>& aoReadings)
{
    vRememberGroupStates();
    // Keep what the user picked for the chart across the rebuild.
    QStringList asSelected;
    for (const QTreeWidgetItem* po : m_poTree->selectedItems())
        asSelected << po->data(0, Qt::UserRole + 2).toString();
    const QSignalBlocker oBlock(m_poTree);
    m_poTree->clear();
    // Values line up: a fixed-pitch font, whatever the platform offers as such.
    QFont oValueFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    oValueFont.setStyleHint(QFont::Monospace);
    oValueFont.setFixedPitch(true);
    QTreeWidgetItem* apoGroups[SensorTable::GROUP_COUNT];
    for (int32_t g = 0; g < SensorTable::GROUP_COUNT; ++g) {
        apoGroups[g] = new QTreeWidgetItem({SensorTable::sGroupName(g)});
        apoGroups[g]->setData(0, Qt::UserRole, g);
        apoGroups[g]->setData(0, Qt::UserRole + 1, true); // a group row
        m_poTree->addTopLevelItem(apoGroups[g]);
        apoGroups[g]->setHidden(true);
        apoGroups[g]->setExpanded(g_abExpanded[g]);
    }
    for (const SensorReading& o : aoReadings) {
        if (o.lGroup < 0 || o.lGroup >= SensorTable::GROUP_COUNT)
            continue;
        // One unit per sensor, and a value outside the range its part is
        // built for is marked (in words too, for the saved log and a
        // screen reader).
        QString sValue = SensorTable::sFormatFixedUnit(o.lType, o.lRaw);
        const SensorLimit* poLimit = SensorTable::poLimit(o.sName, o.lType);
        const bool bOutside = poLimit && (o.lRaw < poLimit->lMin || o.lRaw > poLimit->lMax);
        if (bOutside)
            sValue += QStringLiteral("  [outside %1 to %2]")
                          .arg(SensorTable::sFormatFixedUnit(o.lType, poLimit->lMin).trimmed())
                          .arg(SensorTable::sFormatFixedUnit(o.lType, poLimit->lMax).trimmed());
        auto* poRow = new QTreeWidgetItem(apoGroups[o.lGroup], {o.sName, sValue});
        poRow->setFont(1, oValueFont);
        if (bOutside) {
            poRow->setForeground(1, QBrush(Qt::red));
            poRow->setIcon(1, style()->standardIcon(QStyle::SP_MessageBoxWarning));
            poRow->setToolTip(1, QStringLiteral("Outside the range this part is built for"));
        }
        const QString sKey = SensorChartPlan::sKey(o.lGroup, o.lType, o.sName);
        poRow->setData(0, Qt::UserRole + 2, sKey);
        if (asSelected.contains(sKey))
            poRow->setSelected(true);
        apoGroups[o.lGroup]->setHidden(false);
    }
    // Hidden rows lose their expanded state in some styles: set it again once shown.
    for (int32_t g = 0; g < SensorTable::GROUP_COUNT; ++g)
        apoGroups[g]->setExpanded(g_abExpanded[g]);
}

void CMonitor::vUpdatePicked()
{
    // A selected group row stands for all of its sensors.
    QStringList asKeys;
    for (const QTreeWidgetItem* po : m_poTree->selectedItems()) {
        const bool bGroup = po->data(0, Qt::UserRole + 1).toBool();
        for (int i = 0; i < (bGroup ? po->childCount() : 1); ++i) {
            const QString sKey = (bGroup ? po->child(i) : po)->data(0, Qt::UserRole + 2).toString();
            if (!sKey.isEmpty() && !asKeys.contains(sKey))
                asKeys << sKey;
        }
    }
    m_poChart->vSetPicked(asKeys);
}

QString CMonitor::sSaveText() const
{
    QStringList asGroups;
    QList<SensorTable::Rows> aoRows;
    for (int i = 0; i < m_poTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* poGroup = m_poTree->topLevelItem(i);
        if (poGroup->isHidden())
            continue;
        asGroups << poGroup->text(0);
        SensorTable::Rows oRows;
        for (int j = 0; j < poGroup->childCount(); ++j)
            oRows.append({poGroup->child(j)->text(0), poGroup->child(j)->text(1)});
        aoRows.append(oRows);
    }
    return SensorTable::sSaveText(displayName(m_pstCard), asGroups, aoRows);
}

QByteArray CMonitor::baSaveContent() const
{
    return sSaveText().toUtf8();
}
