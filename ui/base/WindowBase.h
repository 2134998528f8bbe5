#pragma once
// The dialog base of every window: the remote's arrows move the focus (along
// the focus chain or across a grid of buttons), OK presses the focused widget
// and may enter an edit mode that leaves the next keys to it, ESC closes.
#include <QDialog>
#include <QPointer>
#include <vector>

class QGridLayout;
class QKeyEvent;

class CWindowBase : public QDialog {
  Q_OBJECT
 public:
  enum EditMode {
    kEditNone = 0,
    kEditCombo = 1,
    kEditList = 2,
    kEditTable = 3,
    kEditDateTime = 4,
    kEditSpin = 5,
    kEditSlider = 6,
  };
  enum Direction { kLeft = 0, kUp = 1, kRight = 2, kDown = 3 };

  CWindowBase(QWidget* parent, bool anyGridRow);
  ~CWindowBase() override;

  // The base's key handler; subclasses pass it the keys they do not handle.
  virtual void handleKey(QKeyEvent* e);
  // Sets every text of the window from its settings copy's language.
  virtual void languageChange() {}

  void showInCenter();
  // Shows again the windows hidden for a full-screen dialog (w and its
  // ancestors below the live view, the outermost first).
  static void showParentWindow(QWidget* w);
  // The opener of a full-screen dialog: stores w as the hidden window and
  // hides it and its ancestors, stopping at the live view.
  static void hideParentWindows(QWidget* w);

  // Process-wide pointers; they read null once their window is gone.
  static QWidget* hiddenWindow();
  static void setHiddenWindow(QWidget* w);
  static QWidget* liveView();
  static void setLiveView(QWidget* w);

  // Runs f on this window when the window it opened is destroyed, only while
  // this window is whole: the link goes in this base's destructor, before Qt
  // deletes the children, so whichever of the two goes first is safe.
  template <class F>
  void whenDestroyed(QObject* opened, F f) {
    m_OpenedLinks.push_back(connect(opened, &QObject::destroyed, this, f));
  }

  int editMode() const { return m_EditMode; }
  QWidget* editWidget() const { return m_EditWidget; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool event(QEvent* e) override;

  void navigationKey(QKeyEvent* e);
  void comboEditKey(QKeyEvent* e);
  bool moveGridFocus(int direction);
  QWidget* findGridWidget(int row, int column, int direction);
  // Installs the grid that the arrows walk instead of the focus chain.
  void setNavigationGrid(QGridLayout* grid) { m_Grid = grid; }
  QGridLayout* navigationGrid() const { return m_Grid; }

  int m_Unused = 0;

 private:
  // OK: a space press and release, delivered at once.
  static void pressSpace(QWidget* w);
  // A window none of whose widgets takes the focus takes it itself, or Qt 5
  // gives it no key.
  void takeFocusIfAlone();

  int m_EditMode = kEditNone;
  QPointer<QWidget> m_EditWidget;
  bool m_AnyGridRow;
  QGridLayout* m_Grid = nullptr;
  std::vector<QMetaObject::Connection> m_OpenedLinks;
};
