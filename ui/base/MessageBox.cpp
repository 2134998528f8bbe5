/*
 * Puts one of two yes/no questions under a warning picture and reports the answer as the dialog's
 * result, through accept() or reject(). The kind is fixed at construction and selects the
 * question, while the language comes from a configuration copy taken at the same time.
 * languageChange() fills in the texts from these two, so the constructor calls it last, when the
 * labels and buttons exist.
 */
#include "ui/base/MessageBox.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "platform/paths.h"

namespace {
struct Texts {
  int language;
  const char* format;
  const char* remove;
  const char* ok;
  const char* cancel;
};

// Code 0 (English) is also the text of every code without its own.
const Texts kTexts[] = {
    {0, "FORMAT SD CARD?", "Do you want to delete this file?", "OK", "CANCEL"},
    {1, "是否格式化SD卡?", "确定删除该文件?", "确定", "取消"},
    {2, "FORMATER LA CARTE SD ?", "VOULEZ-VOUS SUPPRIMER \n CE FICHIER?", "OK", "ANNULER"},
    {3, "FORMATEAR TARJETA SD?", "¿QUIERES BORRAR ESTE \n ARCHIVO?", "ACEPTAR", "CANCELAR"},
    {4, "SD-KARTE FORMATIEREN?", "Möchten Sie diese Datei löschen?", "OK", "ABBRECHEN"},
    {5, "FORMATOWAĆ KARTĘ SD?", "Czy usunąć plik?", "OK", "ANULUJ"},
    {7, "SDカードフォーマットしますか?", "このファイルを削除しますか?", "OK", "キャンセル"},
};

// Matches the language field, not the position in the table; code 6, which has no row, falls back
// to English.
const Texts& TextsFor(int language) {
  for (const Texts& t : kTexts)
    if (t.language == language) return t;
  return kTexts[0];
}

// Looks the text up under the context "CWindowBase"; a text without a translation comes back as it
// is.
QString Tr(const char* text) { return QCoreApplication::translate("CWindowBase", text); }
}  // namespace

KwoMessageBox::KwoMessageBox(int kind, QWidget* parent) : CWindowBase(parent, false), m_Kind(kind) {
  m_Config = CSystemConfig::GetInstance()->Copy();
  setWindowFlags(Qt::SplashScreen);
  setFixedSize(360, 288);
  setStyleSheet(QStringLiteral("background-color: rgba(47,49,139,255);color: rgb(255, 255, 255);"));

  m_PictureLabel = new QLabel(this);
  const QPixmap warning(QString::fromStdString(plat::Path("/kwo/app/res/warning.png")));
  m_PictureLabel->setPixmap(warning);
  m_PictureLabel->move(158, 48);
  if (!warning.isNull()) m_PictureLabel->resize(warning.size());  // neither clipped nor stretched

  m_TextLabel = new QLabel(this);
  m_TextLabel->setGeometry(0, 124, 360, 60);
  m_TextLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  m_TextLabel->setStyleSheet(QStringLiteral("color: rgb(255, 50, 0);"));

  // Created before the OK button, because Qt's focus chain follows the order of creation: CANCEL
  // comes ahead of OK in it.
  m_CancelButton = new QPushButton(this);
  m_CancelButton->setGeometry(40, 208, 120, 40);
  m_CancelButton->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
  connect(m_CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  m_OkButton = new QPushButton(this);
  m_OkButton->setGeometry(200, 208, 120, 40);
  m_OkButton->setStyleSheet(QStringLiteral("color: rgb(255, 255, 255);"));
  connect(m_OkButton, &QPushButton::clicked, this, &QDialog::accept);

  languageChange();
}

KwoMessageBox::~KwoMessageBox() = default;

void KwoMessageBox::languageChange() {
  const Texts& t = TextsFor(m_Config.m_Language);
  // Any kind other than kFormatCard asks the delete question.
  m_TextLabel->setText(Tr(m_Kind == kFormatCard ? t.format : t.remove));
  m_OkButton->setText(Tr(t.ok));
  m_CancelButton->setText(Tr(t.cancel));
}
