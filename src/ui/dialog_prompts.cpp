/*
 * Builds the default DialogPrompts from QMessageBox calls and an editor launcher, and keeps one
 * process-wide instance that tests may overwrite field by field and ResetPrompts restores. Opening
 * a text file prefers $VISUAL or $EDITOR run inside x-terminal-emulator and falls back to
 * xdg-open. Both are started detached, and a start failure reported as ETaskSchedulerError is
 * swallowed.
 */
#include "ui/dialog_prompts.h"

#include <QMessageBox>
#include <QStandardPaths>
#include <QStringList>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/task_scheduler.h"

namespace velmora {

namespace {

// The editor the user named ($VISUAL before $EDITOR) as program and options;
// split at blanks, never handed to a shell.
QStringList EditorCommand() {
  // VISUAL wins over EDITOR; a variable that is set but blank falls through to the next one.
  for (const char* name : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(name);
    if (value == nullptr) continue;
    // Split at single spaces only, e.g. "code --wait" gives the program "code" and the option
    // "--wait".
    const QStringList words = QString::fromLocal8Bit(value).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!words.isEmpty()) return words;
  }
  return {};
}

void OpenWithEditor(const QString& fileName) {
  std::vector<std::string> arguments;
  const QStringList editor = EditorCommand();
  const QString terminal = QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
  // All three must hold: an editor is named, a terminal emulator is found, and the editor's
  // program is on PATH; otherwise the file goes to xdg-open.
  if (!editor.isEmpty() && !terminal.isEmpty() && !QStandardPaths::findExecutable(editor.first()).isEmpty()) {
    // A terminal editor needs a terminal of its own; the window has none.
    arguments.push_back("-e");
    for (const QString& word : editor) arguments.push_back(word.toStdString());
    arguments.push_back(fileName.toStdString());
    // The call becomes, e.g., x-terminal-emulator -e vim --nofork file.
    StartDetached(terminal.toStdString(), arguments);
    return;
  }
  StartDetached("xdg-open", {fileName.toStdString()});
}

DialogPrompts DefaultPrompts() {
  DialogPrompts prompts;
  prompts.Inform = [](QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
  };
  prompts.Warn = [](QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
  };
  prompts.Confirm = [](QWidget* parent, const QString& title, const QString& text) {
    // No is the default button, so pressing Enter does not confirm.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
  };
  prompts.AskYesNoCancel = [](QWidget* parent, const QString& title, const QString& text) {
    switch (QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                  QMessageBox::Yes)) {
      case QMessageBox::Yes: return PromptAnswer::Yes;
      case QMessageBox::No: return PromptAnswer::No;
      // Cancel, Escape and closing the box all land here as Cancel.
      default: return PromptAnswer::Cancel;
    }
  };
  prompts.OpenTextFile = [](const QString& fileName) {
    try {
      OpenWithEditor(fileName);
    } catch (const ETaskSchedulerError&) {
      // No editor could be started; the file is written all the same.
    }
  };
  return prompts;
}

}  // namespace

DialogPrompts& Prompts() {
  // Initialised once on the first call; replacing fields changes what every later caller gets.
  static DialogPrompts prompts = DefaultPrompts();
  return prompts;
}

// Assigns all five fields anew, discarding any that tests replaced.
void ResetPrompts() { Prompts() = DefaultPrompts(); }

}  // namespace velmora
