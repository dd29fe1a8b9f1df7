// Every text a person can see in a window: captions of labels, buttons, check boxes, group
// boxes and tabs, selector items, table headers and the contents of read-only text views.
// Shared by the language tests and the label-fit test of both programs.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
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

// A caption as drawn: without the mnemonic marks ("&Save" draws "Save", "&&" draws "&").
inline QString Drawn(QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

// The widest line of `text` in the widget's font.
inline int TextWidth(const QWidget* w, const QString& text) {
  const QFontMetrics fm(w->font());
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    widest = std::max(widest, fm.horizontalAdvance(line));
  }
  return widest;
}

// Captions of the shown labels, buttons, check boxes and group boxes whose text is wider than
// the room the widget gives it, as "name: text (needs N, has M)". Every page of a tab widget is
// brought up in turn, so hidden pages are laid out and measured too.
inline QStringList ClippedTexts(QWidget* window) {
  QStringList clipped;
  auto check = [&](QWidget* w, const QString& text, int need, int have) {
    if (need > have) {
      clipped
          << QStringLiteral("%1: \"%2\" needs %3, has %4").arg(Where(w), text).arg(need).arg(have);
    }
  };
  auto measure = [&](QWidget* w) {
    QStyle* style = w->style();
    if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->text().isEmpty() || !l->pixmap().isNull()) return;
      if (l->wordWrap()) {
        check(w, l->text(), l->heightForWidth(l->width()), l->height());
      } else if (l->textFormat() != Qt::RichText && !Qt::mightBeRichText(l->text())) {
        check(w, l->text(), TextWidth(w, l->text()), l->contentsRect().width() - 2 * l->margin());
      }
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
      const int need = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                       style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w) +
                       TextWidth(w, Drawn(c->text()));
      check(w, c->text(), need, c->width());
    } else if (auto* b = qobject_cast<QPushButton*>(w)) {
      if (b->text().isEmpty()) return;
      // As the style sizes a button: the text, one button margin and the frame on both sides.
      const int need =
          TextWidth(w, Drawn(b->text())) + style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w);
      check(w, b->text(), need,
            b->width() - 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w));
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      check(w, g->title(), TextWidth(w, Drawn(g->title())), g->width());
    } else if (auto* e = qobject_cast<QLineEdit*>(w); e && e->isReadOnly()) {
      // Boxes that show a result (the sensor and version texts): the whole text is seen.
      const QMargins m = e->textMargins();
      check(w, e->text(), TextWidth(w, e->text()) + m.left() + m.right() + 4,
            e->contentsRect().width() -
                2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w));
    } else if (auto* t = qobject_cast<QTableWidget*>(w)) {
      QHeaderView* header = t->horizontalHeader();
      for (int i = 0; i < t->columnCount(); ++i) {
        const QTableWidgetItem* item = t->horizontalHeaderItem(i);
        if (!item || header->isSectionHidden(i)) continue;
        check(w, item->text(),
              TextWidth(header, item->text()) +
                  2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header),
              header->sectionSize(i));
      }
    }
  };
  auto measure_shown = [&] {
    QApplication::processEvents();
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (w->isVisible()) measure(w);
    }
  };
  const auto tab_widgets = window->findChildren<QTabWidget*>();
  if (tab_widgets.isEmpty()) {
    measure_shown();
    return clipped;
  }
  for (QTabWidget* tabs : tab_widgets) {
    const int was = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      measure_shown();
    }
    tabs->setCurrentIndex(was);
  }
  clipped.removeDuplicates();
  return clipped;
}

}  // namespace testing_support
