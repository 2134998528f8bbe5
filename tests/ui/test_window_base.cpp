#include <gtest/gtest.h>

#include <QComboBox>
#include <QDesktopWidget>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <functional>

#include "common/keycodes.h"
#include "tests/support/ui_test.h"
#include "ui/KWO_QApplication.h"
#include "ui/base/WindowBase.h"
#include "ui/base/WindowManager.h"

using dvrtest::PressKey;
using dvrtest::PressKeys;

namespace {

// A dialog as the windows build theirs: splash type, fixed size, widgets in
// focus order.
class Dialog : public CWindowBase {
 public:
  explicit Dialog(QWidget* parent = nullptr, bool anyRow = false)
      : CWindowBase((dvrtest::UiApp(), parent), anyRow) {
    dvrtest::UiApp();
    setWindowFlags(Qt::SplashScreen);
    setFixedSize(400, 300);
  }
  QPushButton* AddButton(const QString& text, int y) {
    auto* b = new QPushButton(text, this);
    b->setGeometry(10, y, 100, 30);
    return b;
  }
  using CWindowBase::setNavigationGrid;
  std::vector<int> keys;

 protected:
  void handleKey(QKeyEvent* e) override {
    keys.push_back(e->key());
    CWindowBase::handleKey(e);
  }
};

struct ClickCount {
  explicit ClickCount(QPushButton* b) { QObject::connect(b, &QPushButton::clicked, [this] { ++n; }); }
  int n = 0;
};

TEST(WindowBase, ArrowsWalkTheFocusChainAndWrap) {
  Dialog d;
  QPushButton* a = d.AddButton("a", 10);
  QPushButton* b = d.AddButton("b", 50);
  QPushButton* c = d.AddButton("c", 90);
  ASSERT_TRUE(dvrtest::ShowActive(&d));
  ASSERT_EQ(QApplication::focusWidget(), a);
  struct Step {
    int key;
    QWidget* expected;
  } steps[] = {{KEY_RIGHT, b}, {KEY_DOWN, c}, {KEY_RIGHT, a}, {KEY_LEFT, c}, {KEY_UP, b}, {KEY_UP, a},
               {KEY_UP, c},    {KEY_DOWN, a}};
  for (const Step& s : steps) {
    PressKey(s.key);
    EXPECT_EQ(QApplication::focusWidget(), s.expected) << "key " << keys::Name(s.key);
  }
  PressKey(KEY_MENU);  // not a navigation key: nothing moves
  EXPECT_EQ(QApplication::focusWidget(), a);
  EXPECT_EQ(d.keys.size(), 9u);
}

TEST(WindowBase, OkClicksTheFocusedButtonOnce) {
  Dialog d;
  QPushButton* a = d.AddButton("a", 10);
  QPushButton* b = d.AddButton("b", 50);
  ClickCount ca(a), cb(b);
  ASSERT_TRUE(dvrtest::ShowActive(&d));
  PressKey(KEY_OK);
  EXPECT_EQ(ca.n, 1);
  EXPECT_EQ(cb.n, 0);
  PressKeys({KEY_DOWN, KEY_OK, KEY_OK});
  EXPECT_EQ(ca.n, 1);
  EXPECT_EQ(cb.n, 2);
  EXPECT_EQ(d.editMode(), CWindowBase::kEditNone);
}

TEST(WindowBase, OkOpensAComboAndOkInItsListSelectsAndCloses) {
  Dialog d;
  auto* combo = new QComboBox(&d);
  combo->setGeometry(10, 10, 150, 30);
  combo->addItems({"zero", "one", "two"});
  QPushButton* next = d.AddButton("next", 60);
  ASSERT_TRUE(dvrtest::ShowActive(&d));
  ASSERT_EQ(QApplication::focusWidget(), combo);

  PressKey(KEY_OK);
  ASSERT_TRUE(combo->view()->isVisible()) << "OK opens the list";
  EXPECT_EQ(d.editMode(), CWindowBase::kEditCombo);
  EXPECT_EQ(d.editWidget(), combo);
  PressKey(KEY_DOWN);  // inside the list: the next item
  EXPECT_TRUE(combo->view()->isVisible());
  EXPECT_EQ(combo->currentIndex(), 0);
  PressKey(KEY_OK);  // selects it and closes the list
  EXPECT_FALSE(combo->view()->isVisible());
  EXPECT_EQ(combo->currentIndex(), 1);
  EXPECT_EQ(QApplication::focusWidget(), combo);

  PressKey(KEY_OK);  // still in the combo's mode: reopens the list
  EXPECT_TRUE(combo->view()->isVisible());
  PressKey(KEY_ESC);  // closes the list only
  EXPECT_FALSE(combo->view()->isVisible());
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(combo->currentIndex(), 1);

  PressKey(KEY_DOWN);  // the mode moves along the focus chain
  EXPECT_EQ(QApplication::focusWidget(), next);
  ClickCount clicks(next);
  PressKey(KEY_OK);  // mode 0 again: a plain press
  EXPECT_EQ(clicks.n, 1);
  EXPECT_EQ(d.editMode(), CWindowBase::kEditNone);
}

// Spin boxes and sliders: OK enters the mode, UP and DOWN step the value, OK
// or ESC give the arrows back to the focus moves.
template <class W>
void EditModeSteps(int mode) {
  Dialog d;
  auto* w = new W(&d);
  w->setGeometry(10, 10, 100, 30);
  w->setRange(0, 10);
  w->setValue(5);
  w->setFocusPolicy(Qt::StrongFocus);
  QPushButton* next = d.AddButton("next", 60);
  ASSERT_TRUE(dvrtest::ShowActive(&d));
  w->setFocus();
  dvrtest::ProcessEvents();
  PressKey(KEY_OK);
  EXPECT_EQ(d.editMode(), mode);
  PressKeys({KEY_UP, KEY_UP, KEY_DOWN, KEY_UP});
  EXPECT_EQ(w->value(), 7);
  PressKeys({KEY_LEFT, KEY_RIGHT, KEY_MENU});
  EXPECT_EQ(QApplication::focusWidget(), w);
  EXPECT_EQ(w->value(), 7);
  PressKey(KEY_OK);
  EXPECT_EQ(d.editMode(), CWindowBase::kEditNone);
  PressKey(KEY_DOWN);
  EXPECT_EQ(QApplication::focusWidget(), next);
  EXPECT_EQ(w->value(), 7);

  PressKeys({KEY_UP, KEY_OK});
  EXPECT_EQ(d.editMode(), mode);
  QPointer<Dialog> alive = &d;
  PressKey(KEY_ESC);  // leaves the mode, does not close
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.editMode(), CWindowBase::kEditNone);
  PressKey(KEY_ESC);
  EXPECT_FALSE(d.isVisible());
}

TEST(WindowBase, SpinBoxModeStepsAndCanBeLeft) { EditModeSteps<QSpinBox>(CWindowBase::kEditSpin); }
TEST(WindowBase, SliderModeStepsAndCanBeLeft) { EditModeSteps<QSlider>(CWindowBase::kEditSlider); }

// A table view takes the keys in its mode; the first key after the focus
// left it is handled as usual.
TEST(WindowBase, EditModeEndsWhenTheFocusLeaves) {
  Dialog d;
  auto* table = new QTableView(&d);
  table->setGeometry(10, 10, 100, 100);
  QPushButton* next = d.AddButton("next", 150);
  ASSERT_TRUE(dvrtest::ShowActive(&d));
  ASSERT_EQ(QApplication::focusWidget(), table);
  PressKey(KEY_OK);
  EXPECT_EQ(d.editMode(), CWindowBase::kEditTable);
  EXPECT_EQ(d.editWidget(), table);
  PressKey(KEY_DOWN);
  EXPECT_EQ(QApplication::focusWidget(), table);
  next->setFocus();
  dvrtest::ProcessEvents();
  PressKey(KEY_UP);
  EXPECT_EQ(d.editMode(), CWindowBase::kEditNone);
  EXPECT_EQ(d.editWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), table);
}

// A list view gets OK as Enter from the application object: no edit mode.
TEST(WindowBase, OkOnAListViewIsTheListsEnter) {
  Dialog d;
  auto* list = new QListView(&d);
  list->setGeometry(10, 10, 100, 100);
  d.AddButton("next", 150);
  ASSERT_TRUE(dvrtest::ShowActive(&d));
  ASSERT_EQ(QApplication::focusWidget(), list);
  PressKey(KEY_OK);
  EXPECT_EQ(d.editMode(), CWindowBase::kEditNone);
  EXPECT_EQ(d.keys, std::vector<int>{Qt::Key_Enter});
}

// A 4x10 grid as the keyboards lay theirs out.
struct Grid {
  explicit Grid(bool anyRow, int rows = 4, int columns = 10) : d(nullptr, anyRow) {
    auto* box = new QWidget(&d);
    box->setGeometry(0, 0, 400, 200);
    grid = new QGridLayout(box);
    d.setNavigationGrid(grid);
    cells.assign(size_t(rows * columns), nullptr);
    this->rows = rows;
    this->columns = columns;
  }
  void Fill(const std::function<QWidget*(int r, int c)>& make) {
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        QWidget* w = make(r, c);
        if (!w) continue;
        cells[size_t(r * columns + c)] = w;
        grid->addWidget(w, r, c);
      }
  }
  QWidget* At(int r, int c) const { return cells[size_t(r * columns + c)]; }
  QString Cell() const {
    QWidget* f = QApplication::focusWidget();
    int i = grid->indexOf(f);
    if (i < 0) return "outside";
    int r, c, rs, cs;
    grid->getItemPosition(i, &r, &c, &rs, &cs);
    return QString("%1,%2").arg(r).arg(c);
  }
  Dialog d;
  QGridLayout* grid;
  std::vector<QWidget*> cells;
  int rows, columns;
};

QPushButton* Key(int r, int c) { return new QPushButton(QString("%1%2").arg(r).arg(c)); }

TEST(WindowBase, GridMovesWrapAsTheKeyboardsNeed) {
  Grid g(true);
  g.Fill(Key);
  ASSERT_TRUE(dvrtest::ShowActive(&g.d));
  struct Step {
    int fromRow, fromColumn, key;
    const char* expected;
  } steps[] = {
      {0, 4, KEY_UP, "2,4"},    // the last row is odd: up from row 0 lands on row 2
      {3, 7, KEY_DOWN, "0,7"},  // down from the last row: row 0
      {0, 9, KEY_RIGHT, "0,0"}, {2, 0, KEY_LEFT, "2,9"}, {1, 3, KEY_UP, "0,3"}, {1, 3, KEY_DOWN, "2,3"},
      {2, 5, KEY_DOWN, "3,5"},  // any row: odd rows are reached
  };
  for (const Step& s : steps) {
    g.At(s.fromRow, s.fromColumn)->setFocus();
    dvrtest::ProcessEvents();
    PressKey(s.key);
    EXPECT_EQ(g.Cell(), s.expected) << "from " << s.fromRow << "," << s.fromColumn << " key " << keys::Name(s.key);
  }
}

TEST(WindowBase, GridWithoutAnyRowLandsOnEvenRows) {
  Grid g(false, 5, 3);
  g.Fill(Key);
  ASSERT_TRUE(dvrtest::ShowActive(&g.d));
  struct Step {
    int fromRow, fromColumn, key;
    const char* expected;
  } steps[] = {{0, 1, KEY_DOWN, "2,1"}, {2, 1, KEY_DOWN, "4,1"}, {4, 1, KEY_DOWN, "0,1"},
               {0, 1, KEY_UP, "4,1"},   {2, 2, KEY_UP, "0,2"},   {1, 0, KEY_RIGHT, "1,1"}};
  for (const Step& s : steps) {
    g.At(s.fromRow, s.fromColumn)->setFocus();
    dvrtest::ProcessEvents();
    PressKey(s.key);
    EXPECT_EQ(g.Cell(), s.expected) << "from " << s.fromRow << "," << s.fromColumn << " key " << keys::Name(s.key);
  }
}

TEST(WindowBase, GridSpanLabelRowsAndLabelOnlyGrids) {
  {
    // Row 1 holds labels only, row 2 has a key spanning columns 2 and 3.
    Grid g(true, 3, 6);
    g.Fill([](int r, int c) -> QWidget* {
      if (r == 1) return new QLabel("x");
      if (r == 2 && c == 3) return nullptr;
      return Key(r, c);
    });
    g.grid->removeWidget(g.At(2, 2));
    g.grid->addWidget(g.At(2, 2), 2, 2, 1, 2);
    ASSERT_TRUE(dvrtest::ShowActive(&g.d));
    g.At(0, 4)->setFocus();
    dvrtest::ProcessEvents();
    PressKey(KEY_DOWN);  // over the label row
    EXPECT_EQ(g.Cell(), "2,4");
    g.At(2, 2)->setFocus();
    dvrtest::ProcessEvents();
    PressKey(KEY_RIGHT);  // the search starts after the span
    EXPECT_EQ(g.Cell(), "2,4");
    PressKey(KEY_LEFT);
    EXPECT_EQ(g.Cell(), "2,2");
    PressKey(KEY_UP);  // over the labels, up to row 0
    EXPECT_EQ(g.Cell(), "0,2");
    g.At(0, 3)->setFocus();
    dvrtest::ProcessEvents();
    PressKey(KEY_DOWN);  // lands in the spanning key's cell
    EXPECT_EQ(g.Cell(), "2,2");
  }
  {
    // One key on an odd row, everything else labels, even rows only: no
    // vertical move ever reaches another key; the search ends.
    Grid g(false, 4, 4);
    g.Fill([](int r, int c) -> QWidget* {
      if (r == 1 && c == 1) return Key(r, c);
      return new QLabel("x");
    });
    ASSERT_TRUE(dvrtest::ShowActive(&g.d));
    g.At(1, 1)->setFocus();
    dvrtest::ProcessEvents();
    for (int key : {KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT}) {
      PressKey(key);
      EXPECT_EQ(g.Cell(), "1,1") << keys::Name(key);
    }
  }
}

TEST(WindowBase, EscClosesAndDeletesTheDialog) {
  QPointer<Dialog> d = new Dialog;
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->AddButton("a", 10);
  ASSERT_TRUE(dvrtest::ShowActive(d));
  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_TRUE(d.isNull());
}

TEST(WindowBase, AfterADialogClosesItsOpenerHasTheFocusAndTheNextKey) {
  Dialog opener;
  QPushButton* first = opener.AddButton("first", 10);
  QPushButton* second = opener.AddButton("second", 50);
  ASSERT_TRUE(dvrtest::ShowActive(&opener));
  second->setFocus();
  dvrtest::ProcessEvents();

  QPointer<Dialog> child = new Dialog(&opener);
  child->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* inChild = child->AddButton("child", 10);
  child->showInCenter();
  dvrtest::ProcessEvents();
  ASSERT_TRUE(child->isActiveWindow());
  EXPECT_EQ(QApplication::focusWidget(), inChild);
  PressKey(KEY_DOWN);
  EXPECT_EQ(opener.keys.size(), 0u) << "the opener sees no key while the child is open";

  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_TRUE(child.isNull());
  EXPECT_TRUE(opener.isActiveWindow());
  EXPECT_EQ(QApplication::focusWidget(), second);
  PressKey(KEY_DOWN);
  EXPECT_EQ(QApplication::focusWidget(), first);
  EXPECT_EQ(opener.keys, std::vector<int>{KEY_DOWN});
}

// Takes Qt's request to leave the application's loop, and keeps it from
// the application.
class QuitWatch : public QObject {
 public:
  bool asked = false;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o != qApp || e->type() != QEvent::Quit) return false;
    asked = true;
    return true;
  }
};

// A burst can hand a key meant for a window just opened to its opener, which
// closes under it. The window then closes over a hidden opener while only
// the live view, a splash window that Qt does not count, is on the screen:
// the program stays in its loop all the same.
TEST(WindowBase, AWindowClosedOverItsHiddenOpenerLeavesTheProgramInItsLoop) {
  QuitWatch quit;
  dvrtest::UiApp()->installEventFilter(&quit);
  Dialog live;
  ASSERT_TRUE(dvrtest::ShowActive(&live));
  QPointer<Dialog> menu = new Dialog(&live);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  ASSERT_TRUE(dvrtest::ShowActive(menu));
  QPointer<Dialog> list = new Dialog(menu);
  list->AddButton("entry", 10);
  ASSERT_TRUE(dvrtest::ShowActive(list));

  menu->close();
  ASSERT_TRUE(list->isVisible());
  ASSERT_TRUE(dvrtest::ShowActive(list));
  PressKey(KEY_ESC);
  EXPECT_FALSE(list->isVisible());
  EXPECT_FALSE(quit.asked) << "the last window's closing asked the application to leave its loop";
  EXPECT_TRUE(live.isVisible());
  dvrtest::UiApp()->removeEventFilter(&quit);
  dvrtest::FlushDeletes();
  EXPECT_TRUE(menu.isNull());
  EXPECT_TRUE(list.isNull());
}

// A window of labels only still gets its keys and its focus.
TEST(WindowBase, AWindowWithoutFocusableWidgetsGetsKeys) {
  Dialog opener;
  opener.AddButton("a", 10);
  ASSERT_TRUE(dvrtest::ShowActive(&opener));
  QPointer<Dialog> labels = new Dialog(&opener);
  labels->setAttribute(Qt::WA_DeleteOnClose);
  new QLabel("only a label", labels);
  labels->showInCenter();
  dvrtest::ProcessEvents();
  PressKey(KEY_MENU);
  ASSERT_FALSE(labels.isNull());
  EXPECT_EQ(labels->keys, std::vector<int>{KEY_MENU});
  PressKey(KEY_ESC);
  dvrtest::FlushDeletes();
  EXPECT_TRUE(labels.isNull());
  EXPECT_TRUE(opener.isActiveWindow());
}

TEST(WindowBase, ShowInCenterCentresOnTheScreen) {
  Dialog d;
  d.setFixedSize(361, 289);
  d.showInCenter();
  dvrtest::ProcessEvents();
  const QRect screen = QApplication::desktop()->geometry();
  EXPECT_EQ(d.pos(), QPoint((screen.width() - 361) / 2, (screen.height() - 289) / 2));
  EXPECT_TRUE(d.isVisible());
}

TEST(WindowBase, HiddenWindowsComeBackOutermostFirstAndTheLiveViewStays) {
  Dialog live;
  CWindowBase::setLiveView(&live);
  live.AddButton("live", 10);
  live.show();
  auto* menu = new Dialog(&live);
  auto* settings = new Dialog(menu);
  menu->show();
  settings->show();
  dvrtest::ProcessEvents();

  std::vector<QWidget*> shown;
  struct ShowLog : QObject {
    std::vector<QWidget*>* log;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Show) log->push_back(static_cast<QWidget*>(o));
      return false;
    }
  } showLog;
  showLog.log = &shown;
  menu->installEventFilter(&showLog);
  settings->installEventFilter(&showLog);

  CWindowBase::hideParentWindows(settings);
  EXPECT_EQ(CWindowBase::hiddenWindow(), settings);
  EXPECT_FALSE(menu->isVisible());
  EXPECT_FALSE(settings->isVisible());
  EXPECT_TRUE(live.isVisible());

  CWindowBase::showParentWindow(CWindowBase::hiddenWindow());
  EXPECT_EQ(shown, (std::vector<QWidget*>{menu, settings}));
  EXPECT_TRUE(live.isVisible());

  CWindowBase::showParentWindow(&live);  // the live view itself: nothing
  CWindowBase::showParentWindow(nullptr);

  // The stored pointers never dangle.
  delete settings;
  EXPECT_EQ(CWindowBase::hiddenWindow(), nullptr);
  CWindowBase::showParentWindow(CWindowBase::hiddenWindow());
  delete menu;
  CWindowBase::setLiveView(nullptr);
}

TEST(WindowBase, LiveViewPointerReadsNullOnceItsWindowIsGone) {
  auto* live = new Dialog;
  CWindowBase::setLiveView(live);
  EXPECT_EQ(CWindowBase::liveView(), live);
  delete live;
  EXPECT_EQ(CWindowBase::liveView(), nullptr);
}

TEST(WindowManager, StartsWithNoCurrentIdAndNeverHoldsADeletedWindow) {
  WindowManager* m = WindowManager::GetInstance();
  EXPECT_EQ(m->currentId(), -1);
  EXPECT_FALSE(m->showWindow(WindowManager::kMainMenu));
  auto* w = new Dialog;
  m->setWindow(WindowManager::kImageSettings, w);
  EXPECT_TRUE(m->showWindow(WindowManager::kImageSettings));
  EXPECT_EQ(m->currentId(), WindowManager::kImageSettings);
  delete w;
  EXPECT_EQ(m->window(WindowManager::kImageSettings), nullptr);
  EXPECT_FALSE(m->showWindow(WindowManager::kImageSettings));
}

}  // namespace
