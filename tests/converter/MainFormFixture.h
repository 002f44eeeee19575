#pragma once
// A main window of its own for each test function, over a folder of that
// function's own inside the test's temporary folder: made by OpenForm (from
// init) and closed, with its folder removed, by CloseForm (from cleanup).

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "UiTestSupport.h"
#include "components/Scrolllistbox.h"
#include "converter/Main.h"
#include "converter/RulesPane.h"
#include "result/Log.h"

namespace namoru::test {

// The names in a folder, sorted.
inline std::vector<std::string> NamesIn(const Text& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class MainFormFixture {
 protected:
  QTemporaryDir dir_;
  Text root_;
  std::unique_ptr<TMainForm> form_;

  template <typename T>
  T* Control(const char* name) const {
    return Find<T>(form_.get(), name);
  }
  TScrollListBox* Box() const { return Control<TScrollListBox>("mpScrollListBox"); }
  TRulesPane* Pane() const { return Control<TRulesPane>("mpBvlRules"); }

  // The list's menu, opened by the Menu key.
  QMenu* OpenMenu() {
    Box()->setFocus();
    QTest::keyClick(Box(), Qt::Key_Menu);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }
  // Chooses the item of that name from the list's menu (or its submenu).
  void Choose(const char* name) {
    QMenu* menu = OpenMenu();
    QVERIFY(menu);
    auto* action = menu->findChild<QAction*>(QString::fromLatin1(name));
    QVERIFY(action);
    QVERIFY(action->isEnabled());
    menu->close();
    action->trigger();
  }
  void ShowPane() {
    Choose("mpMenuRules");
    QVERIFY(Pane()->isVisible());
  }

  void OpenForm() {
    root_ = PathText(dir_.path()) + "/" + QTest::currentTestFunction();
    std::filesystem::create_directories(root_);
    form_ = std::make_unique<TMainForm>();
    form_->SetLogForm(new TLogForm(form_.get()));
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void CloseForm() {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    form_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
};

}  // namespace namoru::test
