// The register model: descriptions shared per processor, masks and initial
// values from the configuration, register files, the extra-register list,
// DCR access and the effective-address map choice.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/unit/processor/regs_test_support.h"

using pell_test::MessageCapture;
using regs_test::Contains;
using regs_test::Keys;
using regs_test::Machine;

namespace {

// A register has two records: a file entry for the thread, which points at its slot and owner, and
// a description with mask and initial value that the threads of a processor share. A change to a
// description through one thread therefore shows in the other.
TEST(RegisterModel, ThreadsOfOneProcessorShareDescriptions) {
  Machine m(Keys{{"processor/number_of_threads", "2"}, {"processor/mask/GPR3", "0xFF"}});
  ThreadState* t0 = m.thread(0, 0);
  ThreadState* t1 = m.thread(0, 1);
  ASSERT_NE(t0->GPR[3].entry, nullptr);
  ASSERT_NE(t1->GPR[3].entry, nullptr);
  EXPECT_NE(t0->GPR[3].entry, t1->GPR[3].entry);              // one file entry per thread
  EXPECT_EQ(t0->GPR[3].entry->desc, t1->GPR[3].entry->desc);  // one description per processor
  EXPECT_EQ(t0->GPR[3].entry->desc->mask, 0xFFull);
  EXPECT_EQ(t0->GPR[4].entry->desc->mask, ~0ull);
  // The register file is searched without regard to case, while Reg_Desc_Table_Find needs the
  // exact spelling.
  EXPECT_EQ(Register_File_Find(t1->register_file, "gpr3"), t1->GPR[3].entry);
  EXPECT_EQ(t1->GPR[3].entry->owner, t1);
}

TEST(RegisterModel, MaskAndInitialFromTheConfiguration) {
  // The capture has to exist before the machine, since the warning checked below is given while
  // the machine is created.
  MessageCapture capture;
  Machine m(Keys{{"processor/mask/SPRG1", "not-a-number"},
                 {"processor/mask/SPRG2", "0xF"},
                 {"processor/initial/SPRG2", "0x1F"},
                 {"processor/initial/SPRG0", "0x1234"}});
  ThreadState* t = m.thread();
  reg_desc_table_entry* sprg1 = t->SPRG1.entry->desc;
  reg_desc_table_entry* sprg2 = t->SPRG2.entry->desc;
  // A mask text that is no number leaves the mask at all ones.
  EXPECT_EQ(sprg1->mask, ~0ull);
  EXPECT_EQ(sprg1->initial, 0u);
  EXPECT_EQ(sprg2->mask, 0xFull);
  EXPECT_EQ(sprg2->initial, 0x1Full);  // both kept as configured
  // The warning names the initial bits outside the mask: 0x1F without 0xF leaves 0x10.
  EXPECT_TRUE(Contains(capture.warnings(), "register SPRG2 has initial value 0x000000000000001F but implemented bits "
                                           "0x000000000000000F (unimplemented bits are non-zero 0x0000000000000010)"));
  // The reset stores initial AND mask.
  EXPECT_EQ(t->SPRG2.value, 0xFull);
  EXPECT_EQ(t->SPRG0.value, 0x1234ull);
  EXPECT_EQ(t->SPRG0.valid, 1u);
}

TEST(RegisterModel, TwoDefinitionsWarnAndTheLastShapeHolds) {
  Machine m;
  ProcessorState* p = m.cpu(0);
  MessageCapture capture;
  // The slots are static because the file entries point at them and the machine, declared first,
  // is destroyed after the locals that follow it.
  static Reg64 slot;
  static Reg32 slot32;
  Register_Define(nullptr, p, nullptr, "scratch", REGKIND_Reg64, 0, 8, &slot, Register_Generic_Read,
                  Register_Generic_Write, Register_Generic_Get, Register_Generic_Set);
  Register_Define(nullptr, p, nullptr, "scratch", REGKIND_Reg32, 0, 4, &slot32, Register_Generic_Read,
                  Register_Generic_Write, Register_Generic_Get, Register_Generic_Set);
  std::vector<std::string> w = capture.warnings();
  ASSERT_GE(w.size(), 3u);
  EXPECT_TRUE(Contains(w, "Register scratch has two definitions:"));
  // Both shapes are reported: kind 1 is REGKIND_Reg64 and kind 0 is REGKIND_Reg32.
  EXPECT_TRUE(Contains(w, "\tsize 8, reg_type 1, index 0"));
  EXPECT_TRUE(Contains(w, "\tsize 4, reg_type 0, index 0"));
  reg_desc_table_entry* d = Reg_Desc_Table_Find(&p->reg_desc_table, "scratch");
  ASSERT_NE(d, nullptr);
  // The second definition reshapes the existing description instead of adding one, so the entries
  // of both slots now see size 4.
  EXPECT_EQ(d->size, 4u);
  EXPECT_EQ(d->reg_type, 0u);
  EXPECT_EQ(slot.entry->desc, d);
  EXPECT_EQ(slot32.entry->desc, d);
  EXPECT_EQ(d->owner_kind, REG_OWNER_PS);
}

TEST(RegisterModel, ADescriptionWhoseNameIsFreedIsNotFoundAndItsNameCanBeDefinedAgain) {
  Reg_Desc_Table table{};
  reg_desc_table_entry* old = Reg_Desc_Table_Add(&table, "scratch", REGKIND_Reg64, 8, 0, REG_OWNER_PS, 0);
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(Reg_Desc_Table_Find(&table, "scratch"), old);
  // A file built by hand with one entry, so that freeing its entries reaches the description
  // through the file and not through the table.
  auto file = std::make_unique<Register_File>();
  file->count = 1;
  file->entries[0].desc = old;
  Register_File_Free_Entries(file.get());
  EXPECT_EQ(Reg_Desc_Table_Find(&table, "scratch"), nullptr);
  // Adding a live name returns the existing description. This name was freed, so a new record is
  // made and the lookup must give that one.
  reg_desc_table_entry* again = Reg_Desc_Table_Add(&table, "scratch", REGKIND_Reg64, 8, 0, REG_OWNER_PS, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, old);
  EXPECT_EQ(Reg_Desc_Table_Find(&table, "scratch"), again);
  Reg_Desc_Table_Free(&table);
}

TEST(RegisterModel, DescriptionsStayFoundPastTheIndexGrowthAndTheirBlocks) {
  // Far more names than a processor defines, and one longer than the blocks
  // the descriptions are carved from.
  Reg_Desc_Table table{};
  std::vector<std::string> names;
  for (int i = 0; i < 1500; i++) names.push_back("R" + std::to_string(i));
  names.push_back(std::string(5000, 'x'));
  std::vector<reg_desc_table_entry*> added;
  for (const std::string& name : names) {
    added.push_back(Reg_Desc_Table_Add(&table, name.c_str(), REGKIND_Reg64, 8, 0, REG_OWNER_PS, 0));
    ASSERT_NE(added.back(), nullptr) << name;
  }
  // Checked after the last addition, so that a pointer handed out early is shown to survive the
  // growth of the index and the opening of new blocks.
  for (size_t i = 0; i < names.size(); i++) {
    EXPECT_EQ(Reg_Desc_Table_Find(&table, names[i].c_str()), added[i]) << names[i];
    EXPECT_STREQ(added[i]->name, names[i].c_str());
  }
  EXPECT_EQ(Reg_Desc_Table_Find(&table, "R1500"), nullptr);
  // A second addition of R7 returns the first record, and the count below shows that the list did
  // not grow: 1500 short names and the long one make 1501.
  EXPECT_EQ(Reg_Desc_Table_Add(&table, "R7", REGKIND_Reg64, 8, 0, REG_OWNER_PS, 0), added[7]);
  size_t listed = 0;
  for (reg_desc_table_entry* d = table.head; d; d = d->next) listed++;
  EXPECT_EQ(listed, names.size());
  Reg_Desc_Table_Free(&table);
  EXPECT_EQ(table.head, nullptr);
}

TEST(RegisterModel, SpecialMarksAndUnknownNames) {
  Machine m;
  ProcessorState* p = m.cpu(0);
  for (const char* name : {"MSR", "CR", "FPSCR", "VSCR", "TSCR", "CTRL", "PC", "DEC", "PID", "TBL", "TBU", "TB", "HDEC",
                           "PURR", "l2_rmt_mask"})
    EXPECT_EQ(Reg_Desc_Table_Find(&p->reg_desc_table, name)->special, 1u) << name;
  EXPECT_EQ(Reg_Desc_Table_Find(&p->reg_desc_table, "LR")->special, 0u);
  MessageCapture capture;
  // An unknown name gives a warning and changes nothing else that the caller has to handle.
  Reg_Desc_Make_Special(&p->reg_desc_table, "NOSUCH");
  EXPECT_TRUE(Contains(capture.warnings(), "Can't find register NOSUCH to make it special"));
  EXPECT_EQ(Reg_Desc_Table_Find(&p->reg_desc_table, "msr"), nullptr);  // exact case
}

TEST(RegisterModel, GenericReadAndWriteCarryTheUndefinedBits) {
  Machine m;
  ThreadState* t = m.thread();
  Register_File_Entry* e = Register_Find_In_Owners(t, "srr0");
  ASSERT_NE(e, nullptr);
  // The second argument is the value and the third the mask of undefined bits. The read must
  // return both unchanged.
  EXPECT_EQ(e->desc->write(e, 0x1234, 0x30), 2);
  uint64_t v = 0, u = 0;
  EXPECT_EQ(e->desc->read(e, &v, &u), 2);
  EXPECT_EQ(v, 0x1234u);
  EXPECT_EQ(u, 0x30u);
  EXPECT_EQ(t->SRR0.valid, 1u);
  // Processor registers are found through the thread's owners.
  Register_File_Entry* hid0 = Register_Find_In_Owners(t, "HID0");
  ASSERT_NE(hid0, nullptr);
  EXPECT_EQ(hid0->slot, &m.cpu(0)->HID0);
  // The slot lies in the processor, but the entry's owner is the processor's thread 0, so code
  // that uses the owner gets a thread here too.
  EXPECT_EQ(hid0->owner, &m.cpu(0)->threads[0]);
  // A 16-byte register does not fit a register value.
  MessageCapture capture;
  // The value goes into 64 bits, so a wider register has to be refused with a warning.
  Register_Read_Value(Register_Find_In_Owners(t, "VMX0"), &v, &u);
  EXPECT_TRUE(Contains(capture.warnings(), "trying to read 16-bytes into RegValue: VMX0"));
}

TEST(RegisterModel, CrSetLeavesTheValidFlag) {
  Machine m;
  ThreadState* t = m.thread();
  Register_File_Entry* cr = Register_Find_In_Owners(t, "CR");
  // Cleared first, so that a set which marked the register valid would be noticed.
  t->CR.valid = 0;
  cr->desc->set(cr, 0x12345678);
  EXPECT_EQ(t->CR.value, 0x12345678u);
  EXPECT_EQ(t->CR.valid, 0u);
}

TEST(RegisterModel, L2RmtMaskLivesInEightByteSlots) {
  Machine m;
  ProcessorState* p = m.cpu(0);
  Register_File_Entry* e = Register_Find_In_Owners(m.thread(), "l2_rmt_mask");
  ASSERT_NE(e, nullptr);
  // The highest byte goes to slot 0 and the lowest to slot 7, so slot i holds i + 1. The get joins
  // them in the same order.
  e->desc->set(e, 0x0102030405060708ull);
  for (int i = 0; i < 8; i++) EXPECT_EQ(p->l2_rmt_bytes[i], static_cast<uint32_t>(i + 1));
  EXPECT_EQ(e->desc->get(e), 0x0102030405060708ull);
}

TEST(RegisterModel, FullFileWarnsAndRefusesBeyondItsRoom) {
  Machine m;
  ProcessorState* p = m.cpu(0);
  // An empty file takes the place of the processor's own, so the count starts at zero and the
  // limit is reached after a known number of definitions.
  Register_File* file = Register_File_New();
  Register_File* saved = p->register_file;
  p->register_file = file;
  static Reg64 slots[REGISTER_FILE_CAPACITY + 1];
  MessageCapture capture;
  char name[32];
  // Stops one short of the capacity: 2047 entries go in without a warning.
  for (int i = 0; i < REGISTER_FILE_CAPACITY - 1; i++) {
    snprintf(name, sizeof name, "R%d", i);
    ASSERT_NE(Register_Define(nullptr, p, nullptr, name, REGKIND_Reg64, 0, 8, &slots[i], nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
  }
  EXPECT_TRUE(capture.warnings().empty());
  // The second number in the warning is the count before the definition. At 2047 there is a
  // warning, but the last place is still given out; at 2048 the definition is refused with null
  // and the count stays as it was.
  EXPECT_NE(Register_Define(nullptr, p, nullptr, "last", REGKIND_Reg64, 0, 8, &slots[2046], nullptr, nullptr,
                            nullptr, nullptr),
            nullptr);
  EXPECT_TRUE(Contains(capture.warnings(), "More registers than space: 2047 < 2047"));
  EXPECT_EQ(Register_Define(nullptr, p, nullptr, "over", REGKIND_Reg64, 0, 8, &slots[2047], nullptr, nullptr,
                            nullptr, nullptr),
            nullptr);
  EXPECT_TRUE(Contains(capture.warnings(), "More registers than space: 2047 < 2048"));
  EXPECT_EQ(file->count, REGISTER_FILE_CAPACITY);
  // The processor gets its own file back before the test's file is freed, so it is not left
  // pointing at freed memory when the machine is torn down.
  p->register_file = saved;
  Register_File_Free(file);
}

TEST(RegisterModel, UnhandledKindsAreNotInitialised) {
  Machine m;
  ProcessorState* p = m.cpu(0);
  MessageCapture capture;
  static Reg64 slot;
  // A marker: an initialisation would overwrite 77, so its survival shows that a TLBE slot is left
  // alone.
  slot.value = 77;
  Register_Define(nullptr, p, nullptr, "tlbe0", REGKIND_TLBE, 0, 8, &slot, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(Contains(capture.warnings(), "Not handling complete initialization for tlbe0"));
  EXPECT_EQ(slot.value, 77u);
  EXPECT_STREQ(Register_Kind_Name(REGKIND_TLBE), "TLBE");
  // A kind without a name gives the text "unknown" and not null, so the result can be printed
  // directly.
  EXPECT_STREQ(Register_Kind_Name(13), "unknown");
}

TEST(ExtraRegisters, ListLookupAndValueText) {
  Machine m;
  ProcessorState* p = m.cpu(0);
  ThreadState* t = m.thread();
  const char* names[] = {"PC", "MSR", "CR", "FPSCR", "VSCR"};
  const uint32_t sizes[] = {8, 8, 4, 4, 4};
  // Positions 0 to 4 are fixed for these five registers, and the numbers used below rely on that
  // order.
  for (int i = 0; i < 5; i++) {
    EXPECT_STREQ(Register_Table_Name(p, i), names[i]);
    EXPECT_EQ(Register_Table_Size(p, i), sizes[i]);
    EXPECT_EQ(Register_Table_Valid(p, i), 1u);
  }
  EXPECT_EQ(Register_Find_By_Name(p, "msr"), 1);
  // Not found is 16000, not a negative number, so a caller must compare with that value.
  EXPECT_EQ(Register_Find_By_Name(p, "nosuch"), 16000);
  EXPECT_EQ(Register_Table_Name(p, 5), nullptr);
  EXPECT_EQ(Register_Table_Name(p, -1), nullptr);
  t->CR.value = 0xABCD;
  // The number of digits follows the register's size: 4 bytes give 8 digits and 8 bytes give 16.
  EXPECT_STREQ(Register_Value_String(t, 2), "0x0000ABCD");
  EXPECT_STREQ(Register_Value_String(t, 0), "0x0000000000000100");
  EXPECT_EQ(Register_Value_String(t, 9), nullptr);
  EXPECT_EQ(Register_Lookup_For_Trigger(t, 1), &t->MSR.trigger);
  EXPECT_EQ(Register_Lookup_For_Trigger(t, 2), &t->CR.trigger);
  // The PC has no trigger to return, so a caller must expect null even for a valid position.
  EXPECT_EQ(Register_Lookup_For_Trigger(t, 0), nullptr);
}

TEST(ExtraRegisters, WritesByPosition) {
  Machine m;
  ThreadState* t = m.thread();
  Register_Write_By_Index(t, 0, 0x2000, 0);
  EXPECT_EQ(t->PC.value, 0x2000u);
  EXPECT_EQ(Register_Read_By_Index(t, 0, 0), 0x2000u);
  // A 4-byte register takes the low word.
  Register_Write_By_Index(t, 2, 0xFFFFFFFF12345678ull, 0);
  EXPECT_EQ(t->CR.value, 0x12345678u);
  // The MSR goes through the MSR write (masked to the implemented bits).
  Register_Write_By_Index(t, 1, ~0ull, 0);
  EXPECT_EQ(t->MSR.value, MSR_Apply_Implemented_Bits(t, nullptr, 0, ~0ull, MSR_HERE));
  // Guards the check above, which would prove little if the mask let all bits through.
  EXPECT_NE(t->MSR.value, ~0ull);
  // A position beyond the list is ignored on a write and reads as 0.
  Register_Write_By_Index(t, 99, 1, 0);  // nothing happens
  EXPECT_EQ(Register_Read_By_Index(t, 99, 0), 0u);
}

TEST(ExtraRegisters, IndexedNamesCarryTheIndex) {
  Machine m;
  ProcessorState* p = m.cpu(0);
  // Returns ten times the index it is given, so the 70 below shows that the callback receives the
  // registered index 7 and not the list position 5.
  auto read = [](ThreadState*, int index, int) -> uint64_t { return static_cast<uint64_t>(index) * 10; };
  Register_ex_SPR_Indexed32(p, "SR", 7, read, nullptr);
  int position = Register_Find_By_Name(p, "sr7");
  // The name is the prefix followed by the index, "SR7", and it lands right after the five
  // built-in registers. The value 70 is 0x46, shown in 8 digits for a 32-bit register.
  ASSERT_EQ(position, 5);
  EXPECT_EQ(Register_Read_By_Index(m.thread(), position, 0), 70u);
  EXPECT_STREQ(Register_Value_String(m.thread(), position), "0x00000046");
}

TEST(Dcr, NoDeviceAnswers) {
  Machine m;
  MessageCapture capture;
  // Zeroed first to show that an unanswered read stores 32 one bits. The read returns 1 and warns,
  // while the write returns 0 and reports a fatal message.
  uint64_t v = 0;
  EXPECT_EQ(DCR_Read(m.thread(), 0x10, &v), 1);
  EXPECT_EQ(v, 0xFFFFFFFFull);
  EXPECT_TRUE(Contains(capture.warnings(), "mfdcr dcrn 0x0010 (16) unsupported"));
  EXPECT_EQ(DCR_Write(m.thread(), 0x11, 5), 0);
  EXPECT_TRUE(Contains(capture.fatals(), "mtdcr dcrn 0x0011 (17) unsupported"));
}

// The maps come in pairs: 0 and 1 for problem state, 2 and 3 for supervisor, 4 and 5 for
// hypervisor. The odd one is used when translation is off. A fetch looks at IR, a load or store at
// DR, so HV with DR alone gives 5 for a fetch.
TEST(EffectiveAddressMaps, IndexByTranslationContext) {
  Machine m;
  ThreadState* t = m.thread();
  struct Case {
    uint64_t msr;
    int kind;
    int index;
  } cases[] = {
      {MSR_PR | MSR_HV | MSR_IR, MEM_ACCESS_FETCH, 0},  // problem state wins over hypervisor
      {MSR_PR | MSR_HV, MEM_ACCESS_FETCH, 1},
      {MSR_PR | MSR_DR, MEM_ACCESS_LOAD, 0},
      {MSR_PR | MSR_IR, MEM_ACCESS_LOAD, 1},  // data side looks at DR
      {MSR_DR, MEM_ACCESS_STORE, 2},
      {0, MEM_ACCESS_STORE, 3},
      {MSR_HV | MSR_IR, MEM_ACCESS_FETCH, 4},
      {MSR_HV | MSR_DR, MEM_ACCESS_FETCH, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(EMAT_Index_For_MSR(t, c.msr, c.kind), c.index) << std::hex << c.msr;
}

}  // namespace
