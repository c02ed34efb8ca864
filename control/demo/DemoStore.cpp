/*
 * Stores demo card entries as one registry key per slot, slots 1 to MAX_SLOTS, and collects every
 * change into a DrvRegChange list that a single writer call applies. Adds take the first free slot
 * and the ones right after it. Deletions are worked out on an in-memory image of all slots that
 * moves higher entries down and renumbers sync groups, and only the keys that differ are
 * rewritten.
 */
#include "control/demo/DemoStore.h"

#include "control/core/CardNameFormatter.h"

#include <algorithm>

namespace {

constexpr uint32_t MODIFICATION_BUFFER = 16;

// The entries of all slots as a change sees them; index 0 is slot 1.
struct SlotImage
{
    bool bPresent = false;
    DemoCardEntry oEntry;
};

QVector<SlotImage> aoReadAll()
{
    QVector<SlotImage> aoSlots(DemoStore::MAX_SLOTS);
    for (int32_t lSlot = 1; lSlot <= DemoStore::MAX_SLOTS; ++lSlot)
        aoSlots[lSlot - 1].bPresent = DemoStore::bRead(lSlot, aoSlots[lSlot - 1].oEntry);
    return aoSlots;
}

// The deletion of one slot on the image: star-hub group members become
// single cards, higher groups move down, higher slots move down.
bool bDeleteInImage(QVector<SlotImage>& aoSlots, int32_t lSlot)
{
    if (lSlot < 1 || lSlot > DemoStore::MAX_SLOTS || !aoSlots[lSlot - 1].bPresent)
        return false;
    const DemoCardEntry& oDeleted = aoSlots[lSlot - 1].oEntry;
    const int32_t lGroup = oDeleted.lSyncGroup;
    // Only a star-hub card in a group dissolves it: members become single cards and higher groups
    // drop by one, so deleting the hub of group 1 turns groups 1, 2, 3 into single, 1, 2. The scan
    // stops at the first empty slot, as entries are packed from slot 1.
    if (oDeleted.bStarhub() && lGroup != DemoCardEntry::SINGLE_CARD) {
        for (SlotImage& oSlot : aoSlots) {
            if (!oSlot.bPresent)
                break;
            int32_t& lOther = oSlot.oEntry.lSyncGroup;
            if (lOther == lGroup)
                lOther = DemoCardEntry::SINGLE_CARD;
            else if (lOther > lGroup)
                --lOther;
        }
    }
    // Each following present entry moves down one slot and the last one of the run is cleared:
    // with slots 1 to 4 filled, deleting 2 copies 3 to 2 and 4 to 3 and empties 4.
    int32_t t = lSlot + 1;
    for (; t <= DemoStore::MAX_SLOTS && aoSlots[t - 1].bPresent; ++t)
        aoSlots[t - 2] = aoSlots[t - 1];
    aoSlots[t - 2] = SlotImage();
    return true;
}

QByteArray baName(const char* szName)
{
    return QByteArray(szName);
}

} // namespace

DemoStore::DemoStore(Writer fnWrite) : m_fnWrite(std::move(fnWrite))
{
    if (!m_fnWrite)
        m_fnWrite = DrvRegApply;
}

QByteArray DemoStore::baKeyName(int32_t lSlot)
{
    // Slot 1 gives "Demo Card # 01"; the number is zero-padded to two digits.
    return QStringLiteral("Demo Card # %1").arg(lSlot, 2, 10, QLatin1Char('0')).toLatin1();
}

bool DemoStore::bExists(int32_t lSlot)
{
    return DrvRegEnsureKey(baKeyName(lSlot).constData(), false);
}

int32_t DemoStore::lSlotOfCard(int32_t lPosition)
{
    int32_t lSeen = 0;
    // Positions count existing slots from 1: with slots 1 and 3 present, position 2 gives slot 3;
    // a position of 0 or less, or past the last entry, gives 0.
    for (int32_t lSlot = 1; lSlot <= MAX_SLOTS && lPosition > 0; ++lSlot) {
        if (bExists(lSlot) && ++lSeen == lPosition)
            return lSlot;
    }
    return 0;
}

int32_t DemoStore::lFirstFreeSlot()
{
    for (int32_t lSlot = 1; lSlot <= MAX_SLOTS; ++lSlot) {
        if (!bExists(lSlot))
            return lSlot;
    }
    return 0;
}

bool DemoStore::bRead(int32_t lSlot, DemoCardEntry& oEntry)
{
    // Reset first, so a false return leaves a default entry.
    oEntry = DemoCardEntry();
    if (lSlot < 1 || lSlot > MAX_SLOTS)
        return false;
    const QByteArray baKey = baKeyName(lSlot);
    const char* szKey = baKey.constData();
    if (!DrvRegEnsureKey(szKey, false))
        return false;
    // Missing values and values that are no number keep their defaults.
    DrvRegReadDword(szKey, "Type", &oEntry.dwType, 0, false);
    DrvRegReadDword(szKey, "Memory", &oEntry.dwMemoryMB, 0, false);
    DrvRegReadDword(szKey, "Features", &oEntry.dwFeatures, 0, false);
    DrvRegReadDword(szKey, "ExtFeatures", &oEntry.dwExtFeatures, 0, false);
    DrvRegReadDword(szKey, "Quartz2", &oEntry.dwQuartz2, 0, false);
    uint32_t dwGroup = static_cast<uint32_t>(DemoCardEntry::SINGLE_CARD);
    // A missing DemoSyncGroup reads as SINGLE_CARD rather than 0; the DWORD is cast back to
    // signed.
    DrvRegReadDword(szKey, "DemoSyncGroup", &dwGroup, dwGroup, false);
    oEntry.lSyncGroup = static_cast<int32_t>(dwGroup);
    DrvRegReadDword(szKey, "LanbayType", &oEntry.dwLanbayType, 0, false);
    // The variant the card runs moves with its entry; a missing one reads as 0.
    uint32_t dwCustomCode = 0;
    DrvRegReadDword(szKey, "FWCustomCode", &dwCustomCode, 0, false);
    oEntry.oStoredFwCustomCode = dwCustomCode;
    char szModification[MODIFICATION_BUFFER] = {};
    DrvRegReadString(szKey, "Modification", "", szModification, sizeof szModification, false);
    oEntry.sModification = QString::fromLatin1(szModification);
    return true;
}

QStringList DemoStore::asStarhubCards()
{
    QStringList asNames;
    DemoCardEntry oEntry;
    // Reading stops at the first slot without an entry; each name reads like "card name (Demo Card
    // # 03)".
    for (int32_t lSlot = 1; lSlot <= MAX_SLOTS && bRead(lSlot, oEntry); ++lSlot) {
        if (oEntry.bStarhub())
            asNames.append(
                QStringLiteral("%1 (%2)").arg(CardNameFormatter::sCardName(static_cast<int32_t>(oEntry.dwType)),
                                              QString::fromLatin1(baKeyName(lSlot))));
    }
    return asNames;
}

void DemoStore::vAppendWrite(QVector<DrvRegChange>& aoChanges, int32_t lSlot, const DemoCardEntry& oEntry)
{
    const QByteArray baKey = baKeyName(lSlot);
    auto dword = [&](const char* szName, uint32_t dwValue) {
        aoChanges.append({DrvRegChange::WRITE_DWORD, baKey, baName(szName), dwValue, {}});
    };
    // The key is ensured before its values; Modification is cut to MODIFICATION_MAX characters.
    aoChanges.append({DrvRegChange::ENSURE_KEY, baKey, {}, 0, {}});
    dword("Type", oEntry.dwType);
    dword("Memory", oEntry.dwMemoryMB);
    dword("Features", oEntry.dwFeatures);
    dword("ExtFeatures", oEntry.dwExtFeatures);
    dword("Quartz2", oEntry.dwQuartz2);
    aoChanges.append({DrvRegChange::WRITE_STRING, baKey, baName("Modification"), 0,
                      oEntry.sModification.left(DemoCardEntry::MODIFICATION_MAX).toLatin1()});
    dword("DemoSyncGroup", static_cast<uint32_t>(oEntry.lSyncGroup));
    dword("FWCustomCode", oEntry.dwFwCustomCode());
    // A moved LAN box head keeps its box model.
    if (oEntry.dwLanbayType)
        dword("LanbayType", oEntry.dwLanbayType);
}

uint32_t DemoStore::dwCommit(const QVector<DrvRegChange>& aoChanges) const
{
    return m_fnWrite(aoChanges) ? 0 : ERR_WRITE;
}

uint32_t DemoStore::dwAdd(const DemoCardEntry& oEntry, int32_t* plSlot) const
{
    return dwAddAll({oEntry}, plSlot);
}

uint32_t DemoStore::dwAddAll(const QVector<DemoCardEntry>& aoEntries, int32_t* plFirstSlot) const
{
    // All checks run before any change is built, so a failed add writes nothing; plFirstSlot is
    // set only on success.
    const int32_t lFirst = lFirstFreeSlot();
    if (lFirst == 0)
        return ERR_NO_FREE_SLOT;
    // Consecutive free slots from the first free one.
    for (int32_t i = 0; i < aoEntries.size(); ++i) {
        const int32_t lSlot = lFirst + i;
        // Each further entry needs the next slot free: with slot 3 free and slot 4 taken, a
        // two-entry add fails.
        if (lSlot > MAX_SLOTS || (i > 0 && bExists(lSlot)))
            return ERR_NO_FREE_SLOT;
    }
    QVector<DrvRegChange> aoChanges;
    for (int32_t i = 0; i < aoEntries.size(); ++i)
        vAppendWrite(aoChanges, lFirst + i, aoEntries.at(i));
    const uint32_t dwResult = dwCommit(aoChanges);
    if (dwResult == 0 && plFirstSlot)
        *plFirstSlot = lFirst;
    return dwResult;
}

uint32_t DemoStore::dwWrite(int32_t lSlot, const DemoCardEntry& oEntry) const
{
    if (lSlot < 1 || lSlot > MAX_SLOTS)
        return ERR_SLOT;
    if (!bExists(lSlot))
        return ERR_NO_ENTRY;
    // The entry is written whole: values of an earlier model do not stay behind.
    QVector<DrvRegChange> aoChanges{{DrvRegChange::DELETE_KEY, baKeyName(lSlot), {}, 0, {}}};
    vAppendWrite(aoChanges, lSlot, oEntry);
    return dwCommit(aoChanges);
}

uint32_t DemoStore::dwDelete(int32_t lSlot) const
{
    return dwDeleteAll({lSlot});
}

uint32_t DemoStore::dwDeleteAll(QVector<int32_t> alSlots) const
{
    // Descending order deletes higher slots first, so moving entries down never shifts a slot
    // still to be deleted; unique then drops repeats.
    std::sort(alSlots.begin(), alSlots.end(), std::greater<int32_t>());
    alSlots.erase(std::unique(alSlots.begin(), alSlots.end()), alSlots.end());
    const QVector<SlotImage> aoBefore = aoReadAll();
    QVector<SlotImage> aoAfter = aoBefore;
    // Every check runs on the image, so an invalid or empty slot returns before anything is
    // written.
    for (int32_t lSlot : qAsConst(alSlots)) {
        if (lSlot < 1 || lSlot > MAX_SLOTS)
            return ERR_SLOT;
        if (!bDeleteInImage(aoAfter, lSlot))
            return ERR_NO_ENTRY;
    }
    // Only the entries that changed are written; the others keep their
    // stored values as they are.
    QVector<DrvRegChange> aoChanges;
    for (int32_t i = 0; i < MAX_SLOTS; ++i) {
        const SlotImage& oOld = aoBefore.at(i);
        const SlotImage& oNew = aoAfter.at(i);
        // A slot is rewritten when its presence or its entry changed; its old key is deleted first
        // so that no stale values stay.
        if (oOld.bPresent == oNew.bPresent && (!oNew.bPresent || oOld.oEntry == oNew.oEntry))
            continue;
        if (oOld.bPresent)
            aoChanges.append({DrvRegChange::DELETE_KEY, baKeyName(i + 1), {}, 0, {}});
        if (oNew.bPresent)
            vAppendWrite(aoChanges, i + 1, oNew.oEntry);
    }
    return dwCommit(aoChanges);
}
