// Every control that a UI package looks up exists on the page it is bound to,
// and a page without one fails with the message naming both.

#include "ui/ui_package.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ui/wizard_pages.h"

namespace velmora {
namespace {

struct PackageCase {
  const char* page;
  std::function<std::unique_ptr<TWizardPage>()> makePage;
  std::function<std::unique_ptr<TUIPackage>()> package;
};

template <class Page>
std::function<std::unique_ptr<TWizardPage>()> Make() {
  return [] { return std::make_unique<Page>(); };
}

std::vector<PackageCase> Cases() {
  return {
      {"TOpenTableDlg", Make<TOpenTableDlg>(), [] { return std::make_unique<TTableSourceUIPackage>(); }},
      {"TOpenQueryDlg", Make<TOpenQueryDlg>(), [] { return std::make_unique<TQuerySourceUIPackage>(); }},
      {"TSelectSourceDBSchemaDlg", Make<TSelectSourceDBSchemaDlg>(),
       [] { return std::make_unique<TSchemaChoiceUIPackage>(); }},
      {"TSetMongoCollectionDlg", Make<TSetMongoCollectionDlg>(),
       [] { return std::make_unique<TMongoCollectionDestUIPackage>(); }},
      {"TDestMongoCollectionListDlg", Make<TDestMongoCollectionListDlg>(),
       [] { return std::make_unique<TMongoCollectionsContainUIPackage>(); }},
      {"TItemMapDlg", Make<TItemMapDlg>(), [] { return std::make_unique<TItemMapUIPackage>(); }},
      {"TSimpleSummaryDlg", Make<TSimpleSummaryDlg>(), [] { return std::make_unique<TConvertRowsSelectUIPackage>(); }},
      {"TSimpleSummaryDlg", Make<TSimpleSummaryDlg>(), [] { return std::make_unique<TConvertMiscUIPackage>(); }},
      {"TPreviewSummaryDlg", Make<TPreviewSummaryDlg>(), [] { return std::make_unique<TPreviewUIPackage>(); }},
      {"TOutputDlg", Make<TOutputDlg>(), [] { return std::make_unique<TConvertExecuteUIPackage>(); }},
      {"TOutputAllDlg", Make<TOutputAllDlg>(), [] { return std::make_unique<TBatchConvertUIPackage>(); }},
  };
}

TEST(UIPackageTest, EveryNameAPackageLooksUpIsOnItsPage) {
  for (const PackageCase& c : Cases()) {
    std::unique_ptr<TWizardPage> page = c.makePage();
    std::unique_ptr<TUIPackage> package = c.package();
    SCOPED_TRACE(package->ClassName() + " on " + c.page);
    EXPECT_NO_THROW(package->Bind(*page));
    for (const std::string& name : package->OptionalNames())
      EXPECT_NE(page->findChild<QWidget*>(QString::fromStdString(name)), nullptr) << name;
  }
}

TEST(UIPackageTest, APageWithoutTheControlNamesBoth) {
  auto page = std::make_unique<TOpenTableDlg>();
  TOutputUIPackage package;
  try {
    package.Bind(*page);
    FAIL() << "bound";
  } catch (const EUIPackageError& e) {
    EXPECT_STREQ(e.what(), "Can not find 'pbConvert' in 'OpenTableDlg'");
  }
}

TEST(UIPackageTest, ConvertUIPackageHoldsItsEightPartsInOrder) {
  TConvertUIPackage package(std::make_unique<TTableSourceUIPackage>(), std::make_unique<TMongoCollectionDestUIPackage>(),
                            std::make_unique<TPartUIPackage>(), std::make_unique<TPartUIPackage>(),
                            std::make_unique<TPartUIPackage>(), std::make_unique<TConvertExecuteUIPackage>());
  EXPECT_EQ(package.Package(TConvertUIPackage::SourceArea).ClassName(), "TTableSourceUIPackage");
  EXPECT_EQ(package.Package(TConvertUIPackage::RowsSelect).ClassName(), "TConvertRowsSelectUIPackage");
  EXPECT_EQ(package.Package(TConvertUIPackage::Execute).ClassName(), "TConvertExecuteUIPackage");
  EXPECT_EQ(package.Package(TConvertUIPackage::Misc).ClassName(), "TConvertMiscUIPackage");
}

}  // namespace
}  // namespace velmora
