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
  TimeChoice c;
  c.Year = YearFromItem(year->currentIndex());
  c.Month = MonthFromItem(month->currentIndex());
  c.Day = DayFromItem(day->currentIndex());
  c.Hour = HourFromItem(hour->currentIndex());
  c.Min = MinSecFromItem(min->currentIndex());
  c.Sec = MinSecFromItem(sec->currentIndex());
  return c;
}

Text EditText(const QLineEdit* edit) { return FromQString(edit->text()).value_or(Text()); }

// The start boxes give all ten positions, blanks as spaces.
Text StartText(const QLineEdit* edit) { return ToText(edit->displayText().toLatin1()); }

SerialPos Position(const QComboBox* combo) {
  return combo->currentIndex() == 0 ? SerialPos::After : SerialPos::Before;
}

}  // namespace

TOptionPanels::TOptionPanels(const MainControls& controls, QObject* parent)
    : QObject(parent),
      name_(controls.name),
      ext_(controls.ext),
      time_(controls.time),
      attr_(controls.attr),
      clock_([] { return QDateTime::currentDateTime(); }) {
  setObjectName(QStringLiteral("OptionPanels"));
  auto onClick = [this](QCheckBox* box, auto handler) { connect(box, &QCheckBox::clicked, this, handler); };
  onClick(name_.on, [this] { EnablePanel(name_.panel, name_.on); });
  onClick(ext_.on, [this] { EnablePanel(ext_.panel, ext_.on); });
  onClick(time_.on, [this] { EnablePanel(time_.panel, time_.on); });
  onClick(attr_.on, [this] { EnablePanel(attr_.panel, attr_.on); });
  // The attribute boxes answer as the timestamp switch does: its panel follows
  // its state again, and the convert button is decided afresh.
  for (QCheckBox* box : {attr_.readOnly, attr_.hidden, attr_.archive, attr_.system}) {
    onClick(box, [this] { EnablePanel(time_.panel, time_.on); });
  }

  auto onPush = [this](QPushButton* button, auto handler) { connect(button, &QPushButton::clicked, this, handler); };
  onPush(time_.makeToday, [this] { SetToday(time_.makeYear, time_.makeMonth, time_.makeDay); });
  onPush(time_.updateToday, [this] { SetToday(time_.updateYear, time_.updateMonth, time_.updateDay); });
  onPush(time_.makeNow, [this] { SetNow(time_.makeHour, time_.makeMin, time_.makeSec); });
  onPush(time_.updateNow, [this] { SetNow(time_.updateHour, time_.updateMin, time_.updateSec); });
}

void TOptionPanels::EnablePanel(const std::vector<QWidget*>& panel, const QCheckBox* on) {
  const bool enabled = on->isChecked();
  for (QWidget* w : panel) w->setEnabled(enabled);
  emit SwitchClicked();
}

void TOptionPanels::SetToday(QComboBox* year, QComboBox* month, QComboBox* day) {
  const QDate today = clock_().date();
  int y = today.year();
  if (y < 1980 || y > 2100) y = 1980;  // out of the list's range: its first year
  year->setCurrentIndex(y - 1979);
  month->setCurrentIndex(today.month());
  day->setCurrentIndex(today.day());
}

void TOptionPanels::SetNow(QComboBox* hour, QComboBox* min, QComboBox* sec) {
  const QTime now = clock_().time();
  hour->setCurrentIndex(now.hour() + 1);
  min->setCurrentIndex(now.minute() + 1);
  sec->setCurrentIndex(now.second() + 1);
}

bool TOptionPanels::AnySwitchOn() const {
  return name_.on->isChecked() || ext_.on->isChecked() || time_.on->isChecked() || attr_.on->isChecked();
}

ChangeSettings TOptionPanels::Settings() const {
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

}  // namespace namoru
