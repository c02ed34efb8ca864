#include "control/diagnostics/CGraphEvent.h"

CGraphEvent::CGraphEvent(const QImage& oImage) : QEvent(TYPE), m_oImage(oImage) {}
