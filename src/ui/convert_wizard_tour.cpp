#include "ui/convert_wizard.h"
#include "ui/convert_controller_support.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QEventLoop>
#include <QPushButton>
#include <QTableWidget>
#include <QElapsedTimer>
#include <QListWidget>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "app/source_to_mongo.h"
#include "engine/mongo_convert_object_factory.h"
#include "log/log.h"
#include "mongo/mongo_logon.h"
#include "mongo/mongo_query_text.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "session/convert_session.h"
#include "session/db_source_options.h"
#include "session/mongo_collection_options.h"
#include "session/session_manager.h"
#include "session/session_object_factory.h"
#include "session/wizard_rules.h"
#include "ui/dialog_factory.h"
#include "ui/dialog_prompts.h"
#include "ui/main_form.h"
#include "ui/mongo_query_form.h"
#include "ui/screenshot_tour.h"

// ---------------------------------------------------------------------------
// Screenshot tour: every page of the four wizards over the tour's logons, the
// run pages during and after a run and the query window that "View" opens on
// what the run wrote. The wizard owns its pages, so the tour gets a picture of
// each page.

namespace velmora {

namespace {

// When a page is pictured: before any run, at once after the run started (the
// run page as it stands before the run's thread has reported), after the run,
// or the run's result in the query window.
enum class ShotTime { Page, RunStarted, RunEnded, Result };

QWidget* Picture(QWidget& page, QWidget* parent, bool settle) {
  page.show();
  if (settle) QApplication::processEvents();
  auto* label = new QLabel(parent, Qt::Window);
  label->setWindowTitle(page.windowTitle());
  label->setPixmap(page.grab());
  label->resize(page.size());
  return label;
}

QWidget* Failure(const std::string& what, QWidget* parent) {
  std::fprintf(stderr, "velmora: screenshot tour: %s\n", what.c_str());
  return new QLabel(QString::fromStdString(what), parent, Qt::Window);
}

// Clicks Next on the page shown, once the page has finished what it reads in the
// background (Next stays disabled until then; at most 15 s).
void NextOn(TConvertWizard& wizard) {
  for (const auto& page : wizard.Pages())
    if (page->isVisible()) {
      QElapsedTimer waited;
      waited.start();
      while (!page->NextButton()->isEnabled() && waited.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      page->NextButton()->click();
      return;
    }
}

// Waits (at most a minute) for the run to end; false when it did not.
bool WaitForRunEnd(TConvertWizard& wizard) {
  if (!wizard.Running()) return true;
  QEventLoop loop;
  QObject::connect(&wizard.ExecuteController(), &TConvertSessionExecuteController::Finished, &loop,
                   &QEventLoop::quit);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
  return !wizard.Running();
}

// The query window over what the run wrote, with its documents.
QWidget* ResultWindow(TConvertWizard& wizard, QWidget* parent) {
  TMongoObjectFactory* mongo = MongoObjectFactory();
  if (mongo == nullptr) throw std::runtime_error("MongoDB is not logged on");
  auto* form = new TMongoQueryForm(parent);
  form->setWindowFlag(Qt::Window);
  form->setWindowTitle(QStringLiteral("Query"));
  form->resize(760, 560);
  form->SetFactory(*mongo);
  form->SetQuery(Q(FindAllQueryText(wizard.Session().DestSetOptions().DestOptions().DestName())));
  QEventLoop loop;
  QObject::connect(form, &TMongoQueryForm::RunFinished, &loop, &QEventLoop::quit);
  QTimer::singleShot(15000, &loop, &QEventLoop::quit);
  form->Run();
  if (form->Running()) loop.exec();
  return form;
}

// Drives a wizard to `steps` Next clicks (a table or query chosen first) and
// pictures the page shown then.
QWidget* WizardPage(QWidget* parent, TSourceToMongo& app, const std::string& type, int steps, ShotTime time) {
  // No message box may wait for an answer during the tour: messages become
  // the picture, questions are answered No.
  const DialogPrompts saved = Prompts();
  std::string message;
  Prompts().Warn = [&](QWidget*, const QString&, const QString& text) { message = text.toStdString(); };
  Prompts().Inform = Prompts().Warn;
  Prompts().Confirm = [](QWidget*, const QString&, const QString&) { return false; };
  struct Restore {
    const DialogPrompts& saved;
    ~Restore() { Prompts() = saved; }
  } restore{saved};
  try {
    std::unique_ptr<TConvertWizard> wizard = CreateConvertWizard(type, app.SessionManager());
    wizard->Start();
    TWizardPage& first = *wizard->Pages()[0];
    if (auto* tables = first.findChild<QComboBox*>(QStringLiteral("cbbSourceTable")))
      tables->setCurrentIndex(tables->findText(QStringLiteral("ORDERS")));
    if (auto* sql = first.findChild<QPlainTextEdit*>(QStringLiteral("edtSql"))) {
      sql->setPlainText(QStringLiteral("select NAME, CITY, COUNTRY, BALANCE\nfrom CUSTOMERS\nwhere ACTIVE"));
      first.findChild<QPushButton*>(QStringLiteral("btnGetFields"))->click();
    }
    if (auto* items = first.findChild<QTableWidget*>(QStringLiteral("grdTableList"));
        items != nullptr && type == "TableSetToMongoCollection") {
      // Tables of one structure for one collection.
      for (int r = 0; r < items->rowCount(); ++r)
        if (QTableWidgetItem* item = items->item(r, 0))
          item->setCheckState(items->item(r, 1)->text().startsWith(QStringLiteral("SALES_")) ? Qt::Checked
                                                                                           : Qt::Unchecked);
    }
    for (int i = 0; i < steps; ++i) NextOn(*wizard);
    if (!message.empty()) return Failure(message, parent);
    QWidget* picture = nullptr;
    if (time == ShotTime::RunStarted) {
      wizard->ExecuteController().Relay().Deliver();
      picture = Picture(wizard->ConvertPage(), parent, false);
    } else {
      if (time != ShotTime::Page && !WaitForRunEnd(*wizard)) {
        wizard->ExecuteController().StopAndWait();
        return Failure("the run of " + type + " did not end within a minute", parent);
      }
      if (time == ShotTime::Result) {
        picture = ResultWindow(*wizard, parent);
      } else {
        QWidget* shown = nullptr;
        for (const auto& page : wizard->Pages())
          if (page->isVisible()) shown = page.get();
        picture = Picture(shown != nullptr ? *shown : first, parent, true);
      }
    }
    wizard->ExecuteController().StopAndWait();
    return picture;
  } catch (const std::exception& e) {
    return Failure(e.what(), parent);
  }
}

// Prompts of the tour: messages become the picture, questions are answered No.
class TourPrompts {
 public:
  TourPrompts() : saved_(Prompts()) {
    Prompts().Warn = [this](QWidget*, const QString&, const QString& text) { message_ = text.toStdString(); };
    Prompts().Inform = Prompts().Warn;
    Prompts().Confirm = [](QWidget*, const QString&, const QString&) { return false; };
    Prompts().AskYesNoCancel = [](QWidget*, const QString&, const QString&) { return PromptAnswer::No; };
  }
  ~TourPrompts() { Prompts() = saved_; }
  const std::string& Message() const { return message_; }

 private:
  DialogPrompts saved_;
  std::string message_;
};

// The shown page of a wizard, pictured.
QWidget* ShownPage(TConvertWizard& wizard, QWidget* parent) {
  for (const auto& page : wizard.Pages())
    if (page->isVisible()) return Picture(*page, parent, true);
  return Failure("no page of the wizard is shown", parent);
}

// Waits (at most 15 s) for the reads of the server that a page started.
void SettleReads() {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 1500) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
}

// A many-tables session as its file holds it, opened and shown on its item map.
QWidget* ReopenedMapPage(QWidget* parent, TSourceToMongo& app) {
  TourPrompts prompts;
  try {
    const std::filesystem::path file = AppDataFolder("Velmora") / "tour_shop.ula";
    {
      std::ofstream out(file, std::ios::binary);
      out << "[Convert]\r\nConvertType=TableSetToMongoCollectionSet\r\nSourceType=TableSet\r\n"
             "DestType=MongoCollectionSet\r\nSourceSchema=\r\nShowViews=0\r\n"
             "SelectedItems=CUSTOMERS,ORDERS,PRODUCTS,SUPPLIERS\r\nLoadType=Replace\r\nIncludeAllSourceItems=0\r\n"
             "CollectionMaps=-1;ORDERS;orders_all|-1;SUPPLIERS;supp_coll\r\nFieldsMaps=\r\n";
    }
    std::unique_ptr<TConvertWizard> wizard =
        CreateConvertWizard("TableSetToMongoCollectionSet", app.SessionManager());
    wizard->StartForSession(file);
    wizard->SummaryPage().BackButton()->click();
    SettleReads();
    QWidget* picture = ShownPage(*wizard, parent);
    for (const auto& page : wizard->Pages()) page->hide();
    return picture;
  } catch (const std::exception& e) {
    return Failure(e.what(), parent);
  }
}

// The collection page of an Upsert with its key field ticked.
QWidget* UpsertKeysPage(QWidget* parent, TSourceToMongo& app) {
  TourPrompts prompts;
  try {
    std::unique_ptr<TConvertWizard> wizard = CreateConvertWizard("TableToMongoCollection", app.SessionManager());
    wizard->ChooseSourceTable("ORDERS");
    wizard->Start();
    NextOn(*wizard);
    TWizardPage& dest = wizard->DestPage();
    dest.findChild<QComboBox*>(QStringLiteral("cbbDestCollection"))->setEditText(QStringLiteral("orders_by_number"));
    dest.findChild<QComboBox*>(QStringLiteral("cbbLoadType"))->setCurrentText(QStringLiteral("Upsert"));
    auto* keys = dest.findChild<QListWidget*>(QStringLiteral("clbKeyFields"));
    for (int i = 0; keys != nullptr && i < keys->count(); ++i)
      if (keys->item(i)->text() == QStringLiteral("ORDER_NO")) keys->item(i)->setCheckState(Qt::Checked);
    SettleReads();
    QWidget* picture = ShownPage(*wizard, parent);
    for (const auto& page : wizard->Pages()) page->hide();
    return picture;
  } catch (const std::exception& e) {
    return Failure(e.what(), parent);
  }
}

// The run page at the end of a run (or a dry run) of a query whose rows the
// server partly refuses.
QWidget* RunEndPage(QWidget* parent, TSourceToMongo& app, bool dryRun) {
  TourPrompts prompts;
  try {
    std::unique_ptr<TConvertWizard> wizard = CreateConvertWizard("QueryToMongoCollection", app.SessionManager());
    wizard->Start();
    TWizardPage& first = *wizard->Pages()[0];
    first.findChild<QPlainTextEdit*>(QStringLiteral("edtSql"))->setPlainText(QStringLiteral("select * from CUSTOMERS"));
    NextOn(*wizard);
    wizard->DestPage().findChild<QComboBox*>(QStringLiteral("cbbDestCollection"))
        ->setEditText(dryRun ? QStringLiteral("customers_dry") : QStringLiteral("customers_all"));
    NextOn(*wizard);
    if (dryRun) wizard->SummaryPage().findChild<QPushButton*>(QStringLiteral("btnDryRun"))->click();
    else NextOn(*wizard);
    if (!prompts.Message().empty()) return Failure(prompts.Message(), parent);
    if (!WaitForRunEnd(*wizard)) {
      wizard->ExecuteController().StopAndWait();
      return Failure("the run did not end within a minute", parent);
    }
    QWidget* picture = Picture(wizard->ConvertPage(), parent, true);
    for (const auto& page : wizard->Pages()) page->hide();
    return picture;
  } catch (const std::exception& e) {
    return Failure(e.what(), parent);
  }
}

}  // namespace

void RegisterWizardScreenshots() {
  static const bool registered = [] {
    struct Shot {
      const char* name;
      const char* type;
      int steps;
      ShotTime time;
    };
    static const Shot shots[] = {
        {"wizard_table_source", "TableToMongoCollection", 0, ShotTime::Page},
        {"wizard_table_collection", "TableToMongoCollection", 1, ShotTime::Page},
        {"wizard_table_summary", "TableToMongoCollection", 2, ShotTime::Page},
        {"wizard_table_run_during", "TableToMongoCollection", 3, ShotTime::RunStarted},
        {"wizard_table_run_after", "TableToMongoCollection", 3, ShotTime::RunEnded},
        {"wizard_table_view_result", "TableToMongoCollection", 3, ShotTime::Result},
        {"wizard_query_source", "QueryToMongoCollection", 0, ShotTime::Page},
        {"wizard_query_collection", "QueryToMongoCollection", 1, ShotTime::Page},
        {"wizard_query_summary", "QueryToMongoCollection", 2, ShotTime::Page},
        {"wizard_query_run_after", "QueryToMongoCollection", 3, ShotTime::RunEnded},
        {"wizard_similar_tables", "TableSetToMongoCollection", 0, ShotTime::Page},
        {"wizard_similar_collection", "TableSetToMongoCollection", 1, ShotTime::Page},
        {"wizard_similar_summary", "TableSetToMongoCollection", 2, ShotTime::Page},
        {"wizard_similar_run_during", "TableSetToMongoCollection", 3, ShotTime::RunStarted},
        {"wizard_similar_run_after", "TableSetToMongoCollection", 3, ShotTime::RunEnded},
        {"wizard_many_tables", "TableSetToMongoCollectionSet", 0, ShotTime::Page},
        {"wizard_many_collections", "TableSetToMongoCollectionSet", 1, ShotTime::Page},
        {"wizard_many_item_map", "TableSetToMongoCollectionSet", 2, ShotTime::Page},
        {"wizard_many_summary", "TableSetToMongoCollectionSet", 3, ShotTime::Page},
        {"wizard_many_run_after", "TableSetToMongoCollectionSet", 4, ShotTime::RunEnded},
        {"wizard_many_view_result", "TableSetToMongoCollectionSet", 4, ShotTime::Result},
    };
    for (const Shot& shot : shots) {
      RegisterScreenshotDialog(shot.name, [shot](TMainForm& form, TSourceToMongo& app) {
        return WizardPage(&form, app, shot.type, shot.steps, shot.time);
      });
    }
    RegisterScreenshotDialog("wizard_many_reopened_map",
                             [](TMainForm& form, TSourceToMongo& app) { return ReopenedMapPage(&form, app); });
    RegisterScreenshotDialog("wizard_table_upsert_keys",
                             [](TMainForm& form, TSourceToMongo& app) { return UpsertKeysPage(&form, app); });
    RegisterScreenshotDialog("wizard_query_dry_run",
                             [](TMainForm& form, TSourceToMongo& app) { return RunEndPage(&form, app, true); });
    RegisterScreenshotDialog("wizard_query_run_refused",
                             [](TMainForm& form, TSourceToMongo& app) { return RunEndPage(&form, app, false); });
    return true;
  }();
  (void)registered;
}

}  // namespace velmora
