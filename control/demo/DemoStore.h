#ifndef DEMOSTORE_H
#define DEMOSTORE_H

#include "control/demo/DemoCardEntry.h"
#include "control/driver/DriverSettings.h"

#include <QStringList>
#include <QVector>
#include <functional>

// The demo card entries of the driver settings store ("Demo Card # 01" to
// "Demo Card # 99"), kept contiguous from slot 1. Every change is one atomic
// write of the store: a change that fails leaves every entry as it was.
class DemoStore
{
public:
    static constexpr int32_t MAX_SLOTS = 99;

    // Results; 0 is success.
    static constexpr uint32_t ERR_NO_FREE_SLOT = 0xFFFF0701; // all 99 slots in use, or a box does not fit
    static constexpr uint32_t ERR_NO_ENTRY = 0xFFFF0702;     // the slot holds no entry
    static constexpr uint32_t ERR_WRITE = 0xFFFF0703;        // the store could not be written
    static constexpr uint32_t ERR_SLOT = 0xFFFF0704;         // slot number out of range

    // The write of a set of changes; the driver settings store by default.
    using Writer = std::function<bool(const QVector<DrvRegChange>&)>;
    explicit DemoStore(Writer fnWrite = Writer());

    static QByteArray baKeyName(int32_t lSlot);
    static bool bExists(int32_t lSlot);
    // The slot of the n-th demo card the driver lists (1-based): the n-th
    // existing entry, counted over every slot as the driver does. 0: none.
    static int32_t lSlotOfCard(int32_t lPosition);
    // First slot whose key does not exist; 0 when all are in use.
    static int32_t lFirstFreeSlot();
    // Reads an entry; missing values read as 0 (the group as -1). False when
    // the slot holds no entry. A value that is no number reads as missing.
    static bool bRead(int32_t lSlot, DemoCardEntry& oEntry);
    // Display names of the entries that carry a star-hub, in slot order.
    static QStringList asStarhubCards();

    // New card into the first free slot; *plSlot receives it.
    uint32_t dwAdd(const DemoCardEntry& oEntry, int32_t* plSlot = nullptr) const;
    // The instruments of a demo LAN box into consecutive slots from the first
    // free one; refused as a whole when they do not all fit.
    uint32_t dwAddAll(const QVector<DemoCardEntry>& aoEntries, int32_t* plFirstSlot = nullptr) const;
    // Rewrites an existing entry in its own slot.
    uint32_t dwWrite(int32_t lSlot, const DemoCardEntry& oEntry) const;
    // Deletes an entry: the members of its star-hub's group become single
    // cards, higher groups move down by one, higher slots move down by one.
    uint32_t dwDelete(int32_t lSlot) const;
    // Deletes several slots, the highest first, as one change.
    uint32_t dwDeleteAll(QVector<int32_t> alSlots) const;

private:
    static void vAppendWrite(QVector<DrvRegChange>& aoChanges, int32_t lSlot, const DemoCardEntry& oEntry);
    uint32_t dwCommit(const QVector<DrvRegChange>& aoChanges) const;

    Writer m_fnWrite;
};

#endif
