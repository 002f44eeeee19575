#pragma once
// The four option panels of the main window: each switch enables its panel,
// the "< 今日" and "< 現在" buttons fill in the date or the time, and the
// panels together give the settings of a run.

#include <QDateTime>
#include <QObject>

#include <functional>

#include "Layout.h"
#include "engine/Settings.h"

class QComboBox;

namespace namoru {

class TOptionPanels : public QObject {
  Q_OBJECT

 public:
  // The clock behind the "< 今日" and "< 現在" buttons; tests set a fixed one.
  using Clock = std::function<QDateTime()>;

  // Attaches the handlers of the panels' controls; the controls stay the
  // window's.
  TOptionPanels(const MainControls& controls, QObject* parent);

  void SetClock(Clock clock) { clock_ = std::move(clock); }

  // True when at least one of the four switches is on.
  bool AnySwitchOn() const;
  // The panels' values as the run takes them.
  ChangeSettings Settings() const;
  // Sets every control of the four panels from settings read elsewhere (a
  // rules file), the switches last; the time rules and names beyond the
  // serial number are not the panels'.
  void SetSettings(const ChangeSettings& settings);

 signals:
  // A switch or an attribute box changed its state: whether a run can start
  // may have changed.
  void SwitchChanged();

 private:
  void EnablePanel(const std::vector<QWidget*>& panel, const QCheckBox* on);
  void SetToday(QComboBox* year, QComboBox* month, QComboBox* day);
  void SetNow(QComboBox* hour, QComboBox* min, QComboBox* sec);

  NamePanelControls name_;
  NamePanelControls ext_;
  TimePanelControls time_;
  AttrPanelControls attr_;
  Clock clock_;
};

}  // namespace namoru
