#include "ui/KWO_QApplication.h"

KWO_QApplication::KWO_QApplication(int& argc, char** argv) : QApplication(argc, argv) {}
