// The yardstick of the start-up benchmark: a widgets program showing one
// dialog and ending at its first event-loop turn.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

int main(int argc, char* argv[])
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication oApp(argc, argv);
    QDialog oDialog;
    auto* poLayout = new QVBoxLayout(&oDialog);
    poLayout->addWidget(new QLabel(QStringLiteral("Minimal dialog"), &oDialog));
    oDialog.show();
    QMetaObject::invokeMethod(&oApp, &QApplication::quit, Qt::QueuedConnection);
    return QApplication::exec();
}
