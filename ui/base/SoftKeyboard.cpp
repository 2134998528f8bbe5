/*
 * Two on-screen keyboards that type into a CKeyLineedit. Each constructor copies its captions into
 * m_Pages and lets BuildGrid() create one button per cell; changing the page later only swaps the
 * button texts. The buttons of a keyboard share one slot, soltButton(), which finds the pressed
 * key through sender() and decides by its caption, so a caption is both the label and the command.
 * Until setLineEdit() has named a target, only the page keys have an effect.
 */
#include "ui/base/SoftKeyboard.h"

#include <QGridLayout>
#include <QPushButton>

#include "config/SystemConfig.h"
#include "ui/base/CustomWidgets.h"

// Set on each key; the focus rule shows which one OK would press.
const char* const kKeyboardKeyStyle =
    "QPushButton { background-color: rgb(60, 70, 100); text-align:center;  color: rgb(128, 128, 128); }"
    "QPushButton:focus { background-color: rgb(0, 150, 0); color: rgb(255, 255, 255); }";

namespace {
constexpr int kWidth = 300;
constexpr int kHeight = 144;

// Rows of captions separated by blanks.
const char* const kFullPages[3][4] = {
    {"0 1 2 3 4 5 6 7 8 9", "a b c d e f g h i j", "k l m n o p q r s t", "u v w x y z sp Aa ,. <-"},
    {"0 1 2 3 4 5 6 7 8 9", "A B C D E F G H I J", "K L M N O P Q R S T", "U V W X Y Z sp Aa ,. <-"},
    {"0 1 2 3 4 5 6 7 8 9", "! @ # % && * _ - + =", "< > [ ] { } | \\ : ;", "\" ' , . ? / sp Aa ,. <-"},
};
// "Sw" stands only on the Latin page and "Aa" only on the Chinese one, each leading to the other
// page.
const char* const kPlatePages[2][4] = {
    {"0 1 2 3 4 5 6 7 8 9", "A B C D E F G H I J", "K L M N O P Q R S T", "U V W X Y Z . Sp Sw <-"},
    {"京 津 沪 渝 冀 豫 云 辽 黑 湘", "皖 鲁 新 苏 浙 赣 鄂 桂 甘 晋", "蒙 陕 吉 闽 贵 粤 青 藏 川 宁",
     "琼 挂 警 港 军 _ . Sp Aa <-"},  // "_" marks the key without a caption
};

// Column 6 of "u v w x y z sp Aa ,. <-" is "sp". A column past the end of the row gives an empty
// caption, not an error.
QString PageCaption(const char* row, int column) {
  const QStringList keys = QString::fromUtf8(row).split(' ');
  return column < keys.size() ? keys[column] : QString();
}

// The container, its grid (installed as the window's navigation grid) and
// the keys, created row by row so the first key starts the focus chain.
template <class Keyboard>
QGridLayout* BuildGrid(Keyboard* kb, QWidget* container, std::vector<QPushButton*>* keys, int page,
                       const QFont* font) {
  auto* grid = new QGridLayout(container);
  grid->setContentsMargins(1, 1, 1, 1);
  grid->setSpacing(0);
  // Stored row by row: with ten columns, the key at row 2, column 3 has index 23.
  keys->assign(size_t(Keyboard::kRows * Keyboard::kColumns), nullptr);
  for (int r = 0; r < Keyboard::kRows; ++r)
    for (int c = 0; c < Keyboard::kColumns; ++c) {
      auto* b = new QPushButton(container);
      if (font) b->setFont(*font);
      b->setText(Keyboard::Caption(page, r, c));
      b->setStyleSheet(QString::fromLatin1(kKeyboardKeyStyle));
      // With the size hints ignored, the grid shares out its space evenly, whatever the length of
      // a caption.
      b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
      // The slot is looked up by name at run time, so both keyboard classes need a soltButton()
      // slot, and a misspelt name would still compile.
      QObject::connect(b, SIGNAL(clicked()), kb, SLOT(soltButton()));
      grid->addWidget(b, r, c);
      (*keys)[size_t(r * Keyboard::kColumns + c)] = b;
    }
  container->setGeometry(0, 0, kWidth, kHeight);
  return grid;
}
}  // namespace

// ---- full keyboard

QString CSoftKeyboard::Caption(int page, int row, int column) { return PageCaption(kFullPages[page][row], column); }

CSoftKeyboard::CSoftKeyboard(QWidget* parent) : CWindowBase(parent, true) {
  for (int p = 0; p < 3; ++p)
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) m_Pages[p][r][c] = Caption(p, r, c);
  m_Container = new QWidget(this);
  // Starts on the lower-case page, which m_CaseState 0 stands for.
  setNavigationGrid(BuildGrid(this, m_Container, &m_Keys, kLower, nullptr));
  m_CaseState = 0;
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setFixedSize(kWidth, kHeight);
}

CSoftKeyboard::~CSoftKeyboard() = default;

void CSoftKeyboard::setLineEdit(CKeyLineedit* target) { m_Target = target; }

// Only the texts change: the buttons, their connections and the focus stay, so the user remains on
// the same cell.
void CSoftKeyboard::ShowPage(int page) {
  for (int r = 0; r < m_Rows; ++r)
    for (int c = 0; c < m_Columns; ++c) key(r, c)->setText(m_Pages[page][r][c]);
}

void CSoftKeyboard::soltButton() {
  auto* b = qobject_cast<QPushButton*>(sender());
  if (!b) return;
  const QString caption = b->text();
  if (caption == QLatin1String("Aa")) {
    // The symbol page leaves m_CaseState alone, so "Aa" pressed there shows the case opposite to
    // the letters seen before it.
    m_CaseState = m_CaseState == 1 ? 0 : 1;
    ShowPage(m_CaseState == 1 ? kUpper : kLower);
    return;
  }
  if (caption == QLatin1String(",.")) {
    ShowPage(kSymbols);
    return;
  }
  if (!m_Target) return;
  // A lone ampersand in a button's text marks a shortcut letter, so the key carries "&&" to show
  // one, and is turned back into a single "&" when typed.
  if (caption == QLatin1String("<-"))
    m_Target->backspace();
  else if (caption == QLatin1String("sp"))
    m_Target->insert(QStringLiteral(" "));
  else if (caption == QLatin1String("&&"))
    m_Target->insert(QStringLiteral("&"));
  else
    m_Target->insert(caption);
}

// ---- plate keyboard

QString CSoftKeyboard_PlqteNumber::Caption(int page, int row, int column) {
  // The "_" in the table only holds the column, so that the keys after it keep their places; here
  // it becomes an empty caption.
  if (page == kChinese && row == 3 && column == 5) return QString();
  return PageCaption(kPlatePages[page][row], column);
}

CSoftKeyboard_PlqteNumber::CSoftKeyboard_PlqteNumber(QWidget* parent) : CWindowBase(parent, true) {
  for (int p = 0; p < 2; ++p)
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kColumns; ++c) m_Pages[p][r][c] = Caption(p, r, c);
  // Language code 1 opens the Chinese page, every other code the Latin one.
  const int first = CfgGet(CSystemConfig::GetInstance()->m_Data.m_Language) == 1 ? kChinese : kLatin;
  m_Container = new QWidget(this);
  QFont font(QStringLiteral("Microsoft YaHei"));
  font.setPointSize(18);
  setNavigationGrid(BuildGrid(this, m_Container, &m_Keys, first, &font));
  m_PageState = first;
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setFixedSize(kWidth, kHeight);
}

CSoftKeyboard_PlqteNumber::~CSoftKeyboard_PlqteNumber() = default;

void CSoftKeyboard_PlqteNumber::setLineEdit(CKeyLineedit* target) { m_Target = target; }

// Also records the page in m_PageState, which the constructor sets itself because BuildGrid() has
// already put up the first captions.
void CSoftKeyboard_PlqteNumber::ShowPage(int page) {
  for (int r = 0; r < m_Rows; ++r)
    for (int c = 0; c < m_Columns; ++c) key(r, c)->setText(m_Pages[page][r][c]);
  m_PageState = page;
}

void CSoftKeyboard_PlqteNumber::soltButton() {
  auto* b = qobject_cast<QPushButton*>(sender());
  if (!b) return;
  const QString caption = b->text();
  // Each page key names its target page, so unlike on the full keyboard there is no case to
  // toggle.
  if (caption == QLatin1String("Aa")) {
    ShowPage(kLatin);
    return;
  }
  if (caption == QLatin1String("Sw")) {
    ShowPage(kChinese);
    return;
  }
  if (!m_Target) return;
  // The comparison is case-sensitive: the space key is "Sp" here but "sp" on the full keyboard.
  if (caption == QLatin1String("<-"))
    m_Target->backspace();
  else if (caption == QLatin1String("Sp"))
    m_Target->insert(QStringLiteral(" "));
  else if (!caption.isEmpty())  // the empty key types nothing (and keeps a selection)
    m_Target->insert(caption);
}
