#include "LinesForm.h"

#include <QPushButton>
#include <QTimer>

#include <utility>

#include "components/Scrolllistbox.h"
#include "components/UiFont.h"
#include "result/LogLayout.h"

namespace namoru {

TLinesForm::TLinesForm(const QString& title, const QString& listName, QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("LinesForm"));
  setWindowTitle(title);
  setAccessibleName(title);
  setFont(UiFont(12));
  setModal(true);
  resize(kLogClientSize);

  mpBtnOK = new QPushButton(QStringLiteral("閉じる"), this);
  mpBtnOK->setObjectName(QStringLiteral("mpBtnOK"));
  mpBtnOK->setAccessibleName(mpBtnOK->text());
  mpBtnOK->setGeometry(kLogCloseRect);
  mpBtnOK->setAutoDefault(false);

  mpScrollListBox = new TScrollListBox(this);
  mpScrollListBox->setObjectName(QStringLiteral("mpScrollListBox"));
  mpScrollListBox->setAccessibleName(listName);
  mpScrollListBox->setGeometry(kLogListRect);
  mpScrollListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  mpScrollListBox->SetSorted(false);

  setTabOrder(mpBtnOK, mpScrollListBox);
  connect(mpBtnOK, &QPushButton::clicked, this, &QDialog::accept);

  measurer_ = new QTimer(this);
  connect(measurer_, &QTimer::timeout, this, [this] {
    if (mpScrollListBox->DispHorzScrollBarFor(std::chrono::milliseconds(20))) measurer_->stop();
  });
}

TLinesForm::~TLinesForm() = default;

void TLinesForm::ShowLines(std::vector<Text> lines) {
  mpScrollListBox->AddRange(std::move(lines));
  // The lines of the first screens at once; a long list goes on being
  // measured while the window is open, its sideways range growing meanwhile,
  // rather than keeping the window from opening for seconds.
  if (!mpScrollListBox->DispHorzScrollBarFor(std::chrono::milliseconds(50))) measurer_->start(0);
  mpBtnOK->setFocus();
  exec();
  measurer_->stop();
  mpScrollListBox->Clear();
}

}  // namespace namoru
