#include "control/mapping/CDlgSelectDevice.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

CDlgSelectDevice::CDlgSelectDevice(QMap<QString, QString>& roDevices, QWidget* poParent)
    : QDialog(poParent), m_roDevices(roDevices)
{
    setWindowTitle(QStringLiteral("Select Device"));
    auto* poLayout = new QVBoxLayout(this);
    m_poListWidgetDevices = new QListWidget(this);
    m_poListWidgetDevices->setObjectName(QStringLiteral("poListWidgetDevices"));
    m_poListWidgetDevices->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_poListWidgetDevices->addItems(roDevices.keys());
    m_poListWidgetDevices->setAccessibleName(QStringLiteral("Remote devices to map"));
    poLayout->addWidget(m_poListWidgetDevices);
    m_poButtonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_poButtonBox->setObjectName(QStringLiteral("poButtonBox"));
    poLayout->addWidget(m_poButtonBox);
    // Long VISA names stay readable.
    resize(520, 300);

    connect(m_poButtonBox, &QDialogButtonBox::accepted, this, &CDlgSelectDevice::slAccept);
    connect(m_poButtonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_poListWidgetDevices, &QListWidget::itemDoubleClicked, this, &CDlgSelectDevice::slItemDoubleClicked);
}

void CDlgSelectDevice::slAccept()
{
    for (int i = 0; i < m_poListWidgetDevices->count(); ++i) {
        const QListWidgetItem* poItem = m_poListWidgetDevices->item(i);
        if (!poItem->isSelected())
            m_roDevices.remove(poItem->text());
    }
    accept();
}

void CDlgSelectDevice::slItemDoubleClicked(QListWidgetItem* poItem)
{
    // The double-clicked entry counts as chosen even if the click toggled it off.
    if (poItem)
        poItem->setSelected(true);
    slAccept();
}
