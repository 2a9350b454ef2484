// The desktop tests share one application object on the offscreen platform,
// so they run with or without a display and never show anything to anyone.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "desktop/window_qt.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  static char program[] = "desktop_test";
  static char* qtArgv[] = {program, nullptr};
  int qtArgc = 1;
  tolvo::desktop::SetApplicationIdentity();  // as the program does
  QApplication app(qtArgc, qtArgv);
  QApplication::setStyle("Fusion");
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
