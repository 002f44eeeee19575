/*
 * Ties the check boxes and buttons of the four option panels to their handlers and carries the
 * panels' values to and from ChangeSettings. Settings reads the controls and SetSettings writes
 * them, so both have to agree on what each list position means: item 0 of a date or time box is a
 * field left alone, and real values start at item 1. A toggled box ends in EnablePanel, which sets
 * a panel's state and then emits SwitchChanged. The date and time buttons only move list
 * positions, through the same counting as SetSettings.
 */
#include "OptionPanels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "components/QtText.h"

namespace namoru {

namespace {

// The six boxes of one time as the run takes them.
TimeChoice Choice(const QComboBox* year, const QComboBox* month, const QComboBox* day, const QComboBox* hour,
                  const QComboBox* min, const QComboBox* sec) {
  // Each box gives its value through its list position, not its text, so the lists' order is part
  // of the contract with setTime in SetSettings.
  TimeChoice c;
  c.Year = YearFromItem(year->currentIndex());
  c.Month = MonthFromItem(month->currentIndex());
  c.Day = DayFromItem(day->currentIndex());
  c.Hour = HourFromItem(hour->currentIndex());
  c.Min = MinSecFromItem(min->currentIndex());
  c.Sec = MinSecFromItem(sec->currentIndex());
  return c;
}

// Text for which FromQString gives no value reads as empty, so a caller cannot tell it from a
// blank field.
Text EditText(const QLineEdit* edit) { return FromQString(edit->text()).value_or(Text()); }

// The start boxes give all ten positions, blanks as spaces.
Text StartText(const QLineEdit* edit) { return ToText(edit->displayText().toLatin1()); }

// Item 0 is After and any other index, even -1 for no selection, is Before; SetSettings writes the
// same two positions.
SerialPos Position(const QComboBox* combo) {
  return combo->currentIndex() == 0 ? SerialPos::After : SerialPos::Before;
}

}  // namespace

// The control structs are copied, and the handlers look the widgets up in these copies when they
// run. The clock starts as the system's and can be replaced later, since SetToday and SetNow ask
// it at each click.
TOptionPanels::TOptionPanels(const MainControls& controls, QObject* parent)
    : QObject(parent),
      name_(controls.name),
      ext_(controls.ext),
      time_(controls.time),
      attr_(controls.attr),
      clock_([] { return QDateTime::currentDateTime(); }) {
  setObjectName(QStringLiteral("OptionPanels"));
  // A box's handler runs on every change of its state, whatever made it: the
  // mouse, the space bar, an assistive tool's toggle action or the program
  // itself. So no box shows a state its handler has not seen.
  auto onChange = [this](QCheckBox* box, auto handler) { connect(box, &QCheckBox::toggled, this, handler); };
  onChange(name_.on, [this] { EnablePanel(name_.panel, name_.on); });
  onChange(ext_.on, [this] { EnablePanel(ext_.panel, ext_.on); });
  onChange(time_.on, [this] { EnablePanel(time_.panel, time_.on); });
  onChange(attr_.on, [this] { EnablePanel(attr_.panel, attr_.on); });
  // The attribute boxes answer as the timestamp switch does: its panel follows
  // its state again, and the convert button is decided afresh.
  for (QCheckBox* box : {attr_.readOnly, attr_.hidden, attr_.archive, attr_.system}) {
    onChange(box, [this] { EnablePanel(time_.panel, time_.on); });
  }

  auto onPush = [this](QPushButton* button, auto handler) { connect(button, &QPushButton::clicked, this, handler); };
  // Each button fills three boxes of one time only: the date or the clock part, of either the
  // creation or the update time.
  onPush(time_.makeToday, [this] { SetToday(time_.makeYear, time_.makeMonth, time_.makeDay); });
  onPush(time_.updateToday, [this] { SetToday(time_.updateYear, time_.updateMonth, time_.updateDay); });
  onPush(time_.makeNow, [this] { SetNow(time_.makeHour, time_.makeMin, time_.makeSec); });
  onPush(time_.updateNow, [this] { SetNow(time_.updateHour, time_.updateMin, time_.updateSec); });
}

// The signal goes out after the widgets have changed, so a listener sees the panel in its new
// state. It is emitted on every call, even when the enabled state stays the same.
void TOptionPanels::EnablePanel(const std::vector<QWidget*>& panel, const QCheckBox* on) {
  const bool enabled = on->isChecked();
  for (QWidget* w : panel) w->setEnabled(enabled);
  emit SwitchChanged();
}

void TOptionPanels::SetToday(QComboBox* year, QComboBox* month, QComboBox* day) {
  // The date is read once, so the three boxes cannot come from two different days around midnight.
  const QDate today = clock_().date();
  int y = today.year();
  if (y < 1980 || y > 2100) y = 1980;  // out of the list's range: its first year
  // 1980 is item 1 and 2100 is item 121. Only the year is replaced when out of range; month and
  // day stay today's, and being counted from 1 they are their own item numbers.
  year->setCurrentIndex(y - 1979);
  month->setCurrentIndex(today.month());
  day->setCurrentIndex(today.day());
}

void TOptionPanels::SetNow(QComboBox* hour, QComboBox* min, QComboBox* sec) {
  // One reading serves all three boxes, so 10:59:59 cannot turn into a mix with 11:00:00.
  const QTime now = clock_().time();
  // These values count from 0 and item 0 is taken, hence the shift: hour 0 is item 1, hour 23 is
  // item 24.
  hour->setCurrentIndex(now.hour() + 1);
  min->setCurrentIndex(now.minute() + 1);
  sec->setCurrentIndex(now.second() + 1);
}

bool TOptionPanels::AnySwitchOn() const {
  return name_.on->isChecked() || ext_.on->isChecked() || time_.on->isChecked() || attr_.on->isChecked();
}

ChangeSettings TOptionPanels::Settings() const {
  // Values are read even from panels whose switch is off; the Change fields tell which of them
  // count.
  ChangeSettings s;
  s.ChangeFileName = name_.on->isChecked();
  s.FileNameText = EditText(name_.text);
  s.FileNameStart = StartText(name_.start);
  s.FileNamePos = Position(name_.position);
  s.ChangeExtName = ext_.on->isChecked();
  s.ExtNameText = EditText(ext_.text);
  s.ExtNameStart = StartText(ext_.start);
  s.ExtNamePos = Position(ext_.position);
  s.ChangeDateTime = time_.on->isChecked();
  s.FileMake = Choice(time_.makeYear, time_.makeMonth, time_.makeDay, time_.makeHour, time_.makeMin, time_.makeSec);
  s.FileUpdate = Choice(time_.updateYear, time_.updateMonth, time_.updateDay, time_.updateHour, time_.updateMin,
                        time_.updateSec);
  s.ChangeAttr = attr_.on->isChecked();
  s.ReadOnly = attr_.readOnly->isChecked();
  s.Hidden = attr_.hidden->isChecked();
  s.System = attr_.system->isChecked();
  s.Archive = attr_.archive->isChecked();
  return s;
}

void TOptionPanels::SetSettings(const ChangeSettings& s) {
  // The switch goes last because toggling it emits SwitchChanged at once: a listener that calls
  // Settings then finds this panel's new values, though panels set further down still hold their
  // old ones.
  const auto setName = [](const NamePanelControls& panel, bool on, const Text& text, const Text& start, SerialPos pos) {
    panel.text->setText(ToQString(text));
    panel.start->setText(QString::fromLatin1(start.data(), static_cast<qsizetype>(start.size())));
    panel.position->setCurrentIndex(pos == SerialPos::After ? 0 : 1);
    panel.on->setChecked(on);
  };
  setName(name_, s.ChangeFileName, s.FileNameText, s.FileNameStart, s.FileNamePos);
  setName(ext_, s.ChangeExtName, s.ExtNameText, s.ExtNameStart, s.ExtNamePos);
  // Item 0 stands for a field left as it is; the others as the lists count.
  const auto setTime = [](const TimeChoice& t, QComboBox* year, QComboBox* month, QComboBox* day, QComboBox* hour,
                          QComboBox* min, QComboBox* sec) {
    // The inverse of the reading in Choice: year 2024 becomes item 45, and hour 0 becomes item 1,
    // which keeps midnight apart from an unset hour.
    year->setCurrentIndex(t.Year ? *t.Year - 1979 : 0);
    month->setCurrentIndex(t.Month.value_or(0));
    day->setCurrentIndex(t.Day.value_or(0));
    hour->setCurrentIndex(t.Hour ? *t.Hour + 1 : 0);
    min->setCurrentIndex(t.Min ? *t.Min + 1 : 0);
    sec->setCurrentIndex(t.Sec ? *t.Sec + 1 : 0);
  };
  setTime(s.FileMake, time_.makeYear, time_.makeMonth, time_.makeDay, time_.makeHour, time_.makeMin, time_.makeSec);
  setTime(s.FileUpdate, time_.updateYear, time_.updateMonth, time_.updateDay, time_.updateHour, time_.updateMin,
          time_.updateSec);
  time_.on->setChecked(s.ChangeDateTime);
  attr_.readOnly->setChecked(s.ReadOnly);
  attr_.hidden->setChecked(s.Hidden);
  attr_.system->setChecked(s.System);
  attr_.archive->setChecked(s.Archive);
  attr_.on->setChecked(s.ChangeAttr);
}

}  // namespace namoru
