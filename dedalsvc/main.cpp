// The Linux entry point: makes the GUI application and hands the command line to the program.

#include <QApplication>

#include <cstdlib>
#include <string>

#include "app/program.h"
#include "app/translations.h"
#include "dedalsvc_version.h"
#include "platform/instance_lock.h"
#include "platform/lsan_suppressions.h"
#include "platform/program_info.h"

namespace {

// The command-line text after the program name, as one string.
std::string CommandLineText(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string commandLine = CommandLineText(argc, argv);
  // Without a display the program still serves; Qt then needs the offscreen platform.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
      !std::getenv("QT_QPA_PLATFORM")) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  // Qt wants a private runtime folder; give it ours when the session names none.
  if (!std::getenv("XDG_RUNTIME_DIR"))
    ::setenv("XDG_RUNTIME_DIR", platform::RuntimeDirectory().c_str(), 1);
  int qtArgc = 1;  // Qt sees only the program name: every other word is the program's
  QApplication app(qtArgc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  LoadQtTranslations();
  platform::SetProgramFileVersion({DEDALSVC_VERSION_MAJOR, DEDALSVC_VERSION_MINOR,
                                   DEDALSVC_VERSION_BUILD, DEDALSVC_VERSION_PRIVATE});
  return DedalSvcMain(commandLine, 0);
}
