#pragma once
// Our looks where Qt 5's own are too faint for a screen watched from a car
// seat: check and radio indicators sized for the interface's 18-point font,
// a bold focus frame instead of a dotted one, and a dimmed look for a
// disabled button or combo box, whose style sheets give it its enabled
// colours. The windows' style sheets stay as they are.
#include <QProxyStyle>

class QWidget;

class KwoStyle : public QProxyStyle {
 public:
  KwoStyle();

  static constexpr int kIndicator = 22;
  static constexpr int kFocusFrame = 3;

  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

  // Dims a button or combo box while it is disabled (an opacity effect, since
  // its style sheet fixes its colours in every state); others are left alone.
  static void FollowEnabled(QWidget* w);
};
