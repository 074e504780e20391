// Command aliases: creation, expansion of a leading alias, the guard against
// self-expansion, the caller's words, unique names, the length limits and
// the clashes with Tcl commands.
#include <gtest/gtest.h>

#include <string>

#include "common/tcl/commands/alias.h"
#include "machcmds_test_util.h"

namespace {

class AliasTest : public CommandTreeTest {
 protected:
  void TearDown() override {
    while (Alias_List) Alias_Delete(interp(), Alias_List);
    CommandTreeTest::TearDown();
  }
  int eval(const std::string& script) {
    int status = Tcl_Eval(interp(), script.c_str());
    result_ = Tcl_GetStringResult(interp());
    return status;
  }
  std::string result_;
};

TEST_F(AliasTest, CreateRunAndList) {
  ASSERT_EQ(eval("proc show {args} { return \"<[join $args |]>\" }"), TCL_OK);
  ASSERT_EQ(eval("alias create ll show a b"), TCL_OK);
  EXPECT_EQ(result_, "ll");
  ASSERT_EQ(eval("ll"), TCL_OK);
  EXPECT_EQ(result_, "<a|b>");
  ASSERT_EQ(eval("alias list"), TCL_OK);
  EXPECT_EQ(result_, "ll {show a b} ");
  // The alias runs what its text says, so it answers what display machines does.
  ASSERT_EQ(eval("alias create dm display machines"), TCL_OK);
  ASSERT_EQ(eval("display machines"), TCL_OK);
  std::string direct = result_;
  ASSERT_EQ(eval("dm"), TCL_OK);
  EXPECT_EQ(result_, direct);
  ASSERT_EQ(eval("alias list"), TCL_OK);
  EXPECT_EQ(result_, "dm {display machines} ll {show a b} ");  // newest first
}

TEST_F(AliasTest, CallerWordsStayOneWordEach) {
  ASSERT_EQ(eval("proc show {args} { return \"<[join $args |]>\" }"), TCL_OK);
  ASSERT_EQ(eval("alias create s show"), TCL_OK);
  ASSERT_EQ(eval("s {two words} plain"), TCL_OK);
  EXPECT_EQ(result_, "<two words|plain>");
  // Brackets, dollars and braces in a word are not evaluated or split.
  ASSERT_EQ(eval("set ::hit 0; s {[set ::hit 1]} {$x} \\{ {;x}"), TCL_OK);
  EXPECT_EQ(result_, "<[set ::hit 1]|$x|{|;x>");
  ASSERT_EQ(eval("set ::hit"), TCL_OK);
  EXPECT_EQ(result_, "0");
}

TEST_F(AliasTest, LeadingAliasExpandsButNeverItself) {
  ASSERT_EQ(eval("proc show {args} { return \"<[join $args |]>\" }"), TCL_OK);
  ASSERT_EQ(eval("alias create a b x"), TCL_OK);
  ASSERT_EQ(eval("alias create b show y"), TCL_OK);
  ASSERT_EQ(eval("a z"), TCL_OK);
  EXPECT_EQ(result_, "<y|x|z>");
  // An alias whose text begins with its own name keeps that name
  // unexpanded while it runs.
  ASSERT_EQ(eval("alias create loop loop q"), TCL_OK);
  char buffer[ALIAS_RUN_BUFFER_LEN] = "";
  tcl_alias_info* loop = Alias_Find("loop");
  ASSERT_NE(loop, nullptr);
  loop->in_use = 1;  // as while it runs
  EXPECT_TRUE(Alias_Expand(loop->command, buffer, sizeof buffer));
  loop->in_use = 0;
  EXPECT_STREQ(buffer, "loop q");
}

TEST_F(AliasTest, UniqueNamesCount) {
  ASSERT_EQ(eval("alias create_unique display machines"), TCL_OK);
  std::string first = result_;
  ASSERT_EQ(eval("alias create_unique display machines"), TCL_OK);
  std::string second = result_;
  ASSERT_EQ(first.rfind("AL_", 0), 0u);
  ASSERT_EQ(second.rfind("AL_", 0), 0u);
  EXPECT_EQ(std::stoi(second.substr(3)), std::stoi(first.substr(3)) + 1);
  EXPECT_NE(Alias_Find(first.c_str()), nullptr);
}

TEST_F(AliasTest, ClashesAndReplacement) {
  OutputCapture out;
  EXPECT_EQ(eval("alias create set display machines"), TCL_ERROR);
  EXPECT_NE(out.text().find("Error! alias name set is already a defined Tcl command."), std::string::npos);
  EXPECT_EQ(Alias_Find("set"), nullptr);
  ASSERT_EQ(eval("alias create r list 1"), TCL_OK);
  ASSERT_EQ(eval("alias create r list 2"), TCL_OK);  // replaces the first
  ASSERT_EQ(eval("r"), TCL_OK);
  EXPECT_EQ(result_, "2");
  ASSERT_EQ(eval("alias list"), TCL_OK);
  EXPECT_EQ(result_, "r {list 2} ");
  ASSERT_EQ(eval("alias delete r"), TCL_OK);
  EXPECT_EQ(eval("r"), TCL_ERROR);
  EXPECT_EQ(eval("alias delete nothing_of_that_name"), TCL_OK);
}

TEST_F(AliasTest, CommandTextLimits) {
  OutputCapture out;
  // 254 characters are kept; 255 or more are refused and leave nothing.
  std::string fits = "list " + std::string(249, 'x');
  ASSERT_EQ(fits.size(), 254u);
  ASSERT_EQ(eval("alias create ok " + fits), TCL_OK);
  ASSERT_NE(Alias_Find("ok"), nullptr);
  EXPECT_EQ(std::string(Alias_Find("ok")->command), fits);
  std::string too_long = fits + "y";
  EXPECT_EQ(eval("alias create long " + too_long), TCL_ERROR);
  EXPECT_NE(out.text().find("Error! Command string is too long."), std::string::npos);
  EXPECT_EQ(Alias_Find("long"), nullptr);
  EXPECT_EQ(eval("info commands long"), TCL_OK);
  EXPECT_EQ(result_, "");
  // A run whose command would not fit the run buffer is refused, not cut.
  std::string words;
  for (int i = 0; i < 80; ++i) words += " word" + std::to_string(i) + "xxxxxxx";
  EXPECT_EQ(eval("ok" + words), TCL_ERROR);
  EXPECT_EQ(result_, "Error! Command string is too long.");
}

}  // namespace
