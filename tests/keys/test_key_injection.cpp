#include <gtest/gtest.h>

#include <QDateEdit>
#include <QKeyEvent>
#include <QListView>
#include <QListWidget>
#include <QStringListModel>
#include <QTest>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "common/keycodes.h"
#include "main/KeyInjection.h"
#include "platform/clock.h"
#include "platform/sim/clock_sim.h"
#include "ui/KWO_QApplication.h"

namespace {

KWO_QApplication* App() {
  static KWO_QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "test_key_injection";
    static char* argv[] = {name, nullptr};
    return new KWO_QApplication(argc, argv);
  }();
  return app;
}

// Records the key events an object receives (after the application's rewriting).
class KeyLog : public QObject {
 public:
  struct Entry {
    QEvent::Type type;
    int key;
  };
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)
      entries.push_back({e->type(), static_cast<QKeyEvent*>(e)->key()});
    return false;
  }
  std::vector<int> Presses() const {
    std::vector<int> out;
    for (const Entry& e : entries)
      if (e.type == QEvent::KeyPress) out.push_back(e.key);
    return out;
  }
  int Releases() const {
    int n = 0;
    for (const Entry& e : entries) n += e.type == QEvent::KeyRelease;
    return n;
  }
  std::vector<Entry> entries;
};

struct AppFirst {
  AppFirst() { App(); }
};

// A dialog-like window with one widget of each kind.
struct Window : AppFirst {
  Window() {
    auto* layout = new QVBoxLayout(&top);
    plain = new QWidget(&top);
    plain->setFocusPolicy(Qt::StrongFocus);
    list = new QListWidget(&top);
    list->addItems({"a", "b", "c"});
    view = new QListView(&top);
    model.setStringList({"x", "y", "z"});
    view->setModel(&model);
    time = new QTimeEdit(QTime(10, 20, 30), &top);
    time->setDisplayFormat("HH:mm:ss");
    date = new QDateEdit(QDate(2024, 3, 5), &top);
    dateTime = new QDateTimeEdit(QDateTime(QDate(2024, 3, 5), QTime(1, 2)), &top);
    for (QWidget* w : {plain, static_cast<QWidget*>(list), static_cast<QWidget*>(view), static_cast<QWidget*>(time),
                       static_cast<QWidget*>(date), static_cast<QWidget*>(dateTime)}) {
      layout->addWidget(w);
      w->installEventFilter(&log);
    }
    top.installEventFilter(&topLog);
    top.show();
    top.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&top));
  }
  // Injects through the real path and lets the GUI thread deliver it.
  void Inject(int key) {
    log.entries.clear();
    topLog.entries.clear();
    ASSERT_TRUE(PostKeyPress(App(), key));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  QWidget top;
  QWidget* plain;
  QListWidget* list;
  QListView* view;
  QStringListModel model;
  QTimeEdit* time;
  QDateEdit* date;
  QDateTimeEdit* dateTime;
  KeyLog log, topLog;
};

TEST(KeyInjection, PressesFromTwoThreadsArriveInHandOverOrderWithoutReleases) {
  Window w;
  w.plain->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), w.plain);
  std::mutex order;
  std::vector<int> handedOver;
  auto sender = [&](std::vector<int> codes) {
    for (int c : codes) {
      std::lock_guard<std::mutex> lock(order);
      handedOver.push_back(c);
      EXPECT_TRUE(PostKeyPress(App(), c));
    }
  };
  std::vector<int> first, second;
  for (int i = 0; i < 50; ++i) {
    first.push_back(i % 2 ? KEY_UP : KEY_DOWN);
    second.push_back(i % 2 ? KEY_MENU : KEY_REC);
  }
  std::thread a(sender, first), b(sender, second);
  a.join();
  b.join();
  for (int i = 0; i < 100 && w.log.Presses().size() < handedOver.size(); ++i) QCoreApplication::processEvents();
  EXPECT_EQ(w.log.Presses(), handedOver);
  EXPECT_EQ(w.log.Releases(), 0);
}

// Keys handed over while the GUI thread is held up (the live picture's start
// waits seconds) are not replayed long after into whatever window is open
// by then: one that waited past the limit is dropped, the next is not.
TEST(KeyInjection, KeysThatWaitedTooLongForTheGuiThreadAreDropped) {
  Window w;
  w.plain->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), w.plain);
  sim::ManualClock clock;
  SetKeyWaitClock(&clock);
  ASSERT_TRUE(PostKeyPress(App(), KEY_UP));
  ASSERT_TRUE(PostKeyPress(App(), KEY_MENU));
  clock.AdvanceMs(kStaleKeyMs + 1);
  ASSERT_TRUE(PostKeyPress(App(), KEY_DOWN));
  ASSERT_TRUE(PostKeyPress(App(), KEY_OK));
  clock.AdvanceMs(kStaleKeyMs);  // just within the limit
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(w.log.Presses(), (std::vector<int>{KEY_DOWN, KEY_OK}));
  SetKeyWaitClock(nullptr);
}

// A key the serial link answered "OK" to must act, however long the GUI
// thread held it up; it keeps its place among the remote's keys.
TEST(KeyInjection, AnAcknowledgedSerialKeyIsDeliveredHoweverLongItWaited) {
  Window w;
  w.plain->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), w.plain);
  sim::ManualClock clock;
  SetKeyWaitClock(&clock);
  ASSERT_TRUE(PostKeyPress(App(), KEY_UP));
  ASSERT_TRUE(PostKeyPress(App(), KEY_MENU, StaleKey::kDeliver));
  ASSERT_TRUE(PostKeyPress(App(), KEY_DOWN));
  ASSERT_TRUE(PostKeyPress(App(), KEY_REC, StaleKey::kDeliver));
  clock.AdvanceMs(60000);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(w.log.Presses(), (std::vector<int>{KEY_MENU, KEY_REC}));
  SetKeyWaitClock(nullptr);
}

// The board's clock run fast (as tests and the simulated board do) makes
// no key stale: only the user's own wait counts.
TEST(KeyInjection, AFastBoardClockDropsNoKey) {
  Window w;
  w.plain->setFocus();
  sim::ManualClock clock;
  plat::TimeSource* previous = plat::SetTimeSource(&clock);
  ASSERT_TRUE(PostKeyPress(App(), KEY_UP));
  clock.AdvanceMs(60000);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(w.log.Presses(), (std::vector<int>{KEY_UP}));
  plat::SetTimeSource(previous);
}

TEST(KeyInjection, NoApplicationMeansTheKeyIsDropped) {
  EXPECT_FALSE(PostKeyPress(nullptr, KEY_OK));
}

struct Rewrite {
  int pressed;
  int delivered;  // 0: nothing delivered
};

void ExpectTable(Window& w, QWidget* focus, const std::vector<Rewrite>& table, const char* what) {
  for (const Rewrite& r : table) {
    focus->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), focus) << what;
    w.Inject(r.pressed);
    std::vector<int> expected;
    if (r.delivered) expected.push_back(r.delivered);
    // The first press the focused widget saw is the rewritten one.
    std::vector<int> got = w.log.Presses();
    if (got.size() > 1) got.resize(1);
    EXPECT_EQ(got, expected) << what << " key 0x" << std::hex << r.pressed;
  }
}

TEST(KeyTranslation, FocusedListsAndEditsGetQtKeys) {
  Window w;
  ExpectTable(w, w.list,
              {{KEY_OK, Qt::Key_Enter}, {KEY_UP, Qt::Key_Up}, {KEY_DOWN, Qt::Key_Down}, {KEY_ESC, KEY_ESC},
               {KEY_MENU, KEY_MENU}, {KEY_LEFT, KEY_LEFT}},
              "QListWidget");
  ExpectTable(w, w.view,
              {{KEY_OK, Qt::Key_Enter}, {KEY_UP, Qt::Key_Up}, {KEY_DOWN, Qt::Key_Down}, {KEY_ESC, Qt::Key_Escape},
               {KEY_RIGHT, KEY_RIGHT}},
              "QListView");
  std::vector<Rewrite> timeDate = {{KEY_RIGHT, Qt::Key_Tab}, {KEY_LEFT, Qt::Key_Backtab}, {KEY_UP, Qt::Key_Up},
                                   {KEY_DOWN, Qt::Key_Down}, {KEY_OK, Qt::Key_Enter},     {KEY_ESC, KEY_ESC},
                                   {KEY_REC, 0},             {KEY_SNAP, 0},               {KEY_MENU, 0},
                                   {KEY_STOP, 0},            {KEY_PLAY, 0},               {KEY_DEL, 0}};
  ExpectTable(w, w.time, timeDate, "QTimeEdit");
  ExpectTable(w, w.date, timeDate, "QDateEdit");
  // Neither a time edit nor a date edit: no translation.
  ExpectTable(w, w.dateTime, {{KEY_RIGHT, KEY_RIGHT}, {KEY_OK, KEY_OK}}, "QDateTimeEdit");
  ExpectTable(w, w.plain, {{KEY_OK, KEY_OK}, {KEY_UP, KEY_UP}}, "QWidget");
}

TEST(KeyTranslation, ArrowsWorkTheWidgets) {
  Window w;
  w.list->setCurrentRow(0);
  w.list->setFocus();
  w.Inject(KEY_DOWN);
  EXPECT_EQ(w.list->currentRow(), 1);
  w.Inject(KEY_UP);
  EXPECT_EQ(w.list->currentRow(), 0);

  w.time->setFocus();
  w.time->setCurrentSectionIndex(0);
  w.Inject(KEY_UP);
  EXPECT_EQ(w.time->time(), QTime(11, 20, 30));
  w.Inject(KEY_RIGHT);
  EXPECT_EQ(w.time->currentSectionIndex(), 1);
  w.Inject(KEY_UP);
  EXPECT_EQ(w.time->time(), QTime(11, 21, 30));
  w.Inject(KEY_LEFT);
  EXPECT_EQ(w.time->currentSectionIndex(), 0);
  w.Inject(KEY_MENU);  // no effect at all
  EXPECT_EQ(w.time->time(), QTime(11, 21, 30));
  EXPECT_EQ(w.time->currentSectionIndex(), 0);
}

TEST(KeyTranslation, EscOnAListWidgetReachesTheWindow) {
  Window w;
  w.list->setFocus();
  w.Inject(KEY_ESC);
  // The list ignores the custom code; it travels up to the window.
  bool reachedTop = false;
  for (const auto& e : w.topLog.entries) reachedTop |= e.type == QEvent::KeyPress && e.key == KEY_ESC;
  EXPECT_TRUE(reachedTop);
}

TEST(KeyTranslation, NothingFocusedDropsTheKeyAndReleasesPassUntouched) {
  Window w;
  w.plain->setFocus();
  w.plain->clearFocus();
  ASSERT_EQ(QApplication::focusWidget(), nullptr);
  w.Inject(KEY_OK);
  EXPECT_TRUE(w.log.entries.empty());
  EXPECT_TRUE(w.topLog.entries.empty());
  QKeyEvent press(QEvent::KeyPress, KEY_OK, Qt::NoModifier);
  EXPECT_FALSE(App()->notify(w.list, &press));
  EXPECT_FALSE(App()->notify(nullptr, &press));

  // A release is never rewritten, whatever has the focus.
  w.list->setFocus();
  w.log.entries.clear();
  QKeyEvent release(QEvent::KeyRelease, KEY_OK, Qt::NoModifier);
  App()->notify(w.list, &release);
  ASSERT_EQ(w.log.entries.size(), 1u);
  EXPECT_EQ(w.log.entries[0].key, KEY_OK);
}

}  // namespace
