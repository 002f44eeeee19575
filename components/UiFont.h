#pragma once
// The windows' font: the face the windows were drawn for first, then faces of
// the same metrics that Debian ships, so that Japanese text always renders.

#include <QFont>
#include <QString>
#include <QStringList>

namespace namoru {

inline QFont UiFont(int pixelSize, bool bold = false) {
  QFont font;
  font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
                    QStringLiteral("Noto Sans CJK JP")});
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

}  // namespace namoru
