// The simulator network device: its records, the three host back ends, the
// guest calls, the interrupt poll and the `bogus net` commands.
//
// The Unix-domain back end binds its own socket at "/tmp/<MAC text>". The
// text is a MAC address and nothing else (hex digits and colons, checked
// before it goes into any path), the old socket there is removed only when
// it is a socket (never a file, never through a link), and the bind is made
// under umask 077. The UDP socket is connected to its peer, so that no
// other sender's datagrams are taken. Frames never overrun their buffers:
// a send above its buffer is refused, fragments must fit the descriptor's
// total length, and no checksum is read past the end of a received frame.
#include "common/ppc-shared/bogus_net.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netdb.h>
#include <netinet/ether.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/machines/machine/machine_hooks.h"
#include "common/machines/record/machine_record.h"
#include "common/mmdevice/maps/device_delay.h"
#include "common/ppc-shared/callthrough_services.h"
#include "common/ppc-shared/of_tree.h"
#include "common/processor/config/mcm_record.h"
#include "common/processor/core/storage/ea_access.h"
#include "common/processor/core/decode/iopdesc.h"
#include "common/processor/core/processor.h"
#include "common/tcl/core/cmd_internal.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tsim/src/tsim.h"
#include "common/utils/debug_flags.h"
#include "common/utils/guest_endian.h"
#include "common/utils/sim_error.h"
#include "common/utils/tracked_alloc.h"

namespace {

using ull = unsigned long long;

constexpr size_t kHandshakeBytes = 1500;
constexpr uint16_t kHandshakeType = 0x6666;
constexpr size_t kSendBuffer = 4096;
constexpr size_t kRecvBuffer = 4096;
constexpr size_t kDMARecvBuffer = 32768;
constexpr uint32_t kDMAMaxLength = 65535;
constexpr uint32_t kMaxFragments = 18;
constexpr uint64_t kPollCycles = 1000;
constexpr uint32_t kFlagFragments = 1;
constexpr uint32_t kFlagChecksum = 8;
constexpr uint8_t kDefaultProtocol = 6;
constexpr const char* kNodePath = "/pellharne/bogus-net";
constexpr const char* kDefaultPath = "/tmp/serversocketh0";

bool Traced() { return DebugFlag_IsOn(DEBUG_BOGUSNET) != 0; }

#define BOGUSNET_TRACE(thread, ...)                                     \
  do {                                                                  \
    if (Traced()) DEBUG_MESSAGE("BOGUSNET", nullptr, thread, __VA_ARGS__); \
  } while (0)

BogusNet* Head(GenericMachine* machine) { return static_cast<BogusNet*>(machine->bogusnet_devices); }

void Answer(IOPDesc* record, int64_t value) { SET_GPR(record, 3, static_cast<uint64_t>(value)); }

int32_t Source(const BogusNet* device) { return device->irq - device->irq_offset; }

bool HandlerReady(const BogusNet* device) {
  return device->handler && IntHandler__IsInitialized(device->handler);
}

void Lower(BogusNet* device, const char* cause) {
  if (HandlerReady(device)) IntHandler__Lower(device->handler, Source(device), cause);
}

// Closes the descriptor and forgets the addresses of the back end.
void CloseBackEnd(BogusNet* device) {
  if (device->fd >= 0) close(device->fd);
  device->fd = -1;
  Tracked_Free(device->own_address, __FILE__, __LINE__);
  Tracked_Free(device->peer_address, __FILE__, __LINE__);
  device->own_address = nullptr;
  device->peer_address = nullptr;
  device->address_length = 0;
}

// A MAC address and nothing more: six groups of one or two hex digits
// between colons. Parsing with ether_aton alone would let trailing text
// through, and the text names a file under /tmp.
bool ParseMac(const char* text, uint8_t out[6]) {
  for (const char* p = text; *p; ++p)
    if (!std::isxdigit(static_cast<unsigned char>(*p)) && *p != ':') return false;
  const ether_addr* parsed = ether_aton(text);
  if (!parsed) return false;
  std::memcpy(out, parsed->ether_addr_octet, 6);
  return true;
}

// The path of a Unix-domain address, or false when it does not fit.
bool UnixAddress(const char* path, sockaddr_un* out) {
  std::memset(out, 0, sizeof *out);
  out->sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof out->sun_path) return false;
  std::strcpy(out->sun_path, path);
  return true;
}

int OpenUnix(BogusNet* device) {
  device->fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  if (device->fd < 0) {
    WARNING(2, "2: BogusNet: init: could not create socket");
    return 0;
  }
  char own_path[BOGUSNET_PATH_LEN];
  std::snprintf(own_path, sizeof own_path, "/tmp/%s", device->mac_text);
  auto* own = static_cast<sockaddr_un*>(
      Tracked_Calloc(sizeof(sockaddr_un), sizeof(sockaddr_un), "BogusNet", __FILE__, __LINE__));
  device->own_address = own;
  struct stat st;
  if (lstat(own_path, &st) == 0 && S_ISSOCK(st.st_mode)) unlink(own_path);
  const mode_t saved = umask(077);
  const int bound = UnixAddress(own_path, own) ? bind(device->fd, reinterpret_cast<sockaddr*>(own), sizeof *own) : -1;
  umask(saved);
  if (bound < 0) {
    WARNING(2, "1: BogusNet: init : couldn't bind to my socket");
    return 0;
  }
  auto* peer = static_cast<sockaddr_un*>(
      Tracked_Calloc(sizeof(sockaddr_un), sizeof(sockaddr_un), "BogusNet", __FILE__, __LINE__));
  device->peer_address = reinterpret_cast<sockaddr*>(peer);
  device->address_length = sizeof(sockaddr_un);
  const char* peer_path = std::strcmp(device->path, "loopback") == 0 ? device->mac_text : device->path;
  if (!UnixAddress(peer_path, peer)) {
    WARNING(2, "1: BogusNet: init: socket path too long: %s", peer_path);
    return 0;
  }
  device->back_end = BOGUSNET_SOCKET;
  return 1;
}

int OpenUdp(BogusNet* device) {
  char text[BOGUSNET_PATH_LEN];
  std::snprintf(text, sizeof text, "%s", device->path);
  char* save = nullptr;
  strtok_r(text, ":", &save);
  const char* host = strtok_r(nullptr, ":", &save);
  const char* port = host ? strtok_r(nullptr, ":", &save) : nullptr;
  if (!host || !port) {
    WARNING(2, "1: BogusNet: Problem parsing UDP destination");
    return 0;
  }
  const hostent* entry = gethostbyname(host);
  if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list[0]) {
    WARNING(2, "1: BogusNet: unknown host %s", host);
    return 0;
  }
  auto* peer = static_cast<sockaddr_in*>(
      Tracked_Calloc(sizeof(sockaddr_in), sizeof(sockaddr_in), "BogusNet", __FILE__, __LINE__));
  peer->sin_family = AF_INET;
  std::memcpy(&peer->sin_addr, entry->h_addr_list[0], sizeof peer->sin_addr);
  peer->sin_port = htons(static_cast<uint16_t>(std::strtol(port, nullptr, 10)));
  device->peer_address = reinterpret_cast<sockaddr*>(peer);
  device->address_length = sizeof(sockaddr_in);
  device->fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (device->fd < 0) {
    WARNING(2, "1: BogusNet: init: could not create socket");
    return 0;
  }
  // Only the peer's datagrams are received.
  if (connect(device->fd, device->peer_address, static_cast<socklen_t>(device->address_length)) < 0) {
    WARNING(2, "1: BogusNet: init: could not create socket");
    return 0;
  }
  device->back_end = BOGUSNET_SOCKET;
  return 1;
}

int OpenTap(BogusNet* device) {
  device->fd = open("/dev/net/tun", O_RDWR);
  if (device->fd < 0) {
    WARNING(2, "BogusNet: init: couldn't allocate tun: %s\n", std::strerror(errno));
    return 0;
  }
  ifreq request;
  std::memset(&request, 0, sizeof request);
  request.ifr_flags = IFF_TAP | IFF_NO_PI;
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "%.*s", IFNAMSIZ - 1, device->path);
  const int status = ioctl(device->fd, TUNSETIFF, &request);
  BOGUSNET_TRACE(nullptr, "Calling ioctl with %s, snif utility returned %s", device->path, request.ifr_name);
  if (status < 0) {
    const int error = errno;
    close(device->fd);
    device->fd = -1;
    WARNING(2, "BogusNet: init: ioctl failed");
    errno = error;
    std::perror("ioctl");
    return 0;
  }
  std::snprintf(device->path, sizeof device->path, "%s", request.ifr_name);
  fcntl(device->fd, F_SETFL, fcntl(device->fd, F_GETFL) | O_NONBLOCK);
  device->back_end = BOGUSNET_TAP;
  return 1;
}

// One frame out to the back end; true when it went.
bool Transmit(BogusNet* device, const uint8_t* frame, size_t length) {
  ssize_t sent;
  if (device->back_end == BOGUSNET_TAP)
    sent = write(device->fd, frame, length);
  else
    sent = sendto(device->fd, frame, length, MSG_NOSIGNAL, device->peer_address,
                  static_cast<socklen_t>(device->address_length));
  return sent >= 0 && static_cast<size_t>(sent) == length;
}

// One waiting frame into buffer; its length, or 0 when none waits.
size_t Receive(BogusNet* device, uint8_t* buffer, size_t size) {
  if (device->fd < 0) return 0;
  ssize_t got;
  if (device->back_end == BOGUSNET_TAP)
    got = read(device->fd, buffer, size);
  else
    got = recvfrom(device->fd, buffer, size, MSG_DONTWAIT, nullptr, nullptr);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

void AddTreeEntries(BogusNet* device, GenericMachine* machine) {
  OF_DeviceTree* tree = OF_BuiltTree(machine);
  if (!tree) return;
  char path[OF_PATH_MAX];
  const int unit = device->unit;
  std::snprintf(path, sizeof path, "%s@%d", kNodePath, unit);
  OF_AddEntry(tree, path, OF_NONE, 0, nullptr);
  unsigned int octets[6] = {};
  std::sscanf(device->mac_text, "%02x:%02x:%02x:%02x:%02x:%02x", &octets[0], &octets[1], &octets[2], &octets[3],
              &octets[4], &octets[5]);
  uint8_t bytes[6];
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<uint8_t>(octets[i]);
  std::snprintf(path, sizeof path, "%s@%d/mac-address", kNodePath, unit);
  OF_AddEntryData(tree, path, OF_BYTE_ARRAY, 0, bytes, 6);
  std::snprintf(path, sizeof path, "%s@%d/name", kNodePath, unit);
  OF_AddEntry(tree, path, OF_STR, 0, "sim/bogus-net");
  std::snprintf(path, sizeof path, "%s@%d/device_type", kNodePath, unit);
  OF_AddEntry(tree, path, OF_STR, 0, "network");
  std::snprintf(path, sizeof path, "%s@%d/reg", kNodePath, unit);
  OF_AddEntry(tree, path, OF_INT, static_cast<uint32_t>(unit), nullptr);
  std::snprintf(path, sizeof path, "%s@%d/version", kNodePath, unit);
  OF_AddEntry(tree, path, OF_INT, 2, nullptr);
}

void PollJob(void* argument) {
  auto* machine = static_cast<GenericMachine*>(argument);
  for (;;) {
    Device_DelayBaseCycles(machine, kPollCycles);
    BogusNet_InterruptCheck(machine);
  }
}

// The attached interrupt: the polling job, the node's interrupts property
// and MCM 0's external interrupt handler behind the device's.
void AttachInterrupt(BogusNet* device, GenericMachine* machine) {
  if (!machine->bogusnet_job && machine->sim)
    machine->bogusnet_job = job_new(machine->sim, "Bogus Net", nullptr, PollJob, machine);
  if (OF_DeviceTree* tree = OF_BuiltTree(machine)) {
    char path[OF_PATH_MAX];
    std::snprintf(path, sizeof path, "%s@%d/interrupts", kNodePath, device->unit);
    OF_AddEntry(tree, path, OF_INT, static_cast<uint32_t>(Source(device)), nullptr);
  }
  const MCM* mcm0 = machine->mcms && machine->mcm_count > 0 ? machine->mcms[0] : nullptr;
  const IntHandler* external = mcm0 ? mcm0->processor_interrupt : nullptr;
  if (!external || !IntHandler__IsInitialized(external)) {
    WARNING(2, "1: BogusNet: init: MCM 0 has no external interrupt handler; unit %d raises no interrupt",
            device->unit);
    return;
  }
  BogusNet_CopyInterrupt(device, external);
}

// Sum of big-endian 16-bit words, an odd last byte taken as its high half.
uint32_t WordSum(const uint8_t* bytes, size_t length, uint32_t sum) {
  size_t i = 0;
  for (; i + 1 < length; i += 2) sum += guest::ld16(bytes + i);
  if (i < length) sum += static_cast<uint32_t>(bytes[i]) << 8;
  return sum;
}

uint16_t Fold(uint32_t sum) {
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum = (sum >> 16) + (sum & 0xFFFF);
  return static_cast<uint16_t>(sum);
}

// The receive of 121 and 181: the frame into the guest's buffer, with the
// payload sum at csum_ea for 181 when it is nonzero.
void ReceiveInto(IOPDesc* record, size_t frame_size, bool dma) {
  ThreadState* thread = record->thread;
  const int32_t unit = static_cast<int32_t>(GET_GPR(record, 4));
  const uint64_t buffer_ea = GET_GPR(record, 5);
  const uint64_t buffer_length = GET_GPR(record, 6);
  const uint64_t csum_ea = dma ? GET_GPR(record, 7) : 0;
  BogusNet* device = BogusNet_Find(thread->machine, unit);
  if (!device) {
    Answer(record, -1);
    return;
  }
  std::vector<uint8_t> frame(frame_size);
  const size_t length = Receive(device, frame.data(), frame.size());
  if (length == 0) {
    Answer(record, 0);
    return;
  }
  BOGUSNET_TRACE(thread, "Received Packet dev:%d size:%d -> 0x%016llX", unit, static_cast<int>(length),
                 static_cast<ull>(buffer_ea));
  const uint32_t stored = static_cast<uint32_t>(length < buffer_length ? length : buffer_length);
  if (stored && !EA_Write_Memory_Block_NoException(record, buffer_ea, frame.data(), stored, 0)) {
    BOGUSNET_TRACE(thread, "BogusNet Recv bad address: 0x%016llX", static_cast<ull>(buffer_ea));
    Answer(record, -1);
    return;
  }
  Answer(record, stored);
  if (csum_ea) {
    // The payload follows the Ethernet header and the IPv4 header.
    const size_t start = length > 14 ? 14 + 4 * static_cast<size_t>(frame[14] & 0xF) : length + 1;
    if (start > length) {
      BOGUSNET_TRACE(thread, "BogusNetDMARecv: frame of %d bytes is shorter than its headers, no checksum",
                     static_cast<int>(length));
    } else {
      const uint16_t sum = Fold(WordSum(frame.data() + start, length - start, 0));
      BOGUSNET_TRACE(thread, "BogusNetDMARecv: checksum offload %04hx %d", sum, static_cast<int>(length - start));
      uint8_t be[2];
      guest::st16(be, sum);
      if (!EA_Write_Memory_Block_NoException(record, csum_ea, be, 2, 0))
        BOGUSNET_TRACE(thread, "BogusNetDMARecv bad csum address: 0x%016llX", static_cast<ull>(csum_ea));
    }
  }
  Lower(device, dma ? "BogusNetDMARecv" : "BogusNetRecv");
  BogusNet_InterruptCheck(thread->machine);
}

}  // namespace

// ---------------------------------------------------------------------------
// Devices.

void BogusNet_MachineInit(GenericMachine* machine) {
  machine->bogusnet_devices = nullptr;
  machine->bogusnet_job = nullptr;
}

BogusNet* BogusNet_New(GenericMachine* machine, int32_t unit) {
  auto* device =
      static_cast<BogusNet*>(Tracked_Calloc(sizeof(BogusNet), sizeof(BogusNet), "BogusNet", __FILE__, __LINE__));
  if (!device) return nullptr;
  device->machine = machine;
  device->unit = unit;
  device->fd = -1;
  device->irq = 25;
  device->irq_offset = 16;
  device->handler = IntHandler__New("b_net");
  device->next = Head(machine);
  machine->bogusnet_devices = device;
  return device;
}

BogusNet* BogusNet_Find(GenericMachine* machine, int32_t unit) {
  if (!machine) return nullptr;
  for (BogusNet* device = Head(machine); device; device = device->next)
    if (device->unit == unit) return device;
  return nullptr;
}

BogusNet* BogusNet_Get(GenericMachine* machine, int32_t unit) {
  BogusNet* device = BogusNet_Find(machine, unit);
  return device ? device : BogusNet_New(machine, unit);
}

int BogusNet_Init(GenericMachine* machine, int32_t unit, const char* mac_text, const char* path, int32_t irq,
                  int32_t irq_offset) {
  if (std::strlen(path) >= BOGUSNET_PATH_LEN) {
    WARNING(2, "1: BogusNet: init: path longer than %d characters", BOGUSNET_PATH_LEN - 1);
    return 0;
  }
  if (std::strlen(mac_text) >= BOGUSNET_MAC_TEXT_LEN) {
    WARNING(2, "1: BogusNet: init: bad MAC address");
    return 0;
  }
  BogusNet* device = BogusNet_Get(machine, unit);
  if (!device) return 0;
  CloseBackEnd(device);
  std::snprintf(device->path, sizeof device->path, "%s", path);
  std::snprintf(device->mac_text, sizeof device->mac_text, "%s", mac_text);
  device->irq = static_cast<int16_t>(irq);
  device->irq_offset = irq_offset;
  // The MAC text names the Unix back end's own socket: it is checked first.
  if (!ParseMac(device->mac_text, device->mac)) {
    WARNING(2, "1: BogusNet: init: bad MAC address");
    return 0;
  }
  int opened;
  if (std::strncmp(device->path, "udp", 3) == 0)
    opened = OpenUdp(device);
  else if (std::strncmp(device->path, "tap", 3) == 0)
    opened = OpenTap(device);
  else
    opened = OpenUnix(device);
  if (!opened) return 0;
  if (device->back_end == BOGUSNET_SOCKET) {
    uint8_t handshake[kHandshakeBytes] = {};
    std::memcpy(handshake + 6, device->mac, 6);
    guest::st16(handshake + 12, kHandshakeType);
    if (!Transmit(device, handshake, sizeof handshake)) {
      std::perror("sendto");
      WARNING(2, "1: BogusNet: init : couldn't transmit handshake (%d)", device->fd);
      return 0;
    }
  }
  AddTreeEntries(device, machine);
  if (device->irq != 0) AttachInterrupt(device, machine);
  return 1;
}

void BogusNet_SetInterrupt(BogusNet* device, IntHandler_Callback callback, void* context) {
  IntHandler__Init(device->handler, callback, context);
}

void BogusNet_CopyInterrupt(BogusNet* device, const IntHandler* handler) { IntHandler__Copy(device->handler, handler); }

void BogusNet_InterruptCheck(GenericMachine* machine) {
  if (!machine) return;
  std::vector<pollfd> watched;
  std::vector<BogusNet*> owners;
  for (BogusNet* device = Head(machine); device; device = device->next) {
    if (!device->enabled || device->fd < 0) continue;
    if (HandlerReady(device) && IntHandler__Query(device->handler, Source(device)) != 0) continue;
    watched.push_back(pollfd{device->fd, POLLIN, 0});
    owners.push_back(device);
  }
  if (watched.empty()) return;
  // A zero timeout: the check never blocks.
  if (poll(watched.data(), watched.size(), 0) <= 0) return;
  for (size_t i = 0; i < watched.size(); ++i) {
    if (!(watched[i].revents & POLLIN)) continue;
    BogusNet* device = owners[i];
    if (HandlerReady(device)) {
      BOGUSNET_TRACE(nullptr, "BogusNet_InterruptCheck: Raising %d (read) sockfd=%d", Source(device), device->fd);
      IntHandler__Raise(device->handler, Source(device), "BogusNet_InterruptCheck");
    } else {
      BOGUSNET_TRACE(nullptr, "BogusNet_InterruptCheck: b_net=<%p> not setup! ", static_cast<void*>(device->handler));
    }
  }
}

void BogusNet_Quit(GenericMachine* machine) {
  if (!machine) return;
  while (BogusNet* device = Head(machine)) {
    machine->bogusnet_devices = device->next;
    CloseBackEnd(device);
    IntHandler__Free(device->handler);
    Tracked_Free(device, __FILE__, __LINE__);
  }
  if (machine->bogusnet_job) job_delete(machine->bogusnet_job);
  machine->bogusnet_job = nullptr;
}

void BogusNet_FillHooks() {
  Machine_Hooks.guest.net_machine_init = BogusNet_MachineInit;
  Machine_Hooks.guest.net_quit = BogusNet_Quit;
}

// ---------------------------------------------------------------------------
// Guest calls.

void BogusNetProbe(IOPDesc* record) {
  ThreadState* thread = record->thread;
  const int32_t unit = static_cast<int32_t>(GET_GPR(record, 4));
  const uint64_t address = GET_GPR(record, 5);
  BOGUSNET_TRACE(thread, "BogusNetProbe: devno=%d bufAddr=0x%016llX pktbufs=0x%016llX", unit,
                 static_cast<ull>(address), static_cast<ull>(GET_GPR(record, 6)));
  BogusNet* device = BogusNet_Find(thread->machine, unit);
  if (!device) {
    Answer(record, -1);
    return;
  }
  if (address == ~uint64_t{0}) {
    BOGUSNET_TRACE(thread, "Disabling Device: %d", unit);
    device->enabled = 0;
  } else if (address == 0) {
    BOGUSNET_TRACE(thread, "Enabling Device: %d", unit);
    device->enabled = 1;
    Lower(device, "BogusNetProbe");
  } else if (!EA_Write_Memory_Block_NoException(record, address, device->mac, 6, 0)) {
    BOGUSNET_TRACE(thread, "BogusNet probe bad address: 0x%016llX", static_cast<ull>(address));
    Answer(record, -1);
    return;
  }
  BOGUSNET_TRACE(thread, "BogusNetProbe: returning irq = %d", device->irq);
  Answer(record, device->irq);
}

void BogusNetSend(IOPDesc* record) {
  ThreadState* thread = record->thread;
  const int32_t unit = static_cast<int32_t>(GET_GPR(record, 4));
  const uint64_t address = GET_GPR(record, 5);
  const int64_t size = static_cast<int64_t>(GET_GPR(record, 6));
  BogusNet* device = BogusNet_Find(thread->machine, unit);
  if (!device) {
    WARNING(2, "1: BogusNetSend: device index not in linked list..wierd");
    BOGUSNET_TRACE(thread, "BogusNetSend: device %d, addr: 0x%016llX, size: %ld", unit, static_cast<ull>(address),
                   static_cast<long>(size));
    Answer(record, -1);
    return;
  }
  if (size < 0 || static_cast<uint64_t>(size) > kSendBuffer) {
    BOGUSNET_TRACE(thread, "BogusNetSend: frame of %ld bytes is longer than %d", static_cast<long>(size),
                   static_cast<int>(kSendBuffer));
    Answer(record, -1);
    return;
  }
  uint8_t frame[kSendBuffer];
  if (size && !EA_Read_Memory_Block_NoException(record, address, frame, static_cast<uint32_t>(size), 0)) {
    BOGUSNET_TRACE(thread, "BogusNetSend: bad address: 0x%016llX", static_cast<ull>(address));
    Answer(record, -1);
    return;
  }
  BOGUSNET_TRACE(thread, "Sending Packet dev: %d size: %ld", unit, static_cast<long>(size));
  if (!Transmit(device, frame, static_cast<size_t>(size))) {
    WARNING(2, "1: BogusNetSend: Could not send packet");
    Answer(record, -1);
    return;
  }
  Answer(record, 0);
}

void BogusNetRecv(IOPDesc* record) { ReceiveInto(record, kRecvBuffer, false); }

void BogusNetDMARecv(IOPDesc* record) { ReceiveInto(record, kDMARecvBuffer, true); }

void BogusNetDMASend(IOPDesc* record) {
  ThreadState* thread = record->thread;
  const int32_t unit = static_cast<int32_t>(GET_GPR(record, 4));
  const uint64_t linear_ea = GET_GPR(record, 5);
  const uint64_t descriptor_ea = GET_GPR(record, 6);
  const uint64_t table_ea = GET_GPR(record, 7);
  uint8_t raw[32];
  if (!EA_Read_Memory_Block_NoException(record, descriptor_ea, raw, sizeof raw, 0)) {
    BOGUSNET_TRACE(thread, "BogusNetDMASend: bad address: 0x%016llX", static_cast<ull>(descriptor_ea));
    Answer(record, -1);
    return;
  }
  const uint32_t total = guest::ld32(raw + 0);
  const uint32_t flags = guest::ld32(raw + 4);
  const uint32_t csum_start = guest::ld32(raw + 8);
  const uint32_t csum_offset = guest::ld32(raw + 12);
  const uint32_t linear = guest::ld32(raw + 24);
  const uint32_t fragments = guest::ld32(raw + 28);
  BOGUSNET_TRACE(thread, "BogusNetDMASend: size is %ld datalen is %d frags %d", static_cast<long>(total),
                 static_cast<int>(linear), static_cast<int>(fragments));
  BogusNet* device = BogusNet_Find(thread->machine, unit);
  if (!device) {
    WARNING(2, "1: BogusNetDMASend: device index not in linked list..wierd");
    BOGUSNET_TRACE(thread, "BogusNetDMASend: device %d, addr: 0x%016llX, size: %ld", unit,
                   static_cast<ull>(linear_ea), static_cast<long>(total));
    Answer(record, -1);
    return;
  }
  if (linear > kDMAMaxLength || total > kDMAMaxLength || linear > total) {
    BOGUSNET_TRACE(thread, "BogusNetDMASend: buffer overflow %d", static_cast<int>(linear > total ? linear : total));
    Answer(record, -1);
    return;
  }
  std::vector<uint8_t> frame(total);
  if (linear && !EA_Read_Memory_Block_NoException(record, linear_ea, frame.data(), linear, 0)) {
    BOGUSNET_TRACE(thread, "BogusNetDMASend: bad address: 0x%016llX", static_cast<ull>(linear_ea));
    Answer(record, -1);
    return;
  }
  if (fragments > 1 || (flags & kFlagFragments)) {
    if (fragments > kMaxFragments) {
      BOGUSNET_TRACE(thread, "BogusNetDMASend: increase size of MAX_SKB_FRAGS!");
      Answer(record, -1);
      return;
    }
    uint8_t table[kMaxFragments * 16];
    if (fragments && !EA_Read_Memory_Block_NoException(record, table_ea, table, fragments * 16, 0)) {
      BOGUSNET_TRACE(thread, "BogusNetDMASend: bad address: 0x%016llX", static_cast<ull>(table_ea));
      Answer(record, -1);
      return;
    }
    uint64_t at = linear;
    for (uint32_t i = 0; i < fragments; ++i) {
      const uint64_t page = guest::ld64(table + 16 * i);
      const uint32_t offset = guest::ld32(table + 16 * i + 8);
      const uint32_t size = guest::ld32(table + 16 * i + 12);
      BOGUSNET_TRACE(thread, "BogusNetDMASend: pageaddr 0x%016llX size %ld i %d offset %d", static_cast<ull>(page),
                     static_cast<long>(size), static_cast<int>(i), static_cast<int>(offset));
      if (at + size > total) {
        BOGUSNET_TRACE(thread, "BogusNetDMASend: buffer overflow %d", static_cast<int>(at + size));
        Answer(record, -1);
        return;
      }
      if (size && !EA_Read_Memory_Block_NoException(record, page + offset, frame.data() + at, size, 0)) {
        BOGUSNET_TRACE(thread, "BogusNetDMASend: bad address: 0x%016llX", static_cast<ull>(page + offset));
        Answer(record, -1);
        return;
      }
      at += size;
    }
  }
  if (flags & kFlagChecksum) {
    const uint64_t field = static_cast<uint64_t>(csum_start) + csum_offset;
    if (csum_start > total || field + 2 > total) {
      BOGUSNET_TRACE(thread, "BogusNetDMASend: buffer overflow %d", static_cast<int>(field + 2));
      Answer(record, -1);
      return;
    }
    // The protocol of the pseudo-header is the frame's own (IPv4 header
    // byte 9), so that UDP frames are summed as UDP.
    const uint8_t protocol = total > 23 ? frame[23] : kDefaultProtocol;
    const uint32_t length = total - csum_start;
    // Pseudo-header (source and destination addresses, zero, protocol,
    // length), then the transport part with its checksum field cleared and
    // one zero byte when its length is odd.
    std::vector<uint8_t> scratch(12 + length + (length & 1), 0);
    std::memcpy(scratch.data(), raw + 16, 8);
    scratch[9] = protocol;
    guest::st16(scratch.data() + 10, static_cast<uint16_t>(length));
    if (length) std::memcpy(scratch.data() + 12, frame.data() + csum_start, length);
    scratch[12 + csum_offset] = 0;
    scratch[12 + csum_offset + 1] = 0;
    const uint16_t sum = static_cast<uint16_t>(~Fold(WordSum(scratch.data(), scratch.size(), 0)));
    BOGUSNET_TRACE(thread, "BogusNetDMASend: TCP csum is %x", sum);
    guest::st16(frame.data() + field, sum);
  } else {
    BOGUSNET_TRACE(thread, "BogusNetDMASend: checksum offload not used for this send");
  }
  if (!Transmit(device, frame.data(), frame.size())) {
    WARNING(2, "1: BogusNetDMASend: Could not send packet");
    Answer(record, -1);
    return;
  }
  Answer(record, 0);
}

// ---------------------------------------------------------------------------
// Commands.

int init_bogusnet_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int argc, const char* argv[]) {
  const int count = argc - 1;
  if (count < 2) {
    SimCmd_AppendResult(interp, "%s : Wrong number of arguments - {minor} {macaddr} {socketpath} [IRQ IRQ_offset]",
                        argv[0]);
    return TCL_ERROR;
  }
  const char* path = count >= 3 ? argv[3] : kDefaultPath;
  if (count == 2)
    WARNING(2,
            "Using default netap socket path, this probably won't work with the new netap server.  Specify a path as "
            "the third argument.  Default paths are /tmp/serversock<dev> (eg. /tmp/serversocketh0)");
  if (count == 4) {
    SimCmd_AppendResult(interp, "%s : Must specify both IRQ and IRQOFFSET", argv[0]);
    return TCL_ERROR;
  }
  int32_t irq = 0, irq_offset = 0;
  if (count == 5) {
    irq = static_cast<int32_t>(std::strtol(argv[4], nullptr, 10));
    irq_offset = static_cast<int32_t>(std::strtol(argv[5], nullptr, 10));
  }
  MESSAGE("bogus init using minor %s, mac %s, and path %s and irq %d and irqoffset %d\n", argv[1], argv[2], path, irq,
          irq_offset);
  GenericMachine* machine = SimCmdSelection_GetMachine(sel);
  const int32_t unit = static_cast<int32_t>(std::strtol(argv[1], nullptr, 10));
  if (!machine || !BogusNet_Init(machine, unit, argv[2], path, irq, irq_offset)) {
    SimCmd_AppendResult(interp, "%s : couldn't init net", argv[0]);
    return TCL_ERROR;
  }
  SimCmd_AppendResult(interp, "ok");
  return TCL_OK;
}

int cleanup_bogusnet_Cmd(SimCmdSelection* sel, Tcl_Interp* interp, int, const char*[]) {
  BogusNet_Quit(SimCmdSelection_GetMachine(sel));
  SimCmd_AppendResult(interp, "ok");
  return TCL_OK;
}

SimCmdTable* BogusNet_CmdTable(const char*) {
  static const SimCmdRow rows[] = {
      SIMCMD_CMD("init", init_bogusnet_Cmd, -1, SIMCMD_REVEALED, "{minor} {macaddr} {socket_file} [IRQ IRQ_offset]"),
      SIMCMD_CMD("cleanup", cleanup_bogusnet_Cmd, 0, SIMCMD_REVEALED, nullptr),
  };
  return SimCmd_BuildTable("bogusNet", rows);
}
