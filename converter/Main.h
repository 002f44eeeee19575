#pragma once
// TMainForm, the converter's main window: the registered-file list with its
// buttons, the four option panels, and the convert, help and exit buttons.
// The window holds no data of its own beyond its controls: the registered list
// is the list box's lines, the options are the controls' values. Its concerns
// live apart: the controls in Layout, the panels in OptionPanels, the ways
// into the list in Registration, the moves in ListEdit, the run in Conversion.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Conversion.h"
#include "Layout.h"
#include "engine/FileOrder.h"
#include "engine/Text.h"

namespace namoru {

class TListMenu;
class TLogForm;
class TOptionPanels;
class TPreviewModel;
class TRulesPane;

// The folder of this program's own file with NamoruHelp joined to it.
Text DefaultHelpProgramPath();

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // Builds the window; args are the command-line paths as the system passed
  // them (bytes), registered at once (FormCreate). Folder questions they raise
  // are shown before the window is.
  explicit TMainForm(const std::vector<Text>& args = {}, QWidget* parent = nullptr);
  ~TMainForm() override;

  // The result window that the convert button fills and shows.
  void SetLogForm(TLogForm* logForm) { logForm_ = logForm; }
  // The help program; by default NamoruHelp beside this program's own file.
  void SetHelpProgramPath(const Text& path) { helpPath_ = path; }
  const Text& HelpProgramPath() const { return helpPath_; }
  // Asks for the rules file to open (save false) or to save to: a path, or
  // nothing when the user cancelled. By default the program's own dialog.
  using RulesFileChooser = std::function<std::optional<Text>(QWidget* parent, bool save)>;
  void SetRulesFileChooser(RulesFileChooser chooser) { rulesFileChooser_ = std::move(chooser); }
  // The clock that paces the progress in the title during a run.
  void SetProgressClock(ProgressPace::Clock clock) { progressClock_ = std::move(clock); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // --- Handlers ---------------------------------------------------------------
  void FormCreate(const std::vector<Text>& args);
  void DropPaths(const std::vector<Text>& paths);
  void mpBbtnAddClick();
  void mpSbtnUpClick();
  void mpSbtnDownClick();
  void mpBbtnEraseClick();
  void mpBbtnClrClick();
  void mpBtnHelpClick();
  void mpBbtnChangeClick();
  void mpBtnCancelClick();
  // The registered list's context menu.
  void ListMenuAboutToOpen();
  void ShowPlan();
  // The rules pane: shown (the window grows to hold it) or hidden.
  void ShowRules(bool show);
  // Puts the list in the order: the order of processing and of the numbers.
  void OrderList(FileOrder order, bool reverse);
  void BuildRulesPane();
  bool RulesShown() const;
  // Whether the rules pane is shown with a rule set.
  bool RulesInUse() const;
  // Whether a run could start: a switch on or a rule in use.
  bool AnythingToDo() const;
  // The settings of a run over the list as it stands: the panels', with the
  // pane's rules where it is shown, every new name made. Shows what is wrong
  // and gives nothing when the rules cannot be used.
  std::optional<ChangeSettings> RunSettings();
  // The panels' settings with the pane's time rules where it is shown;
  // nothing where a shift cannot be read.
  std::optional<ChangeSettings> SettingsWithTimeRules() const;
  // 規則を開く… and 規則を保存…; a rules file dropped on the window.
  void OpenRules();
  void SaveRules();
  // Reads the rules file at path into the panels and the pane; a file that
  // cannot be read changes nothing and is told in a message box.
  void OpenRulesFile(const Text& path);
  // Works the preview out anew for the list and the rules as they stand.
  void RestartPreview();

  // During a run: true when the event is held back from the widget it is
  // going to. Input to this window is, but for 中止 and Esc; input to a window
  // that the run opened (a sign-in, a message box) goes on.
  bool HeldBackDuringRun(QObject* watched, QEvent* event);
  class RunningState;

  // Fits the scroll range and sets the add caption, list buttons and sorting
  // from the number of entries; true when the list holds entries.
  bool UpdateListState();
  void UpdateChangeButton();

  MainControls ui_;
  TOptionPanels* options_ = nullptr;
  Text helpPath_;
  TLogForm* logForm_ = nullptr;
  TListMenu* listMenu_ = nullptr;
  TRulesPane* rules_ = nullptr;
  TPreviewModel* preview_ = nullptr;
  // The list's paths as the preview last took them; none once the list changed.
  std::shared_ptr<const std::vector<Text>> previewPaths_;
  // Gathers the changes of one event into one new preview.
  QTimer previewTimer_;
  RulesFileChooser rulesFileChooser_;
  // The order last chosen from the menu, which a rules file keeps.
  std::optional<FileOrder> order_;
  bool reverse_ = false;
  // True while a conversion runs: input is swallowed, not queued, but for
  // 中止 and Esc, which set stopRequested_.
  bool running_ = false;
  bool stopRequested_ = false;
  // Set once the input that waited from before the run has been let go.
  bool stopArmed_ = false;
  // The widget that a press let through during the run holds the pointer
  // until the release, as the window system's events go.
  QPointer<QWidget> pressed_;
  std::chrono::steady_clock::time_point runStarted_;
  // When the window system made the last mouse button event before the run
  // (input during a run leaves it as it is): the second click of a double
  // click is told by when it was made, also where it reaches the window late.
  unsigned long lastClickStamp_ = 0;
  ProgressPace::Clock progressClock_;
  bool centred_ = false;
};

}  // namespace namoru
