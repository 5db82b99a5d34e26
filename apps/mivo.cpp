// mivo: the settings window over the conversion engine.
#include <QApplication>

#include "frontend/window/convert_window.h"

int main(int argc, char** argv) {
  // QApplication sets the process locale from the environment, which the
  // window's number checks and the scripts' character set follow.
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("mivo"));
  QApplication::setApplicationVersion(QStringLiteral(MIVO_VERSION));
  mivo::frontend::ConvertWindow window;
  window.show();
  return QApplication::exec();
}
