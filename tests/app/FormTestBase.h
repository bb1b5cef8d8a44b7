// The base of the window tests: a configuration folder (where the settings
// file and the report go), a folder for projects, the scripted user
// interface, and choosing projects with the "..." buttons.
#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "app/ScriptedUi.h"

namespace morvasync::testing {

template <typename T>
T* Find(const QWidget& form, const char* name) {
  T* w = form.findChild<T*>(name);
  if (w == nullptr) qFatal("control %s missing", name);
  return w;
}

class TFormTestBase : public QObject {
 protected:
  std::unique_ptr<QTemporaryDir> Config_;
  std::unique_ptr<QTemporaryDir> Projects_;
  std::unique_ptr<TScriptedUi> Ui_;

  // Fresh folders and user interface for each test function.
  void InitFolders() {
    Config_ = std::make_unique<QTemporaryDir>();
    Projects_ = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", Config_->path().toUtf8());
    Ui_ = std::make_unique<TScriptedUi>();
  }
  void CleanupFolders() {
    Ui_.reset();
    std::filesystem::current_path("/");
    Projects_.reset();
    Config_.reset();
  }

  std::string Project(const std::string& name) const {
    return Projects_->filePath(QString::fromStdString(name)).toStdString();
  }
  // Chooses a project with the "..." button of the side, picking a file in it.
  void Choose(QWidget& form, bool source, const std::string& folder) {
    Ui_->Files.push_back(folder + "/any.file");
    Find<QToolButton>(form, source ? "sbBrowse1" : "sbBrowse2")->click();
  }
};

}  // namespace morvasync::testing
