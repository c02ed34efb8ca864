/*
 * Builds the about tab: a heading with the icon and the product text, a group of selectable
 * version labels, and an update row with a check button, a check-on-startup box and a hidden
 * bracketed failure mark. The button and the box are relayed as the tab's own signals. The owner
 * fills the labels through the vShow methods, and vShowCheckFailed reveals the mark with the error
 * as its tool tip and accessible description.
 */
#include "control/app/AboutTab.h"

#include "control/core/Announce.h"
#include "control/core/VersionTexts.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

constexpr uint32_t CUSTOM_STYLE_CUSTOMER = 85613683;

} // namespace

AboutTab::AboutTab(QWidget* poParent) : QWidget(poParent)
{
    auto* poAboutLayout = new QVBoxLayout(this);
    auto* poHeading = new QHBoxLayout();
    m_poLabelIcon = new QLabel(this);
    m_poLabelIcon->setAccessibleName(QStringLiteral("Veltrona Control Center icon"));
    auto* poProduct = new QLabel(QStringLiteral("<b><big>Veltrona Control Center</big></b><br>"
                                                "Maintenance and diagnostics of Veltrona instruments"),
                                 this);
    poHeading->addWidget(m_poLabelIcon);
    poHeading->addWidget(poProduct, 1);
    m_poLabelDevelopedBy = new QLabel(QStringLiteral("Developed by"), this);
    m_poLabelLogo = new QLabel(this);
    m_poLabelLogo->setAccessibleName(QStringLiteral("Veltrona logo"));
    poHeading->addWidget(m_poLabelDevelopedBy);
    poHeading->addWidget(m_poLabelLogo);
    poAboutLayout->addLayout(poHeading);

    auto* poVersions = new QGroupBox(QStringLiteral("Versions"), this);
    auto* poVersionsLayout = new QFormLayout(poVersions);
    // Each value label can be selected with the mouse so that a version can be copied. The lambda
    // returns the label for the caller to keep.
    auto addVersionRow = [&](const QString& sCaption) {
        auto* poValue = new QLabel(poVersions);
        poValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
        poVersionsLayout->addRow(sCaption, poValue);
        return poValue;
    };
    m_poLabelProgramVersion = addVersionRow(QStringLiteral("Control Center:"));
    m_poLabelLibVersion = addVersionRow(QStringLiteral("Driver library:"));
    m_poLabelKernelVersion1 = addVersionRow(QStringLiteral("Kernel driver (Ark/Bex):"));
    m_poLabelKernelVersion2 = addVersionRow(QStringLiteral("Kernel driver (Cyr/Dax/Eon/Fyn):"));
    m_poLabelDriverType = addVersionRow(QStringLiteral("Driver type:"));
    poAboutLayout->addWidget(poVersions);

    auto* poUpdates = new QGroupBox(QStringLiteral("Updates"), this);
    auto* poCheckRow = new QHBoxLayout(poUpdates);
    m_poButtonCheckVersion = new QPushButton(QStringLiteral("Check for new version"), poUpdates);
    // Keeps the button from becoming the default button when it has focus inside a dialog.
    m_poButtonCheckVersion->setAutoDefault(false);
    m_poCheckOnStartup = new QCheckBox(QStringLiteral("Check on startup"), poUpdates);
    m_poLabelBracketOpen = new QLabel(QStringLiteral("["), poUpdates);
    m_poLabelCheckFailed = new QLabel(QStringLiteral("Check Failed"), poUpdates);
    m_poLabelBracketClose = new QLabel(QStringLiteral("]"), poUpdates);
    poCheckRow->addWidget(m_poButtonCheckVersion);
    poCheckRow->addWidget(m_poCheckOnStartup);
    poCheckRow->addWidget(m_poLabelBracketOpen);
    poCheckRow->addWidget(m_poLabelCheckFailed);
    poCheckRow->addWidget(m_poLabelBracketClose);
    poCheckRow->addStretch(1);
    poAboutLayout->addWidget(poUpdates);
    poAboutLayout->addStretch(1);
    // The three failure labels stay hidden until vShowCheckFailed. Until then the tool tip holds
    // only the prefix.
    m_poLabelBracketOpen->hide();
    m_poLabelCheckFailed->hide();
    m_poLabelBracketClose->hide();
    m_poLabelCheckFailed->setToolTip(QStringLiteral("Error: "));

    // Both signals are relayed unchanged. vSetCheckOnStart blocks toggled, so a change made by the
    // program never reaches sigCheckOnStartToggled.
    connect(m_poButtonCheckVersion, &QPushButton::clicked, this, &AboutTab::sigCheckForNewVersion);
    connect(m_poCheckOnStartup, &QCheckBox::toggled, this, &AboutTab::sigCheckOnStartToggled);
}

void AboutTab::showEvent(QShowEvent* poEvent)
{
    // The flag makes the pixmap load only on the first show. Later shows keep the loaded pixmap.
    if (!m_bIconShown) {
        m_bIconShown = true;
        m_poLabelIcon->setPixmap(QPixmap(QStringLiteral(":/resources/images/veltrona_control.png")));
    }
    QWidget::showEvent(poEvent);
}

void AboutTab::vApplyCustomStyle(uint32_t dwCustomStyle)
{
    // Only this one style value gets the logo pixmap. For every other value, the "Developed by"
    // caption and the logo are hidden, which leaves just the icon and the product text in the
    // heading.
    if (dwCustomStyle == CUSTOM_STYLE_CUSTOMER) {
        m_poLabelLogo->setPixmap(QPixmap(QStringLiteral(":/resources/customstyle/logo.png")));
    } else {
        m_poLabelDevelopedBy->hide();
        m_poLabelLogo->hide();
    }
}

void AboutTab::vShowProgramVersion()
{
    m_poLabelProgramVersion->setText(VersionTexts::sProgramVersion());
}

void AboutTab::vShowDriverInfo(int32_t lDriverVersion, int32_t lKernelVersion1, int32_t lKernelVersion2,
                               int32_t lDriverType)
{
    // VersionTexts turns each raw number into text. The two kernel calls pass 1 or 2 to match
    // their label's row.
    m_poLabelLibVersion->setText(VersionTexts::sPackedVersion(lDriverVersion));
    m_poLabelKernelVersion1->setText(VersionTexts::sKernelVersion(lKernelVersion1, 1));
    m_poLabelKernelVersion2->setText(VersionTexts::sKernelVersion(lKernelVersion2, 2));
    m_poLabelDriverType->setText(VersionTexts::sDriverType(lDriverType));
}

void AboutTab::vSetCheckOnStart(bool bCheckOnStart)
{
    // The blocker suppresses toggled for this change only and is released at the end of the scope,
    // so loading a stored setting is not echoed back as a user's choice.
    const QSignalBlocker oBlock(m_poCheckOnStartup);
    m_poCheckOnStartup->setChecked(bCheckOnStart);
}

void AboutTab::vShowCheckFailed(const QString& sError)
{
    m_poLabelBracketOpen->show();
    m_poLabelCheckFailed->show();
    m_poLabelBracketClose->show();
    // The text is rebuilt from the prefix each time, so a repeated failure replaces the old error
    // instead of adding to it.
    m_poLabelCheckFailed->setToolTip(QStringLiteral("Error: ") + sError);
    // Said in words too, not only in the tool tip.
    m_poLabelCheckFailed->setAccessibleName(QStringLiteral("Check Failed"));
    m_poLabelCheckFailed->setAccessibleDescription(QStringLiteral("Error: ") + sError);
    Announce::vChanged(m_poLabelCheckFailed);
}
