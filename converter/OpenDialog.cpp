#include "OpenDialog.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <numeric>

#include "components/QtText.h"
#include "engine/FileTime.h"
#include "engine/Path.h"
#include "engine/os/Os.h"

namespace namoru {

namespace {

const QString kDialogTitle = QStringLiteral("変換するファイルを選択してください！");

// The folder the dialog was last confirmed in, for as long as the program
// runs; nothing of it is ever written anywhere. The files to register and the
// files opened and saved (rules) each have their own: they are seldom kept in
// one place.
std::optional<Text>& LastFolder(TOpenDialog::Purpose purpose) {
  static std::optional<Text> registered;
  static std::optional<Text> kept;
  return purpose == TOpenDialog::Purpose::AddFiles ? registered : kept;
}

// An entry of the folder: the last element of a path, joined to its folder
// without doubling the root's separator.
Text ChildOf(const Text& folder, const Text& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The folder one level up, lexically, as a user reads the path; the root has none.
std::optional<Text> ParentOf(const Text& folder) {
  const std::size_t slash = folder.rfind('/');
  if (folder == "/" || slash == Text::npos) return std::nullopt;
  return slash == 0 ? Text("/") : folder.substr(0, slash);
}

// A typed path made absolute against base, "." and ".." folded lexically.
Text Folded(const Text& path, const Text& base) {
  if (!path.empty() && path[0] == '/') return MakeAbsolute("." + path, "/");
  return MakeAbsolute(path, base);
}

std::vector<Text> SplitAtSlash(const Text& path) {
  std::vector<Text> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == Text::npos ? Text::npos : slash - start));
    if (slash == Text::npos) return parts;
    start = slash + 1;
  }
}

// The home folder as the environment names it, as bytes.
Text HomeFolder() {
  const char* home = std::getenv("HOME");
  return home ? Text(home) : Text();
}

// The names of the file name field: one name as typed, or several, each in
// double quotes.
QStringList TypedNames(const QString& text) {
  if (!text.trimmed().startsWith(u'"')) return text.isEmpty() ? QStringList() : QStringList{text};
  QStringList names;
  qsizetype from = 0;
  for (;;) {
    const qsizetype open = text.indexOf(u'"', from);
    if (open < 0) break;
    const qsizetype close = text.indexOf(u'"', open + 1);
    const QString name = text.mid(open + 1, close < 0 ? -1 : close - open - 1);
    if (!name.isEmpty()) names << name;
    if (close < 0) break;
    from = close + 1;
  }
  return names;
}

QString Quoted(const QStringList& names) {
  if (names.size() == 1) return names.front();
  QStringList quoted;
  for (const QString& name : names) quoted << u'"' + name + u'"';
  return quoted.join(u' ');
}

// "1,234 KB", rounded up as the Japanese file windows show sizes.
QString SizeText(std::uint64_t size) {
  QString digits = QString::number((size + 1023) / 1024);
  for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, u',');
  return digits + QStringLiteral(" KB");
}

FileTime FileTimeFromNanoseconds(std::int64_t ns) {
  constexpr std::int64_t kPerSecond = 1000000000;
  std::int64_t seconds = ns / kPerSecond;
  std::int64_t rest = ns % kPerSecond;
  if (rest < 0) {
    --seconds;
    rest += kPerSecond;
  }
  return FileTimeFromUnix(seconds, rest);
}

// "2026/12/17 04:30", local time, whatever the locale.
QString DateText(FileTime utc) {
  const SystemTime t = FileTimeToSystemTime(UtcToLocal(utc));
  return QString::asprintf("%04u/%02u/%02u %02u:%02u", unsigned{t.wYear}, unsigned{t.wMonth}, unsigned{t.wDay},
                           unsigned{t.wHour}, unsigned{t.wMinute});
}

// The edit boxes take only what the code page can write. The replacement mark
// stands for bytes of a shown name that are no character; it may stay in the
// text, since such a part is taken back as the bytes it was shown for.
class TypedTextValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    QString plain = input;
    plain.remove(QChar::ReplacementCharacter);
    return Representable(plain) ? Acceptable : Invalid;
  }
};

}  // namespace

// --- The list of a folder ------------------------------------------------------

// Folders first, then files, each sorted by the chosen column; a name as its
// bytes and as it is shown.
class FolderListModel : public QAbstractTableModel {
 public:
  enum Column { NameColumn, SizeColumn, DateColumn, ColumnCount };

  struct Entry {
    Text name;
    QString shown;
    bool folder = false;
    bool link = false;  // the entry itself is a symbolic link
    // What it names, links followed; nothing for a link that leads nowhere.
    std::optional<std::uint64_t> size;
    std::optional<FileTime> lastWrite;  // UTC
  };

  explicit FolderListModel(QObject* parent) : QAbstractTableModel(parent) {
    const QStyle* style = QApplication::style();
    folderIcon_ = style->standardIcon(QStyle::SP_DirIcon);
    fileIcon_ = style->standardIcon(QStyle::SP_FileIcon);
    folderLinkIcon_ = style->standardIcon(QStyle::SP_DirLinkIcon);
    fileLinkIcon_ = style->standardIcon(QStyle::SP_FileLinkIcon);
  }

  void Reset(std::vector<Entry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    std::vector<int> order = SortedOrder();
    std::vector<Entry> sorted;
    sorted.reserve(entries_.size());
    for (int row : order) sorted.push_back(std::move(entries_[static_cast<std::size_t>(row)]));
    entries_ = std::move(sorted);
    endResetModel();
  }

  const Entry& At(int row) const { return entries_.at(static_cast<std::size_t>(row)); }

  int RowOf(const Text& name) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : ColumnCount;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Entry& e = At(index.row());
    const bool link = e.link;
    switch (role) {
      case Qt::DisplayRole:
        switch (index.column()) {
          case NameColumn:
            return e.shown;
          case SizeColumn:
            return e.folder || !e.size ? QString() : SizeText(*e.size);
          case DateColumn:
            return e.lastWrite ? DateText(*e.lastWrite) : QString();
        }
        return {};
      case Qt::DecorationRole:
        if (index.column() != NameColumn) return {};
        return e.folder ? (link ? folderLinkIcon_ : folderIcon_) : (link ? fileLinkIcon_ : fileIcon_);
      case Qt::TextAlignmentRole:
        if (index.column() == SizeColumn) return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
      default:
        return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal) return {};
    // A column sorts ascending at its first click, whatever the style prefers.
    if (role == Qt::InitialSortOrderRole) return int(Qt::AscendingOrder);
    if (role != Qt::DisplayRole) return {};
    switch (section) {
      case NameColumn:
        return QStringLiteral("名前");
      case SizeColumn:
        return QStringLiteral("サイズ");
      case DateColumn:
        return QStringLiteral("更新日時");
    }
    return {};
  }

  void sort(int column, Qt::SortOrder order) override {
    column_ = column;
    order_ = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<int> newOrder = SortedOrder();
    std::vector<int> newRowOf(entries_.size());
    std::vector<Entry> sorted;
    sorted.reserve(entries_.size());
    for (std::size_t i = 0; i < newOrder.size(); ++i) {
      newRowOf[static_cast<std::size_t>(newOrder[i])] = static_cast<int>(i);
      sorted.push_back(std::move(entries_[static_cast<std::size_t>(newOrder[i])]));
    }
    entries_ = std::move(sorted);
    // The selection and the current row follow their entries.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    for (const QModelIndex& index : before) {
      after << this->index(newRowOf[static_cast<std::size_t>(index.row())], index.column());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }

 private:
  // The rows in display order: folders before files whichever way the column
  // is sorted, equal keys by name, letter case ignored.
  std::vector<int> SortedOrder() const {
    std::vector<int> order(entries_.size());
    std::iota(order.begin(), order.end(), 0);
    auto byName = [](const Entry& a, const Entry& b) {
      if (LessIgnoringCase(a.name, b.name)) return true;
      if (LessIgnoringCase(b.name, a.name)) return false;
      return a.name < b.name;
    };
    auto size = [](const Entry& e) { return e.folder ? 0 : e.size.value_or(0); };
    auto time = [](const Entry& e) { return e.lastWrite.value_or(0); };
    auto less = [&](int ia, int ib) {
      const Entry& a = entries_[static_cast<std::size_t>(ia)];
      const Entry& b = entries_[static_cast<std::size_t>(ib)];
      if (a.folder != b.folder) return a.folder;
      const Entry& x = order_ == Qt::AscendingOrder ? a : b;
      const Entry& y = order_ == Qt::AscendingOrder ? b : a;
      if (column_ == SizeColumn && size(x) != size(y)) return size(x) < size(y);
      if (column_ == DateColumn && time(x) != time(y)) return time(x) < time(y);
      return byName(x, y);
    };
    std::stable_sort(order.begin(), order.end(), less);
    return order;
  }

  std::vector<Entry> entries_;
  int column_ = NameColumn;
  Qt::SortOrder order_ = Qt::AscendingOrder;
  QIcon folderIcon_;
  QIcon fileIcon_;
  QIcon folderLinkIcon_;
  QIcon fileLinkIcon_;
};

// The list of the folder. A cursor key that leaves the selection empty selects
// the row under the cursor: Qt puts the cursor on the first row without
// selecting it, so Home there would otherwise do nothing.
class FileListView : public QTreeView {
 public:
  using QTreeView::QTreeView;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    QTreeView::keyPressEvent(event);
    const bool moves = event->key() == Qt::Key_Home || event->key() == Qt::Key_End || event->key() == Qt::Key_Up ||
                       event->key() == Qt::Key_Down || event->key() == Qt::Key_PageUp ||
                       event->key() == Qt::Key_PageDown;
    if (moves && !(event->modifiers() & Qt::ControlModifier) && currentIndex().isValid() &&
        !selectionModel()->hasSelection()) {
      selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
  }
};

// --- The dialog ------------------------------------------------------------------

TOpenDialog::TOpenDialog(QWidget* parent) : TOpenDialog(Purpose::AddFiles, kDialogTitle, parent) {
  setObjectName(QStringLiteral("mpOpenDialog"));
}

TOpenDialog::TOpenDialog(Purpose purpose, const QString& title, QWidget* parent) : QDialog(parent), purpose_(purpose) {
  setObjectName(purpose == Purpose::Save ? QStringLiteral("SaveDialog") : QStringLiteral("OpenDialog"));
  setWindowTitle(title);
  setAccessibleName(title);
  setModal(true);
  BuildControls();
  resize(640, 420);
}

TOpenDialog::~TOpenDialog() = default;

void TOpenDialog::ForgetLastFolder() {
  LastFolder(Purpose::AddFiles).reset();
  LastFolder(Purpose::Save).reset();
}

std::optional<Text> TOpenDialog::ChooseFileToOpen(QWidget* parent, const QString& title) {
  TOpenDialog dialog(Purpose::OpenOne, title, parent);
  if (dialog.exec() != QDialog::Accepted || dialog.Files().size() != 1) return std::nullopt;
  return dialog.Files().front();
}

std::optional<Text> TOpenDialog::ChooseFileToSave(QWidget* parent, const QString& title, const QString& proposed) {
  TOpenDialog dialog(Purpose::Save, title, parent);
  dialog.ProposeName(proposed);
  if (dialog.exec() != QDialog::Accepted || dialog.Files().size() != 1) return std::nullopt;
  return dialog.Files().front();
}

void TOpenDialog::BuildControls() {
  auto named = [](QWidget* w, const char* objectName, const QString& accessibleName) {
    w->setObjectName(QString::fromLatin1(objectName));
    w->setAccessibleName(accessibleName);
  };

  const bool save = purpose_ == Purpose::Save;
  folderLabel_ = new QLabel(save ? QStringLiteral("保存する場所(&I):") : QStringLiteral("ファイルの場所(&I):"), this);
  folderEdit_ = new QLineEdit(this);
  named(folderEdit_, "folderEdit", save ? QStringLiteral("保存する場所") : QStringLiteral("ファイルの場所"));
  folderEdit_->setValidator(new TypedTextValidator(folderEdit_));
  folderLabel_->setBuddy(folderEdit_);

  upButton_ = new QToolButton(this);
  named(upButton_, "upButton", QStringLiteral("1つ上のフォルダへ"));
  upButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  upButton_->setToolTip(upButton_->accessibleName());
  homeButton_ = new QToolButton(this);
  named(homeButton_, "homeButton", QStringLiteral("ホームフォルダへ"));
  homeButton_->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
  homeButton_->setToolTip(homeButton_->accessibleName());

  model_ = new FolderListModel(this);
  list_ = new FileListView(this);
  named(list_, "fileList", QStringLiteral("ファイル一覧"));
  list_->setModel(model_);
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionMode(purpose_ == Purpose::AddFiles ? QAbstractItemView::ExtendedSelection
                                                         : QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setSortingEnabled(true);
  list_->sortByColumn(FolderListModel::NameColumn, Qt::AscendingOrder);
  list_->header()->setSectionsMovable(false);
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(FolderListModel::NameColumn, QHeaderView::Stretch);
  list_->header()->resizeSection(FolderListModel::SizeColumn, 90);
  list_->header()->resizeSection(FolderListModel::DateColumn, 130);

  nameLabel_ = new QLabel(QStringLiteral("ファイル名(&N):"), this);
  nameEdit_ = new QLineEdit(this);
  named(nameEdit_, "fileNameEdit", QStringLiteral("ファイル名"));
  nameEdit_->setValidator(new TypedTextValidator(nameEdit_));
  nameLabel_->setBuddy(nameEdit_);

  openButton_ = new QPushButton(save ? QStringLiteral("保存(&S)") : QStringLiteral("開く(&O)"), this);
  named(openButton_, "openButton", save ? QStringLiteral("保存") : QStringLiteral("開く"));
  openButton_->setDefault(true);
  cancelButton_ = new QPushButton(QStringLiteral("キャンセル"), this);
  named(cancelButton_, "cancelButton", QStringLiteral("キャンセル"));
  hiddenBox_ = new QCheckBox(QStringLiteral("隠しファイルを表示する(&H)"), this);
  named(hiddenBox_, "hiddenBox", QStringLiteral("隠しファイルを表示する"));

  auto* top = new QHBoxLayout;
  top->addWidget(folderLabel_);
  top->addWidget(folderEdit_, 1);
  top->addWidget(upButton_);
  top->addWidget(homeButton_);
  auto* grid = new QGridLayout;
  grid->addWidget(nameLabel_, 0, 0);
  grid->addWidget(nameEdit_, 0, 1);
  grid->addWidget(openButton_, 0, 2);
  grid->addWidget(hiddenBox_, 1, 1, Qt::AlignLeft);
  grid->addWidget(cancelButton_, 1, 2);
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(list_, 1);
  layout->addLayout(grid);

  setTabOrder(folderEdit_, upButton_);
  setTabOrder(upButton_, homeButton_);
  setTabOrder(homeButton_, list_);
  setTabOrder(list_, nameEdit_);
  setTabOrder(nameEdit_, openButton_);
  setTabOrder(openButton_, hiddenBox_);
  setTabOrder(hiddenBox_, cancelButton_);

  connect(upButton_, &QToolButton::clicked, this, &TOpenDialog::GoUp);
  // Alt+Up goes up from anywhere in the dialog, at once.
  auto* up = new QAction(this);
  up->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Up));
  addAction(up);
  connect(up, &QAction::triggered, this, &TOpenDialog::GoUp);
  connect(homeButton_, &QToolButton::clicked, this, &TOpenDialog::GoHome);
  connect(openButton_, &QPushButton::clicked, this, &TOpenDialog::accept);
  connect(cancelButton_, &QPushButton::clicked, this, &TOpenDialog::reject);
  connect(hiddenBox_, &QCheckBox::toggled, this, &TOpenDialog::Reload);
  connect(list_, &QTreeView::doubleClicked, this, &TOpenDialog::ItemDoubleClicked);
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TOpenDialog::SelectionChanged);
  // Enter is the dialog's own in the edit boxes and the list: it must not also
  // reach the default button.
  folderEdit_->installEventFilter(this);
  nameEdit_->installEventFilter(this);
  list_->installEventFilter(this);
}

void TOpenDialog::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) {
    files_.clear();
    // The folder last used while the program runs, else the current folder;
    // one that has gone since falls back without a word.
    const std::optional<Text>& last = LastFolder(purpose_);
    bool there = last && GoTo(*last, false);
    if (!there) {
      if (const std::optional<Text> cwd = TheOs().GetCurrentDirectory()) there = GoTo(*cwd, false);
    }
    if (!there && !HomeFolder().empty()) there = GoTo(HomeFolder(), false);
    if (!there) GoTo("/", false);
    nameEdit_->setText(proposed_);
    nameFromSelection_.clear();
    nameEdit_->setFocus();
  }
  QDialog::showEvent(event);
}

bool TOpenDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      if (watched == folderEdit_) {
        FolderEntered();
        return true;
      }
      if (watched == nameEdit_) {
        accept();
        return true;
      }
      if (watched == list_) {
        OpenSelection();
        return true;
      }
    }
    if (watched == list_ && key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier) {
      GoUp();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool TOpenDialog::GoTo(const Text& folder, bool report) {
  Result<std::vector<DirEntry>> listed = TheOs().ListDirectory(folder);
  if (!listed) {
    if (report) ShowFolderError(ToQString(folder), listed.Error());
    return false;
  }
  const bool showHidden = hiddenBox_->isChecked();
  std::vector<FolderListModel::Entry> entries;
  entries.reserve(listed->size());
  for (DirEntry& e : *listed) {
    if ((e.attr & kAttrHidden) && !showHidden) continue;
    FolderListModel::Entry entry;
    entry.shown = ToQString(e.name);
    entry.folder = (e.attr & kAttrDirectory) != 0;
    const Text path = ChildOf(folder, e.name);
    if (const Result<FileIdentity> named = TheOs().Identify(path)) {
      entry.size = named->size;
      entry.lastWrite = FileTimeFromNanoseconds(named->lastWriteNs);
    }
    entry.link = TheOs().ReadLink(path).has_value();
    entry.name = std::move(e.name);
    entries.push_back(std::move(entry));
  }
  folder_ = folder;
  model_->Reset(std::move(entries));
  // Names the old folder's selection wrote are gone with it; typed ones stay.
  if (nameEdit_->text() == nameFromSelection_) nameEdit_->clear();
  nameFromSelection_.clear();
  folderEdit_->setText(ToQString(folder_));
  upButton_->setEnabled(ParentOf(folder_).has_value());
  homeButton_->setEnabled(!HomeFolder().empty());
  list_->scrollToTop();
  return true;
}

void TOpenDialog::Reload() { GoTo(folder_); }

void TOpenDialog::GoUp() {
  const std::optional<Text> parent = ParentOf(folder_);
  if (!parent) return;
  const Text child = folder_.substr(folder_.rfind('/') + 1);
  if (!GoTo(*parent)) return;
  // The folder just left stands selected, as a user looks for it.
  const int row = model_->RowOf(child);
  if (row >= 0) {
    list_->selectionModel()->setCurrentIndex(model_->index(row, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
}

void TOpenDialog::GoHome() {
  const Text home = HomeFolder();
  if (!home.empty()) GoTo(home);
}

void TOpenDialog::FolderEntered() {
  const std::optional<Text> typed = TypedFolderPath(folderEdit_->text());
  if (!typed) {
    // Nothing of the code page can name it, so no folder has that name.
    if (!folderEdit_->text().isEmpty()) ShowFolderError(folderEdit_->text(), ENOENT);
    return;
  }
  if (GoTo(*typed)) list_->setFocus();
}

void TOpenDialog::SelectionChanged() {
  QStringList names;
  for (int row = 0; row < model_->rowCount(); ++row) {
    const FolderListModel::Entry& e = model_->At(row);
    if (!e.folder && list_->selectionModel()->isRowSelected(row, QModelIndex())) names << e.shown;
  }
  if (names.isEmpty()) {
    // No file selected: a name typed meanwhile stays, the selection's go.
    if (nameEdit_->text() == nameFromSelection_) nameEdit_->clear();
    nameFromSelection_.clear();
    return;
  }
  nameFromSelection_ = Quoted(names);
  nameEdit_->setText(nameFromSelection_);
}

void TOpenDialog::ItemDoubleClicked(const QModelIndex& index) {
  if (!index.isValid()) return;
  const FolderListModel::Entry& e = model_->At(index.row());
  if (e.folder) {
    GoTo(ChildOf(folder_, e.name));
    return;
  }
  OpenSelection();
}

void TOpenDialog::accept() {
  const QString typed = nameEdit_->text();
  if (typed == nameFromSelection_) {
    OpenSelection();
  } else if (purpose_ == Purpose::Save) {
    SaveTyped(typed);
  } else {
    OpenTyped(typed);
  }
}

void TOpenDialog::OpenSelection() {
  std::vector<int> rows;
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (list_->selectionModel()->isRowSelected(row, QModelIndex())) rows.push_back(row);
  }
  std::vector<Text> files;
  for (int row : rows) {
    const FolderListModel::Entry& e = model_->At(row);
    if (!e.folder) files.push_back(ChildOf(folder_, e.name));
  }
  if (purpose_ == Purpose::Save && files.size() == 1) {
    SaveTo(files.front(), nameEdit_->text());
    return;
  }
  if (!files.empty()) {
    Choose(std::move(files));
    return;
  }
  // Folders alone: the one under the cursor, else the only one, is entered.
  const QModelIndex current = list_->currentIndex();
  int row = -1;
  if (current.isValid() && std::find(rows.begin(), rows.end(), current.row()) != rows.end()) {
    row = current.row();
  } else if (rows.size() == 1) {
    row = rows.front();
  }
  if (row >= 0 && GoTo(ChildOf(folder_, model_->At(row).name))) list_->setFocus();
}

void TOpenDialog::OpenTyped(const QString& typed) {
  const QStringList names = TypedNames(typed);
  if (names.isEmpty()) return;
  if (purpose_ == Purpose::OpenOne && names.size() > 1) {
    Tell(QStringLiteral("ファイルを1つだけ選択してください。"));
    return;
  }
  std::vector<Text> paths;
  for (const QString& name : names) {
    const std::optional<Text> bytes = TypedName(name);
    const std::uint32_t attr = bytes ? TheOs().GetFileAttributes(*bytes) : kAttrFailed;
    if (bytes && attr != kAttrFailed && (attr & kAttrDirectory)) {
      // One folder typed alone is entered; among files it cannot be chosen.
      if (names.size() == 1) {
        if (GoTo(*bytes)) {
          nameEdit_->clear();
          nameFromSelection_.clear();
        }
        return;
      }
      Tell(name + QStringLiteral("\nこれはフォルダです。登録するファイルを選択してください。"));
      return;
    }
    // A link that leads nowhere is still a file of the folder.
    if (!bytes || (attr == kAttrFailed && !TheOs().FindEntry(*bytes))) {
      Tell(name + QStringLiteral("\nファイルが見つかりません。\nファイル名を確認してください。"));
      return;
    }
    paths.push_back(*bytes);
  }
  Choose(std::move(paths));
}

void TOpenDialog::Choose(std::vector<Text> paths) {
  files_ = std::move(paths);
  LastFolder(purpose_) = folder_;
  QDialog::accept();
}

void TOpenDialog::SaveTyped(const QString& typed) {
  if (typed.isEmpty()) return;
  // The whole text is one name: a save names a single file, quotes and all.
  const std::optional<Text> path = TypedName(typed);
  if (!path) {
    Tell(typed + QStringLiteral("\nこの名前のファイルは作れません。\nファイル名を確認してください。"));
    return;
  }
  const std::uint32_t attr = TheOs().GetFileAttributes(*path);
  if (attr != kAttrFailed && (attr & kAttrDirectory)) {
    // A folder typed is entered, as in the open mode.
    if (GoTo(*path)) {
      nameEdit_->clear();
      nameFromSelection_.clear();
    }
    return;
  }
  // A typed path ends in a folder that must be there already.
  const std::optional<Text> folder = ParentOf(*path);
  const Result<bool> isFolder = folder ? TheOs().IsFolder(*folder) : Result<bool>(Failure{ENOENT});
  if (!isFolder || !*isFolder) {
    ShowFolderError(folder ? ToQString(*folder) : typed, isFolder ? ENOTDIR : isFolder.Error());
    return;
  }
  SaveTo(*path, typed);
}

void TOpenDialog::SaveTo(const Text& path, const QString& shown) {
  // A link that leads nowhere is still a name that saving would replace.
  const bool there = TheOs().GetFileAttributes(path) != kAttrFailed || TheOs().FindEntry(path);
  if (there && !ConfirmReplace(shown)) {
    nameEdit_->setFocus();
    return;
  }
  // The folder shown is the one the file goes in, also for a typed path.
  if (const std::optional<Text> folder = ParentOf(path)) folder_ = *folder;
  Choose({path});
}

bool TOpenDialog::ConfirmReplace(const QString& shown) {
  QMessageBox box(QMessageBox::Warning, windowTitle(),
                  shown + QStringLiteral(" は既に存在します。\n上書きしますか？"), QMessageBox::Yes | QMessageBox::No,
                  this);
  box.setObjectName(QStringLiteral("ReplaceQuestion"));
  box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
  box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
  // Replacing a file is not done on a stray Enter.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::optional<Text> TOpenDialog::TypedFolderPath(const QString& typed) const {
  if (typed.isEmpty()) return std::nullopt;
  // The leading parts that still read as the current folder's path keep its
  // bytes: a folder whose name is no valid text stays reachable.
  const QStringList shownParts = ToQString(folder_).split(u'/');
  const std::vector<Text> byteParts = SplitAtSlash(folder_);
  const bool mapped = static_cast<std::size_t>(shownParts.size()) == byteParts.size();
  const QStringList typedParts = typed.split(u'/');
  Text path;
  bool same = mapped;
  for (qsizetype i = 0; i < typedParts.size(); ++i) {
    if (i > 0) path += '/';
    same = same && i < shownParts.size() && typedParts[i] == shownParts[i];
    if (same) {
      path += byteParts[static_cast<std::size_t>(i)];
      continue;
    }
    const std::optional<Text> part = FromQString(typedParts[i]);
    if (!part || part->find('\0') != Text::npos) return std::nullopt;
    path += *part;
  }
  if (path == "~" || path.starts_with("~/")) path = HomeFolder() + path.substr(1);
  return Folded(path, folder_);
}

std::optional<Text> TOpenDialog::TypedName(const QString& typed) const {
  // A name as the list shows it stands for that entry's bytes; the selected
  // entries are asked first.
  std::optional<Text> bytes;
  for (int pass = 0; pass < 2 && !bytes; ++pass) {
    for (int row = 0; row < model_->rowCount(); ++row) {
      const FolderListModel::Entry& e = model_->At(row);
      const bool selected = list_->selectionModel()->isRowSelected(row, QModelIndex());
      if ((pass == 0) == selected && e.shown == typed) {
        bytes = e.name;
        break;
      }
    }
  }
  if (bytes) return ChildOf(folder_, *bytes);
  if (typed.contains(u'/') || typed.startsWith(u'~')) return TypedFolderPath(typed);
  std::optional<Text> name = FromQString(typed);
  if (!name || name->find('\0') != Text::npos) return std::nullopt;
  if (*name == "." || *name == "..") return Folded(*name, folder_);
  return ChildOf(folder_, *name);
}

void TOpenDialog::ShowFolderError(const QString& folder, int error) {
  QString reason;
  switch (error) {
    case EACCES:
    case EPERM:
      reason = QStringLiteral("このフォルダを開く権限がありません。");
      break;
    case ENOENT:
      reason = QStringLiteral("フォルダが見つかりません。\nフォルダ名を確認してください。");
      break;
    case ENOTDIR:
      reason = QStringLiteral("フォルダではありません。");
      break;
    default:
      reason = QStringLiteral("このフォルダを読み取れません（エラー番号 %1）。").arg(error);
      break;
  }
  Tell(folder + u'\n' + reason);
}

void TOpenDialog::Tell(const QString& text) {
  QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
  box.exec();
}

}  // namespace namoru
