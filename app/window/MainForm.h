// The main window: choice of the Source and Target projects, the
// "Data To Update" choices, the tops selection list, and the controls that
// start, watch and abort a synchronization run.
//
// Invariants: SourceName/TargetName are empty exactly when no project of that
// side is chosen, otherwise they hold the project's "ProjectName=" line;
// while a run is in progress Abort is the only enabled button of the top bar
// and the project choice, the report-only box and the "Data To Update" boxes
// are disabled; the Tops tab is visible exactly while "New Tops" or
// "Existing Tops" is checked.
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <string>

#include "app/Synchronizer.h"
#include "app/TopsList.h"
#include "app/window/MVUtilPrompts.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QToolButton;

namespace morvasync {

class TMainForm : public QMainWindow, public ISyncRunView {
 public:
  // `synchronizer` (not owned) runs the synchronization and loads the tops
  // list and must outlive the window; without one the window offers
  // everything up to the run itself.
  explicit TMainForm(ISynchronizer* synchronizer = nullptr, QWidget* parent = nullptr);
  ~TMainForm() override;

  // Start-up: reads the settings file and both project settings files.
  void FormCreate();
  // Closing: closes the sessions and writes the settings file.
  void FormClose();
  void FormDestroy();
  void BtnCloseClick();
  // Project choice for either "..." button; `sender` tells the side.
  void sbBrowse1Click(QObject* sender);
  // Reads the project settings file of `folder` into `memo` and `name_field`.
  bool LoadIni(const std::string& folder, QPlainTextEdit* memo, std::string& name_field);
  void btnSwapClick();
  void btnCopyClick();
  void btnStopClick();
  void ckReportOnlyClick();
  void ckAddTopsClick();
  void LoadTopsList();
  void cbSortChange();
  void btnAllTopsClick();
  void btnNoTopsClick();
  void lbTopsClick();

  const std::string& SourceName() const { return SourceName_; }
  const std::string& SourcePath() const { return SourcePath_; }
  const std::string& TargetName() const { return TargetName_; }
  const std::string& TargetPath() const { return TargetPath_; }
  bool Running() const { return Running_; }
  const TTopsList& Tops() const { return Tops_; }

  // ISyncRunView
  TSyncOptions Options() const override;
  bool ReportOnly() const override;
  bool AbortRequested() const override { return AbortRequested_; }
  void ProcessMessages() override;
  void SetStatus(const std::string& text) override;
  void SetProgressRange(int minimum, int maximum) override;
  void SetProgress(int value) override;
  void StepProgress() override;
  bool TopIsSelected(int32_t fid) const override;
  IUserPrompts& Prompts() override { return Prompts_; }
  std::string ReportFolder() override;
  void EditReport(const std::string& path) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildControls();
  QWidget* BuildTopBar();
  QWidget* BuildSourcePanel();
  QWidget* BuildTargetPanel();
  QWidget* BuildTopsPage();
  QWidget* BuildBottomBar();
  void FormResize();
  void SetRunControls(bool running);
  void ShowTopLines(bool keep_selection);
  std::string SettingsFilePath();

  ISynchronizer* Synchronizer_;
  TMVUtilPrompts Prompts_;

  std::string SourcePath_;
  std::string TargetPath_;
  std::string SourceName_;
  std::string TargetName_;
  bool AbortRequested_ = false;
  bool Running_ = false;
  bool CloseAfterRun_ = false;
  TTopsList Tops_;

  // Top bar
  QPushButton* BtnClose = nullptr;
  QPushButton* btnCopy = nullptr;
  QPushButton* btnSwap = nullptr;
  QPushButton* btnStop = nullptr;
  QCheckBox* ckReportOnly = nullptr;
  // Panels
  QSplitter* Splitter1 = nullptr;
  QWidget* Panel3 = nullptr;
  QWidget* Panel4 = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QToolButton* sbBrowse1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QLabel* Label5 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QCheckBox* ckWell = nullptr;
  QCheckBox* ckWellZone = nullptr;
  QCheckBox* ckAddTops = nullptr;
  QCheckBox* ckUpdateTops = nullptr;
  QCheckBox* ckLoc = nullptr;
  QCheckBox* ckZones = nullptr;
  QCheckBox* ckNewZoneItems = nullptr;
  QCheckBox* ckZoneItems = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QToolButton* sbBrowse2 = nullptr;
  QPlainTextEdit* Memo2 = nullptr;
  QLabel* Label4 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabTops = nullptr;
  QCheckBox* ckSelectedTops = nullptr;
  QComboBox* cbSort = nullptr;
  QListWidget* lbTops = nullptr;
  QPushButton* btnAllTops = nullptr;
  QPushButton* btnNoTops = nullptr;
  // Bottom bar
  QLabel* Label6 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
};

}  // namespace morvasync
