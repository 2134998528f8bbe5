/*
 * Connects Qt's platform layer to the framebuffer screen. Qt calls the plugin's create with the
 * platform name, the integration's constructor picks the device node from the parameters and
 * builds the screen, and initialize opens it and registers it with Qt. Painted windows then pass
 * through DvrFbBackingStore, whose flush makes the screen compose at once.
 */
#include "fbscreen/dvrfb_integration.h"

#include <QtEventDispatcherSupport/private/qgenericunixeventdispatcher_p.h>
#include <QtFbSupport/private/qfbbackingstore_p.h>
#include <QtFbSupport/private/qfbwindow_p.h>
#include <QtFontDatabaseSupport/private/qfreetypefontdatabase_p.h>
#include <qpa/qwindowsysteminterface.h>

#include "common/log.h"
#include "fbscreen/dvrfb_screen.h"

namespace {
// A flush is on the framebuffer when it returns, as on the board's screen
// driver: a window painted at once (QWidget::repaint) shows even while the
// GUI thread then blocks, e.g. in the wait before a restart.
class DvrFbBackingStore : public QFbBackingStore {
 public:
  DvrFbBackingStore(QWindow* window, DvrFbScreen* screen) : QFbBackingStore(window), m_screen(screen) {}
  void flush(QWindow* window, const QRegion& region, const QPoint& offset) override {
    QFbBackingStore::flush(window, region, offset);
    // The base flush only marks the region dirty and queues an update. Composing here empties that
    // region, so the queued update finds nothing left to draw.
    m_screen->RedrawNow();
  }

 private:
  DvrFbScreen* m_screen;
};
}  // namespace

DvrFbIntegration::DvrFbIntegration(const QStringList& params) : m_fonts(new QFreeTypeFontDatabase) {
  QString device = QStringLiteral("/dev/fb0");
  // For fb=/dev/fb0, mid(3) cuts off the prefix and leaves /dev/fb0; of several fb= parameters the
  // last one wins.
  for (const QString& p : params)
    if (p.startsWith(QLatin1String("fb="))) device = p.mid(3);
  m_screen = new DvrFbScreen(device);
}

// handleScreenRemoved also deletes the screen, so m_screen must not be deleted here as well.
DvrFbIntegration::~DvrFbIntegration() { QWindowSystemInterface::handleScreenRemoved(m_screen); }

void DvrFbIntegration::initialize() {
  if (!m_screen->initialize()) DVR_ERROR("dvrfb: the framebuffer screen is not available");
  QWindowSystemInterface::handleScreenAdded(m_screen);
}

bool DvrFbIntegration::hasCapability(Capability cap) const {
  switch (cap) {
    case ThreadedPixmaps:
      return true;
    case WindowManagement:
      return false;
    default:
      return QPlatformIntegration::hasCapability(cap);
  }
}

QPlatformWindow* DvrFbIntegration::createPlatformWindow(QWindow* window) const { return new QFbWindow(window); }

QPlatformBackingStore* DvrFbIntegration::createPlatformBackingStore(QWindow* window) const {
  return new DvrFbBackingStore(window, m_screen);
}

QAbstractEventDispatcher* DvrFbIntegration::createEventDispatcher() const { return createUnixEventDispatcher(); }

QPlatformFontDatabase* DvrFbIntegration::fontDatabase() const { return m_fonts.data(); }

QList<QPlatformScreen*> DvrFbIntegration::screens() const { return {m_screen}; }

QPlatformIntegration* DvrFbIntegrationPlugin::create(const QString& key, const QStringList& params) {
  // The key matches in any letter case; null tells Qt that this plugin does not serve it.
  if (key.compare(QLatin1String("dvrfb"), Qt::CaseInsensitive) == 0) return new DvrFbIntegration(params);
  return nullptr;
}
