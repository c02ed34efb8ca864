// Draws the programs' icons for the hicolor theme: the Control Center (a
// card's signal on the product's blue) and the LAN box monitor (a box with
// its status light). Shapes only, no text, so that every size stays sharp
// and no font or display is needed at build time.
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cmath>
#include <cstdio>

namespace {

void background(QPainter& oPainter, double d, const QColor& oTop, const QColor& oBottom)
{
    QLinearGradient oGradient(0, 0, 0, d);
    oGradient.setColorAt(0, oTop);
    oGradient.setColorAt(1, oBottom);
    oPainter.setPen(Qt::NoPen);
    oPainter.setBrush(oGradient);
    const double dMargin = d * 0.06;
    oPainter.drawRoundedRect(QRectF(dMargin, dMargin, d - 2 * dMargin, d - 2 * dMargin), d * 0.18, d * 0.18);
}

void controlCenter(QPainter& oPainter, double d)
{
    background(oPainter, d, QColor(0x1f, 0x5f, 0xa8), QColor(0x0d, 0x2f, 0x5c));
    // Grid of a measurement screen.
    QPen oGrid(QColor(255, 255, 255, 60), std::max(1.0, d / 96));
    oPainter.setPen(oGrid);
    for (int i = 1; i < 4; ++i) {
        oPainter.drawLine(QPointF(d * 0.16, d * (0.16 + 0.17 * i)), QPointF(d * 0.84, d * (0.16 + 0.17 * i)));
        oPainter.drawLine(QPointF(d * (0.16 + 0.17 * i), d * 0.16), QPointF(d * (0.16 + 0.17 * i), d * 0.84));
    }
    // A damped signal across the screen.
    QPainterPath oSignal;
    for (int i = 0; i <= 64; ++i) {
        const double x = i / 64.0;
        const double y = 0.5 - 0.28 * std::exp(-2.2 * x) * std::sin(x * 6.0 * M_PI);
        const QPointF oPoint(d * (0.16 + 0.68 * x), d * y);
        if (i == 0)
            oSignal.moveTo(oPoint);
        else
            oSignal.lineTo(oPoint);
    }
    QPen oPen(QColor(0x7f, 0xe0, 0xff), std::max(1.5, d / 20), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    oPainter.setPen(oPen);
    oPainter.setBrush(Qt::NoBrush);
    oPainter.drawPath(oSignal);
}

void lanbayMonitor(QPainter& oPainter, double d)
{
    background(oPainter, d, QColor(0x3a, 0x45, 0x52), QColor(0x1c, 0x22, 0x29));
    // The box front with its slots.
    oPainter.setPen(Qt::NoPen);
    oPainter.setBrush(QColor(0xd8, 0xdd, 0xe3));
    oPainter.drawRoundedRect(QRectF(d * 0.16, d * 0.36, d * 0.68, d * 0.36), d * 0.05, d * 0.05);
    oPainter.setBrush(QColor(0x5a, 0x66, 0x73));
    for (int i = 0; i < 3; ++i)
        oPainter.drawRect(QRectF(d * (0.22 + 0.13 * i), d * 0.44, d * 0.09, d * 0.2));
    // Status light: available.
    oPainter.setBrush(QColor(0x3c, 0xd0, 0x5a));
    oPainter.drawEllipse(QPointF(d * 0.72, d * 0.54), d * 0.07, d * 0.07);
    // Network line above the box.
    QPen oPen(QColor(0x7f, 0xe0, 0xff), std::max(1.5, d / 24), Qt::SolidLine, Qt::RoundCap);
    oPainter.setPen(oPen);
    oPainter.drawLine(QPointF(d * 0.5, d * 0.16), QPointF(d * 0.5, d * 0.36));
    oPainter.drawLine(QPointF(d * 0.3, d * 0.2), QPointF(d * 0.7, d * 0.2));
}

} // namespace

// IconPainter <output folder> <size>...: writes <folder>/<size>x<size>/<name>.png
int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <folder> <size>...\n", argv[0]);
        return 2;
    }
    const QString sFolder = QString::fromLocal8Bit(argv[1]);
    for (int a = 2; a < argc; ++a) {
        const int lSize = QString::fromLatin1(argv[a]).toInt();
        if (lSize < 8 || lSize > 1024)
            return 2;
        const struct
        {
            const char* szName;
            void (*fnDraw)(QPainter&, double);
        } aoIcons[] = {{"vdaqcontrol", controlCenter}, {"lanbaymonitor", lanbayMonitor}};
        for (const auto& oIcon : aoIcons) {
            QImage oImage(lSize, lSize, QImage::Format_ARGB32_Premultiplied);
            oImage.fill(Qt::transparent);
            QPainter oPainter(&oImage);
            oPainter.setRenderHint(QPainter::Antialiasing);
            oIcon.fnDraw(oPainter, lSize);
            oPainter.end();
            const QString sPath =
                QStringLiteral("%1/%2x%2/%3.png").arg(sFolder).arg(lSize).arg(QLatin1String(oIcon.szName));
            if (!oImage.save(sPath, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(sPath));
                return 1;
            }
        }
    }
    return 0;
}
