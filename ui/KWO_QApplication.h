#pragma once
// The application object.
#include <QApplication>

class KWO_QApplication : public QApplication {
  Q_OBJECT
 public:
  KWO_QApplication(int& argc, char** argv);
  ~KWO_QApplication() override = default;
};
