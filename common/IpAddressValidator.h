#ifndef IPADDRESSVALIDATOR_H
#define IPADDRESSVALIDATOR_H

#include <QRegularExpression>
#include <QString>

class QValidator;
class QObject;

// Four dotted decimal numbers 0 to 255: the one address rule of both programs.
namespace IpAddressValidator {

// The expression without anchors, for validators that anchor it themselves.
const QString& expression();
const QRegularExpression& pattern();
bool isValid(const QString& sAddress);
// A validator for line edits (owned by poParent).
QValidator* create(QObject* poParent);
// Why sAddress is not such an address, in words for the user ("number 4
// (\"01\") has a leading zero..."); empty when it is one.
QString sWhyNotValid(const QString& sAddress);

} // namespace IpAddressValidator

#endif
