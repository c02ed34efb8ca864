/*
 * Builds a modal dialog that asks for a LAN box model and its IP address. The three combo boxes
 * form a cascade: the chosen series refills the family box from LanbayModelTable, and the chosen
 * family refills the channel box, whose item data is the model code that dwModelCode returns.
 * Every edit of the address runs IpAddressValidator; its reason text is shown under the field, and
 * OK is enabled only while that text is empty. The constructor adds the series items and then runs
 * the cascade and the OK check itself, so the dialog opens consistent whichever signals have
 * fired.
 */
#include "control/app/CDlgLanbayManualIP.h"

#include "common/IpAddressValidator.h"
#include "control/core/LanbayModelTable.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CDlgLanbayManualIP::CDlgLanbayManualIP(QWidget* poParent) : QDialog(poParent)
{
    setWindowTitle(QStringLiteral("Add Lanbay manually"));

    auto* poGroupType = new QGroupBox(QStringLiteral("Lanbay type"), this);
    poGroupType->setToolTip(QStringLiteral("Select the Lanbay type that you want to add. A wrong type may causes "
                                           "errors during open or undetected channels in Scopix6."));
    // All three boxes are children of the group box, which owns them and lays them out in one row
    // between the separator labels.
    m_poComboSeries = new QComboBox(poGroupType);
    m_poComboSeries->setToolTip(QStringLiteral("Select the Lanbay series."));
    m_poComboFamily = new QComboBox(poGroupType);
    m_poComboFamily->setToolTip(QStringLiteral("Select the Lanbay family and speed grade."));
    m_poComboChannels = new QComboBox(poGroupType);
    m_poComboChannels->setToolTip(QStringLiteral("Select the number of channels."));
    // The three boxes spell one model name (series.family-channels): each
    // says which part it is.
    m_poComboSeries->setAccessibleName(QStringLiteral("Lanbay type: series"));
    m_poComboFamily->setAccessibleName(QStringLiteral("Lanbay type: family"));
    m_poComboChannels->setAccessibleName(QStringLiteral("Lanbay type: channels"));
    auto* poTypeLayout = new QHBoxLayout(poGroupType);
    poTypeLayout->addWidget(m_poComboSeries);
    poTypeLayout->addWidget(new QLabel(QStringLiteral("."), poGroupType));
    poTypeLayout->addWidget(m_poComboFamily);
    poTypeLayout->addWidget(new QLabel(QStringLiteral("-"), poGroupType));
    poTypeLayout->addWidget(m_poComboChannels);

    auto* poGroupAddress = new QGroupBox(QStringLiteral("IP address"), this);
    poGroupAddress->setToolTip(QStringLiteral("IP address of the Lanbay"));
    m_poEditAddress = new QLineEdit(poGroupAddress);
    m_poEditAddress->setToolTip(QStringLiteral("IP address of the Lanbay"));
    m_poEditAddress->setPlaceholderText(QStringLiteral("Enter IP address"));
    // Every key stays in the field: what is not yet an address is named
    // below it and keeps OK off, instead of keys being dropped unseen.
    m_poEditAddress->setAccessibleName(QStringLiteral("IP address"));
    // Holds the validator's reason for the current text; an empty label means the address is
    // accepted.
    m_poLabelAddressProblem = new QLabel(poGroupAddress);
    m_poLabelAddressProblem->setObjectName(QStringLiteral("m_poLabelAddressProblem"));
    // Plain text, so a reason that contains markup characters is shown as typed and not
    // interpreted as rich text; word wrap keeps a long reason inside the group's width.
    m_poLabelAddressProblem->setTextFormat(Qt::PlainText);
    m_poLabelAddressProblem->setWordWrap(true);
    m_poLabelAddressProblem->setAccessibleName(QStringLiteral("Address problem"));
    auto* poAddressLayout = new QVBoxLayout(poGroupAddress);
    poAddressLayout->addWidget(m_poEditAddress);
    poAddressLayout->addWidget(m_poLabelAddressProblem);

    // OK starts out enabled; the slUpdateOkButtonState call at the end of the constructor sets its
    // real state before the dialog is shown.
    m_poButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* poLayout = new QVBoxLayout(this);
    poLayout->addWidget(poGroupType);
    poLayout->addWidget(poGroupAddress);
    poLayout->addWidget(m_poButtons);

    // OK and Cancel only end the dialog; the fields are read afterwards through sIpAddress,
    // dwModelCode and dwInstrumentCount.
    connect(m_poButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_poButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // QOverload picks the int form of currentIndexChanged, because Qt 5 also declares the signal
    // with a QString argument.
    connect(m_poComboSeries, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CDlgLanbayManualIP::slLanbaySeriesChanged);
    connect(m_poComboFamily, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CDlgLanbayManualIP::slLanbayFamilyAndSpeedChanged);
    // textChanged fires on every keystroke and also on setText, so the problem label and the OK
    // state always match the field's current text.
    connect(m_poEditAddress, &QLineEdit::textChanged, this, &CDlgLanbayManualIP::slUpdateOkButtonState);

    // The item data carries the series constant, which slLanbaySeriesChanged reads back through
    // itemData().toUInt().
    m_poComboSeries->addItem(QStringLiteral("QX2"), LanbayModelTable::SERIES_QX2);
    m_poComboSeries->addItem(QStringLiteral("QX6"), LanbayModelTable::SERIES_QX6);
    // The connections above already exist, so filling the series box can run the cascade through
    // its signal; the explicit calls below make sure it has run either way.
    m_poComboSeries->setCurrentIndex(0);
    slLanbaySeriesChanged(0);
    slUpdateOkButtonState();
}

void CDlgLanbayManualIP::slLanbaySeriesChanged(int lIndex)
{
    // Clearing and refilling fires the family signal; the channels follow
    // the final selection only.
    const QSignalBlocker oBlock(m_poComboFamily);
    m_poComboFamily->clear();
    // An index of -1 (empty series box) gives an invalid QVariant, which converts to series 0.
    const uint32_t dwSeries = m_poComboSeries->itemData(lIndex).toUInt();
    for (const LanbayModelTable::Choice& oChoice : LanbayModelTable::aoFamilyChoices(dwSeries))
        m_poComboFamily->addItem(oChoice.sText, oChoice.dwData);
    // On an empty family list the current index stays -1, and the call below then only empties the
    // channel box.
    m_poComboFamily->setCurrentIndex(0);
    // The family box's signals are blocked, so the channel refill is called here by hand, once,
    // with the final index.
    slLanbayFamilyAndSpeedChanged(m_poComboFamily->currentIndex());
}

void CDlgLanbayManualIP::slLanbayFamilyAndSpeedChanged(int lIndex)
{
    // Cleared before the index test, so an index of -1 or a family without channel choices leaves
    // the box empty, and dwModelCode then returns 0.
    m_poComboChannels->clear();
    if (lIndex < 0)
        return;
    const uint32_t dwFamily = m_poComboFamily->itemData(lIndex).toUInt();
    for (const LanbayModelTable::Choice& oChoice : LanbayModelTable::aoChannelChoices(dwFamily))
        m_poComboChannels->addItem(oChoice.sText, oChoice.dwData);
}

void CDlgLanbayManualIP::slUpdateOkButtonState()
{
    // The same string both fills the label and gates OK, so the message shown and the button state
    // cannot disagree.
    const QString sWhy = IpAddressValidator::sWhyNotValid(m_poEditAddress->text());
    m_poLabelAddressProblem->setText(sWhy);
    // The Ok button exists because the button box was built with QDialogButtonBox::Ok.
    m_poButtons->button(QDialogButtonBox::Ok)->setEnabled(sWhy.isEmpty());
}

QString CDlgLanbayManualIP::sIpAddress() const
{
    // Returns the text exactly as typed; this getter does not check it, so only the OK gating
    // keeps it valid.
    return m_poEditAddress->text();
}

uint32_t CDlgLanbayManualIP::dwModelCode() const
{
    // An empty channel box has index -1; that case yields 0, the "no model" value.
    return m_poComboChannels->currentIndex() < 0 ? 0 : m_poComboChannels->currentData().toUInt();
}

uint32_t CDlgLanbayManualIP::dwInstrumentCount() const
{
    // Derived from the model code alone; a code of 0 is passed on to the table as well.
    return LanbayModelTable::dwInstrumentCount(dwModelCode());
}
