#include "dialog/qt/dialog_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "dialog/dialog.h"
#include "dialog/qt/qt_bridge.h"

namespace platform::qt {
namespace {
// Fonts that carry the Chinese texts when the template's font is missing:
// the two usual names of the template's face, then common Linux CJK faces.
const char* const kCjkFallbacks[] = {"SimSun", "NSimSun", "WenQuanYi Micro Hei", "Noto Sans CJK SC",
                                     "Noto Sans SC", "Droid Sans Fallback"};

void ApplyFocusPolicy(QWidget* widget, const DialogItem& item) {
  if (item.kind == ControlKind::kStatic || item.kind == ControlKind::kGroupBox || item.kind == ControlKind::kProgress) {
    widget->setFocusPolicy(Qt::NoFocus);
  } else {
    widget->setFocusPolicy((item.style & WS_TABSTOP) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
  }
}
}  // namespace

QFont DialogFont(const DialogTemplate& tmpl) {
  QFont font;
  QStringList families{QString::fromUtf8(tmpl.fontName)};
  for (const char* name : kCjkFallbacks) families << QString::fromUtf8(name);
  font.setFamilies(families);
  font.setPointSize(tmpl.pointSize);
  font.setWeight(tmpl.weight >= 700 ? QFont::Bold : QFont::Normal);
  font.setItalic(tmpl.italic);
  return font;
}

DialogUnits UnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  // Average width of the 52 Latin letters, rounded, the way dialog
  // templates measure their font.
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  DialogUnits units{(letters / 26 + 1) / 2, metrics.height()};
  units.charWidth = std::max(units.charWidth, 1);
  units.charHeight = std::max(units.charHeight, 1);
  return units;
}

DialogWidget::DialogWidget(CDialog* owner, const DialogTemplate& tmpl, QWidget* parent)
    : QDialog(parent), m_owner(owner), m_tmpl(tmpl) {
  const QFont font = DialogFont(tmpl);
  setFont(font);
  m_units = UnitsOf(font);
  setWindowTitle(FromUtf8(tmpl.caption));

  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
  if ((tmpl.style & WS_CAPTION) != 0) flags |= Qt::WindowTitleHint;
  if ((tmpl.style & WS_SYSMENU) != 0) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if ((tmpl.style & WS_MINIMIZEBOX) != 0) flags |= Qt::WindowMinimizeButtonHint;
  if ((tmpl.style & WS_MAXIMIZEBOX) != 0) flags |= Qt::WindowMaximizeButtonHint;
  setWindowFlags(flags);
  // A modal frame does not resize: the template's size is the client area.
  setFixedSize(m_units.X(tmpl.cx), m_units.Y(tmpl.cy));
  if (parent == nullptr) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      move(screen->availableGeometry().topLeft() + QPoint(m_units.X(tmpl.x), m_units.Y(tmpl.y)));
    }
  }

  QWidget* previousTabStop = nullptr;
  for (size_t i = 0; i < tmpl.itemCount; ++i) {
    const DialogItem& item = tmpl.items[i];
    QWidget* control = MakeControl(item);
    if (item.id != IDC_STATIC) m_controls[item.id] = control;
    if ((item.style & WS_TABSTOP) != 0) {
      if (previousTabStop != nullptr) QWidget::setTabOrder(previousTabStop, control);
      previousTabStop = control;
      m_tabStops.push_back(control);
    }
  }
}

DialogWidget::~DialogWidget() = default;

QWidget* DialogWidget::MakeControl(const DialogItem& item) {
  const QString text = FromUtf8(item.text);
  const int id = item.id;
  QWidget* control = nullptr;
  switch (item.kind) {
    case ControlKind::kStatic: {
      auto* label = new QLabel(text, this);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setWordWrap(true);
      control = label;
      break;
    }
    case ControlKind::kPushButton: {
      auto* button = new QPushButton(text, this);
      // Enter is the dialog's business (see keyPressEvent), not Qt's default button.
      button->setAutoDefault(false);
      if ((item.style & BS_DEFPUSHBUTTON) != 0) m_defaultId = id;
      connect(button, &QPushButton::clicked, this, [this, id] { Command(id); });
      control = button;
      break;
    }
    case ControlKind::kCheckBox: {
      auto* box = new QCheckBox(text, this);
      connect(box, &QCheckBox::clicked, this, [this, id] { Command(id); });
      control = box;
      break;
    }
    case ControlKind::kGroupBox: {
      auto* group = new QGroupBox(text, this);
      // A frame only: clicks go to the controls it surrounds.
      group->setAttribute(Qt::WA_TransparentForMouseEvents);
      control = group;
      break;
    }
    case ControlKind::kEdit: {
      if ((item.style & ES_MULTILINE) != 0) {
        auto* edit = new QPlainTextEdit(text, this);
        edit->setFrameShape((item.style & WS_BORDER) != 0 ? QFrame::StyledPanel : QFrame::NoFrame);
        edit->setLineWrapMode((item.style & ES_AUTOHSCROLL) != 0 ? QPlainTextEdit::NoWrap
                                                                  : QPlainTextEdit::WidgetWidth);
        edit->setTabChangesFocus(true);
        control = edit;
      } else {
        auto* edit = new QLineEdit(text, this);
        edit->setFrame((item.style & WS_BORDER) != 0);
        control = edit;
      }
      break;
    }
    case ControlKind::kComboBox: {
      auto* combo = new DropDownCombo(this, [this, id] { Notify(id, CBN_DROPDOWN); });
      combo->setEditable((item.style & CBS_DROPDOWN) != 0);
      combo->setInsertPolicy(QComboBox::NoInsert);
      control = combo;
      break;
    }
    case ControlKind::kProgress: {
      auto* bar = new QProgressBar(this);
      bar->setRange(0, 100);
      bar->setValue(0);
      bar->setTextVisible(false);
      bar->setWindowTitle(text);
      control = bar;
      break;
    }
  }

  QRect rect(m_units.X(item.x), m_units.Y(item.y), m_units.X(item.cx), m_units.Y(item.cy));
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    // The template's height covers the dropped list; the box itself is one line.
    const int closed = std::min(combo->sizeHint().height(), rect.height());
    const int itemHeight = std::max(combo->fontMetrics().height(), 1);
    combo->setMaxVisibleItems(std::max(1, (rect.height() - closed) / itemHeight));
    rect.setHeight(closed);
  }
  control->setGeometry(rect);
  ApplyFocusPolicy(control, item);
  control->setEnabled((item.style & WS_DISABLED) == 0);
  control->setVisible((item.style & WS_VISIBLE) != 0);
  if (item.kind == ControlKind::kGroupBox) control->lower();
  return control;
}

QWidget* DialogWidget::Control(int id) const {
  auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

QWidget* DialogWidget::FirstTabStop() const {
  for (QWidget* control : m_tabStops) {
    if (!control->isHidden() && control->isEnabled()) return control;
  }
  return nullptr;
}

void DialogWidget::Command(int id) { Notify(id, BN_CLICKED); }

void DialogWidget::Notify(int id, UINT code) {
  if (m_owner != nullptr) m_owner->DispatchCommand(id, code);
}

void DialogWidget::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::NoModifier) {
    switch (event->key()) {
      case Qt::Key_Escape:
        Command(IDCANCEL);
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter: {
        // A focused push button takes Enter as a press; otherwise Enter is
        // the default button's command (IDOK when there is none).
        auto* button = qobject_cast<QPushButton*>(focusWidget());
        if (button != nullptr && button->isEnabled()) {
          button->click();
        } else {
          Command(m_defaultId);
        }
        return;
      }
      default:
        break;
    }
  }
  QDialog::keyPressEvent(event);
}

void DialogWidget::paintEvent(QPaintEvent* event) {
  m_paintEvent = event;
  const bool handled = m_owner != nullptr && m_owner->DispatchPaint();
  if (!handled) QDialog::paintEvent(event);
  m_paintEvent = nullptr;
}

void DialogWidget::DefaultPaint() {
  if (m_paintEvent != nullptr) QDialog::paintEvent(m_paintEvent);
}

void DialogWidget::reject() {
  // The close box and the system menu's close arrive here.
  if (m_owner != nullptr) {
    Command(IDCANCEL);
  } else {
    QDialog::reject();
  }
}

void DialogWidget::accept() {
  if (m_owner != nullptr) {
    Command(IDOK);
  } else {
    QDialog::accept();
  }
}

}  // namespace platform::qt
