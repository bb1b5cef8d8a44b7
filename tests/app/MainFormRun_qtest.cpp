// Runs through the window with the real synchronizer on generated projects.
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/FormTestBase.h"
#include "app/ProjectSynchronizer.h"
#include "app/ScriptedUi.h"
#include "app/SyncProjectFixture.h"
#include "app/TempFolder.h"
#include "app/window/MainForm.h"

using morvasync::TMainForm;
using morvasync::TProjectSynchronizer;
using namespace morvasync::testing;

namespace {

// Change dates stored in the WELL table. The Source wells carry the later one, so they count as
// newer.
constexpr double kOld = 44000.0;
constexpr double kNew = 45000.0;

// `count` wells in both projects; the Source's are newer and renamed.
void AddWells(const std::string& source, const std::string& target, int count) {
  // Target wells share the UWI but use WSN i + 1000, so matching has to go by UWI. Well 2 becomes
  // WSN 1002, which is checked after the update.
  TProjectWriter s(source);
  TProjectWriter t(target);
  for (int i = 1; i <= count; ++i) {
    const std::string uwi = "UWI-" + std::to_string(i);
    s.Well(i, uwi).Add(
        "WELL", {{"WSN", i}, {"CHGDATE", kNew}, {"WELLNAME", "Source " + std::to_string(i)}});
    t.Well(i + 1000, uwi)
        .Add("WELL",
             {{"WSN", i + 1000}, {"CHGDATE", kOld}, {"WELLNAME", "Target " + std::to_string(i)}});
  }
}

// Splits report text on CR LF, dropping anything after the last pair.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

class TMainFormRunTest : public TFormTestBase {
  Q_OBJECT

 private:
  std::string ReportPath() const {
    // The report lands under the XDG_CONFIG_HOME that InitFolders points at the temporary
    // configuration folder.
    return Config_->filePath("morvasync/MORVASYNC.TXT").toStdString();
  }
  void ChooseBoth(TMainForm& form) {
    Choose(form, true, Project("Src"));
    Choose(form, false, Project("Tgt"));
  }

 private slots:
  void init() {
    InitFolders();
    CreateProject(Project("Src"), "Gulf");
    CreateProject(Project("Tgt"), "Gulf");
  }
  void cleanup() { CleanupFolders(); }

  void reportOnlyThenUpdate() {
    AddWells(Project("Src"), Project("Tgt"), 3);
    // A snapshot of the Target files, used later to show that the report-only run wrote nothing
    // and to check the backup copy.
    const auto target_files = ProjectFiles(Project("Tgt"));
    TProjectSynchronizer sync;
    TMainForm form(&sync);
    form.show();
    ChooseBoth(form);
    Find<QCheckBox>(form, "ckWell")->click();

    // One scripted Yes for the report-only run; the update below needs two.
    Ui_->Answers = {true};
    Ui_->Log.clear();
    Find<QPushButton>(form, "btnCopy")->click();
    std::vector<std::string> report = Lines(ReadFile(ReportPath()));
    QVERIFY(Contains(report, "REPORT ONLY MODE - DB WILL NOT BE MODIFIED"));
    QVERIFY(Contains(report, "3 Well Headers Updated"));
    QCOMPARE(report.back(), std::string("End of Report"));
    // The last scripted interface call must have been the report viewer for this path.
    QCOMPARE(Ui_->Log.back(), "report: " + ReportPath());
    QCOMPARE(Find<QLabel>(form, "Label6")->text(), QString("Update Complete"));
    QVERIFY(ProjectFiles(Project("Tgt")) == target_files);

    // Unchecking report-only makes the next run a real update.
    Find<QCheckBox>(form, "ckReportOnly")->click();
    Ui_->Answers = {true, true};
    Find<QPushButton>(form, "btnCopy")->click();
    report = Lines(ReadFile(ReportPath()));
    QVERIFY(!Contains(report, "REPORT ONLY MODE - DB WILL NOT BE MODIFIED"));
    QVERIFY(Contains(report, "3 Well Headers Updated"));
    QCOMPARE(report.back(), std::string("End of Report"));
    QCOMPARE(ReadField(Project("Tgt"), "WELL", 1002, "WELLNAME"), std::string("Source 2"));
    QVERIFY(Find<QPushButton>(form, "btnCopy")->isEnabled());
    // The update first copied the Target's well headers; the window says where.
    const QString note = form.statusBar()->currentMessage();
    const QString prefix = "Target tables backed up to ";
    QVERIFY2(note.startsWith(prefix), qPrintable(note));
    // The backup folder is read from the status text after the prefix. Its WELL.DAT must equal the
    // Target's file from before the update.
    const std::string backup = note.mid(prefix.size()).toStdString();
    QVERIFY(ReadFile(backup + "/WELL.DAT") == target_files.at("WELL.DAT"));
  }

  void abortDuringALongRun() {
    // 300 wells give the timer enough records to press Abort partway through the run.
    constexpr int kWells = 300;
    AddWells(Project("Src"), Project("Tgt"), kWells);
    TProjectSynchronizer sync;
    TMainForm form(&sync);
    form.show();
    ChooseBoth(form);
    Find<QCheckBox>(form, "ckWell")->click();
    Find<QCheckBox>(form, "ckLoc")->click();
    // Turns report-only off, so the run being aborted is an update.
    Find<QCheckBox>(form, "ckReportOnly")->click();
    Ui_->Answers = {true, true};

    // Presses Abort once the run is some records in.
    auto* bar = Find<QProgressBar>(form, "ProgressBar1");
    auto* stop = Find<QPushButton>(form, "btnStop");
    QTimer presser;
    // The zero-interval timer fires whenever the run lets the event loop turn, and clicks Abort
    // once the progress bar reaches 5.
    QObject::connect(&presser, &QTimer::timeout, [&] {
      if (stop->isEnabled() && bar->value() >= 5) stop->click();
    });
    presser.start(0);
    Find<QPushButton>(form, "btnCopy")->click();
    presser.stop();

    const std::vector<std::string> report = Lines(ReadFile(ReportPath()));
    // An aborted run ends its report with the abort banner, never reaches the well total and never
    // starts the LOC section.
    QCOMPARE(report.back(), std::string("###### PROCESS ABORTED ######"));
    QVERIFY(!Contains(report, std::to_string(kWells) + " Well Headers Updated"));
    QVERIFY(!Contains(report, std::string(53, '=') + "LOC"));
    QCOMPARE(Find<QLabel>(form, "Label6")->text(), QString("Aborted"));
    // Afterwards the window is idle again: Copy enabled, Abort disabled, progress reset to 0.
    QVERIFY(Find<QPushButton>(form, "btnCopy")->isEnabled());
    QVERIFY(!stop->isEnabled());
    QCOMPARE(bar->value(), 0);
  }
};

QTEST_MAIN(TMainFormRunTest)
#include "MainFormRun_qtest.moc"
