/*
 * Turns the raw name and identification buffers of one LAN discovery into two lists without
 * duplicates: resource names to open, and addresses that answered without a card. The buffer
 * overload reads both buffer sets into byte arrays and hands them to the array overload, which
 * does all the filtering. eReport and the text builders use only the Result, so they need no
 * driver.
 */
#include "control/app/DiscoveryEvaluation.h"

#include "control/app/DiscoveryBuffers.h"
#include "control/core/VendorWebPages.h"

#include <algorithm>

namespace {

bool bPrintable(const QByteArray& baText)
{
    // Accepts only bytes from 0x21 to 0x7E, so a space, a control byte or any byte from 0x7F up
    // fails whether char is signed or not. An empty array passes.
    return std::all_of(baText.cbegin(), baText.cend(), [](char c) { return c > 0x20 && c < 0x7F; });
}

} // namespace

DiscoveryEvaluation::Result DiscoveryEvaluation::oEvaluate(const DiscoveryBuffers& oVisa, const DiscoveryBuffers& oIdn)
{
    QVector<QByteArray> abaVisa;
    QVector<QByteArray> abaIdn;
    for (uint32_t i = 0; i < MAX_DEVICES; ++i) {
        // A name that fills its buffer to the last byte has lost its end.
        const QByteArray baVisa = oVisa.baEntry(i);
        // A name as long as its buffer means qstrnlen found no zero in it. It becomes an empty
        // array, which then fails the resource-name prefix test.
        abaVisa.append(static_cast<uint32_t>(baVisa.size()) < oVisa.dwLength() ? baVisa : QByteArray());
        abaIdn.append(oIdn.baEntry(i));
    }
    return oEvaluate(abaVisa, abaIdn);
}

DiscoveryEvaluation::Result DiscoveryEvaluation::oEvaluate(const QVector<QByteArray>& abaVisa,
                                                           const QVector<QByteArray>& abaIdn)
{
    Result oResult;
    // Pairs are matched by index, so the shorter list and the 50-entry cap bound the loop, and
    // extra entries of the longer list are ignored.
    const int iCount = std::min({abaVisa.size(), abaIdn.size(), static_cast<int>(MAX_DEVICES)});
    for (int i = 0; i < iCount; ++i) {
        QByteArray baIdn = abaIdn.at(i);
        const int iZero = baIdn.indexOf('\0');
        if (iZero >= 0)
            baIdn.truncate(iZero);
        if (!baIdn.startsWith("Veltrona"))
            continue;
        QByteArray baVisa = abaVisa.at(i);
        if (baVisa.indexOf('\0') >= 0)
            baVisa.truncate(baVisa.indexOf('\0'));
        if (baVisa.size() >= static_cast<int>(VISA_LEN) || !baVisa.startsWith("TCPIP") || !bPrintable(baVisa))
            continue;
        const QList<QByteArray> abaFields = baIdn.split(',');
        if (abaFields.size() > 1 && abaFields.at(1) == "no card") {
            const QStringList asParts = QString::fromLatin1(baVisa).split(QStringLiteral("::"));
            const QString sAddress = asParts.size() > 1 ? asParts.at(1) : QString();
            if (!sAddress.isEmpty() && !oResult.asNonWorking.contains(sAddress))
                oResult.asNonWorking.append(sAddress);
            continue;
        }
        const QString sName = QString::fromLatin1(baVisa);
        if (!oResult.asFound.contains(sName))
            oResult.asFound.append(sName);
    }
    return oResult;
}

DiscoveryEvaluation::Report DiscoveryEvaluation::eReport(const Result& oResult)
{
    if (!oResult.asNonWorking.isEmpty())
        return Report::NonWorking;
    // Non-working addresses outrank found names, so a discovery with both still reports
    // NonWorking.
    return oResult.asFound.isEmpty() ? Report::NothingFound : Report::None;
}

QString DiscoveryEvaluation::sNothingFoundTitle()
{
    return QStringLiteral("No Lanbay or remote card found");
}

QString DiscoveryEvaluation::sNothingFoundText()
{
    const QString sPage = VendorWebPages::sDiscoveryHelpUrl();
    return QStringLiteral("Discovery could not detect any Lanbayes or remote cards.<br/>Please check if the Lanbay is "
                          "running and showing a green LAN LED, or that the Remote Server has been started.<br/><br/>"
                          "If you still cannot detect your device please check<br/><a href=\"%1\">%1</a><br/>for "
                          "further information.")
        .arg(sPage.toHtmlEscaped());
}

QString DiscoveryEvaluation::sNonWorkingTitle()
{
    return QStringLiteral("Non-working Lanbay or remote card found");
}

QString DiscoveryEvaluation::sNonWorkingText(const QStringList& asAddresses)
{
    QString sText = QStringLiteral("Discovery detected a Lanbay or remote server at the following IP(s):");
    // The addresses come from the network: shown as text, never as markup.
    for (const QString& sAddress : asAddresses)
        sText += QStringLiteral("<div style=\"margin-left: 20px\">%1</div>").arg(sAddress.toHtmlEscaped());
    sText += QStringLiteral("<br/><div style=\"margin-left: 0px\">but no cards where found at that IP.</div>");
    return sText;
}
