#pragma once
// TOpenDialog, the converter's own file-open dialog. It lists folders through
// the operating-system layer, byte for byte, and shows each name decoded from
// the program's code page, so a name that is no valid UTF-8 (Shift_JIS bytes
// on a UTF-8 system, or the other way round) is listed and returned with its
// exact bytes. Every text it draws is Japanese whatever the locale, and it
// stores nothing: the folder it starts in is remembered only while the program
// runs.

#include <QDialog>
#include <QString>

#include <optional>
#include <vector>

#include "engine/Text.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QToolButton;
class QTreeView;

namespace namoru {

class FolderListModel;

class TOpenDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TOpenDialog(QWidget* parent = nullptr);
  ~TOpenDialog() override;

  // The full paths of the files chosen when the dialog was last confirmed, in
  // the order the dialog returns them; empty after a cancel.
  const std::vector<Text>& Files() const { return files_; }
  // The folder the dialog shows.
  const Text& Folder() const { return folder_; }

  // Forgets the folder remembered since the program started, so the next
  // dialog starts in the current folder again.
  static void ForgetLastFolder();

  // The 開く button: chooses the files named in the file name field or
  // selected in the list, or enters a folder. The dialog closes only once
  // files have been chosen.
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  // Lists folder and shows it; a folder that cannot be read is reported and
  // the dialog stays where it was. Returns whether it went there.
  bool GoTo(const Text& folder, bool report = true);
  void Reload();
  void GoUp();
  void GoHome();
  void FolderEntered();
  void SelectionChanged();
  void ItemDoubleClicked(const QModelIndex& index);
  // Acts on the list's selection: a single folder is entered, files are chosen.
  void OpenSelection();
  // Acts on what was typed into the file name field.
  void OpenTyped(const QString& typed);
  void Choose(std::vector<Text> paths);
  // What the user typed, as bytes of the code page; the parts of a path that
  // are shown unchanged keep the bytes they stand for.
  std::optional<Text> TypedFolderPath(const QString& typed) const;
  std::optional<Text> TypedName(const QString& typed) const;
  void ShowFolderError(const QString& folder, int error);
  void Tell(const QString& text);

  FolderListModel* model_ = nullptr;
  QLabel* folderLabel_ = nullptr;
  QLineEdit* folderEdit_ = nullptr;
  QToolButton* upButton_ = nullptr;
  QToolButton* homeButton_ = nullptr;
  QTreeView* list_ = nullptr;
  QLabel* nameLabel_ = nullptr;
  QLineEdit* nameEdit_ = nullptr;
  QPushButton* openButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QCheckBox* hiddenBox_ = nullptr;

  Text folder_;
  // The file name field as the selection last wrote it: while it reads so, the
  // selection's entries are meant, with their exact bytes.
  QString nameFromSelection_;
  std::vector<Text> files_;
};

}  // namespace namoru
