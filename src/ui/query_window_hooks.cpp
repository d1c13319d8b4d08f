#include "ui/query_window_hooks.h"

#include <memory>

#include "app/source_to_mongo.h"
#include "ui/dialog_factory.h"
#include "ui/mongo_query_form.h"
#include "ui/sql_form.h"

namespace velmora {

void InstallQueryWindowHooks(TSourceToMongo& app) {
  WindowHooks& hooks = TheWindowHooks();
  hooks.NewSqlWindow = [&app](QWidget* parent, const QString& sql, const QString& /*title*/) -> QWidget* {
    if (app.DBObjectFactory() == nullptr) return nullptr;
    auto* form = new TSqlForm(parent);
    form->SetFactory(*app.DBObjectFactory());
    form->SetSql(sql);
    // A statement handed over (view table data) runs at once.
    if (!sql.trimmed().isEmpty()) form->RunSql();
    return form;
  };
  hooks.OpenSqlFile = [&app](QWidget* parent, const QString& fileName, const QString& /*title*/) -> QWidget* {
    if (app.DBObjectFactory() == nullptr) return nullptr;
    auto form = std::make_unique<TSqlForm>(parent);
    form->SetFactory(*app.DBObjectFactory());
    // Loaded only: what the file holds runs when the user asks for it.
    form->LoadSqlFile(fileName);
    return form.release();
  };
  hooks.NewQueryWindow = [&app](QWidget* parent, const QString& query, const QString& /*title*/) -> QWidget* {
    if (app.MongoObjectFactory() == nullptr) return nullptr;
    auto* form = new TMongoQueryForm(parent);
    form->SetFactory(*app.MongoObjectFactory());
    form->SetQuery(query);
    if (!query.trimmed().isEmpty()) form->Run();
    return form;
  };
}

}  // namespace velmora
