#include "platform/rtti_util.h"

#include <gtest/gtest.h>

#include "log/debug_log.h"

namespace velmora {

class TRttiTestBase : public TObject {};
class TRttiTestDerived : public TRttiTestBase {};
class TRttiTestOther : public TObject {};

namespace {

TEST(RttiUtilTest, QualifiedNames) {
  EXPECT_EQ(TRttiUtil::QualifiedName("TDBFDBHelper"), "UDBFDBHelper.TDBFDBHelper");
  EXPECT_EQ(TRttiUtil::QualifiedName("TTableSourceOptions"), "UTableSourceOptions.TTableSourceOptions");
  EXPECT_EQ(ClassNameOf<TRttiTestDerived>(), "TRttiTestDerived");
  TRttiTestDerived object;
  EXPECT_EQ(static_cast<TObject&>(object).ClassName(), "TRttiTestDerived");
}

TEST(RttiUtilTest, RegisteredClassIsCreatedTypedAsItsBase) {
  TRttiUtil::RegisterClass<TRttiTestDerived>();
  TRttiUtil::RegisterClass<TRttiTestDerived>();  // twice is harmless
  EXPECT_TRUE(TRttiUtil::IsRegistered("URttiTestDerived.TRttiTestDerived"));
  std::unique_ptr<TRttiTestBase> object = TRttiUtil::CreateObject<TRttiTestBase>("URttiTestDerived.TRttiTestDerived");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->ClassName(), "TRttiTestDerived");
}

TEST(RttiUtilTest, UnknownNameIsLoggedAndRaised) {
  TDebugHelper::Clear();
  try {
    TRttiUtil::CreateObject<TRttiTestBase>("UNoSuchThing.TNoSuchThing");
    FAIL() << "no error";
  } catch (const ERttiError& e) {
    EXPECT_EQ(std::string(e.what()), "Can not find class type: UNoSuchThing.TNoSuchThing");
  }
  EXPECT_NE(TDebugHelper::GetText().find("\t[error]\tCan not find class type: UNoSuchThing.TNoSuchThing\r\n"),
            std::string::npos);
}

TEST(RttiUtilTest, WrongClassIsACastError) {
  TRttiUtil::RegisterClass<TRttiTestOther>();
  try {
    TRttiUtil::CreateObject<TRttiTestBase>("URttiTestOther.TRttiTestOther");
    FAIL() << "no error";
  } catch (const ERttiError& e) {
    EXPECT_EQ(std::string(e.what()), "Cast Error: TObject to TRttiTestBase, Real type: TRttiTestOther");
  }
  TRttiUtil::UnregisterClass("TRttiTestOther");
  EXPECT_FALSE(TRttiUtil::IsRegistered("URttiTestOther.TRttiTestOther"));
}

}  // namespace
}  // namespace velmora
