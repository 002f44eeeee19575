#include "Main.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStyleHints>
#include <QToolButton>

#include "BusyPointer.h"
#include "components/LineMeasurer.h"
#include "Conversion.h"
#include "ErrorDisplay.h"
#include "InputRoute.h"
#include "ListEdit.h"
#include "OpenDialog.h"
#include "ListMenu.h"
#include "OptionPanels.h"
#include "Preview.h"
#include "Registration.h"
#include "RulesPane.h"
#include "UndoLast.h"
#include "components/QtText.h"
#include "components/Scrolllistbox.h"
#include "components/UiFont.h"
#include "engine/Errors.h"
#include "engine/Path.h"
#include "engine/ScopeExit.h"
#include "engine/Plan.h"
#include "engine/RuleFile.h"
#include "engine/names/GivenNames.h"
#include "engine/names/NameRecipe.h"
#include "engine/os/Os.h"
#include "engine/os/SmbPath.h"
#include "result/LinesForm.h"
#include "result/Log.h"

// Resources of a static library are registered by hand, from the global namespace.
static void InitConverterResources() { Q_INIT_RESOURCE(converter); }

namespace namoru {

namespace {

constexpr int kClientWidth = 738;
constexpr int kClientHeight = 471;

const QString kTitle = QStringLiteral("ナモル");

// User input that could change the list or the options or start another run.
bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The window while a run goes on, for the length of the run, whichever way it
// ends: input held back, the progress in the title, the busy pointer, and the
// convert button reading 中止. Everything returns when it ends.
class TMainForm::RunningState {
 public:
  explicit RunningState(TMainForm& form)
      : form_(form), total_(static_cast<std::size_t>(form.ui_.list.box->Count())), pace_(form.progressClock_) {
    form_.running_ = true;
    form_.stopRequested_ = false;
    form_.stopArmed_ = false;
    QPushButton* change = form_.ui_.change;
    icon_ = change->icon();
    change->setText(QStringLiteral("中止"));
    change->setAccessibleName(change->text());
    change->setIcon(QIcon());
    pace_.Due();
    form_.setWindowTitle(ProgressTitle(0, total_));
    // Input that waited from before the run (a second click of a double
    // click, an Esc typed ahead) is let go here, unheeded; only what comes
    // once 中止 can be seen stops the run.
    QCoreApplication::processEvents();
    form_.runStarted_ = std::chrono::steady_clock::now();
    form_.stopArmed_ = true;
  }
  ~RunningState() {
    form_.running_ = false;
    form_.stopArmed_ = false;
    form_.pressed_ = nullptr;
    QPushButton* change = form_.ui_.change;
    // A press on 中止 that the run's end overtook must not click 変換実行.
    change->setDown(false);
    change->setText(QStringLiteral("変換実行"));
    change->setAccessibleName(change->text());
    change->setIcon(icon_);
    form_.setWindowTitle(kTitle);
  }
  RunningState(const RunningState&) = delete;
  RunningState& operator=(const RunningState&) = delete;

  RunWatch Watch() {
    RunWatch watch;
    watch.progress = [this](std::size_t done, std::size_t total) {
      if (pace_.Due()) form_.setWindowTitle(ProgressTitle(done, total));
    };
    watch.stop = [this] { return form_.stopRequested_; };
    return watch;
  }

 private:
  TMainForm& form_;
  std::size_t total_;
  QIcon icon_;
  ProgressPace pace_;
  BusyPointer busy_;
};

Text DefaultHelpProgramPath() {
  // The bytes of the link, not a decoded QString: the folder may have a name
  // that is no valid text.
  const Result<Text> self = TheOs().ProgramPath();
  return JoinPath(self ? ParentFolder(*self) : Text("."), "NamoruHelp");
}

// --- Construction -------------------------------------------------------------

TMainForm::TMainForm(const std::vector<Text>& args, QWidget* parent)
    : QWidget(parent, Qt::Window),
      helpPath_(DefaultHelpProgramPath()),
      rulesFileChooser_([](QWidget* owner, bool save) {
        return save ? TOpenDialog::ChooseFileToSave(owner, QStringLiteral("規則を保存"),
                                                    QStringLiteral("規則.namoru-rules"))
                    : TOpenDialog::ChooseFileToOpen(owner, QStringLiteral("規則を開く"));
      }) {
  InitConverterResources();
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(kTitle);
  setAccessibleName(kTitle);
  setWindowIcon(QIcon(QStringLiteral(":/converter/namoru.svg")));
  // Fixed single border: no maximize box, no resizing.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kClientWidth, kClientHeight);
  // Before the controls: their sizes follow from the font.
  setFont(UiFont(12));
  setAcceptDrops(true);

  ui_ = BuildMainControls(this);
  // Item 0 in every combo box: "後" and the "----" / "--" of the time boxes.
  for (QComboBox* combo : findChildren<QComboBox*>()) combo->setCurrentIndex(0);
  SetMainTabOrder(this, ui_);

  options_ = new TOptionPanels(ui_, this);
  connect(options_, &TOptionPanels::SwitchChanged, this, &TMainForm::UpdateChangeButton);
  connect(ui_.list.up, &QToolButton::clicked, this, &TMainForm::mpSbtnUpClick);
  connect(ui_.list.down, &QToolButton::clicked, this, &TMainForm::mpSbtnDownClick);
  connect(ui_.list.add, &QPushButton::clicked, this, &TMainForm::mpBbtnAddClick);
  connect(ui_.list.erase, &QPushButton::clicked, this, &TMainForm::mpBbtnEraseClick);
  connect(ui_.list.clear, &QPushButton::clicked, this, &TMainForm::mpBbtnClrClick);
  connect(ui_.change, &QPushButton::clicked, this, &TMainForm::mpBbtnChangeClick);
  connect(ui_.help, &QPushButton::clicked, this, &TMainForm::mpBtnHelpClick);
  connect(ui_.exit, &QPushButton::clicked, this, &TMainForm::mpBtnCancelClick);

  listMenu_ = new TListMenu(ui_.list.box, this);
  connect(listMenu_, &TListMenu::AboutToOpen, this, &TMainForm::ListMenuAboutToOpen);
  connect(listMenu_, &TListMenu::PlanChosen, this, &TMainForm::ShowPlan);
  connect(listMenu_, &TListMenu::UndoLastChosen, this, [this] {
    if (running_) return;
    UndoLastRun(this);
    if (RulesShown()) previewTimer_.start();
  });
  connect(listMenu_, &TListMenu::OrderChosen, this, &TMainForm::OrderList);
  connect(listMenu_, &TListMenu::RulesChosen, this, &TMainForm::ShowRules);


  // Key preview: the window sees Esc before whichever control has the focus; the
  // same filter keeps input away while a run goes on.
  qApp->installEventFilter(this);

  FormCreate(args);
}

TMainForm::~TMainForm() { qApp->removeEventFilter(this); }

// --- Start-up and shut-down -----------------------------------------------------

void TMainForm::FormCreate(const std::vector<Text>& args) {
  if (args.empty()) return;
  const Text cwd = TheOs().GetCurrentDirectory().value_or(Text("/"));
  // A relative argument is made absolute against the current folder before
  // each component is looked up as the folder stores it.
  for (const Text& arg : args) RegisterPaths(*this, *ui_.list.box, {PathFromArgument(arg, cwd)});
  // The convert button stays as it is: no switch can be on yet.
  UpdateListState();
}

void TMainForm::mpBtnCancelClick() { close(); }

void TMainForm::closeEvent(QCloseEvent* event) {
  // A run in progress holds the list and the records; the window stays until it ends.
  if (running_) {
    event->ignore();
    return;
  }
  event->accept();
}

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Centred on the screen when first shown.
  if (!centred_) {
    centred_ = true;
    if (const QScreen* screen = this->screen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // Input during a run goes no further: lastClickStamp_ stays that of the
  // last click before it.
  if (running_ && IsUserInput(event->type())) return HeldBackDuringRun(watched, event);
  if (IsMouseButton(*event)) lastClickStamp_ = static_cast<QInputEvent*>(event)->timestamp();
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = static_cast<QWidget*>(watched);
    // The Menu key and Shift+F10 open the list's menu, as a right click does.
    if (watched == ui_.list.box && TListMenu::IsMenuKey(*key)) {
      listMenu_->OpenAtCurrentEntry();
      return true;
    }
    // FormKeyPress: Esc closes the window whichever of its controls has the
    // focus; an open drop-down list or a modal box is a window of its own and
    // keeps its Esc.
    if (key->key() == Qt::Key_Escape && widget->window() == this &&
        QApplication::activeModalWidget() == nullptr && QApplication::activePopupWidget() == nullptr) {
      close();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool TMainForm::HeldBackDuringRun(QObject* watched, QEvent* event) {
  // Decided on the widget the event is going to: input from the window system
  // arrives at the window first, and only then at the control.
  const bool atWindow = !watched->isWidgetType();
  QWidget* target = InputTarget(watched, *event, pressed_);
  if (target && !BelongsToWindow(target, this)) return false;
  // Neither acted on nor queued, but for 中止 and Esc.
  if (!stopArmed_) return true;
  if (target && IsMouseButton(*event) && (target == ui_.change || ui_.change->isAncestorOf(target))) {
    // The second click of a double click on 変換実行 is no 中止.
    // Told by when it reached the window and by when it was made: on a busy
    // machine the window system's events can reach the window well after
    // they were made, past the interval, while the run keeps the window busy.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const auto sinceStart = std::chrono::steady_clock::now() - runStarted_;
    const unsigned long stamp = static_cast<QInputEvent*>(event)->timestamp();
    const bool madeSoonAfterStart = lastClickStamp_ != 0 && stamp >= lastClickStamp_ &&
                                    stamp - lastClickStamp_ < static_cast<unsigned long>(interval);
    const bool letThrough = event->type() == QEvent::MouseButtonRelease ||
                            (sinceStart >= std::chrono::milliseconds(interval) && !madeSoonAfterStart);
    if (atWindow) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (letThrough && event->type() != QEvent::MouseButtonRelease && mouse->buttons() == mouse->button()) {
        pressed_ = target;
      } else if (event->type() == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton) {
        pressed_ = nullptr;
      }
    }
    return !letThrough;
  }
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    stopRequested_ = true;
  }
  return true;
}

// --- Registration -------------------------------------------------------------

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  std::vector<Text> paths = PathsFromDrop(*event->mimeData());
  event->acceptProposedAction();
  // The folder questions run after the drop has been answered, so the program the
  // files were dragged from is not kept waiting while they are shown.
  // A drop that arrived just before a run started has no effect on it.
  QMetaObject::invokeMethod(
      this, [this, paths = std::move(paths)] { if (!running_) DropPaths(paths); }, Qt::QueuedConnection);
}

void TMainForm::DropPaths(const std::vector<Text>& paths) {
  if (paths.empty()) return;
  // A rules file alone opens as rules, told by its first line; a file on a
  // share is registered as it comes.
  if (paths.size() == 1 && !IsSmbPath(paths.front()) && IsRuleFile(paths.front())) {
    OpenRulesFile(paths.front());
    return;
  }
  // Dropped paths are taken as they come, without the long-name walk.
  RegisterPaths(*this, *ui_.list.box, paths);
  UpdateListState();
  UpdateChangeButton();
}

void TMainForm::mpBbtnAddClick() {
  // The chosen files' paths as the folder stores their names, byte for byte,
  // in the order the dialog returns them.
  if (ui_.list.openDialog->exec() == QDialog::Accepted) ui_.list.box->AddRange(ui_.list.openDialog->Files());
  UpdateListState();
  UpdateChangeButton();
}

bool TMainForm::UpdateListState() {
  ui_.list.box->DispHorzScrollBar();
  const bool hasEntries = ui_.list.box->Count() > 0;
  const QString caption = hasEntries ? QStringLiteral("追加") : QStringLiteral("登録");
  ui_.list.add->setText(caption);
  ui_.list.add->setAccessibleName(caption);
  for (QWidget* w : std::initializer_list<QWidget*>{ui_.list.erase, ui_.list.clear, ui_.list.up, ui_.list.down}) {
    w->setEnabled(hasEntries);
  }
  ui_.list.box->SetSorted(!hasEntries);
  return hasEntries;
}

// --- List editing ---------------------------------------------------------------

void TMainForm::mpBbtnEraseClick() {
  ui_.list.box->DeleteMarked(ui_.list.box->SelectionMarks());
  UpdateListState();
  UpdateChangeButton();
}

void TMainForm::mpBbtnClrClick() {
  ui_.list.box->Clear();
  UpdateListState();
  UpdateChangeButton();
}

void TMainForm::mpSbtnUpClick() {
  std::vector<Text> lines = ui_.list.box->Items();
  std::vector<bool> marks = ui_.list.box->SelectionMarks();
  if (MoveMarkedUp(lines, marks)) ui_.list.box->SetLinesAndMarks(std::move(lines), marks);
}

void TMainForm::mpSbtnDownClick() {
  std::vector<Text> lines = ui_.list.box->Items();
  std::vector<bool> marks = ui_.list.box->SelectionMarks();
  if (MoveMarkedDown(lines, marks)) ui_.list.box->SetLinesAndMarks(std::move(lines), marks);
}

// --- The buttons below the panels -------------------------------------------------

void TMainForm::UpdateChangeButton() {
  ui_.change->setEnabled(AnythingToDo() && ui_.list.box->Count() > 0);
}

void TMainForm::mpBtnHelpClick() {
  // Started directly, no shell; a missing help program is not reported.
  TheOs().StartProgram(helpPath_);
}

void TMainForm::mpBbtnChangeClick() {
  // During a run the button reads 中止.
  if (running_) {
    stopRequested_ = true;
    return;
  }
  if (logForm_ == nullptr) return;
  if (!AnythingToDo()) return;
  if (ui_.list.box->Count() == 0) return;
  // The errors of a run never cross the event loop: they end here, in the
  // exception display. The files a stopped run changed before the error are
  // shown in the result window afterwards, where they can be taken back.
  try {
    const std::optional<ChangeSettings> settings = RunSettings();
    if (!settings) return;
    // The preview's worker reads the files the run is about to change: it
    // stops, and starts again on the names the run leaves, however it ends.
    if (preview_) {
      previewTimer_.stop();
      preview_->Clear();
    }
    const ScopeExit previewAgain([this] {
      previewPaths_.reset();
      if (RulesShown()) previewTimer_.start();
    });
    std::vector<Text> unconverted;
    // The result lines are measured for the result window on another thread
    // while the run waits on the disk.
    std::unique_ptr<LineMeasurer> measurer = logForm_->StartMeasuring();
    ConversionRun run = [this, &unconverted, &measurer, &settings] {
      // After each file the windows repaint; input meanwhile is swallowed by
      // the event filter, so nothing changes the list or the options under
      // the run.
      RunningState running(*this);
      RunWatch watch = running.Watch();
      watch.resultLine = [&measurer](const Text& line) { measurer->Add(line); };
      ConversionRun done = RunOverList(*ui_.list.box, *settings, watch);
      unconverted = Unconverted(*ui_.list.box, done);
      return done;
    }();
    if (run.stoppedBy) {
      ShowExceptionDisplay(this, *run.stoppedBy);
      if (run.records.Count() == 0) return;
    }
    ApplyOutcome(logForm_->ShowRun(std::move(run), std::move(measurer)), *ui_.list.box, unconverted);
    if (!UpdateListState()) focusNextChild();
    UpdateChangeButton();
  } catch (const ConversionError& error) {
    ShowExceptionDisplay(this, error.Message());
  } catch (const std::exception& error) {
    ShowExceptionDisplay(this, Text(error.what()));
  }
}

}  // namespace namoru

namespace namoru {

// --- The list's menu ------------------------------------------------------------

void TMainForm::ListMenuAboutToOpen() {
  const bool hasEntries = ui_.list.box->Count() > 0;
  listMenu_->SetStates(AnythingToDo() && hasEntries, FindLastRun().has_value(), hasEntries, RulesShown());
}

void TMainForm::ShowPlan() {
  if (running_ || !AnythingToDo() || ui_.list.box->Count() == 0) return;
  RunPlan plan;
  {
    const BusyPointer busy;
    const std::optional<ChangeSettings> settings = RunSettings();
    if (!settings) return;
    const TScrollListBox& list = *ui_.list.box;
    plan = PlanConversion(
        [&list](std::size_t i) -> std::optional<Text> {
          if (i >= static_cast<std::size_t>(list.Count())) return std::nullopt;
          return list.Item(static_cast<int>(i));
        },
        *settings);
  }
  TLinesForm window(QStringLiteral("ナモル - 変換予定"), QStringLiteral("変換予定"), this);
  window.setObjectName(QStringLiteral("PlanForm"));
  window.ShowLines(std::move(plan.lines));
}

// --- The rules pane and the order of the list ----------------------------------------

void TMainForm::ShowRules(bool show) {
  if (running_ || show == RulesShown()) return;
  if (!rules_) BuildRulesPane();
  // The window grows downwards to hold the pane and is as before without it.
  setFixedSize(kClientWidth, kClientHeight + (show ? TRulesPane::kHeight : 0));
  if (show && isVisible()) {
    // Grown, the window moves up as far as it must to stay on its screen.
    if (const QScreen* screen = this->screen()) {
      const QRect available = screen->availableGeometry();
      const QRect frame = frameGeometry();
      const int overflow = frame.bottom() - available.bottom();
      if (overflow > 0) move(frame.left(), std::max(available.top(), frame.top() - overflow));
    }
  }
  rules_->setVisible(show);
  if (show) {
    rules_->StartControl()->setFocus();
    RestartPreview();
  } else {
    previewTimer_.stop();
    preview_->Clear();
    previewPaths_.reset();
    ui_.list.box->setFocus();
  }
  UpdateChangeButton();
}

void TMainForm::BuildRulesPane() {
  // Below the window's controls, made when first asked for: until then the
  // window is as it always was, its focus chain included.
  rules_ = new TRulesPane(this);
  rules_->setGeometry(8, kClientHeight - 2, kClientWidth - 16, TRulesPane::kHeight - 6);
  rules_->hide();
  setTabOrder(ui_.list.clear, rules_->FirstControl());
  connect(rules_, &TRulesPane::CloseRequested, this, [this] { ShowRules(false); });
  connect(rules_, &TRulesPane::OpenRequested, this, &TMainForm::OpenRules);
  connect(rules_, &TRulesPane::SaveRequested, this, &TMainForm::SaveRules);
  connect(rules_, &TRulesPane::RulesChanged, this, &TMainForm::UpdateChangeButton);

  // The preview beside the rules: one row per registered file.
  preview_ = new TPreviewModel(this);
  auto* previewView = new QTableView(rules_->PreviewArea());
  previewView->setObjectName(QStringLiteral("mpTblPreview"));
  previewView->setAccessibleName(QStringLiteral("変換後のプレビュー"));
  previewView->setAccessibleDescription(
      QStringLiteral("登録したファイルごとの新しい名前と日時。問題のあるファイルは赤で示し、注意の欄に理由を書きます"));
  previewView->setModel(preview_);
  previewView->setSelectionBehavior(QAbstractItemView::SelectRows);
  previewView->setWordWrap(false);
  previewView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  previewView->verticalHeader()->setDefaultSectionSize(previewView->fontMetrics().height() + 4);
  previewView->verticalHeader()->hide();
  previewView->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  previewView->horizontalHeader()->setStretchLastSection(true);
  previewView->setColumnWidth(TPreviewModel::kPath, 110);
  previewView->setColumnWidth(TPreviewModel::kNewName, 110);
  previewView->setColumnWidth(TPreviewModel::kNewTimes, 100);
  rules_->PreviewArea()->layout()->addWidget(previewView);
  setTabOrder(rules_->LastControl(), previewView);
  previewTimer_.setSingleShot(true);
  previewTimer_.setInterval(0);
  connect(&previewTimer_, &QTimer::timeout, this, &TMainForm::RestartPreview);
  const auto previewSoon = [this] {
    if (RulesShown()) previewTimer_.start();
  };
  connect(rules_, &TRulesPane::RulesChanged, this, previewSoon);
  // The panels' values take part in the names and times as well.
  for (QLineEdit* edit : findChildren<QLineEdit*>()) {
    if (!rules_->isAncestorOf(edit)) connect(edit, &QLineEdit::textChanged, this, previewSoon);
  }
  for (QComboBox* combo : findChildren<QComboBox*>()) {
    if (!rules_->isAncestorOf(combo)) connect(combo, &QComboBox::currentIndexChanged, this, previewSoon);
  }
  for (QCheckBox* box : findChildren<QCheckBox*>()) {
    if (!rules_->isAncestorOf(box)) connect(box, &QCheckBox::toggled, this, previewSoon);
  }
  // A change of the list's entries or of their order.
  QAbstractItemModel* entries = ui_.list.box->model();
  const auto listChanged = [this, previewSoon] {
    previewPaths_.reset();
    previewSoon();
  };
  connect(entries, &QAbstractItemModel::rowsInserted, this, listChanged);
  connect(entries, &QAbstractItemModel::rowsRemoved, this, listChanged);
  connect(entries, &QAbstractItemModel::dataChanged, this, listChanged);
  connect(entries, &QAbstractItemModel::modelReset, this, listChanged);
  connect(entries, &QAbstractItemModel::layoutChanged, this, listChanged);
}

bool TMainForm::RulesShown() const { return rules_ && rules_->isVisible(); }

bool TMainForm::RulesInUse() const { return RulesShown() && rules_->AnyRuleSet(); }

bool TMainForm::AnythingToDo() const { return options_->AnySwitchOn() || RulesInUse(); }

void TMainForm::OrderList(FileOrder order, bool reverse) {
  if (running_ || ui_.list.box->Count() == 0) return;
  std::vector<Text> lines = ui_.list.box->Items();
  {
    const BusyPointer busy;
    OrderFiles(lines, order, reverse);
  }
  const std::vector<bool> marks(lines.size(), false);
  ui_.list.box->SetLinesAndMarks(std::move(lines), marks);
  order_ = order;
  reverse_ = reverse;
}

std::optional<ChangeSettings> TMainForm::SettingsWithTimeRules() const {
  ChangeSettings settings = options_->Settings();
  if (!RulesInUse()) return settings;
  const std::optional<TimeRules> times = rules_->Times();
  if (!times) return std::nullopt;
  if (times->On()) {
    // The time rules switch the times on; the panel's fields apply only while
    // its own switch is on.
    if (!settings.ChangeDateTime) {
      settings.FileMake = TimeChoice();
      settings.FileUpdate = TimeChoice();
    }
    settings.ChangeDateTime = true;
    settings.FileMakeFrom = times->makeFrom;
    settings.FileUpdateFrom = times->updateFrom;
    settings.FileMakeShift = times->makeShift;
    settings.FileUpdateShift = times->updateShift;
  }
  return settings;
}

std::optional<ChangeSettings> TMainForm::RunSettings() {
  const auto refuse = [this](const QString& text) {
    rules_->ShowProblem(text);
    QMessageBox::warning(this, kTitle, text);
    return std::nullopt;
  };
  std::optional<ChangeSettings> ruled = SettingsWithTimeRules();
  if (!ruled) return refuse(rules_->Problem());
  ChangeSettings settings = std::move(*ruled);
  if (!RulesInUse()) return settings;
  const NameRecipeChoice names = rules_->Names();
  if (names.Empty()) return settings;
  try {
    const BusyPointer busy;
    const NameRecipe recipe(names, settings);
    settings.Given = GiveNames(ui_.list.box->Items(), recipe);
  } catch (const RecipeError& e) {
    return refuse(ToQString(e.message));
  } catch (const NameStop& e) {
    return refuse(ToQString(e.Message()));
  } catch (const ConversionError& error) {
    // An invalid start of the serial-number name, shown as the run shows it.
    ShowExceptionDisplay(this, error.Message());
    return std::nullopt;
  }
  return settings;
}

void TMainForm::RestartPreview() {
  if (!RulesShown() || running_) return;
  if (!previewPaths_) previewPaths_ = std::make_shared<const std::vector<Text>>(ui_.list.box->Items());
  const std::optional<ChangeSettings> settings = SettingsWithTimeRules();
  if (!settings) {
    // The pane already says which shift it cannot read.
    preview_->Restart(previewPaths_, ChangeSettings(), {});
    return;
  }
  try {
    preview_->Restart(previewPaths_, *settings, RulesInUse() ? rules_->Names() : NameRecipeChoice());
    rules_->ShowProblem(rules_->Problem());
  } catch (const RecipeError& e) {
    rules_->ShowProblem(ToQString(e.message));
  }
}

// --- Rules files ----------------------------------------------------------------------

void TMainForm::OpenRules() {
  if (running_) return;
  if (const std::optional<Text> path = rulesFileChooser_(this, false)) OpenRulesFile(*path);
}

void TMainForm::OpenRulesFile(const Text& path) {
  if (running_) return;
  RuleSet rules;
  try {
    Result<RuleSet> loaded = LoadRuleFile(path);
    if (!loaded) {
      QMessageBox::warning(this, kTitle, ToQString(RuleFileLoadFailure(path, loaded.Error())));
      return;
    }
    rules = std::move(*loaded);
  } catch (const RuleFileError& e) {
    QMessageBox::warning(this, kTitle, ToQString(e.message));
    return;
  }
  // Read whole: now every control takes its value.
  ShowRules(true);
  options_->SetSettings(rules.settings);
  rules_->SetTimes(TimeRules{rules.settings.FileMakeFrom, rules.settings.FileUpdateFrom, rules.settings.FileMakeShift,
                             rules.settings.FileUpdateShift});
  rules_->SetNames(rules.names);
  if (rules.order || rules.reverse) OrderList(rules.order.value_or(FileOrder::List), rules.reverse);
  UpdateChangeButton();
  RestartPreview();
}

void TMainForm::SaveRules() {
  if (running_ || !rules_) return;
  const std::optional<TimeRules> times = rules_->Times();
  if (!times) {
    QMessageBox::warning(this, kTitle, rules_->Problem());
    return;
  }
  RuleSet rules;
  rules.settings = options_->Settings();
  rules.settings.FileMakeFrom = times->makeFrom;
  rules.settings.FileUpdateFrom = times->updateFrom;
  rules.settings.FileMakeShift = times->makeShift;
  rules.settings.FileUpdateShift = times->updateShift;
  rules.names = rules_->Names();
  rules.order = order_;
  rules.reverse = reverse_;
  const std::optional<Text> path = rulesFileChooser_(this, true);
  if (!path) return;
  try {
    // The dialog has asked before an existing file is replaced.
    const Status saved = SaveRuleFile(*path, rules, true);
    if (!saved) QMessageBox::warning(this, kTitle, ToQString(RuleFileSaveFailure(*path, saved.Error())));
  } catch (const RuleFileError& e) {
    QMessageBox::warning(this, kTitle, ToQString(e.message));
  }
}

}  // namespace namoru
