#pragma once
// TOpenDialog, the converter's own file dialog. It lists folders through
// the operating-system layer, byte for byte, and shows each name decoded from
// the program's code page, so a name that is no valid UTF-8 (Shift_JIS bytes
// on a UTF-8 system, or the other way round) is listed and returned with its
// exact bytes. Every text it draws is Japanese whatever the locale, and it
// stores nothing: the folder it starts in is remembered only while the program
// runs. Besides choosing the files to register, it chooses one file to open
// and names a file to save (a rules file), asking before an existing file is
// replaced.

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
  // What the dialog is for. AddFiles: the files to register, several at once
  // (the add button's dialog). OpenOne: one existing file. Save: the name of a
  // file to write, a new one or, once the user agrees, an existing one.
  enum class Purpose { AddFiles, OpenOne, Save };

  // The add button's dialog.
  explicit TOpenDialog(QWidget* parent = nullptr);
  // A dialog for purpose, with title as its caption.
  TOpenDialog(Purpose purpose, const QString& title, QWidget* parent = nullptr);
  ~TOpenDialog() override;

  // Shows a dialog to choose one existing file: its path, or nothing after a
  // cancel.
  static std::optional<Text> ChooseFileToOpen(QWidget* parent, const QString& title);
  // Shows the save dialog: the path to write, once the user has agreed to
  // replace the file there if one exists; nothing after a cancel. proposed:
  // the name the file name field starts with.
  static std::optional<Text> ChooseFileToSave(QWidget* parent, const QString& title, const QString& proposed = {});

  Purpose GetPurpose() const { return purpose_; }
  // The name the file name field shows when the dialog opens.
  void ProposeName(const QString& name) { proposed_ = name; }

  // The full paths of the files chosen when the dialog was last confirmed, in
  // the order the dialog returns them; empty after a cancel.
  const std::vector<Text>& Files() const { return files_; }
  // The folder the dialog shows.
  const Text& Folder() const { return folder_; }

  // Forgets the folders remembered since the program started (one for the
  // files to register, one for the files opened and saved), so the next
  // dialog starts in the current folder again.
  static void ForgetLastFolder();

  // The 開く button: chooses the files named in the file name field or
  // selected in the list, or enters a folder. The dialog closes only once
  // files have been chosen. In the save mode the 保存 button: the file named,
  // after the question whether to replace it where it exists.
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
  // The save mode: what was typed, or the file of the folder chosen in the list.
  void SaveTyped(const QString& typed);
  void SaveTo(const Text& path, const QString& shown);
  bool ConfirmReplace(const QString& shown);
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

  Purpose purpose_ = Purpose::AddFiles;
  QString proposed_;
  Text folder_;
  // The file name field as the selection last wrote it: while it reads so, the
  // selection's entries are meant, with their exact bytes.
  QString nameFromSelection_;
  std::vector<Text> files_;
};

}  // namespace namoru
