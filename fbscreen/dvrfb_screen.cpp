/*
 * Composes the visible windows into mScreenImage, copies the changed rectangles to the mapped
 * framebuffer and lets the 2D engine scale the result. The drawing relies on the mapping, offset
 * and geometry that initialize sets up. Window and background changes mark regions dirty, and
 * doRedraw takes them up, either from Qt's queued update or at once through RedrawNow. The window
 * stack, front first, also decides which window gets the focus.
 */
#include "fbscreen/dvrfb_screen.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/mman.h>

#include <QGuiApplication>
#include <QPainter>
#include <QtFbSupport/private/qfbbackingstore_p.h>
#include <QtFbSupport/private/qfbwindow_p.h>
#include <qpa/qwindowsysteminterface.h>
#include <cstring>

#include "common/log.h"
#include "fbscreen/dvrfb.h"
#include "fbscreen/tde_scale.h"
#include "platform/devices.h"

DvrFbScreen::DvrFbScreen(const QString& device) : m_device(device) {}

DvrFbScreen::~DvrFbScreen() {
  // Qt's disconnect: unmap, close; then the engine.
  if (m_mem) plat::Munmap(m_mem, m_mapLen);
  if (m_fd >= 0) plat::Close(m_fd);
  tde_close();
}

bool DvrFbScreen::initialize() {
  QByteArray dev = m_device.toLocal8Bit();
  m_fd = plat::Open(dev.constData(), O_RDWR);
  if (m_fd < 0) {
    DVR_ERROR("dvrfb: cannot open %s", dev.constData());
    return false;
  }
  fb_fix_screeninfo fix{};
  fb_var_screeninfo var{};
  if (plat::Ioctl(m_fd, FBIOGET_FSCREENINFO, &fix) < 0 || plat::Ioctl(m_fd, FBIOGET_VSCREENINFO, &var) < 0) {
    DVR_ERROR("dvrfb: cannot read the screen information of %s", dev.constData());
    return false;
  }
  m_bpp = int(var.bits_per_pixel);
  if (m_bpp != 32 && m_bpp != 16) {
    DVR_ERROR("dvrfb: %d bits per pixel not supported", m_bpp);
    return false;
  }
  m_lineLength = int(fix.line_length);
  m_offset = size_t(var.yoffset) * fix.line_length + size_t(var.xoffset) * size_t(m_bpp / 8);
  size_t screenBytes = size_t(var.yres) * fix.line_length;
  m_mapLen = fix.smem_len;
  m_scaling = var.reserved[0] != 0;
  // At 1280 x 720 with reserved[3] set, the drawing page starts 1280 * 720 * 4 = 3686400 bytes
  // further on. tde_configure derives its source address from the same product, so the two must
  // change together.
  if (m_scaling) {
    // Every drawing goes to the second page; the visible page stays the first.
    m_offset += size_t(var.xres) * var.yres * (var.reserved[3] ? 4 : 2);
  }
  // Blit writes without a check of its own, so the whole drawing page must fit. In the example
  // above, with lines of 5120 bytes, smem_len has to be at least 7372800.
  if (m_offset + screenBytes > m_mapLen) {
    DVR_ERROR("dvrfb: the framebuffer does not hold the drawing page");
    return false;
  }
  void* mem = plat::Mmap(nullptr, m_mapLen, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
  if (mem == MAP_FAILED) {
    DVR_ERROR("dvrfb: cannot map %s", dev.constData());
    return false;
  }
  // Set only once the mapping succeeded, so the destructor never unmaps MAP_FAILED.
  m_mem = static_cast<uchar*>(mem);
  if (m_scaling) {
    tde_open();
    tde_configure(uint32_t(fix.smem_start), var.xres, var.yres, fix.line_length, var.reserved[1], var.reserved[2],
                  var.reserved[3] != 0);
    // Without the engine nothing reaches the visible page: clear it so the
    // live video shows through instead of the start-up fill.
    if (!tde_state().open) std::memset(m_mem, 0, screenBytes);
  }
  // The image wraps the mapped memory without copying it, so painting on it writes to the
  // framebuffer. It stays null at 16 bits, where Blit converts the pixels itself.
  if (m_bpp == 32)
    m_fbImage = QImage(m_mem + m_offset, int(var.xres), int(var.yres), m_lineLength, QImage::Format_ARGB32);
  mGeometry = QRect(0, 0, int(var.xres), int(var.yres));
  // Composition is 32-bit premultiplied whatever the framebuffer's depth. Geometry and format must
  // be set before initializeCompositor, which creates mScreenImage from them.
  mDepth = 32;
  mFormat = QImage::Format_ARGB32_Premultiplied;
  mPhysicalSize = QSizeF(var.xres * 25.4 / 72, var.yres * 25.4 / 72);  // 72 dpi
  QFbScreen::initializeCompositor();
  return true;
}

void DvrFbScreen::SetBackground(const QColor& colour) {
  m_background = colour;
  setDirty(mGeometry);
}

void DvrFbScreen::ActivateTop() {
  // Splash-type windows are the interface's dialogs: the top visible one
  // gets the focus, and the one below gets it back when it closes.
  for (QFbWindow* w : mWindowStack) {
    QWindow* win = w->window();
    Qt::WindowType t = win->type();
    // Hidden windows are passed over, except the one at the front of the stack, which may be
    // activated before it counts as visible.
    if (!win->isVisible() && !(w == mWindowStack.first())) continue;
    if (t == Qt::Window || t == Qt::Dialog || t == Qt::SplashScreen) {
      QWindowSystemInterface::handleWindowActivated(win);
      return;
    }
  }
}

void DvrFbScreen::addWindow(QFbWindow* window) {
  const Qt::WindowType t = window->window()->type();
  // A popup that has no backing store yet takes the base path, where Qt pairs it with a store
  // still waiting for its window.
  if ((t == Qt::Popup || t == Qt::ToolTip) && window->backingStore()) {
    // The base class would activate its top window of plain or dialog type;
    // the interface has none, and the application going inactive closes
    // every popup at once (a combo box's list could never open).
    mWindowStack.prepend(window);
    setDirty(window->geometry());
    return;
  }
  QFbScreen::addWindow(window);
  // Comes after the base class, so that this activation is reported later than the base's own and
  // prevails.
  ActivateTop();
}

void DvrFbScreen::removeWindow(QFbWindow* window) {
  QFbScreen::removeWindow(window);
  ActivateTop();
}

void DvrFbScreen::raise(QFbWindow* window) {
  QFbScreen::raise(window);
  ActivateTop();
}

void DvrFbScreen::lower(QFbWindow* window) {
  QFbScreen::lower(window);
  ActivateTop();
}

QRegion DvrFbScreen::doRedraw() {
  QRegion touched;
  if (mRepaintRegion.isEmpty()) return touched;
  QPainter painter(&mScreenImage);
  const QRect screen = mGeometry.translated(-mGeometry.topLeft());
  for (QRect rect : mRepaintRegion) {
    rect = rect.intersected(screen);
    if (rect.isEmpty()) continue;
    // Source mode replaces the old pixels, alpha included; blending a transparent background over
    // them would leave the previous picture standing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, m_background);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The front window has index 0, so counting down paints from the back to the front.
    for (int i = mWindowStack.size() - 1; i >= 0; --i) {
      QFbWindow* w = mWindowStack[i];
      if (!w->window()->isVisible()) continue;
      const QRect wr = w->geometry().translated(-mGeometry.topLeft());
      QRect part = rect.intersected(wr);
      if (part.isEmpty()) continue;
      if (QFbBackingStore* bs = w->backingStore()) {
        bs->lock();
        // The source rectangle is relative to the window: for one at (100, 50), a part at (120,
        // 60) is read from (20, 10) of its image.
        painter.drawImage(part, bs->image(), part.translated(-wr.topLeft()));
        bs->unlock();
      }
    }
    touched += rect;
  }
  // Painting on mScreenImage ends before Blit reads from it.
  painter.end();
  mRepaintRegion = QRegion();
  for (const QRect& r : touched) Blit(r);
  // Once per redraw, after all rectangles are copied, because the engine scales the whole source
  // rectangle each time.
  tde_scale();
  return touched;
}

void DvrFbScreen::Blit(const QRect& rect) {
  if (m_bpp == 32) {
    QPainter p(&m_fbImage);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(rect, mScreenImage, rect);
    return;
  }
  // ARGB1555: one alpha bit.
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    const QRgb* src = reinterpret_cast<const QRgb*>(mScreenImage.constScanLine(y));
    auto* dst = reinterpret_cast<uint16_t*>(m_mem + m_offset + size_t(y) * size_t(m_lineLength));
    for (int x = rect.left(); x <= rect.right(); ++x) {
      QRgb c = qUnpremultiply(src[x]);
      // The colours are stored without premultiplication, five bits each. Opaque (255, 128, 0)
      // gives 0x8000 | 31 << 10 | 16 << 5 = 0xFE00; an alpha of 127 leaves the top bit clear.
      dst[x] = uint16_t((qAlpha(c) >= 128 ? 0x8000 : 0) | ((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) |
                        (qBlue(c) >> 3));
    }
  }
}

namespace dvrfb {
bool SetBackground(const QColor& colour) {
  if (QGuiApplication::platformName() != QLatin1String("dvrfb")) return false;
  QScreen* s = QGuiApplication::primaryScreen();
  auto* screen = s ? dynamic_cast<DvrFbScreen*>(s->handle()) : nullptr;
  if (!screen) return false;
  screen->SetBackground(colour);
  return true;
}
}  // namespace dvrfb
