#ifndef INFOTREEITEMTYPE_H
#define INFOTREEITEMTYPE_H

#include <cstdint>

// Item types of the information tree; the button and menu logic decide on them.
enum InfoTreeItemType : int32_t
{
    ITEM_LOCAL_ROOT = 1001,
    ITEM_REMOTE_ROOT = 1002,
    ITEM_LANBAY = 1003,
    ITEM_CARD = 1004,
    ITEM_CACHED_CARD = 1006,
    ITEM_LANBAY_ROW = 1007,
    ITEM_STARHUB_GROUP = 1008,
    ITEM_DEMO_GROUP = 1009,
    ITEM_ROW = 1010, // plain property row
};

#endif
