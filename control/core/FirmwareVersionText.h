#ifndef FIRMWAREVERSIONTEXT_H
#define FIRMWAREVERSIONTEXT_H

#include <QString>
#include <cstdint>

// The firmware version words of a card as people read them: the
// information tree and the exporter's info labels show the same texts.
class FirmwareVersionText
{
public:
    // "%1.%2": high and low 16 bits (older series, base and module versions).
    static QString sHalfWords(int32_t lWord);
    // "%1.%2": bits 16-19 and bits 0-11 (two digits) of a component word.
    static QString sComponentVersion(int32_t lWord);
    // " (Prototype rev: 0x%1)" when the top nibble is set, else " (Standard)".
    static QString sComponentDecoration(int32_t lWord);
    // "2.%1": the golden image of Main Control, bits 0-11 (two digits).
    static QString sGoldenVersion(int32_t lGolden);
    // The running Main Control (210002) with its decoration: Standard,
    // Golden, or a customer firmware's code and prototype revision.
    static QString sActiveControlVersion(int32_t lActive, int32_t lGolden);
};

#endif
