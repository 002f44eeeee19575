#include "Layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QValidator>

#include <algorithm>
#include <variant>

#include "OpenDialog.h"
#include "components/QtText.h"
#include "components/Scrolllistbox.h"
#include "components/UiFont.h"

namespace namoru {

namespace {

constexpr int kItemHeight = 12;

// An edit box takes only characters that the active code page can write, so
// that the text the run uses is the text the user sees.
class CodePageValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override { return Representable(input) ? Acceptable : Invalid; }
};

QIcon Picture(const char* name) {
  // Qt derives the greyed picture of the disabled state from the same drawing.
  return QIcon(QStringLiteral(":/converter/%1.svg").arg(QString::fromLatin1(name)));
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& caption, QRect rect) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(name);
  label->setAccessibleName(caption);
  label->setGeometry(rect);
  return label;
}

QFrame* MakeFrame(QWidget* parent, const QString& name, QRect rect) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
  frame->setGeometry(rect);
  return frame;
}

// A switch standing on its frame's top edge.
QCheckBox* MakeSwitch(QWidget* parent, const QString& name, const QString& caption, QFrame* frame) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  box->setAccessibleName(caption);
  box->setAutoFillBackground(true);
  const QSize size = box->sizeHint();
  box->setGeometry(frame->x() + 8, frame->y() - size.height() / 2, size.width() + 4, size.height());
  box->raise();
  return box;
}

QCheckBox* MakeCheckBox(QWidget* parent, const QString& name, const QString& caption, QPoint at) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(name);
  box->setAccessibleName(caption);
  box->move(at);
  box->resize(box->sizeHint().width() + 4, box->sizeHint().height());
  return box;
}

QComboBox* MakeCombo(QWidget* parent, const QString& name, const QString& accessibleName, const QStringList& items,
                     QRect rect) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  combo->setAccessibleName(accessibleName);
  // Qt on Linux reports a drop-down's current value as its accessible name, so
  // its fixed name reaches an assistive tool as its description.
  combo->setAccessibleDescription(accessibleName);
  combo->addItems(items);
  combo->setEditable(false);
  combo->setAttribute(Qt::WA_InputMethodEnabled, false);
  combo->setMaxVisibleItems(16);
  combo->setGeometry(rect);
  return combo;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& caption, QRect rect) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setAccessibleName(caption);
  button->setAutoDefault(false);
  button->setGeometry(rect);
  return button;
}

QToolButton* MakeFlatButton(QWidget* parent, const QString& name, const QString& accessibleName, const char* picture,
                            int x) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAccessibleName(accessibleName);
  button->setIcon(Picture(picture));
  button->setIconSize(QSize(16, 16));
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setGeometry(x, 428, 28, 28);
  return button;
}

// --- The registered list ------------------------------------------------------

ListControls BuildList(QWidget* form) {
  ListControls c;
  c.frame = MakeFrame(form, QStringLiteral("mpBvlList"), QRect(8, 10, 332, 453));
  c.label = MakeLabel(form, QStringLiteral("mpLblList"), QStringLiteral("変換ファイル一覧"), QRect(16, 3, 100, 14));
  c.label->setAutoFillBackground(true);
  c.label->resize(c.label->sizeHint().width() + 4, 14);

  c.box = new TScrollListBox(form);
  c.box->setObjectName(QStringLiteral("mpScrollListBox"));
  c.box->setAccessibleName(QStringLiteral("変換ファイル一覧"));
  c.box->setGeometry(16, 22, 316, 398);
  c.box->setSelectionMode(QAbstractItemView::ExtendedSelection);
  c.box->SetItemHeight(std::max(kItemHeight, c.box->fontMetrics().height()));
  c.box->SetSorted(true);

  c.up = MakeFlatButton(form, QStringLiteral("mpSbtnUp"), QStringLiteral("上へ"), "up", 16);
  c.down = MakeFlatButton(form, QStringLiteral("mpSbtnDown"), QStringLiteral("下へ"), "down", 46);
  c.add = MakeButton(form, QStringLiteral("mpBbtnAdd"), QStringLiteral("登録"), QRect(80, 428, 82, 28));
  c.add->setIcon(Picture("add"));
  c.erase = MakeButton(form, QStringLiteral("mpBbtnErase"), QStringLiteral("解除"), QRect(165, 428, 82, 28));
  c.erase->setIcon(Picture("erase"));
  c.clear = MakeButton(form, QStringLiteral("mpBbtnClr"), QStringLiteral("全解除"), QRect(250, 428, 82, 28));
  c.clear->setIcon(Picture("clear"));
  // Nothing to move or remove in an empty list.
  for (QWidget* w : std::initializer_list<QWidget*>{c.up, c.down, c.erase, c.clear}) w->setEnabled(false);

  // The program's own open dialog (mpOpenDialog): several files at once, no
  // file type filter, a chosen link returned as the link itself.
  c.openDialog = new TOpenDialog(form);
  return c;
}

// --- The file-name and extension panels ---------------------------------------

// The two panels differ in their place, their word and the width of their
// first label; every control name carries the panel's stem ("FileName" or
// "ExtName").
struct NamePanelRow {
  const char* stem;
  QString what;
  int top;   // the frame's top edge
  int lead;  // the width of the "…を" label in front of the text box
  QString start;
};

NamePanelControls BuildNamePanel(QWidget* form, const NamePanelRow& row) {
  const QString stem = QString::fromLatin1(row.stem);
  auto name = [&stem](const char* kind, const char* suffix = "") {
    return QString::fromLatin1(kind) + stem + QString::fromLatin1(suffix);
  };
  const int row1 = row.top + 16;
  const int row2 = row.top + 42;

  NamePanelControls c;
  c.frame = MakeFrame(form, name("mpBvl"), QRect(350, row.top, 380, 70));
  c.on = MakeSwitch(form, name("mpChkbox"), row.what + QStringLiteral("を変更する"), c.frame);

  QLabel* lbl1 =
      MakeLabel(form, name("mpLbl", "1"), row.what + QStringLiteral("を"), QRect(360, row1 + 3, row.lead, 16));
  c.text = new QLineEdit(form);
  c.text->setObjectName(name("mpEdt"));
  c.text->setAccessibleName(row.what + QStringLiteral("のテキスト"));
  c.text->setGeometry(360 + row.lead, row1, 226 - row.lead, 22);
  c.text->setValidator(new CodePageValidator(c.text));
  c.text->setAcceptDrops(false);  // a dropped file registers, it does not become text
  QLabel* lbl2 = MakeLabel(form, name("mpLbl", "2"), QStringLiteral("の"), QRect(590, row1 + 3, 16, 16));
  c.position = MakeCombo(form, name("mpCombo"), row.what + QStringLiteral("の連番位置"),
                         {QStringLiteral("後"), QStringLiteral("前")}, QRect(606, row1, 50, 22));
  QLabel* lbl4 = MakeLabel(form, name("mpLbl", "4"), QStringLiteral("に"), QRect(660, row1 + 3, 16, 16));
  lbl4->setBuddy(c.position);  // the label right behind a drop-down labels it

  c.start = new QLineEdit(form);
  c.start->setObjectName(name("mpMedt"));
  c.start->setAccessibleName(row.what + QStringLiteral("の連番開始値"));
  // Ten positions, each a digit or a blank shown as a space.
  c.start->setInputMask(QStringLiteral("0000000000; "));
  c.start->setText(row.start);
  c.start->setGeometry(360, row2, 90, 22);
  c.start->setAcceptDrops(false);
  QLabel* lbl3 = MakeLabel(form, name("mpLbl", "3"), QStringLiteral("からの連番を足し合わせたものに変換します"),
                           QRect(456, row2 + 3, 268, 16));

  c.panel = {lbl1, lbl2, lbl3, lbl4, c.text, c.start, c.position};
  return c;
}

// --- The timestamp panel ------------------------------------------------------

enum class Numbers { Years, Months, Days, Hours, Sixty };

QStringList NumberItems(Numbers numbers) {
  auto items = [](const QString& marker, int first, int last) {
    QStringList list{marker};
    for (int k = first; k <= last; ++k) list << QString::number(k);
    return list;
  };
  switch (numbers) {
    case Numbers::Years: return items(QStringLiteral("----"), 1980, 2100);
    case Numbers::Months: return items(QStringLiteral("--"), 1, 12);
    case Numbers::Days: return items(QStringLiteral("--"), 1, 31);
    case Numbers::Hours: return items(QStringLiteral("--"), 0, 23);
    case Numbers::Sixty: break;
  }
  return items(QStringLiteral("--"), 0, 59);
}

template <typename T>
using TimeField = T* TimePanelControls::*;

// One control of the panel. A label's or a button's caption is also its
// accessible name; a combo box shows numbers and is named by its line and unit.
// The unit labels have no field: nothing but the switch refers to them.
struct TimeControl {
  std::variant<TimeField<QLabel>, TimeField<QComboBox>, TimeField<QPushButton>> field;
  const char* name;
  const char* caption;
  QRect rect;
  Numbers numbers = Numbers::Sixty;
};

using P = TimePanelControls;
constexpr TimeField<QLabel> kNoField = nullptr;

// In the order they are built: per time, the two line labels, each combo box
// followed by its unit, then the two buttons.
const TimeControl kTimeControls[] = {
    {kNoField, "mpLblFileMakeDate", "ファイル作成日付", {360, 191, 96, 16}},
    {kNoField, "mpLblFileMakeTime", "作成時刻", {372, 217, 84, 16}},
    {&P::makeYear, "mpComboFileMakeYear", "作成日付 年", {456, 188, 58, 22}, Numbers::Years},
    {kNoField, "mpLblFileMakeYear", "年", {516, 191, 14, 16}},
    {&P::makeMonth, "mpComboFileMakeMonth", "作成日付 月", {530, 188, 44, 22}, Numbers::Months},
    {kNoField, "mpLblFileMakeMonth", "月", {576, 191, 14, 16}},
    {&P::makeDay, "mpComboFileMakeDay", "作成日付 日", {594, 188, 44, 22}, Numbers::Days},
    {kNoField, "mpLblFileMakeDay", "日", {640, 191, 14, 16}},
    {&P::makeHour, "mpComboFileMakeHour", "作成時刻 時", {456, 214, 58, 22}, Numbers::Hours},
    {kNoField, "mpLblFileMakeHour", "時", {516, 217, 14, 16}},
    {&P::makeMin, "mpComboFileMakeMin", "作成時刻 分", {530, 214, 44, 22}, Numbers::Sixty},
    {kNoField, "mpLblFileMakeMin", "分", {576, 217, 14, 16}},
    {&P::makeSec, "mpComboFileMakeSec", "作成時刻 秒", {594, 214, 44, 22}, Numbers::Sixty},
    {kNoField, "mpLblFileMakeSec", "秒", {640, 217, 14, 16}},
    {&P::makeToday, "mpBtnFileMakeToday", "< 今日", {658, 188, 64, 22}},
    {&P::makeNow, "mpBtnFileMakeNow", "< 現在", {658, 214, 64, 22}},

    {kNoField, "mpLblFileUpdateDate", "ファイル更新日付", {360, 249, 96, 16}},
    {kNoField, "mpLblFileUpdateTime", "更新時刻", {372, 275, 84, 16}},
    {&P::updateYear, "mpComboFileUpdateYear", "更新日付 年", {456, 246, 58, 22}, Numbers::Years},
    {kNoField, "mpLblFileUpdateYear", "年", {516, 249, 14, 16}},
    {&P::updateMonth, "mpComboFileUpdateMonth", "更新日付 月", {530, 246, 44, 22}, Numbers::Months},
    {kNoField, "mpLblFileUpdateMonth", "月", {576, 249, 14, 16}},
    {&P::updateDay, "mpComboFileUpdateDay", "更新日付 日", {594, 246, 44, 22}, Numbers::Days},
    {kNoField, "mpLblFileUpdateDay", "日", {640, 249, 14, 16}},
    {&P::updateHour, "mpComboFileUpdateHour", "更新時刻 時", {456, 272, 58, 22}, Numbers::Hours},
    {kNoField, "mpLblFileUpdateHour", "時", {516, 275, 14, 16}},
    {&P::updateMin, "mpComboFileUpdateMin", "更新時刻 分", {530, 272, 44, 22}, Numbers::Sixty},
    {kNoField, "mpLblFileUpdateMin", "分", {576, 275, 14, 16}},
    {&P::updateSec, "mpComboFileUpdateSec", "更新時刻 秒", {594, 272, 44, 22}, Numbers::Sixty},
    {kNoField, "mpLblFileUpdateSec", "秒", {640, 275, 14, 16}},
    {&P::updateToday, "mpBtnFileUpdateToday", "< 今日", {658, 246, 64, 22}},
    {&P::updateNow, "mpBtnFileUpdateNow", "< 現在", {658, 272, 64, 22}},
};

TimePanelControls BuildTimePanel(QWidget* form) {
  TimePanelControls c;
  c.frame = MakeFrame(form, QStringLiteral("mpBvlDateTime"), QRect(350, 172, 380, 138));
  c.on = MakeSwitch(form, QStringLiteral("mpChkboxDateTime"), QStringLiteral("タイムスタンプを変更する"), c.frame);
  QComboBox* previousCombo = nullptr;
  for (const TimeControl& row : kTimeControls) {
    const QString name = QString::fromLatin1(row.name);
    const QString caption = QString::fromUtf8(row.caption);
    QWidget* made = nullptr;
    if (const auto* label = std::get_if<TimeField<QLabel>>(&row.field)) {
      QLabel* w = MakeLabel(form, name, caption, row.rect);
      if (*label) c.*(*label) = w;
      // A unit label stands right behind its drop-down and labels it.
      if (previousCombo) w->setBuddy(previousCombo);
      made = w;
    } else if (const auto* combo = std::get_if<TimeField<QComboBox>>(&row.field)) {
      made = c.*(*combo) = MakeCombo(form, name, caption, NumberItems(row.numbers), row.rect);
    } else {
      made = c.*std::get<TimeField<QPushButton>>(row.field) = MakeButton(form, name, caption, row.rect);
    }
    previousCombo = qobject_cast<QComboBox*>(made);
    c.panel.push_back(made);
  }
  return c;
}

// --- The attribute panel and the bottom buttons ---------------------------------

AttrPanelControls BuildAttrPanel(QWidget* form) {
  AttrPanelControls c;
  c.frame = MakeFrame(form, QStringLiteral("mpBvlReadOnly"), QRect(350, 322, 380, 66));
  c.on = MakeSwitch(form, QStringLiteral("mpChkboxAttr"), QStringLiteral("属性を変更する"), c.frame);
  // Two columns: read-only above archive, hidden above system.
  c.readOnly = MakeCheckBox(form, QStringLiteral("mpChkboxReadOnly"), QStringLiteral("読み取り専用"), QPoint(372, 338));
  c.hidden = MakeCheckBox(form, QStringLiteral("mpChkboxHidden"), QStringLiteral("隠しファイル"), QPoint(540, 338));
  c.archive = MakeCheckBox(form, QStringLiteral("mpChkboxArchive"), QStringLiteral("アーカイブ"), QPoint(372, 362));
  c.system = MakeCheckBox(form, QStringLiteral("mpChkboxSystem"), QStringLiteral("システム"), QPoint(540, 362));
  c.panel = {c.readOnly, c.hidden, c.archive, c.system};
  return c;
}

}  // namespace

MainControls BuildMainControls(QWidget* form) {
  MainControls c;
  c.list = BuildList(form);
  c.name = BuildNamePanel(form, {"FileName", QStringLiteral("ファイル名"), 12, 68, QStringLiteral("0")});
  c.ext = BuildNamePanel(form, {"ExtName", QStringLiteral("拡張子"), 92, 52, QString()});
  c.time = BuildTimePanel(form);
  c.attr = BuildAttrPanel(form);
  // Each panel waits for its switch.
  for (const std::vector<QWidget*>* panel : {&c.name.panel, &c.ext.panel, &c.time.panel, &c.attr.panel}) {
    for (QWidget* w : *panel) w->setEnabled(false);
  }

  c.change = MakeButton(form, QStringLiteral("mpBbtnChange"), QStringLiteral("変換実行"), QRect(350, 408, 128, 52));
  c.change->setFont(UiFont(15, true));
  c.change->setIcon(Picture("change"));
  c.change->setEnabled(false);
  c.help = MakeButton(form, QStringLiteral("mpBtnHelp"), QStringLiteral("ヘルプ"), QRect(488, 408, 116, 52));
  c.help->setFont(UiFont(15));
  c.exit = MakeButton(form, QStringLiteral("mpBtnCancel"), QStringLiteral("終了"), QRect(614, 408, 116, 52));
  c.exit->setFont(UiFont(15));
  return c;
}

void SetMainTabOrder(QWidget* form, const MainControls& c) {
  const TimePanelControls& t = c.time;
  const std::vector<QWidget*> order{
      c.list.add,
      c.name.on, c.name.text, c.name.position, c.name.start,
      c.ext.on, c.ext.text, c.ext.position, c.ext.start,
      t.on, t.makeYear, t.makeMonth, t.makeDay, t.makeToday, t.makeHour, t.makeMin, t.makeSec, t.makeNow,
      t.updateYear, t.updateMonth, t.updateDay, t.updateToday, t.updateHour, t.updateMin, t.updateSec, t.updateNow,
      c.attr.on, c.attr.readOnly, c.attr.hidden, c.attr.archive, c.attr.system,
      c.change, c.exit, c.help,
      c.list.box, c.list.erase, c.list.clear};
  for (std::size_t i = 1; i < order.size(); ++i) form->setTabOrder(order[i - 1], order[i]);
  // Labels and frames take no focus; the focus starts at the add button.
  c.list.add->setFocus();
}

QValidator* NewCodePageValidator(QObject* parent) { return new CodePageValidator(parent); }

}  // namespace namoru
