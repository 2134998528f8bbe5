/*
 * Declares the plugin that Qt asks for a platform by key and the integration it creates, which
 * keeps one screen and one font database and makes windows and backing stores as Qt requests them.
 */
#pragma once
// The dvrfb platform: Qt's fb compositor on our framebuffer screen.
#include <qpa/qplatformintegration.h>
#include <qpa/qplatformintegrationplugin.h>

#include <QScopedPointer>
#include <QStringList>

class DvrFbScreen;
class QPlatformFontDatabase;

class DvrFbIntegration : public QPlatformIntegration {
 public:
  explicit DvrFbIntegration(const QStringList& params);
  ~DvrFbIntegration() override;

  void initialize() override;
  bool hasCapability(Capability cap) const override;
  QPlatformWindow* createPlatformWindow(QWindow* window) const override;
  QPlatformBackingStore* createPlatformBackingStore(QWindow* window) const override;
  QAbstractEventDispatcher* createEventDispatcher() const override;
  QPlatformFontDatabase* fontDatabase() const override;
  QList<QPlatformScreen*> screens() const;

 private:
  // A plain pointer, as Qt deletes the screen once the destructor reports it removed.
  DvrFbScreen* m_screen = nullptr;
  // Owned here; fontDatabase only lends the pointer.
  QScopedPointer<QPlatformFontDatabase> m_fonts;
};

class DvrFbIntegrationPlugin : public QPlatformIntegrationPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QPlatformIntegrationFactoryInterface_iid FILE "dvrfb.json")
 public:
  QPlatformIntegration* create(const QString& key, const QStringList& params) override;
};
