/*
 * Tests a table of option keys that saves, loads, compares and describes the fields of a struct in
 * one INI section. Outer's table joins its own keys with Inner's keys, reached through
 * Outer::Part, so the fields of both structs sit together in section "S". Saved and Loaded
 * round-trip an Outer through an IniFile. The tests check which keys are written (keys at their
 * default and gated keys are left out), how an older key name and an adjusting function act on
 * reading, and that EqualKeys and DescribeKeys count only the keys that would be written.
 */
#include "session/option_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

struct Inner {
  std::string Name;
  int Count = 5;
};

struct Outer {
  std::string Title;
  bool On = false;
  std::string OnlyWhenOn = "x";
  Inner Part;
};

const OptionKeys<Inner>& InnerKeys() {
  // Name falls back to OldName when read. Count is written only when it isn't 5, and a negative
  // value read in becomes 0.
  static const OptionKeys<Inner> keys = {
      OptionKey<Inner>("Name", Text(&Inner::Name)).Or("OldName"),
      KeyUnlessDefault("Count", Int<Inner>(&Inner::Count, 5, [](int n) { return n < 0 ? 0 : n; })),
  };
  return keys;
}

const OptionKeys<Outer>& OuterKeys() {
  // Joined keeps the order of its tables, and that is the order keys are written in: Title, Name,
  // Count, On, OnlyWhenOn.
  static const OptionKeys<Outer> keys = Joined({
      OptionKeys<Outer>{{"Title", Text(&Outer::Title)}},
      Within(&Outer::Part, InnerKeys()),
      OptionKeys<Outer>{
          KeyUnlessDefault("On", Bool(&Outer::On, false)),
          KeyWrittenIf("OnlyWhenOn", Text(&Outer::OnlyWhenOn, "x"), [](const Outer& o) { return o.On; }),
      },
  });
  return keys;
}

std::string Saved(const Outer& outer) {
  IniFile ini;
  SaveKeys(OuterKeys(), outer, ini, "S");
  return ini.Text();
}

Outer Loaded(const std::string& text) {
  Outer outer;
  LoadKeys(OuterKeys(), outer, IniFile::FromText(text), "S");
  return outer;
}

TEST(OptionKeysTest, WritesInTableOrderAndLeavesOutKeysThatAreNotDue) {
  Outer outer;
  outer.Title = "t";
  outer.Part.Name = "n";
  // Count at its default of 5 and On at false are left out, and OnlyWhenOn is gated on On, so only
  // three keys are written.
  EXPECT_EQ(Saved(outer), "[S]\r\nTitle=t\r\nName=n\r\n");
  outer.Part.Count = 7;
  outer.On = true;
  EXPECT_EQ(Saved(outer), "[S]\r\nTitle=t\r\nName=n\r\nCount=7\r\nOn=1\r\nOnlyWhenOn=x\r\n");
}

TEST(OptionKeysTest, ReadsDefaultsOlderNamesAndAdjustedValues) {
  const Outer missing = Loaded("[S]\r\n");
  EXPECT_EQ(missing.Title, "");
  EXPECT_EQ(missing.Part.Count, 5);
  EXPECT_EQ(missing.OnlyWhenOn, "x");

  // The older name is read only while the newer one gives no text.
  EXPECT_EQ(Loaded("[S]\r\nOldName=old\r\n").Part.Name, "old");
  // An empty Name counts as no text, so OldName is still read.
  EXPECT_EQ(Loaded("[S]\r\nName=\r\nOldName=old\r\n").Part.Name, "old");
  EXPECT_EQ(Loaded("[S]\r\nName=new\r\nOldName=old\r\n").Part.Name, "new");

  EXPECT_EQ(Loaded("[S]\r\nCount=-3\r\n").Part.Count, 0);
  // Text that isn't a number leaves the default 5; the clamp to 0 applies only to numbers that
  // parse.
  EXPECT_EQ(Loaded("[S]\r\nCount=abc\r\n").Part.Count, 5);
}

TEST(OptionKeysTest, KeysNeitherGroupWritesDoNotMakeThemDiffer) {
  Outer a;
  Outer b;
  b.OnlyWhenOn = "y";  // not written while On is off
  EXPECT_TRUE(EqualKeys(OuterKeys(), a, b));
  // Once On is true, OnlyWhenOn is written, so "x" against "y" now makes the groups differ.
  a.On = b.On = true;
  EXPECT_FALSE(EqualKeys(OuterKeys(), a, b));
  b.OnlyWhenOn = "x";
  EXPECT_TRUE(EqualKeys(OuterKeys(), a, b));
  b.Part.Count = 6;
  EXPECT_FALSE(EqualKeys(OuterKeys(), a, b));
}

TEST(OptionKeysTest, DescribesTheKeysWritten) {
  Outer outer;
  outer.Title = "t";
  // Name is described even when empty, while Count, On and OnlyWhenOn follow the same rules as
  // writing.
  EXPECT_EQ(DescribeKeys(OuterKeys(), outer), "Title: t, Name: ");
  outer.On = true;
  outer.Part.Count = 1;
  EXPECT_EQ(DescribeKeys(OuterKeys(), outer), "Title: t, Name: , Count: 1, On: 1, OnlyWhenOn: x");
}

TEST(OptionKeysTest, SavedGroupsLoadBackEqual) {
  Outer outer;
  outer.Title = "a b";
  outer.On = true;
  outer.OnlyWhenOn = "z";
  // Count 0 differs from the default 5, so it is written and must load back.
  outer.Part = {"n", 0};
  const Outer back = Loaded(Saved(outer));
  EXPECT_TRUE(EqualKeys(OuterKeys(), outer, back));
  EXPECT_EQ(Saved(back), Saved(outer));
}

}  // namespace
}  // namespace velmora
