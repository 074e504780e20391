// The companion chip's units that are present only as names: each interface
// answers every call with a debug line under "ARDUN" and does nothing. An
// init gives no private data; a read or write is not handled and leaves the
// value alone; a quit does nothing.
#pragma once

struct MMAPIentry_s;

extern MMAPIentry_s ARDUN_ddr2_MMAPI;
extern MMAPIentry_s ARDUN_ethernet_MMAPI;
extern MMAPIentry_s ARDUN_gpio_MMAPI;
extern MMAPIentry_s ARDUN_i2c_MMAPI;
extern MMAPIentry_s ARDUN_mal_MMAPI;
extern MMAPIentry_s ARDUN_nvram_MMAPI;
extern MMAPIentry_s ARDUN_opb_arbiter_MMAPI;
extern MMAPIentry_s ARDUN_pcie_MMAPI;
extern MMAPIentry_s ARDUN_rgmii_MMAPI;
extern MMAPIentry_s ARDUN_scratchpad_MMAPI;
extern MMAPIentry_s ARDUN_serial_MMAPI;
extern MMAPIentry_s ARDUN_spi_MMAPI;
// The interrupt controller has no memory-mapped registers: its read and
// write are handled without touching the value, and its quit releases the
// processor states of the controller object it is given.
extern MMAPIentry_s ARDUN_mpic_MMAPI;
