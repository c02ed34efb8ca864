#ifndef DEMOSERIESTABLE_H
#define DEMOSERIESTABLE_H

#include <cstdint>

// The series a demo card can be of, in the order of the dialog's series box,
// with their default model and the rules that depend on the series.
struct DemoSeries
{
    uint32_t dwSeries;
    const char* pszName;
    uint32_t dwDefaultType;
    // Captions of the boxes that change with the series; null keeps the
    // default caption.
    const char* pszStarhub5;
    const char* pszStarhub16;
    const char* pszDigitalSmb;
    const char* pszDds20;
    bool bStarhubAvailable;
    // The older generation: a second reference quartz instead of hardware
    // modifications, and the acquisition modes pre-checked.
    bool bOlderGeneration;
};

class DemoSeriesTable
{
public:
    static const DemoSeries* paoSeries(int32_t* plCount);
    // The series of a type code, or null.
    static const DemoSeries* poFind(uint32_t dwType);
    // "Unknown" for a series that is not listed.
    static const char* pszName(uint32_t dwType);
};

#endif
