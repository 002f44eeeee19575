#pragma once
// The rules pane below the main window's controls: names made by a template
// and an ordered list of rules (replacements, case, width, kana), counters per
// folder, and times taken from another source and shifted. The window shows it
// on request and grows to make room; while it is hidden its rules are not in
// use and the window acts as the four panels say. Its values live in its
// controls, as the panels' do, and are read when a run or a preview needs them.

#include <QFrame>

#include <cstdint>
#include <optional>

#include "engine/Settings.h"
#include "engine/names/NameRecipe.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace namoru {

// The time rules of the pane: where each time starts from, and its shift.
struct TimeRules {
  TimeFrom makeFrom = TimeFrom::Same;
  TimeFrom updateFrom = TimeFrom::Same;
  std::int64_t makeShift = 0;
  std::int64_t updateShift = 0;

  bool On() const {
    return makeFrom != TimeFrom::Same || updateFrom != TimeFrom::Same || makeShift != 0 || updateShift != 0;
  }
  friend bool operator==(const TimeRules&, const TimeRules&) = default;
};

// The words a rule is shown with in the pane's list: "置換（名前）: 'a' → 'b'".
QString RuleCaption(const NameRuleChoice& rule);

class TRulesPane : public QFrame {
  Q_OBJECT

 public:
  // The height the window grows by while the pane is shown.
  static constexpr int kHeight = 320;

  explicit TRulesPane(QWidget* parent);

  // The name rules as the run takes them: only the rules switched on, empty
  // texts of the templates meaning none.
  NameRecipeChoice Names() const;
  // The time rules; nothing when a shift cannot be read (Problem says which).
  std::optional<TimeRules> Times() const;
  // Whether any rule is set, the time rules readable or not.
  bool AnyRuleSet() const;
  // Why the rules as they stand cannot be used, or an empty text.
  QString Problem() const { return problem_; }

  // Shows what a preview or a run found wrong with the rules (an empty text:
  // nothing), beside the pane's controls.
  void ShowProblem(const QString& text);

  // Fills the controls from rules read elsewhere (a rules file).
  void SetNames(const NameRecipeChoice& names);
  void SetTimes(const TimeRules& times);

  // The place for the preview, to the right of the rules.
  QWidget* PreviewArea() const { return previewArea_; }

  // The control the focus goes to when the pane is shown: the name template.
  QWidget* StartControl() const;
  // The first and last control of the pane in the focus order.
  QWidget* FirstControl() const;
  QWidget* LastControl() const;

 signals:
  // A rule, a template or a time rule changed, as the user types.
  void RulesChanged();
  // 規則を閉じる.
  void CloseRequested();
  // 規則を開く… and 規則を保存….
  void OpenRequested();
  void SaveRequested();

 private:
  void KindChanged();
  void CurrentRuleChanged();
  NameRuleChoice EditedRule() const;
  // The rule in the editor, or nothing (and why, shown) when it cannot be one.
  std::optional<NameRuleChoice> CheckedEditedRule();
  void ShowRuleInEditor(const NameRuleChoice& rule);
  void AddRule();
  void ChangeRule();
  void RemoveRule();
  void MoveRule(int by);
  void AppendRuleItem(const NameRuleChoice& rule, bool on);
  void UpdateRuleButtons();
  void Changed();

  QLineEdit* nameTemplate_;
  QLineEdit* extTemplate_;
  QListWidget* rules_;
  QComboBox* kind_;
  QComboBox* part_;
  QLineEdit* find_;
  QLineEdit* replacement_;
  QComboBox* form_;
  QPushButton* add_;
  QPushButton* change_;
  QPushButton* remove_;
  QPushButton* up_;
  QPushButton* down_;
  QCheckBox* perFolder_;
  QComboBox* makeFrom_;
  QLineEdit* makeShift_;
  QComboBox* updateFrom_;
  QLineEdit* updateShift_;
  QLabel* problemLabel_;
  QPushButton* close_;
  QPushButton* open_;
  QPushButton* save_;
  QWidget* previewArea_;
  QString problem_;
  bool filling_ = false;
};

}  // namespace namoru
