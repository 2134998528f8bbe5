#include "ui/base/KwoStyle.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>

namespace {
const QColor kFocusColour(255, 220, 0);
constexpr double kDisabledOpacity = 0.4;
}  // namespace

// Over the platform's own style: only what is named here changes.
KwoStyle::KwoStyle() = default;

int KwoStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
      return kIndicator;
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
      return 8;
    default:
      return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

void KwoStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
  if (element == PE_IndicatorRadioButton) {
    // The platform style draws its radio mark at a fixed small size.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool enabled = option->state & State_Enabled;
    const QRectF r = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
    painter->setPen(QPen(enabled ? QColor(255, 255, 255) : QColor(140, 140, 140), 2));
    painter->setBrush(QColor(30, 30, 50));
    painter->drawEllipse(r);
    if (option->state & State_On) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(enabled ? QColor(255, 255, 255) : QColor(140, 140, 140));
      painter->drawEllipse(r.adjusted(5, 5, -5, -5));
    }
    painter->restore();
    return;
  }
  if (element != PE_FrameFocusRect) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  painter->save();
  QPen pen(kFocusColour, kFocusFrame);
  pen.setJoinStyle(Qt::MiterJoin);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  // On a button the frame runs inside its edge, clear of the border and the
  // corners its style sheet colours; elsewhere it rings the text.
  QRect r = option->rect;
  if (qobject_cast<const QPushButton*>(widget)) r = widget->rect().adjusted(5, 5, -5, -5);
  const int inset = kFocusFrame / 2;
  painter->drawRect(r.adjusted(inset, inset, -inset - 1, -inset - 1));
  painter->restore();
}

void KwoStyle::FollowEnabled(QWidget* w) {
  if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QComboBox*>(w)) return;
  // Check boxes and radio buttons are drawn greyed by the style already.
  if (w->inherits("QCheckBox") || w->inherits("QRadioButton")) return;
  if (w->isEnabled()) {
    if (qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect())) w->setGraphicsEffect(nullptr);
    return;
  }
  if (w->graphicsEffect()) return;
  auto* dim = new QGraphicsOpacityEffect(w);
  dim->setOpacity(kDisabledOpacity);
  w->setGraphicsEffect(dim);
}
