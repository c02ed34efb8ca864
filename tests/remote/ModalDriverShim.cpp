// Stand-in for the shared modal driver until its implementation is in the
// test support library: the same interface on top of ModalAnswerer.
#include "ModalAnswerer.h"
#include "ModalDriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>

void ModalDriver::expect(const QString& sButtonText)
{
    ModalAnswerer::answer(sButtonText);
}

void ModalDriver::expectFile(const QString& sPath)
{
    ModalAnswerer::answerFile(sPath);
}

QList<ModalDriver::Seen> ModalDriver::seen()
{
    QList<Seen> aoSeen;
    for (const ModalAnswerer::Seen& o : ModalAnswerer::seen())
        aoSeen.append(Seen{o.sTitle, o.sText, o.sPressed, true});
    return aoSeen;
}

int ModalDriver::pending()
{
    return 0;
}

void ModalDriver::clear()
{
    ModalAnswerer::clear();
}

bool ModalDriver::waitSeen(int n, int lTimeoutMs)
{
    QElapsedTimer oTimer;
    oTimer.start();
    while (ModalAnswerer::seen().size() < n && oTimer.elapsed() < lTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return ModalAnswerer::seen().size() >= n;
}

bool ModalDriver::pressButton(QWidget* poDialog, const QString& sButtonText)
{
    return ModalAnswerer::pressButton(poDialog, sButtonText);
}
