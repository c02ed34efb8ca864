#include "control/support/DlgInformation.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

DlgInformation::DlgInformation(QWidget* poParent) : QDialog(poParent)
{
    setWindowTitle(QStringLiteral("Support Information"));
    setModal(true);
    auto* poLayout = new QVBoxLayout(this);
    m_poTextEdit = new QTextEdit(this);
    m_poTextEdit->setObjectName(QStringLiteral("poTextEdit"));
    m_poTextEdit->setReadOnly(true);
    m_poTextEdit->setAccessibleName(QStringLiteral("Support information"));
    m_poTextEdit->setHtml(sSupportText());
    poLayout->addWidget(m_poTextEdit);

    auto* poButtons = new QHBoxLayout();
    poButtons->addStretch(1);
    m_poButtonClose = new QPushButton(QStringLiteral("Close"), this);
    m_poButtonClose->setObjectName(QStringLiteral("poButtonClose"));
    m_poButtonClose->setDefault(true);
    poButtons->addWidget(m_poButtonClose);
    poLayout->addLayout(poButtons);
    connect(m_poButtonClose, &QPushButton::clicked, this, &QDialog::accept);

    resize(640, 520);
}

QString DlgInformation::sSupportText()
{
    return QStringLiteral(
        "<h3>Background</h3>"
        "<p>The driver can log its complete communication with the cards and with the applications that use "
        "them. For performance reasons this logging is switched on and off by software: it stays off unless it "
        "is needed. A log file helps our support to find the cause of a problem quickly, and it helps you to "
        "debug your own application.</p>"
        "<h3>How to create a log file</h3>"
        "<ol>"
        "<li>Close the application that uses the product completely.</li>"
        "<li>Start the Control Center, go to the \"Support\" tab and set the highest log level \"3: Log all, "
        "including library calls\". A warning about the system performance is shown: confirm it.</li>"
        "<li>Change the log path if necessary.</li>"
        "<li>Note the log path and the file name.</li>"
        "<li>Close the Control Center.</li>"
        "<li>Run your application until the error occurs.</li>"
        "<li>Close your application.</li>"
        "<li>Copy the log file and send it to our support. Copy it at once: any application that uses the "
        "driver overwrites the log file again.</li>"
        "<li>Start the Control Center again and switch logging off or back to \"1: Log all Errors\".</li>"
        "</ol>");
}
