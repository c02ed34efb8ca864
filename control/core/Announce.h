#ifndef ANNOUNCE_H
#define ANNOUNCE_H

class QWidget;

// Status changes a screen reader should speak without the user moving
// there: a test's verdict, an error of a set-up, the end of a search.
namespace Announce {

// poWidget's text (its accessible name) changed and is worth telling now:
// sends the name change and an alert for it.
void vChanged(QWidget* poWidget);

} // namespace Announce

#endif
