// The one place where behaviour beyond plain registers joins the simulated
// cards: firmware image checks, on-board memory and transfers, calibration,
// JTAG and EEPROM models. The library and vdaq-simbox call these; each new
// model registers itself here instead of growing the library's dispatch.
#ifndef SIMEXTENSIONS_H
#define SIMEXTENSIONS_H

class SimCard;

namespace SimExtensions {

// Once, when the library (or a box) starts: process-wide checks such as
// SimCard::vSetConfigWriteCheck.
void vInstall();

// For every card after its registers are set up: hooks of that card
// (SimCard::vSetHook) by series, function type or scenario values.
void vOnCardBuilt(SimCard& oCard);

} // namespace SimExtensions

#endif
