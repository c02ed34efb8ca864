#include "monitor/NM_StateModel.h"

#include "common/LanbayMonitor.h"

#include <QRegularExpression>
#include <QTextDocument>
#include <array>

namespace {

const char* const REMOTE_SERVER = "Remote Server";

struct StateRow
{
    int32_t lQueryState;
    NM_Label::STATE eLabel;
    const char* szPrefix; // the message is prefix + kind + suffix
    const char* szSuffix;
};

constexpr std::array<StateRow, 4> STATE_ROWS{{
    {LanbayMonitor::STATE_NO_REPLY, NM_Label::STATE_NO_CONNECTION, "No connection to ", "."},
    {LanbayMonitor::STATE_USED_ELSEWHERE, NM_Label::STATE_USED_ELSEWHERE, "", " is now used by another PC."},
    {LanbayMonitor::STATE_USED_HERE, NM_Label::STATE_USED_HERE, "", " is now used by this PC."},
    {LanbayMonitor::STATE_FREE, NM_Label::STATE_AVAILABLE, "", " is now available."},
}};

const StateRow& row(int32_t lQueryState)
{
    for (const StateRow& o : STATE_ROWS) {
        if (o.lQueryState == lQueryState)
            return o;
    }
    return STATE_ROWS[0];
}

} // namespace

QString NM_StateModel::sDeviceKind(const QByteArray& baName)
{
    if (baName.isEmpty())
        return QLatin1String(REMOTE_SERVER);
    static const QRegularExpression s_oGenerator(QStringLiteral("QX\\d\\.6"));
    static const QRegularExpression s_oHybrid(QStringLiteral("QX\\d\\.8"));
    const QString sName = QString::fromLatin1(baName);
    if (s_oGenerator.match(sName).hasMatch())
        return QStringLiteral("generatorLANBAY");
    if (s_oHybrid.match(sName).hasMatch())
        return QStringLiteral("hybridLANBAY");
    return QStringLiteral("digitizerLANBAY");
}

void NM_StateModel::vSetAddress(const QString& sAddress)
{
    m_sAddress = sAddress;
    m_sKind.clear();
    m_sTitle.clear();
}

NM_StateModel::Display NM_StateModel::oApply(int32_t lQueryState, const QByteArray& baName)
{
    // Only a reply tells what the device is: a LAN box that does not answer
    // is not a remote server, it keeps the kind and title it answered with.
    if (lQueryState != LanbayMonitor::STATE_NO_REPLY) {
        if (m_sKind.isEmpty())
            m_sKind = sDeviceKind(baName);
        m_sTitle = baName.isEmpty() ? QLatin1String(REMOTE_SERVER) : QString::fromLatin1(baName);
    }
    const QString& sKind = m_sKind.isEmpty() ? m_sAddress : m_sKind;
    const StateRow& oRow = row(lQueryState);
    Display oDisplay;
    oDisplay.eLabel = oRow.eLabel;
    oDisplay.oColour = NM_Label::oStateColour(oRow.eLabel);
    oDisplay.sMessage = QLatin1String(oRow.szPrefix) + sKind + QLatin1String(oRow.szSuffix);
    oDisplay.sTitle = m_sTitle.isEmpty() ? m_sAddress : m_sTitle;
    oDisplay.bWebInterface = !baName.isEmpty();
    oDisplay.bBalloon = lQueryState != m_lLastState && m_bShowMessages && m_lLastState != NO_STATE;
    m_lLastState = lQueryState;
    return oDisplay;
}

QString NM_StateModel::sHelpText(const QString& sKind)
{
    return QStringLiteral("This tool monitors the state of one digitizerLANBAY or generatorLANBAY.\n") +
           QStringLiteral("The different colors denote the following states:\n") + QStringLiteral(" - green:\t") +
           sKind + QStringLiteral(" is available for use\n") + QStringLiteral(" - cyan:\t\t") + sKind +
           QStringLiteral(" is used by this PC\n") + QStringLiteral(" - yellow:\t") + sKind +
           QStringLiteral(" is in use by other PC\n") + QStringLiteral(" - red:\t\t") + sKind +
           QStringLiteral(" is not available (powered off or network error)\n") + QStringLiteral("\n") +
           QStringLiteral("Left-click the system tray icon to toggle visibility of main window.\n") +
           QStringLiteral("Right-click the system tray icon to bring up a context menu.\n");
}

QString NM_StateModel::sAsShownText(const QString& sText)
{
    return Qt::mightBeRichText(sText) ? Qt::convertFromPlainText(sText, Qt::WhiteSpaceNoWrap) : sText;
}
