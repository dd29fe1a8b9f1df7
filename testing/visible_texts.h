// Every text a person can see in a window: captions of labels, buttons, check boxes, group
// boxes and tabs, selector items, table headers and the contents of read-only text views.
// Shared by the language tests and the label-fit test of both programs.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QWidget>
#include <vector>

namespace testing_support {

struct ShownText {
  QWidget* widget;
  QString where;  // objectName, plus the item or tab it belongs to
  QString text;
};

// False when the widget or one of its parents below `window` was hidden on purpose (a page of
// a tab widget that is not the current one still counts as shown).
inline bool ShownInWindow(QWidget* w, QWidget* window) {
  for (QWidget* p = w; p && p != window; p = p->parentWidget()) {
    if (!p->isHidden()) continue;
    auto* stack = qobject_cast<QStackedWidget*>(p->parentWidget());
    if (stack && qobject_cast<QTabWidget*>(stack->parentWidget())) continue;
    return false;
  }
  return true;
}

inline QString Where(QWidget* w) {
  return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                   : w->objectName();
}

inline std::vector<ShownText> VisibleTexts(QWidget* window) {
  std::vector<ShownText> out;
  auto add = [&](QWidget* w, const QString& where, const QString& text) {
    if (!text.trimmed().isEmpty()) out.push_back({w, where, text});
  };
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!ShownInWindow(w, window)) continue;
    if (auto* l = qobject_cast<QLabel*>(w)) {
      add(w, Where(w), l->text());
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      add(w, Where(w), b->text());
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      add(w, Where(w), g->title());
    } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
      for (int i = 0; i < tabs->count(); ++i) {
        add(w, Where(w) + QStringLiteral(" tab %1").arg(i), tabs->tabText(i));
      }
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < c->count(); ++i) {
        add(w, Where(w) + QStringLiteral(" item %1").arg(i), c->itemText(i));
      }
    } else if (auto* t = qobject_cast<QTableWidget*>(w)) {
      for (int i = 0; i < t->columnCount(); ++i) {
        if (auto* h = t->horizontalHeaderItem(i)) {
          add(w, Where(w) + QStringLiteral(" header %1").arg(i), h->text());
        }
      }
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w); p && p->isReadOnly()) {
      add(w, Where(w), p->toPlainText());
    } else if (auto* r = qobject_cast<QTextEdit*>(w)) {
      add(w, Where(w), r->toPlainText());
    }
  }
  return out;
}

// True when the text holds a Cyrillic letter.
inline bool HasCyrillic(const QString& text) {
  for (QChar c : text) {
    if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) return true;
  }
  return false;
}

}  // namespace testing_support
