// The simulated disks with real files in a private directory: the guest
// calls 116 to 118, the copy-on-write layer and its table file across runs,
// the `bogus disk` words and the "Common BDS Config" words, and the set-up
// read from the configuration at MCM creation.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/ppc-shared/bogus_disk.h"
#include "common/ppc-shared/callthrough.h"
#include "common/ppc-shared/cow_disk.h"
#include "common/processor/config/config_object.h"
#include "common/tcl/core/sim_cmd_table.h"
#include "common/tcl/commands/machine_cmd.h"
#include "tests/unit/callthru/callthru_test_support.h"

namespace {

using namespace callthru_test;

// All 64 bits set, which is -1 as a signed number. It is the GPR3 value of a refused disk call,
// and it also serves as an argument: a sector number far past any disk and the info operation -1.
constexpr uint64_t kAll = ~uint64_t{0};
// Guest address of the transfer buffer. The longest transfer here, 16 sectors, fills 0x40000 to
// 0x41FFF.
constexpr uint64_t kBuffer = 0x40000;
constexpr size_t kSector = 512;

// A file that cannot be opened reads as the empty string, just like an empty one, so a test that
// must tell the two apart uses Exists.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any earlier content. The stream is a temporary, so it is flushed and closed at the end
// of the statement and the code under test can open the file at once.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Sectors of distinct bytes: sector n is filled from a generator seeded with
// n and the salt.
std::string Sectors(size_t count, unsigned salt) {
  std::string out;
  for (size_t n = 0; n < count; ++n) {
    // The seed depends on the sector number as well as the salt, so a sector that lands in the
    // wrong place is noticed. With the salts used here, all below 7919, two different pairs never
    // share a seed: sector 0 with salt 1 gives 1, sector 1 gives 7920.
    std::mt19937 gen(static_cast<unsigned>(n * 7919 + salt));
    for (size_t i = 0; i < kSector; ++i) out.push_back(static_cast<char>(gen() & 0xFF));
  }
  return out;
}

// A private directory, removed with its files; the names in it.
class Dir {
 public:
  Dir() {
    // mkdtemp writes the final name over the six X's, so the template has to be a writable array
    // and not a pointer to a literal.
    char name[] = "/tmp/bogus_disk_XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  // rmdir takes only an empty directory, so the files go first. The names are collected before the
  // first removal, which keeps the directory unchanged while it is being read.
  ~Dir() {
    for (const std::string& f : files()) std::remove((path_ + "/" + f).c_str());
    rmdir(path_.c_str());
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }
  // The order is whatever readdir gives. Tests therefore compare the whole list only when a single
  // file should be left, and otherwise just its size.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }

 private:
  std::string path_;
};

// The current directory for the life of the object.
class InDir {
 public:
  // The current directory belongs to the whole process, hence the restore in the destructor.
  // Declare this object after the Dir it enters: it is then destroyed first, and the process has
  // left the directory before it is removed.
  explicit InDir(const std::string& path) {
    char here[4096];
    saved_ = getcwd(here, sizeof here) ? here : "/";
    EXPECT_EQ(chdir(path.c_str()), 0);
  }
  ~InDir() { EXPECT_EQ(chdir(saved_.c_str()), 0); }

 private:
  std::string saved_;
};

BDSConfig DiskSetup(const std::string& path, const std::string& mode, const std::string& cowpath = "", int hash = 0) {
  BDSConfig s;
  // Clears the whole record, so a field not set below is zero and not stack content.
  std::memset(&s, 0, sizeof s);
  // snprintf cuts a string that is too long for its field, so over-long values cannot be tested
  // through this helper; those tests go through BogusDisk_ReadConfig or the Tcl words.
  std::snprintf(s.path, sizeof s.path, "%s", path.c_str());
  std::snprintf(s.mode, sizeof s.mode, "%s", mode.c_str());
  std::snprintf(s.cowpath, sizeof s.cowpath, "%s", cowpath.c_str());
  s.hash_size = hash;
  return s;
}

// Turns the sector into a byte offset, so sector 9 starts at byte 4608. The length need not be
// whole sectors, and the answer is the disk's own count, or a negative number on failure.
int64_t Write(BogusDisk* disk, uint64_t sector, const std::string& bytes) {
  return BogusDisk_Write(disk, reinterpret_cast<const uint8_t*>(bytes.data()), sector * kSector,
                         static_cast<int64_t>(bytes.size()));
}

// The bytes read, or "FAILED".
std::string Read(BogusDisk* disk, uint64_t sector, size_t length) {
  std::string out(length, '\0');
  int64_t got = BogusDisk_Read(disk, reinterpret_cast<uint8_t*>(out.data()), sector * kSector,
                               static_cast<int64_t>(length));
  if (got < 0) return "FAILED";
  // Cut to the count the disk reported, so a short read shows as a short string: 1000 bytes asked
  // of a copy-on-write disk come back as 512.
  out.resize(static_cast<size_t>(got));
  return out;
}

// A call-through with the arguments in GPR4 on; GPR3 on return, and the
// dispatcher's answer in *completed.
uint64_t Call(Rig& rig, uint64_t code, std::initializer_list<uint64_t> args, int* completed = nullptr) {
  ThreadState* t = rig.thread();
  t->GPR[3].value = code;
  int reg = 4;
  for (uint64_t a : args) t->GPR[reg++].value = a;
  // The dispatcher answers 1 when the call is complete and 0 when the guest is to execute it
  // again.
  int done = Sim_CallThrough(t->iop);
  if (completed)
    *completed = done;
  else
    EXPECT_EQ(done, 1);
  return t->GPR[3].value;
}

// GPR6 of a transfer: the sector count above the low 16 bits, the disk's minor number in them.
// R6(3, 0) is 0x30000 and R6(1, 0x8000) is 0x18000. A minor of more than 16 bits would spill into
// the count.
uint64_t R6(uint64_t sectors, uint64_t minor) { return sectors << 16 | minor; }

// A machine with a Tcl command "m" and a disk image of `sectors` in a
// private directory.
struct DiskRig {
  explicit DiskRig(size_t sectors = 16, const Keys& keys = {}) : rig(keys) {
    // Salt 1 is kept for this image; the data that tests write over it has other salts, so a
    // sector shows whether it came from the image or from a write.
    image_bytes = Sectors(sectors, 1);
    WriteFile(dir / "base.img", image_bytes);
    Tcl_CreateCommand(rig.interp(), "m", MachineObjectCmd, nullptr, nullptr);
  }
  ~DiskRig() { Tcl_DeleteCommand(rig.interp(), "m"); }
  std::string eval(const std::string& script, int* status = nullptr) {
    int rc = Tcl_Eval(rig.interp(), script.c_str());
    if (status) *status = rc;
    // Returned as a copy, because the interpreter replaces its result when the next command runs.
    return Tcl_GetStringResult(rig.interp());
  }
  // Looks among the machine's devices, where the init word puts its disks; null if the minor is
  // not in use. Disks a test opens itself with BogusDisk_Open are reached through the test's own
  // pointer and ended with BogusDisk_Quit.
  BogusDisk* disk(int minor = 0) { return BogusDisk_Find(rig.machine()->devices, static_cast<uint64_t>(minor)); }
  // Members are destroyed in reverse order, so the directory goes before the rig. A file still
  // open at that point stays usable through its descriptor after its name is removed.
  Rig rig;
  Dir dir;
  std::string image_bytes;
};

// ---------------------------------------------------------------------------
// The guest calls.

TEST(BogusDisk, GuestWritesGoToTheCowFileAndReadBackOverTheUnchangedImage) {
  DiskRig d;
  // Switches on the traces that the end of the test looks for. Both this and the capture must
  // exist before the init word runs, since the first traces come from there.
  pell_test::DebugFlagsOn flags({DEBUG_BOGUSDISK});
  MessageCapture out;
  int status = -1;
  d.eval("m bogus disk init 0 " + (d.dir / "base.img") + " cow " + (d.dir / "c"), &status);
  ASSERT_EQ(status, TCL_OK) << d.eval("set x");
  // Three sectors at 5 from guest memory, then one of them again.
  const std::string patch = Sectors(3, 99);
  PutBytes(d.rig, kBuffer, patch);
  EXPECT_EQ(Call(d.rig, 117, {kBuffer, 5, R6(3, 0)}), 0u);
  const std::string again = Sectors(1, 123);
  PutBytes(d.rig, kBuffer, again);
  EXPECT_EQ(Call(d.rig, 117, {kBuffer, 6, R6(1, 0)}), 0u);

  // The expected disk is built in the order of the guest's writes: the patch over sectors 5 to 7,
  // then the newer data over sector 6, the middle one.
  std::string want = d.image_bytes;
  want.replace(5 * kSector, 3 * kSector, patch);
  want.replace(6 * kSector, kSector, again);
  // One read over the whole image, so the answer has to be put together from both files: sectors 5
  // to 7 from the copy-on-write file, the rest from the image.
  EXPECT_EQ(Call(d.rig, 116, {kBuffer, 0, R6(16, 0)}), 0u);
  EXPECT_TRUE(GetBytes(d.rig, kBuffer, 16 * kSector) == want);
  EXPECT_TRUE(ReadFile(d.dir / "base.img") == d.image_bytes);
  // Sector 6 was appended once and overwritten in place.
  EXPECT_EQ(ReadFile(d.dir / "c").size(), 3 * kSector);
  EXPECT_EQ(d.eval("m bogus disk sync 0"), "ok");
  // A table line is the sector, then its position in the copy-on-write file counted in sectors.
  // "7=2" puts sector 7 at byte 1024 of that file.
  EXPECT_EQ(ReadFile(d.dir / "c.table"), "5=0\n6=1\n7=2\n");
  // The counters are in bytes: 16 sectors read are 8192, and 3 + 1 sectors written are 2048. The
  // second write of sector 6 counts again although the file did not grow.
  EXPECT_EQ(d.eval("m bogus disk stat"),
            "{ minor 0 path " + (d.dir / "base.img") + " reads 8192 writes 2048 } ");
  // Texts that go on with a file descriptor stop at the equals sign, as that number can differ
  // from run to run.
  const std::vector<std::string> traces = {
      "init_bogusdisk: minor 0",
      "COWinit: base_fd=",
      "BogusDiskInit: new disk for name=minor 0, path=" + (d.dir / "base.img") + ", mode=cow, cow_flags=cow, cowpath=" +
          (d.dir / "c"),
      "Bogus Disk Write Call: 0x0000000000040000 0x0000000000000005, (0x0000000000000003,0)",
      "Bogus Disk Read Call: 0x0000000000040000, 0x0000000000000000, (0x0000000000000010, 0) 0x0000000000002000 "
      "size of long 8",
      "COWread: base_fd=",
      "COWsync: table_fd=",
  };
  for (const std::string& trace : traces) {
    EXPECT_TRUE(out.contains(trace)) << trace << "\n" << out.text();
  }
}

// A refused call is still a complete one: GPR3 becomes -1, the dispatcher answers 1 and the guest
// goes on. An unreachable buffer, in the next test, is handled differently.
TEST(BogusDisk, GuestCallsRefuseMissingDisksBadLengthsAndBadOperations) {
  DiskRig d;
  d.eval("m bogus disk init 2 " + (d.dir / "base.img") + " r");
  ASSERT_NE(d.disk(2), nullptr);
  struct Case {
    uint64_t code;
    std::vector<uint64_t> args;
    uint64_t r3;
    const char* message;  // or null
  };
  // The count is the part above bit 15, here 2^31 sectors or 2^40 bytes. The low bits name disk 2,
  // which exists, so the refusal comes from the length and not from a missing disk.
  const uint64_t huge = (uint64_t{1} << 47) | 2;  // sectors past any guest memory
  // The image has sectors 0 to 15, so 16 is the first one past it. Transfers take the minor from
  // the low half of GPR6, while code 118 has the operation in GPR4 and the minor in GPR5.
  const std::vector<Case> cases = {
      {116, {kBuffer, 0, R6(1, 3)}, kAll, "BogusDisk: Read: Trying using bogus disk #3 without TCL init"},
      {117, {kBuffer, 0, R6(1, 0x8000)}, kAll, "BogusDisk: Write: Trying using bogus disk #32768 without TCL init"},
      {118, {1, 200}, kAll, "BogusDisk: Info: Trying using bogus disk #200 without TCL init"},
      {116, {kBuffer, 0, huge}, kAll, "do not fit guest memory"},
      {117, {kBuffer, 0, huge}, kAll, "do not fit guest memory"},
      {116, {kBuffer, kAll, R6(1, 2)}, kAll, "do not fit guest memory"},
      {116, {kBuffer, 16, R6(1, 2)}, kAll, "BogusDisk: Read: failed!"},  // past the image
      {117, {kBuffer, 0, R6(1, 2)}, kAll, "Bogus Disk: write only returned -1 bytes"},  // opened "r"
      {116, {kBuffer, 3, R6(0, 2)}, 0, nullptr},  // no sectors
      {118, {5, 2}, kAll, "Bogus Disk: bad info operation (5)"},
      {118, {kAll, 2}, kAll, "Bogus Disk: bad info operation (-1)"},
      {118, {1, 2}, 1, nullptr},
      {118, {2, 2}, 4096, nullptr},
      {118, {3, 2}, 8, nullptr},  // 16 sectors are 8 KB
      {118, {4, 2}, 0, nullptr},
      {118, {0, 2}, 0, nullptr},
  };
  for (const Case& c : cases) {
    MessageCapture out;
    ThreadState* t = d.rig.thread();
    t->GPR[3].value = c.code;
    // Sets just the registers the case lists; the others keep what an earlier case left in them.
    for (size_t i = 0; i < c.args.size(); ++i) t->GPR[4 + i].value = c.args[i];
    EXPECT_EQ(Sim_CallThrough(t->iop), 1);
    EXPECT_EQ(t->GPR[3].value, c.r3) << c.code << " " << c.args[0] << " " << c.args[1];
    if (c.message) {
      EXPECT_TRUE(out.contains(c.message)) << c.message << "\n" << out.text();
    }
  }
}

TEST(BogusDisk, AnUnreachableGuestBufferLeavesGpr3AndReExecutes) {
  DiskRig d;
  d.eval("m bogus disk init 0 " + (d.dir / "base.img") + " cow " + (d.dir / "c"));
  // An address well beyond guest memory with a length of one sector, so the size check passes and
  // it is the access to the buffer that cannot be done.
  const uint64_t outside = d.rig.machine()->memory_size * 4 + 0x1000;
  for (uint64_t code : {116, 117}) {
    MessageCapture out;
    ThreadState* t = d.rig.thread();
    t->GPR[3].value = code;
    t->GPR[4].value = outside;
    t->GPR[5].value = 0;
    t->GPR[6].value = R6(1, 0);
    int done = Sim_CallThrough(t->iop);
    EXPECT_EQ(done, 0) << code;
    // The code is read from GPR3 again when the guest repeats the call, so an incomplete call must
    // leave the register alone; a result stored there would select another call.
    EXPECT_EQ(t->GPR[3].value, code) << "GPR3 was touched";
  }
  // Nothing reached the copy-on-write file.
  EXPECT_EQ(ReadFile(d.dir / "c").size(), 0u);
}

// ---------------------------------------------------------------------------
// The copy-on-write layer.

TEST(BogusDisk, WholeSectorsOnlyAndSectorsPastTheImageLiveInTheCowFile) {
  DiskRig d(4);
  // With three buckets the clean-up order differs from the order of the writes, which makes the
  // rewrite of the table visible: 9 % 3 is 0 and 1 % 3 is 1.
  BDSConfig s = DiskSetup(d.dir / "base.img", "cow", d.dir / "c", 3);
  BogusDisk* disk = BogusDisk_Open("test", &s);
  ASSERT_NE(disk, nullptr);
  const std::string data = Sectors(2, 7);
  // 700 bytes are one whole sector; 1000 read back are one too.
  EXPECT_EQ(Write(disk, 1, data.substr(0, 700)), 512);
  EXPECT_EQ(Read(disk, 1, 1000), data.substr(0, 512));
  EXPECT_EQ(Read(disk, 2, 100), "");
  {
    MessageCapture out;
    // Sector 9 has no entry in the map, so the read falls through to the image, which ends after
    // sector 3. Once it has been written below, the same read is answered from the copy-on-write
    // file.
    EXPECT_EQ(Read(disk, 9, 512), "FAILED");
    EXPECT_TRUE(out.contains("BogusDisk: COWr: read returned 0x0000000000000000")) << out.text();
    EXPECT_TRUE(out.contains("BogusDisk: read copy-on-write problem"));
  }
  EXPECT_EQ(Write(disk, 9, data.substr(512)), 512);
  EXPECT_EQ(Read(disk, 9, 512), data.substr(512));
  // The map reached the table before any sync: a simulator killed now keeps it.
  EXPECT_EQ(ReadFile(d.dir / "c.table"), "1=0\n9=1\n");
  // Every write asked of the disk counts; only the guest call's reads do.
  EXPECT_EQ(disk->writes, 700u + 512u);
  EXPECT_EQ(disk->reads, 0u);
  BogusDisk_Quit(disk);
  // Clean-up rewrote it bucket by bucket (hash size 3: 9 in bucket 0).
  EXPECT_EQ(ReadFile(d.dir / "c.table"), "9=1\n1=0\n");
  EXPECT_TRUE(ReadFile(d.dir / "base.img") == d.image_bytes);
}

// The first run leaves sector 3 in the copy-on-write file, and later runs open the same pair of
// files in other modes. The newcow run comes last because it discards what the others need.
TEST(BogusDisk, ModesAcrossRunsReuseStartEmptyOrWorkOnCopies) {
  DiskRig d(8);
  const std::string img = d.dir / "base.img", cow = d.dir / "c";
  const std::string first = Sectors(1, 11), second = Sectors(1, 12);
  {
    BDSConfig s = DiskSetup(img, "cow", cow);
    BogusDisk* disk = BogusDisk_Open("test", &s);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(Write(disk, 3, first), 512);
    BogusDisk_Quit(disk);
  }
  // Taken after BogusDisk_Quit, so the table is in its rewritten form. The runs below must leave
  // both files exactly like this.
  const std::string cow_before = ReadFile(cow), table_before = ReadFile(cow + ".table");
  struct Case {
    const char* mode;
    std::string sector3;  // what sector 3 reads
  };
  const Case cases[] = {
      {"cow", first},
      {"", first},  // an empty mode is "cow"
      {"restcow", first},
  };
  for (const Case& c : cases) {
    MessageCapture out;
    BDSConfig s = DiskSetup(img, c.mode, cow);
    BogusDisk* disk = BogusDisk_Open("test", &s);
    ASSERT_NE(disk, nullptr) << c.mode;
    EXPECT_EQ(Read(disk, 3, 512), c.sector3) << c.mode;
    if (std::strcmp(c.mode, "restcow") == 0) {
      // Changes go to the copies, which vanish at clean-up.
      EXPECT_EQ(Write(disk, 3, second), 512);
      // Sector 4 is not in the map yet, so this write adds an entry, while the one to sector 3
      // overwrites a sector already there. Neither may show in the originals.
      EXPECT_EQ(Write(disk, 4, second), 512);
      EXPECT_EQ(Read(disk, 3, 512), second);
      EXPECT_NE(std::string(disk->cow->cow_path), cow);
      // rfind at position 0 tests for a prefix: the copy's name begins with the original path.
      EXPECT_EQ(std::string(disk->cow->cow_path).rfind(cow, 0), 0u);
      EXPECT_TRUE(out.contains("Copying COW files to temporary files " + std::string(disk->cow->cow_path)))
          << out.text();
      struct stat st;
      // Has to happen before BogusDisk_Quit, which removes the copies.
      ASSERT_EQ(stat(disk->cow->cow_path, &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    BogusDisk_Quit(disk);
    EXPECT_TRUE(ReadFile(cow) == cow_before) << c.mode;
    EXPECT_EQ(ReadFile(cow + ".table"), table_before) << c.mode;
  }
  // Only the originals are left.
  EXPECT_EQ(d.dir.files().size(), 3u);
  BDSConfig s = DiskSetup(img, "newcow", cow);
  BogusDisk* disk = BogusDisk_Open("test", &s);
  ASSERT_NE(disk, nullptr);
  // Sector 3 reads from the image again, since the new map starts without the first run's entry.
  EXPECT_TRUE(Read(disk, 3, 512) == d.image_bytes.substr(3 * kSector, kSector));
  EXPECT_EQ(ReadFile(cow), "");
  BogusDisk_Quit(disk);
  EXPECT_TRUE(ReadFile(img) == d.image_bytes);
}

// The copy-on-write file and its table hold what the guest wrote: whatever
// the process umask lets through, each file the layer creates is the
// owner's alone. A file that exists keeps its mode.
TEST(BogusDisk, TheCowFilesItCreatesAreForTheOwnerAlone) {
  DiskRig d(8);
  const std::string img = d.dir / "base.img";
  // A mask of 022 would let a file asked for as 0666 become 0644, so finding 0600 below shows that
  // the layer itself asks for the narrow mode. The mask is process-wide and is put back at the
  // end.
  const mode_t saved = umask(022);
  struct Case {
    const char* mode;
    const char* name;
  };
  // Each mode gets a name of its own, so every pass has to create both files.
  const Case cases[] = {{"cow", "fresh"}, {"newcow", "new"}, {"", "plain"}};
  for (const Case& c : cases) {
    const std::string cow = d.dir / c.name;
    BDSConfig s = DiskSetup(img, c.mode, cow);
    BogusDisk* disk = BogusDisk_Open("test", &s);
    ASSERT_NE(disk, nullptr) << c.mode;
    EXPECT_EQ(Write(disk, 2, Sectors(1, 5)), 512) << c.mode;
    BogusDisk_Quit(disk);
    for (const std::string& f : {cow, cow + ".table"}) {
      struct stat st;
      ASSERT_EQ(stat(f.c_str(), &st), 0) << f;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << c.mode << " " << f;
    }
  }
  // An existing table of another mode is used as it is.
  const std::string kept = d.dir / "kept";
  // An empty table is valid and maps nothing. The mode is set with chmod because the umask does
  // not apply there.
  WriteFile(kept + ".table", "");
  ASSERT_EQ(chmod((kept + ".table").c_str(), 0640), 0);
  BDSConfig s = DiskSetup(img, "cow", kept);
  BogusDisk* disk = BogusDisk_Open("test", &s);
  ASSERT_NE(disk, nullptr);
  BogusDisk_Quit(disk);
  struct stat st;
  ASSERT_EQ(stat((kept + ".table").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  umask(saved);
}

TEST(BogusDisk, ATableThatDoesNotParseRefusesTheOpen) {
  DiskRig d;
  // In order: no number, no position, no sector, text after the position, a negative sector after
  // a good entry, a number beyond 64 bits, and a space in place of the equals sign. One bad entry
  // refuses the whole table.
  const char* tables[] = {"x\n", "1=\n", "=2\n", "1=2x\n", "1=2\n-1=2\n", "99999999999999999999=1\n", "1 2\n"};
  for (const char* table : tables) {
    WriteFile(d.dir / "c", std::string(2 * kSector, 'z'));
    WriteFile(d.dir / "c.table", table);
    MessageCapture out;
    BDSConfig s = DiskSetup(d.dir / "base.img", "cow", d.dir / "c");
    EXPECT_EQ(BogusDisk_Open("test", &s), nullptr) << table;
    EXPECT_TRUE(out.contains("BogusDisk: Wierd Parsing Error While Loading Hash for COW")) << table << out.text();
    EXPECT_TRUE(out.contains("BogusDisk : problem with initializing cow")) << table;
  }
  // Blank space between entries is no error, and the sectors map.
  WriteFile(d.dir / "c.table", "\n0=1\n\n  2=0\n");
  // Sector 0 maps to the second sector of the file and sector 2 to the first. Sector 1 has no
  // entry and must still come from the image.
  BDSConfig s = DiskSetup(d.dir / "base.img", "cow", d.dir / "c");
  BogusDisk* disk = BogusDisk_Open("test", &s);
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(Read(disk, 0, 512), std::string(512, 'z'));
  EXPECT_TRUE(Read(disk, 1, 512) == d.image_bytes.substr(kSector, kSector));
  // Clean-up writes 8 bytes over a text of 12, so the file has to be shortened as well.
  BogusDisk_Quit(disk);
  // The rewrite leaves no tail of the longer text.
  EXPECT_EQ(ReadFile(d.dir / "c.table"), "0=1\n2=0\n");
}

TEST(BogusDisk, OpenRefusesBadModesPathsAndArguments) {
  DiskRig d;
  struct Case {
    std::string path, mode, cowpath;
    int hash;
    std::string message;
  };
  // Mode words are case-sensitive, so "COW" is no mode even with a cow path. In the last case the
  // directory of the cow path does not exist, so the table cannot be created.
  const std::vector<Case> cases = {
      {d.dir / "base.img", "COW", d.dir / "c", 0, "BogusDisk: test: invalid mode parameter COW"},
      {d.dir / "base.img", "ro", "", 0, "BogusDisk: test: invalid mode parameter ro"},
      {d.dir / "none.img", "r", "", 0, "Bogus Disk: test: could not open " + (d.dir / "none.img") + " (r)"},
      {d.dir / "base.img", "cow", d.dir / "c", -1, "BogusDisks: COW: Bad arguments to init"},
      {d.dir / "base.img", "cow", d.dir / "no/such/c", 0, "BogusDisk: COW: couldn't open/create COW table: "},
  };
  for (const Case& c : cases) {
    MessageCapture out;
    BDSConfig s = DiskSetup(c.path, c.mode, c.cowpath, c.hash);
    EXPECT_EQ(BogusDisk_Open("test", &s), nullptr) << c.mode;
    EXPECT_TRUE(out.contains(c.message)) << c.message << "\n" << out.text();
  }
  // A negative length moves nothing, with or without the layer.
  for (const char* cowpath : {"", "c"}) {
    // The empty string opens the plain image; "c" puts a copy-on-write layer over it although the
    // mode is "rw".
    BDSConfig s = DiskSetup(d.dir / "base.img", "rw", *cowpath ? d.dir / cowpath : "");
    BogusDisk* disk = BogusDisk_Open("test", &s);
    ASSERT_NE(disk, nullptr);
    // One byte is enough as a buffer because nothing may be moved. A length of -512 taken as
    // unsigned would run far past it.
    uint8_t byte = 0;
    EXPECT_LE(BogusDisk_Read(disk, &byte, 0, -512), 0) << cowpath;
    EXPECT_LE(BogusDisk_Write(disk, &byte, 0, -512), 0) << cowpath;
    BogusDisk_Quit(disk);
    // Removes what the layered pass created, so that the listing at the end can expect the image
    // alone. In the plain pass there is nothing to remove.
    std::remove((d.dir / "c").c_str());
    std::remove((d.dir / "c.table").c_str());
  }
  EXPECT_TRUE(ReadFile(d.dir / "base.img") == d.image_bytes);
  // The image is never created, and nothing was left behind.
  EXPECT_FALSE(Exists(d.dir / "none.img"));
  EXPECT_EQ(d.dir.files(), std::vector<std::string>{"base.img"});
}

TEST(BogusDisk, AMadeUpCowPathLivesInTheCurrentDirectoryUntilCleanUp) {
  DiskRig d;
  InDir here(d.dir.path());
  int status = -1;
  d.eval("m bogus disk init 1 " + (d.dir / "base.img") + " cow", &status);
  ASSERT_EQ(status, TCL_OK);
  BogusDisk* disk = d.disk(1);
  ASSERT_NE(disk, nullptr);
  const std::string made = disk->cow->cow_path;
  // The made-up name is the image's file name without its directory, then ".cow." and six
  // characters. Being relative, it lands in the current directory, which InDir has set to the
  // private one.
  EXPECT_EQ(made.rfind("base.img.cow.", 0), 0u) << made;
  EXPECT_EQ(made.size(), std::strlen("base.img.cow.XXXXXX"));
  EXPECT_EQ(Write(disk, 0, Sectors(1, 5)), 512);
  EXPECT_TRUE(Exists(d.dir / made) && Exists(d.dir / (made + ".table")));
  EXPECT_EQ(d.eval("m bogus disk display"), "{ minor 1 path " + (d.dir / "base.img") +
                                                " blksz 4096 devsz 8 cow_flags cow cow_path " + made + " } ");
  EXPECT_EQ(d.eval("m bogus disk cleanup"), "ok");
  EXPECT_EQ(d.eval("m bogus disk display"), "");
  EXPECT_EQ(d.dir.files(), std::vector<std::string>{"base.img"});
}

TEST(BogusDisk, ASparseImageOfSixGigabytesTakesSectorsAboveFourGigabytes) {
  DiskRig d(1);
  const std::string img = d.dir / "big.img";
  {
    int fd = open(img.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Extending with ftruncate leaves a hole, so the six gigabytes take up next to no disk space
    // where the file system supports sparse files.
    ASSERT_EQ(ftruncate(fd, int64_t{6} << 30), 0);
    close(fd);
  }
  // Sector 10485763, at byte 5368710656. That offset needs 33 bits, so a 32-bit value anywhere on
  // the way would send the data to a different place.
  const uint64_t sector = (uint64_t{5} << 30) / kSector + 3;
  const std::string data = Sectors(1, 42);
  for (const char* mode : {"rw", "cow"}) {
    // The cow path goes with "cow" alone, as a path given with "rw" would add the layer and keep
    // the write out of the image.
    BDSConfig s = DiskSetup(img, mode, std::strcmp(mode, "cow") == 0 ? d.dir / "c" : "");
    BogusDisk* disk = BogusDisk_Open("test", &s);
    ASSERT_NE(disk, nullptr);
    // The size is in kilobytes: 6 * 2^30 bytes are 6 * 2^20 KB.
    EXPECT_EQ(disk->devsz, int64_t{6} << 20);
    EXPECT_EQ(Write(disk, sector, data), 512) << mode;
    EXPECT_EQ(Read(disk, sector, 512), data) << mode;
    BogusDisk_Quit(disk);
  }
  // The plain write landed at its byte offset in the image; the layer's in
  // its own file.
  int fd = open(img.c_str(), O_RDONLY);
  std::string at(kSector, '\0');
  ASSERT_EQ(pread(fd, at.data(), kSector, static_cast<off_t>(sector * kSector)), static_cast<ssize_t>(kSector));
  close(fd);
  EXPECT_EQ(at, data);
  EXPECT_EQ(ReadFile(d.dir / "c.table"), std::to_string(sector) + "=0\n");
}

// ---------------------------------------------------------------------------
// Set-ups from the configuration and the drive words.

TEST(BogusDisk, TheIdePositionsAreReadAtMcmCreationAndACowPathProtectsAnRwImage) {
  Dir dir;
  const std::string img = dir / "ide.img";
  const std::string bytes = Sectors(4, 3);
  WriteFile(img, bytes);
  // The keys are handed to the rig's constructor because the records are filled while the machine
  // is being created.
  Rig rig({{"ide/primary/master/path", img},
           {"ide/primary/master/mode", "rw"},
           {"ide/primary/master/cowpath", dir / "ide.cow"},
           {"ide/secondary/slave/path", "/elsewhere"},
           {"ide/secondary/slave/hash_size", "0x20"}});
  MCM* mcm = rig.machine()->mcms[0];
  struct Want {
    int position;
    std::string path, mode, cowpath;
    int hash;
  };
  // Positions run primary master, primary slave, secondary master, secondary slave. Those without
  // keys get empty strings and a hash size of 1024; "0x20" shows that hexadecimal is accepted.
  // Reading a record does not open its path, so "/elsewhere" is no error.
  const Want wants[] = {
      {0, img, "rw", dir / "ide.cow", 1024},
      {1, "", "", "", 1024},
      {2, "", "", "", 1024},
      {3, "/elsewhere", "", "", 32},
  };
  for (const Want& w : wants) {
    const BDSConfig& s = mcm->disks[w.position];
    EXPECT_EQ(s.path, w.path) << w.position;
    EXPECT_EQ(s.mode, w.mode) << w.position;
    EXPECT_EQ(s.cowpath, w.cowpath) << w.position;
    EXPECT_EQ(s.hash_size, w.hash) << w.position;
  }
  BogusDisk* disk = BogusDisk_Open("IDE", &mcm->disks[0]);
  ASSERT_NE(disk, nullptr);
  // The mode is "rw", yet the cow path alone brings in the layer, and the image stays as it was.
  ASSERT_NE(disk->cow, nullptr);
  const std::string data = Sectors(2, 77);
  EXPECT_EQ(Write(disk, 1, data), 1024);
  EXPECT_EQ(Read(disk, 1, 1024), data);
  BogusDisk_Quit(disk);
  EXPECT_TRUE(ReadFile(img) == bytes);
  // Two sectors written to an empty layer take its first two positions in order, so the file
  // equals the data.
  EXPECT_EQ(ReadFile(dir / "ide.cow"), data);
}

TEST(BogusDisk, AValueLongerThanItsFieldIsRefusedNotCut) {
  Dir dir;
  // As many characters as the field has bytes, which leaves no room for the terminator: one too
  // many. "restcow-long" is likewise 12 characters where 11 fit.
  const std::string long_path(BDS_PATH_SIZE, 'p');
  ConfigObject* config = pell_test::MakeConfig("bdslong", {{"d/path", long_path}, {"d/mode", "restcow-long"}});
  // The fields start as "x", so the checks show that a refused value leaves its field empty and
  // does not keep the old content.
  BDSConfig s = DiskSetup("x", "x", "x");
  MessageCapture out;
  BogusDisk_ReadConfig(config, "d", &s);
  EXPECT_EQ(std::string(s.path), "");
  EXPECT_EQ(std::string(s.mode), "");
  EXPECT_TRUE(out.contains("BogusDisk: d/path is longer than 4095 characters; not taken")) << out.text();
  EXPECT_TRUE(out.contains("BogusDisk: d/mode is longer than 11 characters; not taken"));
  ConfigObject__Free(config);
}

TEST(BogusDisk, TheCommonConfigWordsChangeTheRecordTheyAreDispatchedWith) {
  Rig rig;
  BDSConfig s = DiskSetup("", "");
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string result;
  };
  // All cases work on the same record in this order. The refused hash size and mode follow
  // accepted ones, so the values checked after the loop show that a refusal changes nothing.
  const Case cases[] = {
      {{"path", "/img/a"}, 0, "/img/a"},
      {{"cow_mode", "newcow"}, 0, "newcow"},
      {{"cow_path", "/img/a.cow"}, 0, "/img/a.cow"},
      {{"hash_size", "0x40"}, 0, "0x40"},
      {{"hash_size", "lots"}, 1, ""},
      {{"cow_mode", "newcow-and-more"}, 1, ""},
      {{"path"}, 1, "Usage: master path {imagepath}"},
  };
  for (const Case& c : cases) {
    // The first word is the name the command was reached by, and the usage text repeats it.
    std::vector<const char*> argv = {"master"};
    for (const std::string& w : c.words) argv.push_back(w.c_str());
    SimCmdArgs args;
    SimCmdArgs_Set(&args, static_cast<int>(argv.size()), argv.data());
    SimCmdSelection sel;
    SimCmdSelection_Init(&sel);
    // Clears the previous case's text, so a case that sets no result is compared with an empty
    // string.
    Tcl_ResetResult(rig.interp());
    EXPECT_EQ(BDS_ConfigDispatch(&s, &args, &sel, rig.interp(), static_cast<int>(argv.size()), argv.data()), c.status)
        << c.words[0];
    EXPECT_EQ(Tcl_GetStringResult(rig.interp()), c.result) << c.words[0];
  }
  EXPECT_EQ(std::string(s.path), "/img/a");
  EXPECT_EQ(std::string(s.mode), "newcow");
  EXPECT_EQ(std::string(s.cowpath), "/img/a.cow");
  EXPECT_EQ(s.hash_size, 0x40);
}

// ---------------------------------------------------------------------------
// The `bogus disk` words.

TEST(BogusDisk, TheDiskWordsAnswerWithTheirTexts) {
  DiskRig d;
  const std::string img = d.dir / "base.img";
  struct Case {
    std::string script;
    int status;
    std::string result;
  };
  // The scripts share one machine and depend on their order: display, stat and sync answer for the
  // disks that earlier lines set up, and after cleanup minor 3 is a bad minor again. Syncing minor
  // 0, which has no layer, is still "ok".
  const std::vector<Case> cases = {
      {"m bogus disk init 0 " + img, TCL_ERROR,
       "m bogus disk init : Wrong number of arguments - [minor] [imagepath] [r|w|rw|cow|newcow|restcow] [cowpath] "
       "[hashsize]"},
      {"m bogus disk init x " + img + " r", TCL_ERROR, "m bogus disk init : bad minor"},
      {"m bogus disk init 128 " + img + " r", TCL_ERROR, "m bogus disk init : bad minor"},
      {"m bogus disk init 0 " + std::string(BDS_PATH_SIZE, 'p') + " r", TCL_ERROR, ""},
      {"m bogus disk init 0 " + img + " cow " + std::string(BDS_PATH_SIZE, 'c'), TCL_ERROR, ""},
      {"m bogus disk init 0 " + img + " newcow-and-more", TCL_ERROR, ""},
      {"m bogus disk init 0 " + img + " COW " + (d.dir / "c"), TCL_ERROR, ""},
      {"m bogus disk init 0 " + img + " rw " + (d.dir / "ignored") + " 7", TCL_OK, ""},
      {"m bogus disk init 3 " + img + " newcow " + (d.dir / "c") + " 5", TCL_OK, ""},
      {"m bogus disk display", TCL_OK,
       "{ minor 0 path " + img + " blksz 4096 devsz 8 cow_flags rw cow_path (null) } { minor 3 path " + img +
           " blksz 4096 devsz 8 cow_flags newcow cow_path " + (d.dir / "c") + " } "},
      {"m bogus disk stat", TCL_OK,
       "{ minor 0 path " + img + " reads 0 writes 0 } { minor 3 path " + img + " reads 0 writes 0 } "},
      {"m bogus disk sync 3", TCL_OK, "ok"},
      {"m bogus disk sync 0", TCL_OK, "ok"},
      {"m bogus disk sync 1", TCL_ERROR, "m bogus disk sync : bad minor"},
      {"m bogus disk sync", TCL_ERROR, "Usage: m bogus disk sync {minor}"},
      // A minor in use is replaced.
      {"m bogus disk init 0 " + img + " r", TCL_OK, ""},
      {"m bogus disk display", TCL_OK,
       "{ minor 0 path " + img + " blksz 4096 devsz 8 cow_flags r cow_path (null) } { minor 3 path " + img +
           " blksz 4096 devsz 8 cow_flags newcow cow_path " + (d.dir / "c") + " } "},
      {"m bogus disk cleanup", TCL_OK, "ok"},
      {"m bogus disk stat", TCL_OK, ""},
      {"m bogus disk sync 3", TCL_ERROR, "m bogus disk sync : bad minor"},
  };
  for (const Case& c : cases) {
    MessageCapture out;
    int status = -1;
    EXPECT_EQ(d.eval(c.script, &status), c.result) << c.script;
    EXPECT_EQ(status, c.status) << c.script;
    // "COW" takes the cow path, and the open refuses the mode.
    if (c.script.find(" COW ") != std::string::npos) {
      EXPECT_TRUE(out.contains("BogusDisk: minor 0: invalid mode parameter COW")) << out.text();
    }
    if (c.script.find("ppppp") != std::string::npos) {
      EXPECT_TRUE(out.contains("BogusDisk: the image path is longer than 4095 characters; not taken")) << out.text();
    }
  }
  // For "rw" the init word does not take the cow path, which is why display shows (null). The same
  // pair in a BDSConfig given to BogusDisk_Open does add a layer.
  EXPECT_FALSE(Exists(d.dir / "ignored"));
  EXPECT_EQ(d.eval("m bogus"), "m bogus: Available Commands\n\tdisk ->\n\tnet ->");
}

}  // namespace
