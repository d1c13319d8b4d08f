#include "ui/sql_form.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>
#include <map>
#include <set>

#include "app/source_to_mongo.h"
#include "dbf/dbf_engine.h"
#include "dbf/dbf_sql_functions.h"
#include "log/log.h"
#include "session/recent_list.h"
#include "source/db_connection.h"
#include "source/db_helper.h"
#include "source/db_object_factory.h"
#include "source/defined_values_parser.h"
#include "ui/background_work.h"
#include "ui/dialog_prompts.h"
#include "ui/file_dialog_filter.h"
#include "ui/main_form.h"
#include "ui/screenshot_tour.h"

namespace velmora {

namespace {

// SQL highlighting with the dBase functions as a further keyword set.
class DbfSqlLexer : public QsciLexerSQL {
 public:
  explicit DbfSqlLexer(QObject* parent) : QsciLexerSQL(parent) {
    std::set<std::string> names;
    for (const TDBFFunctionInfo& f : TDBFFunctions::Instance().FunctionInfos()) {
      std::string lower;
      for (char c : f.function_name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      names.insert(lower);
    }
    for (const std::string& n : names) functions_ += n + " ";
    setColor(QColor(0x80, 0x00, 0x80), KeywordSet5);
  }
  const char* keywords(int set) const override {
    if (set == 5) return functions_.c_str();
    return QsciLexerSQL::keywords(set);
  }

 private:
  std::string functions_;
};

QString ValueText(const TDBFDirectCommand& command, int column) {
  switch (command.ValueType(column)) {
    case TDBFSQLValueType::Null:
      return QString();
    case TDBFSQLValueType::Blob: {
      const std::string_view b = command.AsBlob(column);
      return QString::fromLatin1(QByteArray(b.data(), static_cast<qsizetype>(b.size())).toHex().toUpper());
    }
    default: {
      const std::string_view t = command.AsText(column);
      return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    }
  }
}

// Reads up to `count` rows; true when the statement has no more.
bool ReadRows(TDBFDirectCommand& command, int count, std::vector<QStringList>& rows) {
  for (int i = 0; i < count; ++i) {
    if (!command.Next()) return true;
    QStringList row;
    for (int c = 0; c < command.ColumnCount(); ++c) row << ValueText(command, c);
    rows.push_back(std::move(row));
  }
  return false;
}

QString Seconds(double s) { return QString::number(s, 'g', 15); }

}  // namespace

// ---- result model -----------------------------------------------------------------------

int SqlResultModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SqlResultModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_.size(); }

QVariant SqlResultModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  const QStringList& row = rows_[static_cast<size_t>(index.row())];
  return index.column() < row.size() ? row[index.column()] : QString();
}

QVariant SqlResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return section < columns_.size() ? columns_[section] : QString();
  return section + 1;  // the record number
}

bool SqlResultModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !atEnd_; }

void SqlResultModel::fetchMore(const QModelIndex& parent) {
  if (!parent.isValid() && FetchRequested) FetchRequested();
}

void SqlResultModel::Reset(const QStringList& columns, std::vector<QStringList> rows, bool atEnd) {
  beginResetModel();
  columns_ = columns;
  rows_ = std::move(rows);
  atEnd_ = atEnd;
  endResetModel();
}

void SqlResultModel::Append(std::vector<QStringList> rows, bool atEnd) {
  atEnd_ = atEnd;
  if (rows.empty()) return;
  const int first = static_cast<int>(rows_.size());
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
  for (QStringList& r : rows) rows_.push_back(std::move(r));
  endInsertRows();
}

// ---- window -----------------------------------------------------------------------------

TSqlForm::TSqlForm(QWidget* parent) : QWidget(parent), mru_(std::make_unique<TSqlMruList>()) {
  setObjectName(QStringLiteral("SqlForm"));
  setWindowTitle(QStringLiteral("Query"));
  editor_ = new QsciScintilla(this);
  editor_->setObjectName(QStringLiteral("edtSql"));
  editor_->setUtf8(true);
  auto* lexer = new DbfSqlLexer(editor_);
  editor_->setLexer(lexer);
  editor_->setMarginType(0, QsciScintilla::NumberMargin);
  editor_->setMarginLineNumbers(0, true);
  editor_->setMarginWidth(0, QStringLiteral("00000"));
  editor_->setAutoIndent(true);

  model_ = new SqlResultModel(this);
  model_->FetchRequested = [this] { FetchBlock(); };
  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("SqlGrid"));
  grid_->setModel(model_);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  grid_->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
  connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(grid_);
    menu.addAction(QStringLiteral("Copy"), this, &TSqlForm::CopySelection)->setToolTip(QStringLiteral("Copy From Grid"));
    menu.addAction(QStringLiteral("Font"), this, [this] {
      bool ok = false;
      const QFont font = QFontDialog::getFont(&ok, grid_->font(), this);
      if (ok) grid_->setFont(font);
    });
    menu.exec(grid_->viewport()->mapToGlobal(at));
  });

  info_ = new QPlainTextEdit(this);
  info_->setObjectName(QStringLiteral("memInfo"));
  info_->setReadOnly(true);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("StatusBar"));

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(editor_);
  auto* lower = new QWidget(splitter);
  auto* lowerLayout = new QVBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  lowerLayout->addWidget(grid_);
  lowerLayout->addWidget(info_);
  splitter->addWidget(lower);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 2);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* tools = new QToolBar(this);
  tools->setObjectName(QStringLiteral("ToolBar"));
  layout->addWidget(tools);
  layout->addWidget(splitter, 1);
  layout->addWidget(status_);
  grid_->hide();

  AskMacroValue = [this](const QString& name, bool* ok) {
    return QInputDialog::getText(this, QStringLiteral("Set Value"),
                                 QStringLiteral("Enter value for \"") + name + QStringLiteral("\""), QLineEdit::Normal,
                                 QString(), ok);
  };
  BuildActions();
  for (QAction* a : actions()) tools->addAction(a);
}

TSqlForm::~TSqlForm() {
  // A statement still running finishes on its worker before the window goes.
  if (running_ && connection_ != nullptr) connection_->Interrupt();
  WaitForBackgroundWork();
}

void TSqlForm::BuildActions() {
  auto add = [this](const char* name, const QString& caption, const QString& hint) {
    auto* a = new QAction(caption, this);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(hint);
    addAction(a);
    return a;
  };
  connect(add("actOpenSql", QStringLiteral("Open"), QStringLiteral("Open Sql File")), &QAction::triggered, this, [this] {
    const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Open Sql File"), QString(),
                                                      QtFileFilter("Sql file (*.sql)|*.sql"));
    if (!name.isEmpty()) LoadSqlFile(name);
  });
  connect(add("actSaveSql", QStringLiteral("Save"), QStringLiteral("Save Sql")), &QAction::triggered, this, [this] {
    if (editor_->text().isEmpty()) return;
    QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Save Sql"), QString(),
                                                QtFileFilter("Sql file (*.sql)|*.sql"));
    if (name.isEmpty()) return;
    if (!name.endsWith(QStringLiteral(".sql"), Qt::CaseInsensitive)) name += QStringLiteral(".sql");
    SaveSqlFile(name);
    Prompts().Inform(this, QStringLiteral("Velmora"), QStringLiteral("Sql File \"") + name + QStringLiteral("\" Saved"));
  });
  connect(add("actClear", QStringLiteral("Clear"), QStringLiteral("Clear Text")), &QAction::triggered, this,
          [this] { editor_->clear(); });
  run_ = add("actRun", QStringLiteral("Run"), QStringLiteral("Execute"));
  run_->setShortcuts({QKeySequence(Qt::Key_F8), QKeySequence(Qt::Key_F5)});
  run_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(run_, &QAction::triggered, this, &TSqlForm::RunSql);
  stop_ = add("actStop", QStringLiteral("Stop Execute"), QStringLiteral("Stop Fetch"));
  stop_->setEnabled(false);
  connect(stop_, &QAction::triggered, this, &TSqlForm::StopSql);
  wrap_ = add("actWordWrap", QStringLiteral("Word Wrap"), QStringLiteral("Word Wrap"));
  wrap_->setCheckable(true);
  connect(wrap_, &QAction::toggled, this, [this](bool on) {
    editor_->setWrapMode(on ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
  });
}

void TSqlForm::SetFactory(TDBObjectFactory& factory) { SetConnection(factory.Connection()); }

void TSqlForm::SetConnection(TDBConnection& connection) { connection_ = &connection; }

void TSqlForm::SetSql(const QString& sql) { editor_->setText(sql); }

QString TSqlForm::Sql() const { return editor_->text(); }

void TSqlForm::LoadSqlFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EDBAccessError("Cannot read " + fileName.toStdString() + ": " + file.errorString().toStdString());
  editor_->setText(QString::fromUtf8(file.readAll()));
  mru_->Add(fileName.toStdString());
}

void TSqlForm::SaveSqlFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(editor_->text().toUtf8()) < 0)
    throw EDBAccessError("Cannot write " + fileName.toStdString() + ": " + file.errorString().toStdString());
  mru_->Add(fileName.toStdString());
}

QString TSqlForm::StatusText() const { return status_->text(); }
QString TSqlForm::InfoText() const { return info_->toPlainText(); }
bool TSqlForm::GridShown() const { return !grid_->isHidden(); }

void TSqlForm::ShowInfo(bool error, const QString& text) {
  info_->appendHtml(QStringLiteral("<span style=\"color:%1\">%2</span>")
                        .arg(error ? QStringLiteral("red") : QStringLiteral("black"), text.toHtmlEscaped()));
}

void TSqlForm::SetRunning(bool running) {
  running_ = running;
  run_->setEnabled(!running);
  stop_->setEnabled(running);
  editor_->setCursor(running ? Qt::BusyCursor : Qt::IBeamCursor);
}

void TSqlForm::UpdateStatus() {
  status_->setText(QString::number(model_->Rows().size()) + (model_->AtEnd() ? QString() : QStringLiteral("+")) +
                   QStringLiteral(" record(s)  ") + Seconds(lastSeconds_) + QStringLiteral(" second(s)"));
}

void TSqlForm::RunSql() {
  if (running_) return;
  status_->clear();
  info_->clear();
  ShowInfo(false, QStringLiteral("Executing..."));
  grid_->hide();
  info_->show();
  if (connection_ == nullptr) {
    ShowInfo(true, QStringLiteral("No source connection"));
    return;
  }
  QString text = editor_->hasSelectedText() ? editor_->selectedText() : editor_->text();
  TLog::GetLogger("Global").Debug(text.toStdString());
  TDefinedValuesParser parser;
  std::string sql = parser.Apply(text.toStdString());
  std::map<std::string, std::string> macros;
  for (const std::string& name : TDefinedValuesParser::Macros(sql)) {
    bool ok = false;
    const QString value = AskMacroValue(QString::fromStdString(name), &ok);
    macros[name] = ok ? value.toStdString() : std::string();
  }
  if (!macros.empty()) sql = TDefinedValuesParser::ReplaceMacros(sql, macros);
  const QString lowered = QString::fromStdString(sql).trimmed().toLower();
  const bool query = lowered.startsWith(QStringLiteral("select")) || lowered.startsWith(QStringLiteral("pragma"));

  command_.reset();
  model_->Reset({}, {}, true);
  SetRunning(true);
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  auto rows = std::make_shared<std::vector<QStringList>>();
  auto columns = std::make_shared<QStringList>();
  auto atEnd = std::make_shared<bool>(true);
  auto statements = std::make_shared<int>(0);
  TDBConnection& connection = *connection_;
  auto command = std::make_shared<std::unique_ptr<TDBFDirectCommand>>();
  RunInBackground(
      this,
      [=, &connection] {
        if (query) {
          *command = connection.NewCommand();
          (*command)->Prepare(sql);
          for (int c = 0; c < (*command)->ColumnCount(); ++c)
            *columns << QString::fromStdString((*command)->ColumnName(c));
          *atEnd = ReadRows(**command, kBlockRows, *rows);
          return;
        }
        // A script: statement after statement; the rows of a query are read and dropped,
        // except those of the last statement, which the grid shows.
        std::string rest = sql;
        while (!TrimText(rest).empty()) {
          auto step = connection.NewCommand();
          step->Prepare(rest);
          if (!step->Prepared()) break;
          ++*statements;
          rest = step->Remainder();
          if (step->ColumnCount() > 0 && TrimText(rest).empty()) {
            columns->clear();
            for (int c = 0; c < step->ColumnCount(); ++c) *columns << QString::fromStdString(step->ColumnName(c));
            *atEnd = ReadRows(*step, kBlockRows, *rows);
            *command = std::move(step);
            return;
          }
          while (step->Next()) {
          }
        }
      },
      [=, this](const QString& error) {
        lastSeconds_ = static_cast<double>(timer->elapsed()) / 1000.0;
        SetRunning(false);
        info_->clear();
        if (!error.isEmpty()) {
          ShowInfo(true, error);
          command_.reset();
          emit RunFinished();
          return;
        }
        if (!columns->isEmpty()) {
          command_ = std::move(*command);
          model_->Reset(*columns, std::move(*rows), *atEnd);
          if (*atEnd) command_.reset();
          info_->hide();
          grid_->show();
          for (int c = 0; c < model_->columnCount(); ++c) {
            grid_->resizeColumnToContents(c);
            if (grid_->columnWidth(c) > 200) grid_->setColumnWidth(c, 200);
          }
          UpdateStatus();
        } else {
          // The DBF layer changes no rows: a script reports what it ran.
          ShowInfo(false, QStringLiteral("0 Affected"));
          ShowInfo(false, Seconds(lastSeconds_) + QStringLiteral(" seconds. "));
        }
        emit RunFinished();
      });
}

void TSqlForm::FetchBlock() {
  if (running_ || !command_ || model_->AtEnd()) return;
  SetRunning(true);
  auto rows = std::make_shared<std::vector<QStringList>>();
  auto atEnd = std::make_shared<bool>(true);
  TDBFDirectCommand& command = *command_;
  RunInBackground(
      this, [=, &command] { *atEnd = ReadRows(command, kBlockRows, *rows); },
      [=, this](const QString& error) {
        SetRunning(false);
        if (!error.isEmpty()) {
          model_->Append({}, true);
          command_.reset();
          status_->setText(error);
          emit RunFinished();
          return;
        }
        model_->Append(std::move(*rows), *atEnd);
        if (*atEnd) command_.reset();
        UpdateStatus();
        emit RunFinished();
      });
}

void TSqlForm::StopSql() {
  if (running_ && connection_ != nullptr) connection_->Interrupt();
}

QString TSqlForm::SelectionText() const {
  const QItemSelectionModel* selection = grid_->selectionModel();
  if (selection == nullptr || !selection->hasSelection() || model_->Rows().empty()) return {};
  const auto& rows = model_->Rows();
  const QStringList& columns = model_->Columns();
  const QString crlf = QStringLiteral("\r\n");
  const bool all = selection->selectedRows().size() == static_cast<int>(rows.size()) &&
                   selection->selectedColumns().size() == columns.size();
  if (all) {
    QString text = columns.join(QLatin1Char('\t')) + crlf;
    for (const QStringList& r : rows) text += r.join(QLatin1Char('\t')) + crlf;
    return text;
  }
  const QModelIndexList selectedColumns = selection->selectedColumns();
  if (selectedColumns.size() == 1) {
    const int c = selectedColumns.first().column();
    QString text = columns[c] + crlf;
    for (const QStringList& r : rows) text += r[c] + crlf;
    return text;
  }
  const QModelIndexList selectedRows = selection->selectedRows();
  if (selectedRows.size() == 1) return rows[static_cast<size_t>(selectedRows.first().row())].join(QLatin1Char('\t'));
  const QModelIndex current = grid_->currentIndex();
  if (!current.isValid()) return {};
  return rows[static_cast<size_t>(current.row())][current.column()];
}

void TSqlForm::CopySelection() {
  const QString text = SelectionText();
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

// ---- Sql Message ------------------------------------------------------------------------

TSqlMessageForm::TSqlMessageForm(const QString& message, bool failed, const QString& sql, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("SqlMessageForm"));
  setWindowTitle(QStringLiteral("Sql Message"));
  auto* layout = new QVBoxLayout(this);
  auto* line = new QLabel(message, this);
  line->setObjectName(QStringLiteral("lblMessage"));
  line->setStyleSheet(failed ? QStringLiteral("color: red") : QStringLiteral("color: black"));
  auto* text = new QPlainTextEdit(sql, this);
  text->setObjectName(QStringLiteral("memSql"));
  text->setReadOnly(true);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("btnClose"));
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(line);
  layout->addWidget(text, 1);
  layout->addWidget(close, 0, Qt::AlignRight);
  resize(560, 320);
}

}  // namespace velmora

namespace velmora {
namespace {

// The screenshot tour shows the SQL window with the rows of a table of the logged-on
// folder, and the "Sql Message" window with the statements of a new table.
const bool kScreenshotsRegistered = [] {
  RegisterScreenshotDialog("sql_window", [](TMainForm& main, TSourceToMongo& app) -> QWidget* {
    if (app.DBObjectFactory() == nullptr) return nullptr;
    TDBConnection* connection = nullptr;
    try {
      connection = &app.DBObjectFactory()->Connection();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "velmora: screenshot tour: %s\n", e.what());
      return nullptr;
    }
    auto* form = new TSqlForm(&main);
    form->setWindowFlag(Qt::Window);
    form->resize(900, 600);
    form->SetConnection(*connection);
    form->SetSql(QStringLiteral("select * from CUSTOMERS"));
    // The statement runs on a worker thread; the picture waits for its first block.
    QEventLoop loop;
    QObject::connect(form, &TSqlForm::RunFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    form->RunSql();
    if (form->Running()) loop.exec();
    return form;
  });
  RegisterScreenshotDialog("sql_message", [](TMainForm& main, TSourceToMongo&) -> QWidget* {
    return new TSqlMessageForm(QStringLiteral("Table created."), false,
                               QStringLiteral("create table ORDERS_COPY (\r\n[ID] Integer not null ,\r\n"
                                              "[NAME] Varchar(254),\r\nCONSTRAINT pk_ORDERS_COPY PRIMARY KEY([ID])\r\n)\r\n"),
                               &main);
  });
  return true;
}();

}  // namespace
}  // namespace velmora
