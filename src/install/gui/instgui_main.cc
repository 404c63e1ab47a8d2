// instgui: the windowed installer, started by setup with the launch code.
#include <sys/stat.h>

#include <string>

#include "setup_wizard.h"

int main(int argc, char** argv) {
  // What the installer makes (the data root and its databases, the registry store,
  // twmain.ini) is the installing user's alone; program files keep the kit's modes.
  ::umask(077);
  // The command line as the system hands it to a windowed program: the words after the
  // program's name.
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  return tw::install::gui::WindowedSetupMain(line.c_str());
}
