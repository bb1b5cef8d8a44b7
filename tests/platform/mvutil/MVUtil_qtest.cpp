/*
 * Qt tests of the utility module: where its configuration folder lands under XDG_CONFIG_HOME and
 * HOME, how message text converts carriage returns, how scripted yes/no and OK/cancel answers are
 * numbered, how the real file chooser behaves when driven by TFileDialogAnswer, and how the report
 * viewer loads, searches and reloads a report. Tests change the process environment and the
 * working directory, so cleanup resets XDG_CONFIG_HOME and moves to the root after each one.
 */
#include "platform/mvutil/MVUtil.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

#include "app/ScriptedUi.h"
#include "platform/mvutil/FileDialogAnswer.h"
#include "platform/mvutil/ReportViewer.h"

using morvasync::testing::TScriptedUi;

class TMVUtilTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs after every test, so a later test inherits neither one test's XDG_CONFIG_HOME nor a
  // working directory inside a temporary folder that is deleted.
  void cleanup() {
    qunsetenv("XDG_CONFIG_HOME");
    std::filesystem::current_path("/");
  }

  void systemFolderFollowsTheConfigurationHome() {
    QTemporaryDir home;
    // HOME points at a temporary folder so that the fallback cases expect home/.config/morvasync;
    // the old value is put back at the end.
    const QByteArray saved_home = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    struct {
      const char* Config;  // nullptr: unset
      QString Expected;
    } const cases[] = {
        {"/etc/elsewhere", "/etc/elsewhere/morvasync"},
        {nullptr, home.path() + "/.config/morvasync"},
        {"", home.path() + "/.config/morvasync"},
        {"relative/dir", home.path() + "/.config/morvasync"},  // only absolute paths count
    };
    // For example, XDG_CONFIG_HOME=/etc/elsewhere gives /etc/elsewhere/morvasync, while an unset,
    // empty or relative value falls back to $HOME/.config/morvasync.
    for (const auto& c : cases) {
      if (c.Config != nullptr) {
        qputenv("XDG_CONFIG_HOME", c.Config);
      } else {
        qunsetenv("XDG_CONFIG_HOME");
      }
      QCOMPARE(QString::fromStdString(mvutil::MVGetSystemDir(nullptr)), c.Expected);
    }
    qputenv("HOME", saved_home);
  }

  void setLocalSystemDirCreatesAndEntersTheFolder() {
    QTemporaryDir config;
    // The level deeper does not exist yet, so the call must create it as well as morvasync beneath
    // it.
    qputenv("XDG_CONFIG_HOME", (config.path() + "/deeper").toUtf8());
    QVERIFY(mvutil::MVSetLocalSystemDir());
    const auto expected = std::filesystem::path(config.path().toStdString()) / "deeper/morvasync";
    QVERIFY(std::filesystem::is_directory(expected));
    // Besides creating the folder, the call makes it the working directory; cleanup undoes this.
    QCOMPARE(std::filesystem::current_path(), expected);
    // A second call on a folder that already exists must still succeed.
    QVERIFY(mvutil::MVSetLocalSystemDir());  // existing folder

    // A file standing where the folder should be.
    QTemporaryDir blocked;
    QFile file(blocked.path() + "/morvasync");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // A regular file named morvasync already sits where the folder would go, so the folder cannot
    // be created and the call reports failure.
    qputenv("XDG_CONFIG_HOME", blocked.path().toUtf8());
    QVERIFY(!mvutil::MVSetLocalSystemDir());
  }

  void messageTextBreaksLinesAtCarriageReturns() {
    struct {
      const char* In;
      const char* Out;
    } const cases[] = {
        {"a\rb", "a\nb"}, {"a\r\nb", "a\nb"}, {"a\r\r b", "a\n\n b"},
        {"a\nb", "a\nb"}, {"\r", "\n"},       {"plain", "plain"},
        {"", ""},
    };
    // Each lone \r and each \r\n pair become one \n, while \n and text without \r pass unchanged;
    // for example, a\r\r b gives a\n\n b.
    for (const auto& c : cases) QCOMPARE(mvutil::MessageText(c.In), std::string(c.Out));
  }

  void answersComeBackAsTheLibraryNumbersThem() {
    TScriptedUi ui;
    // The four scripted answers are used in order by the four questions below.
    ui.Answers = {true, false, true, false};
    QCOMPARE(mvutil::GetYesNo(nullptr, "h", "m"), 1);
    QCOMPARE(mvutil::GetYesNo(nullptr, "h", "m"), 0);
    QCOMPARE(mvutil::GetOKCancel(nullptr, "h", "m"), 1);
    // A declined OK/Cancel comes back as -1, where a declined Yes/No gives 0.
    QCOMPARE(mvutil::GetOKCancel(nullptr, "h", "m"), -1);
    mvutil::ErrorMsg(nullptr, "e");
    mvutil::WarningMsg(nullptr, "w");
    QCOMPARE(mvutil::EditReport(nullptr, "/r.txt"), 0);
    QCOMPARE(ui.Log.back(), std::string("report: /r.txt"));
    // The error and warning messages are logged as entries 4 and 5, after four earlier entries,
    // and the report request is logged last.
    QCOMPARE(ui.Log[4], std::string("error: e"));
    QCOMPARE(ui.Log[5], std::string("warning: w"));
  }

  // The chooser opens in the given folder with the proposed name, and takes
  // that name though no such file exists.
  void chooserTakesAnyNameTypedInAFolder() {
    QTemporaryDir folder;
    QString opened_in;
    QString proposed;
    // The answer runs once the chooser is shown modally; it records the folder the chooser opened
    // in and the name it proposes, then accepts.
    mvutil::testing::TFileDialogAnswer answer([&](QFileDialog& dialog) {
      opened_in = dialog.directory().absolutePath();
      proposed = dialog.findChild<QLineEdit*>("fileNameEdit")->text();
      static_cast<QDialog&>(dialog).accept();  // the Open button
    });
    const std::optional<std::string> chosen =
        mvutil::ChooseFile(nullptr, "Target Project (to be updated)", "Choose Target Morva Project",
                           folder.path().toStdString());
    QVERIFY(answer.Answered);
    // An empty list shows that the chooser raised no message box, even though the file is missing.
    QCOMPARE(answer.Refusals, QStringList());
    QCOMPARE(opened_in, QDir(folder.path()).absolutePath());
    QCOMPARE(proposed, QString("Choose Target Morva Project"));
    QVERIFY(chosen.has_value());
    // The chosen path is the folder joined with the proposed name, even though no such file was
    // ever created.
    QCOMPARE(QString::fromStdString(*chosen), folder.filePath("Choose Target Morva Project"));
  }

  void reportViewerShowsAndSearchesTheReport() {
    QTemporaryDir dir;
    const QString path = dir.filePath("MORVASYNC.TXT");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The report is written with \r\n line ends, and the viewer must show each as a single \n.
    file.write("MORVA(R) Project Synchronize\r\n\r\nWell 7 \"A\" ==> \"B\"\r\nEnd of Report\r\n");
    file.close();
    mvutil::TReportViewer viewer(path);
    QCOMPARE(viewer.Text(),
             QString("MORVA(R) Project Synchronize\n\nWell 7 \"A\" ==> \"B\"\nEnd of Report\n"));
    QVERIFY(viewer.FindNext("end of"));
    QCOMPARE(viewer.SelectedText(), QString("End of"));
    // The search ignores case and continues past the End of match, wrapping to the top to find
    // MORVA.
    QVERIFY(viewer.FindNext("morva"));  // wraps to the top
    QCOMPARE(viewer.SelectedText(), QString("MORVA"));
    QVERIFY(!viewer.FindNext("absent"));
    // An empty search term counts as not found.
    QVERIFY(!viewer.FindNext(""));

    // Bytes of a single-byte code page are shown, not dropped.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The expected text maps byte 0xE9 to é and byte 0x80 to €, so these bytes must be read as a
    // single-byte code page rather than dropped as invalid UTF-8.
    file.write("Caf\xe9 \x80 5\r\n");
    file.close();
    // Reload rereads the same path and replaces the earlier text.
    QVERIFY(viewer.Reload());
    QCOMPARE(viewer.Text(), QString::fromUtf8("Caf\u00E9 \u20AC 5\n"));

    QVERIFY(QFile::remove(path));
    // Once the file is gone, Reload fails and the viewer shows an error message in place of the
    // report.
    QVERIFY(!viewer.Reload());
    QVERIFY(viewer.Text().contains("Unable to read report file"));
  }
};

QTEST_MAIN(TMVUtilTest)
#include "MVUtil_qtest.moc"
