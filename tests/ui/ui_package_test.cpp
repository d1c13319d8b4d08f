// Every control that a UI package looks up exists on the page it is bound to,
// and a page without one fails with the message naming both; the typed
// controls of each page are the ones that carry the names, and a package
// asked for another page class than its own says so.

#include "ui/ui_package.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <functional>
#include <memory>

#include "ui/wizard_pages.h"

namespace velmora {
namespace {

// One row of the package table: the page class name used in trace output, a factory for a fresh
// page, and a factory for the package to bind to it. Because they are factories, each loop pass
// builds its own page and package, so no case sees controls or bindings left over from another.
struct PackageCase {
  const char* page;
  std::function<std::unique_ptr<TWizardPage>()> makePage;
  std::function<std::unique_ptr<TUIPackage>()> package;
};

// Turns a page class into a factory that returns a default-constructed page typed as TWizardPage,
// so each table row names the class only once.
template <class Page>
std::function<std::unique_ptr<TWizardPage>()> Make() {
  return [] { return std::make_unique<Page>(); };
}

// Eleven pairings in all. TSimpleSummaryDlg appears twice, once for the rows-select package and
// once for the misc package, so each package is checked against that page separately.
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

// For each pairing, Bind must not throw. Then every name from OptionalNames must match the
// objectName of some descendant of the page. findChild searches the whole widget tree, and a miss
// reports the offending name through the streamed message.
TEST(UIPackageTest, EveryNameAPackageLooksUpIsOnItsPage) {
  for (const PackageCase& c : Cases()) {
    std::unique_ptr<TWizardPage> page = c.makePage();
    std::unique_ptr<TUIPackage> package = c.package();
    // Labels any failure in this pass with the package and page, for example
    // "TConvertMiscUIPackage on TSimpleSummaryDlg". The page name alone would be ambiguous, since
    // two rows share one.
    SCOPED_TRACE(package->ClassName() + " on " + c.page);
    EXPECT_NO_THROW(package->Bind(*page));
    for (const std::string& name : package->OptionalNames())
      EXPECT_NE(page->findChild<QWidget*>(QString::fromStdString(name)), nullptr) << name;
  }
}

// The output package needs a control named pbConvert, and a table-source page has none. Bind must
// throw EUIPackageError naming both the control and the page's objectName, which is "OpenTableDlg"
// here rather than the class name TOpenTableDlg.
TEST(UIPackageTest, APageWithoutTheControlNamesBoth) {
  auto page = std::make_unique<TOpenTableDlg>();
  TOutputUIPackage package;
  try {
    package.Bind(*page);
    // Reached only when Bind returned normally, so a bind that quietly succeeds fails the test.
    FAIL() << "bound";
  } catch (const EUIPackageError& e) {
    EXPECT_STREQ(e.what(), "Can not find 'pbConvert' in 'OpenTableDlg'");
  }
}

// Six packages go in, three of them plain TPartUIPackage. Yet the RowsSelect and Misc slots must
// report TConvertRowsSelectUIPackage and TConvertMiscUIPackage. The test pins the class each slot
// holds, not which argument went where.
TEST(UIPackageTest, ConvertUIPackageHoldsItsEightPartsInOrder) {
  TConvertUIPackage package(std::make_unique<TTableSourceUIPackage>(), std::make_unique<TMongoCollectionDestUIPackage>(),
                            std::make_unique<TPartUIPackage>(), std::make_unique<TPartUIPackage>(),
                            std::make_unique<TPartUIPackage>(), std::make_unique<TConvertExecuteUIPackage>());
  EXPECT_EQ(package.Package(TConvertUIPackage::SourceArea).ClassName(), "TTableSourceUIPackage");
  EXPECT_EQ(package.Package(TConvertUIPackage::RowsSelect).ClassName(), "TConvertRowsSelectUIPackage");
  EXPECT_EQ(package.Package(TConvertUIPackage::Execute).ClassName(), "TConvertExecuteUIPackage");
  EXPECT_EQ(package.Package(TConvertUIPackage::Misc).ClassName(), "TConvertMiscUIPackage");
}

// A typed control of a page and the objectName it must carry.
struct TypedControl {
  // The objectName the control must carry.
  const char* name;
  // Called inside ExpectNamed rather than beforehand, so a null from the page accessor is reported
  // next to the expected name.
  std::function<QWidget*()> control;
};

// For each control, the accessor must return non-null, and the returned widget must carry the
// expected objectName. The ASSERT on null returns from this helper only, not from the calling
// test, so the controls listed after a null one go unchecked in that call.
template <class Page>
void ExpectNamed(const Page& page, const std::vector<TypedControl>& controls) {
  for (const TypedControl& c : controls) {
    QWidget* control = c.control();
    ASSERT_NE(control, nullptr) << c.name;
    EXPECT_EQ(control->objectName().toStdString(), c.name);
    // The one control of that name on the page (a second one would make the
    // packages' check and the tests look at another control).
    EXPECT_EQ(page.template findChildren<QWidget*>(QString::fromLatin1(c.name)).size(), 1) << c.name;
  }
}

// The query page's ShowDataButton accessor returns the control named btnGetFields, not
// btnShowSourceTableData. The table and schema pages share the names lblSourceSchema,
// cbbSourceSchema and chkShowViews.
TEST(WizardPageControlsTest, SourcePagesHandOutTheirNamedControls) {
  TOpenTableDlg table;
  ExpectNamed(table, {{"lblSourceSchema", [&] { return table.SchemaLabel(); }},
                      {"cbbSourceSchema", [&] { return table.Schema(); }},
                      {"chkShowViews", [&] { return table.ShowViews(); }},
                      {"lblSourceTable", [&] { return table.TableLabel(); }},
                      {"cbbSourceTable", [&] { return table.Table(); }},
                      {"btnShowSourceTableData", [&] { return table.ShowDataButton(); }},
                      {"chkIncludeDeleted", [&] { return table.IncludeDeleted(); }},
                      {"grdData", [&] { return table.Data(); }}});
  TOpenQueryDlg query;
  ExpectNamed(query, {{"edtSql", [&] { return query.Sql(); }},
                      {"btnGetFields", [&] { return query.ShowDataButton(); }},
                      {"btnRun", [&] { return query.RunButton(); }},
                      {"grdData", [&] { return query.Data(); }}});
  TSelectSourceDBSchemaDlg tables;
  ExpectNamed(tables, {{"lblSourceSchema", [&] { return tables.SchemaLabel(); }},
                       {"cbbSourceSchema", [&] { return tables.Schema(); }},
                       {"chkShowViews", [&] { return tables.ShowViews(); }},
                       {"grdTableList", [&] { return tables.Tables(); }},
                       {"btnSelectAll", [&] { return tables.SelectAllButton(); }},
                       {"btnSelectNone", [&] { return tables.SelectNoneButton(); }}});
}

TEST(WizardPageControlsTest, MongoPagesHandOutTheirNamedControls) {
  TSetMongoCollectionDlg collection;
  ExpectNamed(collection, {{"cbbDestCollection", [&] { return collection.Collection(); }},
                           {"cbbLoadType", [&] { return collection.LoadType(); }},
                           {"lblKeyFields", [&] { return collection.KeyFieldsLabel(); }},
                           {"clbKeyFields", [&] { return collection.KeyFields(); }},
                           {"grdFields", [&] { return collection.Fields(); }},
                           {"btnSelectAll", [&] { return collection.SelectAllButton(); }},
                           {"btnSelectNone", [&] { return collection.SelectNoneButton(); }},
                           {"lblServerStatus", [&] { return collection.ServerStatus(); }}});
  // This list page exposes its load types as a radio group, rgConvertType, where the
  // single-collection page uses the cbbLoadType combo box.
  TDestMongoCollectionListDlg list;
  ExpectNamed(list, {{"grdCollectionList", [&] { return list.Collections(); }},
                     {"rgConvertType", [&] { return list.LoadTypeGroup(); }},
                     {"lblKeyFields", [&] { return list.KeyFieldsLabel(); }},
                     {"clbKeyFields", [&] { return list.KeyFields(); }},
                     {"lblServerStatus", [&] { return list.ServerStatus(); }}});
  // The load types in their order, each button showing its type; Replace is the default.
  std::vector<std::string> names, texts;
  // LoadTypeButtons fixes the order the names and texts are compared in, and its first button is
  // the one expected to start checked.
  for (QRadioButton* radio : list.LoadTypeButtons()) {
    names.push_back(radio->objectName().toStdString());
    texts.push_back(radio->text().toStdString());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"rbReplace", "rbAppend", "rbUpsert", "rbMerge"}));
  EXPECT_EQ(texts, (std::vector<std::string>{"Replace", "Append", "Upsert", "Merge"}));
  EXPECT_TRUE(list.LoadTypeButtons().front()->isChecked());
  TItemMapDlg map;
  ExpectNamed(map, {{"grdTables", [&] { return map.Tables(); }},
                    {"btnSelectAll", [&] { return map.SelectAllButton(); }},
                    {"btnSelectNone", [&] { return map.SelectNoneButton(); }},
                    {"lblServerStatus", [&] { return map.ServerStatus(); }}});
}

// The summary page's RowCount accessor is expected to return edtConvertRows. The run page's
// pbConvert is the control TOutputUIPackage fails to find on a table page in the bind-failure
// test.
TEST(WizardPageControlsTest, SummaryAndRunPagesHandOutTheirNamedControls) {
  TPreviewSummaryDlg summary;
  ExpectNamed(summary, {{"memSummary", [&] { return summary.Summary(); }},
                        {"cbbConvertRows", [&] { return summary.ConvertRows(); }},
                        {"edtConvertRows", [&] { return summary.RowCount(); }},
                        {"lblSkipRows", [&] { return summary.SkipRowsLabel(); }},
                        {"edtSkipRows", [&] { return summary.SkipRows(); }},
                        {"edtErrorsToAllow", [&] { return summary.ErrorsToAllow(); }},
                        {"edtLogFile", [&] { return summary.LogFile(); }},
                        {"btnLogFile", [&] { return summary.LogFileButton(); }},
                        {"btnDryRun", [&] { return summary.DryRunButton(); }},
                        {"grdPreview", [&] { return summary.Preview(); }}});
  TOutputAllDlg run;
  ExpectNamed(run, {{"lblNotify", [&] { return run.Notify(); }},
                    {"pbConvert", [&] { return run.Progress(); }},
                    {"lblPercent", [&] { return run.Percent(); }},
                    {"lblMessage", [&] { return run.Message(); }},
                    {"memOutput", [&] { return run.Output(); }},
                    {"lblBatchNotify", [&] { return run.BatchNotify(); }},
                    {"pbBatch", [&] { return run.BatchProgress(); }},
                    {"lblBatchPercent", [&] { return run.BatchPercent(); }},
                    {"lblBatchMessage", [&] { return run.BatchMessage(); }}});
}

// Before Bind, PageAs throws an error that names the package class. After Bind it hands back the
// bound page itself. A preview page passes as a TSimpleSummaryDlg. A request for an unrelated page
// class throws.
TEST(UIPackageTest, APackageAskedForAnotherPageClassNamesBoth) {
  TOpenQueryDlg query;
  TQuerySourceUIPackage package;
  try {
    package.PageAs<TOpenQueryDlg>();
    FAIL() << "an unbound package handed out a page";
  } catch (const EUIPackageError& e) {
    EXPECT_NE(std::string(e.what()).find("TQuerySourceUIPackage"), std::string::npos) << e.what();
  }
  package.Bind(query);
  // Compares addresses, so the page handed out is the very object that was bound.
  EXPECT_EQ(&package.PageAs<TOpenQueryDlg>(), &query);
  // The summary pages share one class of controls: the preview page is a summary page.
  TPreviewSummaryDlg summary;
  TConvertMiscUIPackage misc;
  misc.Bind(summary);
  EXPECT_EQ(&misc.PageAs<TSimpleSummaryDlg>(), &summary);
  try {
    package.PageAs<TOpenTableDlg>();
    FAIL() << "a query page passed for a table page";
  } catch (const EUIPackageError& e) {
    // The message holds the bound page's objectName, then the requested type and the actual type,
    // both written with the velmora namespace.
    EXPECT_STREQ(e.what(), "Cast Error: 'OpenQueryDlg' to velmora::TOpenTableDlg, Real type: velmora::TOpenQueryDlg");
  }
}

}  // namespace
}  // namespace velmora
