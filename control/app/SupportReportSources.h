#ifndef SUPPORTREPORTSOURCES_H
#define SUPPORTREPORTSOURCES_H

#include "control/support/SupportReport.h"

struct VersionList;

// What the program hands the support report, for both ways of asking (the
// Support tab and --support-report): the information tree as text, each
// card's firmware held against the firmware folder and the version list,
// and the stored device mapping held against the cards present.
namespace SupportReportSources {

// poVersionList: the version list this program has read, or null; it is
// copied, and the report never fetches one itself. The firmware folder is
// the one the preferences name now.
SupportReport::Sources oMake(const VersionList* poVersionList);

} // namespace SupportReportSources

#endif
