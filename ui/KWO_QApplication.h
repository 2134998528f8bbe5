#pragma once
// The application object. It rewrites the recorder's key presses into the
// Qt keys that focused lists, list views, time and date edits understand.
#include <QApplication>

class KWO_QApplication : public QApplication {
  Q_OBJECT
 public:
  KWO_QApplication(int& argc, char** argv);
  ~KWO_QApplication() override = default;

  bool notify(QObject* receiver, QEvent* event) override;
};
