#pragma once
// Typing into an edit box from a test, kana and kanji included.

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>
#include <QWidget>

namespace namoru::test {

// Types text into the edit box key by key; a character that no key of the
// test's keyboard gives (kana, kanji) arrives as an input method commits it.
inline void TypeText(QWidget* edit, const QString& text) {
  edit->setFocus();
  for (const QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(edit, c.toLatin1());
    } else {
      QInputMethodEvent commit;
      commit.setCommitString(QString(c));
      QApplication::sendEvent(edit, &commit);
    }
  }
}

}  // namespace namoru::test
