#include "Main.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QUrl>
#include <QValidator>

#include <memory>
#include <optional>

#include "ErrorDisplay.h"
#include "components/Folder.h"
#include "components/QtText.h"
#include "components/Scrolllistbox.h"
#include "components/UiFont.h"
#include "engine/ChangeLog.h"
#include "engine/Errors.h"
#include "engine/Path.h"
#include "engine/Run.h"
#include "engine/os/Os.h"
#include "engine/os/SmbPath.h"
#include "result/Log.h"

// Resources of a static library are registered by hand, from the global namespace.
static void InitConverterResources() { Q_INIT_RESOURCE(converter); }

namespace namoru {

namespace {

constexpr int kClientWidth = 738;
constexpr int kClientHeight = 471;
constexpr int kItemHeight = 12;

const QString kTitle = QStringLiteral("ナモル");

// An edit box takes only characters that the active code page can write, so
// that the text the run uses is the text the user sees.
class CodePageValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    return Representable(input) ? Acceptable : Invalid;
  }
};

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

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QRect rect) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setAccessibleName(caption);
  label->setGeometry(rect);
  return label;
}

QFrame* MakeFrame(QWidget* parent, const char* name, QRect rect) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QString::fromLatin1(name));
  frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  frame->setGeometry(rect);
  return frame;
}

// A switch standing on its frame's top edge.
QCheckBox* MakeSwitch(QWidget* parent, const char* name, const QString& caption, QFrame* frame) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setAccessibleName(caption);
  box->setAutoFillBackground(true);
  const QSize size = box->sizeHint();
  box->setGeometry(frame->x() + 8, frame->y() - size.height() / 2, size.width() + 4, size.height());
  box->raise();
  return box;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption, QPoint at) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setAccessibleName(caption);
  box->move(at);
  box->resize(box->sizeHint().width() + 4, box->sizeHint().height());
  return box;
}

QComboBox* MakeCombo(QWidget* parent, const char* name, const QString& accessibleName,
                     const QStringList& items, QRect rect) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromLatin1(name));
  combo->setAccessibleName(accessibleName);
  combo->addItems(items);
  combo->setEditable(false);
  combo->setAttribute(Qt::WA_InputMethodEnabled, false);
  combo->setMaxVisibleItems(16);
  combo->setGeometry(rect);
  return combo;
}

QStringList NumberItems(const QString& marker, int first, int last) {
  QStringList items{marker};
  for (int k = first; k <= last; ++k) items << QString::number(k);
  return items;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect rect) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAccessibleName(caption);
  button->setAutoDefault(false);
  button->setGeometry(rect);
  return button;
}

QIcon Picture(const char* name) {
  // Qt derives the greyed picture of the disabled state from the same drawing.
  return QIcon(QStringLiteral(":/converter/%1.svg").arg(QString::fromLatin1(name)));
}

}  // namespace

// --- Construction -------------------------------------------------------------

TMainForm::TMainForm(const std::vector<Text>& args, QWidget* parent)
    : QWidget(parent, Qt::Window), clock_([] { return QDateTime::currentDateTime(); }),
      helpPath_(DefaultHelpProgramPath()) {
  InitConverterResources();
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(kTitle);
  setAccessibleName(kTitle);
  setWindowIcon(Picture("namoru"));
  // Fixed single border: no maximize box, no resizing.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kClientWidth, kClientHeight);
  setFont(UiFont(12));
  setAcceptDrops(true);

  BuildControls();
  // Item 0 in every combo box: "後" and the "----" / "--" of the time boxes.
  for (QComboBox* combo : findChildren<QComboBox*>()) combo->setCurrentIndex(0);
  SetTabOrder();

  // Key preview: the window sees Esc before whichever control has the focus; the
  // same filter keeps input away while a run goes on.
  qApp->installEventFilter(this);

  FormCreate(args);
}

TMainForm::~TMainForm() { qApp->removeEventFilter(this); }

void TMainForm::SetLogForm(TLogForm* logForm) {
  logForm_ = logForm;
  if (logForm_) logForm_->SetRegisteredList(mpScrollListBox);
}

void TMainForm::BuildControls() {
  BuildListGroup();
  BuildNamePanel(false);
  BuildNamePanel(true);
  BuildDateTimePanel();
  BuildAttrPanel();
  BuildBottomButtons();
}

void TMainForm::BuildListGroup() {
  mpBvlList = MakeFrame(this, "mpBvlList", QRect(8, 10, 332, 453));
  mpLblList = MakeLabel(this, "mpLblList", QStringLiteral("変換ファイル一覧"), QRect(16, 3, 100, 14));
  mpLblList->setAutoFillBackground(true);
  mpLblList->resize(mpLblList->sizeHint().width() + 4, 14);

  mpScrollListBox = new TScrollListBox(this);
  mpScrollListBox->setObjectName(QStringLiteral("mpScrollListBox"));
  mpScrollListBox->setAccessibleName(QStringLiteral("変換ファイル一覧"));
  mpScrollListBox->setGeometry(16, 22, 316, 398);
  mpScrollListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  mpScrollListBox->SetItemHeight(std::max(kItemHeight, mpScrollListBox->fontMetrics().height()));
  mpScrollListBox->SetSorted(true);

  auto makeFlat = [this](const char* name, const QString& accessibleName, const char* picture, int x) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(accessibleName);
    button->setIcon(Picture(picture));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(x, 428, 28, 28);
    button->setEnabled(false);
    return button;
  };
  mpSbtnUp = makeFlat("mpSbtnUp", QStringLiteral("上へ"), "up", 16);
  mpSbtnDown = makeFlat("mpSbtnDown", QStringLiteral("下へ"), "down", 46);

  mpBbtnAdd = MakeButton(this, "mpBbtnAdd", QStringLiteral("登録"), QRect(80, 428, 82, 28));
  mpBbtnAdd->setIcon(Picture("add"));
  mpBbtnErase = MakeButton(this, "mpBbtnErase", QStringLiteral("解除"), QRect(165, 428, 82, 28));
  mpBbtnErase->setIcon(Picture("erase"));
  mpBbtnErase->setEnabled(false);
  mpBbtnClr = MakeButton(this, "mpBbtnClr", QStringLiteral("全解除"), QRect(250, 428, 82, 28));
  mpBbtnClr->setIcon(Picture("clear"));
  mpBbtnClr->setEnabled(false);

  mpOpenDialog = new QFileDialog(this, QStringLiteral("変換するファイルを選択してください！"));
  mpOpenDialog->setObjectName(QStringLiteral("mpOpenDialog"));
  mpOpenDialog->setFileMode(QFileDialog::ExistingFiles);
  mpOpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
  // A chosen link is registered as the link itself, not as its target; Qt's own
  // dialog, so that it speaks Japanese like the rest of the window.
  mpOpenDialog->setOptions(QFileDialog::DontResolveSymlinks | QFileDialog::DontUseNativeDialog);

  connect(mpSbtnUp, &QToolButton::clicked, this, &TMainForm::mpSbtnUpClick);
  connect(mpSbtnDown, &QToolButton::clicked, this, &TMainForm::mpSbtnDownClick);
  connect(mpBbtnAdd, &QPushButton::clicked, this, &TMainForm::mpBbtnAddClick);
  connect(mpBbtnErase, &QPushButton::clicked, this, &TMainForm::mpBbtnEraseClick);
  connect(mpBbtnClr, &QPushButton::clicked, this, &TMainForm::mpBbtnClrClick);
}

void TMainForm::BuildNamePanel(bool ext) {
  const int top = ext ? 92 : 12;
  const QString what = ext ? QStringLiteral("拡張子") : QStringLiteral("ファイル名");
  QFrame* frame = MakeFrame(this, ext ? "mpBvlExtName" : "mpBvlFileName", QRect(350, top, 380, 70));
  QCheckBox* box = MakeSwitch(this, ext ? "mpChkboxExtName" : "mpChkboxFileName", what + QStringLiteral("を変更する"), frame);

  const int row1 = top + 16;
  const int row2 = top + 42;
  const int lead = ext ? 52 : 68;
  QLabel* lbl1 = MakeLabel(this, ext ? "mpLblExtName1" : "mpLblFileName1", what + QStringLiteral("を"),
                           QRect(360, row1 + 3, lead, 16));
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::fromLatin1(ext ? "mpEdtExtName" : "mpEdtFileName"));
  edit->setAccessibleName(what + QStringLiteral("のテキスト"));
  edit->setGeometry(360 + lead, row1, 226 - lead, 22);
  edit->setValidator(new CodePageValidator(edit));
  edit->setAcceptDrops(false);  // a dropped file registers, it does not become text
  QLabel* lbl2 = MakeLabel(this, ext ? "mpLblExtName2" : "mpLblFileName2", QStringLiteral("の"), QRect(590, row1 + 3, 16, 16));
  QComboBox* combo = MakeCombo(this, ext ? "mpComboExtName" : "mpComboFileName", what + QStringLiteral("の連番位置"),
                               {QStringLiteral("後"), QStringLiteral("前")}, QRect(606, row1, 50, 22));
  QLabel* lbl4 = MakeLabel(this, ext ? "mpLblExtName4" : "mpLblFileName4", QStringLiteral("に"), QRect(660, row1 + 3, 16, 16));

  auto* start = new QLineEdit(this);
  start->setObjectName(QString::fromLatin1(ext ? "mpMedtExtName" : "mpMedtFileName"));
  start->setAccessibleName(what + QStringLiteral("の連番開始値"));
  // Ten positions, each a digit or a blank shown as a space.
  start->setInputMask(QStringLiteral("0000000000; "));
  start->setText(ext ? QString() : QStringLiteral("0"));
  start->setGeometry(360, row2, 90, 22);
  start->setAcceptDrops(false);
  QLabel* lbl3 = MakeLabel(this, ext ? "mpLblExtName3" : "mpLblFileName3",
                           QStringLiteral("からの連番を足し合わせたものに変換します"), QRect(456, row2 + 3, 268, 16));

  std::vector<QWidget*> panel{lbl1, lbl2, lbl3, lbl4, edit, start, combo};
  for (QWidget* w : panel) w->setEnabled(false);
  if (ext) {
    mpBvlExtName = frame, mpChkboxExtName = box, mpLblExtName1 = lbl1, mpLblExtName2 = lbl2;
    mpLblExtName3 = lbl3, mpLblExtName4 = lbl4, mpEdtExtName = edit, mpComboExtName = combo;
    mpMedtExtName = start, extPanel_ = panel;
    connect(box, &QCheckBox::clicked, this, &TMainForm::mpChkboxExtNameClick);
  } else {
    mpBvlFileName = frame, mpChkboxFileName = box, mpLblFileName1 = lbl1, mpLblFileName2 = lbl2;
    mpLblFileName3 = lbl3, mpLblFileName4 = lbl4, mpEdtFileName = edit, mpComboFileName = combo;
    mpMedtFileName = start, namePanel_ = panel;
    connect(box, &QCheckBox::clicked, this, &TMainForm::mpChkboxFileNameClick);
  }
}

void TMainForm::BuildDateTimePanel() {
  mpBvlDateTime = MakeFrame(this, "mpBvlDateTime", QRect(350, 172, 380, 138));
  mpChkboxDateTime = MakeSwitch(this, "mpChkboxDateTime", QStringLiteral("タイムスタンプを変更する"), mpBvlDateTime);
  connect(mpChkboxDateTime, &QCheckBox::clicked, this, &TMainForm::mpChkboxDateTimeClick);

  const QStringList years = NumberItems(QStringLiteral("----"), 1980, 2100);
  const QStringList months = NumberItems(QStringLiteral("--"), 1, 12);
  const QStringList days = NumberItems(QStringLiteral("--"), 1, 31);
  const QStringList hours = NumberItems(QStringLiteral("--"), 0, 23);
  const QStringList sixty = NumberItems(QStringLiteral("--"), 0, 59);

  struct Rows {
    QLabel** dateLabel;
    QLabel** timeLabel;
    QComboBox** combos[6];
    QLabel** units[6];
    QPushButton** today;
    QPushButton** now;
  };
  const Rows make{&mpLblFileMakeDate, &mpLblFileMakeTime,
                  {&mpComboFileMakeYear, &mpComboFileMakeMonth, &mpComboFileMakeDay, &mpComboFileMakeHour,
                   &mpComboFileMakeMin, &mpComboFileMakeSec},
                  {&mpLblFileMakeYear, &mpLblFileMakeMonth, &mpLblFileMakeDay, &mpLblFileMakeHour,
                   &mpLblFileMakeMin, &mpLblFileMakeSec},
                  &mpBtnFileMakeToday, &mpBtnFileMakeNow};
  const Rows update{&mpLblFileUpdateDate, &mpLblFileUpdateTime,
                    {&mpComboFileUpdateYear, &mpComboFileUpdateMonth, &mpComboFileUpdateDay,
                     &mpComboFileUpdateHour, &mpComboFileUpdateMin, &mpComboFileUpdateSec},
                    {&mpLblFileUpdateYear, &mpLblFileUpdateMonth, &mpLblFileUpdateDay, &mpLblFileUpdateHour,
                     &mpLblFileUpdateMin, &mpLblFileUpdateSec},
                    &mpBtnFileUpdateToday, &mpBtnFileUpdateNow};

  const char* unitNames[2][6] = {
      {"mpLblFileMakeYear", "mpLblFileMakeMonth", "mpLblFileMakeDay", "mpLblFileMakeHour", "mpLblFileMakeMin",
       "mpLblFileMakeSec"},
      {"mpLblFileUpdateYear", "mpLblFileUpdateMonth", "mpLblFileUpdateDay", "mpLblFileUpdateHour",
       "mpLblFileUpdateMin", "mpLblFileUpdateSec"}};
  const char* comboNames[2][6] = {
      {"mpComboFileMakeYear", "mpComboFileMakeMonth", "mpComboFileMakeDay", "mpComboFileMakeHour",
       "mpComboFileMakeMin", "mpComboFileMakeSec"},
      {"mpComboFileUpdateYear", "mpComboFileUpdateMonth", "mpComboFileUpdateDay", "mpComboFileUpdateHour",
       "mpComboFileUpdateMin", "mpComboFileUpdateSec"}};
  const QString unitCaptions[6] = {QStringLiteral("年"), QStringLiteral("月"), QStringLiteral("日"),
                                   QStringLiteral("時"), QStringLiteral("分"), QStringLiteral("秒")};
  const QString dateWord[2] = {QStringLiteral("作成日付"), QStringLiteral("更新日付")};
  const QString timeWord[2] = {QStringLiteral("作成時刻"), QStringLiteral("更新時刻")};
  const QStringList* itemLists[6] = {&years, &months, &days, &hours, &sixty, &sixty};
  // Columns: combo x and width, unit label x, shared by the date and time rows.
  const int comboX[3] = {456, 530, 594};
  const int comboW[3] = {58, 44, 44};
  const int unitX[3] = {516, 576, 640};

  for (int r = 0; r < 2; ++r) {
    const Rows& rows = r == 0 ? make : update;
    const int dateY = 188 + r * 58;
    const int timeY = dateY + 26;
    std::vector<QWidget*>& panel = dateTimePanel_;
    *rows.dateLabel = MakeLabel(this, r == 0 ? "mpLblFileMakeDate" : "mpLblFileUpdateDate",
                                QStringLiteral("ファイル") + dateWord[r], QRect(360, dateY + 3, 96, 16));
    *rows.timeLabel = MakeLabel(this, r == 0 ? "mpLblFileMakeTime" : "mpLblFileUpdateTime", timeWord[r],
                                QRect(372, timeY + 3, 84, 16));
    panel.push_back(*rows.dateLabel);
    panel.push_back(*rows.timeLabel);
    for (int f = 0; f < 6; ++f) {
      const int column = f % 3;
      const int y = f < 3 ? dateY : timeY;
      const QString accessible = (f < 3 ? dateWord[r] : timeWord[r]) + QStringLiteral(" ") + unitCaptions[f];
      *rows.combos[f] = MakeCombo(this, comboNames[r][f], accessible, *itemLists[f],
                                  QRect(comboX[column], y, comboW[column], 22));
      *rows.units[f] = MakeLabel(this, unitNames[r][f], unitCaptions[f], QRect(unitX[column], y + 3, 14, 16));
      panel.push_back(*rows.combos[f]);
      panel.push_back(*rows.units[f]);
    }
    *rows.today = MakeButton(this, r == 0 ? "mpBtnFileMakeToday" : "mpBtnFileUpdateToday",
                             QStringLiteral("< 今日"), QRect(658, dateY, 64, 22));
    *rows.now = MakeButton(this, r == 0 ? "mpBtnFileMakeNow" : "mpBtnFileUpdateNow", QStringLiteral("< 現在"),
                           QRect(658, timeY, 64, 22));
    panel.push_back(*rows.today);
    panel.push_back(*rows.now);
  }
  for (QWidget* w : dateTimePanel_) w->setEnabled(false);

  connect(mpBtnFileMakeToday, &QPushButton::clicked, this, &TMainForm::mpBtnFileMakeTodayClick);
  connect(mpBtnFileUpdateToday, &QPushButton::clicked, this, &TMainForm::mpBtnFileUpdateTodayClick);
  connect(mpBtnFileMakeNow, &QPushButton::clicked, this, &TMainForm::mpBtnFileMakeNowClick);
  connect(mpBtnFileUpdateNow, &QPushButton::clicked, this, &TMainForm::mpBtnFileUpdateNowClick);
}

void TMainForm::BuildAttrPanel() {
  mpBvlReadOnly = MakeFrame(this, "mpBvlReadOnly", QRect(350, 322, 380, 66));
  mpChkboxAttr = MakeSwitch(this, "mpChkboxAttr", QStringLiteral("属性を変更する"), mpBvlReadOnly);
  // Two columns: read-only above archive, hidden above system.
  mpChkboxReadOnly = MakeCheckBox(this, "mpChkboxReadOnly", QStringLiteral("読み取り専用"), QPoint(372, 338));
  mpChkboxHidden = MakeCheckBox(this, "mpChkboxHidden", QStringLiteral("隠しファイル"), QPoint(540, 338));
  mpChkboxArchive = MakeCheckBox(this, "mpChkboxArchive", QStringLiteral("アーカイブ"), QPoint(372, 362));
  mpChkboxSystem = MakeCheckBox(this, "mpChkboxSystem", QStringLiteral("システム"), QPoint(540, 362));
  attrPanel_ = {mpChkboxReadOnly, mpChkboxHidden, mpChkboxArchive, mpChkboxSystem};
  for (QWidget* w : attrPanel_) w->setEnabled(false);

  connect(mpChkboxAttr, &QCheckBox::clicked, this, &TMainForm::mpChkboxAttrClick);
  for (QWidget* w : attrPanel_) {
    connect(static_cast<QCheckBox*>(w), &QCheckBox::clicked, this, &TMainForm::mpChkboxDateTimeClick);
  }
}

void TMainForm::BuildBottomButtons() {
  mpBbtnChange = MakeButton(this, "mpBbtnChange", QStringLiteral("変換実行"), QRect(350, 408, 128, 52));
  mpBbtnChange->setFont(UiFont(15, true));
  mpBbtnChange->setIcon(Picture("change"));
  mpBbtnChange->setEnabled(false);
  mpBtnHelp = MakeButton(this, "mpBtnHelp", QStringLiteral("ヘルプ"), QRect(488, 408, 116, 52));
  mpBtnHelp->setFont(UiFont(15));
  mpBtnCancel = MakeButton(this, "mpBtnCancel", QStringLiteral("終了"), QRect(614, 408, 116, 52));
  mpBtnCancel->setFont(UiFont(15));

  connect(mpBbtnChange, &QPushButton::clicked, this, &TMainForm::mpBbtnChangeClick);
  connect(mpBtnHelp, &QPushButton::clicked, this, &TMainForm::mpBtnHelpClick);
  connect(mpBtnCancel, &QPushButton::clicked, this, &TMainForm::mpBtnCancelClick);
}

void TMainForm::SetTabOrder() {
  const std::vector<QWidget*> order{
      mpBbtnAdd,
      mpChkboxFileName, mpEdtFileName, mpComboFileName, mpMedtFileName,
      mpChkboxExtName, mpEdtExtName, mpComboExtName, mpMedtExtName,
      mpChkboxDateTime, mpComboFileMakeYear, mpComboFileMakeMonth, mpComboFileMakeDay, mpBtnFileMakeToday,
      mpComboFileMakeHour, mpComboFileMakeMin, mpComboFileMakeSec, mpBtnFileMakeNow,
      mpComboFileUpdateYear, mpComboFileUpdateMonth, mpComboFileUpdateDay, mpBtnFileUpdateToday,
      mpComboFileUpdateHour, mpComboFileUpdateMin, mpComboFileUpdateSec, mpBtnFileUpdateNow,
      mpChkboxAttr, mpChkboxReadOnly, mpChkboxHidden, mpChkboxArchive, mpChkboxSystem,
      mpBbtnChange, mpBtnCancel, mpBtnHelp,
      mpScrollListBox, mpBbtnErase, mpBbtnClr};
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
  // Labels and frames take no focus; the focus starts at the add button.
  mpBbtnAdd->setFocus();
}

// --- Start-up and shut-down -----------------------------------------------------

void TMainForm::FormCreate(const std::vector<Text>& args) {
  if (args.empty()) return;
  const Text cwd = TheOs().GetCurrentDirectory().value_or(Text("/"));
  for (const Text& arg : args) {
    // A relative argument is made absolute against the current folder before
    // each component is looked up as the folder stores it.
    const Text path = GetLongPath(MakeAbsolute(arg, cwd));
    if (IsFolder(path)) {
      AddFolder(path);
    } else {
      mpScrollListBox->Add(path);
    }
  }
  // The convert button stays as it is: no switch can be on yet.
  UpdateListState();
}

Text TMainForm::DefaultHelpProgramPath() {
  // The bytes of the link, not a decoded QString: the folder may have a name
  // that is no valid text.
  const Result<Text> self = TheOs().ProgramPath();
  return JoinPath(self ? ParentFolder(*self) : Text("."), "NamoruHelp");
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
  if (running_ && IsUserInput(event->type())) return true;  // neither acted on nor queued
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = static_cast<QWidget*>(watched);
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

// --- Registration -------------------------------------------------------------

bool TMainForm::IsFolder(const Text& path) const {
  const std::uint32_t attr = TheOs().GetFileAttributes(path);
  return attr != kAttrFailed && (attr & kAttrDirectory) != 0;
}

bool TMainForm::AddFolder(const Text& path) {
  if (walkVisited_) return AddFolderWalk(path);
  std::set<std::pair<dev_t, ino_t>> visited;
  walkVisited_ = &visited;
  bool result = true;
  try {
    result = AddFolderWalk(path);
  } catch (...) {
    walkVisited_ = nullptr;
    throw;
  }
  walkVisited_ = nullptr;
  return result;
}

bool TMainForm::AddFolderWalk(const Text& path) {
  // A folder already entered in this walk (a link that loops back, or a second
  // link to the same folder) is passed over without a question.
  if (const auto id = TheOs().Identify(path)) {
    if (!walkVisited_->insert(id->Key()).second) return true;
  }

  if (isVisible()) {
    raise();
    activateWindow();
  }
  QMessageBox question(QMessageBox::NoIcon, kTitle,
                       ToQString(path + SysText(" フォルダ内のファイルを選択しますか？")),
                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, isVisible() ? this : nullptr);
  question.setDefaultButton(QMessageBox::Yes);
  question.setWindowModality(Qt::ApplicationModal);
  const int answer = question.exec();
  if (answer == QMessageBox::Cancel) return false;
  if (answer != QMessageBox::Yes) return true;

  RegisterFolderFiles(path);
  return true;
}

void TMainForm::RegisterFolderFiles(const Text& path) {
  TFolder folder(this);
  if (folder.Open(path)) {
    const Text name = folder.GetFolderName();
    std::vector<Text> files;
    files.reserve(static_cast<std::size_t>(folder.GetFileNo()));
    for (int i = 0; i < folder.GetFileNo(); ++i) files.push_back(JoinPath(name, folder.Files(i)));
    // Every file of the folder is in the list before its first subfolder is asked about.
    mpScrollListBox->AddRange(std::move(files));
    for (int j = 0; j < folder.GetFolderNo(); ++j) {
      if (!AddFolderWalk(JoinPath(name, folder.Folders(j)))) break;
    }
  }
  folder.Close();
}

std::vector<Text> TMainForm::PathsFromUriList(const QByteArray& uriList) {
  std::vector<Text> paths;
  for (QByteArray line : uriList.split('\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    if (!line.startsWith("file:")) continue;
    QByteArray rest = line.mid(5);
    if (rest.startsWith("//")) {
      rest = rest.mid(2);
      const qsizetype slash = rest.indexOf('/');
      if (slash < 0) continue;
      const QByteArray host = rest.left(slash);
      // Another machine's file is no local path.
      if (!host.isEmpty() && host != "localhost") continue;
      rest = rest.mid(slash);
    }
    // Percent-decoded to bytes, never through QString: a name that is no valid
    // text keeps its bytes and still names its file.
    const QByteArray bytes = QByteArray::fromPercentEncoding(rest);
    if (!bytes.isEmpty()) paths.push_back(ToText(bytes));
  }
  return paths;
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  const QMimeData* mime = event->mimeData();
  std::vector<Text> paths;
  if (mime->hasFormat(QStringLiteral("text/uri-list"))) {
    paths = PathsFromUriList(mime->data(QStringLiteral("text/uri-list")));
  } else {
    for (const QUrl& url : mime->urls()) {
      if (url.isLocalFile()) {
        paths.push_back(ToText(QFile::encodeName(url.toLocalFile())));
      } else if (url.scheme() == QStringLiteral("smb")) {
        // A file on a share as the file manager names it: escaped UTF-8.
        if (std::optional<Text> path = DecodeSmbArgument(ToText(url.toEncoded()))) paths.push_back(*path);
      }
    }
  }
  event->acceptProposedAction();
  // The folder questions run after the drop has been answered, so the program the
  // files were dragged from is not kept waiting while they are shown.
  // A drop that arrived just before a run started has no effect on it.
  QMetaObject::invokeMethod(
      this, [this, paths = std::move(paths)] { if (!running_) DropPaths(paths); }, Qt::QueuedConnection);
}

void TMainForm::DropPaths(const std::vector<Text>& paths) {
  if (paths.empty()) return;
  std::vector<Text> files;
  for (const Text& path : paths) {
    // Dropped paths are taken as they come, without the long-name walk.
    if (IsFolder(path)) {
      mpScrollListBox->AddRange(std::move(files));
      files.clear();
      AddFolder(path);  // a Cancel in one folder does not stop the other paths
    } else {
      files.push_back(path);
    }
  }
  mpScrollListBox->AddRange(std::move(files));
  UpdateListState();
  UpdateChangeButton();
}

void TMainForm::mpBbtnAddClick() {
  if (mpOpenDialog->exec() == QDialog::Accepted) {
    std::vector<Text> files;
    // The dialog's names were decoded from the file system's bytes as UTF-8;
    // encodeName gives those bytes back, whatever the code page.
    for (const QString& file : mpOpenDialog->selectedFiles()) files.push_back(ToText(QFile::encodeName(file)));
    mpScrollListBox->AddRange(std::move(files));
  }
  UpdateListState();
  UpdateChangeButton();
}

bool TMainForm::UpdateListState() {
  mpScrollListBox->DispHorzScrollBar();
  const bool hasEntries = mpScrollListBox->Count() > 0;
  const QString caption = hasEntries ? QStringLiteral("追加") : QStringLiteral("登録");
  mpBbtnAdd->setText(caption);
  mpBbtnAdd->setAccessibleName(caption);
  for (QWidget* w : std::initializer_list<QWidget*>{mpBbtnErase, mpBbtnClr, mpSbtnUp, mpSbtnDown}) {
    w->setEnabled(hasEntries);
  }
  mpScrollListBox->SetSorted(!hasEntries);
  return hasEntries;
}

// --- List editing ---------------------------------------------------------------

void TMainForm::mpBbtnEraseClick() {
  mpScrollListBox->DeleteMarked(mpScrollListBox->SelectionMarks());
  UpdateListState();
  UpdateChangeButton();
}

void TMainForm::mpBbtnClrClick() {
  mpScrollListBox->Clear();
  UpdateListState();
  UpdateChangeButton();
}

void TMainForm::mpSbtnUpClick() {
  std::vector<Text> lines = mpScrollListBox->Items();
  std::vector<bool> marks = mpScrollListBox->SelectionMarks();
  bool moved = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (marks[i] && !marks[i - 1]) {
      std::swap(lines[i - 1], lines[i]);
      marks[i] = false;
      marks[i - 1] = true;
      moved = true;
    }
  }
  if (moved) mpScrollListBox->SetLinesAndMarks(std::move(lines), marks);
}

void TMainForm::mpSbtnDownClick() {
  std::vector<Text> lines = mpScrollListBox->Items();
  std::vector<bool> marks = mpScrollListBox->SelectionMarks();
  bool moved = false;
  for (std::size_t i = lines.size() < 2 ? 0 : lines.size() - 1; i-- > 0;) {
    if (marks[i] && !marks[i + 1]) {
      std::swap(lines[i], lines[i + 1]);
      marks[i] = false;
      marks[i + 1] = true;
      moved = true;
    }
  }
  if (moved) mpScrollListBox->SetLinesAndMarks(std::move(lines), marks);
}

// --- Option panels ----------------------------------------------------------------

void TMainForm::SetPanelEnabled(const std::vector<QWidget*>& controls, bool enabled) {
  for (QWidget* w : controls) w->setEnabled(enabled);
}

void TMainForm::mpChkboxFileNameClick() {
  SetPanelEnabled(namePanel_, mpChkboxFileName->isChecked());
  UpdateChangeButton();
}

void TMainForm::mpChkboxExtNameClick() {
  SetPanelEnabled(extPanel_, mpChkboxExtName->isChecked());
  UpdateChangeButton();
}

void TMainForm::mpChkboxDateTimeClick() {
  SetPanelEnabled(dateTimePanel_, mpChkboxDateTime->isChecked());
  UpdateChangeButton();
}

void TMainForm::mpChkboxAttrClick() {
  SetPanelEnabled(attrPanel_, mpChkboxAttr->isChecked());
  UpdateChangeButton();
}

void TMainForm::UpdateChangeButton() {
  const bool anySwitch = mpChkboxFileName->isChecked() || mpChkboxExtName->isChecked() ||
                         mpChkboxDateTime->isChecked() || mpChkboxAttr->isChecked();
  mpBbtnChange->setEnabled(anySwitch && mpScrollListBox->Count() > 0);
}

void TMainForm::SetToday(QComboBox* year, QComboBox* month, QComboBox* day) {
  const QDate today = clock_().date();
  int y = today.year();
  if (y < 1980 || y > 2100) y = 1980;  // out of the list's range: its first year
  year->setCurrentIndex(y - 1979);
  month->setCurrentIndex(today.month());
  day->setCurrentIndex(today.day());
}

void TMainForm::SetNow(QComboBox* hour, QComboBox* min, QComboBox* sec) {
  const QTime now = clock_().time();
  hour->setCurrentIndex(now.hour() + 1);
  min->setCurrentIndex(now.minute() + 1);
  sec->setCurrentIndex(now.second() + 1);
}

void TMainForm::mpBtnFileMakeTodayClick() { SetToday(mpComboFileMakeYear, mpComboFileMakeMonth, mpComboFileMakeDay); }

void TMainForm::mpBtnFileUpdateTodayClick() {
  SetToday(mpComboFileUpdateYear, mpComboFileUpdateMonth, mpComboFileUpdateDay);
}

void TMainForm::mpBtnFileMakeNowClick() { SetNow(mpComboFileMakeHour, mpComboFileMakeMin, mpComboFileMakeSec); }

void TMainForm::mpBtnFileUpdateNowClick() {
  SetNow(mpComboFileUpdateHour, mpComboFileUpdateMin, mpComboFileUpdateSec);
}

void TMainForm::mpBtnHelpClick() {
  // Started directly, no shell; a missing help program is not reported.
  TheOs().StartProgram(helpPath_);
}

ChangeSettings TMainForm::ReadSettings() const {
  auto text = [](const QLineEdit* edit) { return FromQString(edit->text()).value_or(Text()); };
  // The start boxes give all ten positions, blanks as spaces.
  auto start = [](const QLineEdit* edit) { return ToText(edit->displayText().toLatin1()); };
  auto choice = [](QComboBox* y, QComboBox* mo, QComboBox* d, QComboBox* h, QComboBox* mi, QComboBox* s) {
    TimeChoice c;
    c.Year = YearFromItem(y->currentIndex());
    c.Month = MonthFromItem(mo->currentIndex());
    c.Day = DayFromItem(d->currentIndex());
    c.Hour = HourFromItem(h->currentIndex());
    c.Min = MinSecFromItem(mi->currentIndex());
    c.Sec = MinSecFromItem(s->currentIndex());
    return c;
  };
  ChangeSettings s;
  s.ChangeFileName = mpChkboxFileName->isChecked();
  s.FileNameText = text(mpEdtFileName);
  s.FileNameStart = start(mpMedtFileName);
  s.FileNamePos = mpComboFileName->currentIndex() == 0 ? SerialPos::After : SerialPos::Before;
  s.ChangeExtName = mpChkboxExtName->isChecked();
  s.ExtNameText = text(mpEdtExtName);
  s.ExtNameStart = start(mpMedtExtName);
  s.ExtNamePos = mpComboExtName->currentIndex() == 0 ? SerialPos::After : SerialPos::Before;
  s.ChangeDateTime = mpChkboxDateTime->isChecked();
  s.FileMake = choice(mpComboFileMakeYear, mpComboFileMakeMonth, mpComboFileMakeDay, mpComboFileMakeHour,
                      mpComboFileMakeMin, mpComboFileMakeSec);
  s.FileUpdate = choice(mpComboFileUpdateYear, mpComboFileUpdateMonth, mpComboFileUpdateDay,
                        mpComboFileUpdateHour, mpComboFileUpdateMin, mpComboFileUpdateSec);
  s.ChangeAttr = mpChkboxAttr->isChecked();
  s.ReadOnly = mpChkboxReadOnly->isChecked();
  s.Hidden = mpChkboxHidden->isChecked();
  s.System = mpChkboxSystem->isChecked();
  s.Archive = mpChkboxArchive->isChecked();
  return s;
}

// --- The conversion run -----------------------------------------------------------

void TMainForm::mpBbtnChangeClick() {
  if (running_ || logForm_ == nullptr) return;
  if (!(mpChkboxFileName->isChecked() || mpChkboxExtName->isChecked() || mpChkboxDateTime->isChecked() ||
        mpChkboxAttr->isChecked())) {
    return;
  }
  if (mpScrollListBox->Count() == 0) return;
  // The errors of a run never cross the event loop: they end here, in the
  // exception display, and the run's lines and records go with them so that the
  // next run starts afresh.
  try {
    RunConversionAndShowResult();
  } catch (const ConversionError& error) {
    logForm_->ReleaseRun();
    ShowExceptionDisplay(this, error.Message());
  } catch (const std::exception& error) {
    logForm_->ReleaseRun();
    ShowExceptionDisplay(this, Text(error.what()));
  }
}

void TMainForm::RunConversionAndShowResult() {
  const ChangeSettings settings = ReadSettings();
  logForm_->ReleaseRun();
  logForm_->SetChangeLogList(std::make_unique<ChangeLogList>());
  logForm_->SetTimeSetting(settings.ChangeDateTime);

  // Set for the length of the run, whichever way it ends.
  struct RunningFlag {
    bool& flag;
    explicit RunningFlag(bool& f) : flag(f) { flag = true; }
    ~RunningFlag() { flag = false; }
  };
  std::optional<RunningFlag> running(std::in_place, running_);
  const PathSource paths = [this](std::size_t i) -> std::optional<Text> {
    if (i < static_cast<std::size_t>(mpScrollListBox->Count())) return mpScrollListBox->Item(static_cast<int>(i));
    return std::nullopt;
  };
  // After each file the windows repaint; input meanwhile is swallowed by the
  // event filter, so nothing changes the list or the options under the run.
  RunConversion(paths, settings, *logForm_->GetChangeLogList(), logForm_->Log(),
                [](std::size_t) { QCoreApplication::processEvents(); });
  running.reset();

  logForm_->ShowModal();
  if (!UpdateListState()) focusNextChild();
  UpdateChangeButton();
}

}  // namespace namoru
