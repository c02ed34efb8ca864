// The command line of vdaq-simbox turned into the box it plays.
#ifndef SIMBOXOPTIONS_H
#define SIMBOXOPTIONS_H

#include "SimScenario.h"

#include <QStringList>

namespace SimBoxOptions {

// Returns false with sError (and the help text in sHelp) when the options
// cannot describe a box; bHelpOnly when --help was asked for.
bool bParse(const QStringList& asArguments, SimBoxSpec& oBox, QString& sError, QString& sHelp, bool& bHelpOnly);

} // namespace SimBoxOptions

#endif
