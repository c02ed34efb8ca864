#ifndef SUPPORTREPORTRUN_H
#define SUPPORTREPORTRUN_H

#include <QString>
#include <cstdint>

// "vdaqcontrol --support-report FILE": the report without a window (no
// display needed). Binds the driver library, collects, writes FILE, prints
// its path on standard output and returns 0; on a failure returns 2 with
// the reason on standard error.
namespace SupportReportRun {

constexpr int32_t EXIT_OK = 0;
constexpr int32_t EXIT_FAILED = 2;

int32_t lRun(const QString& sPath);

} // namespace SupportReportRun

#endif
