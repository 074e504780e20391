// Tables of the estimators. In the interpolated tables each segment's base
// sits half the curvature error below the estimated function at the segment
// start and its slope is the segment's secant, so the linear estimate
// straddles the function. Rows that guest software is known to depend on
// keep the machines' exact values; the vector tables are the vector
// estimate instructions' own.
#include "common/fplib/fp_estimate.h"

// 4096 x (2 / (1 + (i + 0.5) / 128) - 1): the fraction of the reciprocal
// estimate of a significand in segment i.
const uint16_t DP_Recip_128x12_Table[128] = {
    0xFE0, 0xFA1, 0xF63, 0xF26, 0xEEA, 0xEAF, 0xE74, 0xE3B,  // 0
    0xE02, 0xDCA, 0xD93, 0xD5D, 0xD27, 0xCF2, 0xCBE, 0xC8B,  // 8
    0xC59, 0xC27, 0xBF6, 0xBC5, 0xB95, 0xB66, 0xB37, 0xB09,  // 16
    0xADC, 0xAAF, 0xA83, 0xA57, 0xA2C, 0xA02, 0x9D8, 0x9AE,  // 24
    0x985, 0x95D, 0x935, 0x90D, 0x8E6, 0x8C0, 0x89A, 0x874,  // 32
    0x84F, 0x82A, 0x806, 0x7E2, 0x7BF, 0x79C, 0x779, 0x757,  // 40
    0x735, 0x713, 0x6F2, 0x6D2, 0x6B1, 0x691, 0x672, 0x652,  // 48
    0x633, 0x615, 0x5F6, 0x5D8, 0x5BB, 0x59D, 0x580, 0x560,  // 56
    0x540, 0x52B, 0x50F, 0x4F4, 0x4D8, 0x4BD, 0x4A2, 0x488,  // 64
    0x46E, 0x454, 0x43A, 0x421, 0x408, 0x3EF, 0x3D6, 0x3BD,  // 72
    0x3A5, 0x38D, 0x375, 0x35E, 0x346, 0x32F, 0x318, 0x302,  // 80
    0x2EB, 0x2D5, 0x2BF, 0x2A9, 0x293, 0x27E, 0x269, 0x254,  // 88
    0x23F, 0x22A, 0x215, 0x201, 0x1ED, 0x1D9, 0x1C5, 0x1B1,  // 96
    0x19E, 0x18B, 0x178, 0x165, 0x152, 0x13F, 0x12D, 0x11A,  // 104
    0x108, 0x0F6, 0x0E4, 0x0D2, 0x0C1, 0x0AF, 0x09E, 0x08D,  // 112
    0x07C, 0x06B, 0x05A, 0x049, 0x039, 0x028, 0x020, 0x000,  // 120
};

// Reciprocal base (18 bits) and slope per 1/64 segment of the significand.
const uint32_t Ostrel_Recip_Base[64] = {
    0x3FFF8, 0x3F037, 0x3E0F1, 0x3D21F, 0x3C3BD, 0x3B5C6, 0x3A835, 0x39B05,  // 0
    0x38E33, 0x381BC, 0x3759A, 0x369CB, 0x35E4C, 0x35319, 0x34830, 0x33D8E,  // 8
    0x3332F, 0x32912, 0x31F34, 0x31594, 0x30C2D, 0x30300, 0x2FA09, 0x2F146,  // 16
    0x2E8B7, 0x2E059, 0x2D82B, 0x2D02A, 0x2C856, 0x2C0AE, 0x2B92F, 0x2B1D8,  // 24
    0x2AAA8, 0x2A39F, 0x29CBA, 0x295F9, 0x28F5A, 0x288DD, 0x28281, 0x27C44,  // 32
    0x27626, 0x27025, 0x26A42, 0x2647B, 0x25ECF, 0x2593E, 0x253C7, 0x24E69,  // 40
    0x24923, 0x243F6, 0x23EDF, 0x239DF, 0x234F6, 0x23022, 0x22B63, 0x226B8,  // 48
    0x22221, 0x21D9E, 0x2192D, 0x214CF, 0x21083, 0x20C49, 0x2081F, 0x20407,  // 56
};
const uint8_t Ostrel_Recip_Slope[64] = {
    252, 244, 237, 230, 223, 217, 211, 205,  // 0
    200, 194, 189, 184, 179, 175, 170, 166,  // 8
    162, 158, 154, 150, 147, 143, 140, 137,  // 16
    134, 131, 128, 125, 123, 120, 117, 115,  // 24
    113, 110, 108, 106, 104, 102, 100, 98,  // 32
    96, 94, 92, 91, 89, 87, 86, 84,  // 40
    83, 81, 80, 79, 77, 76, 75, 73,  // 48
    72, 71, 70, 69, 68, 67, 65, 64,  // 56
};

// Reciprocal square root base and slope per 1/64 segment: entries 0..63
// for an even, 64..127 for an odd unbiased exponent.
const uint32_t Frsqrte_128_Base[128] = {
    0x3FFFC, 0x3F815, 0x3F05B, 0x3E8CD, 0x3E16B, 0x3DA31, 0x3D31F, 0x3CC34,  // 0
    0x3C56E, 0x3BECB, 0x3B84B, 0x3B1EC, 0x3ABAE, 0x3A58F, 0x39F8E, 0x399AA,  // 8
    0x393E3, 0x38E37, 0x388A6, 0x3832F, 0x37DD1, 0x3788B, 0x3735C, 0x36E45,  // 16
    0x36944, 0x36458, 0x35F82, 0x35AC0, 0x35612, 0x35177, 0x34CF0, 0x3487A,  // 24
    0x34417, 0x33FC4, 0x33B83, 0x33753, 0x33332, 0x32F21, 0x32B20, 0x3272E,  // 32
    0x3234A, 0x31F74, 0x31BAD, 0x317F3, 0x31446, 0x310A6, 0x30D13, 0x3098C,  // 40
    0x30612, 0x302A3, 0x2FF40, 0x2FBE8, 0x2F89B, 0x2F559, 0x2F222, 0x2EEF5,  // 48
    0x2EBD2, 0x2E8BA, 0x2E5AB, 0x2E2A5, 0x2DFA9, 0x2DCB6, 0x2D9CD, 0x2D6EE,  // 56
    0x0B504, 0x0B39F, 0x0B241, 0x0B0EB, 0x0AF9D, 0x0AE56, 0x0AD16, 0x0ABDD,  // 64
    0x0AAAA, 0x0A97E, 0x0A858, 0x0A738, 0x0A61D, 0x0A508, 0x0A3F8, 0x0A2EE,  // 72
    0x0A1E8, 0x0A0E8, 0x09FEC, 0x09EF4, 0x09E01, 0x09D13, 0x09C28, 0x09B42,  // 80
    0x09A5F, 0x09981, 0x098A6, 0x097CF, 0x096FB, 0x0962A, 0x0955D, 0x09494,  // 88
    0x093CD, 0x09309, 0x09249, 0x0918B, 0x090D1, 0x09019, 0x08F63, 0x08EB1,  // 96
    0x08E01, 0x08D53, 0x08CA8, 0x08BFF, 0x08B59, 0x08AB5, 0x08A13, 0x08974,  // 104
    0x088D6, 0x0883B, 0x087A2, 0x0870A, 0x08675, 0x085E2, 0x08550, 0x084C0,  // 112
    0x08433, 0x083A6, 0x0831C, 0x08293, 0x0820C, 0x08187, 0x08103, 0x08080,  // 120
};
const uint8_t Frsqrte_128_Slope[128] = {
    126, 124, 121, 118, 116, 113, 111, 108,  // 0
    106, 104, 102, 100, 98, 96, 94, 92,  // 8
    91, 89, 87, 86, 84, 83, 81, 80,  // 16
    79, 77, 76, 75, 74, 72, 71, 70,  // 24
    69, 68, 67, 66, 65, 64, 63, 62,  // 32
    61, 60, 60, 59, 58, 57, 56, 56,  // 40
    55, 54, 53, 53, 52, 51, 51, 50,  // 48
    50, 49, 48, 48, 47, 47, 46, 46,  // 56
    179, 175, 171, 167, 163, 160, 157, 153,  // 64
    150, 147, 144, 141, 139, 136, 133, 131,  // 72
    128, 126, 124, 121, 119, 117, 115, 113,  // 80
    111, 109, 108, 106, 104, 103, 101, 99,  // 88
    98, 96, 95, 93, 92, 91, 89, 88,  // 96
    87, 86, 84, 83, 82, 81, 80, 79,  // 104
    78, 77, 76, 75, 74, 73, 72, 71,  // 112
    70, 69, 68, 68, 67, 66, 65, 64,  // 120
};

const uint8_t Frsqrte_16_Table[16] = {241, 216, 192, 168, 152, 136, 128, 112,
                                      96,  76,  60,  48,  32,  24,  16,  8};

// Vector estimate tables: reciprocal indexed by the top five fraction bits;
// reciprocal square root entries 0..15 for an even and 16..31 for an odd
// biased exponent, indexed by the top four fraction bits.
const uint16_t VMX_Recip_Est_Base[32] = {
    32764, 31772, 30837, 29956, 29124, 28337, 27592, 26884,  // 0
    26212, 25573, 24964, 24384, 23830, 23300, 22794, 22309,  // 8
    21844, 21398, 20971, 20559, 20164, 19784, 19415, 19068,  // 16
    18722, 18399, 18076, 17775, 17474, 17192, 16910, 16646,  // 24
};
const uint16_t VMX_Recip_Est_Slope[32] = {
    993, 935, 881, 832, 787, 746, 708, 672,  // 0
    639, 609, 581, 554, 530, 507, 485, 465,  // 8
    446, 428, 411, 395, 380, 366, 347, 347,  // 16
    323, 323, 301, 301, 282, 282, 264, 262,  // 24
};
const uint16_t VMX_RSqrt_Est_Base[32] = {
    46333, 44951, 43685, 42520, 41444, 40446, 39516, 38648,  // 0
    37834, 37070, 36350, 35671, 35028, 34419, 33841, 33291,  // 8
    32762, 31785, 30890, 30066, 29305, 28599, 27942, 27328,  // 16
    26753, 26213, 25704, 25223, 24769, 24338, 23929, 23540,  // 24
};
const uint16_t VMX_RSqrt_Est_Slope[32] = {
    1384, 1267, 1165, 1077, 999, 930, 869, 814,  // 0
    764,  720,  680,  643,  609, 579, 550, 523,  // 8
    978,  896,  824,  761,  706, 658, 614, 575,  // 16
    541,  509,  481,  455,  431, 409, 389, 371,  // 24
};
