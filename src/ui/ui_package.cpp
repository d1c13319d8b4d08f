/*
 * Turns a package's lists of control names into a lookup against a page widget. Bind records the
 * page and looks up each required name, so the first missing one raises EUIPackageError; optional
 * names are not looked up here. Lookup, Control and PageAs share the stored page and build their
 * error texts from it. The derived packages only supply their name lists, and the output packages
 * chain theirs through With. TConvertUIPackage puts eight packages into slots, creating the
 * rows-selection and miscellaneous ones itself.
 */
#include "ui/ui_package.h"

namespace velmora {

TUIPackage::TUIPackage(std::string className, std::vector<std::string> required, std::vector<std::string> optional)
    : className_(std::move(className)), required_(std::move(required)), optional_(std::move(optional)) {}

// page_ is set before the lookups because Lookup searches page_; if a lookup throws, page_ still
// points at this page and IsBound() is true.
void TUIPackage::Bind(QWidget& page) {
  page_ = &page;
  for (const std::string& name : required_) Lookup(name);
}

QWidget* TUIPackage::Lookup(const std::string& name) const {
  // findChild searches all descendants of the page, not only its direct children; without a bound
  // page every name counts as missing.
  QWidget* widget = page_ == nullptr ? nullptr : page_->findChild<QWidget*>(QString::fromStdString(name));
  if (widget == nullptr) {
    // Without a page the name in the message is empty, for example "Can not find 'edtSql' in ''".
    const std::string pageName = page_ == nullptr ? std::string() : page_->objectName().toStdString();
    throw EUIPackageError("Can not find '" + name + "' in '" + pageName + "'");
  }
  return widget;
}

std::string TUIPackage::CastMessage(const std::string& name, const char* expected, QWidget* widget) const {
  // widget is the non-null result of Lookup, so its runtime class name can be read.
  return "Cast Error: '" + name + "' to " + expected + ", Real type: " + widget->metaObject()->className();
}

std::string TUIPackage::PageCastMessage(const char* expected) const {
  // Without a page there is no object name to report, so the package's own class name is used
  // instead.
  if (page_ == nullptr) return "Cast Error: '" + className_ + "' is bound to no page, expected " + expected;
  return "Cast Error: '" + page_->objectName().toStdString() + "' to " + expected +
         ", Real type: " + page_->metaObject()->className();
}

TTableSourceUIPackage::TTableSourceUIPackage()
    : TUIPackage("TTableSourceUIPackage",
                 {"lblSourceSchema", "cbbSourceSchema", "chkShowViews", "lblSourceTable", "cbbSourceTable"},
                 {"grdData", "btnShowSourceTableData", "chkIncludeDeleted"}) {}

TQuerySourceUIPackage::TQuerySourceUIPackage()
    : TUIPackage("TQuerySourceUIPackage", {"edtSql"}, {"btnGetFields", "btnRun", "grdData"}) {}

TSchemaChoiceUIPackage::TSchemaChoiceUIPackage()
    : TUIPackage("TSchemaChoiceUIPackage",
                 {"lblSourceSchema", "cbbSourceSchema", "chkShowViews", "grdTableList", "btnSelectAll",
                  "btnSelectNone"}) {}

TMongoCollectionDestUIPackage::TMongoCollectionDestUIPackage()
    : TUIPackage("TMongoCollectionDestUIPackage",
                 {"cbbDestCollection", "cbbLoadType", "grdFields", "btnSelectAll", "btnSelectNone"}) {}

TMongoCollectionsContainUIPackage::TMongoCollectionsContainUIPackage()
    : TUIPackage("TMongoCollectionsContainUIPackage", {"grdCollectionList", "rgConvertType"}) {}

TItemMapUIPackage::TItemMapUIPackage()
    : TUIPackage("TItemMapUIPackage", {"grdTables", "btnSelectAll", "btnSelectNone"}) {}

TConvertRowsSelectUIPackage::TConvertRowsSelectUIPackage()
    : TUIPackage("TConvertRowsSelectUIPackage", {"cbbConvertRows", "edtConvertRows", "edtSkipRows", "lblSkipRows"}) {}

TConvertMiscUIPackage::TConvertMiscUIPackage()
    : TUIPackage("TConvertMiscUIPackage", {"edtErrorsToAllow", "edtLogFile"}) {}

TPreviewUIPackage::TPreviewUIPackage() : TUIPackage("TPreviewUIPackage", {"grdPreview"}) {}

namespace {
// Takes the base list by value, appends the extra names after it, and returns it, so the base
// names stay first.
std::vector<std::string> With(std::vector<std::string> names, const std::vector<std::string>& extra) {
  names.insert(names.end(), extra.begin(), extra.end());
  return names;
}
const std::vector<std::string> kOutputNames = {"pbConvert", "lblMessage", "lblNotify", "lblPercent", "memOutput"};
}  // namespace

TOutputUIPackage::TOutputUIPackage() : TUIPackage("TOutputUIPackage", kOutputNames) {}
TOutputUIPackage::TOutputUIPackage(std::string className, std::vector<std::string> extra)
    : TUIPackage(std::move(className), With(kOutputNames, extra)) {}

// The required names here are the five output names followed by "btnView".
TConvertExecuteUIPackage::TConvertExecuteUIPackage() : TOutputUIPackage("TConvertExecuteUIPackage", {"btnView"}) {}
TConvertExecuteUIPackage::TConvertExecuteUIPackage(std::string className, std::vector<std::string> extra)
    : TOutputUIPackage(std::move(className), With({"btnView"}, extra)) {}

// The required names are the five output names, then "btnView", then these four: ten in that
// order.
TBatchConvertUIPackage::TBatchConvertUIPackage()
    : TConvertExecuteUIPackage("TBatchConvertUIPackage",
                               {"pbBatch", "lblBatchMessage", "lblBatchNotify", "lblBatchPercent"}) {}

// Package() dereferences the slot directly, so each slot is expected to hold a package; the two
// created here fill RowsSelect and Misc.
TConvertUIPackage::TConvertUIPackage(std::unique_ptr<TUIPackage> sourceArea, std::unique_ptr<TUIPackage> destArea,
                                     std::unique_ptr<TUIPackage> itemMap, std::unique_ptr<TUIPackage> fieldMap,
                                     std::unique_ptr<TUIPackage> preview, std::unique_ptr<TUIPackage> execute) {
  packages_[SourceArea] = std::move(sourceArea);
  packages_[DestArea] = std::move(destArea);
  packages_[ItemMap] = std::move(itemMap);
  packages_[FieldMap] = std::move(fieldMap);
  packages_[Preview] = std::move(preview);
  packages_[RowsSelect] = std::make_unique<TConvertRowsSelectUIPackage>();
  packages_[Execute] = std::move(execute);
  packages_[Misc] = std::make_unique<TConvertMiscUIPackage>();
}

}  // namespace velmora
