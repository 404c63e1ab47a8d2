// setup: the program people start from the kit or an installation. It refuses when a newer
// installation is found, checks that the Ordex libraries of the kit load, then runs the
// windowed installer (no arguments) or the console installer with the arguments, each
// value quoted so that it reaches the installer whole, and ends with the installer's exit
// code (so that whoever ran setup learns whether the installation went through).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "catalogue.h"
#include "platform.h"

namespace {

constexpr char kLaunchCode[] = "QUILBOX";
constexpr char kIniName[] = "twmain.ini";

std::string SelfPath() {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
}

// The directory setup was started from, absolute and ending with "/": that of programPath
// when it names a readable file as given (through any link to the program, so that a link
// to the kit's setup still finds the kit), else the first directory of the PATH that holds
// the running program. 0, or 1 when it cannot be found.
uint32_t BootstrapFindSetupDir(std::string& directory, const char* programPath) {
  if (programPath == nullptr || *programPath == '\0') return 1;
  std::string found;
  if (::access(programPath, R_OK) == 0) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(programPath, nullptr),
                                                     &std::free);
    if (real == nullptr) return 1;
    found = real.get();
    found.resize(found.rfind('/') + 1);
  } else {
    char dir[PATH_MAX] = "";
    if (!TWFindPath("PATH", dir, sizeof dir, programPath, 1)) return 1;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(dir, nullptr), &std::free);
    if (real == nullptr) return 1;
    found = real.get();
  }
  if (found.empty() || found.back() != '/') found += '/';
  directory = found;
  return 0;
}

// The directory of the twmain.ini that an installation on this machine holds: the
// platform's installation directory when it has one, else the first on the PATH.
std::string InstalledIniDir() {
  std::string dir = TWFileExeDir();
  if (!dir.empty() && TWFileExist((dir + kIniName).c_str())) return dir;
  char found[PATH_MAX] = "";
  if (TWFindPath("PATH", found, sizeof found, kIniName, 0)) return found;
  return std::string();
}

// An argument as the console installer is to read it: a value (after the first "=") goes
// enclosed in apostrophes, so that it stays whole; a value that holds an apostrophe goes in
// double quotes. A value the user quoted already goes as given, and so does one that holds
// both quotes (no quoting makes it whole: with a blank in it, the installer refuses it).
std::string HandedOver(const std::string& arg) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos) return arg;
  std::string value = arg.substr(eq + 1);
  if (!value.empty() && (value[0] == '\'' || value[0] == '"')) return arg;
  char quote = value.find('\'') == std::string::npos  ? '\''
               : value.find('"') == std::string::npos ? '"'
                                                      : '\0';
  if (quote == '\0') return arg;
  return arg.substr(0, eq + 1) + quote + value + quote;
}

// Starts the program of commandLine (its path first, then its arguments) with this
// process's environment and directory, without waiting: 0, or 516 when it cannot be
// started. The process is handed over in *started, to be waited for and freed.
uint32_t BootstrapStartProgram(const std::vector<std::string>& commandLine,
                               TWProcProcess** started) {
  if (commandLine.empty()) return TWFAIL_PROCESS_EXEC;
  std::vector<const char*> argv;
  for (const std::string& a : commandLine) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  TWProcProcess* process = nullptr;
  if (TWProcSpawn(argv[0], argv.data(), &process) != TWSUCCESS) return TWFAIL_PROCESS_EXEC;
  *started = process;
  return TWSUCCESS;
}

// Starts an installer and waits for it: its exit code, or 1 when it could not run.
int Run(const std::vector<std::string>& commandLine) {
  TWProcProcess* process = nullptr;
  if (uint32_t st = BootstrapStartProgram(commandLine, &process)) {
    std::printf("%s: %s\n", tw::message_text(st).c_str(), commandLine[0].c_str());
    return 1;
  }
  int code = 1;
  if (TWProcProcessWait(process) == 0) code = TWProcProcessExitCode(process);
  TWProcProcessFree(process);
  return code < 0 ? 1 : code;
}

int BootstrapMain(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string self = SelfPath();
  if (uint32_t st = TWPlatInit(self.empty() ? argv[0] : self.c_str())) {
    if (st == TWFAIL_INI_NOT_FILE) std::printf("%s: ", TWPlatIniFile());
    std::printf("%s\n", tw::message_text(st).c_str());
    return 1;
  }
  struct Term {
    ~Term() { TWPlatTerm(); }
  } term;
  std::string kit;
  if (uint32_t st = BootstrapFindSetupDir(kit, argc > 0 ? argv[0] : nullptr)) {
    std::printf("%s\n", tw::message_text(st).c_str());
    return 1;
  }

  const std::string iniDir = InstalledIniDir();
  if (!iniDir.empty()) {
    char version[64] = "";
    if (TWINIGetString("Configuration", "Version", version, sizeof version,
                       (iniDir + kIniName).c_str()) == 0 &&
        TWCmpVerStr(version, "23") > 0) {
      std::printf("Setup found an existing %s in the path which is\n", kIniName);
      std::printf("at a higer version than this install program.\n");
      std::printf("If you are trying to install a back leveled version,\n");
      std::printf("you must first remove the directory %s from the path\n", iniDir.c_str());
      std::printf("or uninstall the Tarnway installation that resides in that directory.\n");
      return 1;
    }
  }

  std::printf("loading...\n");
  constexpr char kPlexa[] = "libplexapi.so";
  auto plexaMissing = [&] {
    std::printf(
        "Setup is unable to load the Quendal Ordex Plexa DLL (%s).\n"
        "\nYou may want to refer to the Tarnway Users Guide 'Installation\n"
        "and Setup' chapter for environment requirements.\n\n",
        kPlexa);
    return 1;
  };
  void* nordex = TWLibraryLoad((kit + "libnordex.so").c_str(), TWLIB_NO_ERROR_BOX);
  if (nordex == nullptr) {
    // The Ordex library loads the Plexa library itself: when that one is what is missing,
    // it is the one to name.
    void* plexa = TWLibraryLoad((kit + kPlexa).c_str(), TWLIB_NO_ERROR_BOX);
    if (plexa == nullptr) return plexaMissing();
    TWLibraryFree(plexa);
    std::printf(
        "Setup is unable to load the Ordex run-time environment.\n"
        "Please verify that you have properly configured Ordex\n"
        "and that you can start the Ordex client from this command\n"
        "line.\n\n"
        "Specifically, ensure that libnordex.so is in the kit's directory (%s).\n"
        "\nYou may want to refer to the Tarnway Users Guide 'Installation\n"
        "and Setup' chapter for environment requirements.\n\n",
        kit.c_str());
    return 1;
  }
  TWLibraryFree(nordex);
  void* plexa = TWLibraryLoad((kit + kPlexa).c_str(), TWLIB_NO_ERROR_BOX);
  if (plexa == nullptr) return plexaMissing();
  TWLibraryFree(plexa);

  if (argc < 2) return Run({kit + "instgui", kLaunchCode});
  std::vector<std::string> args = {kit + "instcon", kLaunchCode};
  for (int i = 1; i < argc; ++i) args.push_back(HandedOver(argv[i]));
  return Run(args);
}

}  // namespace

int main(int argc, char** argv) {
  return BootstrapMain(argc, argv);
}
