#include "monitor/NM_IPValidator.h"

#include "common/IpAddressValidator.h"

NM_IPValidator::NM_IPValidator(QObject* poParent)
    : QRegularExpressionValidator(QRegularExpression(IpAddressValidator::expression()), poParent)
{
}

QValidator::State NM_IPValidator::validate(QString& sInput, int& lPosition) const
{
    const State eState = QRegularExpressionValidator::validate(sInput, lPosition);
    emit sigOK(eState == Acceptable);
    return eState;
}
