// The Qt window behind a CDialog: built from a dialog template, it turns
// clicks, keys, closing and painting into the dialog's messages.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <functional>
#include <QFont>
#include <map>
#include <vector>

#include "dialog/dialog_template.h"

class CDialog;
class QPaintEvent;

namespace platform::qt {

// Pixels per dialog unit come from the dialog font's average character
// width (x) and character height (y): x px = du * width / 4, y px = du * height / 8.
struct DialogUnits {
  int charWidth;
  int charHeight;
  int X(int du) const { return (du * charWidth + 2) / 4; }
  int Y(int du) const { return (du * charHeight + 4) / 8; }
};

// The template's font, or an installed font with the same scripts when the
// named one is missing, so that every Chinese text can be drawn.
QFont DialogFont(const DialogTemplate& tmpl);
DialogUnits UnitsOf(const QFont& font);

// A combo box that tells its dialog before it shows its list, as the
// system's combo box does with CBN_DROPDOWN, so the list can be filled anew.
class DropDownCombo : public QComboBox {
 public:
  DropDownCombo(QWidget* parent, std::function<void()> onDropDown)
      : QComboBox(parent), m_onDropDown(std::move(onDropDown)) {}
  void showPopup() override {
    m_onDropDown();
    QComboBox::showPopup();
  }

 private:
  std::function<void()> m_onDropDown;
};

class DialogWidget : public QDialog {
 public:
  DialogWidget(CDialog* owner, const DialogTemplate& tmpl, QWidget* parent);
  ~DialogWidget() override;

  QWidget* Control(int id) const;
  const DialogTemplate& Template() const { return m_tmpl; }
  const DialogUnits& Units() const { return m_units; }
  // The first visible, enabled tab stop in template order (null when none).
  QWidget* FirstTabStop() const;

  // Inside the paint handler: the dialog's own default painting.
  void DefaultPaint();
  bool InPaint() const { return m_paintEvent != nullptr; }

  // The dialog object is going away before the window.
  void Orphan() { m_owner = nullptr; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void reject() override;
  void accept() override;

 private:
  QWidget* MakeControl(const DialogItem& item);
  void Command(int id);
  // A control's notification (BN_CLICKED, CBN_DROPDOWN) to the dialog's message map.
  void Notify(int id, UINT code);

  CDialog* m_owner;
  const DialogTemplate& m_tmpl;
  DialogUnits m_units;
  std::map<int, QWidget*> m_controls;
  std::vector<QWidget*> m_tabStops;
  QPaintEvent* m_paintEvent = nullptr;
  int m_defaultId = IDOK;
};

}  // namespace platform::qt
