// The pages each kind's wizard is made of, in their order.

#include "ui/wizard_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

struct PagesCase {
  ConvertKind kind;
  std::vector<std::string> objectNames;
};

TEST(WizardPagesTest, EachKindHasItsPagesInOrder) {
  const PagesCase cases[] = {
      {ConvertKind::Table, {"OpenTableDlg", "SetMongoCollectionDlg", "SimpleSummaryDlg", "OutputDlg"}},
      {ConvertKind::Query, {"OpenQueryDlg", "SetMongoCollectionDlg", "SimpleSummaryDlg", "OutputDlg"}},
      {ConvertKind::TablesToOne,
       {"SelectSourceDBSchemaDlg", "SetMongoCollectionDlg", "SimpleSummaryDlg", "OutputAllDlg"}},
      {ConvertKind::TablesToMany,
       {"SelectSourceDBSchemaDlg", "DestMongoCollectionListDlg", "ItemMapDlg", "SimpleSummaryDlg", "OutputAllDlg"}},
  };
  for (const PagesCase& c : cases) {
    SCOPED_TRACE(TraitsOf(c.kind).ConvertType);
    const std::vector<std::unique_ptr<TWizardPage>> pages = CreateWizardPages(c.kind);
    std::vector<std::string> names;
    for (const auto& page : pages) names.push_back(page->objectName().toStdString());
    EXPECT_EQ(names, c.objectNames);
    // One step in the step list per page.
    EXPECT_EQ(static_cast<int>(pages.size()), TraitsOf(c.kind).StepCount);
    // The run page of several tables shows the progress of the items too.
    EXPECT_EQ(dynamic_cast<TOutputAllDlg*>(pages.back().get()) != nullptr, !TraitsOf(c.kind).OneItem());
  }
}

}  // namespace
}  // namespace velmora
