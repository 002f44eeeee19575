/*
 * Builds the pane where name and time rules are edited, and converts its controls to
 * NameRecipeChoice and TimeRules and back. The rules are stored as item data in the list; the
 * kind, part, form and text boxes beneath it are a draft that reaches the list through Add or
 * Change. Edits of the list, the templates and the time rows end in Changed, which checks the
 * shifts, shows or clears the problem and emits RulesChanged. Code that alters the list blocks its
 * signals and refreshes by hand afterwards, while filling_ holds Changed back during SetNames and
 * SetTimes.
 */
#include "RulesPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

#include "Layout.h"
#include "components/QtText.h"

namespace namoru {

namespace {

// Item data of a rule in the list.
constexpr int kKindRole = Qt::UserRole;
// PutRule writes these roles and RuleOf reads them; a new field of a rule needs a role here and a
// line in both.
constexpr int kPartRole = Qt::UserRole + 1;
constexpr int kFirstRole = Qt::UserRole + 2;
constexpr int kSecondRole = Qt::UserRole + 3;

struct KindWords {
  NameRuleKind kind;
  const char* caption;
};
// kind_ is filled in this order, and KindChanged and EditedRule turn its index back into a kind
// through this table, so the combo must keep exactly these rows.
constexpr std::array<KindWords, 5> kKinds{{
    {NameRuleKind::Replace, "置換"},
    {NameRuleKind::RegexReplace, "正規表現で置換"},
    {NameRuleKind::Case, "大文字小文字"},
    {NameRuleKind::Width, "全角半角"},
    {NameRuleKind::Kana, "ひらがなカタカナ"},
}};

// Indexed by the numeric value of RulePart, here and as the index of part_, so the order must
// follow that enum.
constexpr std::array<const char*, 3> kParts{"名前", "拡張子", "名前と拡張子"};

// The forms of the rules that take one, as the engine spells them and as the
// pane shows them.
struct FormWords {
  NameRuleKind kind;
  // The value is what a rule stores in first and what form_ keeps as item data; the caption is for
  // display.
  const char* value;
  const char* caption;
};
constexpr std::array<FormWords, 7> kForms{{
    {NameRuleKind::Case, "lower", "小文字"},
    {NameRuleKind::Case, "upper", "大文字"},
    {NameRuleKind::Case, "title", "単語の頭を大文字"},
    {NameRuleKind::Width, "half", "半角"},
    {NameRuleKind::Width, "full", "全角"},
    {NameRuleKind::Kana, "hiragana", "ひらがな"},
    {NameRuleKind::Kana, "katakana", "カタカナ"},
}};

// The position is cast to TimeFrom in Times and back in SetTimes, so the order must follow that
// enum.
constexpr std::array<const char*, 3> kSources{"元の日時", "もう一方の日時", "撮影日時"};

// Any kind other than the two replacements counts as taking a form, so a new kind with texts to
// find must be added here.
bool TakesForm(NameRuleKind kind) { return kind != NameRuleKind::Replace && kind != NameRuleKind::RegexReplace; }

QString KindCaption(NameRuleKind kind) {
  for (const KindWords& k : kKinds) {
    if (k.kind == kind) return QString::fromUtf8(k.caption);
  }
  return {};
}

// A value that the table does not list for this kind is shown as it is spelled, so such a rule
// still has a readable caption.
QString FormCaption(NameRuleKind kind, const Text& value) {
  for (const FormWords& f : kForms) {
    if (f.kind == kind && value == f.value) return QString::fromUtf8(f.caption);
  }
  return ToQString(value);
}

QLabel* Label(const QString& caption, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  label->setAccessibleName(caption);
  label->setBuddy(buddy);
  return label;
}

QLineEdit* Edit(const char* name, const QString& accessibleName, const QString& description, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setAccessibleName(accessibleName);
  edit->setAccessibleDescription(description);
  edit->setToolTip(description);
  edit->setValidator(NewCodePageValidator(edit));
  edit->setAcceptDrops(false);  // a dropped file registers, it does not become text
  return edit;
}

QComboBox* Combo(const char* name, const QString& accessibleName, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromLatin1(name));
  combo->setAccessibleName(accessibleName);
  // Qt on Linux reports a drop-down's current value as its name; the fixed
  // name reaches an assistive tool as its description.
  combo->setAccessibleDescription(accessibleName);
  combo->setEditable(false);
  return combo;
}

QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAccessibleName(caption);
  button->setAutoDefault(false);
  return button;
}

// A text that FromQString cannot convert is read as empty; in the find box, CheckedEditedRule then
// turns it down.
Text TextOf(const QLineEdit* edit) { return FromQString(edit->text()).value_or(Text()); }

// A shift box: empty is no shift.
std::optional<std::int64_t> ShiftOf(const QLineEdit* edit) {
  // Blanks alone count as empty. Zero is returned rather than nullopt, because nullopt is how
  // callers learn of an unreadable shift.
  const QString text = edit->text().trimmed();
  if (text.isEmpty()) return 0;
  return ParseShift(text.toStdString());
}

// A rule as an item of the pane's list holds it, and back.
void PutRule(QListWidgetItem* item, const NameRuleChoice& rule) {
  // Setting data or text makes the list emit itemChanged, so callers block its signals first. The
  // texts are kept as bytes and not as the caption, which is derived from the rule and is not
  // parsed back.
  item->setData(kKindRole, static_cast<int>(rule.kind));
  item->setData(kPartRole, static_cast<int>(rule.part));
  item->setData(kFirstRole, QByteArray::fromStdString(rule.first));
  item->setData(kSecondRole, QByteArray::fromStdString(rule.second));
  item->setText(RuleCaption(rule));
}
NameRuleChoice RuleOf(const QListWidgetItem* item) {
  // The casts are unchecked: the item must have been filled by PutRule.
  return NameRuleChoice{static_cast<NameRuleKind>(item->data(kKindRole).toInt()),
                        static_cast<RulePart>(item->data(kPartRole).toInt()),
                        ToText(item->data(kFirstRole).toByteArray()), ToText(item->data(kSecondRole).toByteArray())};
}

}  // namespace

// A Case rule for part 0 with first "lower" reads 大文字小文字（名前）: 小文字. The part indexes kParts without
// a check, so it must be 0 to 2.
QString RuleCaption(const NameRuleChoice& rule) {
  QString caption = KindCaption(rule.kind) + QStringLiteral("（") +
                    QString::fromUtf8(kParts[static_cast<std::size_t>(rule.part)]) + QStringLiteral("）: ");
  if (TakesForm(rule.kind)) return caption + FormCaption(rule.kind, rule.first);
  return caption + QStringLiteral("'") + ToQString(rule.first) + QStringLiteral("' → '") + ToQString(rule.second) +
         QStringLiteral("'");
}

TRulesPane::TRulesPane(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("mpBvlRules"));
  setFrameStyle(QFrame::Box | QFrame::Sunken);
  setAccessibleName(QStringLiteral("名前と日時の規則"));

  auto* columns = new QHBoxLayout(this);
  columns->setContentsMargins(8, 6, 8, 6);
  auto* left = new QWidget(this);
  left->setFixedWidth(350);
  auto* grid = new QGridLayout(left);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setVerticalSpacing(3);
  columns->addWidget(left);
  previewArea_ = new QWidget(this);
  previewArea_->setObjectName(QStringLiteral("mpPnlPreview"));
  auto* previewLayout = new QVBoxLayout(previewArea_);
  previewLayout->setContentsMargins(0, 0, 0, 0);
  // The stretch of 1 gives the preview whatever width the fixed 350 pixels of the rules leave.
  columns->addWidget(previewArea_, 1);

  // Counts the grid's rows: the last widget placed in a row advances it, so a new row can be
  // inserted without renumbering those below.
  int row = 0;
  auto* title = new QLabel(QStringLiteral("名前と日時の規則"), left);
  title->setObjectName(QStringLiteral("mpLblRules"));
  title->setAccessibleName(title->text());
  close_ = Button("mpBtnRulesClose", QStringLiteral("規則を閉じる"), previewArea_);
  close_->setAccessibleDescription(QStringLiteral("規則を閉じると、四つの設定欄だけで変換します"));
  open_ = Button("mpBtnRulesOpen", QStringLiteral("規則を開く…"), previewArea_);
  open_->setAccessibleDescription(QStringLiteral("保存した規則と四つの設定欄の設定をファイルから読み込みます"));
  save_ = Button("mpBtnRulesSave", QStringLiteral("規則を保存…"), previewArea_);
  save_->setAccessibleDescription(QStringLiteral("この規則と四つの設定欄の設定をファイルに保存します"));
  grid->addWidget(title, row++, 0, 1, 4);
  // The file and closing buttons head the preview's column, where their
  // captions have room; the focus chain keeps the order they are made in.
  auto* fileButtons = new QHBoxLayout;
  fileButtons->addStretch(1);
  for (QPushButton* b : {open_, save_, close_}) fileButtons->addWidget(b);
  previewLayout->addLayout(fileButtons);

  nameTemplate_ = Edit("mpEdtNameTemplate", QStringLiteral("名前の形式"),
                       QStringLiteral("新しい名前（拡張子を除く）。{name} 元の名前、{ext} 元の拡張子、{parent} フォルダ名、"
                                      "{n:001} 連番、{created:%Y-%m-%d} 作成日時、{modified:%Y%m%d} 更新日時、"
                                      "{taken:%Y-%m-%d} 撮影日時、{exif:Model} 写真の情報（Exif、IPTC、XMP）。"
                                      "空欄なら元の名前か連番の名前のまま"),
                       left);
  grid->addWidget(Label(QStringLiteral("名前の形式"), nameTemplate_, left), row, 0);
  grid->addWidget(nameTemplate_, row++, 1, 1, 3);
  extTemplate_ = Edit("mpEdtExtTemplate", QStringLiteral("拡張子の形式"),
                      QStringLiteral("新しい拡張子（ドットを除く）。名前の形式と同じ記号が使えます。空欄なら変えません"),
                      left);
  grid->addWidget(Label(QStringLiteral("拡張子の形式"), extTemplate_, left), row, 0);
  grid->addWidget(extTemplate_, row++, 1, 1, 3);

  rules_ = new QListWidget(left);
  rules_->setObjectName(QStringLiteral("mpLstRules"));
  rules_->setAccessibleName(QStringLiteral("名前の規則の一覧"));
  rules_->setAccessibleDescription(QStringLiteral("上から順に適用します。チェックを外した規則は使いません"));
  rules_->setSelectionMode(QAbstractItemView::SingleSelection);
  rules_->setFixedHeight(64);
  grid->addWidget(rules_, row++, 0, 1, 4);

  kind_ = Combo("mpComboRuleKind", QStringLiteral("規則の種類"), left);
  for (const KindWords& k : kKinds) kind_->addItem(QString::fromUtf8(k.caption));
  part_ = Combo("mpComboRulePart", QStringLiteral("規則の対象"), left);
  for (const char* p : kParts) part_->addItem(QString::fromUtf8(p));
  // Left empty here; KindChanged fills it with the forms of the current kind.
  form_ = Combo("mpComboRuleForm", QStringLiteral("変換の形"), left);
  grid->addWidget(Label(QStringLiteral("規則"), kind_, left), row, 0);
  grid->addWidget(kind_, row, 1);
  grid->addWidget(part_, row, 2);
  grid->addWidget(form_, row++, 3);

  find_ = Edit("mpEdtRuleFind", QStringLiteral("検索する文字列"),
               QStringLiteral("探す文字列。正規表現で置換では PCRE2 の正規表現（(?i) で大文字小文字を区別しない）"), left);
  replacement_ = Edit("mpEdtRuleReplace", QStringLiteral("置換後の文字列"),
                      QStringLiteral("置き換える文字列。正規表現で置換では $1 や ${name} が使えます"), left);
  auto* findRow = new QHBoxLayout();
  findRow->addWidget(find_);
  findRow->addWidget(Label(QStringLiteral("→"), replacement_, left));
  findRow->addWidget(replacement_);
  grid->addWidget(Label(QStringLiteral("検索"), find_, left), row, 0);
  grid->addLayout(findRow, row++, 1, 1, 3);

  add_ = Button("mpBtnRuleAdd", QStringLiteral("追加"), left);
  change_ = Button("mpBtnRuleChange", QStringLiteral("変更"), left);
  remove_ = Button("mpBtnRuleRemove", QStringLiteral("削除"), left);
  up_ = Button("mpBtnRuleUp", QStringLiteral("上へ"), left);
  down_ = Button("mpBtnRuleDown", QStringLiteral("下へ"), left);
  add_->setAccessibleDescription(QStringLiteral("上の種類と文字列の規則を一覧の最後に加えます"));
  change_->setAccessibleDescription(QStringLiteral("選んだ規則を上の種類と文字列に変えます"));
  auto* buttons = new QHBoxLayout();
  for (QPushButton* b : {add_, change_, remove_, up_, down_}) buttons->addWidget(b);
  grid->addLayout(buttons, row++, 0, 1, 4);

  perFolder_ = new QCheckBox(QStringLiteral("連番をフォルダごとに数える"), left);
  perFolder_->setObjectName(QStringLiteral("mpChkboxCounterPerFolder"));
  perFolder_->setAccessibleName(perFolder_->text());
  grid->addWidget(perFolder_, row++, 0, 1, 4);

  // Makes one time row and stores its two controls in the members passed by reference. The row
  // counter is captured by reference too, so each call takes the next grid row.
  const auto timeRow = [&](const QString& what, const char* comboName, const char* shiftName, QComboBox*& from,
                           QLineEdit*& shift) {
    from = Combo(comboName, what + QStringLiteral("の元"), left);
    for (const char* s : kSources) from->addItem(QString::fromUtf8(s));
    shift = Edit(shiftName, what + QStringLiteral("をずらす量"),
                 QStringLiteral("+日 時:分:秒 の形でずらします（例: +0 01:00:00、-1 00:00:00）。空欄ならずらしません"),
                 left);
    shift->setPlaceholderText(QStringLiteral("+0 00:00:00"));
    grid->addWidget(Label(what, from, left), row, 0);
    grid->addWidget(from, row, 1);
    grid->addWidget(Label(QStringLiteral("ずらす"), shift, left), row, 2, Qt::AlignRight);
    grid->addWidget(shift, row++, 3);
  };
  timeRow(QStringLiteral("作成日時"), "mpComboMakeFrom", "mpEdtMakeShift", makeFrom_, makeShift_);
  timeRow(QStringLiteral("更新日時"), "mpComboUpdateFrom", "mpEdtUpdateShift", updateFrom_, updateShift_);

  problemLabel_ = new QLabel(left);
  problemLabel_->setObjectName(QStringLiteral("mpLblRulesProblem"));
  problemLabel_->setWordWrap(true);
  problemLabel_->setStyleSheet(QStringLiteral("color: #c00000"));
  grid->addWidget(problemLabel_, row++, 0, 1, 4);
  // The empty row after the last one takes the spare height, which keeps the controls together at
  // the top.
  grid->setRowStretch(row, 1);

  // Connected after the combos are filled: the first addItem changes a combo's index, and Changed
  // would then run before the shift boxes and the problem label exist.
  connect(close_, &QPushButton::clicked, this, &TRulesPane::CloseRequested);
  connect(open_, &QPushButton::clicked, this, &TRulesPane::OpenRequested);
  connect(save_, &QPushButton::clicked, this, &TRulesPane::SaveRequested);
  // The editor's controls are not connected to Changed, because a draft does not alter the rules
  // in use until it is added or put in place of another.
  connect(kind_, &QComboBox::currentIndexChanged, this, &TRulesPane::KindChanged);
  connect(rules_, &QListWidget::currentRowChanged, this, &TRulesPane::CurrentRuleChanged);
  // Reports the user ticking or unticking a rule, but also any change of an item by code.
  connect(rules_, &QListWidget::itemChanged, this, &TRulesPane::Changed);
  connect(add_, &QPushButton::clicked, this, &TRulesPane::AddRule);
  connect(change_, &QPushButton::clicked, this, &TRulesPane::ChangeRule);
  connect(remove_, &QPushButton::clicked, this, &TRulesPane::RemoveRule);
  connect(up_, &QPushButton::clicked, this, [this] { MoveRule(-1); });
  connect(down_, &QPushButton::clicked, this, [this] { MoveRule(1); });
  for (QLineEdit* edit : {nameTemplate_, extTemplate_, makeShift_, updateShift_}) {
    connect(edit, &QLineEdit::textChanged, this, &TRulesPane::Changed);
  }
  connect(perFolder_, &QCheckBox::toggled, this, &TRulesPane::Changed);
  connect(makeFrom_, &QComboBox::currentIndexChanged, this, &TRulesPane::Changed);
  connect(updateFrom_, &QComboBox::currentIndexChanged, this, &TRulesPane::Changed);

  // The focus goes through the pane from top to bottom.
  const std::vector<QWidget*> order{open_, save_, close_, nameTemplate_, extTemplate_, rules_, kind_, part_, form_, find_,
                                    replacement_, add_, change_, remove_, up_, down_, perFolder_, makeFrom_,
                                    makeShift_, updateFrom_, updateShift_};
  // Links neighbours pairwise. FirstControl and LastControl return the two ends of this list, so
  // they have to change together with it.
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

  // The connections came too late for the initial state, so it is set by hand: the forms and
  // enabled boxes, the buttons of an empty list, and the problem text.
  KindChanged();
  UpdateRuleButtons();
  Changed();
}

QWidget* TRulesPane::FirstControl() const { return open_; }
QWidget* TRulesPane::StartControl() const { return nameTemplate_; }
QWidget* TRulesPane::LastControl() const { return updateShift_; }

// --- The rules as the run takes them ----------------------------------------------

NameRecipeChoice TRulesPane::Names() const {
  NameRecipeChoice names;
  // Unlike a shift, a template is not trimmed: one made of blanks counts as set.
  if (!nameTemplate_->text().isEmpty()) names.nameTemplate = TextOf(nameTemplate_);
  if (!extTemplate_->text().isEmpty()) names.extTemplate = TextOf(extTemplate_);
  for (int i = 0; i < rules_->count(); ++i) {
    const QListWidgetItem* item = rules_->item(i);
    // Unticked rules are left out altogether, so what Names returns cannot bring them back through
    // SetNames.
    if (item->checkState() != Qt::Checked) continue;
    names.rules.push_back(RuleOf(item));
  }
  names.counterPerFolder = perFolder_->isChecked();
  return names;
}

std::optional<TimeRules> TRulesPane::Times() const {
  const std::optional<std::int64_t> make = ShiftOf(makeShift_);
  const std::optional<std::int64_t> update = ShiftOf(updateShift_);
  // One unreadable shift withholds both times, so a caller does not get half of the rules.
  if (!make || !update) return std::nullopt;
  return TimeRules{static_cast<TimeFrom>(makeFrom_->currentIndex()), static_cast<TimeFrom>(updateFrom_->currentIndex()),
                   *make, *update};
}

bool TRulesPane::AnyRuleSet() const {
  const std::optional<TimeRules> times = Times();
  // An unreadable shift counts as a rule that is set, since the user did type something. Testing
  // !times first also guards the access to times->On().
  return !Names().Empty() || !times || times->On();
}

void TRulesPane::ShowProblem(const QString& text) {
  // Changes the label but not problem_, so Problem() does not report this text, and the next
  // Changed replaces it.
  problemLabel_->setText(text);
  problemLabel_->setAccessibleName(text);
}

void TRulesPane::Changed() {
  // Filling several controls would otherwise announce each half-filled state; SetNames and
  // SetTimes call this once themselves when they are done.
  if (filling_) return;
  const bool makeOk = ShiftOf(makeShift_).has_value();
  const bool updateOk = ShiftOf(updateShift_).has_value();
  problem_.clear();
  if (!makeOk || !updateOk) {
    // With both shifts unreadable the creation time is named; once that one is corrected, the next
    // call names the update time.
    problem_ = (makeOk ? QStringLiteral("更新日時") : QStringLiteral("作成日時")) +
               QStringLiteral("をずらす量は +日 時:分:秒 の形で書いてください（例: +0 01:00:00）");
  }
  // Shown before the signal goes out, so that a message a listener sets through ShowProblem in
  // answer to it stays. With no problem this also clears an older message.
  ShowProblem(problem_);
  emit RulesChanged();
}

// --- Editing the list of rules ------------------------------------------------------

void TRulesPane::KindChanged() {
  // A combo without a selection has the index -1, which is read as the first kind.
  const NameRuleKind kind = kKinds[static_cast<std::size_t>(std::max(0, kind_->currentIndex()))].kind;
  const QString keep = form_->currentText();
  form_->clear();
  for (const FormWords& f : kForms) {
    if (f.kind == kind) form_->addItem(QString::fromUtf8(f.caption), QByteArray(f.value));
  }
  if (const int i = form_->findText(keep); i >= 0) form_->setCurrentIndex(i);
  // Either the form or the two texts are open to editing. The texts are disabled but not cleared,
  // so they are still there when the user returns to a replacement.
  const bool form = TakesForm(kind);
  form_->setEnabled(form);
  find_->setEnabled(!form);
  replacement_->setEnabled(!form);
}

NameRuleChoice TRulesPane::EditedRule() const {
  NameRuleChoice rule;
  rule.kind = kKinds[static_cast<std::size_t>(std::max(0, kind_->currentIndex()))].kind;
  rule.part = static_cast<RulePart>(std::max(0, part_->currentIndex()));
  if (TakesForm(rule.kind)) {
    // Takes the engine's spelling from the item data, for example "lower", not the caption. The
    // second text stays empty for such kinds.
    rule.first = ToText(form_->currentData().toByteArray());
  } else {
    rule.first = TextOf(find_);
    rule.second = TextOf(replacement_);
  }
  return rule;
}

void TRulesPane::ShowRuleInEditor(const NameRuleChoice& rule) {
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    // The kind has to come first: a change of index runs KindChanged at once, which refills form_
    // for the search below. For Width with "full", kind_ goes to 3, form_ receives half and full,
    // and findData returns 1.
    if (kKinds[i].kind == rule.kind) kind_->setCurrentIndex(static_cast<int>(i));
  }
  part_->setCurrentIndex(static_cast<int>(rule.part));
  if (TakesForm(rule.kind)) {
    const int i = form_->findData(QByteArray::fromStdString(rule.first));
    // A form the table does not know leaves the selection of form_ as it is.
    if (i >= 0) form_->setCurrentIndex(i);
  } else {
    find_->setText(ToQString(rule.first));
    replacement_->setText(ToQString(rule.second));
  }
}

void TRulesPane::CurrentRuleChanged() {
  // Runs before the check for an item, because the buttons must also be disabled when no rule is
  // current. In that case the editor keeps its draft.
  UpdateRuleButtons();
  const QListWidgetItem* item = rules_->currentItem();
  if (!item) return;
  ShowRuleInEditor(RuleOf(item));
}

void TRulesPane::AppendRuleItem(const NameRuleChoice& rule, bool on) {
  // The constructor puts the item into the list, which then owns it, before it has any data.
  // Callers therefore block the list's signals, or listeners would see an unfinished rule.
  auto* item = new QListWidgetItem(rules_);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  PutRule(item, rule);
}

std::optional<NameRuleChoice> TRulesPane::CheckedEditedRule() {
  NameRuleChoice rule = EditedRule();
  // A replacement needs something to find.
  if (!TakesForm(rule.kind) && rule.first.empty()) {
    // Concerns the draft alone, so problem_ stays untouched and the rules in the list remain
    // usable. An empty replacement text is accepted.
    ShowProblem(QStringLiteral("検索する文字列を入れてください"));
    find_->setFocus();
    return std::nullopt;
  }
  return rule;
}

void TRulesPane::AddRule() {
  const std::optional<NameRuleChoice> rule = CheckedEditedRule();
  if (!rule) return;
  {
    // Without this, the item's setters would each run Changed, and selecting the new row would
    // load it back into the editor. The view still updates, as its model is a separate object.
    const QSignalBlocker quiet(rules_);
    AppendRuleItem(*rule, true);
    rules_->setCurrentRow(rules_->count() - 1);
  }
  UpdateRuleButtons();
  Changed();
}

void TRulesPane::ChangeRule() {
  QListWidgetItem* item = rules_->currentItem();
  if (!item) return;
  const std::optional<NameRuleChoice> rule = CheckedEditedRule();
  if (!rule) return;
  {
    const QSignalBlocker quiet(rules_);
    // The check state is not part of what PutRule writes, so a rule that was switched off stays
    // off. Row and count stay the same too, so the buttons need no update.
    PutRule(item, *rule);
  }
  Changed();
}

void TRulesPane::RemoveRule() {
  const int row = rules_->currentRow();
  if (row < 0) return;
  {
    const QSignalBlocker quiet(rules_);
    // takeItem hands the item over to the caller, so it must be deleted here.
    delete rules_->takeItem(row);
    // The rule that moved up into the gap becomes current, or the new last one: removing row 2 of
    // three leaves two, and min(2, 1) selects row 1.
    if (rules_->count() > 0) rules_->setCurrentRow(std::min(row, rules_->count() - 1));
  }
  UpdateRuleButtons();
  Changed();
}

void TRulesPane::MoveRule(int by) {
  const int row = rules_->currentRow();
  const int to = row + by;
  // The test of row is needed besides that of the target: with nothing selected, row is -1 and a
  // move down would give 0, which looks valid.
  if (row < 0 || to < 0 || to >= rules_->count()) return;
  {
    const QSignalBlocker quiet(rules_);
    QListWidgetItem* item = rules_->takeItem(row);
    // The target is the final index, since the item is already out: moving A down in A, B, C
    // leaves B, C, and inserting at 1 gives B, A, C. The same item moves, so its data and tick go
    // with it.
    rules_->insertItem(to, item);
    rules_->setCurrentRow(to);
  }
  UpdateRuleButtons();
  Changed();
}

void TRulesPane::UpdateRuleButtons() {
  const int row = rules_->currentRow();
  change_->setEnabled(row >= 0);
  remove_->setEnabled(row >= 0);
  up_->setEnabled(row > 0);
  // With nothing selected, row + 1 is 0 and would pass for a filled list, hence the first test.
  down_->setEnabled(row >= 0 && row + 1 < rules_->count());
}

// --- Rules read elsewhere -------------------------------------------------------------

void TRulesPane::SetNames(const NameRecipeChoice& names) {
  filling_ = true;
  nameTemplate_->setText(names.nameTemplate ? ToQString(*names.nameTemplate) : QString());
  extTemplate_->setText(names.extTemplate ? ToQString(*names.extTemplate) : QString());
  {
    // filling_ stops Changed but not CurrentRuleChanged, which could overwrite the editor's draft
    // while the list is rebuilt.
    const QSignalBlocker quiet(rules_);
    rules_->clear();
    for (const NameRuleChoice& rule : names.rules) AppendRuleItem(rule, true);
  }
  perFolder_->setChecked(names.counterPerFolder);
  // Must be reset before the call of Changed below, which would otherwise return at once and leave
  // the new rules unannounced.
  filling_ = false;
  UpdateRuleButtons();
  Changed();
}

void TRulesPane::SetTimes(const TimeRules& times) {
  filling_ = true;
  makeFrom_->setCurrentIndex(static_cast<int>(times.makeFrom));
  updateFrom_->setCurrentIndex(static_cast<int>(times.updateFrom));
  // No shift is shown as an empty box, where the placeholder explains the format; ShiftOf reads it
  // back as 0.
  makeShift_->setText(times.makeShift == 0 ? QString() : QString::fromStdString(FormatShift(times.makeShift)));
  updateShift_->setText(times.updateShift == 0 ? QString() : QString::fromStdString(FormatShift(times.updateShift)));
  filling_ = false;
  Changed();
}

}  // namespace namoru
