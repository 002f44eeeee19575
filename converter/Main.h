#pragma once
// TMainForm, the converter's main window: the registered-file list with its
// buttons, the four option panels, and the convert, help and exit buttons.
// The window holds no data of its own beyond its controls: the registered list
// is the list box's lines, the options are the controls' values.

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "engine/Settings.h"
#include "engine/Text.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace namoru {

class TLogForm;
class TScrollListBox;

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  // The clock behind the "< 今日" and "< 現在" buttons; tests set a fixed one.
  using Clock = std::function<QDateTime()>;

  // Builds the window; args are the command-line paths as the system passed
  // them (bytes), registered at once (FormCreate). Folder questions they raise
  // are shown before the window is.
  explicit TMainForm(const std::vector<Text>& args = {}, QWidget* parent = nullptr);
  ~TMainForm() override;

  void SetClock(Clock clock) { clock_ = std::move(clock); }
  // The help program; by default NamoruHelp beside this program's own file.
  void SetHelpProgramPath(const Text& path) { helpPath_ = path; }
  const Text& HelpProgramPath() const { return helpPath_; }
  // The result window that the convert button fills and shows.
  void SetLogForm(TLogForm* logForm);

  // Asks whether the folder's files are to be registered, registers them, then
  // asks about each subfolder. False only when this folder's question was
  // answered with Cancel.
  bool AddFolder(const Text& path);
  // Fits the scroll range and sets the add caption, list buttons and sorting
  // from the number of entries; true when the list holds entries.
  bool UpdateListState();
  void UpdateChangeButton();

  // The option panels as the run takes them.
  ChangeSettings ReadSettings() const;

  // The registered paths, in this order; a drop of them as the window receives
  // it (used by the drop handler and by tests that cannot drag).
  void DropPaths(const std::vector<Text>& paths);

  // The folder of this program's own file with NamoruHelp joined to it.
  static Text DefaultHelpProgramPath();
  // Paths of a text/uri-list, percent-decoded to their original bytes; only
  // local file URLs count.
  static std::vector<Text> PathsFromUriList(const QByteArray& uriList);

  // --- Handlers ---------------------------------------------------------------
  void FormCreate(const std::vector<Text>& args);
  void mpBtnCancelClick();
  void mpBbtnAddClick();
  void mpSbtnUpClick();
  void mpSbtnDownClick();
  void mpBbtnEraseClick();
  void mpBbtnClrClick();
  void mpChkboxFileNameClick();
  void mpChkboxExtNameClick();
  void mpChkboxDateTimeClick();
  void mpChkboxAttrClick();
  void mpBtnFileMakeTodayClick();
  void mpBtnFileUpdateTodayClick();
  void mpBtnFileMakeNowClick();
  void mpBtnFileUpdateNowClick();
  void mpBtnHelpClick();
  void mpBbtnChangeClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void BuildListGroup();
  void BuildNamePanel(bool ext);
  void BuildDateTimePanel();
  void BuildAttrPanel();
  void BuildBottomButtons();
  void SetTabOrder();
  void SetPanelEnabled(const std::vector<QWidget*>& controls, bool enabled);
  bool IsFolder(const Text& path) const;
  void RegisterFolderFiles(const Text& path);
  bool AddFolderWalk(const Text& path);
  void SetToday(QComboBox* year, QComboBox* month, QComboBox* day);
  void SetNow(QComboBox* hour, QComboBox* min, QComboBox* sec);
  void RunConversionAndShowResult();

 public:
  // --- Controls, named as the window description names them ------------------
  QFrame* mpBvlList = nullptr;
  QLabel* mpLblList = nullptr;
  TScrollListBox* mpScrollListBox = nullptr;
  QToolButton* mpSbtnUp = nullptr;
  QToolButton* mpSbtnDown = nullptr;
  QPushButton* mpBbtnAdd = nullptr;
  QPushButton* mpBbtnErase = nullptr;
  QPushButton* mpBbtnClr = nullptr;
  QFileDialog* mpOpenDialog = nullptr;

  QFrame* mpBvlFileName = nullptr;
  QCheckBox* mpChkboxFileName = nullptr;
  QLabel* mpLblFileName1 = nullptr;
  QLabel* mpLblFileName2 = nullptr;
  QLabel* mpLblFileName3 = nullptr;
  QLabel* mpLblFileName4 = nullptr;
  QLineEdit* mpEdtFileName = nullptr;
  QComboBox* mpComboFileName = nullptr;
  QLineEdit* mpMedtFileName = nullptr;

  QFrame* mpBvlExtName = nullptr;
  QCheckBox* mpChkboxExtName = nullptr;
  QLabel* mpLblExtName1 = nullptr;
  QLabel* mpLblExtName2 = nullptr;
  QLabel* mpLblExtName3 = nullptr;
  QLabel* mpLblExtName4 = nullptr;
  QLineEdit* mpEdtExtName = nullptr;
  QComboBox* mpComboExtName = nullptr;
  QLineEdit* mpMedtExtName = nullptr;

  QFrame* mpBvlDateTime = nullptr;
  QCheckBox* mpChkboxDateTime = nullptr;
  QLabel* mpLblFileMakeDate = nullptr;
  QLabel* mpLblFileMakeTime = nullptr;
  QLabel* mpLblFileUpdateDate = nullptr;
  QLabel* mpLblFileUpdateTime = nullptr;
  QComboBox* mpComboFileMakeYear = nullptr;
  QComboBox* mpComboFileMakeMonth = nullptr;
  QComboBox* mpComboFileMakeDay = nullptr;
  QComboBox* mpComboFileMakeHour = nullptr;
  QComboBox* mpComboFileMakeMin = nullptr;
  QComboBox* mpComboFileMakeSec = nullptr;
  QComboBox* mpComboFileUpdateYear = nullptr;
  QComboBox* mpComboFileUpdateMonth = nullptr;
  QComboBox* mpComboFileUpdateDay = nullptr;
  QComboBox* mpComboFileUpdateHour = nullptr;
  QComboBox* mpComboFileUpdateMin = nullptr;
  QComboBox* mpComboFileUpdateSec = nullptr;
  QLabel* mpLblFileMakeYear = nullptr;
  QLabel* mpLblFileMakeMonth = nullptr;
  QLabel* mpLblFileMakeDay = nullptr;
  QLabel* mpLblFileMakeHour = nullptr;
  QLabel* mpLblFileMakeMin = nullptr;
  QLabel* mpLblFileMakeSec = nullptr;
  QLabel* mpLblFileUpdateYear = nullptr;
  QLabel* mpLblFileUpdateMonth = nullptr;
  QLabel* mpLblFileUpdateDay = nullptr;
  QLabel* mpLblFileUpdateHour = nullptr;
  QLabel* mpLblFileUpdateMin = nullptr;
  QLabel* mpLblFileUpdateSec = nullptr;
  QPushButton* mpBtnFileMakeToday = nullptr;
  QPushButton* mpBtnFileUpdateToday = nullptr;
  QPushButton* mpBtnFileMakeNow = nullptr;
  QPushButton* mpBtnFileUpdateNow = nullptr;

  QFrame* mpBvlReadOnly = nullptr;
  QCheckBox* mpChkboxAttr = nullptr;
  QCheckBox* mpChkboxReadOnly = nullptr;
  QCheckBox* mpChkboxHidden = nullptr;
  QCheckBox* mpChkboxArchive = nullptr;
  QCheckBox* mpChkboxSystem = nullptr;

  QPushButton* mpBbtnChange = nullptr;
  QPushButton* mpBtnHelp = nullptr;
  QPushButton* mpBtnCancel = nullptr;

 private:
  std::vector<QWidget*> namePanel_;
  std::vector<QWidget*> extPanel_;
  std::vector<QWidget*> dateTimePanel_;
  std::vector<QWidget*> attrPanel_;

  Clock clock_;
  Text helpPath_;
  TLogForm* logForm_ = nullptr;
  // Folders entered by the folder walk under way (device and inode), so that a
  // link that loops back is not entered again; null outside a walk.
  std::set<std::pair<dev_t, ino_t>>* walkVisited_ = nullptr;
  // True while a conversion runs: input is swallowed, not queued.
  bool running_ = false;
  bool centred_ = false;
};

}  // namespace namoru
