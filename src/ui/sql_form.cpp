/*
 * Implements the SQL window: a QScintilla editor, a read-only result grid fed by SqlResultModel,
 * an info pane for messages and errors, and the small "Sql Message" dialog. RunSql expands defined
 * values and macros on the GUI thread. RunStatements then prepares the statement, or runs the
 * script, on a worker thread under the connection's resource lock, and hands back the columns, the
 * first kBlockRows rows and the open command. The window keeps that command in command_, reads
 * further blocks as the grid scrolls and, when more rows remain, runs a count(*) over the shown
 * statement. running_ serializes these jobs, and a fetch asked for during the count waits in
 * fetchPending_.
 */
#include "ui/sql_form.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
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

#include <cctype>
#include <cstdio>
#include <mutex>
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
    // Function names are lower-cased and deduplicated in a sorted set, then joined with spaces,
    // because QScintilla takes a keyword list as space-separated words.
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
    // Only keyword set 5 is replaced; every other set keeps the lists of QsciLexerSQL.
    if (set == 5) return functions_.c_str();
    return QsciLexerSQL::keywords(set);
  }

 private:
  std::string functions_;
};

QString ValueText(const TDBFDirectCommand& command, int column) {
  // Null gives an empty string, which looks the same in the grid as an empty text. Blobs show as
  // upper-case hex, so bytes 0x0A 0xFF give "0AFF". Other types use the command's text form, read
  // as UTF-8.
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
  // Stops early when Next reports no more rows. With count 100 and 30 rows left, it reads 30 and
  // returns true. With exactly 100 left, it reads them all and returns false, so one more call
  // that reads nothing is needed to learn that the end was reached.
  for (int i = 0; i < count; ++i) {
    if (!command.Next()) return true;
    QStringList row;
    for (int c = 0; c < command.ColumnCount(); ++c) row << ValueText(command, c);
    rows.push_back(std::move(row));
  }
  return false;
}

// Uses 'g' format with up to 15 significant digits, so 1.25 prints as "1.25" and 2.0 as "2".
QString Seconds(double s) { return QString::number(s, 'g', 15); }

// A column whose values are long texts or bytes: memo and binary fields.
bool IsLongColumn(const std::string& declaredType) {
  // Matches by prefix after trimming and upper-casing, so "memo", " Text(10)" and "BLOBX" all
  // count as long.
  const QString type = QString::fromStdString(declaredType).trimmed().toUpper();
  return type.startsWith(QLatin1String("TEXT")) || type.startsWith(QLatin1String("BLOB")) ||
         type.startsWith(QLatin1String("MEMO")) || type.startsWith(QLatin1String("GENERAL"));
}

std::vector<bool> LongColumns(const TDBFDirectCommand& command) {
  std::vector<bool> columns;
  for (int c = 0; c < command.ColumnCount(); ++c) columns.push_back(IsLongColumn(command.ColumnDeclaredType(c)));
  return columns;
}

// The statement that counts the rows of a query: it wraps the query, which
// keeps its own text (a line comment at its end included).
std::string CountStatement(const std::string& sql) {
  // Trailing whitespace and semicolons are stripped, because a ';' inside the parentheses would
  // break the wrapped statement. For example, "select * from T;\n" becomes "select count(*) from
  // (\nselect * from T\n)".
  std::string text = sql;
  while (!text.empty() && (std::isspace(static_cast<unsigned char>(text.back())) != 0 || text.back() == ';'))
    text.pop_back();
  return "select count(*) from (\n" + text + "\n)";
}

// What the text of the SQL window gave on the worker thread: the columns and first
// rows of the statement whose rows show, and the command that fetches the rest.
struct SqlRunOutput {
  QStringList columns;
  std::vector<QStringList> rows;
  // True once the statement gave all its rows in the first block; it stays true when no statement
  // produced columns.
  bool atEnd = true;
  std::vector<bool> longColumns;
  // The statement whose rows are counted; empty for "pragma" and " pivot".
  std::string shownSql;
  // The open statement; the window takes it over and reads further blocks from it.
  std::unique_ptr<TDBFDirectCommand> command;
};

// Takes the columns and the first block of rows of a prepared statement.
void TakeRows(std::unique_ptr<TDBFDirectCommand>& command, SqlRunOutput& out) {
  // Column names and long-column flags come from the prepared statement before any row is read.
  // Rows are appended to out.rows, and ownership of the command moves into out, which leaves the
  // caller's pointer empty.
  out.columns.clear();
  for (int c = 0; c < command->ColumnCount(); ++c) out.columns << QString::fromStdString(command->ColumnName(c));
  out.longColumns = LongColumns(*command);
  out.atEnd = ReadRows(*command, TSqlForm::kBlockRows, out.rows);
  out.command = std::move(command);
}

// Runs a query, or a script statement after statement: the rows of a query are
// read and dropped, except those of the last statement, which the grid shows.
void RunStatements(TDBConnection& connection, const std::string& sql, bool query, bool countable,
                   SqlRunOutput& out) {
  if (query) {
    std::unique_ptr<TDBFDirectCommand> command = connection.NewCommand();
    command->Prepare(sql);
    TakeRows(command, out);
    if (countable) out.shownSql = sql;
    return;
  }
  // The callback takes rows only from the last statement, and only when that statement has
  // columns. In a script, that statement is counted only if it begins with "select".
  connection.ExecuteScript(sql, [&](std::unique_ptr<TDBFDirectCommand>& step, const std::string& statement,
                                    bool last) {
    if (step->ColumnCount() == 0 || !last) return false;
    TakeRows(step, out);
    const QString lowerStatement = QString::fromStdString(statement).trimmed().toLower();
    if (countable && lowerStatement.startsWith(QStringLiteral("select"))) out.shownSql = statement;
    return true;
  });
}

}  // namespace

// ---- result model -----------------------------------------------------------------------

int SqlResultModel::rowCount(const QModelIndex& parent) const {
  // The model is a flat table: only the invisible root has rows or columns.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SqlResultModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_.size(); }

QVariant SqlResultModel::data(const QModelIndex& index, int role) const {
  // The tooltip shows the same text as the cell, so a long value can be read on hover.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  const QStringList& row = rows_[static_cast<size_t>(index.row())];
  // A row shorter than the column list gives empty cells.
  return index.column() < row.size() ? row[index.column()] : QString();
}

QVariant SqlResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return section < columns_.size() ? columns_[section] : QString();
  // Rows are numbered from 1 in the vertical header.
  return section + 1;  // the record number
}

// While atEnd_ is false, the view keeps asking for more as it scrolls near the bottom. fetchMore
// only forwards the request to FetchRequested, and the rows arrive later through Append.
bool SqlResultModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !atEnd_; }

void SqlResultModel::fetchMore(const QModelIndex& parent) {
  if (!parent.isValid() && FetchRequested) FetchRequested();
}

void SqlResultModel::Reset(const QStringList& columns, std::vector<QStringList> rows, bool atEnd) {
  // Replaces columns, rows and the end flag in one reset; the end flag decides whether the view
  // asks for more rows.
  beginResetModel();
  columns_ = columns;
  rows_ = std::move(rows);
  atEnd_ = atEnd;
  endResetModel();
}

void SqlResultModel::Append(std::vector<QStringList> rows, bool atEnd) {
  // The end flag is stored even when no rows come, so an empty last block still stops further
  // fetches. New rows go after the existing ones: with 100 rows and 50 new, rows 100 to 149 are
  // inserted.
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
  // Scrolling the grid to its end therefore drives FetchBlock, one block at a time.
  model_->FetchRequested = [this] { FetchBlock(); };
  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("SqlGrid"));
  grid_->setModel(model_);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  grid_->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Rows are six pixels taller than the font's line height.
  grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
  connect(grid_, &QTableView::clicked, this, &TSqlForm::ShowCellText);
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
  // The grid stays hidden until a statement returns columns; until then the info pane shows the
  // messages.
  grid_->hide();

  // Replaceable prompt for macro values. A cancelled dialog sets ok to false, and RunSql then uses
  // an empty value.
  AskMacroValue = [this](const QString& name, bool* ok) {
    return QInputDialog::getText(this, QStringLiteral("Set Value"),
                                 QStringLiteral("Enter value for \"") + name + QStringLiteral("\""), QLineEdit::Normal,
                                 QString(), ok);
  };
  BuildActions();
  // Every action that BuildActions creates is added to the window itself, so the toolbar shows
  // each one and their shortcuts work inside the window.
  for (QAction* a : actions()) tools->addAction(a);
  // The editor takes the keys when the window opens.
  setFocusProxy(editor_);
}

TSqlForm::~TSqlForm() {
  // A statement still running ends at once when interrupted; the window waits
  // for its own work only, which reads the command it owns.
  if (running_ && connection_ != nullptr) connection_->Interrupt();
  WaitForBackgroundWork(this);
}

void TSqlForm::RunWork(QWidget* busy, std::function<void()> work, std::function<void(const QString&)> done) {
  // Runs work on a worker thread while holding the connection's recursive resource lock, so it
  // never overlaps other jobs that take the same lock. done receives an error text, which is empty
  // on success. The connection pointer is copied now, so a later SetConnection does not change a
  // job that is already queued.
  BackgroundWorkOptions options;
  options.Busy = busy;
  options.Owners = {connection_};
  TDBConnection* connection = connection_;
  RunInBackground(
      this,
      [connection, work = std::move(work)] {
        std::lock_guard<std::recursive_mutex> lock(ResourceLock(connection));
        work();
      },
      std::move(done), options);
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
    SaveWithDialog();
  });
  connect(add("actClear", QStringLiteral("Clear"), QStringLiteral("Clear Text")), &QAction::triggered, this,
          [this] { editor_->clear(); });
  run_ = add("actRun", QStringLiteral("Run"), QStringLiteral("Execute"));
  // F8 and F5 both run, but only while focus is inside this window, so several SQL windows do not
  // compete for the keys.
  run_->setShortcuts({QKeySequence(Qt::Key_F8), QKeySequence(Qt::Key_F5)});
  run_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(run_, &QAction::triggered, this, &TSqlForm::RunSql);
  stop_ = add("actStop", QStringLiteral("Stop Execute"), QStringLiteral("Stop Fetch"));
  // Stop stays disabled until a job runs; SetRunning switches it.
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

void TSqlForm::SetSql(const QString& sql) {
  // Text that is set or loaded counts as unmodified, so closing asks nothing until the user edits
  // it.
  editor_->setText(sql);
  editor_->setModified(false);
}

QString TSqlForm::Sql() const { return editor_->text(); }

// A text edited down to whitespace does not count as changed, so closing does not offer to save
// it.
bool TSqlForm::TextChanged() const { return editor_->isModified() && !editor_->text().trimmed().isEmpty(); }

void TSqlForm::LoadSqlFile(const QString& fileName) {
  // Throws EDBAccessError when the file cannot be opened. The content is read as UTF-8, and the
  // file becomes the window's file name and enters the recent list.
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EDBAccessError("Cannot read " + fileName.toStdString() + ": " + file.errorString().toStdString());
  SetSql(QString::fromUtf8(file.readAll()));
  fileName_ = fileName;
  mru_->Add(fileName.toStdString());
}

void TSqlForm::SaveSqlFile(const QString& fileName) {
  QFile file(fileName);
  // A failed open and a failed write both throw. The modified flag, the file name and the recent
  // list change only after a successful write.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(editor_->text().toUtf8()) < 0)
    throw EDBAccessError("Cannot write " + fileName.toStdString() + ": " + file.errorString().toStdString());
  editor_->setModified(false);
  fileName_ = fileName;
  mru_->Add(fileName.toStdString());
}

bool TSqlForm::SaveWithDialog() {
  QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Save Sql"), fileName_,
                                              QtFileFilter("Sql file (*.sql)|*.sql"));
  if (name.isEmpty()) return false;
  // A name without the extension gets it, so "query" becomes "query.sql", while "A.SQL" is kept as
  // it is.
  if (!name.endsWith(QStringLiteral(".sql"), Qt::CaseInsensitive)) name += QStringLiteral(".sql");
  try {
    SaveSqlFile(name);
  } catch (const std::exception& e) {
    Prompts().Warn(this, QStringLiteral("Save Sql"), QString::fromStdString(e.what()));
    return false;
  }
  Prompts().Inform(this, QStringLiteral("Velmora"), QStringLiteral("Sql File \"") + name + QStringLiteral("\" Saved"));
  return true;
}

void TSqlForm::closeEvent(QCloseEvent* event) {
  // Cancel, or a save that fails or is cancelled, keeps the window open by ignoring the event; No
  // closes without saving.
  if (TextChanged()) {
    const QString what = fileName_.isEmpty() ? windowTitle() : QFileInfo(fileName_).fileName();
    switch (Prompts().AskYesNoCancel(this, QStringLiteral("Velmora"),
                                     QStringLiteral("The SQL text of \"%1\" has changed. Save it?").arg(what))) {
      case PromptAnswer::Cancel:
        event->ignore();
        return;
      case PromptAnswer::Yes: {
        bool saved = false;
        if (!fileName_.isEmpty()) {
          try {
            SaveSqlFile(fileName_);
            saved = true;
          } catch (const std::exception& e) {
            Prompts().Warn(this, QStringLiteral("Save Sql"), QString::fromStdString(e.what()));
          }
        } else {
          saved = SaveWithDialog();
        }
        if (!saved) {
          event->ignore();
          return;
        }
        break;
      }
      case PromptAnswer::No:
        break;
    }
  }
  QWidget::closeEvent(event);
}

QString TSqlForm::StatusText() const { return status_->text(); }
QString TSqlForm::InfoText() const { return info_->toPlainText(); }
bool TSqlForm::GridShown() const { return !grid_->isHidden(); }

void TSqlForm::ShowInfo(bool error, const QString& text) {
  // The text is HTML-escaped before it is wrapped, so a '<' in an error message shows literally.
  info_->appendHtml(QStringLiteral("<span style=\"color:%1\">%2</span>")
                        .arg(error ? QStringLiteral("red") : QStringLiteral("black"), text.toHtmlEscaped()));
}

void TSqlForm::SetRunning(bool running) {
  // running_ is the single busy flag: RunSql, FetchBlock and FetchAll check it, and Stop is
  // enabled only while it is set.
  running_ = running;
  run_->setEnabled(!running);
  stop_->setEnabled(running);
}

void TSqlForm::UpdateStatus() {
  // Shows the counted total once it is known. Otherwise it shows the loaded rows, with '+' while
  // more remain, for example "100+ record(s)  0.25 second(s)".
  QString count;
  if (totalRows_ >= 0)
    count = QString::number(totalRows_);
  else
    count = QString::number(model_->Rows().size()) + (model_->AtEnd() ? QString() : QStringLiteral("+"));
  status_->setText(count + QStringLiteral(" record(s)  ") + Seconds(lastSeconds_) + QStringLiteral(" second(s)"));
}

QString TSqlForm::TextToRun() const {
  // Asked of the editor itself: its idea of the selection is only brought up to
  // date when it paints, which a key typed over a selection may not have let it do.
  if (editor_->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEMPTY) == 0) {
    const QString selected = editor_->selectedText();
    if (!selected.isEmpty()) return selected;
  }
  return editor_->text();
}

void TSqlForm::RunSql() {
  // A run requested while a run, count or fetch is busy is ignored.
  if (running_) return;
  status_->clear();
  info_->clear();
  ShowInfo(false, QStringLiteral("Executing..."));
  grid_->hide();
  info_->show();
  // With no connection, the message stays in the info pane and RunFinished is not emitted.
  if (connection_ == nullptr) {
    ShowInfo(true, QStringLiteral("No source connection"));
    return;
  }
  QString text = TextToRun();
  TLog::GetLogger("Global").Debug(text.toStdString());
  TDefinedValuesParser parser;
  // Defined values are applied first. Then each macro name that the result still holds is asked
  // for through AskMacroValue, and a cancelled prompt substitutes an empty string.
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

  // The previous result's command, rows, count and deferred fetch are dropped before the new run
  // starts.
  command_.reset();
  model_->Reset({}, {}, true);
  totalRows_ = -1;
  resultSql_.clear();
  fetchPending_ = false;
  SetRunning(true);
  // The timer and the output live in shared pointers that both lambdas copy, so they outlive this
  // call until the done callback runs.
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  auto output = std::make_shared<SqlRunOutput>();
  // Counting is off for "pragma" and " pivot".
  const bool countable = !lowered.startsWith(QStringLiteral("pragma")) && !lowered.contains(QStringLiteral(" pivot"));
  TDBConnection& connection = *connection_;
  RunWork(
      editor_, [=, &connection] { RunStatements(connection, sql, query, countable, *output); },
      [=, this](const QString& error) {
        // The time covers the period up to this callback: 1250 ms shows as 1.25 seconds.
        lastSeconds_ = static_cast<double>(timer->elapsed()) / 1000.0;
        SetRunning(false);
        info_->clear();
        if (!error.isEmpty()) {
          ShowInfo(true, error);
          command_.reset();
          emit RunFinished();
          return;
        }
        // Columns mean that the statement gave a result set. The open command is kept only while
        // rows remain.
        if (!output->columns.isEmpty()) {
          command_ = std::move(output->command);
          model_->Reset(output->columns, std::move(output->rows), output->atEnd);
          model_->SetLongColumns(output->longColumns);
          if (output->atEnd) command_.reset();
          // All rows came in the first block, so the total is known without counting.
          if (output->atEnd) totalRows_ = static_cast<int64_t>(model_->Rows().size());
          info_->hide();
          grid_->show();
          // Each column fits its content but is capped at 200 pixels.
          for (int c = 0; c < model_->columnCount(); ++c) {
            grid_->resizeColumnToContents(c);
            if (grid_->columnWidth(c) > 200) grid_->setColumnWidth(c, 200);
          }
          UpdateStatus();
          // More rows than the first block: the run ends when they are counted.
          resultSql_ = output->shownSql;
          if (!output->atEnd && !resultSql_.empty()) {
            CountRows();
            return;
          }
        } else {
          // The DBF layer changes no rows: a script reports what it ran.
          ShowInfo(false, QStringLiteral("0 Affected"));
          ShowInfo(false, Seconds(lastSeconds_) + QStringLiteral(" seconds. "));
        }
        // RunFinished marks the end of the whole run. When a count follows, CountRows emits it
        // instead.
        emit RunFinished();
      });
}

void TSqlForm::CountRows() {
  // The count holds running_, so a fetch asked for by scrolling in the meantime waits in
  // fetchPending_.
  SetRunning(true);
  auto count = std::make_shared<int64_t>(-1);
  const std::string sql = CountStatement(resultSql_);
  TDBConnection& connection = *connection_;
  status_->setText(status_->text() + QStringLiteral("  counting ..."));
  RunWork(
      status_,
      [count, sql, &connection] {
        auto command = connection.NewCommand();
        command->Prepare(sql);
        // If the count statement yields no row, *count stays -1, so totalRows_ stays unknown and
        // the status keeps its "n+" form.
        if (command->Next()) *count = command->AsInteger(0);
      },
      [this, count](const QString& error) {
        SetRunning(false);
        // A result that cannot be counted keeps "n+ record(s)".
        if (error.isEmpty()) totalRows_ = *count;
        UpdateStatus();
        emit RunFinished();
        // The fetch deferred during the count runs now.
        if (fetchPending_) {
          fetchPending_ = false;
          FetchBlock();
        }
      });
}

void TSqlForm::FetchBlock() {
  // There is nothing to read once the command is gone or the model has reached its end.
  if (!command_ || model_->AtEnd()) return;
  if (running_) {
    // The count still runs: the block follows it.
    fetchPending_ = true;
    return;
  }
  SetRunning(true);
  auto rows = std::make_shared<std::vector<QStringList>>();
  auto atEnd = std::make_shared<bool>(true);
  // The worker reads through a reference into command_. command_ is reset only while no job is
  // running.
  TDBFDirectCommand& command = *command_;
  RunWork(
      grid_, [=, &command] { *atEnd = ReadRows(command, kBlockRows, *rows); },
      [=, this](const QString& error) {
        SetRunning(false);
        if (!error.isEmpty()) {
          // On error, the model is marked as ended so the view stops asking, and the error text
          // replaces the status line.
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

void TSqlForm::FetchAll(std::function<void()> then) {
  // When all rows are already loaded, then runs at once.
  if (!command_ || model_->AtEnd()) {
    then();
    return;
  }
  // While another job runs, FetchAll returns without calling then.
  if (running_) return;
  SetRunning(true);
  auto rows = std::make_shared<std::vector<QStringList>>();
  TDBFDirectCommand& command = *command_;
  RunWork(
      grid_,
      [=, &command] {
        // Reads block after block until ReadRows reports the end; the model sees no row until all
        // of them are read.
        while (!ReadRows(command, kBlockRows, *rows)) {
        }
      },
      [=, this](const QString& error) {
        SetRunning(false);
        // Rows read before an error are still appended, and the model is marked as ended either
        // way; then runs only on success.
        model_->Append(std::move(*rows), true);
        command_.reset();
        if (!error.isEmpty()) {
          status_->setText(error);
          return;
        }
        UpdateStatus();
        then();
      });
}

void TSqlForm::StopSql() {
  // Acts only while a job is running and a connection is set.
  if (running_ && connection_ != nullptr) connection_->Interrupt();
}

TSqlForm::Selection TSqlForm::CurrentSelection() const {
  Selection chosen;
  const QItemSelectionModel* selection = grid_->selectionModel();
  if (selection == nullptr || !selection->hasSelection() || model_->Rows().empty()) return chosen;
  const auto& rows = model_->Rows();
  const QStringList& columns = model_->Columns();
  // The whole grid counts when the number of fully selected rows equals the number of loaded rows
  // and every column is fully selected.
  if (selection->selectedRows().size() == static_cast<int>(rows.size()) &&
      selection->selectedColumns().size() == columns.size()) {
    chosen.Kind = SelectionKind::All;
    return chosen;
  }
  const QModelIndexList selectedColumns = selection->selectedColumns();
  // Exactly one fully selected column; several columns fall through to the row and cell checks.
  if (selectedColumns.size() == 1) {
    chosen.Kind = SelectionKind::Column;
    chosen.Column = selectedColumns.first().column();
    return chosen;
  }
  const QModelIndexList selectedRows = selection->selectedRows();
  if (selectedRows.size() == 1) {
    chosen.Kind = SelectionKind::Row;
    chosen.Row = selectedRows.first().row();
    return chosen;
  }
  // Any other selection falls back to the current cell, so a range of several cells copies only
  // that one cell.
  const QModelIndex current = grid_->currentIndex();
  if (!current.isValid()) return chosen;
  chosen.Kind = SelectionKind::Cell;
  chosen.Row = current.row();
  chosen.Column = current.column();
  return chosen;
}

QString TSqlForm::TextOf(const Selection& chosen) const {
  // The text is tab-separated with CRLF line ends. All and Column start with a header line; Row
  // has no header and no line end; Cell is the bare value. With columns ID and NAME and one row 1,
  // Ann, All gives "ID\tNAME\r\n1\tAnn\r\n".
  const auto& rows = model_->Rows();
  const QStringList& columns = model_->Columns();
  const QString crlf = QStringLiteral("\r\n");
  switch (chosen.Kind) {
    case SelectionKind::None:
      return {};
    case SelectionKind::All: {
      QString text = columns.join(QLatin1Char('\t')) + crlf;
      for (const QStringList& r : rows) text += r.join(QLatin1Char('\t')) + crlf;
      return text;
    }
    case SelectionKind::Column: {
      QString text = columns[chosen.Column] + crlf;
      for (const QStringList& r : rows) text += r[chosen.Column] + crlf;
      return text;
    }
    case SelectionKind::Row:
      return rows[static_cast<size_t>(chosen.Row)].join(QLatin1Char('\t'));
    case SelectionKind::Cell:
      return rows[static_cast<size_t>(chosen.Row)][chosen.Column];
  }
  return {};
}

QString TSqlForm::SelectionText() const { return TextOf(CurrentSelection()); }

void TSqlForm::CopySelection() {
  const Selection chosen = CurrentSelection();
  if (chosen.Kind == SelectionKind::None) return;
  // The selection is captured by value, so the copy made after FetchAll has appended the rest
  // includes every row.
  auto copy = [this, chosen] {
    QApplication::clipboard()->setText(TextOf(chosen));
    emit CopyFinished();
  };
  // A column and everything mean every row of the result, not only those fetched.
  if (chosen.Kind == SelectionKind::Column || chosen.Kind == SelectionKind::All)
    FetchAll(copy);
  else
    copy();
}

void TSqlForm::ShowCellText(const QModelIndex& index) {
  // Only memo and binary columns open the viewer. It is built on the first click and then reused,
  // with its text replaced on each click.
  if (!index.isValid() || !model_->LongColumn(index.column())) return;
  if (viewer_ == nullptr) {
    viewer_ = new QDialog(this);
    viewer_->setObjectName(QStringLiteral("TextViewer"));
    viewer_->setWindowTitle(QStringLiteral("Text"));
    auto* text = new QPlainTextEdit(viewer_);
    text->setObjectName(QStringLiteral("memText"));
    text->setReadOnly(true);
    auto* close = new QPushButton(QStringLiteral("Close"), viewer_);
    connect(close, &QPushButton::clicked, viewer_, &QDialog::accept);
    auto* layout = new QVBoxLayout(viewer_);
    layout->addWidget(text, 1);
    layout->addWidget(close, 0, Qt::AlignRight);
    viewer_->resize(fontMetrics().averageCharWidth() * 90, fontMetrics().lineSpacing() * 24);
  }
  // The display text, so a binary value shows as its hex form.
  QString value = model_->data(index, Qt::DisplayRole).toString();
  viewer_->findChild<QPlainTextEdit*>(QStringLiteral("memText"))->setPlainText(value);
  viewer_->show();
  viewer_->raise();
  viewer_->activateWindow();
}

// ---- Sql Message ------------------------------------------------------------------------

TSqlMessageForm::TSqlMessageForm(const QString& message, bool failed, const QString& sql, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("SqlMessageForm"));
  setWindowTitle(QStringLiteral("Sql Message"));
  auto* layout = new QVBoxLayout(this);
  auto* line = new QLabel(message, this);
  line->setObjectName(QStringLiteral("lblMessage"));
  // A failed statement shows its message in red.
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
  // Returns no window when there is no object factory or its connection cannot be obtained; the
  // error goes to stderr.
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
    // Waits at most 15 seconds for RunFinished.
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    form->RunSql();
    // A run that is no longer busy right after RunSql, having ended or not started, is not waited
    // for.
    if (form->Running()) loop.exec();
    return form;
  });
  RegisterScreenshotDialog("sql_message", [](TMainForm& main, TSourceToMongo&) -> QWidget* {
    return new TSqlMessageForm(QStringLiteral("Table created."), false,
                               QStringLiteral("create table ORDERS_COPY (\r\n[ID] Integer not null ,\r\n"
                                              "[NAME] Varchar(254),\r\nCONSTRAINT pk_ORDERS_COPY PRIMARY KEY([ID])\r\n)\r\n"),
                               &main);
  });
  // The initializer registers both entries during the program's static initialization.
  return true;
}();

}  // namespace
}  // namespace velmora
