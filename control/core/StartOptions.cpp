#include "control/core/StartOptions.h"

StartOptions g_oStartOptions;
bool g_bDisableCCLogging = true;
int32_t g_lDriverLogLevel = 1;
