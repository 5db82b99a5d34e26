// Renders the settings window into a PNG, e.g. on the offscreen platform:
//   QT_QPA_PLATFORM=offscreen window_screenshot docs/window.png
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

#include "frontend/window/convert_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_screenshot OUTPUT.png\n");
    return 2;
  }
  mivo::frontend::ConvertWindow window;
  window.show();
  const QPixmap image = window.grab();
  if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "window_screenshot: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %d x %d pixels at %.0f dpi\n", argv[1], image.width(), image.height(),
              window.screen()->logicalDotsPerInchX());
  return 0;
}
