// Builds the register map of a simulated card from its description: what a
// card of its series answers by default, then the description's own values.
#ifndef SIMCARDBUILDER_H
#define SIMCARDBUILDER_H

#include "SimCard.h"

#include <memory>

namespace SimCardBuilder {

// Function type of a card code as the inventory reads it from register 2001
// (1 analog in, 2 analog out, 4 digital in, 16 digital in/out).
int32_t lFunctionTypeOf(uint32_t dwType);

// Card name as the control center shows it ("Eon.4451-x4"), for answers
// that name a card (identification).
QString sModelName(uint32_t dwType);

// Number of multi-purpose I/O lines a card of this type and features has.
int32_t lXioLineCount(uint32_t dwType, uint32_t dwFeatures);

std::shared_ptr<SimCard> poBuild(const SimCardSpec& oSpec, int32_t lListIndex);

} // namespace SimCardBuilder

#endif
