#pragma once

// UI packages: the named controls that a wizard page offers to one part of a
// session. A package is bound to a page window and checks there that the page
// holds its controls by objectName; a required name that the page does not
// hold raises "Can not find '<name>' in '<page>'" (a page design error). The
// controllers of the wizard's pages reach the controls through the typed
// members of the bound page (`PageAs<TOpenTableDlg>()`), not by name.

#include <QString>
#include <QWidget>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {

class EUIPackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TUIPackage {
 public:
  TUIPackage(std::string className, std::vector<std::string> required, std::vector<std::string> optional = {});
  virtual ~TUIPackage() = default;
  TUIPackage(const TUIPackage&) = delete;
  TUIPackage& operator=(const TUIPackage&) = delete;

  // Binds the package to a page: every required control must be there.
  virtual void Bind(QWidget& page);
  bool IsBound() const { return page_ != nullptr; }
  QWidget* Page() const { return page_; }

  // A required control of the bound page, as the kind the caller expects.
  template <class T>
  T* Control(const std::string& name) const {
    QWidget* widget = Lookup(name);
    T* typed = qobject_cast<T*>(widget);
    if (typed == nullptr) throw EUIPackageError(CastMessage(name, T::staticMetaObject.className(), widget));
    return typed;
  }
  // The bound page as the page class the caller works on; another page class
  // (or no page) raises the cast error.
  template <class P>
  P& PageAs() const {
    P* typed = qobject_cast<P*>(page_);
    if (typed == nullptr) throw EUIPackageError(PageCastMessage(P::staticMetaObject.className()));
    return *typed;
  }

  const std::string& ClassName() const { return className_; }
  // The names the package looks up on its page (required, then optional).
  const std::vector<std::string>& RequiredNames() const { return required_; }
  const std::vector<std::string>& OptionalNames() const { return optional_; }

 protected:
  QWidget* Lookup(const std::string& name) const;

 private:
  std::string CastMessage(const std::string& name, const char* expected, QWidget* widget) const;
  std::string PageCastMessage(const char* expected) const;

  std::string className_;
  std::vector<std::string> required_;
  std::vector<std::string> optional_;
  QWidget* page_ = nullptr;
};

// The package of a part that a page does not show: no controls.
class TPartUIPackage : public TUIPackage {
 public:
  TPartUIPackage() : TUIPackage("TPartUIPackage", {}) {}
};

// Source side.
class TTableSourceUIPackage : public TUIPackage {
 public:
  // Schema part, table part and the sample grid "grdData" (optional).
  TTableSourceUIPackage();
};
class TQuerySourceUIPackage : public TUIPackage {
 public:
  TQuerySourceUIPackage();
};
class TSchemaChoiceUIPackage : public TUIPackage {
 public:
  TSchemaChoiceUIPackage();
};

// MongoDB side.
class TMongoCollectionDestUIPackage : public TUIPackage {
 public:
  TMongoCollectionDestUIPackage();
};
class TMongoCollectionsContainUIPackage : public TUIPackage {
 public:
  TMongoCollectionsContainUIPackage();
};
class TItemMapUIPackage : public TUIPackage {
 public:
  TItemMapUIPackage();
};

// Summary and run pages.
class TConvertRowsSelectUIPackage : public TUIPackage {
 public:
  TConvertRowsSelectUIPackage();
};
class TConvertMiscUIPackage : public TUIPackage {
 public:
  TConvertMiscUIPackage();
};
class TPreviewUIPackage : public TUIPackage {
 public:
  TPreviewUIPackage();
};
class TOutputUIPackage : public TUIPackage {
 public:
  TOutputUIPackage();

 protected:
  TOutputUIPackage(std::string className, std::vector<std::string> extra);
};
class TConvertExecuteUIPackage : public TOutputUIPackage {
 public:
  TConvertExecuteUIPackage();

 protected:
  TConvertExecuteUIPackage(std::string className, std::vector<std::string> extra);
};
// The run page of several items: the item progress controls.
class TBatchConvertUIPackage : public TConvertExecuteUIPackage {
 public:
  TBatchConvertUIPackage();
};

// The eight packages of a wizard, in this order: source area, destination
// area, item map, field map, preview, rows selection, execute, miscellaneous.
class TConvertUIPackage {
 public:
  enum Slot { SourceArea, DestArea, ItemMap, FieldMap, Preview, RowsSelect, Execute, Misc, SlotCount };

  TConvertUIPackage(std::unique_ptr<TUIPackage> sourceArea, std::unique_ptr<TUIPackage> destArea,
                    std::unique_ptr<TUIPackage> itemMap, std::unique_ptr<TUIPackage> fieldMap,
                    std::unique_ptr<TUIPackage> preview, std::unique_ptr<TUIPackage> execute);

  TUIPackage& Package(Slot slot) const { return *packages_[slot]; }

 private:
  std::unique_ptr<TUIPackage> packages_[SlotCount];
};

}  // namespace velmora
