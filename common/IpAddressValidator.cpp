/*
 * Checks text as a dotted-decimal IPv4 address with one regular expression used three ways:
 * anchored in pattern() for isValid(), unanchored in a Qt validator for line edits, and as the
 * gate of sWhyNotValid(). Once the pattern rejects the text, sWhyNotValid() finds a readable
 * reason by hand. Each function-local static is built on its first call, and pattern() builds
 * itself from expression().
 */
#include "common/IpAddressValidator.h"

#include <QRegularExpressionValidator>

namespace IpAddressValidator {

const QString& expression()
{
    // Alternatives in order: 250–255, 200–249, 100–199, then 0–99 with no leading zero, so "256"
    // and "01" both fail.
    static const QString sOctet = QStringLiteral("(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])");
    static const QString sExpression = QStringLiteral("(?:%1\\.){3}%1").arg(sOctet);
    return sExpression;
}

const QRegularExpression& pattern()
{
    static const QRegularExpression oPattern(QStringLiteral("^%1$").arg(expression()));
    return oPattern;
}

bool isValid(const QString& sAddress)
{
    return pattern().match(sAddress).hasMatch();
}

QValidator* create(QObject* poParent)
{
    // The validator anchors the expression itself.
    return new QRegularExpressionValidator(QRegularExpression(expression()), poParent);
}

QString sWhyNotValid(const QString& sAddress)
{
    if (isValid(sAddress))
        return QString();
    if (sAddress.isEmpty())
        return QStringLiteral("Enter the IPv4 address: four numbers 0 to 255 separated by dots, such as 192.168.1.7.");
    // A letter is reported before any count of parts, so "host.lan" names "h".
    for (const QChar c : sAddress)
        if (!c.isDigit() && c != QLatin1Char('.'))
            return QStringLiteral("\"%1\" is not allowed: an IPv4 address has only digits and dots (host names are "
                                  "not looked up).")
                .arg(c);
    const QStringList asParts = sAddress.split(QLatin1Char('.'));
    // For example "1.2.3.4.5" gives 5 parts. Fewer than four parts are only reported after every
    // part has been checked.
    if (asParts.size() > 4)
        return QStringLiteral("An IPv4 address has four numbers, this one has %1 parts.").arg(asParts.size());
    for (int i = 0; i < asParts.size(); ++i) {
        const QString& sPart = asParts.at(i);
        // "1.2.3." splits into "1", "2", "3", "", so the empty last part gives "Number 4 is
        // missing."
        if (sPart.isEmpty())
            return i + 1 == asParts.size()
                       ? QStringLiteral("Number %1 is missing.").arg(i + 1)
                       : QStringLiteral("Number %1 is empty (two dots in a row or a leading dot).").arg(i + 1);
        if (sPart.size() > 1 && sPart.startsWith(QLatin1Char('0')))
            return QStringLiteral("Number %1 (\"%2\") has a leading zero: write \"%3\" (a leading zero would be "
                                  "read as an octal number).")
                .arg(i + 1)
                .arg(sPart)
                .arg(sPart.toInt());
        // The length test covers digit runs too long for toInt(), which then returns 0; "0999"
        // never gets here because of the leading-zero test.
        if (sPart.size() > 3 || sPart.toInt() > 255)
            return QStringLiteral("Number %1 (%2) is above 255.").arg(i + 1).arg(sPart);
    }
    // Only fewer than four parts, each a valid number, reach this line, e.g. "10.0.1" gives "(3 so
    // far)".
    return QStringLiteral("An IPv4 address has four numbers separated by dots (%1 so far).").arg(asParts.size());
}

} // namespace IpAddressValidator
