// The address rule of both programs as a line-edit validator that also tells
// whether the text is acceptable.
#ifndef NM_IPVALIDATOR_H
#define NM_IPVALIDATOR_H

#include <QRegularExpressionValidator>

class NM_IPValidator : public QRegularExpressionValidator
{
    Q_OBJECT

public:
    explicit NM_IPValidator(QObject* poParent = nullptr);

    State validate(QString& sInput, int& lPosition) const override;

signals:
    void sigOK(bool bAcceptable) const;
};

#endif
