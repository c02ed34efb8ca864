#include "monitor/NM_IPDialog.h"

#include "monitor/NM_IPValidator.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

NM_IPDialog::NM_IPDialog(const QString& sNote, const QStringList& asAddresses, QWidget* poParent)
    : QDialog(poParent), m_poNote(new QLabel(sNote, this)),
      m_poListChoice(new QRadioButton(QStringLiteral("Select IP from list of discovered Lanbayes"), this)),
      m_poListGroup(new QGroupBox(this)),
      m_poHint(new QLabel(QStringLiteral("Use Veltrona Control Center to discover Lanbayes in your network."),
                          m_poListGroup)),
      m_poAddresses(new QComboBox(m_poListGroup)),
      m_poManualChoice(new QRadioButton(QStringLiteral("Enter IP manually"), this)),
      m_poManualGroup(new QGroupBox(this)), m_poManualAddress(new QLineEdit(m_poManualGroup)),
      m_poValidator(new NM_IPValidator(this)),
      m_poButtons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(QStringLiteral("IP address of Lanbay"));

    m_poAddresses->setAccessibleName(QStringLiteral("Discovered Lanbayes"));
    m_poManualAddress->setAccessibleName(QStringLiteral("IP address to monitor"));
    auto* poListLayout = new QVBoxLayout(m_poListGroup);
    poListLayout->addWidget(m_poHint);
    poListLayout->addWidget(m_poAddresses);

    auto* poManualLayout = new QVBoxLayout(m_poManualGroup);
    poManualLayout->addWidget(
        new QLabel(QStringLiteral("Please enter IP address of Lanbay or Remote Server to monitor."), m_poManualGroup));
    poManualLayout->addWidget(m_poManualAddress);
    m_poManualAddress->setPlaceholderText(QStringLiteral("Enter IP address"));
    m_poManualAddress->setValidator(m_poValidator);

    auto* poLayout = new QVBoxLayout(this);
    poLayout->addWidget(m_poNote);
    poLayout->addWidget(m_poListChoice);
    poLayout->addWidget(m_poListGroup);
    poLayout->addWidget(m_poManualChoice);
    poLayout->addWidget(m_poManualGroup);
    poLayout->addWidget(m_poButtons);
    m_poNote->setVisible(!sNote.isEmpty());

    m_poListChoice->setChecked(true);
    m_poManualGroup->setEnabled(false);
    m_poHint->setVisible(asAddresses.isEmpty());
    connect(m_poListChoice, &QRadioButton::toggled, m_poListGroup, &QGroupBox::setEnabled);
    connect(m_poManualChoice, &QRadioButton::toggled, m_poManualGroup, &QGroupBox::setEnabled);
    connect(m_poManualChoice, &QRadioButton::toggled, this, &NM_IPDialog::slConnectValidator);
    connect(m_poButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_poButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    if (asAddresses.isEmpty()) {
        m_poManualChoice->setChecked(true); // connects the validator to OK
        m_poManualAddress->selectAll();
        m_poListChoice->setEnabled(false);
        m_poAddresses->setVisible(false);
    } else {
        m_poAddresses->addItems(asAddresses);
    }
}

void NM_IPDialog::slConnectValidator(bool bConnect)
{
    QPushButton* poOk = m_poButtons->button(QDialogButtonBox::Ok);
    if (bConnect) {
        // A key the validator refuses is reported as not acceptable, but the
        // line edit then keeps its acceptable text: OK follows the text as it
        // stands once the edit is done.
        connect(m_poValidator, &NM_IPValidator::sigOK, this, &NM_IPDialog::slCheckText,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        slCheckText();
    } else {
        disconnect(m_poValidator, &NM_IPValidator::sigOK, this, &NM_IPDialog::slCheckText);
        poOk->setEnabled(true);
    }
}

void NM_IPDialog::slCheckText()
{
    if (!m_poManualChoice->isChecked())
        return;
    QString sText = m_poManualAddress->text();
    int lPosition = 0;
    const QSignalBlocker oQuiet(m_poValidator);
    m_poButtons->button(QDialogButtonBox::Ok)
        ->setEnabled(m_poValidator->validate(sText, lPosition) == QValidator::Acceptable);
}

QString NM_IPDialog::sAddress() const
{
    if (m_poListChoice->isChecked())
        return m_poAddresses->currentText();
    if (m_poManualChoice->isChecked())
        return m_poManualAddress->text();
    return QString();
}
