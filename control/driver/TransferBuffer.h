#ifndef TRANSFERBUFFER_H
#define TRANSFERBUFFER_H

#include <cstdint>

// Page-aligned buffers for card transfers. With bPage or a length above 4095
// bytes whole pages are mapped (read/write, zero-filled); otherwise a
// 4096-byte-aligned, zero-filled heap block. Returns null on failure.
void* AllocTransferBuffer(uint64_t qwLength, bool bPage);
// Releases by the same rule; qwLength and bPage must be those of the allocation.
void FreeTransferBuffer(void* pvBuffer, uint64_t qwLength, bool bPage);

#endif
