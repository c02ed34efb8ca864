#include "control/support/DlgCheckNewVersion.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DlgCheckNewVersion::DlgCheckNewVersion(const QString& sText, bool bShowDownload, const QString& sDownloadCaption,
                                       QWidget* poParent)
    : QDialog(poParent)
{
    setObjectName(QStringLiteral("DlgCheckNewVersion"));
    setWindowTitle(QStringLiteral("New version check"));
    resize(370, 86);
    auto* poLayout = new QVBoxLayout(this);
    poLabelText = new QLabel(sText, this);
    poLabelText->setObjectName(QStringLiteral("poLabelText"));
    poLayout->addWidget(poLabelText);
    auto* poRow = new QHBoxLayout;
    poCheckBoxHide = new QCheckBox(QStringLiteral("Do not show again"), this);
    poCheckBoxHide->setObjectName(QStringLiteral("poCheckBoxHide"));
    poRow->addWidget(poCheckBoxHide);
    poRow->addStretch(1);
    poButtonDownload = new QPushButton(QStringLiteral("Download"), this);
    poButtonDownload->setObjectName(QStringLiteral("poButtonDownload"));
    poRow->addWidget(poButtonDownload);
    poButtonClose = new QPushButton(QStringLiteral("Close"), this);
    poButtonClose->setObjectName(QStringLiteral("poButtonClose"));
    poRow->addWidget(poButtonClose);
    poLayout->addLayout(poRow);

    if (!bShowDownload)
        poButtonDownload->hide();
    else if (!sDownloadCaption.isEmpty())
        poButtonDownload->setText(sDownloadCaption);
    poButtonDownload->setDefault(bShowDownload);
    connect(poButtonDownload, &QPushButton::clicked, this, &DlgCheckNewVersion::slDownloadButton);
    connect(poButtonClose, &QPushButton::clicked, this, &QDialog::close);
}

bool DlgCheckNewVersion::bHideChecked() const
{
    return poCheckBoxHide->isChecked();
}

void DlgCheckNewVersion::slDownloadButton()
{
    m_bDownloadPressed = true;
    close();
}
