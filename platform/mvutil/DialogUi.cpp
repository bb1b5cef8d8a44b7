#include "platform/mvutil/DialogUi.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "platform/mvutil/ReportViewer.h"

namespace mvutil {
namespace {

QString Qs(const std::string& text) {
  return QString::fromStdString(MessageText(text));
}

QString WindowTitle(QWidget* window) {
  return window != nullptr ? window->window()->windowTitle() : QApplication::applicationName();
}

}  // namespace

void TDialogUi::ErrorMsg(QWidget* window, const std::string& message) {
  QMessageBox::critical(window, WindowTitle(window), Qs(message));
}

void TDialogUi::WarningMsg(QWidget* window, const std::string& message) {
  QMessageBox::warning(window, WindowTitle(window), Qs(message));
}

bool TDialogUi::AskYesNo(QWidget* window, const std::string& heading, const std::string& message) {
  return QMessageBox::question(window, Qs(heading), Qs(message), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) == QMessageBox::Yes;
}

bool TDialogUi::AskOKCancel(QWidget* window, const std::string& heading,
                            const std::string& message) {
  return QMessageBox::question(window, Qs(heading), Qs(message),
                               QMessageBox::Ok | QMessageBox::Cancel,
                               QMessageBox::Ok) == QMessageBox::Ok;
}

void TDialogUi::EditReport(QWidget* window, const std::string& path) {
  // A viewer with an owner is a secondary window: it neither keeps the
  // program running once the owner has closed nor outlives the owner.
  auto* viewer = new TReportViewer(QString::fromStdString(path), window);
  viewer->setAttribute(Qt::WA_DeleteOnClose);
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
}

std::optional<std::string> TDialogUi::ChooseFile(QWidget* window, const std::string& title,
                                                 const std::string& proposed_name,
                                                 const std::string& folder) {
  QFileDialog dialog(window, QString::fromStdString(title));
  // The proposed name is no file of the project: any name typed in the
  // folder is accepted. Qt's own dialog does so everywhere; the desktop's
  // open dialogs insist on existing files.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
  dialog.selectFile(QString::fromStdString(proposed_name));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.front().toStdString();
}

}  // namespace mvutil
