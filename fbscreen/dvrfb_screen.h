#pragma once
// The framebuffer screen: Qt's fb compositor over the board's /dev/fb0,
// drawing into the second page and scaling the interface onto the visible
// one with the 2D engine when the framebuffer's reserved words ask for it.
#include <QtFbSupport/private/qfbscreen_p.h>

#include <QColor>
#include <QImage>
#include <QString>

class DvrFbScreen : public QFbScreen {
  Q_OBJECT
 public:
  explicit DvrFbScreen(const QString& device);
  ~DvrFbScreen() override;

  bool initialize() override;
  Flags flags() const override { return DontForceFirstWindowToFullScreen; }
  QDpi logicalDpi() const override { return QDpi(72, 72); }

  void addWindow(QFbWindow* window) override;
  void removeWindow(QFbWindow* window) override;
  void raise(QFbWindow* window) override;
  void lower(QFbWindow* window) override;

  void SetBackground(const QColor& colour);
  // Composes what is dirty onto the framebuffer now, not from the queued
  // update of the event loop.
  void RedrawNow() { doRedraw(); }

 protected:
  QRegion doRedraw() override;

 private:
  void ActivateTop();
  void Blit(const QRect& rect);

  QString m_device;
  int m_fd = -1;
  uchar* m_mem = nullptr;
  size_t m_mapLen = 0;
  size_t m_offset = 0;
  int m_bpp = 32;
  int m_lineLength = 0;
  bool m_scaling = false;
  QImage m_fbImage;  // the drawing page (32-bit)
  QColor m_background = Qt::transparent;
};
