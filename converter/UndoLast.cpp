/*
 * Finds the newest journalled run that has not been taken back and, once the user agrees, takes it
 * back through its journal. UndoLastRun looks the run up itself, stops if there is none or the
 * journal's check refuses it, and otherwise asks, undoes and shows the collected lines.
 */
#include "UndoLast.h"

#include <QApplication>
#include <QMessageBox>

#include <vector>

#include "BusyPointer.h"
#include "Conversion.h"
#include "ErrorDisplay.h"
#include "components/QtText.h"
#include "engine/Errors.h"
#include "engine/journal/JournalFolder.h"
#include "result/LinesForm.h"

namespace namoru {

namespace {

const QString kTitle = QStringLiteral("ナモル");

bool Confirmed(QWidget* window, const LastRun& last) {
  const QString text = QString::fromLatin1(FormatLocalTime(last.check.header.startedNs)) +
                       QStringLiteral(" の変換（") + GroupedNumber(last.check.files) +
                       QStringLiteral(" ファイル）を元に戻しますか？");
  QMessageBox box(QMessageBox::Question, kTitle, text, QMessageBox::Yes | QMessageBox::No, window);
  box.setObjectName(QStringLiteral("UndoLastQuestion"));
  // Taking a run back is not done on a stray Enter.
  box.setDefaultButton(QMessageBox::No);
  // Any answer other than Yes, such as closing the box, leaves the run as it is.
  return box.exec() == QMessageBox::Yes;
}

}  // namespace

std::optional<LastRun> FindLastRun() {
  const std::optional<Text> folder = JournalFolderPath();
  // A missing journal folder is treated like a folder without a run to take back.
  if (!folder) return std::nullopt;
  return NewestRunNotTakenBack(*folder);
}

void UndoLastRun(QWidget* window) {
  std::optional<LastRun> last;
  {
    // The block ends the life of busy before a message box opens.
    const BusyPointer busy;
    last = FindLastRun();
  }
  // Taken back elsewhere since the menu opened (namoru-batch --undo-last).
  if (!last) {
    QMessageBox::information(window, kTitle, QStringLiteral("元に戻していない変換の記録がありません。"));
    return;
  }
  if (last->check.refusal != UndoRefusal::None) {
    ShowExceptionDisplay(window, UndoRefusalText(last->path, last->check));
    return;
  }
  if (!Confirmed(window, *last)) return;

  std::vector<Text> lines;
  UndoSummary summary;
  {
    const BusyPointer busy;
    summary = TakeBackJournal(last->path, last->check, TakenBackBy::Window,
                              [&lines](std::uint64_t, const Text& line) {
                                if (!line.empty()) lines.push_back(line);
                              });
  }
  // A problem does not end the function: the lines gathered up to then are still shown below.
  if (const Text problem = UndoProblemText(last->path, summary); !problem.empty()) {
    ShowExceptionDisplay(window, problem);
  }
  TLinesForm result(QStringLiteral("ナモル - 処理結果"), QStringLiteral("処理結果"), window);
  result.setObjectName(QStringLiteral("UndoLastForm"));
  result.ShowLines(std::move(lines));
}

}  // namespace namoru
