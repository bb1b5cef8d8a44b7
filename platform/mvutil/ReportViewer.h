// A read-only window on a report file: monospaced text, a search field and a
// button that opens the file in the desktop's text editor.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace mvutil {

class TReportViewer : public QDialog {
 public:
  explicit TReportViewer(QString path, QWidget* parent = nullptr);

  // Reads the file again. A file that is not valid UTF-8 is read as
  // Windows-1252, the tables' code page; a file that cannot be read shows a
  // message instead.
  bool Reload();
  // Selects the next match of `text` after the cursor, wrapping to the top;
  // case is ignored. False when the text does not occur.
  bool FindNext(const QString& text);
  QString Text() const;
  QString SelectedText() const;

 private:
  void OpenInEditor();

  QString Path_;
  QPlainTextEdit* View_ = nullptr;
  QLineEdit* Search_ = nullptr;
  QLabel* SearchState_ = nullptr;
};

}  // namespace mvutil
