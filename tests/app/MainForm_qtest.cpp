/*
 * Drives the main synchronization window through its widgets, found by object name, against a fake
 * synchronizer that records every run and every tops load. Each test builds a TMainForm on Sync_
 * and picks project folders with Choose. It then clicks controls and checks widget state, the
 * names and paths the form reports, the lines the scripted UI logged, and the settings file
 * written under the config folder. The fake's OnRun hook runs inside a run, so a test can look at
 * the form mid-run and act on it through ISyncRunView. Each data-driven slot pairs with a _data
 * slot that QtTest calls first to supply its rows.
 */
#include "app/window/MainForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

#include "app/FormTestBase.h"
#include "app/ScriptedUi.h"
#include "app/TempFolder.h"
#include "platform/mvutil/FileDialogAnswer.h"
#include "platform/mvutil/ReportViewer.h"

using morvasync::ISyncRunView;
using morvasync::TMainForm;
using morvasync::TRunChoice;
using morvasync::TTopEntry;
using morvasync::testing::Find;
using morvasync::testing::MakeProject;
using morvasync::testing::ReadFile;
using morvasync::testing::TScriptedUi;
using morvasync::testing::WriteFile;
using mvutil::testing::TFileDialogAnswer;

namespace {

// Stands in for the project synchronizer.
class TFakeSynchronizer : public morvasync::ISynchronizer {
 public:
  // Records the choice before calling the hook, so Runs counts a run even when OnRun throws, as
  // the failing-run test relies on.
  void Run(const TRunChoice& choice, ISyncRunView& view) override {
    Runs.push_back(choice);
    if (OnRun) OnRun(view);
  }
  // Records the path before the failure check, so a failed load still shows in LoadedFrom. A list
  // in TopsOf for that exact path wins over the shared Tops. In the swap test, for example, B
  // gives two tops while any other path gets Tops.
  std::vector<TTopEntry> LoadTops(const std::string& source_path) override {
    LoadedFrom.push_back(source_path);
    if (FailLoad) throw std::runtime_error("Unable to open the Source project");
    const auto own = TopsOf.find(source_path);
    return own != TopsOf.end() ? own->second : Tops;
  }
  // Counted so tests can check that sessions close once when the window closes, and not while a
  // run is still going.
  void CloseSessions() override { ++SessionCloses; }
  void DeleteItemList() override {}

  std::vector<TRunChoice> Runs;
  // Called from Run with the form's run view; left empty, a run ends at once.
  std::function<void(ISyncRunView&)> OnRun;
  std::vector<TTopEntry> Tops;                           // of every project
  std::map<std::string, std::vector<TTopEntry>> TopsOf;  // of one project
  std::vector<std::string> LoadedFrom;
  // When set, LoadTops throws the error text the form is expected to show.
  bool FailLoad = false;
  int SessionCloses = 0;
};

// Reads the whole text of the named memo: Memo1 for the Source project, Memo2 for the Target.
QString Memo(const QWidget& form, const char* name) {
  return Find<QPlainTextEdit>(form, name)->toPlainText();
}

// A tab can exist yet be hidden, so visibility is asked of the index of TabTops within
// PageControl1 rather than of the page widget.
bool TopsTabVisible(const QWidget& form) {
  auto* pages = Find<QTabWidget>(form, "PageControl1");
  return pages->isTabVisible(pages->indexOf(Find<QWidget>(form, "TabTops")));
}

// Object names of the eight data check boxes. The start-state test pairs each with the caption at
// the same index in box_texts, so the two arrays must stay in the same order.
const char* const kDataBoxes[] = {"ckWell", "ckWellZone", "ckAddTops",      "ckUpdateTops",
                                  "ckLoc",  "ckZones",    "ckNewZoneItems", "ckZoneItems"};

}  // namespace

class TMainFormTest : public morvasync::testing::TFormTestBase {
  Q_OBJECT

 private:
  // One fake serves every test; init replaces it so records from an earlier slot never reach the
  // next.
  TFakeSynchronizer Sync_;

  // Settings live in morvasync/MorvaSync.ini under the config folder. Tests write it before
  // building a form and read what the form stored.
  std::string SettingsFile() const {
    return Config_->filePath("morvasync/MorvaSync.ini").toStdString();
  }
  // Both projects carry the same name, so the question about different names is never raised and
  // the run checks stay short.
  void ChooseBoth(TMainForm& form) {
    MakeProject(Project("Src"), "ProjectName=Gulf\r\n");
    MakeProject(Project("Tgt"), "ProjectName=Gulf\r\n");
    Choose(form, true, Project("Src"));
    Choose(form, false, Project("Tgt"));
  }

 private slots:
  // QtTest calls init before every test slot on the same object, so the fake is reset here to
  // empty records and no hook.
  void init() {
    InitFolders();
    Sync_ = TFakeSynchronizer();
  }
  void cleanup() { CleanupFolders(); }

  // Checks captions, enabled states and defaults on a first start with no settings file. Report
  // Only starts on, every data box off, and the Tops tab hidden.
  void controlsAndTheirStartState() {
    TMainForm form(&Sync_);
    QCOMPARE(form.windowTitle(), QString("Synchronize Morva Projects"));
    struct {
      const char* Name;
      const char* Text;
      bool Enabled;
    } const buttons[] = {{"BtnClose", "Close", true}, {"btnCopy", "Report...", true},
                         {"btnSwap", "Swap", true},   {"btnStop", "Abort", false},
                         {"btnAllTops", "All", true}, {"btnNoTops", "None", true}};
    for (const auto& b : buttons) {
      auto* button = Find<QPushButton>(form, b.Name);
      QCOMPARE(button->text(), QString(b.Text));
      QCOMPARE(button->isEnabled(), b.Enabled);
    }
    struct {
      const char* Name;
      const char* Text;
    } const labels[] = {
        {"Label1", "Source Project (Containing Most Current Data)  ==>"},
        {"Label2", "Target Project (To Be Updated)"},
        {"Label3", ""},
        {"Label4", "( Note - Locked Fields Will Not Be Updated )"},
        {"Label5", "( Note - New Wells Will Not Be Added )"},
        {"Label6", ""},
    };
    for (const auto& l : labels) QCOMPARE(Find<QLabel>(form, l.Name)->text(), QString(l.Text));
    QVERIFY(Find<QLabel>(form, "Label1")->font().bold());
    QVERIFY(Find<QLabel>(form, "Label2")->font().bold());

    auto* report_only = Find<QCheckBox>(form, "ckReportOnly");
    QCOMPARE(report_only->text(), QString("Generate Report Only, Do NOT Update Project"));
    QVERIFY(report_only->isChecked());
    QVERIFY(report_only->font().bold());
    const char* const box_texts[] = {"Well Headers",
                                     "Well Zone Items",
                                     "New Tops",
                                     "Existing Tops",
                                     "Locations",
                                     "New Zones",
                                     "New User Zone Items",
                                     "Existing User Zone Items"};
    // Walks names and captions in parallel; index 2, ckAddTops, must read New Tops.
    for (size_t i = 0; i < std::size(kDataBoxes); ++i) {
      auto* box = Find<QCheckBox>(form, kDataBoxes[i]);
      QCOMPARE(box->text(), QString(box_texts[i]));
      QVERIFY(!box->isChecked());
    }
    QCOMPARE(Find<QGroupBox>(form, "GroupBox1")->title(), QString("Data To Update"));

    auto* edit1 = Find<QLineEdit>(form, "Edit1");
    auto* edit2 = Find<QLineEdit>(form, "Edit2");
    QCOMPARE(edit1->text(), QString("(Browse to Source Project)"));
    QCOMPARE(edit2->text(), QString("(Browse to Target Project)"));
    QVERIFY(edit1->isReadOnly() && edit2->isReadOnly());
    QCOMPARE(Find<QToolButton>(form, "sbBrowse1")->text(), QString("..."));
    QCOMPARE(Find<QToolButton>(form, "sbBrowse2")->text(), QString("..."));
    QVERIFY(Find<QPlainTextEdit>(form, "Memo1")->isReadOnly());
    QVERIFY(Memo(form, "Memo1").isEmpty() && Memo(form, "Memo2").isEmpty());
    // Only the splitter's presence matters here.
    Find<QSplitter>(form, "Splitter1");
    QCOMPARE(Find<QProgressBar>(form, "ProgressBar1")->value(), 0);

    auto* pages = Find<QTabWidget>(form, "PageControl1");
    // The page control holds a single page, Tops, which starts hidden because neither tops box is
    // checked.
    QCOMPARE(pages->count(), 1);
    QCOMPARE(pages->tabText(0), QString("Tops"));
    QVERIFY(!TopsTabVisible(form));
    QCOMPARE(Find<QCheckBox>(form, "ckSelectedTops")->text(), QString("Update Only Selected Tops"));
    auto* sort = Find<QComboBox>(form, "cbSort");
    QCOMPARE(sort->count(), 3);
    QCOMPARE(sort->itemText(0), QString("No Sorting"));
    QCOMPARE(sort->itemText(1), QString("Sort Alphabetically"));
    QCOMPARE(sort->itemText(2), QString("Sort By Source Code"));
    QCOMPARE(sort->currentIndex(), 0);
    auto* tops = Find<QListWidget>(form, "lbTops");
    QCOMPARE(tops->count(), 0);
    QCOMPARE(tops->selectionMode(), QAbstractItemView::ExtendedSelection);

    // First start: nothing was read, no tops were loaded, nothing written yet.
    QVERIFY(form.SourceName().empty() && form.TargetPath().empty());
    // Nothing was chosen, so the form must not have asked the synchronizer for tops.
    QVERIFY(Sync_.LoadedFrom.empty());
    // The settings file is written only on close, yet the morvasync folder already exists after
    // construction.
    QVERIFY(!std::filesystem::exists(SettingsFile()));
    QVERIFY(std::filesystem::is_directory(Config_->filePath("morvasync").toStdString()));
    QVERIFY(Ui_->Log.empty());
  }

  // The run button's caption follows ckReportOnly, which starts checked. One click makes it read
  // Update..., and a second brings back Report....
  void reportOnlyBoxSetsTheRunButtonCaption() {
    TMainForm form(&Sync_);
    auto* box = Find<QCheckBox>(form, "ckReportOnly");
    auto* button = Find<QPushButton>(form, "btnCopy");
    box->click();
    QCOMPARE(button->text(), QString("Update..."));
    box->click();
    QCOMPARE(button->text(), QString("Report..."));
  }

  // The Tops tab shows while either tops box is checked. Add on shows it, then update on and add
  // off keep it, and only update off hides it again.
  void topsTabFollowsTheTopsBoxes() {
    TMainForm form(&Sync_);
    auto* add = Find<QCheckBox>(form, "ckAddTops");
    auto* update = Find<QCheckBox>(form, "ckUpdateTops");
    add->click();
    QVERIFY(TopsTabVisible(form));
    update->click();
    add->click();
    QVERIFY(TopsTabVisible(form));
    update->click();
    QVERIFY(!TopsTabVisible(form));
  }

  // Only the value 1 checks a box, so AddTops=2 leaves it off, and the key's letter case does not
  // matter. Zones=1 checks neither tops box, so the tab stays hidden.
  void settingsFileAtStart_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("addTops");
    QTest::addColumn<bool>("updateTops");
    QTest::addColumn<bool>("tabVisible");
    QTest::newRow("AddTops=1") << "AddTops=1" << true << false << true;
    QTest::newRow("AddTops=2") << "AddTops=2" << false << false << false;
    QTest::newRow("UpdateTops=1") << "UpdateTops=1" << false << true << true;
    QTest::newRow("lower case key") << "updatetops=1" << false << true << true;
    QTest::newRow("none") << "Zones=1" << false << false << false;
  }
  void settingsFileAtStart() {
    QFETCH(QString, options);
    QFETCH(bool, addTops);
    QFETCH(bool, updateTops);
    QFETCH(bool, tabVisible);
    // The project files hold names other than the stored ones. This shows that the names used at
    // start come from the project folders, not from the settings file.
    MakeProject(Project("Src"), "ProjectName=Gulf\r\nDescription=Main\r\n");
    MakeProject(Project("Tgt"), "ProjectName=Copy\r\n");
    // Stored names keep the ProjectName= prefix as part of the value, the same way the form writes
    // them on close.
    WriteFile(SettingsFile(),
              "[SOURCE]\r\nProjectName=ProjectName=Stored\r\nProjectPath=" + Project("Src") +
                  "\r\n[TARGET]\r\nProjectName=x\r\n" + "ProjectPath=" + Project("Tgt") +
                  "\r\n[OPTIONS]\r\n" + options.toStdString() + "\r\n");
    // One top in the shared list, so the single load at start fills one line.
    Sync_.Tops = {{3, "Top", "S"}};
    TMainForm form(&Sync_);
    QCOMPARE(Find<QCheckBox>(form, "ckAddTops")->isChecked(), addTops);
    QCOMPARE(Find<QCheckBox>(form, "ckUpdateTops")->isChecked(), updateTops);
    QCOMPARE(TopsTabVisible(form), tabVisible);
    // The project settings files give the names and the memo lines.
    QCOMPARE(form.SourceName(), std::string("ProjectName=Gulf"));
    QCOMPARE(form.TargetName(), std::string("ProjectName=Copy"));
    QCOMPARE(form.SourcePath(), Project("Src"));
    QCOMPARE(Find<QLineEdit>(form, "Edit1")->text().toStdString(), Project("Src"));
    QCOMPARE(Find<QLineEdit>(form, "Edit2")->text().toStdString(), Project("Tgt"));
    // Memo1 lists four project fields in a fixed order, with empty values for those the project
    // file lacks.
    QCOMPARE(Memo(form, "Memo1"),
             QString("ProjectName=Gulf\nDescription=Main\nDateAccessed=\nLastAccessedBy="));
    // The tops list is loaded from the Source project as the last step.
    QCOMPARE(Sync_.LoadedFrom, std::vector<std::string>{Project("Src")});
    QCOMPARE(Find<QListWidget>(form, "lbTops")->count(), 1);
    // Label6 stays empty because the tops list was short enough to show in full.
    QCOMPARE(Find<QLabel>(form, "Label6")->text(), QString());
  }

  // When the stored Source folder is gone, the stored name and path are kept as they are and the
  // memo stays empty; UpdateWells=1 still checks ckWell.
  void storedProjectWhoseSettingsFileIsGone() {
    WriteFile(SettingsFile(), "[SOURCE]\r\nProjectName=ProjectName=Old\r\nProjectPath=" +
                                  Project("Gone") + "\r\n[OPTIONS]\r\nUpdateWells=1\r\n");
    TMainForm form(&Sync_);
    QCOMPARE(form.SourceName(), std::string("ProjectName=Old"));
    QCOMPARE(form.SourcePath(), Project("Gone"));
    QVERIFY(Memo(form, "Memo1").isEmpty());
    QVERIFY(Find<QCheckBox>(form, "ckWell")->isChecked());
    // An empty stored Target path is shown as it is.
    QCOMPARE(Find<QLineEdit>(form, "Edit2")->text(), QString());
    QVERIFY(form.TargetName().empty());
  }

  // A project file without ProjectName gives the name ProjectName= with nothing after it, and the
  // memo still lists all four fields.
  void choosingAProject() {
    MakeProject(Project("Anon"), "Description=no name\r\n");
    TMainForm form(&Sync_);
    Choose(form, true, Project("Anon"));
    // Each chooser call logs its title and proposed file name as one line.
    QCOMPARE(Ui_->Log, std::vector<std::string>{
                           "choose: Source Project (most current data) | Choose Source Morva "
                           "Project"});
    QCOMPARE(form.SourceName(), std::string("ProjectName="));
    QCOMPARE(form.SourcePath(), Project("Anon"));
    QCOMPARE(Find<QLineEdit>(form, "Edit1")->text().toStdString(), Project("Anon"));
    QCOMPARE(Memo(form, "Memo1"),
             QString("ProjectName=\nDescription=no name\nDateAccessed=\nLastAccessedBy="));
    // A Source choice reloads the tops list from the new Source project.
    QCOMPARE(Sync_.LoadedFrom, std::vector<std::string>{Project("Anon")});

    Ui_->Log.clear();
    // With no scripted choice the chooser is cancelled, leaving the Target unchosen with its
    // placeholder text.
    Find<QToolButton>(form, "sbBrowse2")->click();  // cancelled
    QCOMPARE(Ui_->Log, std::vector<std::string>{
                           "choose: Target Project (to be updated) | Choose Target Morva Project"});
    QVERIFY(form.TargetName().empty());
    QCOMPARE(Find<QLineEdit>(form, "Edit2")->text(), QString("(Browse to Target Project)"));

    // A Target choice reloads the tops list from the Source project.
    MakeProject(Project("Tgt"), "ProjectName=T\r\n");
    Choose(form, false, Project("Tgt"));
    // The second load is again from Anon, the Source, even though the change was to the Target.
    QCOMPARE(Sync_.LoadedFrom, (std::vector<std::string>{Project("Anon"), Project("Anon")}));
    QCOMPARE(Memo(form, "Memo2"),
             QString("ProjectName=T\nDescription=\nDateAccessed=\nLastAccessedBy="));
  }

  // Four broken layouts for each side. Only the INI message names the side, so the other three
  // messages are shared.
  void failingProjectChecks_data() {
    QTest::addColumn<bool>("source");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("message");
    for (const bool source : {true, false}) {
      const char* side = source ? "source " : "target ";
      QTest::newRow((std::string(side) + "missing folder").c_str()) << source << "missing"
                                                                    << "Unable to find folder";
      QTest::newRow((std::string(side) + "no DB").c_str())
          << source << "nodb"
          << "Folder does not contain DB directory";
      QTest::newRow((std::string(side) + "no UWI.DAT").c_str()) << source << "nouwi"
                                                                << "Project is not a DBI project";
      QTest::newRow((std::string(side) + "ini named otherwise").c_str())
          << source << "otherini"
          << (source ? "Unable to locate project INI file in source folder"
                     : "Unable to locate project INI file in target folder");
    }
  }
  void failingProjectChecks() {
    QFETCH(bool, source);
    QFETCH(QString, layout);
    QFETCH(QString, message);
    MakeProject(Project("Proj"), "ProjectName=Before\r\n");
    const std::string bad = Project("Bad");
    // nodb: an INI named after the folder, but no DB folder.
    if (layout == "nodb") WriteFile(bad + "/Bad.ini", "[PROJDEF]\r\n");
    // nouwi: a DB folder whose only table is not UWI.DAT.
    if (layout == "nouwi") {
      WriteFile(bad + "/Bad.ini", "[PROJDEF]\r\n");
      WriteFile(bad + "/DB/ZONEDEF.DAT", "");
    }
    // otherini: the folder Bad holds Proj.ini rather than an INI named Bad. The missing layout
    // writes nothing, so Bad does not exist.
    if (layout == "otherini") {
      WriteFile(bad + "/Proj.ini", "[PROJDEF]\r\nProjectName=Wrong\r\n");
      WriteFile(bad + "/DB/UWI.DAT", "");
    }
    TMainForm form(&Sync_);
    // A good choice comes first, so the test can see that the failed one leaves it in place.
    Choose(form, source, Project("Proj"));
    Choose(form, source, bad);
    const char* memo = source ? "Memo1" : "Memo2";
    const char* edit = source ? "Edit1" : "Edit2";
    // The failure is the last line logged, after the chooser line.
    QCOMPARE(Ui_->Log.back(), "error: " + message.toStdString());
    QCOMPARE(source ? form.SourceName() : form.TargetName(), std::string("ProjectName=Before"));
    QCOMPARE(source ? form.SourcePath() : form.TargetPath(), Project("Proj"));
    QCOMPARE(Find<QLineEdit>(form, edit)->text().toStdString(), Project("Proj"));
    QVERIFY(Memo(form, memo).startsWith("ProjectName=Before\n"));
    // Only the good Source choice loaded tops; with no Source chosen there
    // is nothing to load from.
    QCOMPARE(Sync_.LoadedFrom.size(), size_t{source ? 1u : 0u});
  }

  // Swap needs both projects chosen. It then exchanges names, paths, edits and memos and reloads
  // tops from the new Source.
  void swap() {
    MakeProject(Project("A"), "ProjectName=PA\r\n");
    MakeProject(Project("B"), "ProjectName=PB\r\n");
    // Both projects have a top with fid 1 under different names, so the test can tell whether a
    // selection by fid is carried across the swap.
    Sync_.TopsOf[Project("A")] = {{1, "One", ""}};
    Sync_.TopsOf[Project("B")] = {{1, "Uno", ""}, {2, "Dos", ""}};
    TMainForm form(&Sync_);
    Choose(form, true, Project("A"));
    auto* swap = Find<QPushButton>(form, "btnSwap");
    swap->click();  // only one project chosen: nothing happens
    QCOMPARE(form.SourcePath(), Project("A"));
    QCOMPARE(Find<QLineEdit>(form, "Edit2")->text(), QString("(Browse to Target Project)"));
    QVERIFY(Memo(form, "Memo2").isEmpty());

    Choose(form, false, Project("B"));
    // The Source load plus the reload after the Target choice.
    QCOMPARE(Sync_.LoadedFrom.size(), size_t{2});
    auto* list = Find<QListWidget>(form, "lbTops");
    list->item(0)->setSelected(true);  // item 1 of A
    // Selecting a line turns the restriction on by itself.
    QVERIFY(Find<QCheckBox>(form, "ckSelectedTops")->isChecked());
    swap->click();
    QCOMPARE(form.SourceName(), std::string("ProjectName=PB"));
    QCOMPARE(form.TargetName(), std::string("ProjectName=PA"));
    QCOMPARE(form.SourcePath(), Project("B"));
    QCOMPARE(form.TargetPath(), Project("A"));
    QCOMPARE(Find<QLineEdit>(form, "Edit1")->text().toStdString(), Project("B"));
    QCOMPARE(Find<QLineEdit>(form, "Edit2")->text().toStdString(), Project("A"));
    QVERIFY(Memo(form, "Memo1").startsWith("ProjectName=PB\n"));
    QVERIFY(Memo(form, "Memo2").startsWith("ProjectName=PA\n"));
    // The tops list now shows the new Source project's tops. Item 1 of B is
    // another top than item 1 of A: the selection and its restriction go.
    QCOMPARE(Sync_.LoadedFrom.back(), Project("B"));
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QString("Uno"));
    QVERIFY(list->selectedItems().isEmpty());
    QVERIFY(!Find<QCheckBox>(form, "ckSelectedTops")->isChecked());
    // With the restriction off every top counts as selected, whatever its fid.
    QVERIFY(form.TopIsSelected(1) && form.TopIsSelected(2));
    QVERIFY(Ui_->Log.size() == 2);  // the two choosers, no message
  }

  // Close writes three sections in a fixed order. ckReportOnly is not among the stored options, so
  // the next start shows it checked again.
  void settingsFileAfterClosing() {
    MakeProject(Project("Src"), "ProjectName=Gulf\r\n");
    // A Target project file without a name, stored as ProjectName=.
    MakeProject(Project("Tgt"), "\r\n");
    {
      TMainForm form(&Sync_);
      form.show();
      Choose(form, true, Project("Src"));
      Choose(form, false, Project("Tgt"));
      Find<QCheckBox>(form, "ckWell")->click();
      Find<QCheckBox>(form, "ckUpdateTops")->click();
      Find<QCheckBox>(form, "ckZoneItems")->click();
      Find<QCheckBox>(form, "ckReportOnly")->click();  // not stored
      // BtnClose hides the window and closes the synchronizer sessions once.
      Find<QPushButton>(form, "BtnClose")->click();
      QVERIFY(!form.isVisible());
      QCOMPARE(Sync_.SessionCloses, 1);
    }
    // The file is compared byte for byte, CRLF line ends included, so the key order in OPTIONS is
    // part of what the form must keep.
    QCOMPARE(ReadFile(SettingsFile()),
             "[SOURCE]\r\n"
             "ProjectName=ProjectName=Gulf\r\n"
             "ProjectPath=" +
                 Project("Src") +
                 "\r\n"
                 "[TARGET]\r\n"
                 "ProjectName=ProjectName=\r\n"
                 "ProjectPath=" +
                 Project("Tgt") +
                 "\r\n"
                 "[OPTIONS]\r\n"
                 "UpdateWells=1\r\n"
                 "UpdateTops=1\r\n"
                 "AddTops=0\r\n"
                 "Locations=0\r\n"
                 "NewZoneItems=0\r\n"
                 "ZoneItems=1\r\n"
                 "Zones=0\r\n"
                 "WellZone=0\r\n");
    // The next start shows what was stored.
    TMainForm again(&Sync_);
    QCOMPARE(again.SourceName(), std::string("ProjectName=Gulf"));
    QCOMPARE(again.TargetName(), std::string("ProjectName="));
    QVERIFY(Find<QCheckBox>(again, "ckZoneItems")->isChecked());
    // UpdateTops=1 was stored, so the Tops tab shows at once.
    QVERIFY(TopsTabVisible(again));
    QVERIFY(Find<QCheckBox>(again, "ckReportOnly")->isChecked());
  }

  // Each row gives the state before the run click, the answers to script and the exact dialog
  // lines expected. In the all-yes row the names question comes first, then Are You Sure, then the
  // summary. An error line ends the checks with no run.
  void preRunChecks_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("update");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<bool>("runs");
    // Dialog texts use \r as the line break inside a message.
    const QString names =
        "yesno: Different Source and Target Names | The source and target project names are "
        "different.\rDo you still want to synchronize these projects?";
    // The test fills %1 with the Target path and %2 with the Source path. The last line names the
    // one data box checked, ckWell.
    const QString summary =
        "Target Project : \r%1\r\r  will be updated with data from\r\rSource Project : \r%2"
        "\r\rUpdate Well Headers for Existing Wells";
    const QString report = "okcancel: Ready to Generate Report | " + summary;
    const QString update = "okcancel: Ready to Update Target Project | " + summary;
    const QString sure = "yesno: Ready to Update Target Project | Are You Sure?";
    QTest::newRow("no source") << "none" << false << QList<bool>{}
                               << QStringList{"error: Select Source Project"} << false;
    QTest::newRow("no target") << "source" << false << QList<bool>{}
                               << QStringList{"error: Select Target Project"} << false;
    QTest::newRow("names differ, No")
        << "different" << false << QList<bool>{false} << QStringList{names} << false;
    QTest::newRow("nothing selected") << "same-empty" << false << QList<bool>{}
                                      << QStringList{"error: Nothing Selected To Update"} << false;
    QTest::newRow("report, Cancel")
        << "same" << false << QList<bool>{false} << QStringList{report} << false;
    QTest::newRow("report, OK") << "same" << false << QList<bool>{true} << QStringList{report}
                                << true;
    QTest::newRow("update, not sure")
        << "same" << true << QList<bool>{false} << QStringList{sure} << false;
    QTest::newRow("update, sure, Cancel")
        << "same" << true << QList<bool>{true, false} << QStringList{sure, update} << false;
    QTest::newRow("names differ, update, all yes")
        << "different" << true << QList<bool>{true, true, true} << QStringList{names, sure, update}
        << true;
  }
  void preRunChecks() {
    QFETCH(QString, setup);
    QFETCH(bool, update);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, log);
    QFETCH(bool, runs);
    MakeProject(Project("Src"), "ProjectName=Gulf\r\n");
    MakeProject(Project("Tgt"),
                setup == "different" ? "ProjectName=Other\r\n" : "ProjectName=Gulf\r\n");
    TMainForm form(&Sync_);
    // none chooses nothing and source only the Source; every other setup chooses both.
    if (setup != "none") Choose(form, true, Project("Src"));
    if (setup != "none" && setup != "source") Choose(form, false, Project("Tgt"));
    // same-empty leaves every data box off, for the nothing-selected check.
    if (setup != "same-empty") Find<QCheckBox>(form, "ckWell")->click();
    // Unchecking Report Only turns the run into an update, which adds the Are You Sure question.
    if (update) Find<QCheckBox>(form, "ckReportOnly")->click();
    Ui_->Log.clear();
    // The scripted answers replace any left over, giving one answer for each question the row
    // expects.
    Ui_->Answers.assign(answers.begin(), answers.end());

    Find<QPushButton>(form, "btnCopy")->click();
    QStringList shown;
    for (const std::string& line : Ui_->Log) shown << QString::fromStdString(line);
    // Fills the paths into the summary text of the expected lines; lines without %1 are left
    // unchanged.
    for (QString& line : log) {
      if (line.contains("%1")) {
        line = line.arg(QString::fromStdString(Project("Tgt")),
                        QString::fromStdString(Project("Src")));
      }
    }
    QCOMPARE(shown, log);
    QCOMPARE(Ui_->UnscriptedQuestions, 0);
    QCOMPARE(Sync_.Runs.size(), size_t{runs ? 1u : 0u});
    // A stopped run leaves no trace: no report, no status text.
    QVERIFY(!std::filesystem::exists(Config_->filePath("morvasync/MORVASYNC.TXT").toStdString()));
    if (!runs) QCOMPARE(Find<QLabel>(form, "Label3")->text(), QString());
    if (runs) {
      // The choice passed to Run carries both paths, the mode and the data boxes: ckWell on, ckLoc
      // left off.
      const TRunChoice& choice = Sync_.Runs.front();
      QCOMPARE(choice.SourcePath, Project("Src"));
      QCOMPARE(choice.TargetPath, Project("Tgt"));
      QCOMPARE(choice.ReportOnly, !update);
      QVERIFY(choice.Options.Well && !choice.Options.Loc);
    }
  }

  // Label3 shows the mode during the run and Label6 the outcome after it; the aborted row stops
  // the run from inside.
  void controlsDuringAndAfterARun_data() {
    QTest::addColumn<bool>("update");
    QTest::addColumn<bool>("abort");
    QTest::addColumn<QString>("label3");
    QTest::addColumn<QString>("label6");
    QTest::newRow("report") << false << false << "Scanning and Reporting Only"
                            << "Update Complete";
    QTest::newRow("update") << true << false << "Updating Target Database"
                            << "Update Complete";
    QTest::newRow("aborted") << false << true << "Scanning and Reporting Only"
                             << "Aborted";
  }
  void controlsDuringAndAfterARun() {
    QFETCH(bool, update);
    QFETCH(bool, abort);
    QFETCH(QString, label3);
    QFETCH(QString, label6);
    TMainForm form(&Sync_);
    form.show();
    ChooseBoth(form);
    Find<QCheckBox>(form, "ckLoc")->click();
    if (update) Find<QCheckBox>(form, "ckReportOnly")->click();
    // An update uses both answers, Are You Sure and the summary's OK, while a report uses only the
    // first.
    Ui_->Answers = {true, true};
    // A stale status that the run must clear before it starts.
    Find<QLabel>(form, "Label6")->setText("old status");

    bool seen = false;
    // Runs mid-run. The browse, run, swap and close buttons and the option boxes are disabled, and
    // only Abort is enabled.
    Sync_.OnRun = [&](ISyncRunView& view) {
      seen = true;
      QCOMPARE(Find<QLabel>(form, "Label3")->text(), label3);
      QCOMPARE(Find<QLabel>(form, "Label6")->text(), QString());
      QVERIFY(Find<QPushButton>(form, "btnStop")->isEnabled());
      for (const char* name : {"BtnClose", "btnCopy", "btnSwap"}) {
        QVERIFY2(!Find<QPushButton>(form, name)->isEnabled(), name);
      }
      for (const char* name : {"sbBrowse1", "sbBrowse2"}) {
        QVERIFY2(!Find<QToolButton>(form, name)->isEnabled(), name);
      }
      QVERIFY(!Find<QCheckBox>(form, "ckReportOnly")->isEnabled());
      QVERIFY(!Find<QCheckBox>(form, "ckLoc")->isEnabled());
      QCOMPARE(view.ReportOnly(), !update);
      QVERIFY(view.Options().Loc);
      QVERIFY(!view.AbortRequested());
      QCOMPARE(view.ReportFolder(), Config_->filePath("morvasync").toStdString());
      // The report folder is also made the working directory for the run.
      QCOMPARE(std::filesystem::current_path().string(), view.ReportFolder());
      // Range 0..3 then one step puts the bar at 1.
      view.SetProgressRange(0, 3);
      view.StepProgress();
      view.SetStatus("Step");
      QCOMPARE(Find<QProgressBar>(form, "ProgressBar1")->value(), 1);
      if (abort) {
        // Abort sets the request that the run reads through AbortRequested and disables itself, so
        // it cannot be pressed twice.
        Find<QPushButton>(form, "btnStop")->click();
        QVERIFY(view.AbortRequested());
        QVERIFY(!Find<QPushButton>(form, "btnStop")->isEnabled());
      }
    };
    Find<QPushButton>(form, "btnCopy")->click();
    QVERIFY(seen);
    // After the run the status names the outcome, the mode label is cleared and the bar returns to
    // 0.
    QCOMPARE(Find<QLabel>(form, "Label6")->text(), label6);
    QCOMPARE(Find<QLabel>(form, "Label3")->text(), QString());
    QCOMPARE(Find<QProgressBar>(form, "ProgressBar1")->value(), 0);
    QVERIFY(!Find<QPushButton>(form, "btnStop")->isEnabled());
    for (const char* name : {"BtnClose", "btnCopy", "btnSwap"}) {
      QVERIFY2(Find<QPushButton>(form, name)->isEnabled(), name);
    }
    QVERIFY(Find<QToolButton>(form, "sbBrowse1")->isEnabled());
    QVERIFY(Find<QCheckBox>(form, "ckReportOnly")->isEnabled());
    QVERIFY(Find<QCheckBox>(form, "ckLoc")->isEnabled());
    QVERIFY(form.isVisible());
  }

  // An exception from Run is logged as an error with its own text, and the form leaves its running
  // state with the controls given back.
  void aFailingRunShowsItsErrorAndGivesTheControlsBack() {
    TMainForm form(&Sync_);
    ChooseBoth(form);
    Find<QCheckBox>(form, "ckWell")->click();
    Ui_->Answers = {true};
    Ui_->Log.clear();
    Sync_.OnRun = [](ISyncRunView&) { throw std::runtime_error("Strata Engine Error # 1 x"); };
    Find<QPushButton>(form, "btnCopy")->click();
    QCOMPARE(Ui_->Log.back(), std::string("error: Strata Engine Error # 1 x"));
    QVERIFY(!form.Running());
    QVERIFY(Find<QPushButton>(form, "btnCopy")->isEnabled());
    QVERIFY(!Find<QPushButton>(form, "btnStop")->isEnabled());
    QCOMPARE(Find<QLabel>(form, "Label3")->text(), QString());
  }

  // Closing during a run only asks for an abort; the window stays open until Run returns. The
  // close then happens later, so it is waited for with QTRY_VERIFY.
  void closingDuringARunAbortsItFirst() {
    auto form = std::make_unique<TMainForm>(&Sync_);
    form->show();
    ChooseBoth(*form);
    Find<QCheckBox>(*form, "ckWell")->click();
    Ui_->Answers = {true};
    bool still_open = false;
    Sync_.OnRun = [&](ISyncRunView& view) {
      // The close request must leave the window visible, set the abort flag and not close sessions
      // yet.
      form->close();
      still_open = form->isVisible() && view.AbortRequested();
      QCOMPARE(Sync_.SessionCloses, 0);
    };
    Find<QPushButton>(*form, "btnCopy")->click();
    QVERIFY(still_open);
    QCOMPARE(Find<QLabel>(*form, "Label6")->text(), QString("Aborted"));
    QTRY_VERIFY(!form->isVisible());
    QCOMPARE(Sync_.SessionCloses, 1);
    // The delayed close still writes the settings file.
    QVERIFY(std::filesystem::exists(SettingsFile()));
  }

  // A line is the name padded to 20 characters, then a space and the source code in brackets.
  // mancos has 6 characters, so 14 spaces and one more come before [zz]; an empty code adds
  // nothing.
  void topsListSelection() {
    Sync_.Tops = {{10, "mancos", "zz"}, {11, "Dakota", "B"}, {12, "Austin", ""}};
    TMainForm form(&Sync_);
    ChooseBoth(form);
    auto* list = Find<QListWidget>(form, "lbTops");
    auto* restrict = Find<QCheckBox>(form, "ckSelectedTops");
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(0)->text(), QString("mancos               [zz]"));
    QCOMPARE(list->item(2)->text(), QString("Austin"));
    // Each line keeps its top's fid under Qt::UserRole, so selection and sorting work by fid
    // rather than by row.
    QCOMPARE(list->item(1)->data(Qt::UserRole).toInt(), 11);
    QVERIFY(!restrict->isChecked());
    // With the restriction off any fid counts, even 99, which is not in the list.
    for (int fid : {10, 11, 12, 99}) QVERIFY(form.TopIsSelected(fid));

    // All selects every line and turns the restriction on, so only listed fids count.
    Find<QPushButton>(form, "btnAllTops")->click();
    QCOMPARE(list->selectedItems().size(), 3);
    QVERIFY(restrict->isChecked());
    QVERIFY(form.TopIsSelected(12));
    QVERIFY(!form.TopIsSelected(99));
    restrict->click();  // restriction off by hand: every top takes part
    QVERIFY(form.TopIsSelected(99));

    // None clears the selection, and an empty selection turns the restriction off.
    Find<QPushButton>(form, "btnNoTops")->click();
    QVERIFY(list->selectedItems().isEmpty());
    QVERIFY(!restrict->isChecked());

    // A click in the list.
    const QRect row = list->visualItemRect(list->item(1));
    // A real mouse click on the second line, Dakota, selects it alone.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(list->selectedItems().size(), 1);
    QVERIFY(restrict->isChecked());
    QVERIFY(form.TopIsSelected(11));
    QVERIFY(!form.TopIsSelected(10));
    list->clearSelection();
    QVERIFY(!restrict->isChecked());
    list->item(0)->setSelected(true);
    QVERIFY(restrict->isChecked());

    // Every sort keeps the selection by item number, and the check box.
    auto* sort = Find<QComboBox>(form, "cbSort");
    // Reads the fids of the selected lines in list order.
    const auto selected_fids = [list] {
      QList<int> fids;
      for (const QListWidgetItem* item : list->selectedItems()) {
        fids << item->data(Qt::UserRole).toInt();
      }
      return fids;
    };
    // Alphabetical order is Austin, Dakota, mancos; fid 10 stays selected though its row moved.
    sort->setCurrentIndex(1);
    QCOMPARE(list->item(0)->text(), QString("Austin"));
    QCOMPARE(selected_fids(), QList<int>{10});
    // Source code order puts the empty code first (12), then B (11), then zz (10).
    sort->setCurrentIndex(2);
    QCOMPARE(list->item(0)->data(Qt::UserRole).toInt(), 12);
    QCOMPARE(list->item(1)->data(Qt::UserRole).toInt(), 11);
    QCOMPARE(selected_fids(), QList<int>{10});
    QVERIFY(restrict->isChecked());
    QVERIFY(form.TopIsSelected(10));
    QVERIFY(!form.TopIsSelected(11));
    // No Sorting goes back to load order, with mancos first.
    sort->setCurrentIndex(0);
    QCOMPARE(list->item(0)->data(Qt::UserRole).toInt(), 10);
    QCOMPARE(selected_fids(), QList<int>{10});
    QVERIFY(restrict->isChecked());

    // A reload of the same project (a new Target) keeps it too.
    MakeProject(Project("Tgt2"), "ProjectName=Gulf\r\n");
    // A new Target reloads from the Source, and the selection by fid survives the reload.
    Choose(form, false, Project("Tgt2"));
    QCOMPARE(Sync_.LoadedFrom.back(), Project("Src"));
    QCOMPARE(selected_fids(), QList<int>{10});
    QVERIFY(restrict->isChecked());
    QVERIFY(form.TopIsSelected(10));
    QVERIFY(!form.TopIsSelected(12));
  }

  // A failed load logs the synchronizer's error and keeps the earlier lines, while the Target
  // choice itself is kept.
  void failedTopsLoadKeepsThePreviousLines() {
    Sync_.Tops = {{1, "One", ""}, {2, "Two", ""}};
    TMainForm form(&Sync_);
    ChooseBoth(form);
    auto* list = Find<QListWidget>(form, "lbTops");
    QCOMPARE(list->count(), 2);
    Sync_.FailLoad = true;
    MakeProject(Project("Tgt2"), "ProjectName=Gulf\r\n");
    Choose(form, false, Project("Tgt2"));
    QCOMPARE(Ui_->Log.back(), std::string("error: Unable to open the Source project"));
    QCOMPARE(list->count(), 2);
    QCOMPARE(form.TargetPath(), Project("Tgt2"));  // the choice itself stands
    QCOMPARE(Find<QLabel>(form, "Label6")->text(), QString());
  }

  // With a null synchronizer the pre-run checks still run. After the OK the form logs that
  // synchronization is not available, two log lines in all, and stays usable.
  void runWithoutASynchronizerSaysSo() {
    MakeProject(Project("Src"), "ProjectName=Gulf\r\n");
    TMainForm form(nullptr);
    Choose(form, true, Project("Src"));
    // The same folder on both sides keeps the names equal, so no names question is asked.
    Choose(form, false, Project("Src"));
    Find<QCheckBox>(form, "ckWell")->click();
    Ui_->Answers = {true};
    Ui_->Log.clear();
    Find<QPushButton>(form, "btnCopy")->click();
    QCOMPARE(Ui_->Log.size(), size_t{2});
    QCOMPARE(Ui_->Log.back(), std::string("error: Synchronization is not available"));
    QVERIFY(Find<QPushButton>(form, "btnCopy")->isEnabled());
  }

  // The chooser proposes "Choose ... Morva Project", a name no project holds;
  // the folder is what counts, so the proposed name is accepted as it is.
  void theRealChooserAcceptsItsProposedName() {
    MakeProject(Project("Src"), "ProjectName=Gulf\r\n");
    TMainForm form(&Sync_);
    form.show();
    // Uses the real file dialog, answered by the callback below, instead of the scripted chooser.
    Ui_->RealFileChooser = true;
    QString title;
    QString proposed;
    // The callback reads the dialog's title and proposed name, selects that name inside the
    // project folder, then accepts.
    TFileDialogAnswer answer([&](QFileDialog& dialog) {
      title = dialog.windowTitle();
      proposed = dialog.findChild<QLineEdit*>("fileNameEdit")->text();
      // The user goes to the project folder and keeps the proposed name.
      dialog.selectFile(QString::fromStdString(Project("Src")) + "/" + proposed);
      static_cast<QDialog&>(dialog).accept();  // the Open button
    });
    Find<QToolButton>(form, "sbBrowse1")->click();
    QVERIFY(answer.Answered);
    QCOMPARE(answer.Refusals, QStringList());
    QCOMPARE(title, QString("Source Project (most current data)"));
    QCOMPARE(proposed, QString("Choose Source Morva Project"));
    QCOMPARE(form.SourcePath(), Project("Src"));
    QCOMPARE(form.SourceName(), std::string("ProjectName=Gulf"));
  }

  // A project copied from Windows keeps the letter case it had there.
  void projectsInAnyLetterCase() {
    // Lower-case db folder, table and section name, and an upper-case INI extension.
    WriteFile(Project("Win") + "/db/uwi.dat", "");
    WriteFile(Project("Win") + "/win.INI", "[projdef]\r\nprojectname=Gulf\r\n");
    TMainForm form(&Sync_);
    Choose(form, false, Project("Win"));
    QCOMPARE(Ui_->Log.size(), size_t{1});  // the chooser, no message
    // The name is reported with the key spelled ProjectName=, whatever case the file used.
    QCOMPARE(form.TargetName(), std::string("ProjectName=Gulf"));
    QCOMPARE(form.TargetPath(), Project("Win"));
  }

  // "ProjectName = Gulf " names the project Gulf, as on Windows.
  void blanksAroundANameRaiseNoNamesQuestion() {
    // Blanks around one name and quotes around the other are set aside, so the two names compare
    // equal.
    MakeProject(Project("Src"), "ProjectName = Gulf \r\n");
    MakeProject(Project("Tgt"), "ProjectName=\"Gulf\"\r\n");
    TMainForm form(&Sync_);
    Choose(form, true, Project("Src"));
    Choose(form, false, Project("Tgt"));
    Find<QCheckBox>(form, "ckWell")->click();
    Ui_->Log.clear();
    Ui_->Answers = {true};
    Find<QPushButton>(form, "btnCopy")->click();
    // The only dialog is the report summary; no names question came before it.
    QCOMPARE(Ui_->Log.size(), size_t{1});
    QVERIFY(Ui_->Log.front().starts_with("okcancel: Ready to Generate Report"));
    QCOMPARE(Sync_.Runs.size(), size_t{1});
  }

  // Project files and tables are written in Windows-1252.
  void textsAreDecodedFromTheProjectsCodePage() {
    // Raw single bytes in the project's code page go into the project file and into the top's name
    // and code.
    MakeProject(Project("Src"), "ProjectName=For\xEAt\r\nDescription=Caf\xE9 \x80 5\r\n");
    Sync_.Tops = {{1, "For\xEAt", "S\xE9"}};
    TMainForm form(&Sync_);
    Choose(form, true, Project("Src"));
    QCOMPARE(Memo(form, "Memo1"), QString::fromUtf8("ProjectName=For\u00EAt\n"
                                                    "Description=Caf\u00E9 \u20AC 5\n"
                                                    "DateAccessed=\nLastAccessedBy="));
    // The name as read is what is compared and stored.
    QCOMPARE(form.SourceName(), std::string("ProjectName=For\xEAt"));
    const QString line = Find<QListWidget>(form, "lbTops")->item(0)->text();
    QCOMPARE(line,
             QString::fromUtf8("For\u00EAt") + QString(15, ' ') + QString::fromUtf8(" [S\u00E9]"));
    // Padding counts decoded characters, not bytes: the five-character name gets 15 spaces, so "
    // [" starts at index 20.
    QCOMPARE(line.indexOf(" ["), 20);  // padded by characters
  }

  // A 0..0 range makes a QProgressBar show a busy animation, so the form must keep a real range
  // and show the bar empty. After the run the original range returns and the value is 0.
  void progressBarAfterARunWithAnEmptyStep() {
    TMainForm form(&Sync_);
    ChooseBoth(form);
    Find<QCheckBox>(form, "ckWell")->click();
    Ui_->Answers = {true};
    auto* bar = Find<QProgressBar>(form, "ProgressBar1");
    const int minimum = bar->minimum();
    const int maximum = bar->maximum();
    bool empty_bar = false;
    Sync_.OnRun = [&](ISyncRunView& view) {
      view.SetProgressRange(0, 3);
      view.StepProgress();
      view.SetProgressRange(0, 0);  // a step whose Source table is empty
      // An empty bar, not the endless busy animation of a 0..0 range.
      empty_bar = bar->maximum() > bar->minimum() && bar->value() == bar->minimum();
    };
    Find<QPushButton>(form, "btnCopy")->click();
    QVERIFY(empty_bar);
    QCOMPARE(bar->minimum(), minimum);
    QCOMPARE(bar->maximum(), maximum);
    QCOMPARE(bar->value(), 0);
  }

  // The report viewer is a child of the main window. Closing the window hides it, and destroying
  // the window deletes it, which the QPointer shows by turning null.
  void reportViewerClosesWithTheMainWindow() {
    const std::string report = Config_->filePath("MORVASYNC.TXT").toStdString();
    WriteFile(report, "End of Report\r\n");
    auto form = std::make_unique<TMainForm>(&Sync_);
    form->show();
    // Uses the real report viewer rather than the scripted one.
    Ui_->RealReportViewer = true;
    form->EditReport(report);
    QPointer<mvutil::TReportViewer> viewer = form->findChild<mvutil::TReportViewer*>();
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible());
    form->close();
    QVERIFY(!form->isVisible());
    QTRY_VERIFY(viewer.isNull() || !viewer->isVisible());
    form.reset();
    QVERIFY(viewer.isNull());
  }

  // Tab order among the data boxes runs down the group box columns, not in the order of
  // kDataBoxes.
  void tabFollowsTheColumnsOfDataToUpdate() {
    TMainForm form(&Sync_);
    const QStringList visual = {"ckWell",     "ckLoc",   "ckAddTops",      "ckUpdateTops",
                                "ckWellZone", "ckZones", "ckNewZoneItems", "ckZoneItems"};
    QStringList order;
    QWidget* w = Find<QCheckBox>(form, "ckWell");
    // Follows the focus chain from ckWell, keeping only the eight box names, until all eight have
    // been met.
    while (order.size() < visual.size()) {
      if (visual.contains(w->objectName())) order << w->objectName();
      w = w->nextInFocusChain();
    }
    QCOMPARE(order, visual);
  }

  // 5003 tops against a list limit of 5000: Label6 says the remaining 3 were left out.
  void moreTopsThanTheListHoldsAreCounted() {
    for (int32_t fid = 1; fid <= 5003; ++fid) Sync_.Tops.push_back({fid, "T", ""});
    TMainForm form(&Sync_);
    ChooseBoth(form);
    QCOMPARE(Find<QListWidget>(form, "lbTops")->count(), 5000);
    QCOMPARE(Find<QLabel>(form, "Label6")->text(),
             QString("Only the first 5000 TOP NAMES are listed; 3 left out"));
    // The tops left out never take part while the restriction is on.
    Find<QPushButton>(form, "btnAllTops")->click();
    // All selects only listed lines, so fid 5000 counts and 5001 does not.
    QVERIFY(form.TopIsSelected(5000));
    QVERIFY(!form.TopIsSelected(5001));
  }
};

// Builds the application object and runs every private slot of the test class, with init and
// cleanup around each.
QTEST_MAIN(TMainFormTest)
#include "MainForm_qtest.moc"
