#pragma once
// The on-screen keyboards: 40 keys on a 4x10 grid that the remote's arrows
// walk and OK presses; each press types into the line edit that opened it.
#include <QString>
#include <vector>

#include "ui/base/WindowBase.h"

class CKeyLineedit;
class QPushButton;

// Style of every key; the focus rule shows which key OK will press.
extern const char* const kKeyboardKeyStyle;

// Digits, lower- and upper-case letters and symbols.
class CSoftKeyboard : public CWindowBase {
  Q_OBJECT
 public:
  static constexpr int kRows = 4;
  static constexpr int kColumns = 10;
  enum Page { kLower = 0, kUpper = 1, kSymbols = 2 };

  explicit CSoftKeyboard(QWidget* parent);
  ~CSoftKeyboard() override;

  void setLineEdit(CKeyLineedit* target);
  QPushButton* key(int row, int column) const { return m_Keys[size_t(row * m_Columns + column)]; }
  int caseState() const { return m_CaseState; }
  // The caption a page gives a key.
  static QString Caption(int page, int row, int column);

 private slots:
  void soltButton();

 private:
  void ShowPage(int page);

  QString m_Pages[3][kRows][kColumns];
  QWidget* m_Container;
  std::vector<QPushButton*> m_Keys;
  CKeyLineedit* m_Target = nullptr;
  int m_CaseState = 0;
  int m_Rows = kRows;
  int m_Columns = kColumns;
};

// Digits, capitals, the dot and the Chinese characters of licence plates.
class CSoftKeyboard_PlqteNumber : public CWindowBase {
  Q_OBJECT
 public:
  static constexpr int kRows = 4;
  static constexpr int kColumns = 10;
  enum Page { kLatin = 0, kChinese = 1 };

  explicit CSoftKeyboard_PlqteNumber(QWidget* parent);
  ~CSoftKeyboard_PlqteNumber() override;

  void setLineEdit(CKeyLineedit* target);
  QPushButton* key(int row, int column) const { return m_Keys[size_t(row * m_Columns + column)]; }
  int pageState() const { return m_PageState; }
  static QString Caption(int page, int row, int column);

 private slots:
  void soltButton();

 private:
  void ShowPage(int page);

  QString m_Pages[2][kRows][kColumns];
  QWidget* m_Container;
  std::vector<QPushButton*> m_Keys;
  CKeyLineedit* m_Target = nullptr;
  int m_PageState = kLatin;
  int m_Rows = kRows;
  int m_Columns = kColumns;
};
