#ifndef DRIVERSTARTUP_H
#define DRIVERSTARTUP_H

#include <QString>
#include <cstdint>

// Decisions and texts of binding the driver library at start-up.
namespace DriverStartup {

// The oldest driver build this program runs with.
constexpr uint32_t MIN_DRIVER_BUILD = 8986;

// Text of the "Driver Library Error" box for a failed bind (empty for success).
QString sBindFailureText(uint32_t dwBindResult);

// A driver version word whose build is below the minimum; 0 (no answer) passes.
bool bDriverTooOld(int32_t lDriverVersion);

QString sVersionMismatchTitle();
QString sVersionMismatchText();

// Writes the program's banner into the driver's log.
void vWriteDriverLogBanner();

// Reads the driver log level from the driver settings store ("Debug",
// "LogLevel", default 1, stored when missing). False when the key cannot be
// created or read.
bool bReadDriverLogLevel(int32_t* plLogLevel);

} // namespace DriverStartup

#endif
