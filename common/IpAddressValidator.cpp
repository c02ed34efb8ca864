#include "common/IpAddressValidator.h"

#include <QRegularExpressionValidator>

namespace IpAddressValidator {

const QString& expression()
{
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

} // namespace IpAddressValidator
