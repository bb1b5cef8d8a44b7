/*
 * Main window of the synchronizer. It builds its widgets in code and connects each control's
 * signal to a handler wrapped by Guarded, so an error reaches the general error display. The
 * chosen projects, the data boxes, the report-only switch and the top selection are kept in
 * Setup_, which is loaded from and saved to a settings file in the report folder. A run goes from
 * btnCopyClick through ConfirmRun to Synchronizer_->Run, which receives the form itself, with its
 * status, progress, backup and report methods. While Running_ is set, the controls are disabled
 * and closing waits for the run to end. The Tops tab lists the Source project's tops, and the
 * selection is kept by FID.
 */
#include "app/window/MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>
#include <stdexcept>

#include "app/DisplayText.h"
#include "app/ProjectFolder.h"
#include "app/RunConfirmation.h"
#include "app/SyncSettings.h"
#include "app/window/MorvaApplication.h"
#include "platform/mvutil/MVUtil.h"

namespace morvasync {
namespace {

constexpr const char* kCaption = "Synchronize Morva Projects";
constexpr const char* kBrowseSource = "(Browse to Source Project)";
constexpr const char* kBrowseTarget = "(Browse to Target Project)";
constexpr const char* kReportCaption = "Report...";
constexpr const char* kUpdateCaption = "Update...";
constexpr const char* kLoadingTops = "Loading TOP NAMES from Source Project";
constexpr const char* kScanning = "Scanning and Reporting Only";
constexpr const char* kUpdating = "Updating Target Database";
constexpr const char* kAborted = "Aborted";
constexpr const char* kComplete = "Update Complete";
constexpr const char* kNoSynchronizer = "Synchronization is not available";
constexpr const char* kBackupNote = "Target tables backed up to ";
constexpr const char* kBlue = "color: blue;";
constexpr const char* kRed = "color: red;";
constexpr int kDefaultWidth = 827;
constexpr int kDefaultHeight = 593;
constexpr int kPanelGap = 5;  // the left panel is half the window less this
constexpr int kMemoLines = 4;
constexpr int kStatusPointSize = 14;
// Each tops list item carries its top's FID under this role, and lbTopsClick reads it back.
constexpr int kFidRole = Qt::UserRole;
constexpr int kProgressMaximum = 100;  // the bar's range between runs

QString Qs(const std::string& s) {
  return QString::fromStdString(s);
}

// A text from a project file or table, decoded from its code page.
QString ProjectText(const std::string& s) {
  return QString::fromStdU16String(DisplayText(s));
}

// Runs an event handler; an error it raises goes to the general handler.
template <typename F>
auto Guarded(F handler) {
  // The lambda ignores whatever arguments the signal passes, such as toggled's bool, so one
  // wrapper fits any signal. Catching everything keeps an exception from leaving a Qt slot.
  return [handler](auto&&...) {
    try {
      handler();
    } catch (...) {
      ShowError(std::current_exception());
    }
  };
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, const char* style,
                  bool bold) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(name);
  if (style != nullptr) label->setStyleSheet(style);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  return label;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const char* text) {
  auto* box = new QCheckBox(QString::fromUtf8(text), parent);
  box->setObjectName(name);
  return box;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(name);
  return button;
}

// A read-only project path with its browse button beside it.
QHBoxLayout* MakeBrowseRow(QWidget* parent, const char* edit_name, const char* text,
                           const char* button_name, QLineEdit*& edit, QToolButton*& button) {
  auto* row = new QHBoxLayout;
  // The edit holds the browse hint until a path is shown. It is read-only, so only ShowProject
  // changes it.
  edit = new QLineEdit(text, parent);
  edit->setObjectName(edit_name);
  edit->setReadOnly(true);
  button = new QToolButton(parent);
  button->setObjectName(button_name);
  button->setText("...");
  row->addWidget(edit, 1);
  row->addWidget(button);
  return row;
}

QPlainTextEdit* MakeMemo(QWidget* parent, const char* name) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(name);
  memo->setReadOnly(true);
  memo->setFrameShape(QFrame::NoFrame);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont font = memo->font();
  // The memo font is 85% of the default size: for example, 10 pt becomes 8.5 pt.
  font.setPointSizeF(font.pointSizeF() * 0.85);
  memo->setFont(font);
  memo->setBackgroundRole(QPalette::Window);
  QPalette palette = memo->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  memo->setPalette(palette);
  const QFontMetrics metrics(font);
  // Room for the four lines and a spare one, so no scroll bar appears.
  memo->setFixedHeight(metrics.lineSpacing() * (kMemoLines + 1) +
                       2 * static_cast<int>(memo->document()->documentMargin()));
  return memo;
}

void SetMemoLines(QPlainTextEdit* memo, const std::vector<std::string>& lines) {
  QStringList text;
  // Each line is decoded from its code page. An empty vector empties the memo.
  for (const std::string& line : lines) text << ProjectText(line);
  memo->setPlainText(text.join('\n'));
}

}  // namespace

TMainForm::TMainForm(ISynchronizer* synchronizer, QWidget* parent)
    : QMainWindow(parent), Synchronizer_(synchronizer), Prompts_(this) {
  // The controls must exist before FormCreate, which reads and sets them. An error in FormCreate
  // is shown rather than raised, so the window is still constructed.
  BuildControls();
  try {
    FormCreate();
  } catch (...) {
    ShowError(std::current_exception());
  }
}

TMainForm::~TMainForm() {
  FormDestroy();
}

void TMainForm::BuildControls() {
  setObjectName("MainForm");
  setWindowTitle(kCaption);
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(BuildTopBar());

  // Neither panel can be dragged down to zero width.
  Splitter1 = new QSplitter(Qt::Horizontal, central);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setChildrenCollapsible(false);
  Splitter1->addWidget(BuildSourcePanel());
  Splitter1->addWidget(BuildTargetPanel());
  layout->addWidget(Splitter1, 1);
  layout->addWidget(BuildBottomBar());
  setCentralWidget(central);
  resize(kDefaultWidth, kDefaultHeight);
}

QWidget* TMainForm::BuildTopBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName("TopBar");
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  BtnClose = MakeButton(bar, "BtnClose", "Close");
  btnCopy = MakeButton(bar, "btnCopy", kReportCaption);
  btnSwap = MakeButton(bar, "btnSwap", "Swap");
  btnStop = MakeButton(bar, "btnStop", "Abort");
  // The Abort button is enabled only during a run, by SetRunControls.
  btnStop->setEnabled(false);
  ckReportOnly = MakeCheck(bar, "ckReportOnly", "Generate Report Only, Do NOT Update Project");
  QFont bold = ckReportOnly->font();
  bold.setBold(true);
  ckReportOnly->setFont(bold);
  // Checked before its toggled signal is connected below, so this does not reach StoreChoices,
  // which would write to Setup_ before the settings are loaded.
  ckReportOnly->setChecked(true);
  for (QWidget* w : {static_cast<QWidget*>(BtnClose), static_cast<QWidget*>(btnCopy),
                     static_cast<QWidget*>(btnSwap), static_cast<QWidget*>(btnStop)}) {
    row->addWidget(w);
  }
  row->addSpacing(12);
  row->addWidget(ckReportOnly);
  row->addStretch();

  connect(BtnClose, &QPushButton::clicked, this, Guarded([this] { BtnCloseClick(); }));
  connect(btnCopy, &QPushButton::clicked, this, Guarded([this] { btnCopyClick(); }));
  connect(btnSwap, &QPushButton::clicked, this, Guarded([this] { btnSwapClick(); }));
  connect(btnStop, &QPushButton::clicked, this, Guarded([this] { btnStopClick(); }));
  // The choices are stored first, so Setup_ already holds the new report-only state when the
  // caption changes.
  connect(ckReportOnly, &QCheckBox::toggled, this, Guarded([this] {
            StoreChoices();
            ckReportOnlyClick();
          }));
  return bar;
}

QWidget* TMainForm::BuildSourcePanel() {
  Panel3 = new QWidget(this);
  Panel3->setObjectName("Panel3");
  auto* column = new QVBoxLayout(Panel3);
  Label1 = MakeLabel(Panel3, "Label1", "Source Project (Containing Most Current Data)  ==>", kBlue,
                     true);
  column->addWidget(Label1);

  column->addLayout(MakeBrowseRow(Panel3, "Edit1", kBrowseSource, "sbBrowse1", Edit1, sbBrowse1));

  Memo1 = MakeMemo(Panel3, "Memo1");
  column->addWidget(Memo1);
  Label5 = MakeLabel(Panel3, "Label5", "( Note - New Wells Will Not Be Added )", kBlue, false);
  column->addWidget(Label5);

  GroupBox1 = new QGroupBox("Data To Update", Panel3);
  GroupBox1->setObjectName("GroupBox1");
  auto* grid = new QGridLayout(GroupBox1);
  ckWell = MakeCheck(GroupBox1, "ckWell", "Well Headers");
  ckWellZone = MakeCheck(GroupBox1, "ckWellZone", "Well Zone Items");
  ckAddTops = MakeCheck(GroupBox1, "ckAddTops", "New Tops");
  ckUpdateTops = MakeCheck(GroupBox1, "ckUpdateTops", "Existing Tops");
  ckLoc = MakeCheck(GroupBox1, "ckLoc", "Locations");
  ckZones = MakeCheck(GroupBox1, "ckZones", "New Zones");
  ckNewZoneItems = MakeCheck(GroupBox1, "ckNewZoneItems", "New User Zone Items");
  ckZoneItems = MakeCheck(GroupBox1, "ckZoneItems", "Existing User Zone Items");
  // Wells and tops on the left, zones on the right, in the order the Tab key
  // visits them: down the left column, then down the right one.
  QCheckBox* const columns[2][4] = {{ckWell, ckLoc, ckAddTops, ckUpdateTops},
                                    {ckWellZone, ckZones, ckNewZoneItems, ckZoneItems}};
  // The resulting Tab order is ckWell, ckLoc, ckAddTops, ckUpdateTops, then ckWellZone, ckZones,
  // ckNewZoneItems, ckZoneItems.
  QWidget* previous = nullptr;
  for (int c = 0; c < 2; ++c) {
    for (int row = 0; row < 4; ++row) {
      QCheckBox* box = columns[c][row];
      grid->addWidget(box, row, c);
      if (previous != nullptr) QWidget::setTabOrder(previous, box);
      previous = box;
    }
  }
  column->addWidget(GroupBox1);
  column->addStretch(1);

  // Label3 is empty between runs. Its minimum height keeps the layout from jumping when a run
  // writes its text.
  Label3 = MakeLabel(Panel3, "Label3", "", nullptr, true);
  QFont large = Label3->font();
  large.setPointSize(kStatusPointSize);
  Label3->setFont(large);
  Label3->setAlignment(Qt::AlignCenter);
  Label3->setMinimumHeight(QFontMetrics(large).height() + 4);
  column->addWidget(Label3);

  connect(sbBrowse1, &QToolButton::clicked, this, Guarded([this] { sbBrowse1Click(sbBrowse1); }));
  // All eight boxes exist by now, so DataBoxes returns valid pointers. Toggling any of them stores
  // all eight choices.
  for (const TDataBox& data : DataBoxes()) {
    connect(data.Box, &QCheckBox::toggled, this, Guarded([this] { StoreChoices(); }));
  }
  // Both tops boxes share one handler, which shows the Tops tab while either is checked.
  connect(ckAddTops, &QCheckBox::toggled, this, Guarded([this] { ckAddTopsClick(); }));
  connect(ckUpdateTops, &QCheckBox::toggled, this, Guarded([this] { ckAddTopsClick(); }));
  return Panel3;
}

QWidget* TMainForm::BuildTargetPanel() {
  Panel4 = new QWidget(this);
  Panel4->setObjectName("Panel4");
  auto* column = new QVBoxLayout(Panel4);
  Label2 = MakeLabel(Panel4, "Label2", "Target Project (To Be Updated)", kRed, true);
  column->addWidget(Label2);

  column->addLayout(MakeBrowseRow(Panel4, "Edit2", kBrowseTarget, "sbBrowse2", Edit2, sbBrowse2));

  Memo2 = MakeMemo(Panel4, "Memo2");
  column->addWidget(Memo2);
  Label4 = MakeLabel(Panel4, "Label4", "( Note - Locked Fields Will Not Be Updated )", kRed, false);
  column->addWidget(Label4);

  PageControl1 = new QTabWidget(Panel4);
  PageControl1->setObjectName("PageControl1");
  PageControl1->addTab(BuildTopsPage(), "Tops");
  column->addWidget(PageControl1, 1);

  // Both browse buttons use sbBrowse1Click; the button passed in tells which side was chosen.
  connect(sbBrowse2, &QToolButton::clicked, this, Guarded([this] { sbBrowse1Click(sbBrowse2); }));
  return Panel4;
}

QWidget* TMainForm::BuildTopsPage() {
  TabTops = new QWidget;
  TabTops->setObjectName("TabTops");
  auto* column = new QVBoxLayout(TabTops);

  auto* options = new QHBoxLayout;
  ckSelectedTops = MakeCheck(TabTops, "ckSelectedTops", "Update Only Selected Tops");
  cbSort = new QComboBox(TabTops);
  cbSort->setObjectName("cbSort");
  // The items are added in the order of kTopSortTexts, so a combo index equals a TTopSort value,
  // and cbSortChange casts it directly.
  for (const char* text : kTopSortTexts) cbSort->addItem(text);
  cbSort->setCurrentIndex(static_cast<int>(TTopSort::None));
  options->addWidget(ckSelectedTops);
  options->addStretch();
  options->addWidget(cbSort);
  column->addLayout(options);

  lbTops = new QListWidget(TabTops);
  lbTops->setObjectName("lbTops");
  // ExtendedSelection lets Ctrl and Shift add ranges and single items to the selection.
  lbTops->setSelectionMode(QAbstractItemView::ExtendedSelection);
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // Courier New is preferred, with the system's fixed font as a fallback, so every character of a
  // top line has the same width.
  fixed.setFamilies({"Courier New", fixed.family()});
  fixed.setStyleHint(QFont::TypeWriter);
  lbTops->setFont(fixed);
  column->addWidget(lbTops, 1);

  auto* buttons = new QHBoxLayout;
  btnAllTops = MakeButton(TabTops, "btnAllTops", "All");
  btnNoTops = MakeButton(TabTops, "btnNoTops", "None");
  buttons->addWidget(btnAllTops);
  buttons->addWidget(btnNoTops);
  buttons->addStretch();
  column->addLayout(buttons);

  connect(ckSelectedTops, &QCheckBox::toggled, this,
          Guarded([this] { Setup_.Tops().SetOnlySelected(ckSelectedTops->isChecked()); }));
  connect(cbSort, &QComboBox::currentIndexChanged, this, Guarded([this] { cbSortChange(); }));
  connect(btnAllTops, &QPushButton::clicked, this, Guarded([this] { btnAllTopsClick(); }));
  connect(btnNoTops, &QPushButton::clicked, this, Guarded([this] { btnNoTopsClick(); }));
  connect(lbTops, &QListWidget::itemSelectionChanged, this, Guarded([this] { lbTopsClick(); }));
  return TabTops;
}

QWidget* TMainForm::BuildBottomBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName("BottomBar");
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  Label6 = MakeLabel(bar, "Label6", "", nullptr, false);
  Label6->setAlignment(Qt::AlignCenter);
  Label6->setMinimumHeight(Label6->fontMetrics().height() + 2);
  ProgressBar1 = new QProgressBar(bar);
  ProgressBar1->setObjectName("ProgressBar1");
  // The bar rests at 0 of 0..kProgressMaximum between runs.
  ProgressBar1->setRange(0, kProgressMaximum);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  row->addWidget(Label6, 1);
  row->addWidget(ProgressBar1, 1);
  return bar;
}

// ---------------------------------------------------------------------------
// Start and end

std::string TMainForm::ReportFolder() {
  // Once MVSetLocalSystemDir succeeds, the process's current directory is the report folder
  // returned below.
  if (!mvutil::MVSetLocalSystemDir()) {
    throw std::runtime_error("Unable to open settings folder " + mvutil::MVGetSystemDir(this));
  }
  return std::filesystem::current_path().string();
}

std::string TMainForm::SettingsFilePath() {
  return (std::filesystem::path(ReportFolder()) / kSettingsFileName).string();
}

std::vector<TMainForm::TDataBox> TMainForm::DataBoxes() const {
  // FormCreate sets the boxes in this order. Each entry pairs a box with a pointer to its
  // TSyncOptions member.
  return {{ckWell, &TSyncOptions::Well},
          {ckUpdateTops, &TSyncOptions::UpdateTops},
          {ckAddTops, &TSyncOptions::AddTops},
          {ckLoc, &TSyncOptions::Loc},
          {ckNewZoneItems, &TSyncOptions::NewZoneItems},
          {ckZoneItems, &TSyncOptions::ZoneItems},
          {ckZones, &TSyncOptions::Zones},
          {ckWellZone, &TSyncOptions::WellZone}};
}

void TMainForm::FormCreate() {
  // Any item list left in the synchronizer is deleted before the settings load.
  if (Synchronizer_ != nullptr) Synchronizer_->DeleteItemList();
  // The Tops tab stays hidden until a tops box is checked.
  PageControl1->setTabVisible(PageControl1->indexOf(TabTops), false);
  mvutil::MVGetSystemDir(this);
  // When the settings do not load, the projects are not shown, the boxes stay unchecked and the
  // tops list stays empty.
  if (!Setup_.LoadSettings(SettingsFilePath())) return;

  ShowProject(TProjectSide::Source);
  // Setting a box from here raises its handler as a click does, so the
  // Tops tab follows the tops boxes. The boxes are set in the order the
  // settings file stores them.
  const TSyncOptions options = Setup_.Options();
  for (const TDataBox& data : DataBoxes()) data.Box->setChecked(options.*data.Option);
  ShowProject(TProjectSide::Target);
  LoadTopsList();
}

void TMainForm::FormClose() {
  // The sessions are closed before the settings are saved.
  if (Synchronizer_ != nullptr) Synchronizer_->CloseSessions();
  Setup_.SaveSettings(SettingsFilePath());
}

void TMainForm::FormDestroy() {
  if (Synchronizer_ != nullptr) Synchronizer_->DeleteItemList();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (Running_) {
    // Closing in the middle of a run would pull the sessions from under it:
    // abort the run instead and close once it has ended.
    AbortRequested_ = true;
    CloseAfterRun_ = true;
    event->ignore();
    return;
  }
  // An error in FormClose is shown, and the window still closes.
  Guarded([this] { FormClose(); })();
  event->accept();
  // Windows the main window owns (the report viewer) close with it.
  for (QDialog* owned : findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) owned->close();
}

void TMainForm::BtnCloseClick() {
  close();
}

// ---------------------------------------------------------------------------
// Layout

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

void TMainForm::FormResize() {
  // The Source panel takes half the window; the Target panel the rest.
  const int total = Splitter1->width() - Splitter1->handleWidth();
  const int left = width() / 2 - kPanelGap;
  // Skipped while the splitter has no width yet, before it is laid out.
  if (total > 0 && left > 0) Splitter1->setSizes({left, std::max(total - left, 0)});
}

// ---------------------------------------------------------------------------
// Projects

void TMainForm::ShowProject(TProjectSide side) {
  const bool source = side == TProjectSide::Source;
  SetMemoLines(source ? Memo1 : Memo2, Setup_.Lines(side));
  (source ? Edit1 : Edit2)->setText(Qs(Setup_.Path(side)));
}

void TMainForm::sbBrowse1Click(QObject* sender) {
  // Any sender other than sbBrowse1 is taken as the Target side.
  const bool source = sender == sbBrowse1;
  const TProjectSide side = source ? TProjectSide::Source : TProjectSide::Target;
  const std::string title =
      source ? "Source Project (most current data)" : "Target Project (to be updated)";
  const std::string proposed =
      std::string("Choose ") + (source ? "Source" : "Target") + " Morva Project";
  const std::optional<std::string> file =
      mvutil::ChooseFile(this, title, proposed, Setup_.Path(side));
  if (!file) return;

  // The project is the folder of the chosen file. A failed check shows its message and returns
  // without refreshing the display or the tops list.
  const TProjectCheck check = Setup_.ChooseProject(side, FolderOfChosenFile(*file));
  if (check != TProjectCheck::Ok) {
    mvutil::ErrorMsg(this, ProjectCheckMessage(check, source));
    return;
  }
  ShowProject(side);
  // Item numbers are numbered separately in each project: the list always
  // shows the tops of the Source project now chosen.
  LoadTopsList();
}

void TMainForm::btnSwapClick() {
  // When Swap returns false, the display is left as it is.
  if (!Setup_.Swap()) return;
  ShowProject(TProjectSide::Source);
  ShowProject(TProjectSide::Target);
  LoadTopsList();
}

// ---------------------------------------------------------------------------
// Options

void TMainForm::ckReportOnlyClick() {
  btnCopy->setText(ckReportOnly->isChecked() ? kReportCaption : kUpdateCaption);
}

void TMainForm::ckAddTopsClick() {
  PageControl1->setTabVisible(PageControl1->indexOf(TabTops),
                              ckAddTops->isChecked() || ckUpdateTops->isChecked());
}

void TMainForm::StoreChoices() {
  TSyncOptions options;
  // All eight boxes are read each time, so the order of the toggles does not matter.
  for (const TDataBox& data : DataBoxes()) options.*data.Option = data.Box->isChecked();
  Setup_.SetOptions(options);
  Setup_.SetReportOnly(ckReportOnly->isChecked());
}

TSyncOptions TMainForm::Options() const {
  return Setup_.Options();
}

bool TMainForm::ReportOnly() const {
  return Setup_.ReportOnly();
}

// ---------------------------------------------------------------------------
// Run

void TMainForm::btnCopyClick() {
  // A click delivered while a run is under way is ignored.
  if (Running_) return;
  // The choice is taken from Setup_ once; the confirmation and the run both work on this copy.
  const TRunChoice choice = Setup_.Choice();
  if (!ConfirmRun(choice, Prompts_)) return;
  if (Synchronizer_ == nullptr) {
    Prompts_.ErrorMsg(kNoSynchronizer);
    return;
  }

  Label3->setStyleSheet(choice.ReportOnly ? kBlue : kRed);
  Label3->setText(choice.ReportOnly ? kScanning : kUpdating);
  Label6->clear();
  AbortRequested_ = false;
  CloseAfterRun_ = false;
  SetRunControls(true);
  // Lets the status text and the disabled controls paint before the run begins.
  ProcessMessages();

  // The controls come back also when an error ends the run; the bar returns
  // to its resting range, whatever range the last step left.
  struct TRestore {
    TMainForm* Form;
    ~TRestore() {
      Form->Label3->clear();
      Form->ProgressBar1->setRange(0, kProgressMaximum);
      Form->ProgressBar1->setValue(0);
      Form->SetRunControls(false);
      // Closing through a zero-time timer lets btnCopyClick return first. Running_ is then false
      // when closeEvent runs, so the close goes ahead.
      if (Form->CloseAfterRun_) QTimer::singleShot(0, Form, [f = Form] { f->close(); });
    }
  } restore{this};
  Synchronizer_->Run(choice, *this);
  // AbortRequested_ also records an abort asked for by the window's close.
  Label6->setText(AbortRequested_ ? kAborted : kComplete);
}

void TMainForm::SetRunControls(bool running) {
  Running_ = running;
  btnStop->setEnabled(running);
  BtnClose->setEnabled(!running);
  btnCopy->setEnabled(!running);
  btnSwap->setEnabled(!running);
  // A project choice or a switch between report and update in the middle of
  // a run would change what the running steps work on.
  sbBrowse1->setEnabled(!running);
  sbBrowse2->setEnabled(!running);
  ckReportOnly->setEnabled(!running);
  GroupBox1->setEnabled(!running);
}

void TMainForm::btnStopClick() {
  // Disabling the button afterwards leaves a single abort request per run.
  AbortRequested_ = true;
  ProcessMessages();
  btnStop->setEnabled(false);
}

void TMainForm::ProcessMessages() {
  QApplication::processEvents();
}

void TMainForm::SetStatus(const std::string& text) {
  Label6->setText(Qs(text));
}

void TMainForm::SetProgressRange(int minimum, int maximum) {
  // An equal minimum and maximum would turn the bar into an endless busy
  // animation; a step with nothing to do shows an empty bar instead.
  ProgressBar1->setRange(minimum, std::max(minimum + 1, maximum));
  ProgressBar1->setValue(minimum);
}

void TMainForm::SetProgress(int value) {
  ProgressBar1->setValue(value);
}

void TMainForm::StepProgress() {
  // Steps past the maximum leave the bar full.
  if (ProgressBar1->value() < ProgressBar1->maximum()) {
    ProgressBar1->setValue(ProgressBar1->value() + 1);
  }
}

void TMainForm::NoteBackup(const std::string& folder) {
  statusBar()->showMessage(Qs(std::string(kBackupNote) + folder));
}

void TMainForm::EditReport(const std::string& path) {
  // The viewer belongs to the window and goes with it.
  mvutil::EditReport(this, path);
}

// ---------------------------------------------------------------------------
// Tops list

void TMainForm::LoadTopsList() {
  // Without a synchronizer or a Source project, the list keeps its lines.
  if (Synchronizer_ == nullptr || SourceName().empty()) return;
  Label6->setText(kLoadingTops);
  // The entries are read completely before the list changes, so a failing
  // load leaves the previous lines in place. The status line is cleared
  // also then, unless tops were left out.
  struct TFinalStatus {
    QLabel* Label;
    QString Text;
    ~TFinalStatus() { Label->setText(Text); }
  } status{Label6, {}};
  Setup_.LoadTops(*Synchronizer_);
  ShowTopLines();
  if (Tops().LeftOut() > 0) status.Text = Qs(TopsLeftOutText(Tops().LeftOut()));
}

void TMainForm::ShowTopLines() {
  {
    // Filling the list is not a user's selection.
    const QSignalBlocker block(lbTops);
    lbTops->clear();
    for (const TTopLine& line : Tops().Lines()) {
      auto* item = new QListWidgetItem(ProjectText(line.Text), lbTops);
      item->setData(kFidRole, line.FID);
      // The selection is restored by FID from Setup_, so reloading or re-sorting keeps the
      // selected tops.
      if (Tops().IsSelected(line.FID)) item->setSelected(true);
    }
  }
  // Setting the box runs its toggled handler when the state changes, and that handler writes the
  // same flag back to Setup_.
  ckSelectedTops->setChecked(Tops().OnlySelected());
}

void TMainForm::cbSortChange() {
  const int index = cbSort->currentIndex();
  // An index outside the TTopSort range, such as −1 for an empty combo, is ignored.
  if (index < 0 || index > static_cast<int>(TTopSort::BySourceCode)) return;
  Setup_.Tops().SetSort(static_cast<TTopSort>(index));
  ShowTopLines();
}

void TMainForm::btnAllTopsClick() {
  {
    const QSignalBlocker block(lbTops);
    // With signals blocked, lbTopsClick runs once below rather than for each changed item.
    lbTops->selectAll();
  }
  lbTopsClick();
}

void TMainForm::btnNoTopsClick() {
  {
    const QSignalBlocker block(lbTops);
    lbTops->clearSelection();
  }
  lbTopsClick();
}

void TMainForm::lbTopsClick() {
  std::vector<int32_t> selected;
  for (const QListWidgetItem* item : lbTops->selectedItems()) {
    selected.push_back(item->data(kFidRole).toInt());
  }
  Setup_.Tops().SetSelection(selected);
  // Selecting any top turns on "only selected"; an empty selection turns it off through the box's
  // toggled handler.
  ckSelectedTops->setChecked(!selected.empty());
}

bool TMainForm::TopIsSelected(int32_t fid) const {
  return Tops().TopIsSelected(fid);
}

}  // namespace morvasync
