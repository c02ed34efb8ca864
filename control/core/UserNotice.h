#ifndef USERNOTICE_H
#define USERNOTICE_H

#include <QMessageBox>

// The program's message boxes. In automatic mode nobody is there to click:
// the box goes to the trace log and to standard error instead, and its
// default answer is taken (the escape button when there is no default, else
// the first button), so a test harness never waits.
namespace UserNotice {

QMessageBox::StandardButton show(QWidget* poParent, QMessageBox::Icon eIcon, const QString& sTitle,
                                 const QString& sText, QMessageBox::StandardButtons oButtons = QMessageBox::Ok,
                                 QMessageBox::StandardButton eDefault = QMessageBox::NoButton);

inline QMessageBox::StandardButton information(QWidget* poParent, const QString& sTitle, const QString& sText)
{
    return show(poParent, QMessageBox::Information, sTitle, sText);
}
inline QMessageBox::StandardButton warning(QWidget* poParent, const QString& sTitle, const QString& sText)
{
    return show(poParent, QMessageBox::Warning, sTitle, sText);
}
inline QMessageBox::StandardButton critical(QWidget* poParent, const QString& sTitle, const QString& sText)
{
    return show(poParent, QMessageBox::Critical, sTitle, sText);
}

// Writes what a box would have shown to the trace log and standard error.
void vReportUnattended(const QString& sTitle, const QString& sText);
// The last of those reports ("title: text"), empty when there was none: the
// reason a harness reads in the result file when a run ends early.
QString sLastUnattended();

} // namespace UserNotice

#endif
