// The console installer: keywords into the install context, one action, progress on the
// standard output. Nothing is changed before every keyword has been read and found usable.
#include "console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "catalogue.h"
#include "env.h"
#include "install_util.h"
#include "platform.h"

namespace tw::install {
namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsLineEnd(char c) {
  return c == '\n' || c == '\r';
}

}  // namespace

// Skips blanks, line ends and '-', then reads the keyword at pos: up to '=', a blank, a line
// end or the end of text; the character that ends it is passed over. The keyword goes
// upper-cased into keyword (a command file's name after "@" keeps its letters as typed);
// *ended is that character ('\0' at the end of text). Answers the keyword's length, 0 when
// the text holds no more.
size_t ConsoleNextKeyword(std::string_view text, size_t& pos, std::string& keyword, char* ended) {
  const size_t n = text.size();
  while (pos < n && (IsBlank(text[pos]) || IsLineEnd(text[pos]) || text[pos] == '-')) ++pos;
  keyword.clear();
  if (ended != nullptr) *ended = '\0';
  if (pos >= n) return 0;
  const size_t start = pos;
  while (pos < n && text[pos] != '=' && !IsBlank(text[pos]) && !IsLineEnd(text[pos])) ++pos;
  std::string_view word = text.substr(start, pos - start);
  keyword = !word.empty() && word[0] == '@' ? std::string(word) : Upper(word);
  if (pos < n) {
    if (ended != nullptr) *ended = text[pos];
    ++pos;
  }
  // A keyword of no letters (a lone "=") ends the scan as the end of the text does.
  return keyword.size();
}

// Reads the value at pos: quoted with an apostrophe or a double quote it runs to the same
// quote (not part of it), else to the next blank; a line end ends it either way. The
// character that ends it is passed over. None at the end of text.
std::optional<std::string> ConsoleNextValue(std::string_view text, size_t& pos) {
  const size_t n = text.size();
  if (pos >= n) return std::nullopt;
  std::string value;
  if (text[pos] == '\'' || text[pos] == '"') {
    const char quote = text[pos++];
    while (pos < n && text[pos] != quote && !IsLineEnd(text[pos])) value += text[pos++];
  } else {
    while (pos < n && !IsBlank(text[pos]) && !IsLineEnd(text[pos])) value += text[pos++];
  }
  if (pos < n) ++pos;
  return value;
}

namespace {

struct Choice {
  const char* word;
  const char* digit;
};
constexpr Choice kSnmp[] = {{"FULL", "2"}, {"QUERY", "1"}, {"NONE", "0"}};
constexpr Choice kTranslation[] = {{"ENABLED", "2"}, {"QMBCS", "1"}, {"DISABLED", "0"}};
constexpr Choice kYesNo[] = {{"YES", "1"}, {"NO", "0"}};

struct ActionWord {
  const char* keyword;
  Action action;
  const char* kitType;  // null: unchanged
  int existingCluster;  // -1: unchanged
};
constexpr ActionWord kActions[] = {
    {"INSTALLSERVER", Action::installServer, "2", 1},
    {"INSTALLCLIENT", Action::installClient, "1", -1},
    {"INSTALLCLUSTER", Action::installCluster, "2", 0},
    {"REMOVESERVER", Action::removeServer, nullptr, 1},
    {"REMOVECLIENT", Action::removeClient, nullptr, 1},
    {"REMOVECLUSTER", Action::removeCluster, nullptr, -1},
    {"INSTALLQSXALIAS", Action::installAlias, nullptr, -1},
    {"INSTALLQSXSYMLINK", Action::installLink, nullptr, -1},
};

// Maps value (any letter case) by choices: the digit, or null with the complaint in error.
const char* ParseChoice(const std::string& value, const Choice* choices, size_t count,
                        const char* complaint, std::string& error) {
  for (size_t i = 0; i < count; ++i)
    if (Upper(value) == choices[i].word) return choices[i].digit;
  error = complaint + value + "\n";
  return nullptr;
}

}  // namespace

bool ConsoleParseSnmp(const std::string& value, SetupContext& ctx, std::string& error) {
  const char* digit =
      ParseChoice(value, kSnmp, std::size(kSnmp), "invalid snmp value: ", error);
  return digit != nullptr && SetField(ctx.snmpMode, digit);
}

bool ConsoleParseTranslation(const std::string& value, SetupContext& ctx, std::string& error) {
  const char* digit = ParseChoice(value, kTranslation, std::size(kTranslation),
                                  "invalid text translate value: ", error);
  return digit != nullptr && SetField(ctx.translateMode, digit);
}

bool ConsoleParseYesNo(const std::string& value, int32_t& flag, std::string& error) {
  const char* digit = ParseChoice(value, kYesNo, std::size(kYesNo), "invalid value: ", error);
  if (digit == nullptr) return false;
  flag = digit[0] - '0';
  return true;
}

bool ConsoleSetAction(ConsoleRequest& request, const std::string& keyword, std::string& error) {
  for (const ActionWord& a : kActions) {
    if (keyword != a.keyword) continue;
    if (request.action != Action::none) {
      error = "Error - conflicting options, '" + request.actionKeyword + "' and '" + keyword +
              "'.";
      return false;
    }
    request.action = a.action;
    request.actionKeyword = a.keyword;
    if (a.kitType != nullptr) (void)SetField(request.ctx.kitType, a.kitType);
    if (a.existingCluster >= 0) request.ctx.existingCluster = a.existingCluster;
    return true;
  }
  error = "Unrecognized keyword: " + keyword + "\n";
  return false;
}

namespace {

bool IsAction(const std::string& keyword) {
  for (const ActionWord& a : kActions)
    if (keyword == a.keyword) return true;
  return false;
}

class Parser {
 public:
  Parser(ConsoleRequest& r, std::string& error) : r_(r), error_(error) {}

  // Applies keyword; a parameter keyword reads its value from text at pos.
  bool Apply(const std::string& keyword, std::string_view text, size_t& pos) {
    if (IsAction(keyword)) return ConsoleSetAction(r_, keyword, error_);
    if (keyword == "HELP") {
      r_.help = true;
      return true;
    }
    struct {
      const std::string& keyword;
      std::optional<std::string> value;
    } t{keyword, std::nullopt};
    const bool known =
        keyword == "TARNWAY" || keyword == "ADMINSERVER" || keyword == "ADMINDATABASE" ||
        keyword == "ADMINLOGDATABASE" || keyword == "DIRECTORY" || keyword == "DOCDATABASE" ||
        keyword == "VAULTDATABASE" || keyword == "SNMP" || keyword == "TRANSLATION" ||
        keyword == "DELETEFILES" || keyword == "UPDATEENV";
    if (known) t.value = ConsoleNextValue(text, pos);
    struct Text {
      const char* keyword;
      char* field;
      size_t size;
      int32_t* flag;
    } texts[] = {
        {"TARNWAY", r_.ctx.memberName, sizeof r_.ctx.memberName, nullptr},
        {"ADMINSERVER", r_.ctx.adminServer, sizeof r_.ctx.adminServer, nullptr},
        {"ADMINDATABASE", r_.ctx.adminDatabase, sizeof r_.ctx.adminDatabase, nullptr},
        {"ADMINLOGDATABASE", r_.ctx.logDatabase, sizeof r_.ctx.logDatabase, nullptr},
        {"DIRECTORY", r_.ctx.installDir, sizeof r_.ctx.installDir, nullptr},
        {"DOCDATABASE", r_.ctx.docDatabase, sizeof r_.ctx.docDatabase, &r_.ctx.installDocDatabase},
        {"VAULTDATABASE", r_.ctx.vaultDatabase, sizeof r_.ctx.vaultDatabase, &r_.ctx.createVault},
    };
    for (const Text& x : texts) {
      if (t.keyword != x.keyword) continue;
      if (!t.value) return Fail("Missing value for keyword: " + t.keyword + "\n");
      // DIRECTORY leaves room for the "/" the run adds.
      size_t room = x.size - (x.field == r_.ctx.installDir ? 2 : 1);
      if (t.value->size() > room || t.value->find('\0') != std::string::npos)
        return Fail("Value too long for keyword " + t.keyword + " (at most " +
                    std::to_string(room) + " characters)\n");
      std::memcpy(x.field, t.value->c_str(), t.value->size() + 1);
      if (x.flag != nullptr) *x.flag = 1;
      return true;
    }
    const bool mapped = t.keyword == "SNMP" || t.keyword == "TRANSLATION" ||
                        t.keyword == "DELETEFILES" || t.keyword == "UPDATEENV";
    if (!mapped) return ConsoleSetAction(r_, t.keyword, error_);  // no keyword of ours
    if (!t.value) return Fail("Missing value for keyword: " + t.keyword + "\n");
    if (t.keyword == "SNMP") return ConsoleParseSnmp(*t.value, r_.ctx, error_);
    if (t.keyword == "TRANSLATION") return ConsoleParseTranslation(*t.value, r_.ctx, error_);
    if (t.keyword == "DELETEFILES") return ConsoleParseYesNo(*t.value, r_.ctx.deleteFiles, error_);
    int32_t update = 0;
    if (!ConsoleParseYesNo(*t.value, update, error_)) return false;
    r_.updateEnv = update == 1;
    return true;
  }

  bool Fail(const std::string& text) {
    error_ = text;
    return false;
  }

 private:
  ConsoleRequest& r_;
  std::string& error_;
};

// Why the command file name cannot be used: a regular file whose text does not fit the
// command room, or no regular file at all.
std::string CommandFileRefused(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return "The command file " + name + " is too long (at most " +
           std::to_string(kCommandRoom - 1) + " characters)\n";
  return "The command file " + name + " is not a regular file\n";
}

void Print(FILE* out, const std::string& text) {
  std::fputs(text.c_str(), out);
  std::fflush(out);
}

std::string Absolute(const std::string& dir) {
  if (!dir.empty() && dir[0] == '/') return dir;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return dir;
  return WithSlash(cwd) + dir;
}

}  // namespace

CommandFile ConsoleReadCommandFile(const std::string& name, ConsoleRequest& request,
                                   std::string* text, std::string& error) {
  // Read within the command room: a name of a device or a FIFO must not fill memory or
  // hang, and a text that is read fits.
  const Env::Read read = Env::Default()->ReadConfigFile(name, kCommandRoom - 1, text);
  if (read == Env::Read::refused) {
    error = CommandFileRefused(name);
    return CommandFile::refused;
  }
  if (read != Env::Read::ok) {
    request.notes += "error opening cmdfile " + name + "\n";
    return CommandFile::notOpened;
  }
  return CommandFile::read;
}

bool ConsoleParse(const std::vector<std::string>& args, ConsoleRequest& request,
                  std::string& error) {
  // The arguments joined, each followed by one blank, and scanned keyword by keyword; each
  // is applied as it is read.
  std::string text;
  for (const std::string& a : args) text += a + " ";
  if (text.size() >= kCommandRoom) {
    error = "The command line is too long (at most " + std::to_string(kCommandRoom - 1) +
            " characters)\n";
    return false;
  }
  Parser parser(request, error);
  size_t pos = 0;
  std::string keyword;
  for (int files = 0; ConsoleNextKeyword(text, pos, keyword, nullptr) > 0;) {
    if (keyword[0] == '@') {
      if (++files > 16) return parser.Fail("Too many nested command files\n");
      std::string file;
      const CommandFile read = ConsoleReadCommandFile(keyword.substr(1), request, &file, error);
      if (read == CommandFile::refused) return false;
      if (read == CommandFile::notOpened) continue;
      // The file's text takes the place of whatever the command line still held.
      if (pos + file.size() >= kCommandRoom) {
        error = CommandFileRefused(keyword.substr(1));
        return false;
      }
      text.resize(pos);
      text += file;
      continue;
    }
    if (!parser.Apply(keyword, text, pos)) return false;
    // HELP ends the scan: what follows it is not read.
    if (request.help) return true;
  }
  // The defaults the help text names: no SNMP, no translation.
  if (request.ctx.snmpMode[0] == '\0') (void)SetField(request.ctx.snmpMode, "0");
  if (request.ctx.translateMode[0] == '\0') (void)SetField(request.ctx.translateMode, "0");
  return true;
}

void ConsoleSetupHelp(FILE* out) {
  static const char* const kLines[] = {
      "Quendal Tarnway Setup",
      "",
      "Use the command 'setup' with no paramters to run a graphical setup for",
      "Tarnway.  Tarnway may alternatively be configured through the use of",
      "command line options as follows below.",
      "",
      "Specify a single action:",
      "INSTALLCLIENT",
      "INSTALLSERVER",
      "INSTALLCLUSTER",
      "REMOVECLIENT",
      "REMOVESERVER",
      "REMOVECLUSTER",
      "INSTALLQSXSYMLINK (HPUX ONLY)",
      "INSTALLQSXALIAS",
      "",
      "Mandatory Installation parameters include",
      "TARNWAY=server_or_client_name",
      "ADMINSERVER=Ordex_server_name",
      "ADMINDATABASE=database_name",
      "ADMINLOGDATABASE=database_name",
      "",
      "Optional Installation parameters include",
      "DIRECTORY=specifies directory to install files in  [current directory]",
      "SNMP=NONE/FULL/QUERY                               [NONE]",
      "TRANSLATION=DISABLED/QMBCS/ENABLED                 [DISABLED]",
      "UPDATEENV=NO/YES                                   [NO] - not applicable on HPUX",
      "DOCDATABASE=database_name                          [not installed]",
      "VAULTDATABASE=database_name                        [not installed]",
      "The default parameter is specified in braces [].",
      "",
      "",
      "",
      "Optional Removal parameters include",
      "DELETEFILES=NO/YES",
      "",
      "",
      "",
      "@FILENAME - use the specified file for command parameters.",
      "",
      "",
      "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -",
      "Command Line Examples:",
      "",
      "Install using the commands in the file tw1.cmd:",
      "setup @tw1.cmd",
      "",
      "",
      "Install a new Tarnway Server named 'tw server 1' into an existing cluster whose",
      "Administrator database QTWADM.ODB and log database QTWLOG.ODB are on the Ordex",
      "server ordexhub:",
      "setup INSTALLSERVER TARNWAY='tw server 1' ADMINSERVER=ordexhub",
      "ADMINDATABASE=QTWADM.ODB ADMINLOGDATABASE=QTWLOG.ODB",
  };
  for (const char* line : kLines) std::fprintf(out, "%s\n", line);
}

int ConsoleSetupRun(ConsoleRequest& request, FILE* out) {
  SetupContext& ctx = request.ctx;
  const Action action = request.action;
  const bool install = action == Action::installServer || action == Action::installClient ||
                       action == Action::installCluster;
  if (action == Action::installClient || action == Action::removeClient) ctx.existingCluster = 1;
  const std::string kind =
      action == Action::installClient || action == Action::removeClient ? "Client" : "Server";

  // Another spelling of the kit's own directory (a link, a "..") is the kit: copying onto
  // itself would truncate the files it reads.
  bool copy = false;
  if (install && ctx.installDir[0] != '\0') {
    std::string dir = WithSlash(Absolute(ctx.installDir));
    std::string canonical = Canonical(dir);
    if (!canonical.empty() && WithSlash(canonical) == WithSlash(Canonical(ctx.setupDir))) {
      (void)SetField(ctx.installDir, ctx.setupDir);
    } else if (!SetField(ctx.installDir, dir)) {
      Print(out, "The installation directory is too long: " + dir + "\n");
      return 1;
    } else {
      copy = true;
    }
  } else {
    (void)SetField(ctx.installDir, ctx.setupDir);
  }
  // The installation's databases live under its own data root unless one is given.
  if (const char* root = std::getenv("PLEXA_ROOT"); root == nullptr || *root == '\0')
    ::setenv("PLEXA_ROOT", (std::string(ctx.installDir) + "ordex").c_str(), 1);

  std::string text;
  if (SetupPlexaInit(text) != 0) {
    Print(out, text + "\n");
    return 1;
  }
  struct Term {
    ~Term() { SetupPlexaTerm(); }
  } term;
  if (action == Action::none) {
    Print(out, "no action specified  - setup quiting\n");
    return 1;
  }

  if (install) {
    if (copy) {
      Print(out, "Installing Program files...  ");
      std::string detail;
      if (SetupCopyProgramFiles(ctx, detail) != 0) {
        Print(out, std::string("\nOperation failed to install the program files to ") +
                       ctx.installDir + "\n" + detail);
        (void)SetupUndoProgramFiles(ctx);
        return 1;
      }
      Print(out, detail + "Done.\n\n");
    }
    Print(out, "\nInstalling " + kind + ".  ");
    text.clear();
    if (SetupCreateCluster(ctx, text) != 0) {
      std::string failed = "\nOperation failed.\n " + text;
      if (copy) {
        failed += "\nThe files have been successfuly copied but setup";
        failed += ctx.existingCluster
                      ? " failed to add this Tarnway " + kind + " to the Tarnway cluster."
                      : std::string(" failed to create a new Tarnway cluster.");
      }
      Print(out, failed);
      return 1;
    }
    Print(out, "Done.\n");
    if (ctx.installDocDatabase == 1) {
      Print(out, "\nInstalling Tarnway User's Guide.  ");
      text.clear();
      if (SetupInstallDocDatabase(ctx, text) != 0) {
        Print(out, text + "\n" +
                       "You may create this database by hand or during a future install.\n"
                       "Please refer to the documentation for further details.\n"
                       "Installation continues.\n");
      } else {
        Print(out, text + "Done.\n");
      }
    }
    Print(out, "\nAdding Tarnway QSX Alias.  ");
    text.clear();
    if (SetupInstallScriptAlias(ctx, text) != 0) {
      Print(out, "\nCould not install Alias.\n" + text + "\n" +
                     "This is not a severe error - however it must be resolved before this\n"
                     "Tarnway " +
                     kind + " may execute Quenscript using the Tarnway\n" +
                     "alias 'SCRIPTBIND'.\n\n"
                     "You may wish to retry this operation by running the command:\n"
                     "'setup INSTALLQSXALIAS'\n");
    } else {
      Print(out, "Done.\n\n");
    }
    bool pathUpdated = false;
    if (request.updateEnv) {
      Print(out, "Updating environment variables.  ");
      if (SetupUpdateUserPath(ctx.installDir) != 0) {
        Print(out, "Setup failed to update the environment.  You must do this yourself.\n");
      } else {
        pathUpdated = true;
        Print(out, "Done.\n\n");
        Print(out,
              "Note: a new login shell reads ~/.profile; log out and back in (or source "
              "it) before starting Tarnway.\n");
      }
      // The program item is part of the environment the user asked to have updated.
      if (action != Action::installClient) {
        Print(out, "\n\nCreating Tarnway Icon in the Program Manager.  ");
        if (SetupCreateProgramItem(ctx) != 0)
          Print(out, "\nSetup failed to create Program Item - you may do this by hand.\n\n");
        else
          Print(out, "Done.\n\n");
      }
    }
    if (!pathUpdated) {
      std::string advice;
      SetupPathAdvice(ctx.installDir, advice);
      Print(out, "\n\n" + advice + "\n\n");
    }
    Print(out, "Congratulations!  You have successfuly installed Tarnway.\n");
    return 0;
  }

  if (action == Action::removeServer || action == Action::removeClient ||
      action == Action::removeCluster) {
    Print(out, ctx.existingCluster
                   ? "Disabling the " + kind + " in the Administrator database.  "
                   : std::string("Deleting the Administrator and Log Databases.  "));
    text.clear();
    if (SetupRemove(ctx, text) != 0) {
      Print(out, "\nOperation failed.\n" + text + "\n");
      return 1;
    }
    Print(out, "Done.\n\nPlease wait while setup removes the Tarnway QSX Alias.  ");
    text.clear();
    if (SetupRemoveScriptAlias(ctx, text) != 0)
      Print(out, "\nFailed to remove Alias.\n" + text + "\n\n");
    else
      Print(out, "Done.\n\n\n");
    int code = 0;
    if (ctx.deleteFiles) {
      Print(out, "Deleting the Tarnway Program Files.  ");
      text.clear();
      if (SetupDeleteProgramFiles(ctx, text) != 0)
        Print(out, "\n" + text + "\n" +
                       "Unable to remove all program files.  Setup will attempt to delete the\n"
                       "remaining files and Tarnway directory upon exiting.\n");
      else
        Print(out, "Done.\n\n");
    }
    if (ctx.deleteFiles) {
      // With its files the installation leaves the user's PATH and its program item.
      if (SetupRemoveUserPath(ctx.installDir) != 0 || SetupRemoveProgramItem(ctx) != 0)
        Print(out,
              "Setup could not update your environment.  Please remove the Tarnway "
              "directory from your PATH yourself.\n");
    }
    Print(out, "\n\n\nTarnway has been removed.\n");
    if (ctx.deleteFiles) {
      SetupPlexaTerm();
      TWPlatTerm();
      if (SetupDeleteDirOnExit(ctx.installDir) != 0) {
        Print(out, std::string("Setup could not remove the directory ") + ctx.installDir +
                       "; remove it by hand.\n");
        code = 1;
      }
    }
    return code;
  }

  if (action == Action::installAlias) {
    Print(out, "Installing QSX Alias...  ");
    text.clear();
    if (SetupInstallScriptAlias(ctx, text) != 0) {
      Print(out, "\nCould not install Alias.\n" + text + "\n" +
                     "This is not a severe error - however it must be resolved before\n"
                     "Tarnway may execute Quenscript using the Tarnway\n"
                     "alias 'SCRIPTBIND'.\n\n");
      return 1;
    }
    Print(out, "Done.\n\n\n");
    return 0;
  }
  Print(out, "Installing QSX symbolic link...  ");
  text.clear();
  uint32_t st = SetupInstallScriptLink(ctx, text);
  Print(out, text + "Done.\n\n");
  return st == 0 ? 0 : 1;
}

int ConsoleSetupMain(int argc, char** argv, FILE* out) {
  // Not started by setup: nothing is said and nothing runs.
  if (argc < 2 || std::strcmp(argv[1], kLaunchCode) != 0) return 1;
  ConsoleRequest request;
  std::string program = "/proc/self/exe";
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) program.assign(self, static_cast<size_t>(n));
  if (SetupFindSetupDir(request.ctx.setupDir, program.c_str()) != 0) {
    Print(out, "can't get instdir\n");
    return 1;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  std::string error;
  const bool parsed = ConsoleParse(args, request, error);
  Print(out, request.notes);
  if (!parsed) {
    Print(out, error);
    return 1;
  }
  if (request.help) {
    ConsoleSetupHelp(out);
    return 0;
  }
  // The platform settles the installation directory that the INI and registry calls use:
  // a twmain.ini it cannot read ends the installer before anything is changed.
  if (uint32_t st = TWPlatInit(program.c_str())) {
    std::string text = tw::message_text(st);
    if (st == TWFAIL_INI_NOT_FILE) text = std::string(TWPlatIniFile()) + ": " + text;
    Print(out, text + "\n");
    TWPlatTerm();
    return 1;
  }
  int code = ConsoleSetupRun(request, out);
  TWPlatTerm();
  return code;
}

}  // namespace tw::install
