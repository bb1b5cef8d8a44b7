/*
 * A dialog that loads a report file into a read-only, unwrapped, monospaced view, searches it, and
 * hands the file to the desktop's default application. The constructor builds the widgets and
 * connects the Enter key and Find Next to one lambda that updates a status label. It ends by
 * calling Reload, so the text is present as soon as the object exists. Reload, FindNext and
 * OpenInEditor all work from the stored Path_ and View_.
 */
#include "platform/mvutil/ReportViewer.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

namespace mvutil {
namespace {

constexpr int kDefaultWidth = 900;
constexpr int kDefaultHeight = 600;
// The code page of the project tables whose texts the report quotes.
constexpr const char* kTableCodePage = "windows-1252";

// Tries strict UTF-8 first. On any decoding error the whole byte array is decoded again with the
// table code page, or as Latin-1 when Qt lacks that codec. CR LF pairs then become LF; lone CRs
// stay.
QString DecodeReport(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8(bytes);
  if (utf8.hasError()) {
    QStringDecoder table_text(kTableCodePage);
    text = table_text.isValid() ? table_text(bytes) : QString::fromLatin1(bytes);
  }
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return text;
}

}  // namespace

TReportViewer::TReportViewer(QString path, QWidget* parent)
    : QDialog(parent), Path_(std::move(path)) {
  setObjectName("ReportViewer");
  setWindowTitle(QFileInfo(Path_).fileName());
  setWindowFlag(Qt::WindowMaximizeButtonHint);

  View_ = new QPlainTextEdit(this);
  View_->setObjectName("ReportText");
  View_->setReadOnly(true);
  View_->setLineWrapMode(QPlainTextEdit::NoWrap);
  View_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  View_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

  Search_ = new QLineEdit(this);
  Search_->setObjectName("ReportSearch");
  Search_->setPlaceholderText(tr("Search"));
  Search_->setClearButtonEnabled(true);
  auto* find = new QPushButton(tr("Find Next"), this);
  find->setObjectName("ReportFindNext");
  SearchState_ = new QLabel(this);
  auto* editor = new QPushButton(tr("Open in Editor"), this);
  editor->setObjectName("ReportOpenEditor");
  auto* close = new QPushButton(tr("Close"), this);
  close->setObjectName("ReportClose");

  auto* bar = new QHBoxLayout;
  bar->addWidget(Search_, 1);
  bar->addWidget(find);
  bar->addWidget(SearchState_);
  bar->addStretch();
  bar->addWidget(editor);
  bar->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(View_, 1);

  // An empty search clears the label instead of showing Not found, because FindNext returns false
  // for empty text.
  auto search = [this] {
    SearchState_->setText(FindNext(Search_->text()) || Search_->text().isEmpty() ? QString()
                                                                                 : tr("Not found"));
  };
  connect(find, &QPushButton::clicked, this, search);
  connect(Search_, &QLineEdit::returnPressed, this, search);
  connect(editor, &QPushButton::clicked, this, [this] { OpenInEditor(); });
  connect(close, &QPushButton::clicked, this, &QDialog::close);

  resize(kDefaultWidth, kDefaultHeight);
  // Must come after View_ exists. A failed read only replaces the text with a message; the
  // constructor ignores the false result.
  Reload();
}

bool TReportViewer::Reload() {
  QFile file(Path_);
  if (!file.open(QIODevice::ReadOnly)) {
    View_->setPlainText(tr("Unable to read report file %1").arg(Path_));
    return false;
  }
  View_->setPlainText(DecodeReport(file.readAll()));
  return true;
}

bool TReportViewer::FindNext(const QString& text) {
  if (text.isEmpty()) return false;
  if (View_->find(text)) return true;
  // Wrap around to the top once.
  QTextCursor cursor = View_->textCursor();
  cursor.movePosition(QTextCursor::Start);
  View_->setTextCursor(cursor);
  return View_->find(text);
}

QString TReportViewer::Text() const {
  return View_->toPlainText();
}

QString TReportViewer::SelectedText() const {
  return View_->textCursor().selectedText();
}

void TReportViewer::OpenInEditor() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(Path_).absoluteFilePath()));
}

}  // namespace mvutil
