// The main window: choice of the Source and Target projects, the
// "Data To Update" choices, the tops selection list, and the controls that
// start, watch and abort a synchronization run. The choices themselves live
// in a TSyncSetup; the controls show it and pass every change on to it.
//
// Invariants: the memos, edit fields, check boxes and the tops list show
// the setup as it is; while a run is in progress Abort is the only enabled
// button of the top bar and the project choice, the report-only box and the
// "Data To Update" boxes are disabled; the Tops tab is visible exactly while
// "New Tops" or "Existing Tops" is checked.
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <string>
#include <vector>

#include "app/SyncSetup.h"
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

  const TSyncSetup& Setup() const { return Setup_; }
  const std::string& SourceName() const { return Setup_.Name(TProjectSide::Source); }
  const std::string& SourcePath() const { return Setup_.Path(TProjectSide::Source); }
  const std::string& TargetName() const { return Setup_.Name(TProjectSide::Target); }
  const std::string& TargetPath() const { return Setup_.Path(TProjectSide::Target); }
  bool Running() const { return Running_; }
  const TTopsList& Tops() const { return Setup_.Tops(); }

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
  // Shows where an update run copied the Target tables before changing them.
  void NoteBackup(const std::string& folder) override;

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
  // Shows a side's project: its lines in the memo, its folder in the field.
  void ShowProject(TProjectSide side);
  void ShowTopLines();
  // Passes the check boxes on to the setup.
  void StoreChoices();
  std::string SettingsFilePath();

  // A "Data To Update" box and the choice it stands for.
  struct TDataBox {
    QCheckBox* Box;
    bool TSyncOptions::*Option;
  };
  std::vector<TDataBox> DataBoxes() const;

  ISynchronizer* Synchronizer_;
  TMVUtilPrompts Prompts_;
  TSyncSetup Setup_;

  bool AbortRequested_ = false;
  bool Running_ = false;
  bool CloseAfterRun_ = false;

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
