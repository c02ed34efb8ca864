// Register numbers the simulated driver answers. Card registers live in each
// card's register map (SimCard); the numbers here are the ones the library or
// the card builder treats specially.
#ifndef SIMREGISTERS_H
#define SIMREGISTERS_H

#include <cstdint>

namespace SimReg {

// Library (null handle)
constexpr int32_t DRIVER_VERSION = 1200;
constexpr int32_t KERNEL_VERSION = 1210;
constexpr int32_t DRIVER_TYPE = 1220;
constexpr int32_t SCAN_PREPARE = 200122;
constexpr int32_t MAPPING_STATE = 200124;
constexpr int32_t CONT_MEM_SIZE = 299000;
constexpr int32_t MEMORY_USAGE = 299001;
constexpr int32_t LOG_RELOAD = 299998;
constexpr int32_t DRIVER_LOG_LEVEL = 299999;
constexpr int32_t WAKE_ON_LAN = 400007;

// Card identity
constexpr int32_t DEMO_FLAG = 1175;
constexpr int32_t CARD_TYPE = 2000;
constexpr int32_t FUNCTION_TYPE = 2001;
constexpr int32_t SERIAL_NUMBER = 2030;
constexpr int32_t MAX_SAMPLE_RATE = 2100;
constexpr int32_t MEM_SIZE = 2110;
constexpr int32_t FEATURES = 2120;
constexpr int32_t EXT_FEATURES = 2121;

// Analog input paths: the path index written to PATH_SELECT chooses what the
// per-path registers answer.
constexpr int32_t PATH_COUNT = 3120;
constexpr int32_t PATH_SELECT = 3121;
constexpr int32_t PATH_RANGES = 3000;
constexpr int32_t PATH_FEATURES = 3101;
constexpr int32_t PATH_RANGE_MIN = 4000;
constexpr int32_t PATH_RANGE_MAX = 4100;
constexpr int32_t PATH_OFFSET_MIN = 4200;
constexpr int32_t PATH_OFFSET_MAX = 4300;
constexpr int32_t MAX_PATHS = 16;
constexpr int32_t MAX_RANGES = 10;

// Firmware variants: CUSTOM_COUNT variants are described, the code written
// to CUSTOM_SELECT chooses the text that CUSTOM_TEXT returns.
constexpr int32_t FW_CTRL_ACTIVE = 210002;
constexpr int32_t CUSTOM_COUNT = 210100;
constexpr int32_t CUSTOM_SELECT = 210101;
constexpr int32_t CUSTOM_TEXT = 210102;

// Star-hub synchronisation device
constexpr int32_t SYNC_COUNT = 48990;
constexpr int32_t SYNC_MEMBER = 49000;
constexpr int32_t SYNC_CONNECTOR = 49100;
constexpr int32_t SYNC_MAX_MEMBERS = 16;

// LAN box information block
constexpr int32_t LANBAY_FIRST = 400000;
constexpr int32_t LANBAY_TYPE = 400000;
constexpr int32_t LANBAY_SERIAL = 400001;
constexpr int32_t LANBAY_DATE = 400002;
constexpr int32_t LANBAY_HW_VERSION = 400003;
constexpr int32_t LANBAY_FW_VERSION = 400004;
constexpr int32_t LANBAY_FEATURES = 400005;
constexpr int32_t LANBAY_CUSTOM = 400006;
constexpr int32_t LANBAY_ADDRESS = 400007;
constexpr int32_t LANBAY_MAC = 400008;
constexpr int32_t LANBAY_LAST = 400008;
constexpr int32_t LANBAY_LED = 400009; // 1: the box's LAN LED blinks

// Identification LED of a card
constexpr int32_t IDENT_LED = 201500;

// Multi-purpose I/O line features
constexpr int32_t XIO_FIRST = 600300;

// Feature bits
constexpr uint32_t FEAT_STARHUB5 = 0x20;
constexpr uint32_t FEAT_STARHUB16 = 0x40;
constexpr uint32_t FEAT_STARHUB_MASK = 0x60;
constexpr uint32_t FEAT_LANBAY = 0x8000;

// Buffer types
constexpr uint32_t BUF_DATA = 1000;
constexpr uint32_t BUF_LOGLINE = 4000;

} // namespace SimReg

// Error codes the simulated driver returns. The driver's own codes sit in
// 0x401... so that a caller never mistakes them for its results (a memory
// test's 4 "demo card", a firmware file's 1-12).
namespace SimErr {
constexpr uint32_t OK = 0;
constexpr uint32_t INVALID_HANDLE = 0x401;
constexpr uint32_t INVALID_REGISTER = 0x402;
constexpr uint32_t INVALID_VALUE = 0x403;
constexpr uint32_t NOT_SUPPORTED = 0x404;
constexpr uint32_t INVALID_ARGUMENT = 0x405;
constexpr uint32_t READ_ONLY = 0x406;
constexpr uint32_t NO_DEVICE = 10;
constexpr uint32_t USED_BY_OTHER = 11;
constexpr uint32_t POWER_CYCLE = 66;
constexpr uint32_t NETWORK_TIMEOUT = 67;
constexpr uint32_t NETWORK_ERROR = 68;
constexpr uint32_t ACCESS_RESTRICTED = 69;
constexpr uint32_t ABORTED = 32;
constexpr uint32_t CONFIG_ERROR = 0x300;
} // namespace SimErr

#endif
