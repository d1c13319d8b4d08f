#pragma once

// How the shell dialogs talk to the user outside their own window: message
// boxes, a yes/no question and opening a written file in a text editor. One
// process-wide set, so tests can answer in place of a person and keep editors
// from starting.

#include <QString>
#include <functional>

class QWidget;

namespace velmora {

// The answer to a question with Yes, No and Cancel.
enum class PromptAnswer { Yes, No, Cancel };

struct DialogPrompts {
  // An information message ("File ... Created.").
  std::function<void(QWidget* parent, const QString& title, const QString& text)> Inform;
  // A warning (a validation message, a refused operation).
  std::function<void(QWidget* parent, const QString& title, const QString& text)> Warn;
  // A question with Yes and No; true for Yes.
  std::function<bool(QWidget* parent, const QString& title, const QString& text)> Confirm;
  // A question with Yes, No and Cancel; Escape and closing the box mean Cancel.
  std::function<PromptAnswer(QWidget* parent, const QString& title, const QString& text)> AskYesNoCancel;
  // Shows a text file to the user: $VISUAL or $EDITOR in a terminal window
  // when one of them is set and a terminal emulator is there, otherwise the
  // desktop's program for the file (xdg-open). Never waits for it.
  std::function<void(const QString& fileName)> OpenTextFile;
};

// The prompts in use; message boxes and the editor unless replaced.
DialogPrompts& Prompts();
// Puts back the message boxes and the editor.
void ResetPrompts();

}  // namespace velmora
