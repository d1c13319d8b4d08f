#pragma once

#include <QMainWindow>

namespace velmora {

class TSourceToMongo;

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(TSourceToMongo& app, QWidget* parent = nullptr);
  ~TMainForm() override;

 private:
  TSourceToMongo& app_;
};

}  // namespace velmora
