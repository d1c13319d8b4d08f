#include "ui/main_form.h"

#include "app/source_to_mongo.h"

namespace velmora {

TMainForm::TMainForm(TSourceToMongo& app, QWidget* parent) : QMainWindow(parent), app_(app) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Velmora"));
}

TMainForm::~TMainForm() = default;

}  // namespace velmora
