// The reader class against a hand-made stream: the handler each tag
// reaches, a reader that overrides one handler, and its C-string throws.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generic_reader.h"
#include "hand_stream.h"

namespace {

using readers_test::HandStream;

// Names the handler each record reached.
class Recorder : public GenericReader {
 public:
  explicit Recorder(int pid) : GenericReader(pid) {}
  bool attached() const { return attached_; }
  std::vector<std::string> seen;

  void onConfig(const emit_data*) override { seen.push_back("onConfig"); }
  void onMsr(const emit_data*) override { seen.push_back("onMsr"); }
  void onStartStats(const emit_data*) override { seen.push_back("onStartStats"); }
  void onStopStats(const emit_data*) override { seen.push_back("onStopStats"); }
  void onPidResume(const emit_data*) override { seen.push_back("onPidResume"); }
  void onPidExecExit(const emit_data*) override { seen.push_back("onPidExecExit"); }
  void onMemWrite(const emit_data*) override { seen.push_back("onMemWrite"); }
  void onMemRead(const emit_data*) override { seen.push_back("onMemRead"); }
  void onInst(const emit_data*) override { seen.push_back("onInst"); }
  void onFooter(const emit_data*) override { seen.push_back("onFooter"); }
  void onUnknown(const emit_data*) override { seen.push_back("onUnknown"); }
};

TEST(GenericReader, EachTagReachesItsHandler) {
  const struct {
    int tag;
    const char* handler;
  } cases[] = {
      {0x02, "onFooter"},      {0x03, "onMemWrite"},  {0x04, "onMemRead"},     {0x05, "onInst"},
      {0x0A, "onMsr"},         {0x10, "onPidExecExit"}, {0x11, "onUnknown"},   {0x12, "onPidResume"},
      {0x15, "onConfig"},      {0xEE, "onStartStats"}, {0xEF, "onStopStats"}, {0x01, "onUnknown"},
      {0x0E, "onUnknown"},     {0xF6, "onUnknown"},    {0x5A, "onUnknown"},   {0xFF, "onUnknown"},
  };
  HandStream s;
  ASSERT_TRUE(s.ok());
  s.start(1);
  Recorder reader(s.pid);
  ASSERT_TRUE(reader.attached());
  for (const auto& c : cases) {
    s.write(c.tag);
    EXPECT_EQ(reader.next(), 0);
    ASSERT_FALSE(reader.seen.empty());
    EXPECT_EQ(reader.seen.back(), c.handler) << "tag " << c.tag;
  }
  EXPECT_EQ(reader.seen.size(), sizeof cases / sizeof cases[0]);
}

// A reader that cares for the Footer only: every other record passes
// through the base class's handlers.
class FooterOnly : public GenericReader {
 public:
  explicit FooterOnly(int pid) : GenericReader(pid) {}
  int footers = 0;
  void onFooter(const emit_data*) override { ++footers; }
};

TEST(GenericReader, ADerivedReaderOverridesWhatItNeeds) {
  HandStream s;
  ASSERT_TRUE(s.ok());
  s.start(1);
  {
    FooterOnly reader(s.pid);
    const int tags[] = {0x15, 0x05, 0x03, 0x04, 0x0A, 0x10, 0x12, 0xEE, 0xEF, 0x77, 0x02};
    for (int tag : tags) s.write(tag);
    while (reader.footers == 0) reader.next();
    EXPECT_EQ(s.control->reader[0].current, sizeof tags / sizeof tags[0]);
    EXPECT_EQ(s.control->readers_attached, 1);
  }
  // The destructor left the stream.
  EXPECT_EQ(s.control->readers_attached, 0);
  EXPECT_EQ(s.control->readers_expected, 0);
  EXPECT_EQ(s.control->reader[0].ready, 0);
}

TEST(GenericReader, AFailedAttachThrowsACString) {
  ASSERT_TRUE(readers_test::HandStream::RemoveStale());
  try {
    GenericReader reader(getpid());  // no stream of this process
    FAIL() << "no throw";
  } catch (const char* what) {
    EXPECT_STREQ(what, "Failed to attach reader");
  }
}

// The wait fails (no record comes): the reader has left the stream, the
// object stays not attached and its destructor does not leave again.
TEST(GenericReader, AFailedWaitLeavesOnce) {
  HandStream s;
  ASSERT_TRUE(s.ok());
  s.control->readers_expected = 2;
  // Another reader is attached and stays.
  eControl other;
  ASSERT_EQ(EMIT_AttachReader(s.pid, &other, 0, 0), 0);
  {
    Recorder reader(s.pid);
    EXPECT_FALSE(reader.attached());
    EXPECT_EQ(s.control->readers_attached, 1);
    EXPECT_EQ(s.control->readers_expected, 1);
    try {
      reader.next();
      FAIL() << "no throw";
    } catch (const char* what) {
      EXPECT_STREQ(what, "Can't get entry");
    }
  }
  EXPECT_EQ(s.control->readers_attached, 1);
  EXPECT_EQ(s.control->readers_expected, 1);
  EXPECT_EQ(s.control->reader[0].ready, 1);
  EMIT_Quit(&other, 0, 0);
}

}  // namespace
